// Quick taps on the desktop: a key pressed and let go between two looks of a
// run still acts. The real start-up with the Qt backend on a virtual display;
// the run is started as the menu starts it and the keys go through Qt.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

// The picture widget of the main window: the one that takes the keys.
QWidget* key_widget(QWidget* top) {
  for (QWidget* w : top->findChildren<QWidget*>())
    if (!qobject_cast<QMenuBar*>(w) && w->parentWidget() == top) return w;
  return top;
}

// A press and its release delivered together: shorter than any step of a run.
void tap(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

class DesktopKeyTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_keytap_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(std::system(("cp -r '" + std::string(VOXMIL_SAMPLES) + "/.' '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Long enough that a run takes many looks at the keys: a raster over the block.
    FILE* f = std::fopen("raster.nc", "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%%\nG90 G00 X-45. Y-45. Z10.\nG01 Z-1. F3000.\n");
    for (int i = 0; i < 300; ++i) std::fprintf(f, "Y%.1f\nX%s\n", -45.0 + i * 0.3, (i % 2) ? "-45." : "145.");
    std::fprintf(f, "G00 Z10.\nM30\n%%\n");
    std::fclose(f);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_), 0);
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  std::string dir_;
  char old_cwd_[4096];
};

// Starts the program on the raster with the sample block, starts Real Cutting
// once the window shows the work, and calls `during` on every script tick of
// the run; returns the exit code. `lines_at_end` is the program line the run
// had reached when it ended.
struct RunOutcome {
  bool started = false;
  bool ended = false;
  int32_t line_at_end = 0;
};

RunOutcome run_with(const std::function<void(QWidget* keys, int tick)>& during) {
  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  RunOutcome out;
  int waited = 0, run_ticks = 0;
  bool posted = false;
  QTimer script;
  QObject::connect(&script, &QTimer::timeout, [&] {
    ++waited;
    QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
    if (waited > 900) {  // give up: the checks report what is missing
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      return;
    }
    if (!top) return;
    if (!posted) {
      if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5)) return;
      top->activateWindow();
      set_foreground_window(g_main_window);
      post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);
      posted = true;
      return;
    }
    if (g_run_mode != RUN_IDLE || g_run_paused) {
      out.started = true;
      out.line_at_end = g_nc_line;
      during(key_widget(top), ++run_ticks);
      return;
    }
    if (out.started && !out.ended) {
      out.ended = true;
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  script.start(20);
  const char* line = "-D(150,100,0,-50,-50,-20) raster.nc";
  std::string a1 = "-D(150,100,0,-50,-50,-20)", a2 = "raster.nc";
  char* pointers[] = {arg0, a1.data(), a2.data(), nullptr};
  set_process_arguments(3, pointers);
  win_main(nullptr, line, 1);
  script.stop();
  set_process_arguments(0, nullptr);
  return out;
}

TEST_F(DesktopKeyTapTest, AnEscapeTapBetweenTwoLooksStopsTheRun) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  bool tapped = false;
  const RunOutcome out = run_with([&](QWidget* keys, int tick) {
    if (tick == 3 && !tapped) {
      tap(keys, Qt::Key_Escape);
      tapped = true;
    }
  });
  ASSERT_TRUE(out.started) << "no run started";
  ASSERT_TRUE(tapped) << "the run ended before the tap";
  EXPECT_TRUE(out.ended);
  // The raster has 600 moves; a run that went on after the tap reaches the end.
  EXPECT_LT(out.line_at_end, 300) << "the tap did not stop the run";
}

TEST_F(DesktopKeyTapTest, AStopKeyTapPausesTheRunOnceAndEscapeEndsIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  int paused_at = 0;
  bool tapped = false;
  const RunOutcome out = run_with([&](QWidget* keys, int tick) {
    if (tick == 3 && !tapped) {
      tap(keys, Qt::Key_Control);
      tapped = true;
    } else if (g_run_paused && !paused_at) {
      paused_at = tick;
    } else if (paused_at && tick == paused_at + 10) {
      // Still paused: the one tap asked for one pause. Esc then ends the run.
      EXPECT_TRUE(g_run_paused);
      tap(keys, Qt::Key_Escape);
    }
  });
  ASSERT_TRUE(out.started) << "no run started";
  ASSERT_TRUE(tapped) << "the run ended before the tap";
  EXPECT_GT(paused_at, 0) << "the stop key's tap did not pause the run";
  EXPECT_TRUE(out.ended);
  EXPECT_LT(out.line_at_end, 300);
}

}  // namespace
