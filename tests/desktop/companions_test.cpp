// The main window and both companion windows on a real X server (run under
// xvfb-run): where they stand on the screen, what the screen shows of the
// tool display, a key typed into the window, and a copied view on the
// system clipboard. A screenshot is kept in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "qt_backend_suite.h"
#include "records/commands.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/main_window_fixture.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_clipboard.h"
#include "view/colors.h"
#include "view/tool_window.h"

namespace {

// The backend started as the program starts it, so that the clipboard is
// the desktop's.
class DesktopCompanionsTest : public qt_backend_suite::Test<app_fixture::MainWindowTest> {
 protected:

  void before_window() override {
    g_settings.save.view_p = 1;
    g_settings.save.view_t = 1;
  }

  // Lets the model and Qt run for a while, as the main loop would.
  void settle(int ms) {
    const int32_t end = platform_clock_ms() + ms;
    while (static_cast<int32_t>(end - platform_clock_ms()) > 0) {
      pump();
      // The main loop's wait: Qt's events, then the model work they asked for.
      if (WindowBackend* b = get_window_backend()) b->wait_for_input(10);
    }
  }

  // Runs the loop until `done` holds or `ms` passed (a loaded machine paints
  // late); returns whether it holds.
  bool settle_until(const std::function<bool()>& done, int ms = 15000) {
    const int32_t end = platform_clock_ms() + ms;
    while (!done()) {
      if (static_cast<int32_t>(end - platform_clock_ms()) <= 0) return false;
      settle(20);
    }
    return true;
  }

  static QPoint client_origin(WindowHandle w) {
    const Point p = client_to_screen(w, Point{0, 0});
    return QPoint(p.x, p.y);
  }

  // The main window's picture widget (the one that takes keys).
  QWidget* main_view() {
    QWidget* top = qt_widget_of(window_);
    if (!top) return nullptr;
    for (QWidget* w : top->findChildren<QWidget*>())
      if (!qobject_cast<QMenuBar*>(w) && w->parentWidget() == top) return w;
    return nullptr;
  }
};

TEST_F(DesktopCompanionsTest, BothWindowsStandBesideTheMainWindow) {
  make_work();
  QWidget *main = nullptr, *menu = nullptr, *tool = nullptr;
  ASSERT_TRUE(settle_until([&] {
    main = qt_widget_of(window_);
    menu = qt_widget_of(g_command_menu_window);
    tool = qt_widget_of(g_tool_dialog);
    return main && menu && tool && main->isVisible() && menu->isVisible() && tool->isVisible();
  }));
  EXPECT_EQ(menu->geometry().topLeft(), client_origin(g_command_menu_window));
  EXPECT_EQ(tool->geometry().topLeft(), client_origin(g_tool_dialog));
  // Kept above the main window by the window manager.
  EXPECT_EQ(menu->windowHandle()->transientParent(), main->windowHandle());
  EXPECT_EQ(tool->windowHandle()->transientParent(), main->windowHandle());
  // Inside the main window's lower right corner, the tool display left of the menu.
  const QRect m = main->geometry(), c = menu->geometry(), t = tool->geometry();
  EXPECT_TRUE(m.contains(c.bottomRight())) << c.right() << "," << c.bottom();
  EXPECT_LE(t.right(), c.left());
  EXPECT_GT(t.left(), m.left());

  // The screen shows what the painter drew in the tool display (the tool
  // picture and every pot) and the main window's rendered view.
  const Surface* s = get_window_surface(tool_display_surface(g_tool_dialog));
  const Surface* v = get_window_surface(window_);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(v, nullptr);
  QImage shot;
  int64_t differ = -1, drawn = 0, view_differ = -1;
  auto measure = [&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (shot.isNull()) return false;
    const QPoint o = client_origin(g_tool_dialog);
    differ = drawn = 0;
    auto compare = [&](const Rect& r) {
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
          const uint32_t want = s->row(y)[x] & 0xFFFFFF;
          differ += (shot.pixel(o.x() + x, o.y() + y) & 0xFFFFFF) != want;
          drawn += want != 0;
        }
    };
    compare(g_tool_window_rect);
    for (const Rect& pot : g_pot_rects) compare(pot);
    const QPoint mo = client_origin(window_);
    const Rect& view = g_view_target.view_rect;
    view_differ = 0;
    for (int32_t y = view.top + 20; y < view.top + 120; ++y)
      for (int32_t x = view.left + 20; x < view.left + 220; ++x)
        view_differ += (shot.pixel(mo.x() + x, mo.y() + y) & 0xFFFFFF) != (v->row(y)[x] & 0xFFFFFF);
    return differ == 0 && view_differ == 0;
  };
  settle_until(measure);
  shot.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/companions_desktop.png"));
  EXPECT_GT(drawn, 100);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(view_differ, 0);
}

// Relative luminance of an RRGGBB colour (0 black .. 1 white), and the
// contrast ratio of two colours (1 the same .. 21 black on white); 4.5 is
// the usual floor for text to be read with ease.
double luminance(uint32_t rgb) {
  auto channel = [](uint32_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}
double contrast(uint32_t a, uint32_t b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
constexpr double kReadable = 4.5;

TEST_F(DesktopCompanionsTest, ToolDisplayOpensInsideTheMainWindowAndOnTheScreen) {
  QWidget* main = nullptr;
  ASSERT_TRUE(settle_until([&] {
    main = qt_widget_of(window_);
    QWidget* tool = qt_widget_of(g_tool_dialog);
    return main && tool && main->isVisible() && tool->isVisible();
  }));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    const char* what;
    QRect client;
  } cases[] = {
      {"the size a first start takes", QRect(100, 80, 800, 560)},
      {"partly off the screen's left edge", QRect(-200, 80, 800, 560)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    main->setGeometry(k.client);
    ASSERT_TRUE(settle_until([&] {
      return client_origin(window_).x() == k.client.left() && get_client_rect(window_).width() == k.client.width();
    }));
    // Opened anew at this size from the menu.
    send_message(window_, WM_COMMAND, make_wparam(CMD_TOOL_DIALOG, 0), 0);
    send_message(window_, WM_COMMAND, make_wparam(CMD_TOOL_DIALOG, 0), 0);
    QWidget* tool = nullptr;
    ASSERT_TRUE(settle_until([&] {
      tool = qt_widget_of(g_tool_dialog);
      return tool && tool->isVisible() && tool->geometry().topLeft() == client_origin(g_tool_dialog);
    }));
    const QRect t = tool->frameGeometry(), m = main->frameGeometry();
    // Wider than the room left of the command menu: the rule's corner alone
    // would put it left of the main window.
    EXPECT_GT(t.width() + qt_widget_of(g_command_menu_window)->frameGeometry().width(), m.width());
    EXPECT_GE(t.left(), m.left());
    EXPECT_GE(t.left(), screen.left());
    EXPECT_LE(t.bottom(), m.bottom());
    if (&k == &cases[0])
      QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tool_display_placed.png"));
  }
}

TEST_F(DesktopCompanionsTest, ToolDisplayTextsStandOutFromTheirBackground) {
  QWidget* tool = nullptr;
  ASSERT_TRUE(settle_until([&] { return (tool = qt_widget_of(g_tool_dialog)) != nullptr && tool->isVisible(); }));
  const Surface* s = get_window_surface(tool_display_surface(g_tool_dialog));
  ASSERT_NE(s, nullptr);
  // The screen, once it shows the picture, the pots and the dimension
  // column as painted (the buttons lie over the rest).
  const Rect& r = g_tool_window_rect;
  std::vector<Rect> cells(g_pot_rects, g_pot_rects + TOOL_WINDOW_POTS);
  cells.push_back(r);
  const Rect column{r.right + 5, r.top, r.right + 155, r.bottom};
  QImage pic;
  ASSERT_TRUE(settle_until([&] {
    const QPoint o = client_origin(g_tool_dialog);
    pic = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32).copy(
        o.x(), o.y(), s->width, s->height);
    if (pic.width() != s->width || pic.height() != s->height) return false;
    std::vector<Rect> shown = cells;
    shown.push_back(column);
    for (const Rect& c : shown)
      for (int32_t y = std::max(c.top, 0); y < std::min(c.bottom, s->height); ++y)
        for (int32_t x = std::max(c.left, 0); x < std::min(c.right, s->width); ++x)
          if ((pic.pixel(x, y) & 0xFFFFFF) != (s->row(y)[x] & 0xFFFFFF)) return false;
    return true;
  }));
  pic.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tool_display_desktop.png"));
  auto rgb = [&](int x, int y) { return static_cast<uint32_t>(pic.pixel(x, y) & 0xFFFFFF); };
  const QRect whole = pic.rect();

  // Texts in one colour of their own: every pixel next to a letter that is
  // not of the letter's colour must stand apart from it.
  struct Ink {
    const char* what;
    uint32_t colour;
    int64_t pixels = 0, unreadable = 0;
  } inks[] = {{"diameter", 0xFFFF00}, {"assembly length", 0xFF00FF}, {"tool number", 0x00FFFF}, {"Used, Ready", 0xFF0000}};
  auto check = [&](Ink& ink, QRect band) {
    band = band.intersected(whole);
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x) {
        if (rgb(x, y) != ink.colour) continue;
        ++ink.pixels;
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint n(x + d.x(), y + d.y());
          if (whole.contains(n) && rgb(n.x(), n.y()) != ink.colour && contrast(ink.colour, rgb(n.x(), n.y())) < kReadable)
            ++ink.unreadable;
        }
      }
  };
  DeviceContext measure = make_dc(nullptr);
  if (g_color_hooks.main_font) select_font(measure, g_color_hooks.main_font());
  const int fh = get_text_extent(measure, "0").cy;
  ASSERT_GT(fh, 0);
  for (const Rect& c : cells) {
    const int mid = (c.top + c.bottom) / 2;
    check(inks[0], QRect(c.left - 1, c.top - 1, c.right - c.left + 2, fh + 2));
    check(inks[1], QRect(c.left - 11, c.top + 10, c.right - c.left + 22, fh + 2));
    check(inks[2], QRect(c.right - 22, c.bottom - 12, 23, 13));
    check(inks[3], QRect(c.left, mid - fh / 2 - 1, c.right - c.left, fh + 12));
  }
  for (const Ink& ink : inks) {
    SCOPED_TRACE(ink.what);
    EXPECT_GT(ink.pixels, 10);
    EXPECT_EQ(ink.unreadable, 0);
  }

  // The dimension rows on their status cells.
  const QRect rows = QRect(column.left, column.top, column.width(), column.height()).intersected(whole);
  std::map<uint32_t, int64_t> seen;
  for (int y = rows.top(); y <= rows.bottom(); ++y)
    for (int x = rows.left(); x <= rows.right(); ++x) ++seen[rgb(x, y)];
  const uint32_t face = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  int64_t letters = 0, unreadable = 0;
  for (const auto& [colour, count] : seen) {
    if (colour == face) continue;
    letters += count;
    if (contrast(colour, face) < kReadable) unreadable += count;
  }
  EXPECT_GT(letters, 100);
  EXPECT_EQ(unreadable, 0);
}

TEST_F(DesktopCompanionsTest, CompanionsFollowTheMainWindowMovedOnTheDesktop) {
  QWidget* main = nullptr;
  ASSERT_TRUE(settle_until([&] {
    main = qt_widget_of(window_);
    return main && main->isVisible() && qt_widget_of(g_command_menu_window) &&
           qt_widget_of(g_command_menu_window)->isVisible();
  }));
  const Rect before = get_window_rect(window_);
  const QPoint menu_before = qt_widget_of(g_command_menu_window)->geometry().topLeft();
  main->move(main->pos() + QPoint(40, 30));
  settle_until([&] {
    return get_window_rect(window_).left != before.left &&
           qt_widget_of(g_command_menu_window)->geometry().topLeft() != menu_before;
  });
  const Rect after = get_window_rect(window_);
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 30);
  EXPECT_EQ(qt_widget_of(g_command_menu_window)->geometry().topLeft(), menu_before + QPoint(40, 30));
  EXPECT_EQ(qt_widget_of(g_tool_dialog)->geometry().topLeft(), client_origin(g_tool_dialog));
}

TEST_F(DesktopCompanionsTest, TypedKeyTurnsTheView) {
  make_work();
  QWidget* view = nullptr;
  settle_until([&] { return (view = main_view()) != nullptr && view->isVisible(); });
  ASSERT_NE(view, nullptr);
  g_view.angle_a = 30;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_8, Qt::NoModifier, "8");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_8, Qt::NoModifier, "8");
  QApplication::sendEvent(view, &press);
  QApplication::sendEvent(view, &release);
  settle_until([] { return g_view.angle_b == 90; });
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);
  EXPECT_FLOAT_EQ(g_view.angle_b, 90);
}

TEST_F(DesktopCompanionsTest, CommandMenuButtonIsAKeyAndLeavesTheKeyboardAlone) {
  make_work();
  QWidget* menu = nullptr;
  settle_until([&] { return (menu = qt_widget_of(g_command_menu_window)) != nullptr && menu->isVisible(); });
  ASSERT_NE(menu, nullptr);
  QPushButton* eight = nullptr;
  settle_until([&] {
    // Looked up afresh each time: the window may be made again as the main
    // window settles.
    menu = qt_widget_of(g_command_menu_window);
    if (!menu) return false;
    for (QPushButton* b : menu->findChildren<QPushButton*>())
      if (b->text().contains("(&8)")) eight = b;
    return eight != nullptr;
  });
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->focusPolicy(), Qt::NoFocus);
  g_view.angle_a = 30;
  g_view.angle_b = 45;
  eight->click();
  settle_until([] { return g_view.angle_b == 90; });
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);
  EXPECT_FLOAT_EQ(g_view.angle_b, 90);
  EXPECT_EQ(get_focus(), window_);
}

TEST_F(DesktopCompanionsTest, CopyKeyPutsTheViewOnTheSystemClipboard) {
  make_work();
  settle(300);
  key(VK_CONTROL);
  key('C');
  const Surface& copied = clipboard_last_image();
  ASSERT_GT(copied.width, 0);
  settle_until([] { return !qt_clipboard_image().isNull(); });
  const QImage pasted = qt_clipboard_image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(pasted.width(), copied.width);
  ASSERT_EQ(pasted.height(), copied.height);
  for (int32_t y = 0; y < copied.height; y += 7)
    for (int32_t x = 0; x < copied.width; x += 7)
      ASSERT_EQ(pasted.pixel(x, y) & 0xFFFFFF, copied.row(y)[x] & 0xFFFFFF) << x << "," << y;
}

}  // namespace

// fontconfig and the X and desktop libraries under the Qt platform plugin keep
// caches alive until the process ends; the sanitizer build's leak checker is
// told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
