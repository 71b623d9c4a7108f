// Real Cutting on the desktop, where the window is drawn once per composed
// frame: when the run ends, stops or pauses, the screen shows the window as
// drawn, with nothing of the run's drawing left behind, and the view is what
// the window's own repaint draws: the cut, and the tool once, where the
// control point is.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::key_widget;
using desktop_session::start_real_cutting_when_shown;
using desktop_session::tap;

using desktop_session::view_of_surface;

std::vector<uint32_t> view_of_screen() { return desktop_session::view_of_screen(qt_shown_image(g_main_window)); }

// What the three views of the window agree on once the run has let go.
struct Look {
  bool taken = false;
  bool screen_shows_surface = false;
  bool repaint_draws_the_same = false;
};

Look look_at_window() {
  Look l;
  l.taken = true;
  l.screen_shows_surface = view_of_screen() == view_of_surface();
  const std::vector<uint32_t> drawn = view_of_surface();
  invalidate_rect(g_main_window, nullptr, false);
  update_window(g_main_window);
  l.repaint_draws_the_same = view_of_surface() == drawn;
  return l;
}

class DesktopRealCutFramesTest : public desktop_session::RasterFolderTest {
 protected:
  // Eight layers: a run lasts many looks at the keys on any machine, and the
  // taps below come at the first look of the run.
  DesktopRealCutFramesTest() : RasterFolderTest("voxmil_frames", 600, 0.15, 8) {}
};

// Starts Real Cutting once the window shows the work, calls `during` on each
// look of the script while the run is going or paused (with its keys
// widget), and once the run is over and a few frames have been composed looks
// at the window.
Look run_with(const std::function<void(QWidget* keys)>& during) {
  Look at_end;
  int after = 0;
  bool posted = false, started = false;
  desktop_session::run_scripted_on_the_raster([&](QWidget* top, int waited, bool) {
    if (!top) return;
    if (!start_real_cutting_when_shown(top, waited, posted)) return;
    if (g_run_mode != RUN_IDLE || g_run_paused) {
      started = true;
      during(key_widget(top));
      return;
    }
    // Over: the message loop composes the frames that follow.
    if (started && ++after == 4 && !at_end.taken) {
      at_end = look_at_window();
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  return at_end;
}

void expect_clean(const Look& l, const char* when) {
  ASSERT_TRUE(l.taken) << when << ": the window was never looked at";
  EXPECT_TRUE(l.screen_shows_surface) << when << ": the screen does not show the window as drawn";
  EXPECT_TRUE(l.repaint_draws_the_same) << when << ": the window differs from its repaint (a tool left behind?)";
}

TEST_F(DesktopRealCutFramesTest, AtTheEndOfTheProgram) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  expect_clean(run_with([](QWidget*) {}), "at the end");
}

TEST_F(DesktopRealCutFramesTest, AfterAnEscapeStop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  bool tapped = false;
  int32_t last_line = 0;
  const Look l = run_with([&](QWidget* keys) {
    last_line = g_nc_line;
    if (!tapped) {
      tap(keys, Qt::Key_Escape);
      tapped = true;
    }
  });
  ASSERT_TRUE(tapped) << "the run ended before the tap";
  EXPECT_LT(last_line, 1200) << "the run went on past its first layer after the tap";
  expect_clean(l, "after Esc");
}

TEST_F(DesktopRealCutFramesTest, WhilePausedAndAfterTheStopThatEndsThePause) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  bool tapped = false;
  int paused_ticks = 0;
  Look paused;
  const Look l = run_with([&](QWidget* keys) {
    if (!tapped) {
      tap(keys, Qt::Key_Control);
      tapped = true;
      return;
    }
    if (!g_run_paused) return;
    // Paused: a few frames later the screen shows the pause as drawn.
    if (++paused_ticks == 4) {
      paused = look_at_window();
      tap(keys, Qt::Key_Escape);
    }
  });
  ASSERT_TRUE(tapped) << "the run ended before the tap";
  expect_clean(paused, "while paused");
  expect_clean(l, "after the pause was stopped");
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
