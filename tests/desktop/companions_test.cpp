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
#include <functional>

#include "app/dialogs/tool_display_dialog.h"
#include "app/main_window_fixture.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_clipboard.h"
#include "view/tool_window.h"

namespace {

class DesktopCompanionsTest : public app_fixture::MainWindowTest {
 protected:
  // Started as the program starts it, so that the clipboard is the desktop's.
  static void SetUpTestSuite() {
    static char arg0[] = "test_desktop", arg1[] = "--backend=qt";
    static char* argv[] = {arg0, arg1, nullptr};
    backend_init(2, argv, false);
  }
  static void TearDownTestSuite() { backend_shutdown(); }

  void SetUp() override {
    if (backend_kind() != BACKEND_DESKTOP) GTEST_SKIP() << "no X display";
    MainWindowTest::SetUp();
  }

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
