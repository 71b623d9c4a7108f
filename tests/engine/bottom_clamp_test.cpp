// A cut that goes through the stock stops at the work's bottom: no cell goes
// below it and the removed volume counts only the material that was there.
#include "engine_fixture.h"

using namespace enginetest;

namespace {

struct ThroughCut {
  const char* name;
  bool ball;
  bool volumes;    // volumes summed (the per-cell path) or not (straight passes)
  int32_t bands;
  int32_t motion;  // 0 rapid, 1 feed
};

class BottomClamp : public ::testing::TestWithParam<ThroughCut> {};

TEST_P(BottomClamp, ThroughCutOfAThinPlateEndsAtTheBottom) {
  const ThroughCut& c = GetParam();
  reset_all();
  allocate_cut_bands(c.bands);
  start_cutter_threads();
  Work w(20, 20, 0.25, 1.0f);
  g_work_grid.bottom_z = 0.0;
  use_tool(c.ball ? ball_tool(6.0) : flat_tool(6.0));
  if (c.volumes) give_spindle_tool_a_limit();
  g_motion.type = c.motion;
  StepLog log;
  // Tip 2 mm under the plate's bottom, 1 mm thick plate: along X, then a
  // diagonal so that every kind of half-row is taken.
  cut_line(w, {3.0, 7.0, -2.0}, {17.0, 7.0, -2.0}, 0.5, &log);
  cut_line(w, {17.0, 7.0, -2.0}, {5.0, 15.0, -2.0}, 0.5, &log);
  float lowest = 1.0f;
  for (float h : w.z) lowest = std::min(lowest, h);
  EXPECT_EQ(lowest, 0.0f);
  EXPECT_EQ(w.at(10.0, 7.0), 0.0f);
  EXPECT_EQ(w.at(10.0, 11.5), 0.0f);  // near the diagonal's path
  if (c.volumes) {
    EXPECT_NEAR(log.volume, w.volume_below(1.0f), 1e-6 * w.volume_below(1.0f));
    EXPECT_GT(log.volume, 0.0);
  }
  stop_cutter_threads();
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BottomClamp,
    ::testing::Values(ThroughCut{"flat_volume", false, true, 0, 1}, ThroughCut{"flat_passes", false, false, 0, 1},
                      ThroughCut{"ball_volume", true, true, 0, 1}, ThroughCut{"ball_passes", true, false, 0, 1},
                      ThroughCut{"flat_bands", false, true, 4, 1}, ThroughCut{"ball_rapid", true, true, 3, 0}),
    [](const ::testing::TestParamInfo<ThroughCut>& i) { return std::string(i.param.name); });

}  // namespace
