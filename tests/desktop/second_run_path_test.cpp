// Two runs in one window session: a program run, the work taken back (C,
// which renders the view again and forgets the path drawn in it), a second
// program dropped on the window and run. The window after the second run shows the second
// program's path where it lies, and none of the first's: the layer the kept
// path is painted into starts empty for each run, however many strokes the
// first run had left in it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "records/colors.h"
#include "records/nc_frame.h"
#include "records/run_state.h"
#include "records/view_state.h"
#include "tables/current_tool.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::view_of_screen;
using desktop_session::view_of_surface;
using desktop_session::pen_near;

struct PathPoint {
  double x, y, z;  // program coordinates on a pass
};

// Two passes along X at Z-1, at these rows; each program is a plunge, the
// passes and the step between them, and a retract, so both have as many
// blocks and strokes.
void write_passes(const char* name, double row_a, double row_b) {
  FILE* f = std::fopen(name, "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%%\nG90 G00 X-45. Y%.3f Z10.\nG01 Z-1. F3000.\nX145.\nY%.3f\nX-45.\nG00 Z10.\nM30\n%%\n", row_a,
               row_b);
  std::fclose(f);
}

std::vector<PathPoint> points_on(double row_a, double row_b) {
  std::vector<PathPoint> out;
  for (double y : {row_a, row_b})
    for (double x : {0.0, 40.0, 80.0}) out.push_back({x, y, -1.0});
  return out;
}

// The first program cuts near the block's front edge, the second near its
// back edge.
constexpr double kFirstRows[2] = {-40.0, -30.0};
constexpr double kSecondRows[2] = {20.0, 30.0};

class DesktopSecondRunPathTest : public desktop_session::SamplesFolderTest {
 protected:
  DesktopSecondRunPathTest() : SamplesFolderTest("voxmil_second_run_path") {}
  void SetUp() override {
    SamplesFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(std::system("sed -i 's/^PATH(START)=NO/PATH(START)=YES/' voxmil.ini"), 0);
    ASSERT_EQ(std::system("grep -q '^PATH(START)=YES' voxmil.ini"), 0);
    write_passes("front.nc", kFirstRows[0], kFirstRows[1]);
    write_passes("back.nc", kSecondRows[0], kSecondRows[1]);
    back_nc_ = dir_ + "/back.nc";
  }
  std::string back_nc_;
};

struct Look {
  bool taken = false;
  std::string title;  // the window's title when the second run was started, or what went wrong
  std::vector<bool> first_pen_at;     // the path's colour at the first program's points
  std::vector<bool> second_pen_at;    // and at the second's
};

// The points' pen marks on the window as the screen shows it, projected as
// the run projects its path (the tool tip on the grid).
std::vector<bool> pen_at(const QImage& shown, const std::vector<PathPoint>& points) {
  const uint32_t pen = desktop_session::cut_path_pen();
  std::vector<bool> out;
  for (const PathPoint& p : points) {
    int32_t sx = 0, sy = 0;
    project_point_long(p.x + g_work_origin[0] - g_work_grid.origin_x, p.y + g_work_origin[1] - g_work_grid.origin_y,
                       p.z + g_work_origin[2] - g_current_tool.z_shift, &sx, &sy);
    out.push_back(pen_near(shown, {sx, sy}, pen));
  }
  return out;
}

// Some cell of the work lies below its top: a run has cut it.
bool work_cut() {
  const WorkGrid& g = g_work_grid;
  for (size_t i = 0; g.z && i < static_cast<size_t>(g.cell_count); ++i)
    if (g.z[i] < g.top_z - 0.5) return true;
  return false;
}

// The posted command has been taken and its run is over: no command waits
// in the window's queue and no run is going or held.
bool run_over() {
  Msg m;
  return !peek_message(&m, g_main_window, WM_COMMAND, WM_COMMAND, PM_NOREMOVE) && g_run_mode == RUN_IDLE &&
         !g_run_paused;
}

// The screen shows the window as it was drawn.
bool screen_caught_up() { return view_of_screen(qt_shown_image(g_main_window)) == view_of_surface(); }

// front.nc run with `command`, back.nc dropped on the window and run the
// same way; the window looked at once the second run is over and shown.
Look two_runs(int32_t command, const std::string& back_nc) {
  Look l;
  int stage = 0;
  desktop_session::run_scripted(
      {"-D(150,100,0,-50,-50,-20)", "front.nc"}, [&](QWidget* top, int looks, bool give_up) {
        if (!top) return;
        if (give_up) {
          post_message(g_main_window, WM_CLOSE, 0, 0);
          return;
        }
        switch (stage) {
          case 0:  // the window shows its work: the first run
            if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && looks > 5)) return;
            top->activateWindow();
            set_foreground_window(g_main_window);
            post_message(g_main_window, WM_COMMAND, command, 0);
            stage = 1;
            return;
          case 1:  // the first run over and shown: the work taken back
            if (!run_over() || !screen_caught_up()) return;
            if (!work_cut()) {
              l.title = "the first run cut nothing";
              post_message(g_main_window, WM_CLOSE, 0, 0);
              stage = 4;
              return;
            }
            desktop_session::tap(desktop_session::key_widget(top), Qt::Key_C);
            stage = 2;
            return;
          case 2:  // the block as it was and shown: the second program dropped
            if (work_cut() || !screen_caught_up()) return;
            desktop_session::drop_files(top, {back_nc});
            stage = 3;
            return;
          case 3:  // the second program taken: its run
            if (!desktop_session::drops_taken() || top->windowTitle().indexOf("back") < 0) return;
            l.title = top->windowTitle().toStdString();
            post_message(g_main_window, WM_COMMAND, command, 0);
            stage = 5;
            return;
          case 4:
            return;
          default:  // the second run over and shown
            if (l.taken || !run_over() || !screen_caught_up()) return;
            {
              const QImage shown = qt_shown_image(g_main_window);
              l.first_pen_at = pen_at(shown, points_on(kFirstRows[0], kFirstRows[1]));
              l.second_pen_at = pen_at(shown, points_on(kSecondRows[0], kSecondRows[1]));
            }
            l.taken = true;
            post_message(g_main_window, WM_CLOSE, 0, 0);
        }
      },
      false);
  return l;
}

TEST_F(DesktopSecondRunPathTest, TheSecondRunShowsItsOwnPathAndNotTheFirsts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    const char* name;
    int32_t command;
  };
  const Case cases[] = {{"Real Cutting", CMD_RUN_CUT}, {"Cut and Show Result", CMD_RUN_RESULT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Look l = two_runs(c.command, back_nc_);
    ASSERT_TRUE(l.taken) << "the second run was never seen over and shown: " << l.title;
    const std::vector<PathPoint> first = points_on(kFirstRows[0], kFirstRows[1]);
    const std::vector<PathPoint> second = points_on(kSecondRows[0], kSecondRows[1]);
    for (size_t i = 0; i < second.size(); ++i)
      EXPECT_TRUE(l.second_pen_at[i]) << "no path of the second program at X" << second[i].x << " Y" << second[i].y;
    for (size_t i = 0; i < first.size(); ++i)
      EXPECT_FALSE(l.first_pen_at[i]) << "the first program's path still shown at X" << first[i].x << " Y"
                                      << first[i].y;
  }
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
