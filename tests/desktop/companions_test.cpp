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
  settle(1000);
  QWidget* main = qt_widget_of(window_);
  QWidget* menu = qt_widget_of(g_command_menu_window);
  QWidget* tool = qt_widget_of(g_tool_dialog);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(tool->isVisible());
  EXPECT_EQ(menu->geometry().topLeft(), client_origin(g_command_menu_window));
  EXPECT_EQ(tool->geometry().topLeft(), client_origin(g_tool_dialog));
  // Inside the main window's lower right corner, the tool display left of the menu.
  const QRect m = main->geometry(), c = menu->geometry(), t = tool->geometry();
  EXPECT_TRUE(m.contains(c.bottomRight())) << c.right() << "," << c.bottom();
  EXPECT_LE(t.right(), c.left());
  EXPECT_GT(t.left(), m.left());

  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shot.isNull());
  shot.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/companions_desktop.png"));

  // The screen shows what the painter drew in the tool display: the tool
  // picture and every pot.
  const Surface* s = get_window_surface(tool_display_surface(g_tool_dialog));
  ASSERT_NE(s, nullptr);
  const QPoint o = client_origin(g_tool_dialog);
  int64_t checked_pixels = 0, differ = 0, drawn = 0;
  auto compare = [&](const Rect& r) {
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        const QRgb screen = shot.pixel(o.x() + x, o.y() + y) & 0xFFFFFF;
        const uint32_t want = s->row(y)[x] & 0xFFFFFF;
        ++checked_pixels;
        differ += screen != want;
        drawn += want != 0;
      }
  };
  compare(g_tool_window_rect);
  for (const Rect& pot : g_pot_rects) compare(pot);
  EXPECT_GT(drawn, 100);
  EXPECT_EQ(differ, 0) << "of " << checked_pixels;

  // And the main window shows its rendered view.
  const Surface* v = get_window_surface(window_);
  const QPoint mo = client_origin(window_);
  const Rect& view = g_view_target.view_rect;
  int64_t view_differ = 0;
  for (int32_t y = view.top + 20; y < view.top + 120; ++y)
    for (int32_t x = view.left + 20; x < view.left + 220; ++x)
      view_differ += (shot.pixel(mo.x() + x, mo.y() + y) & 0xFFFFFF) != (v->row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(view_differ, 0);
}

TEST_F(DesktopCompanionsTest, CompanionsFollowTheMainWindowMovedOnTheDesktop) {
  settle(300);
  QWidget* main = qt_widget_of(window_);
  ASSERT_NE(main, nullptr);
  const Rect before = get_window_rect(window_);
  const QPoint menu_before = qt_widget_of(g_command_menu_window)->geometry().topLeft();
  main->move(main->pos() + QPoint(40, 30));
  settle(300);
  const Rect after = get_window_rect(window_);
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 30);
  EXPECT_EQ(qt_widget_of(g_command_menu_window)->geometry().topLeft(), menu_before + QPoint(40, 30));
  EXPECT_EQ(qt_widget_of(g_tool_dialog)->geometry().topLeft(), client_origin(g_tool_dialog));
}

TEST_F(DesktopCompanionsTest, TypedKeyTurnsTheView) {
  make_work();
  settle(300);
  QWidget* view = main_view();
  ASSERT_NE(view, nullptr);
  g_view.angle_a = 30;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_8, Qt::NoModifier, "8");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_8, Qt::NoModifier, "8");
  QApplication::sendEvent(view, &press);
  QApplication::sendEvent(view, &release);
  settle(200);
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);
  EXPECT_FLOAT_EQ(g_view.angle_b, 90);
}

TEST_F(DesktopCompanionsTest, CommandMenuButtonIsAKeyAndLeavesTheKeyboardAlone) {
  make_work();
  settle(300);
  QWidget* menu = qt_widget_of(g_command_menu_window);
  ASSERT_NE(menu, nullptr);
  QPushButton* eight = nullptr;
  for (QPushButton* b : menu->findChildren<QPushButton*>())
    if (b->text().contains("(&8)") || b->text().contains("(8)")) eight = b;
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->focusPolicy(), Qt::NoFocus);
  g_view.angle_a = 30;
  g_view.angle_b = 45;
  eight->click();
  settle(200);
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);
  EXPECT_FLOAT_EQ(g_view.angle_b, 90);
  EXPECT_EQ(get_focus(), window_);
}

TEST_F(DesktopCompanionsTest, CopyKeyPutsTheViewOnTheSystemClipboard) {
  make_work();
  settle(300);
  key(VK_CONTROL);
  key('C');
  settle(200);
  const Surface& copied = clipboard_last_image();
  ASSERT_GT(copied.width, 0);
  const QImage pasted = qt_clipboard_image().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(pasted.width(), copied.width);
  ASSERT_EQ(pasted.height(), copied.height);
  for (int32_t y = 0; y < copied.height; y += 7)
    for (int32_t x = 0; x < copied.width; x += 7)
      ASSERT_EQ(pasted.pixel(x, y) & 0xFFFFFF, copied.row(y)[x] & 0xFFFFFF) << x << "," << y;
}

}  // namespace
