// "Path while Cutting" on the desktop: the cut's redraws repaint the view
// over the path drawn at each block, and the window is shown in composed
// frames. When the run is over the screen still shows the path of every
// block cut, along the path's own image, and shows the window as drawn; a
// repaint of the window (the image copied back, no full render) keeps it.
// "Path with Result" the same for Cut and Show Result, whose full render at
// the end shows the result under the path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "nc/nc_input.h"
#include "platform/gdi_window.h"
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

// Three passes along X, 20 mm apart, at two depths (see RasterFolderTest).
constexpr int kRows = 3;
constexpr double kRowStep = 20.0;
constexpr int kLayers = 2;

class DesktopCutPathTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopCutPathTest() : RasterFolderTest("voxmil_cut_path", kRows, kRowStep, kLayers) {}
  void SetUp() override {
    RasterFolderTest::SetUp();
    // The option as the user sets it in the folder's INI.
    ASSERT_EQ(std::system("sed -i 's/^PATH(START)=NO/PATH(START)=YES/' voxmil.ini"), 0);
    ASSERT_EQ(std::system("grep -q '^PATH(START)=YES' voxmil.ini"), 0);
  }
};

// Some cell of the work lies below its top: a run has cut it.
bool work_cut() {
  const WorkGrid& g = g_work_grid;
  for (size_t i = 0; g.z && i < static_cast<size_t>(g.cell_count); ++i)
    if (g.z[i] < g.top_z - 0.5) return true;
  return false;
}

struct PathPoint {
  double x, y, z;  // program coordinates on a pass
};

// Points well inside the block on every pass of both depths, away from where
// the tool stands at the end.
std::vector<PathPoint> points_on_the_passes() {
  std::vector<PathPoint> out;
  for (int layer = 1; layer <= kLayers; ++layer)
    for (int row = 0; row < kRows; ++row)
      for (double x : {0.0, 40.0, 80.0}) out.push_back({x, -45.0 + row * kRowStep, -1.0 * layer});
  return out;
}

struct Look {
  bool taken = false;
  std::vector<Point> path_on_screen;        // where the points are drawn
  std::vector<bool> pen_at_point;           // the cut-path colour there on the screen
  bool screen_shows_surface = false;
  bool repaint_keeps_the_path = false;      // the window after a repaint is the same
};


using desktop_session::view_of_screen;
using desktop_session::view_of_surface;
using desktop_session::pen_near;

// The window as the run left it, the path's points projected as the run
// projects its path (the tool tip on the grid).
Look look_at_window(const double origin[3], double z_shift) {
  Look l;
  l.taken = true;
  const uint32_t pen = desktop_session::cut_path_pen();
  const QImage shown = qt_shown_image(g_main_window);
  for (const PathPoint& p : points_on_the_passes()) {
    int32_t sx = 0, sy = 0;
    project_point_long(p.x + origin[0] - g_work_grid.origin_x, p.y + origin[1] - g_work_grid.origin_y,
                       p.z + origin[2] - z_shift, &sx, &sy);
    l.path_on_screen.push_back({sx, sy});
    l.pen_at_point.push_back(pen_near(shown, {sx, sy}, pen));
  }
  const std::vector<uint32_t> drawn = view_of_surface();
  l.screen_shows_surface = view_of_screen(shown) == drawn;
  invalidate_rect(g_main_window, nullptr, false);
  update_window(g_main_window);
  l.repaint_keeps_the_path = view_of_surface() == drawn;
  return l;
}

// Starts the run command once the window shows the work and looks at the
// window once the run is over and the screen shows the window as drawn (or
// when the wait gives up).
Look run_and_look(int32_t command) {
  Look at_end;
  bool posted = false, started = false;
  int32_t redraws_before = 0;
  double origin[3] = {0.0, 0.0, 0.0};
  double z_shift = 0.0;
  // Given up, a run that ended is still looked at; the checks report what
  // is missing.
  const auto look = [&](QWidget* top, int waited, bool give_up) {
    if (!top) return;
    if (give_up && (!posted || g_run_mode != RUN_IDLE || g_run_paused)) {
      post_message(g_main_window, WM_CLOSE, 0, 0);
      return;
    }
    if (!posted) {
      if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5)) return;
      top->activateWindow();
      set_foreground_window(g_main_window);
      redraws_before = g_run_redraw_count;
      post_message(g_main_window, WM_COMMAND, command, 0);
      posted = true;
      return;
    }
    if (g_run_mode != RUN_IDLE || g_run_paused) {
      if (!started) {
        std::copy(g_work_origin, g_work_origin + 3, origin);
        z_shift = g_current_tool.z_shift;
      }
      started = true;
      return;
    }
    // Not begun yet (a result run redraws nothing while it cuts).
    if (!started && g_run_redraw_count == redraws_before && !work_cut()) return;
    if (!started) {  // over between two looks: the program's frame is the default one
      std::copy(g_work_origin, g_work_origin + 3, origin);
      z_shift = g_current_tool.z_shift;
      started = true;
    }
    if (at_end.taken) return;
    // The desktop composes the run's last drawing in a frame to come.
    if (!give_up && view_of_screen(qt_shown_image(g_main_window)) != view_of_surface()) return;
    at_end = look_at_window(origin, z_shift);
    post_message(g_main_window, WM_CLOSE, 0, 0);
  };
  desktop_session::run_scripted_on_the_raster(look, false);
  return at_end;
}

TEST_F(DesktopCutPathTest, ThePathOfEveryBlockCutStaysOnTheScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    const char* name;
    int32_t command;
  };
  // Cut and Show Result draws the path by Path with Result (on by default),
  // and its full render at the end keeps it on the result.
  const Case cases[] = {
      {"Real Cutting", CMD_RUN_CUT}, {"Skip Cutting", CMD_RUN_SKIP}, {"Cut and Show Result", CMD_RUN_RESULT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Look l = run_and_look(c.command);
    ASSERT_TRUE(l.taken) << "the window was never looked at after the run";
    const std::vector<PathPoint> points = points_on_the_passes();
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_TRUE(l.pen_at_point[i]) << "no path at X" << points[i].x << " Y" << points[i].y << " Z" << points[i].z
                                     << " (screen " << l.path_on_screen[i].x << "," << l.path_on_screen[i].y << ")";
    EXPECT_TRUE(l.screen_shows_surface) << "the screen never came to show the window as drawn";
    EXPECT_TRUE(l.repaint_keeps_the_path) << "a repaint of the window changes the view (the path not in its image?)";
  }
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
