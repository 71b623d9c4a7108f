/*
 * Hands out the clipboard's picture, or a null image without a QGuiApplication.
 */
#include "platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QImage qt_clipboard_image() {
  if (!QGuiApplication::instance()) return QImage();
  return QGuiApplication::clipboard()->image();
}
