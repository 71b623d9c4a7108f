// The program as a user meets it on a desktop: the real start-up with the Qt
// backend on a virtual display, the sample block and program from the command
// line, the run started from the menu bar, the window grabbed as the screen
// shows it. The view must show the work before the run, the cut after it, and
// both again once the window is maximised.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::click;
using desktop_session::find_action;

// The view area of a grab: right of the status column, below the top status
// row and the menu bar.
struct ViewCount {
  int work = 0;       // pixels in one of the work colour's shades
  int total = 0;
  int non_background = 0;
};

bool near(QRgb a, COLORREF b, int tolerance) {
  return std::abs(qRed(a) - get_r_value(b)) <= tolerance && std::abs(qGreen(a) - get_g_value(b)) <= tolerance &&
         std::abs(qBlue(a) - get_b_value(b)) <= tolerance;
}

QRect view_area(QWidget* top) {
  int menu_height = 0;
  if (auto* bar = top->findChild<QMenuBar*>()) menu_height = bar->height();
  return QRect(140 + 4, 15 + menu_height + 4, top->width() - 140 - 8, top->height() - 15 - menu_height - 8);
}

ViewCount count_view(const QImage& img, const QRect& area) {
  std::vector<COLORREF> shades;
  for (int s = 0; s < 50; ++s) shades.push_back(shade_color(g_colors.work_color, s));
  ViewCount c;
  for (int y = area.top(); y <= area.bottom() && y < img.height(); y += 2)
    for (int x = area.left(); x <= area.right() && x < img.width(); x += 2) {
      const QRgb p = img.pixel(x, y);
      ++c.total;
      if (near(p, g_colors.background_color, 2)) continue;
      ++c.non_background;
      for (COLORREF s : shades)
        if (near(p, s, 1)) {
          ++c.work;
          break;
        }
    }
  return c;
}

int changed_pixels(const QImage& a, const QImage& b, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < a.height() && y < b.height(); y += 2)
    for (int x = area.left(); x <= area.right() && x < a.width() && x < b.width(); x += 2)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}


class DesktopTest : public desktop_session::SamplesFolderTest {
 protected:
  DesktopTest() : SamplesFolderTest("voxmil_desktop") {}
  // Saved next to the build for a look when a check fails.
  static void keep(const QImage& img, const char* name) {
    img.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tests/desktop/" + name));
  }
};

TEST_F(DesktopTest, TheSampleProgramRunFromTheMenuIsCutOnTheView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  // The script runs from the event loop's timers while the program's own
  // message loop (and, during the run, the run's event pump) turns.
  enum Step { kWaitWindow, kBefore, kMenuOpen, kRunning, kAfter, kMoved, kMaximised, kRestored, kDone };
  Step step = kWaitWindow;
  QImage before, after, maximised, restored;
  QRect area_before, area_max, normal_geometry;
  bool run_started = false, menu_found = false, menu_enabled = false;
  int32_t redraws_before = 0;
  QAction* run_action = nullptr;
  Rect rect_before_move{}, rect_after_move{};
  int waited = 0;
  QTimer script;
  std::function<void()> tick = [&] {
    ++waited;
    QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
    if (waited > 600) {  // 60 s: give up, the checks below report what is missing
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      step = kDone;
      return;
    }
    switch (step) {
      case kWaitWindow:
        // The start-up job has made the block and selected the program.
        if (top && top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE &&
            g_block_status_mode == BLOCK_STATUS_PROGRAM && waited > 5)
          step = kBefore;
        break;
      case kBefore: {
        before = top->grab().toImage();
        area_before = view_area(top);
        QAction* run = find_action(top, QString::fromUtf8("実加工"));
        menu_found = run != nullptr;
        if (!run) {
          post_message(g_main_window, WM_CLOSE, 0, 0);
          step = kDone;
          break;
        }
        menu_enabled = run->isEnabled();
        redraws_before = g_run_redraw_count;
        // A click on the menu bar's machining title opens its menu.
        QMenuBar* bar = top->findChild<QMenuBar*>();
        QAction* title = nullptr;
        for (QAction* a : bar->actions())
          if (a->menu() && a->menu()->actions().contains(run)) title = a;
        ASSERT_NE(title, nullptr);
        click(bar, bar->actionGeometry(title).center());
        run_action = run;
        waited = 0;
        step = kMenuOpen;
        break;
      }
      case kMenuOpen: {
        // Then a click on the run command in the open menu.
        QMenu* menu = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->actions().contains(run_action)) menu = m;
        if (!menu) {
          if (waited > 30) step = kRunning;  // reported below: no run started
          break;
        }
        waited = 0;
        step = kRunning;
        click(menu, menu->actionGeometry(run_action).center());
        break;
      }
      case kRunning:
        // A short program may be cut between two ticks: its redraws tell.
        if (g_run_mode != 0 || g_run_redraw_count > redraws_before) run_started = true;
        if ((run_started || waited > 50) && g_run_mode == 0) {
          waited = 0;
          step = kAfter;
        }
        break;
      case kAfter:
        if (waited < 5) break;
        after = top->grab().toImage();
        // What a window manager does when the user drags the window.
        rect_before_move = get_window_rect(g_main_window);
        top->move(top->pos() + QPoint(40, 30));
        waited = 0;
        step = kMoved;
        break;
      case kMoved:
        if (waited < 5) break;
        rect_after_move = get_window_rect(g_main_window);
        normal_geometry = top->geometry();
        // What a window manager does on maximise: the window takes the screen.
        top->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        waited = 0;
        step = kMaximised;
        break;
      case kMaximised:
        // The settle render follows the last size change after 350 ms.
        if (waited < 6 || g_resize_settling) break;
        maximised = top->grab().toImage();
        area_max = view_area(top);
        // Restored: back to the size it had.
        top->setGeometry(normal_geometry);
        waited = 0;
        step = kRestored;
        break;
      case kRestored:
        if (waited < 6 || g_resize_settling) break;
        restored = top->grab().toImage();
        post_message(g_main_window, WM_CLOSE, 0, 0);
        step = kDone;
        break;
      case kDone:
        break;
    }
  };
  QObject::connect(&script, &QTimer::timeout, tick);
  script.start(100);

  const int code = desktop_session::run_program_with(
      {"-D(150,100,0,-50,-50,-20)", "-C", "nc/siemens_contour.ctl", "nc/siemens_contour.nc"});
  script.stop();

  EXPECT_EQ(code, 0);
  ASSERT_TRUE(menu_found) << "the run command is not in the menu bar";
  EXPECT_TRUE(menu_enabled) << "the run command is greyed";
  EXPECT_TRUE(run_started) << "the menu's run command started no run";
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  ASSERT_FALSE(maximised.isNull());
  keep(before, "before.png");
  keep(after, "after.png");
  keep(maximised, "maximised.png");

  const ViewCount b = count_view(before, area_before);
  const ViewCount a = count_view(after, area_before);
  const ViewCount m = count_view(maximised, area_max);
  // The block shows in its colour before the run, and still after it.
  EXPECT_GT(b.work, b.total / 20) << "no work colour in the view before the run";
  EXPECT_GT(a.work, a.total / 20) << "no work colour in the view after the run";
  // The cut changed the view where the tool went.
  EXPECT_GT(changed_pixels(before, after, area_before), 200) << "the run left the view unchanged";
  // A move by the window manager moves the window of the model as far.
  EXPECT_EQ(rect_after_move.left - rect_before_move.left, 40);
  EXPECT_EQ(rect_after_move.top - rect_before_move.top, 30);
  EXPECT_EQ(rect_after_move.width(), rect_before_move.width());
  // Maximised, the larger view shows the work again, not a blank area.
  EXPECT_GT(maximised.width(), after.width());
  EXPECT_GT(m.work, m.total / 20) << "no work colour in the maximised view";
  EXPECT_GT(m.non_background, m.total / 10);
  // Restored, the view is the one before maximising.
  ASSERT_FALSE(restored.isNull());
  keep(restored, "restored.png");
  EXPECT_EQ(restored.size(), after.size());
  const ViewCount r = count_view(restored, area_before);
  EXPECT_GT(r.work, r.total / 20) << "no work colour in the restored view";
  EXPECT_LT(changed_pixels(after, restored, area_before), r.total / 20);
}

}  // namespace

// fontconfig and the X and desktop libraries under the Qt platform plugin keep
// caches alive until the process ends; the sanitizer build's leak checker is
// told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
