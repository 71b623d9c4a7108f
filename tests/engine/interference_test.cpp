// Interference hits of each part of the tool body, and the alarm each one
// ends a run with.
#include <functional>

#include "engine_fixture.h"

using namespace enginetest;

namespace {

class InterferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
};

// Lowers the cells within radius of (x, y) to z: material the cutting part
// or the neck must not meet.
void clear_around(Work& w, double x, double y, double radius, float z) {
  for (int32_t r = 0; r < w.ny; ++r)
    for (int32_t c = 0; c < w.nx; ++c) {
      double dx = c * w.pitch - x, dy = r * w.pitch - y;
      if (dx * dx + dy * dy <= radius * radius) w.z[static_cast<size_t>(r) * w.nx + c] = z;
    }
}

struct HitCase {
  const char* name;
  std::function<void(Work&)> setup;  // tool, modes, work
  double tip_z;                      // plunge depth at (20, 20)
  int32_t StepResult::*flag;         // the hit expected (null: none)
  int32_t code;                      // step_alarm_code
  int32_t stop;                      // must_stop_for_interference
};

TEST_F(InterferenceTest, EachPartOfTheToolHasItsAlarm) {
  const HitCase cases[] = {
      {"holder",
       [](Work& w) {
         Envelope t = flat_tool(10);
         add_length2(t, 20, 15, 2, 16);
         add_holder(t, {{40, 30}});
         use_tool(t);
         g_check_modes.arbor = 3;
         clear_around(w, 20, 20, 9, -100.0f);  // only the holder reaches the work
       },
       -11.0, &StepResult::attachment_hit, 8, 1},
      {"neck",
       [](Work&) {
         Envelope t = flat_tool(8);
         add_length2(t, 30, 4, 3, 12);
         use_tool(t);
         g_check_modes.arbor = 3;
       },
       4.0, &StepResult::taper_hit, 5, 1},
      {"arbor",
       [](Work& w) {
         Envelope t = flat_tool(10);
         t.profile_height[0] = 15;
         add_arbor(t, {{30, 20}});
         use_tool(t);
         g_check_modes.arbor = 4;
         g_stop_on_check = 1;
       },
       -7.0, &StepResult::arbor_hit, 2, 0},
      {"flute length",
       [](Work&) {
         use_tool(flat_tool(10, 3));
         g_check_modes.height = 2;
       },
       5.0, &StepResult::over_length_hit, 3, 1},
      {"non-cutting centre",
       [](Work&) {
         Envelope t = flat_tool(10);
         t.shape = 5;
         t.non_cutting_r2 = 9.0;
         use_tool(t);
         g_check_modes.chip_w = 2;
       },
       9.0, &StepResult::over_chip_hit, 4, 1},
      {"rapid into material",
       [](Work&) {
         use_tool(flat_tool(10));
         g_check_modes.rapid = 1;
         g_motion.type = 0;
       },
       9.0, nullptr, 1, 1},
      {"feed at the rapid feedrate",
       [](Work&) {
         use_tool(flat_tool(10));
         g_check_modes.rapid = 1;
         g_check_modes.rapid_feedrate = 5000.0;
         g_motion.feed = 5000.0;
       },
       9.0, nullptr, 6, 1},
      {"spindle stopped",
       [](Work&) {
         use_tool(flat_tool(10));
         g_check_modes.spindle = 1;
         g_spindle_dir = 0;
       },
       9.0, nullptr, 9, 1},
  };
  for (const HitCase& c : cases) {
    reset_all();
    Work w(40, 40, 0.2, 10.0f);
    c.setup(w);
    cut_line(w, {20, 20, c.tip_z}, {20, 20, c.tip_z}, 1);
    EXPECT_EQ(g_step_result.cut, 1) << c.name;
    const int32_t StepResult::*flags[] = {&StepResult::taper_hit, &StepResult::arbor_hit,
                                           &StepResult::attachment_hit, &StepResult::over_length_hit,
                                           &StepResult::over_chip_hit};
    for (auto f : flags) EXPECT_EQ(g_step_result.*f, f == c.flag ? 1 : 0) << c.name;
    EXPECT_EQ(step_alarm_code(), c.code) << c.name;
    EXPECT_EQ(must_stop_for_interference(), c.stop) << c.name;
    if (c.code != 9) {
      // The touching cells are painted and the touch is recorded.
      EXPECT_EQ(g_paint_state, 2) << c.name;
      EXPECT_EQ(g_interference_record.tool, 1) << c.name;
      EXPECT_GE(g_interference_record.max_radius, g_interference_record.min_radius) << c.name;
      EXPECT_EQ(g_interference_record.position[2], c.tip_z) << c.name;
      size_t painted = 0;
      for (uint8_t a : w.attr) painted += a & 1;
      EXPECT_GT(painted, 0u) << c.name;
    }
  }
}

TEST_F(InterferenceTest, RapidHitMarksWithoutFlagAndSkipsTheChipCheck) {
  Work w(40, 40, 0.2, 10.0f);
  Envelope t = flat_tool(10, 0.5);
  t.shape = 5;
  t.non_cutting_r2 = 9.0;
  use_tool(t);
  g_check_modes.rapid = 1;
  g_check_modes.chip_w = 2;
  g_check_modes.height = 2;
  g_motion.type = 0;
  cut_line(w, {20, 20, 9}, {20, 20, 9}, 1);
  EXPECT_EQ(g_step_result.over_chip_hit, 0);
  EXPECT_EQ(g_step_result.over_length_hit, 1);  // the height check still applies
  EXPECT_EQ(g_paint_state, 2);
}

TEST_F(InterferenceTest, ArborCheckModesForANeckBelowTheTop) {
  struct Mode {
    int32_t arbor;
    bool neck_cut;
    uint8_t neck_attr_paint;
    int32_t taper_hit;
    int32_t paint_state;
  } modes[] = {{0, false, 0, 0, 0}, {2, true, 1, 0, 0}, {3, true, 1, 1, 2}};
  for (const Mode& m : modes) {
    reset_all();
    Work w(40, 40, 0.2, 10.0f);
    Envelope t = flat_tool(8);
    add_length2(t, 30, 4, 3, 12);
    use_tool(t);
    g_check_modes.arbor = m.arbor;
    cut_line(w, {20, 20, 4}, {20, 20, 4}, 1);
    // A cell in the neck zone (r = 5): its envelope lies at 4 + 4 + 1 x 1.5.
    const size_t neck = static_cast<size_t>(std::lround(20 / 0.2)) * w.nx + std::lround(25 / 0.2);
    EXPECT_EQ(w.z[neck] < 10.0f, m.neck_cut) << m.arbor;
    if (m.neck_cut) {
      EXPECT_EQ(w.z[neck], 9.5f) << m.arbor;
    }
    EXPECT_EQ(w.attr[neck] & 1, m.neck_attr_paint) << m.arbor;
    EXPECT_EQ(g_step_result.taper_hit, m.taper_hit) << m.arbor;
    EXPECT_EQ(g_paint_state, m.paint_state) << m.arbor;
    // Mode 3 paints the 3 x 3 block around a neck cell, even where the
    // neighbour was cut after the cell that marked it.
    if (m.arbor == 3) {
      EXPECT_EQ(w.attr[neck + 1] & 1, 1);
      EXPECT_EQ(w.attr[neck - w.nx] & 1, 1);
    }
  }
}

TEST_F(InterferenceTest, TouchesKeepTheirExtremesAndTheLastPosition) {
  g_control_point = {1, 2, 3};
  record_interference(9.0, 5.0, 1.0);
  g_control_point = {4, 5, 6};
  record_interference(4.0, 7.0, 1.0);
  EXPECT_EQ(g_interference_record.min_radius, 2.0);
  EXPECT_EQ(g_interference_record.min_height, 6.0);
  EXPECT_EQ(g_interference_record.max_radius, 3.0);
  EXPECT_EQ(g_interference_record.max_height, 4.0);
  EXPECT_EQ(g_interference_record.position[0], 4.0);
}

}  // namespace

namespace {

TEST_F(InterferenceTest, ArborOutputGrowsTheNeededLengthsAndCutsNothingBeyondTheFlute) {
  // An arbor 15 above the tip, plunged 17 deep: the tool must stick out 17.
  Work w(60, 60, 0.25, 10.0f);
  Envelope t = flat_tool(10);
  t.profile_height[0] = 15;
  add_arbor(t, {{30, 20}});
  use_tool(t);
  g_check_modes.arbor = 1;
  cut_line(w, {30, 30, -7}, {30, 30, -7}, 1);
  EXPECT_NEAR(g_tool_length_needs.stick_out, 17.0, 1e-6);
  EXPECT_EQ(g_step_result.arbor_hit, 0);
  EXPECT_EQ(g_paint_state, 0);
  EXPECT_EQ(w.at(30, 30), -7.0f);   // the cutting part cuts
  EXPECT_EQ(w.at(38, 30), 10.0f);   // the arbor does not
  // A neck 4 above the tip under a block 6 above it: about 6 under the neck.
  reset_all();
  Work w2(40, 40, 0.1, 10.0f);
  Envelope n = flat_tool(8);
  add_length2(n, 40, 4, 3, 12);
  use_tool(n);
  g_check_modes.arbor = 1;
  cut_line(w2, {20, 20, 4}, {20, 20, 4}, 1);
  EXPECT_NEAR(g_tool_length_needs.under_neck, 6.0, 2 * 0.1 * n.neck_slope);
  EXPECT_LE(g_tool_length_needs.under_neck, 6.0);
  EXPECT_EQ(g_step_result.taper_hit, 0);
  EXPECT_EQ(w2.at(25, 20), 10.0f);
}

}  // namespace

namespace {

TEST_F(InterferenceTest, TheRecordHoldsTheTouchesOfTheLastStepOnly) {
  // Only the holder (20 above the tip, 40 wide) reaches the work: the block
  // is cleared within 11 of (30, 30) on a pitch-0.5 grid, beyond the shank
  // (radius 8) also 2 further on. The nearest touched node lies at
  // (11, 0.5) from the axis, the farthest at the square's corner (20, 20).
  Work w(60, 60, 0.5, 10.0f);
  Envelope t = flat_tool(10);
  add_length2(t, 20, 15, 2, 16);
  add_holder(t, {{40, 30}});
  use_tool(t);
  g_check_modes.arbor = 3;
  clear_around(w, 30, 30, 11, -100.0f);
  struct Case {
    double x, tip;
    int32_t hit;
    double min_radius, max_radius;
  } cases[] = {
      {30, -11, 1, std::sqrt(121.25), std::sqrt(800.0)},
      // The same again: the holder left the block at its bottom, nothing
      // is touched, the record starts empty.
      {30, -11, 0, 100000.0, 0.0},
      // 2 further on: only nodes beyond the first square, from 18.5 off.
      {32, -11, 1, 18.5, std::sqrt(800.0)},
  };
  for (const Case& c : cases) {
    cut_line(w, {c.x, 30, c.tip}, {c.x, 30, c.tip}, 1);
    EXPECT_EQ(g_step_result.attachment_hit, c.hit) << c.x;
    EXPECT_DOUBLE_EQ(g_interference_record.min_radius, c.min_radius) << c.x;
    EXPECT_DOUBLE_EQ(g_interference_record.max_radius, c.max_radius) << c.x;
    if (c.hit) {
      EXPECT_DOUBLE_EQ(g_interference_record.min_height, 20.0) << c.x;
      EXPECT_EQ(g_interference_record.position[0], c.x) << c.x;
    }
  }
}

}  // namespace
