// Quick taps on the desktop: a key pressed and let go between two looks of a
// run still acts. The real start-up with the Qt backend on a virtual display;
// the run is started as the menu starts it and the keys go through Qt.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>
#include <functional>
#include <string>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "records/view_state.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::key_widget;
using desktop_session::start_real_cutting_when_shown;
using desktop_session::tap;

class DesktopKeyTapTest : public desktop_session::RasterFolderTest {
 protected:
  // Long enough that a run takes many looks at the keys on any machine: eight
  // layers of a raster over the block. The taps come at the run's first look.
  DesktopKeyTapTest() : RasterFolderTest("voxmil_keytap", kRows, 90.0 / kRows, 8) {}
  static constexpr int kRows = 1500;
};

// Starts the program on the raster with the sample block, starts Real Cutting
// once the window shows the work, and calls `during` on every look of the
// script while the run is going or paused. `line_at_end` is the program line
// the run had reached when it ended.
struct RunOutcome {
  bool started = false;
  bool ended = false;
  int32_t line_at_end = 0;
};

RunOutcome run_with(const std::function<void(QWidget* keys)>& during) {
  RunOutcome out;
  bool posted = false;
  desktop_session::run_scripted_on_the_raster([&](QWidget* top, int waited, bool) {
    if (!top) return;
    if (!start_real_cutting_when_shown(top, waited, posted)) return;
    if (g_run_mode != RUN_IDLE || g_run_paused) {
      out.started = true;
      out.line_at_end = g_nc_line;
      during(key_widget(top));
      return;
    }
    if (out.started && !out.ended) {
      out.ended = true;
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  return out;
}

TEST_F(DesktopKeyTapTest, AnEscapeTapBetweenTwoLooksStopsTheRun) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  bool tapped = false;
  const RunOutcome out = run_with([&](QWidget* keys) {
    if (!tapped) {
      tap(keys, Qt::Key_Escape);
      tapped = true;
    }
  });
  ASSERT_TRUE(out.started) << "no run started";
  ASSERT_TRUE(tapped) << "the run ended before the tap";
  EXPECT_TRUE(out.ended);
  // The raster has two moves a row; a run that went on after the tap reaches the end.
  EXPECT_LT(out.line_at_end, kRows) << "the tap did not stop the run";
}

TEST_F(DesktopKeyTapTest, AStopKeyTapPausesTheRunOnceAndEscapeEndsIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  int paused_looks = 0;
  bool tapped = false;
  const RunOutcome out = run_with([&](QWidget* keys) {
    if (!tapped) {
      tap(keys, Qt::Key_Control);
      tapped = true;
    } else if (paused_looks > 0 || g_run_paused) {
      // Once paused, it stays paused: the one tap asked for one pause, and
      // nothing but a key goes on. Esc then ends the run.
      EXPECT_TRUE(g_run_paused) << "the run went on by itself";
      if (++paused_looks == 10) tap(keys, Qt::Key_Escape);
    }
  });
  ASSERT_TRUE(out.started) << "no run started";
  ASSERT_TRUE(tapped) << "the run ended before the tap";
  EXPECT_GT(paused_looks, 0) << "the stop key's tap did not pause the run";
  EXPECT_TRUE(out.ended);
  EXPECT_LT(out.line_at_end, kRows);
}

// Taps at moments the program is waiting, not running: before a run starts,
// and while a run is paused at its program's M00. A short raster: these
// runs go to their end.
class DesktopWaitingTapTest : public desktop_session::RasterFolderTest {
 protected:
  DesktopWaitingTapTest() : RasterFolderTest("voxmil_waittap", kRows, 90.0 / kRows) {}
  static constexpr int kRows = 40;
  // The line of M30: the run went through every row.
  static constexpr int32_t kEndLine = 2 * kRows + 5;
  // raster.nc again, with M00 after the first rows.
  static void write_raster_with_stop() {
    FILE* f = std::fopen("raster.nc", "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%%\nG90 G00 X-45. Y-45. Z10.\nG01 Z-1. F3000.\n");
    for (int i = 0; i < kRows; ++i) {
      std::fprintf(f, "Y%.3f\nX%s\n", -45.0 + i * 90.0 / kRows, (i % 2) ? "-45." : "145.");
      if (i == 4) std::fprintf(f, "M00\n");
    }
    std::fprintf(f, "G00 Z10.\nM30\n%%\n");
    std::fclose(f);
  }
};

struct WaitingRun {
  bool started = false;
  bool ended = false;
  int pauses = 0;           // times the run was seen to go into a pause
  int32_t line_after = 0;   // the program line when the run had ended
};

// The program on the raster: `before` once the window shows its work (no run
// going), Real Cutting started on a later tick, `during` on every tick of the
// run. Each step waits for the state before it.
WaitingRun run_waiting(const std::function<void(QWidget* keys)>& before,
                       const std::function<void(QWidget* keys, WaitingRun& run)>& during) {
  WaitingRun out;
  bool before_done = false, posted = false, was_paused = false;
  desktop_session::run_scripted_on_the_raster([&](QWidget* top, int waited, bool) {
    if (!top) return;
    if (!before_done) {
      if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5)) return;
      top->activateWindow();
      set_foreground_window(g_main_window);
      before(key_widget(top));
      before_done = true;
      return;
    }
    if (!start_real_cutting_when_shown(top, waited, posted)) return;
    if (g_run_mode != RUN_IDLE || g_run_paused) {
      out.started = true;
      if (g_run_paused && !was_paused) ++out.pauses;
      was_paused = g_run_paused != 0;
      during(key_widget(top), out);
      return;
    }
    if (out.started && !out.ended) {
      out.ended = true;
      out.line_after = g_nc_line;
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  return out;
}

// Esc ends a zoom box while no run is going; that tap is no stop of the
// run started after it.
TEST_F(DesktopWaitingTapTest, AnEscapeTapBeforeTheRunDoesNotStopIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const WaitingRun out = run_waiting([](QWidget* keys) { tap(keys, Qt::Key_Escape); }, [](QWidget*, WaitingRun&) {});
  ASSERT_TRUE(out.started) << "no run started";
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.pauses, 0);
  EXPECT_GE(out.line_after, kEndLine) << "the run stopped early";
}

// Paused at M00, the stop key tapped and then G: the run goes on to its end
// without pausing for that tap.
TEST_F(DesktopWaitingTapTest, AStopKeyTapWhilePausedDoesNotPauseAgainAfterGo) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  write_raster_with_stop();
  bool stop_tapped = false, go_tapped = false;
  const WaitingRun out = run_waiting([](QWidget*) {}, [&](QWidget* keys, WaitingRun& run) {
    if (!g_run_paused) return;
    if (run.pauses == 1 && !stop_tapped) {
      tap(keys, Qt::Key_Control);
      stop_tapped = true;
    } else if (run.pauses == 1 && !go_tapped) {
      tap(keys, Qt::Key_G);
      go_tapped = true;
    } else if (run.pauses > 1) {
      tap(keys, Qt::Key_Escape);  // paused again: end it, the checks tell
    }
  });
  ASSERT_TRUE(out.started) << "no run started";
  ASSERT_TRUE(go_tapped) << "the run did not pause at M00";
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.pauses, 1) << "the tap while paused paused the run again";
  EXPECT_GE(out.line_after, kEndLine) << "the run did not go on to its end";
}

// The help page's row of a key: its text without the tags.
std::string help_row_of(const std::string& key) {
  std::ifstream in("HELP/index.htm", std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str(), head = "<tr><td><kbd>" + key + "</kbd></td>";
  const size_t at = text.find(head);
  if (at == std::string::npos) return "";
  const std::string row = text.substr(at + head.size(), text.find("</tr>", at) - at - head.size());
  std::string plain;
  bool in_tag = false;
  for (char c : row) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) plain += c;
  }
  return plain;
}

// The view keys tapped in the window: what the help page says of each is
// the view the key gives (a tilt of 0 looks down on the plan, 90 level at
// an elevation; a rotation of 0 from the front, 270 from the right).
TEST_F(DesktopKeyTapTest, TheHelpPageSaysWhatTheViewKeysShow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Seen {
    std::string key;
    float a = -1.0f, b = -1.0f;
  };
  std::vector<Seen> seen{{"8"}, {"9"}, {"0"}};
  const int keys[] = {Qt::Key_8, Qt::Key_9, Qt::Key_0};
  size_t next = 0;
  bool closing = false;
  desktop_session::run_scripted_on_the_raster([&](QWidget* top, int looks, bool) {
    if (!top || closing) return;
    if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && looks > 5)) return;
    Msg m;
    // The window has taken the last tap's key.
    if (peek_message(&m, nullptr, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE)) return;
    if (next > 0 && seen[next - 1].a < 0.0f) {
      seen[next - 1].a = g_view.angle_a;
      seen[next - 1].b = g_view.angle_b;
    }
    if (next == seen.size()) {
      closing = true;
      post_message(g_main_window, WM_CLOSE, 0, 0);
      return;
    }
    top->activateWindow();
    set_foreground_window(g_main_window);
    tap(key_widget(top), keys[next++]);
  });
  for (const Seen& s : seen) {
    SCOPED_TRACE("key " + s.key);
    const std::string row = help_row_of(s.key);
    ASSERT_FALSE(row.empty()) << "the help page has no row of its own for the key";
    const char* says = s.b == 0.0f                    ? "plan view"
                       : s.b == 90.0f && s.a == 0.0f   ? "front elevation"
                       : s.b == 90.0f && s.a == 270.0f ? "side elevation"
                                                       : "?";
    EXPECT_NE(row.find(says), std::string::npos) << "the key gives A " << s.a << " B " << s.b << "; the page says: " << row;
  }
}

}  // namespace
