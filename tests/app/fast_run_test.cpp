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

}  // namespace
}  // namespace runtest
