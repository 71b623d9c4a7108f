// What a run keeps away and leaves behind on the desktop: the commands that
// would pull the program or the work from under a running run are grayed in
// the menu bar and refused however they arrive; after an Esc stop the window
// shows the control point where the run put it back; a view spinning after
// a flick never keeps a click from being read, however long its renders take.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "common/control_point.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "records/run_state.h"
#include "records/view_state.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

namespace {

constexpr uint32_t kVerifyReport = 32773;  // NC Data > Verify Report

using desktop_session::key_widget;
using desktop_session::start_real_cutting_when_shown;
using desktop_session::tap;

// The menu bar's entry with this text, in any of its menus.
QAction* menu_action(QWidget* top, const QString& text) {
  for (QMenuBar* bar : top->findChildren<QMenuBar*>())
    for (QAction* title : bar->actions())
      if (QMenu* menu = title->menu())
        for (QAction* a : menu->actions())
          if (a->text() == text) return a;
  return nullptr;
}

// The program on the raster with the sample block until its window closes;
// `tick` runs every 20 ms of Qt's time with the window's top widget (null
// until it exists) and the count of ticks.
void run_program(const std::string& line, const std::function<void(QWidget* top, int tick)>& tick) {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    const size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? line.size() : end + 1;
  }
  desktop_session::run_scripted(words, [&](QWidget* top, int looks, bool) { tick(top, looks); });
}

class DesktopRunGuardsTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopRunGuardsTest() : RasterFolderTest("voxmil_guards", 600, 0.15) {}
};

// The raster with an M00 after its tenth row: the run waits there for G.
class DesktopStoppingRunGuardsTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopStoppingRunGuardsTest() : RasterFolderTest("voxmil_guards", 600, 0.15, 1, 10) {}
};

// Eight layers of the raster: a run that the tap at its first look finds
// going on any machine.
class DesktopLongRunGuardsTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopLongRunGuardsTest() : RasterFolderTest("voxmil_guards", 600, 0.15, 8) {}
};

// Cells of the rows the raster's last passes cut (above Y 35) that are cut.
int cut_cells_near_the_end() {
  const WorkGrid& g = g_work_grid;
  int n = 0;
  for (int32_t row = 0; row < g.ny; ++row) {
    const double y = g.origin_y + row * g.pitch;
    if (y <= 35.0 || y >= 44.0) continue;
    for (int32_t col = 0; col < g.nx; ++col)
      if (g.z[static_cast<size_t>(row) * g.nx + col] < g.top_z - 0.5) ++n;
  }
  return n;
}

// Grayed from the run's start, and refused when it comes anyway (as a
// shortcut or another program sends it) while the run is held at its M00:
// the run still goes on from there to the program's end after G.
TEST_F(DesktopStoppingRunGuardsTest, VerifyReportIsGrayedDuringRealCuttingAndRefused) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  bool posted = false, started = false, ended = false, grayed = false, enabled_before = false;
  bool sent = false, taken = false, go_tapped = false, enabled_after = false;
  int after = 0, cut_at_end = 0;
  run_program("-D(150,100,0,-50,-50,-20) raster.nc", [&](QWidget* top, int waited) {
    if (!top) return;
    QAction* verify = menu_action(top, QString::fromUtf8("帳票出力（&V）"));
    if (!posted && verify) enabled_before = verify->isEnabled();
    if (!start_real_cutting_when_shown(top, waited, posted)) return;
    if (g_run_mode == RUN_CUT) {
      started = true;
      if (!verify) return;
      if (!g_run_paused) {
        if (!verify->isEnabled()) grayed = true;
        return;
      }
      // Held at the M00: still grayed; the command sent, then G once the
      // window has taken it.
      if (!verify->isEnabled()) grayed = true;
      Msg m;
      if (!sent) {
        post_message(g_main_window, WM_COMMAND, kVerifyReport, 0);
        sent = true;
      } else if (!taken && !peek_message(&m, g_main_window, WM_COMMAND, WM_COMMAND, PM_NOREMOVE)) {
        taken = true;
      } else if (taken && !go_tapped) {
        tap(key_widget(top), Qt::Key_G);
        go_tapped = true;
      }
      return;
    }
    if (started && !ended && ++after == 4) {
      ended = true;
      enabled_after = verify && verify->isEnabled();
      cut_at_end = cut_cells_near_the_end();
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  ASSERT_TRUE(started) << "no run started";
  EXPECT_TRUE(enabled_before) << "Verify Report was not offered before the run";
  EXPECT_TRUE(grayed) << "Verify Report was not grayed while the run went on";
  ASSERT_TRUE(sent) << "the run did not stop at its M00";
  ASSERT_TRUE(taken) << "the window never took the command";
  ASSERT_TRUE(go_tapped);
  // The run went on to the program's end: its last rows are cut.
  EXPECT_GT(cut_at_end, 0) << "the run did not reach the end of the program";
  EXPECT_TRUE(enabled_after) << "Verify Report stayed grayed after the run";
}

// The control point's cells as the window's surface holds them.
std::vector<uint32_t> position_cells() {
  std::vector<uint32_t> v;
  const Surface* s = get_window_surface(g_main_window);
  for (const StatusRect& r : g_status_layout.jog_value)
    for (int32_t y = r.top; y < r.bottom && y < s->height; ++y)
      for (int32_t x = r.left; x < r.right && x < s->width; ++x) v.push_back(s->row(y)[x] & 0xFFFFFFu);
  return v;
}

std::vector<uint32_t> view_area() {
  std::vector<uint32_t> v;
  const Surface* s = get_window_surface(g_main_window);
  const Rect& r = g_view_target.view_rect;
  for (int32_t y = r.top; y < r.bottom && y < s->height; ++y)
    for (int32_t x = r.left; x < r.right && x < s->width; ++x) v.push_back(s->row(y)[x] & 0xFFFFFFu);
  return v;
}

std::vector<uint32_t> position_cells_shown() {
  std::vector<uint32_t> v;
  const QImage shown = qt_shown_image(g_main_window);
  for (const StatusRect& r : g_status_layout.jog_value)
    for (int32_t y = r.top; y < r.bottom && y < shown.height(); ++y)
      for (int32_t x = r.left; x < r.right && x < shown.width(); ++x) v.push_back(shown.pixel(x, y) & 0xFFFFFFu);
  return v;
}

// Real Cutting and Skip Cutting, each stopped with Esc at the run's first look.
TEST_F(DesktopLongRunGuardsTest, AfterAnEscapeStopTheCellsShowTheRestoredControlPoint) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (const uint32_t command : {static_cast<uint32_t>(CMD_RUN_CUT), static_cast<uint32_t>(CMD_RUN_SKIP)}) {
    SCOPED_TRACE(command == CMD_RUN_CUT ? "Real Cutting" : "Skip Cutting");
    bool posted = false, started = false, tapped = false, looked = false;
    bool back_at_start = false, cells_drawn_anew_alike = false, screen_shows_cells = false;
    bool view_repaints_alike = false;
    int after = 0;
    run_program("-D(150,100,0,-50,-50,-20) raster.nc", [&](QWidget* top, int waited) {
      if (!top) return;
      if (!posted) {
        if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5)) return;
        // As the menu starts it.
        top->activateWindow();
        set_foreground_window(g_main_window);
        post_message(g_main_window, WM_COMMAND, command, 0);
        posted = true;
        return;
      }
      if (g_run_mode != RUN_IDLE || g_run_paused) {
        started = true;
        if (!tapped) {
          tap(key_widget(top), Qt::Key_Escape);
          tapped = true;
        }
        return;
      }
      if (!started || looked || ++after < 4) return;
      looked = true;
      const NcModalState& m = g_nc_modal;
      back_at_start = g_control_point.x == m.start_point[0] && g_control_point.y == m.start_point[1] &&
                      g_control_point.z == m.start_point[2];
      const std::vector<uint32_t> shown = position_cells();
      screen_shows_cells = position_cells_shown() == shown;
      begin_window_drawing(g_main_window);
      draw_tool_position_cells(1);
      end_window_drawing(g_main_window);
      cells_drawn_anew_alike = position_cells() == shown;
      // The view too: the window's own repaint draws the tool once, where the control point is.
      const std::vector<uint32_t> view = view_area();
      invalidate_rect(g_main_window, nullptr, false);
      update_window(g_main_window);
      view_repaints_alike = view_area() == view;
      post_message(g_main_window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(tapped) << "the run ended before the tap";
    ASSERT_TRUE(looked) << "the window was never looked at after the stop";
    EXPECT_TRUE(back_at_start) << "the stop did not put the control point back";
    EXPECT_TRUE(cells_drawn_anew_alike) << "the cells show another point than the control point";
    EXPECT_TRUE(screen_shows_cells) << "the screen does not show the cells as drawn";
    EXPECT_TRUE(view_repaints_alike) << "the view differs from its repaint (the tool left at the stop point?)";
  }
}

// A job that asks for a run, shown in a window: the alarm of the check run
// that would make its work from the program is a line of the batch log, as
// for a job without a window, not a box the job's run would then go past.
TEST_F(DesktopRunGuardsTest, ARunJobWithAWindowLogsTheCheckRunsAlarm) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  {
    std::ofstream out("bad_arc.nc", std::ios::binary);
    out << "%\nG90 G17 G00 X0 Y0 Z5.\nG01 Z-1. F300.\nG02 X50. Y0 I5. J0\nM30\n%\n";
  }
  std::remove("voxmil.log");
  bool box_seen = false, logged = false;
  run_program("-X2 -C nc/default_mill.ctl bad_arc.nc", [&](QWidget*, int) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      box_seen = true;
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    }
    std::ifstream in("voxmil.log", std::ios::binary);
    if (!in || logged) return;
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) return;
    logged = std::regex_search(
        text.str(), std::regex("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}：bad_arc\\.nc\\(4\\) - G02/G03 IJK Error - "
                               "始点の半径と終点の半径が大きく異なる\r?\n"));
    if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
  });
  EXPECT_FALSE(box_seen) << "the alarm was shown in a box";
  EXPECT_TRUE(logged) << "the alarm is not a line of the batch log";
}

void mouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPointF local(x, y);
  QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A quick drag along X in the view, let go while it moves: one event a
// tick, as the view reads the pointer and the buttons when it takes each.
// spinning() once the flick's timer runs and has turned the view.
struct Flick {
  int step = 0;
  float angle = 0.0f;
  bool released = false;
  // One event of the drag; true once the release has been sent.
  bool drive(QWidget* top) {
    if (released) return true;
    QWidget* view = key_widget(top);
    const Rect& v = g_view_target.view_rect;
    const int x = (v.left + v.right) / 2, y = (v.top + v.bottom) / 2;
    if (step == 0) {
      top->activateWindow();
      mouse(view, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
    } else if (step <= 4) {
      mouse(view, QEvent::MouseMove, x + 20 * step, y, Qt::NoButton, Qt::LeftButton);
    } else {
      mouse(view, QEvent::MouseButtonRelease, x + 80, y, Qt::LeftButton, Qt::NoButton);
      released = true;
      angle = g_view.angle_a;
    }
    ++step;
    return false;
  }
  bool spinning() const { return released && has_timer(g_main_window, TIMER_ROTATE_VIEW) && g_view.angle_a != angle; }
};

bool work_shown(QWidget* top, int waited) {
  return top && top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited >= 10;
}

// A view flicked into spinning on a large work: a click in the view is read
// and stops it.
TEST_F(DesktopRunGuardsTest, AClickStopsAFlickOnALargeWork) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Flick flick;
  bool spinning = false, clicked = false, stopped = false;
  run_program("-P(0.08,1.0) -D(150,100,0,-50,-50,-20)", [&](QWidget* top, int waited) {
    if (!work_shown(top, waited) || !flick.drive(top)) return;
    QWidget* view = key_widget(top);
    const Rect& v = g_view_target.view_rect;
    const int x = (v.left + v.right) / 2, y = (v.top + v.bottom) / 2;
    if (!spinning) {
      // A flick that never spins is given up with the script.
      spinning = flick.spinning();
      return;
    }
    if (!clicked) {
      mouse(view, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
      clicked = true;
      return;
    }
    if (!stopped && !has_timer(g_main_window, TIMER_ROTATE_VIEW)) {
      mouse(view, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
      stopped = true;
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  ASSERT_TRUE(flick.released) << "the window never showed the work";
  ASSERT_TRUE(spinning) << "the flick did not set the view spinning";
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(stopped) << "the click did not stop the spinning view";
}

// Real Cutting started while the view spins: the run stops the spinning,
// which would otherwise turn the view under the run and after it.
TEST_F(DesktopRunGuardsTest, ARunStopsASpinningView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Flick flick;
  bool spinning = false, started = false, ended = false, spun_during_run = false, spins_after = true;
  int after = 0;
  run_program("-D(150,100,0,-50,-50,-20) raster.nc", [&](QWidget* top, int waited) {
    if (!work_shown(top, waited) || !flick.drive(top)) return;
    if (!spinning) {
      spinning = flick.spinning();
      if (spinning) {
        set_foreground_window(g_main_window);
        post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);  // as the menu does
      }
      return;
    }
    if (g_run_mode != RUN_IDLE) {
      started = true;
      if (has_timer(g_main_window, TIMER_ROTATE_VIEW)) spun_during_run = true;
      return;
    }
    // A run over between two looks has still been: its last rows are cut.
    if (!started && cut_cells_near_the_end() > 0) started = true;
    if (started && !ended && ++after == 4) {
      ended = true;
      spins_after = has_timer(g_main_window, TIMER_ROTATE_VIEW);
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  ASSERT_TRUE(spinning) << "the flick did not set the view spinning";
  ASSERT_TRUE(started) << "no run started";
  EXPECT_FALSE(spun_during_run) << "the view's rotation went on during the run";
  EXPECT_FALSE(spins_after) << "the view still spins after the run";
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
