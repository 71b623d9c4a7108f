/*
 * Works out how many pixels a control or a window caption needs to show its text whole. A
 * control's text first loses its key marks, is measured in the widget's own font, and then gets
 * the extra room that its kind of control draws around it, with the sizes asked from the widget's
 * style where the style knows them. Captions skip the mark removal and share one sum for the icon
 * and buttons, differing only in the font. Nothing is stored between calls and no widget is
 * changed.
 */
#include "platform/qt/qt_text_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace {

// Leading blanks of a printf field hold the place of digits ("%5.1f"): they
// are measured as digits, so a number that grows to its full width still fits.
int text_width(const QFontMetrics& fm, const QString& line) {
  int pad = 0;
  while (pad < line.size() && line[pad] == ' ') ++pad;
  // Only the blanks at the front turn into zeros: "  7.5" is measured as "007.5", while blanks
  // further in keep their own width.
  return fm.horizontalAdvance(QString(pad, '0') + line.mid(pad));
}

int widest_line(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split('\n')) w = std::max(w, text_width(fm, line));
  return w;
}

// A wrapping label breaks only at white space, so its widest single word is the least width it can
// work with.
int widest_word(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    w = std::max(w, fm.horizontalAdvance(word));
  return w;
}

}  // namespace

QString qt_without_mnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The mark is skipped and the character after it is copied unseen, so "&File" gives "File" and
    // "A && B" gives "A & B". A lone "&" at the very end has nothing to mark and stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

TextNeed qt_text_need(const QWidget* widget, const QString& raw, int width) {
  TextNeed n;
  const QString text = qt_without_mnemonic(raw);
  if (text.isEmpty() || !widget) return n;
  const QFontMetrics fm(widget->font());
  const QStyle* st = widget->style();
  if (auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->wordWrap()) {
      n.width = widest_word(fm, text);
      // The rectangle is far taller than any label, so only its width shapes the wrapping; the
      // lower bound of 1 keeps it valid when the control has no width yet.
      n.height = fm.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, text).height();
    } else {
      n.width = widest_line(fm, text) + 1;
      n.height = fm.height() * static_cast<int>(text.count('\n') + 1);
    }
  } else if (qobject_cast<const QPushButton*>(widget)) {
    const int frame = st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
    n.width = widest_line(fm, text) + st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) + 2 * frame;
    n.height = fm.height() + 2 * frame;
  } else if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
    const bool check = qobject_cast<const QCheckBox*>(widget) != nullptr;
    const int box = st->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget);
    const int gap = st->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                    nullptr, widget);
    n.width = box + gap + widest_line(fm, text) + 2;
    // The indicator may be taller than a line of a small font, so the taller of the two decides.
    n.height = std::max(fm.height(), box);
  } else if (qobject_cast<const QGroupBox*>(widget)) {
    // The title sits 6 pixels in, on a 4-pixel wider clearing of the frame.
    n.width = 6 + fm.horizontalAdvance(text) + 4 + 6;
  }
  // A group box leaves the height at 0, and a widget of another kind leaves both at 0, which
  // callers must read as no demand.
  return n;
}

namespace {

int caption_room(const QFontMetrics& fm, const QString& title) {
  // Room for the window menu's icon and the three frame buttons, each about
  // as wide as the title bar is high.
  const int bar = fm.height() + 10;
  // With a font 20 pixels high the bar counts as 30, so the title gets 4 * 30 + 16 = 136 pixels on
  // top of its own width.
  return fm.horizontalAdvance(title) + 4 * bar + 16;
}

}  // namespace

int qt_caption_need(const QWidget* window, const QString& title) {
  if (!window || title.isEmpty()) return 0;
  return caption_room(QFontMetrics(window->font()), title);
}

int qt_title_bar_need(const QString& title) {
  if (title.isEmpty()) return 0;
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  // A desktop that names no title font yields an empty family; the application's font then stands
  // in, made bold like the other.
  if (font.family().isEmpty()) font = QApplication::font();
  font.setBold(true);
  return caption_room(QFontMetrics(font), title);
}
