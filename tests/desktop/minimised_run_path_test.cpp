// A window minimised while Real Cutting goes on, and restored at the same
// size (by the window manager, while the run goes on or once it is over):
// the window then shows the path of every block cut, those cut while it was
// minimised too, and shows the window as drawn. The minimise must hold while
// the run goes on: the program must not put the window back on the screen.
// The same when the window was minimised while the run was held at an M00
// and the run was resumed by its command while the window was minimised.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdint>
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
#include "view/partial_redraw.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

// The few calls of the X library that a window manager's part takes here
// (its header would clash with the window model's names).
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* name);
unsigned long XInternAtom(_XDisplay* d, const char* name, int only_if_exists);
int XChangeProperty(_XDisplay* d, unsigned long w, unsigned long property, unsigned long type, int format, int mode,
                    const unsigned char* data, int count);
int XFlush(_XDisplay* d);
int XCloseDisplay(_XDisplay* d);
}

namespace {

using desktop_session::pen_near;
using desktop_session::view_of_screen;
using desktop_session::view_of_surface;

// Many passes over several depths: the run lasts long enough for the
// window to be minimised and restored while it goes on. An M00 holds it
// after the fifth pass.
constexpr int kRows = 40;
constexpr double kRowStep = 2.0;
constexpr int kLayers = 8;
constexpr int kStopAfterRow = 4;

constexpr long kIconicState = 3, kNormalState = 1;

// What a window manager does to minimise or restore a window: it sets the
// window's WM_STATE (Xvfb runs none).
void set_wm_state(QWidget* top, long state) {
  _XDisplay* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const unsigned long atom = XInternAtom(d, "WM_STATE", 0);
  const long data[2] = {state, 0};
  XChangeProperty(d, static_cast<unsigned long>(top->winId()), atom, atom, 32, 0,
                  reinterpret_cast<const unsigned char*>(data), 2);
  XFlush(d);
  XCloseDisplay(d);
}

class DesktopMinimisedRunPathTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopMinimisedRunPathTest() : RasterFolderTest("voxmil_minimised_path", kRows, kRowStep, kLayers, kStopAfterRow) {}
  void SetUp() override {
    RasterFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(std::system("sed -i 's/^PATH(START)=NO/PATH(START)=YES/' voxmil.ini"), 0);
    ASSERT_EQ(std::system("grep -q '^PATH(START)=YES' voxmil.ini"), 0);
  }
};

struct PathPoint {
  double x, y, z;  // program coordinates on a pass
};

// Points inside the block on every third pass of every depth, away from
// where the tool stands at the end.
std::vector<PathPoint> points_on_the_passes() {
  std::vector<PathPoint> out;
  for (int layer = 1; layer <= kLayers; ++layer)
    for (int row = 0; row < kRows; row += 3)
      for (double x : {0.0, 40.0, 80.0}) out.push_back({x, -45.0 + row * kRowStep, -1.0 * layer});
  return out;
}

struct Look {
  bool taken = false;
  std::string stage;              // how far the script came
  bool cut_while_minimised = false;  // the run drew path while the window was minimised
  bool restored_while_running = false;
  std::vector<bool> pen_at_point;  // the cut-path colour there on the screen
  bool screen_shows_surface = false;
};

// Real Cutting, held at the M00 and resumed by its command; the window
// minimised before the resume (minimise_while_held) or once the run goes on
// again, restored once it has cut more while minimised
// (restore_while_running) or once it is over; looked at when the run is
// over, the window restored and shown.
Look minimise_during_run(bool minimise_while_held, bool restore_while_running) {
  Look l;
  l.stage = "the run never started";
  bool posted = false;
  int stage = 0;
  size_t strokes_at_minimise = 0;
  double origin[3] = {0.0, 0.0, 0.0};
  double z_shift = 0.0;
  desktop_session::run_scripted_on_the_raster(
      [&](QWidget* top, int looks, bool give_up) {
        if (!top) return;
        if (give_up) {
          post_message(g_main_window, WM_CLOSE, 0, 0);
          return;
        }
        if (!desktop_session::start_real_cutting_when_shown(top, looks, posted)) return;
        const bool running = g_run_mode != RUN_IDLE || g_run_paused;
        switch (stage) {
          case 0:  // held at the M00
            if (!running) return;
            std::copy(g_work_origin, g_work_origin + 3, origin);
            z_shift = g_current_tool.z_shift;
            l.stage = "the run was never held at its M00";
            if (!g_run_paused) return;
            if (minimise_while_held) {
              set_wm_state(top, kIconicState);
              l.stage = "the held run's window was never minimised";
              stage = 10;
            } else {
              post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);
              l.stage = "the held run never went on";
              stage = 11;
            }
            return;
          case 10:  // held and minimised: resumed
            if (!is_iconic(g_main_window)) return;
            strokes_at_minimise = g_kept_path.size();
            post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);
            l.stage = "the window never stayed minimised while the run went on";
            stage = 1;
            return;
          case 11:  // going on again: minimised
            if (g_run_paused || !running) return;
            strokes_at_minimise = g_kept_path.size();
            set_wm_state(top, kIconicState);
            l.stage = "the window never stayed minimised while the run went on";
            stage = 1;
            return;
          case 1:  // minimised while the run cuts on
            if (!top->isMinimized()) return;
            if (running && !g_run_paused && g_kept_path.size() > strokes_at_minimise + 20) l.cut_while_minimised = true;
            if (running ? !(restore_while_running && l.cut_while_minimised) : !is_iconic(g_main_window)) return;
            l.restored_while_running = running;
            set_wm_state(top, kNormalState);
            l.stage = "the window never came back from minimised";
            stage = 2;
            return;
          case 2:  // restored, the run over and shown
            if (top->isMinimized() || is_iconic(g_main_window) || running) return;
            l.stage = "the screen never came to show the window as drawn";
            if (view_of_screen(qt_shown_image(g_main_window)) != view_of_surface()) return;
            l.screen_shows_surface = true;
            {
              const uint32_t pen = desktop_session::cut_path_pen();
              const QImage shown = qt_shown_image(g_main_window);
              for (const PathPoint& p : points_on_the_passes()) {
                int32_t sx = 0, sy = 0;
                project_point_long(p.x + origin[0] - g_work_grid.origin_x, p.y + origin[1] - g_work_grid.origin_y,
                                   p.z + origin[2] - z_shift, &sx, &sy);
                l.pen_at_point.push_back(pen_near(shown, {sx, sy}, pen));
              }
            }
            l.taken = true;
            stage = 3;
            post_message(g_main_window, WM_CLOSE, 0, 0);
            return;
          default:
            return;
        }
      },
      false);
  return l;
}

TEST_F(DesktopMinimisedRunPathTest, TheRestoredWindowShowsThePathCutWhileItWasMinimised) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    const char* name;
    bool minimise_while_held, restore_while_running;
  };
  const Case cases[] = {{"minimised and restored while the run goes on", false, true},
                        {"minimised while the run goes on, restored after it", false, false},
                        {"minimised while held, resumed, restored while the run goes on", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Look l = minimise_during_run(c.minimise_while_held, c.restore_while_running);
    ASSERT_TRUE(l.taken) << l.stage;
    EXPECT_TRUE(l.cut_while_minimised) << "the run drew no path while the window was minimised";
    EXPECT_EQ(l.restored_while_running, c.restore_while_running) << "the run was over before the restore";
    EXPECT_TRUE(l.screen_shows_surface);
    const std::vector<PathPoint> points = points_on_the_passes();
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_TRUE(l.pen_at_point[i]) << "no path at X" << points[i].x << " Y" << points[i].y << " Z" << points[i].z;
  }
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
