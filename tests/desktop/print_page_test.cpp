// Printing the view as the user does on the desktop: the print command, the
// system's print dialog answered with a PDF file, and the page as a viewer
// shows it (rasterised by poppler's pdftoppm), looked at for the view's
// pixels: the work's shades, the axis triad, and none of it cut off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qt_backend_suite.h"
#include "app/main_window_fixture.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/qt/qt_backend.h"
#include "records/commands.h"
#include "view/partial_redraw.h"
#include "view/render.h"

namespace {

class DesktopPrintTest : public qt_backend_suite::Test<app_fixture::MainWindowTest> {
 protected:
  void SetUp() override {
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "pdftoppm (Debian package poppler-utils) is not installed: the printed page cannot be looked at";
    Test::SetUp();
  }
  // A skipped test made no window and entered no folder.
  void TearDown() override {
    if (!dir_.empty()) MainWindowTest::TearDown();
  }

  // Runs the loop until `done` holds; false when it did not within 15 s.
  bool settle_until(const std::function<bool()>& done) {
    const int32_t end = platform_clock_ms() + 15000;
    while (!done()) {
      if (static_cast<int32_t>(end - platform_clock_ms()) <= 0) return false;
      pump();
      if (WindowBackend* b = get_window_backend()) b->wait_for_input(10);
      pump();
    }
    return true;
  }

  // Runs `script` on a Qt timer while the command's modal loop runs; the
  // script returns false when it is done.
  void during_command(uint32_t command, const std::function<bool()>& script) {
    QTimer timer;
    bool running = true;
    const int32_t end = platform_clock_ms() + 30000;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!running) return;
      if (static_cast<int32_t>(end - platform_clock_ms()) <= 0) {
        ADD_FAILURE() << "the script did not finish";
        running = false;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        return;
      }
      running = script();
    });
    timer.start(20);
    post_message(window_, WM_COMMAND, command, 0);
    settle_until([&] { return !running; });
    timer.stop();
  }
};

void click_widget(QWidget* w) {
  const QPointF at(w->rect().center()), global(w->mapToGlobal(w->rect().center()));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void type_text(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
}

// The PDF's images may be stored with lossy compression, and the viewer
// smooths them to its own resolution: a colour is found within a tolerance.
bool near_colour(QRgb p, uint32_t c, int tolerance = 24) {
  return std::abs(qRed(p) - static_cast<int>((c >> 16) & 0xFF)) <= tolerance &&
         std::abs(qGreen(p) - static_cast<int>((c >> 8) & 0xFF)) <= tolerance &&
         std::abs(qBlue(p) - static_cast<int>(c & 0xFF)) <= tolerance;
}

// The triad's red where its one-pixel lines, made smaller, are blended with
// the paper: a pink, neither towards orange nor towards magenta.
bool reddish(QRgb p) {
  return qRed(p) >= 200 && qRed(p) - qGreen(p) >= 25 && qRed(p) - qBlue(p) >= 25 && std::abs(qGreen(p) - qBlue(p)) <= 30;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom inclusive
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  }
  bool empty() const { return right < left; }
  double width() const { return right - left + 1; }
  double height() const { return bottom - top + 1; }
};

// A view larger than the printable area at the printer's scale (the window
// nearly fills the screen) printed to a PDF file through the print dialog.
TEST_F(DesktopPrintTest, PrintedPageHoldsTheWholeViewWithTheWorksShadesAndTheTriad) {
  ASSERT_EQ(move_window(window_, 0, 0, 1270, 1000, true), 1);
  pump();
  make_work();
  const Rect v = g_view_target.view_rect;
  const int vw = v.right - v.left, vh = v.bottom - v.top;
  ASSERT_GT(vw, 1056) << "the view fits an A4 landscape page at the printer's scale: no test of the fit";
  const std::string pdf = dir_ + "/view.pdf";
  bool typed = false;
  during_command(CMD_PRINT, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QPrintDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      auto* name = dialog->findChild<QLineEdit*>("filename");
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (!name || !buttons || !name->isEnabled()) return true;
      if (!typed) {
        name->setFocus();
        name->selectAll();
        type_text(name, QString::fromStdString(pdf));
        typed = true;
        return true;
      }
      if (name->text().toStdString() != pdf) return true;
      click_widget(buttons->button(QDialogButtonBox::Ok));
      return false;
    }
    return true;
  });
  ASSERT_TRUE(typed) << "no print dialog";
  const std::string png = dir_ + "/page";
  ASSERT_EQ(std::system(("pdftoppm -png -r 50 -singlefile '" + pdf + "' '" + png + "'").c_str()), 0);
  const QImage page(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(page.isNull());
  ASSERT_GT(page.width(), page.height());  // landscape

  // The view as the window shows it: its background, the work's shades
  // (every colour of a sizeable area) and where they lie.
  const Surface& s = g_view_target.surface;
  const uint32_t paper = s.row(v.top)[v.right - 1] & 0xFFFFFF;
  // A shade fills faces: only pixels amid their own colour count, so the
  // tool's lines do not pass for the work.
  auto at = [&](int x, int y) { return s.row(y)[x] & 0xFFFFFF; };
  std::map<uint32_t, int> counts;
  for (int y = v.top + 1; y + 1 < v.bottom; ++y)
    for (int x = v.left + 1; x + 1 < v.right; ++x) {
      const uint32_t c = at(x, y);
      bool amid = true;
      for (int dy = -1; dy <= 1 && amid; ++dy)
        for (int dx = -1; dx <= 1 && amid; ++dx) amid = at(x + dx, y + dy) == c;
      counts[c] += amid;
    }
  std::vector<uint32_t> shades;
  for (const auto& [colour, n] : counts)
    if (colour != paper && n >= vw * vh / 200) shades.push_back(colour);
  ASSERT_GE(shades.size(), 3u) << "the work's shades are not in the view";
  Box view_work;
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x)
      if (std::find(shades.begin(), shades.end(), s.row(y)[x] & 0xFFFFFF) != shades.end())
        view_work.add(x - v.left, y - v.top);

  // The same on the page.
  std::vector<int> found(shades.size(), 0);
  Box page_work;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb p = page.pixel(x, y);
      for (size_t k = 0; k < shades.size(); ++k)
        if (near_colour(p, shades[k])) {
          ++found[k];
          page_work.add(x, y);
        }
    }
  ASSERT_FALSE(page_work.empty()) << "no colour of the work on the page";
  // The work keeps its proportions: a cut at the page's edge would shorten
  // one side only.
  const double scale = page_work.width() / view_work.width();
  EXPECT_NEAR(page_work.height() / view_work.height(), scale, 0.04 * scale) << "the work is cut off";
  for (size_t k = 0; k < shades.size(); ++k) {
    SCOPED_TRACE(std::to_string(shades[k]));
    EXPECT_GE(found[k], counts[shades[k]] * scale * scale / 3) << "a shade of the work is missing on the page";
  }
  // The view's box as the work places it: on the page, and inside margins
  // as wide as the ones above and left of it.
  const double left = page_work.left - view_work.left * scale, top = page_work.top - view_work.top * scale;
  EXPECT_GE(left, -1);
  EXPECT_GE(top, -1);
  EXPECT_LE(left + vw * scale, page.width() - left + 2) << "the view runs into the right margin";
  EXPECT_LE(top + vh * scale, page.height() - top + 2) << "the view runs into the bottom margin";
  EXPECT_LE(page_work.right, page.width() - left) << "the work reaches the page's right edge";
  EXPECT_LE(page_work.bottom, page.height() - top) << "the work reaches the page's bottom edge";

  // The triad in the view's bottom-left corner, in its red.
  const AxisTriad& t = g_axis_triad;
  Box triad;
  triad.add(t.base.x - v.left, t.base.y - v.top);
  for (const Point& e : t.end) triad.add(e.x - v.left, e.y - v.top);
  int red = 0;
  for (int y = static_cast<int>(top + (triad.top - 12) * scale); y <= top + (triad.bottom + 12) * scale; ++y)
    for (int x = static_cast<int>(left + (triad.left - 12) * scale); x <= left + (triad.right + 12) * scale; ++x)
      if (x >= 0 && y >= 0 && x < page.width() && y < page.height()) red += reddish(page.pixel(x, y));
  EXPECT_GE(red, 15) << "the axis triad is not on the page";
}

}  // namespace

// fontconfig, the X and desktop libraries under the Qt platform plugin and
// the print support's CUPS client keep caches alive until the process ends;
// the sanitizer build's leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\nleak:libQt6PrintSupport\nleak:libcups\n";
}
