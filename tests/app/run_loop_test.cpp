// The normal run loop driven headless through its command.
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/sounds.h"
#include "app/companion_windows.h"
#include "app/keyboard.h"
#include "nc/alarm_list.h"
#include "run_fixture.h"

namespace runtest {
namespace {

using RunLoopTest = RunTest;

TEST_F(RunLoopTest, ProgramCutsTheSameWorkAsTheEngineWalkedDirectly) {
  const std::string nc = write("lines.nc", kLinesProgram);
  run(nc, CMD_RUN_RESULT);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_end_alarm_code, 0);
  EXPECT_GT(removed_volume(), 100.0);
  const std::vector<float> by_run = heights();
  // The run ends where the program left the tool.
  EXPECT_DOUBLE_EQ(g_control_point.z, 10.0);

  fresh_work();
  cut_directly(nc);
  EXPECT_EQ(heights(), by_run);
}

TEST_F(RunLoopTest, CutSkipAndResultModesGiveTheSameWork) {
  const std::string nc = write("lines.nc", kLinesProgram);
  std::vector<float> first;
  for (int32_t command : {CMD_RUN_RESULT, CMD_RUN_CUT, CMD_RUN_SKIP}) {
    fresh_work();
    run(nc, command);
    EXPECT_EQ(g_run_mode, RUN_IDLE) << command;
    if (first.empty())
      first = heights();
    else
      EXPECT_EQ(heights(), first) << command;
  }
}

TEST_F(RunLoopTest, PathModesCutNothing) {
  const std::string nc = write("lines.nc", kLinesProgram);
  for (int32_t command : {CMD_RUN_TOOL_TIP_PATH, CMD_RUN_COMMAND_PATH}) {
    run(nc, command);
    EXPECT_EQ(removed_volume(), 0.0) << command;
    EXPECT_EQ(g_run_mode, RUN_IDLE);
    // A path display puts the control point back where the run started.
    EXPECT_DOUBLE_EQ(g_control_point.z, 50.0);
  }
}

TEST_F(RunLoopTest, WithoutAWorkNothingHappens) {
  const std::string nc = write("lines.nc", kLinesProgram);
  g_work_grid.state = WORK_NONE;
  run(nc, CMD_RUN_CUT);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_nc_file, nullptr);
  g_work_grid.state = WORK_UNIFORM;
  EXPECT_EQ(removed_volume(), 0.0);
}

TEST_F(RunLoopTest, MissingProgramLeavesTheRunIdle) {
  run(dir_ + "/missing.nc", CMD_RUN_CUT);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(removed_volume(), 0.0);
}

TEST_F(RunLoopTest, NcAlarmEndsTheRunWithItsCode) {
  // F0 on a feed move under CHECK F0.
  const std::string nc = write("f0.nc",
                               "%\nG90 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX10.\nG01 X20. F0\nX30. F300.\nM30\n%\n");
  run(nc, CMD_RUN_CUT);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_end_alarm_code, 100 + NC_ALARM_FEED_ZERO);
  // The control point is put back at the start of the run.
  EXPECT_DOUBLE_EQ(g_control_point.z, 50.0);
  // Nothing was cut past the alarm.
  const WorkGrid& g = g_work_grid;
  const int32_t col25 = static_cast<int32_t>((25 - g.origin_x) / g.pitch);
  const int32_t row0 = static_cast<int32_t>((0 - g.origin_y) / g.pitch);
  EXPECT_FLOAT_EQ(g.z[static_cast<size_t>(row0) * g.nx + col25], 0.0f);
}

TEST_F(RunLoopTest, RapidIntoTheWorkEndsTheRunWithTheRapidCode) {
  g_check_modes.rapid = 1;
  const std::string nc = write("rapid.nc", "%\nG90 G00 X0 Y0 Z10.\nG00 Z-1.\nX20.\nM30\n%\n");
  run(nc, CMD_RUN_CUT);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_end_alarm_code, 1);
  EXPECT_EQ(g_step_kind, STEP_AIR_RAPID);
}

TEST_F(RunLoopTest, EscapeKeyStopsTheRunAndKeepsTheStopPosition) {
  set_foreground_window(window_);
  set_key_down(g_settings.define.escape_key, true);
  g_quit_after_batch_run = 1;
  const std::string nc = write("lines.nc", kLinesProgram);
  run(nc, CMD_RUN_CUT);
  set_key_down(g_settings.define.escape_key, false);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_exit_code, -1);
  // Stopped after the first step of the plunge (10 -> -1 at 0.5 mm; the rapid
  // above the work is not stepped): the
  // stop position is kept, the control point put back at the start.
  EXPECT_DOUBLE_EQ(g_stop_position[2], 9.5);
  EXPECT_DOUBLE_EQ(g_control_point.z, 50.0);
  EXPECT_EQ(removed_volume(), 0.0);
  EXPECT_EQ(g_run_stop_requested, 0);
}

TEST_F(RunLoopTest, StepCountFollowsTheMovePitch) {
  // 10 mm at 0.3 mm: 34 steps of 10/34 mm.
  g_settings.define.pitch_move = 0.3;
  const std::string nc = write("one.nc", "%\nG90 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX10.\nM30\n%\n");
  run(nc, CMD_RUN_RESULT);
  EXPECT_NEAR(g_step_length, 10.0 / 34, 1e-12);
  EXPECT_NEAR(g_move_length, 10.0, 1e-12);
}

TEST_F(RunLoopTest, MovesShorterThanHalfAnIncrementAreNotStepped) {
  // The controller counts 1/1000 mm, so half an increment is 0.0005 mm: a
  // 0.0004 mm move is not stepped (the last step length is still the 10 mm
  // move's), a 0.0006 mm move is made in one step.
  g_settings.define.pitch_move = 0.3;
  ASSERT_DOUBLE_EQ(g_controller.half_increment, 0.0005);
  run(write("short.nc", "%\nG90 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX10.\nX10.0004\nM30\n%\n"), CMD_RUN_RESULT);
  EXPECT_NEAR(g_step_length, 10.0 / 34, 1e-12);
  run(write("longer.nc", "%\nG90 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX10.\nX10.0006\nM30\n%\n"), CMD_RUN_RESULT);
  EXPECT_NEAR(g_step_length, 0.0006, 1e-9);
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

TEST_F(RunLoopTest, ToolChangeFollowsTheMachinesAtcType) {
  struct Case {
    int32_t atc;
    const char* program;
    int32_t spindle, next;
  } cases[] = {
      {ATC_WAIT, "%\nG90 G00 X0 Y0 Z10.\nT2\nG01 X5. F300.\nM30\n%\n", 1, 2},
      {ATC_WAIT, "%\nG90 G00 X0 Y0 Z10.\nT2 M06\nG01 X5. F300.\nM30\n%\n", 2, 2},
      {ATC_DIRECT, "%\nG90 G00 X0 Y0 Z10.\nT3\nG01 X5. F300.\nM30\n%\n", 3, 3},
      // An undefined tool changes nothing.
      {ATC_DIRECT, "%\nG90 G00 X0 Y0 Z10.\nT150\nG01 X5. F300.\nM30\n%\n", 1, 1},
  };
  for (const Case& c : cases) {
    g_machine.atc_type = c.atc;
    g_spindle_tool = g_next_tool = 1;
    select_current_tool(1, 0, g_work_grid.pitch);
    run(write("tool.nc", c.program), CMD_RUN_CUT);
    EXPECT_EQ(g_spindle_tool, c.spindle) << c.program;
    EXPECT_EQ(g_next_tool, c.next) << c.program;
    EXPECT_EQ(g_current_tool.number, c.spindle) << c.program;
    EXPECT_EQ(g_pending_tool, 0);
  }
}

TEST_F(RunLoopTest, CancelledOptimizeDialogLeavesEverythingIdle) {
  g_batch_mode = 0;
  g_run_optimize_dialog = [](WindowHandle) { return 0; };
  run(write("lines.nc", kLinesProgram), CMD_RUN_OPTIMIZE);
  g_run_optimize_dialog = nullptr;
  g_batch_mode = 1;
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_optimize_run, 0);
  EXPECT_EQ(g_nc_file, nullptr);
  EXPECT_EQ(removed_volume(), 0.0);
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

TEST_F(RunLoopTest, RedrawsPerModeOutsideBatchMode) {
  // A plunge of three steps (the first still in the air) and two cutting moves
  // of 10 mm and 5 mm at 0.5 mm.
  const std::string nc = write("two.nc", "%\nG90 G00 X0 Y0 Z0.5\nG01 Z-1. F300.\nX10.\nY5.\nM30\n%\n");
  g_batch_mode = 0;
  struct Case {
    int32_t command;
    int expected;
  } cases[] = {{CMD_RUN_RESULT, 0}, {CMD_RUN_SKIP, 3}, {CMD_RUN_CUT, 2 + 20 + 10}};
  for (const Case& c : cases) {
    fresh_work();
    const int32_t before = g_run_redraw_count;
    run(nc, c.command);
    EXPECT_EQ(g_run_redraw_count - before, c.expected) << c.command;
  }
  g_batch_mode = 1;
}

TEST_F(RunLoopTest, MovesAboveTheWorkAreNotSteppedUnlessTheToolScribes) {
  g_settings.define.sound = 1;
  g_settings.define.pitch_move = 1.0;
  const std::string nc = write("above.nc", "%\nG90 G00 X0 Y0 Z5.\nG01 X3. F300.\nM30\n%\n");
  g_run_sound_trace.clear();
  g_step_length = -1;
  run(nc, CMD_RUN_CUT);
  EXPECT_EQ(g_step_length, -1.0);  // nothing stepped
  ASSERT_FALSE(g_run_sound_trace.empty());
  EXPECT_EQ(g_run_sound_trace.front(), &g_sound_aircut1);

  // The scribing tool (diameter 1) walks the same line in at least 6 steps.
  g_machine.atc_type = ATC_DIRECT;
  run(write("scribe.nc", "%\nG90 T12\nG00 X0 Y0 Z5.\nG01 X3. F300.\nM30\n%\n"), CMD_RUN_CUT);
  EXPECT_EQ(g_current_tool.number, 12);
  EXPECT_DOUBLE_EQ(g_step_length, 0.5);
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

TEST_F(RunLoopTest, OptimizingRunCutsAndDoesNotPause) {
  // A stop block and a wait code do not pause an optimizing run.
  g_controller.stop_option = STOP_NORMAL;
  g_controller.wait_m_code.count = 1;
  g_controller.wait_m_code.entries[0] = WaitMCodeEntry{50, "ready.flg"};
  const std::string nc = write("opt.nc",
                               "%\nG90 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX40. F1200.\nM00\nY20.\nM50\nG00 Z10.\nM30\n%\n");
  run(nc, CMD_RUN_OPTIMIZE);
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_optimize_run, 0);
  EXPECT_NE(access("ready.flg", F_OK), 0);
  EXPECT_GT(removed_volume(), 50.0);
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

// The sounds a run plays besides its loops: the tool-change sound at a clean
// end, the alarm sounds (the system alert, then the short alarm wave) when a
// rapid move cuts.
TEST_F(RunLoopTest, CleanEndAndRapidAlarmPlayTheirSounds) {
  g_settings.define.sound = 1;
  struct Case {
    const char* program;
    int32_t rapid_check;
    const SoundImage* last;
  } cases[] = {
      {"%\nG90 G00 X0 Y0 Z0.5\nG01 Z-1. F300.\nX10.\nM30\n%\n", 0, &g_sound_toolchg},
      {"%\nG90 G00 X0 Y0 Z0.5\nG00 Z-1.\nX10.\nM30\n%\n", 1, &g_sound_pokin},
  };
  for (const Case& c : cases) {
    fresh_work();
    g_check_modes.rapid = c.rapid_check;
    g_run_sound_trace.clear();
    run(write("sounds.nc", c.program), CMD_RUN_CUT);
    ASSERT_FALSE(g_run_sound_trace.empty()) << c.program;
    EXPECT_EQ(g_run_sound_trace.back(), c.last) << c.program;
    EXPECT_EQ(g_end_alarm_code != 0, c.rapid_check != 0) << c.program;
  }
  g_check_modes.rapid = 0;
  g_settings.define.sound = 0;
}

// A copy of the sample controller table with lines of its own added at the end.
std::string table_with(const std::string& dir, const char* base, const std::string& lines) {
  std::ifstream in(samples() + "/nc/" + base, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf() << "\n" << lines;
  const std::string path = dir + "/" + base;
  std::ofstream(path, std::ios::binary) << text.str();
  return path;
}

TEST_F(RunLoopTest, LengthCancelWithKeepLeavesTheToolAtItsCompensatedHeight) {
  // H01 lifts the tip by 5 mm: the feed at Z-6 cuts 1 mm deep. Cancelled
  // with NORMAL the last move ramps down to Z-6; with KEEP the cancelling
  // block is not cut and the tool stays where the length held it.
  const std::string nc =
      write("g49.nc", "%\nG90 G00 X0 Y0 Z10.\nG43 H01 Z5.\nG01 Z-6. F300.\nX30.\nG49 X60.\nM30\n%\n");
  const WorkGrid& g = g_work_grid;
  auto z_at = [&](double x) {
    const int32_t col = static_cast<int32_t>(std::lround((x - g.origin_x) / g.pitch));
    const int32_t row = static_cast<int32_t>(std::lround((0 - g.origin_y) / g.pitch));
    return g.z[static_cast<size_t>(row) * g.nx + col];
  };
  struct Case {
    const char* mode;
    float at_15, at_45;
  } cases[] = {{"NORMAL", -1.0f, -4.3f}, {"KEEP", -1.0f, 0.0f}};
  for (const Case& c : cases) {
    g_controller.path = table_with(dir_, "default_mill.ctl", std::string("MEMORY H01= 5.0\nG49MODE=") + c.mode + "\n");
    ASSERT_EQ(read_controller_table(), 1);
    fresh_work();
    run(nc, CMD_RUN_RESULT);
    EXPECT_EQ(g_end_alarm_code, 0) << c.mode;
    EXPECT_NEAR(z_at(15), c.at_15, 0.01) << c.mode;
    // At X45 the flat bottom reaches to X50, where the ramp is 4.3 mm deep.
    EXPECT_NEAR(z_at(45), c.at_45, 0.1) << c.mode;
  }
}

// The move after the cancelling block starts where that block ends, at the
// height the length left the tool (KEEP) or at the programmed one (NORMAL),
// in every run.
TEST_F(RunLoopTest, TheMoveAfterALengthCancelRunsAtTheHeightItLeft) {
  const std::string nc = write(
      "g49.nc", "%\nG90 G00 X0 Y0 Z10.\nG43 H01 Z5.\nG01 Z-6. F300.\nX30.\nG49 X40.\nY20.\nX50.\nM30\n%\n");
  const WorkGrid& g = g_work_grid;
  auto z_at = [&](double x, double y) {
    const int32_t col = static_cast<int32_t>(std::lround((x - g.origin_x) / g.pitch));
    const int32_t row = static_cast<int32_t>(std::lround((y - g.origin_y) / g.pitch));
    return g.z[static_cast<size_t>(row) * g.nx + col];
  };
  struct Case {
    const char* mode;
    float depth;  // of the moves after the cancel
  } cases[] = {{"NORMAL", -6.0f}, {"KEEP", -1.0f}};
  for (const Case& c : cases) {
    g_controller.path = table_with(dir_, "default_mill.ctl", std::string("MEMORY H01= 5.0\nG49MODE=") + c.mode + "\n");
    ASSERT_EQ(read_controller_table(), 1);
    for (int32_t command : {CMD_RUN_CUT, CMD_RUN_RESULT, CMD_FAST_RUN_RESULT}) {
      SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(command));
      fresh_work();
      run(nc, command);
      EXPECT_EQ(g_end_alarm_code, 0);
      // Along Y20 from X40, Y0: its start, its middle and its end.
      for (double y : {2.0, 10.0, 18.0}) EXPECT_NEAR(z_at(40, y), c.depth, 0.01) << y;
      EXPECT_NEAR(z_at(45, 20), c.depth, 0.01);
    }
  }
}

TEST_F(RunLoopTest, OverOffsetPausesTheRunOnlyWithStopAndTheGoKeyAcknowledgesIt) {
  // A 2 mm step between two long sides with a 5 mm radius: the inner offsets
  // do not meet.
  const std::string nc = write("over.nc",
                               "%\nG90 G00 X-20. Y0 Z10.\nG01 Z-1. F300.\nG42 D01 X0 Y0\nY10.\nX2.\nY0\n"
                               "G40 X20. Y0\nG00 Z10.\nM30\n%\n");
  for (const char* check : {"STOP", "LIST"}) {
    g_controller.path =
        table_with(dir_, "default_mill.ctl", std::string("MEMORY D01= 5.0\nCHECK RADIUS OFFSET=") + check + "\n");
    ASSERT_EQ(read_controller_table(), 1);
    fresh_work();
    run(nc, CMD_RUN_CUT);
    int pauses = 0;
    while (g_run_paused && pauses < 10) {
      ++pauses;
      EXPECT_EQ(g_over_offset_flag, 1) << check;
      go_key_pressed(window_);
      EXPECT_EQ(g_over_offset_flag, 0) << "the G key acknowledges the over-offset";
      deliver_posted();
    }
    EXPECT_EQ(g_run_mode, RUN_IDLE) << check;
    if (std::string(check) == "STOP")
      EXPECT_GE(pauses, 1) << "CHECK RADIUS OFFSET=STOP did not pause";
    else
      EXPECT_EQ(pauses, 0) << "LIST alone pauses nothing";
  }
}

int g_companion_paints = 0;
LResult counting_proc(WindowHandle w, uint32_t msg, WParam wp, LParam lp) {
  if (msg == WM_PAINT) {
    ++g_companion_paints;
    PaintInfo ps = begin_paint(w);
    end_paint(w, ps);
    return 0;
  }
  return def_window_proc(w, msg, wp, lp);
}

TEST_F(RunLoopTest, TabHeldDuringARunPaintsTheShownCompanionWindowsToo) {
  const std::string nc = write("short.nc", "%\nG90 G00 X0 Y0 Z5.\nG01 Z-1. F300.\nM30\n%\n");
  WindowClass wc;
  wc.name = "VoxmilCountingPaints";
  wc.proc = counting_proc;
  register_class(wc);
  WindowHandle menu = create_window("VoxmilCountingPaints", "menu", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr);
  WindowHandle tool = create_window("VoxmilCountingPaints", "tool", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr);
  show_window(menu, SW_SHOW);
  show_window(tool, SW_SHOW);
  g_command_menu_window = menu;
  g_tool_dialog = tool;
  g_batch_mode = 0;
  set_foreground_window(window_);
  struct Case {
    int view_p, view_t;
    bool tab;
    bool some_paints;
  } cases[] = {{1, 1, true, true}, {0, 0, true, false}, {1, 1, false, false}};
  for (const Case& c : cases) {
    g_settings.save.view_p = c.view_p;
    g_settings.save.view_t = c.view_t;
    validate_rect(menu, nullptr);
    validate_rect(tool, nullptr);
    g_companion_paints = 0;
    set_key_down(VK_TAB, c.tab);
    fresh_work();
    run(nc, CMD_RUN_RESULT);
    set_key_down(VK_TAB, false);
    EXPECT_EQ(g_companion_paints > 0, c.some_paints) << c.view_p << " " << c.tab;
  }
  g_batch_mode = 1;
  g_command_menu_window = nullptr;
  g_tool_dialog = nullptr;
  destroy_window(menu);
  destroy_window(tool);
}

TEST_F(RunLoopTest, TheEscapeKeyOfTheSettingsStopsAPausedRun) {
  // Paused by an over-offset; the keys of the main window then act on it.
  const std::string nc = write("over.nc",
                               "%\nG90 G00 X-20. Y0 Z10.\nG01 Z-1. F300.\nG42 D01 X0 Y0\nY10.\nX2.\nY0\n"
                               "G40 X20. Y0\nG00 Z10.\nM30\n%\n");
  g_controller.path = table_with(dir_, "default_mill.ctl", "MEMORY D01= 5.0\nCHECK RADIUS OFFSET=STOP\n");
  ASSERT_EQ(read_controller_table(), 1);
  struct Case {
    int escape_key;  // [Define] ESCAPE KEY
    int pressed;
    bool stops;
  } cases[] = {{VK_ESCAPE, VK_ESCAPE, true}, {VK_PAUSE, VK_ESCAPE, false}, {VK_PAUSE, VK_PAUSE, true},
               {VK_CANCEL, VK_CANCEL, true}};
  for (const Case& c : cases) {
    g_settings.define.escape_key = c.escape_key;
    fresh_work();
    run(nc, CMD_RUN_CUT);
    ASSERT_EQ(g_run_paused, 1);
    handle_main_key_down(window_, c.pressed, 1);
    EXPECT_EQ(g_run_paused == 0 && g_run_mode == RUN_IDLE, c.stops) << c.escape_key << " " << c.pressed;
    if (g_run_paused) stop_paused_run(window_, 1);
  }
  g_settings.define.escape_key = VK_ESCAPE;
}

}  // namespace
}  // namespace runtest
