// What a control needs to show its whole text in the font it draws with.
// The templates place controls for a narrower dialog font than the desktop's:
// dialogs are widened to these needs, keeping where each control sits.
#pragma once

#include <QString>

class QWidget;

struct TextNeed {
  int width = 0;   // pixels across for the text with the control's own parts
  int height = 0;  // pixels down
};

// The shown text of a template text: "&x" marks a key, "&&" is one "&".
QString qt_without_mnemonic(const QString& text);
// A static, push button, check box, radio button or group box; other widgets
// need nothing. `width` is the control's width at the dialog's scale, which a
// wrapping label's height depends on.
TextNeed qt_text_need(const QWidget* widget, const QString& text, int width);
// The width a window's frame needs to show `title` whole beside its buttons.
int qt_caption_need(const QWidget* window, const QString& title);
// The same in the desktop's title font, bold as most window managers draw
// it: the font the title bar shows, which the window's own font can be much
// narrower than.
int qt_title_bar_need(const QString& title);
