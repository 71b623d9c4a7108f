// The fast run loop: whole moves through the whole-block cutter, the rest stepped.
#include "run_fixture.h"

#include "engine/cutter.h"

namespace runtest {
namespace {

using FastRunTest = RunTest;

double max_abs_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, static_cast<double>(std::fabs(a[i] - b[i])));
  return d;
}

TEST_F(FastRunTest, SkipAndResultGiveTheSameWorkAsTheNormalRun) {
  const std::string nc = write("lines.nc", kLinesProgram);
  run(nc, CMD_RUN_RESULT);
  const std::vector<float> normal = heights();
  ASSERT_GT(removed_volume(), 100.0);
  for (int32_t command : {CMD_FAST_RUN_RESULT, CMD_FAST_RUN_SKIP}) {
    fresh_work();
    const int64_t queued = cutter_usage().queued_blocks;
    run(nc, command);
    // The result run's blocks wait in queues for the bands; the skip run
    // shows each block as it is cut.
    if (command == CMD_FAST_RUN_RESULT)
      EXPECT_GT(cutter_usage().queued_blocks, queued);
    else
      EXPECT_EQ(cutter_usage().queued_blocks, queued);
    EXPECT_EQ(g_run_mode, RUN_IDLE) << command;
    EXPECT_EQ(g_fast_run, 0) << command;
    EXPECT_EQ(g_end_alarm_code, 0) << command;
    // The closed-form sweep and the steps meet to within a small part of the pitch.
    EXPECT_LT(max_abs_difference(heights(), normal), 0.05) << command;
  }
}

TEST_F(FastRunTest, ArcsAndRampsAreCutLikeTheNormalRun) {
  // A horizontal arc (whole), a ramp (stepped with a flat end mill), a helix (stepped).
  const std::string nc = write("arcs.nc",
                               "%\nG90 G17 G00 X10. Y10. Z10.\nG01 Z-1. F300.\nG03 X30. Y10. I10. J0\n"
                               "G01 X40. Z-3.\nG02 X40. Y20. Z-2. I0 J5.\nG00 Z10.\nM30\n%\n");
  run(nc, CMD_RUN_RESULT);
  const std::vector<float> normal = heights();
  const double normal_volume = removed_volume();
  ASSERT_GT(normal_volume, 10.0);
  fresh_work();
  run(nc, CMD_FAST_RUN_RESULT);
  EXPECT_EQ(g_fast_run, 0);
  // The cutters may differ on cells exactly at the tool's radius; the cut is the same.
  EXPECT_NEAR(removed_volume(), normal_volume, 0.02 * normal_volume);
  size_t differing = 0;
  const std::vector<float> fast = heights();
  for (size_t i = 0; i < fast.size(); ++i) differing += std::fabs(fast[i] - normal[i]) > 0.05;
  EXPECT_LT(differing, fast.size() / 200);
}

// Programs whose whole moves may wait in the fast result run's queue, with
// what must still happen where it happens: the fast result run ends at the
// same block with the same alarm as the normal one and, when it runs to the
// end, cuts the same work. (A run stopped by an alarm has cut the stopping
// move whole, the normal run only up to the step that met it.)
TEST_F(FastRunTest, QueuedBlocksEndAndChangeToolsWhereTheNormalRunDoes) {
  struct Case {
    const char* what;
    const char* program;
    int32_t spindle_check;
    int32_t alarm;     // the end's alarm code
    int32_t end_line;  // the program line the run ended at
    int32_t end_tool;  // the tool in the spindle at the end
  } cases[] = {
      // The level move after M05 cuts with the spindle stopped: the run
      // stops there, before the next move.
      {"spindle stopped",
       "%\nN10 G90 G17 G40 G49 G80\nN20 T1 M06\nN30 S8000 M03\nN40 G00 X0 Y0 Z10.\nN50 G01 Z-1. F300.\n"
       "N60 X20. F1200.\nN70 M05\nN80 X40.\nN90 Y20.\nN100 X0\nN110 G00 Z10.\nN120 M30\n%\n",
       1, 6, 9, 1},
      {"spindle stopped, unchecked",
       "%\nN10 G90 G17 G40 G49 G80\nN20 T1 M06\nN30 S8000 M03\nN40 G00 X0 Y0 Z10.\nN50 G01 Z-1. F300.\n"
       "N60 X20. F1200.\nN70 M05\nN80 X40.\nN90 Y20.\nN100 X0\nN110 G00 Z10.\nN120 M30\n%\n",
       0, 0, 13, 1},
      // Level moves on both sides of a tool change: each with its own tool.
      {"tool change between level moves",
       "%\nN10 G90 G17 G40 G49 G80\nN20 T1 M06\nN30 S8000 M03\nN40 G00 X0 Y0 Z10.\nN50 G01 Z-1. F300.\n"
       "N60 X20. F1200.\nN70 Y10.\nN80 T2 M06\nN90 X40.\nN100 Y20.\nN110 T1 M06\nN120 X0\nN130 G00 Z10.\n"
       "N140 M30\n%\n",
       0, 0, 15, 1},
      {"tool change to the last move",
       "%\nN10 G90 G17 G40 G49 G80\nN20 T2 M06\nN30 S8000 M03\nN40 G00 X0 Y0 Z10.\nN50 G01 Z-1. F300.\n"
       "N60 X20. F1200.\nN70 Y10.\nN80 T1 M06\nN90 X40.\nN100 Y20.\nN110 G00 Z10.\nN120 M30\n%\n",
       0, 0, 13, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string nc = write("queued.nc", c.program);
    g_check_modes.spindle = c.spindle_check;
    update_stop_on_check();
    struct End {
      std::vector<float> heights;
      int32_t alarm, line, tool;
    } ends[2];
    int i = 0;
    for (int32_t command : {CMD_RUN_RESULT, CMD_FAST_RUN_RESULT}) {
      fresh_work();
      g_spindle_tool = g_next_tool = 1;
      const int64_t queued = cutter_usage().queued_blocks;
      run(nc, command);
      EXPECT_EQ(g_run_mode, RUN_IDLE) << command;
      if (command == CMD_FAST_RUN_RESULT) {
        EXPECT_GT(cutter_usage().queued_blocks, queued);
      }
      ends[i++] = End{heights(), g_end_alarm_code, g_nc_line, g_spindle_tool};
    }
    EXPECT_EQ(ends[0].alarm, c.alarm);
    EXPECT_EQ(ends[1].alarm, c.alarm);
    EXPECT_EQ(ends[0].line, c.end_line);
    EXPECT_EQ(ends[1].line, c.end_line);
    EXPECT_EQ(ends[0].tool, c.end_tool);
    EXPECT_EQ(ends[1].tool, c.end_tool);
    if (!c.alarm) {
      EXPECT_LT(max_abs_difference(ends[1].heights, ends[0].heights), 0.05);
    }
  }
  g_check_modes.spindle = 0;
  update_stop_on_check();
}

}  // namespace
}  // namespace runtest
