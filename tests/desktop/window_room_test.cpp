// A first start on the desktop with both companion windows shown: the main
// window takes its default size, the command menu and the tool display stand
// in its lower right corner, and neither the status panel's work rows nor
// the command menu's buttons lie under the tool display, as the rectangles of
// the widgets and the grabbed screen show. The suite runs on two screens
// (see CMakeLists.txt): one whose default size was too narrow for the three
// side by side, one that also moves the window left to hold them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/companion_windows.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

// The desktop's DPI for this run (desktop_dpi.cpp).
void set_desktop_dpi_from_environment();

namespace {

QRect screen_rect_of(QWidget* client, const StatusRect& r) {
  return QRect(client->mapToGlobal(QPoint(r.left, r.top)), QSize(r.right - r.left, r.bottom - r.top));
}

// Pixels of `want` (at `at` on the screen) that the screen shows otherwise.
int64_t differing(const QImage& screen, const QImage& want, QPoint at) {
  int64_t n = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) {
      const QPoint p = at + QPoint(x, y);
      if (!screen.rect().contains(p) || (screen.pixel(p) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF)) ++n;
    }
  return n;
}

class WindowRoomDesktop : public desktop_session::SamplesFolderTest {
 protected:
  WindowRoomDesktop() : SamplesFolderTest("voxmil_room") {}
  static void SetUpTestSuite() { set_desktop_dpi_from_environment(); }
};

TEST_F(WindowRoomDesktop, ToolDisplayLeavesTheWorkRowsAndTheCommandMenuUncovered) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string& dir = dir_;
  // Both companions shown, the window never placed before.
  ASSERT_EQ(std::system(("sed -i 's/^VIEW_P=0/VIEW_P=1/; s/^VIEW_T=0/VIEW_T=1/' '" + dir + "/voxmil.ini'").c_str()), 0);

  QRect screen, main_rect, tool, menu, panel;
  std::vector<QRect> work_rows, buttons;
  QImage shot;
  int64_t rows_differ = -1, menu_differ = -1;
  bool shown = false, side_by_side = true, placed = false;
  QRect last_main, last_tool, last_menu;
  bool closing = false;
  auto look = [&](QWidget* top, int, bool) {
    if (closing) return;
    QWidget* m = qt_widget_of(g_command_menu_window);
    QWidget* t = qt_widget_of(g_tool_dialog);
    const bool ready = top && m && t && top->isVisible() && m->isVisible() && t->isVisible() && g_first_paint_done &&
                       g_work_grid.state != WORK_NONE;
    if (ready) {
      // The three windows stand where they stood at the last look: placed.
      placed = top->frameGeometry() == last_main && t->frameGeometry() == last_tool && m->frameGeometry() == last_menu;
      last_main = top->frameGeometry();
      last_tool = t->frameGeometry();
      last_menu = m->frameGeometry();
    }
    if (ready && placed) {
      shown = true;
      QWidget* client = desktop_session::key_widget(top);
      screen = QGuiApplication::primaryScreen()->availableGeometry();
      main_rect = top->frameGeometry();
      tool = t->frameGeometry();
      menu = m->frameGeometry();
      panel = screen_rect_of(client, g_status_layout.left_panel);
      panel.setHeight(client->height());
      work_rows.clear();
      for (int i = 0; i < 7; ++i) {
        work_rows.push_back(screen_rect_of(client, g_status_layout.work_label[i]));
        work_rows.push_back(screen_rect_of(client, g_status_layout.work_value[i]));
      }
      // Room for the status column, the tool display and the menu side by side.
      const int room = panel.right() + 1 - main_rect.left() + tool.width() + menu.width() + main_rect.right() - menu.right();
      side_by_side = room <= screen.width();
      buttons.clear();
      for (QPushButton* b : m->findChildren<QPushButton*>())
        buttons.push_back(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()));
      // The screen shows the work rows as the window painted them and the
      // command menu as it draws itself.
      shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
      const Surface* s = get_window_surface(g_main_window);
      rows_differ = menu_differ = -1;
      if (s && !shot.isNull()) {
        rows_differ = 0;
        const StatusRect& first = g_status_layout.work_label[0];
        const StatusRect& last = g_status_layout.work_value[6];
        for (int32_t y = first.top; y < last.bottom && y < s->height; ++y)
          for (int32_t x = first.left; x < last.right && x < s->width; ++x) {
            const QPoint p = client->mapToGlobal(QPoint(x, y));
            if (!shot.rect().contains(p) || (shot.pixel(p) & 0xFFFFFF) != (s->row(y)[x] & 0xFFFFFF)) ++rows_differ;
          }
        menu_differ = differing(shot, m->grab().toImage().convertToFormat(QImage::Format_RGB32), m->geometry().topLeft());
      }
    }
    if (shown && menu_differ == 0 && (rows_differ == 0 || !side_by_side)) {
      post_message(g_main_window, WM_CLOSE, 0, 0);
      closing = true;
    }
  };
  // A script that gives up closes the window: the checks report the last look.
  const int code = desktop_session::run_scripted({"-D(150,100,0,-50,-50,-20)"}, look);

  EXPECT_EQ(code, 0);
  ASSERT_TRUE(shown) << "the window and its companions never showed";
  const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
  shot.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tests/desktop/window_room_" + size + ".png"));
  SCOPED_TRACE("screen " + size);
  // The placement: inside the main window's lower right corner, the tool
  // display left of the menu where there is room for both, the main window
  // and the menu on the screen.
  EXPECT_TRUE(screen.contains(main_rect)) << main_rect.x() << "," << main_rect.y() << " " << main_rect.width();
  EXPECT_TRUE(screen.contains(menu));
  EXPECT_TRUE(main_rect.contains(menu.bottomRight()));
  EXPECT_GE(tool.left(), main_rect.left());
  ASSERT_FALSE(buttons.empty());
  if (side_by_side) {
    EXPECT_LE(tool.right(), menu.left());
    EXPECT_GE(tool.left(), panel.right() + 1) << "the tool display covers the status panel";
    for (const QRect& r : work_rows) EXPECT_FALSE(tool.intersects(r)) << "over a work row at y " << r.y();
    for (const QRect& b : buttons) EXPECT_FALSE(tool.intersects(b)) << "over a menu button at y " << b.y();
    EXPECT_EQ(rows_differ, 0) << "the work rows do not show as painted";
  } else {
    // A screen too narrow for the three: the tool display reaches under
    // the menu, whose buttons stay on top.
    EXPECT_GT(tool.right(), menu.left());
  }
  // The screen shows the whole menu as it draws itself.
  EXPECT_EQ(menu_differ, 0) << "the command menu does not show as drawn";
}

// A first start with the default placement: the main window, its view and
// the status panel's last work row lie on the screen's free area, whatever
// the screen and its DPI (the suite runs at 144 DPI on a 1366 x 768 screen
// too, where Qt has 911 x 512 pixels of its own).
TEST_F(WindowRoomDesktop, TheFirstWindowLiesOnTheScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  QRect room, main_rect, view, last_row, last;
  bool placed = false;
  auto look = [&](QWidget* top, int, bool) {
    if (placed) return;
    if (!(top && top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE)) return;
    // The window stands where it stood at the last look: placed.
    placed = top->frameGeometry() == last;
    last = top->frameGeometry();
    if (!placed) return;
    QWidget* client = desktop_session::key_widget(top);
    room = QGuiApplication::primaryScreen()->availableGeometry();
    main_rect = top->frameGeometry();
    view = QRect(client->mapToGlobal(QPoint(0, 0)), client->size());
    last_row = screen_rect_of(client, g_status_layout.work_value[6]);
    post_message(g_main_window, WM_CLOSE, 0, 0);
  };
  const int code = desktop_session::run_scripted({"-D(150,100,0,-50,-50,-20)"}, look);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(placed) << "the window never showed the work";
  SCOPED_TRACE("screen " + std::to_string(room.width()) + "x" + std::to_string(room.height()));
  EXPECT_TRUE(room.contains(main_rect)) << main_rect.x() << "," << main_rect.y() << " " << main_rect.width() << " x "
                                        << main_rect.height();
  EXPECT_TRUE(room.contains(view)) << "the view reaches to y " << view.bottom();
  EXPECT_TRUE(room.contains(last_row)) << "the last work row is at y " << last_row.y();
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
