// Result mode through the run loop: steps handed to the bands in batches,
// and a pause that must show every step cut so far.
#include "../app/run_fixture.h"

namespace runtest {
namespace {

class ResultRunTest : public RunTest {
 protected:
  void TearDown() override {
    RunTest::TearDown();
    allocate_cut_bands(0);
  }
};

TEST_F(ResultRunTest, APausedRunHoldsEveryStepCutSoFar) {
  // M00 after a slot along X; the second half follows the resume.
  const std::string nc =
      write("stop.nc", "%\nG90 G17 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX40. F1200.\nM00\nY20.\nX5. Y25.\nG00 Z10.\nM30\n%\n");
  g_controller.stop_option = STOP_NORMAL;
  std::vector<float> at_pause[2], at_end[2];
  for (int k = 0; k < 2; ++k) {
    allocate_cut_bands(k == 0 ? 0 : 8);
    fresh_work();
    run(nc, CMD_RUN_RESULT);
    ASSERT_EQ(g_run_paused, 1) << k;
    at_pause[k] = heights();
    go_key_pressed(window_);
    deliver_posted();
    ASSERT_EQ(g_run_paused, 0) << k;
    at_end[k] = heights();
  }
  // The slot is there at the pause: X 0 to 40 at Y 0, 1 deep (grid from
  // (-10, -10), pitch 0.5).
  const WorkGrid& g = g_work_grid;
  EXPECT_EQ(at_pause[0][static_cast<size_t>(20) * g.nx + 60], -1.0f);
  EXPECT_TRUE(at_pause[1] == at_pause[0]);
  EXPECT_TRUE(at_end[1] == at_end[0]);
  EXPECT_FALSE(at_end[0] == at_pause[0]);
}

}  // namespace
}  // namespace runtest
