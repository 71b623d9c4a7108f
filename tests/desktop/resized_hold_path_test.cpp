// A run held at an M00, the window made smaller by the window manager while
// it is held (the off-screen image keeps its size, the view area and its
// centre move), the run resumed. The window at the end shows the path cut
// after the resize where it lies in the new view, and nothing of the path
// drawn before the resize where that lay on the screen before it.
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
#include "records/nc_frame.h"
#include "records/run_state.h"
#include "records/view_state.h"
#include "tables/current_tool.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::pen_near;
using desktop_session::view_of_screen;
using desktop_session::view_of_surface;

// Three passes along X, 20 mm apart, at Z-1; the M00 after the first.
constexpr int kRows = 3;
constexpr double kRowStep = 20.0;

class DesktopResizedHoldPathTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopResizedHoldPathTest() : RasterFolderTest("voxmil_resized_hold_path", kRows, kRowStep, 1, 0) {}
  void SetUp() override {
    RasterFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(std::system("sed -i 's/^PATH(START)=NO/PATH(START)=YES/' voxmil.ini"), 0);
    ASSERT_EQ(std::system("grep -q '^PATH(START)=YES' voxmil.ini"), 0);
  }
};

// The screen points of a pass's program points as the run projects its
// path (the tool tip on the grid) in the view as it stands.
std::vector<Point> pass_on_screen(int row, const double origin[3], double z_shift) {
  std::vector<Point> out;
  for (double x : {0.0, 40.0, 80.0}) {
    int32_t sx = 0, sy = 0;
    project_point_long(x + origin[0] - g_work_grid.origin_x, -45.0 + row * kRowStep + origin[1] - g_work_grid.origin_y,
                       -1.0 + origin[2] - z_shift, &sx, &sy);
    out.push_back({sx, sy});
  }
  return out;
}

struct Look {
  bool taken = false;
  std::string stage;
  std::vector<bool> old_first_pass;  // pen where the first pass lay before the resize
  std::vector<bool> new_passes;      // pen where the later passes lie in the new view
};

// Real Cutting held at its M00; the window made smaller once the hold is
// shown, the run resumed once the view has been rendered at the new size;
// the window looked at once the run is over and shown.
Look resize_while_held() {
  Look l;
  l.stage = "the run was never held at its M00";
  bool posted = false;
  int stage = 0;
  Rect view_before{};
  double origin[3] = {0.0, 0.0, 0.0};
  double z_shift = 0.0;
  std::vector<Point> old_first;
  desktop_session::run_scripted_on_the_raster(
      [&](QWidget* top, int looks, bool give_up) {
        if (!top) return;
        if (give_up) {
          post_message(g_main_window, WM_CLOSE, 0, 0);
          return;
        }
        if (!desktop_session::start_real_cutting_when_shown(top, looks, posted)) return;
        switch (stage) {
          case 0:  // held and shown: the window made smaller
            if (!g_run_paused || view_of_screen(qt_shown_image(g_main_window)) != view_of_surface()) return;
            std::copy(g_work_origin, g_work_origin + 3, origin);
            z_shift = g_current_tool.z_shift;
            old_first = pass_on_screen(0, origin, z_shift);
            view_before = g_view_target.view_rect;
            top->setGeometry(top->x(), top->y(), top->width() - 160, top->height() - 120);
            l.stage = "the view never took the new size";
            stage = 1;
            return;
          case 1:  // the view re-rendered at its new size: resumed
            if (g_view_target.view_rect == view_before || g_resize_settling ||
                view_of_screen(qt_shown_image(g_main_window)) != view_of_surface())
              return;
            post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);
            l.stage = "the run never ended";
            stage = 2;
            return;
          case 2:  // over and shown
            if (g_run_mode != RUN_IDLE || g_run_paused || g_resize_settling) return;
            if (view_of_screen(qt_shown_image(g_main_window)) != view_of_surface()) return;
            {
              const QImage shown = qt_shown_image(g_main_window);
              const uint32_t pen = desktop_session::cut_path_pen();
              for (const Point& p : old_first) l.old_first_pass.push_back(pen_near(shown, p, pen));
              for (int row = 1; row < kRows; ++row)
                for (const Point& p : pass_on_screen(row, origin, z_shift))
                  l.new_passes.push_back(pen_near(shown, p, pen));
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

TEST_F(DesktopResizedHoldPathTest, ThePathFollowsTheResizedViewAndLeavesNothingWhereItWas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const Look l = resize_while_held();
  ASSERT_TRUE(l.taken) << l.stage;
  for (size_t i = 0; i < l.new_passes.size(); ++i)
    EXPECT_TRUE(l.new_passes[i]) << "no path at point " << i % 3 << " of pass " << 1 + i / 3 << " in the new view";
  for (size_t i = 0; i < l.old_first_pass.size(); ++i)
    EXPECT_FALSE(l.old_first_pass[i]) << "the first pass's path still shown at point " << i
                                      << " where it lay before the resize";
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
