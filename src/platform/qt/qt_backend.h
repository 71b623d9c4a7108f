// The Qt 6 Widgets backend of the window model. Qt only shows the model and
// feeds it: input becomes queued messages and key state, edits and clicks in
// dialogs reach the dialog manager from the message loop, never from inside
// a Qt event handler.
#pragma once

#include <QImage>

#include "platform/handles.h"

class QWidget;

// Makes the QApplication (unless one exists), installs the backend, the
// message-box presenter and the common-dialog answers. False when Qt finds
// no display.
bool qt_backend_start(int argc, char** argv);
void qt_backend_stop();
bool qt_backend_running();
// Processes pending Qt events without waiting and shows what changed.
void qt_backend_pump();

// What shows a window: the top-level widget or QDialog of a top-level
// window, the widget of a dialog control; null before the window is shown.
QWidget* qt_widget_of(WindowHandle window);
QWidget* qt_control_widget(WindowHandle dialog, int id);
// The pixels a window's view shows now (its surface with its children).
QImage qt_shown_image(WindowHandle window);
