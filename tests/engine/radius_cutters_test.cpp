// The radius mill (a concave arc around a raised centre face) and the
// scribing tool.
#include "engine_fixture.h"

using namespace enginetest;

namespace {

class RadiusCuttersTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
};

// D20: a centre face of radius 4 standing 1 above the tip, and an arc of
// radius 3 whose lowest point (the tip) lies at r = 7.
Envelope radius_mill() {
  Envelope t = flat_tool(20);
  t.shape = 9;
  t.edge_width = 4;
  t.edge_width_r2 = 16;
  t.f_height = 1;
  t.corner_radius = 3;
  t.corner_r = 3;
  t.corner_r2 = 9;
  t.corner_centre_offset = 7;
  t.corner_centre_height = 3;
  t.bottom_r2 = 49;
  return t;
}

TEST_F(RadiusCuttersTest, RadiusMillLeavesARingGroove) {
  // The block stands at the height of the centre face: the cells beyond the
  // face are lower in the envelope than the face and must still be cut.
  Work w(40, 40, 0.25, 9.0f);
  use_tool(radius_mill());
  cut_line(w, {20, 20, 8}, {20, 20, 8}, 1);
  EXPECT_EQ(g_step_result.cut, 1);
  EXPECT_EQ(w.at(20, 20), 9.0f);   // the face: T + f_height, nothing removed
  EXPECT_EQ(w.at(27, 20), 8.0f);   // the lowest circle
  EXPECT_NEAR(w.at(25, 20), 11 - std::sqrt(5.0), 1e-6);
  EXPECT_NEAR(w.at(20, 11), 11 - std::sqrt(5.0), 1e-6);  // also along Y, towards row 0
  EXPECT_EQ(w.at(30.5, 20), 9.0f);  // beyond the tool
}

TEST_F(RadiusCuttersTest, RadiusMillCentreHeightNeedKeepsTheCells) {
  Work w(40, 40, 0.25, 10.0f);
  use_tool(radius_mill());
  g_check_modes.chip_w = 1;
  cut_line(w, {20, 20, 8}, {20, 20, 8}, 1);
  // The material above the face is coloured as cut but stays.
  EXPECT_EQ(w.at(20, 20), 10.0f);
  const size_t centre = static_cast<size_t>(80) * w.nx + 80;
  EXPECT_EQ(w.attr[centre] & 0x0E, 0x02);
  EXPECT_DOUBLE_EQ(g_tool_length_needs.centre_height, 1.0);
  EXPECT_EQ(w.at(27, 20), 8.0f);  // the arc still cuts
  // In the stop value the centre face is an alarm and cuts.
  reset_all();
  Work w2(40, 40, 0.25, 10.0f);
  use_tool(radius_mill());
  g_check_modes.chip_w = 2;
  cut_line(w2, {20, 20, 8}, {20, 20, 8}, 1);
  EXPECT_EQ(g_step_result.over_chip_hit, 1);
  EXPECT_EQ(w2.at(20, 20), 9.0f);
}

TEST_F(RadiusCuttersTest, RadiusMillResultsAreResetEachStep) {
  Work w(40, 40, 0.25, 10.0f);
  use_tool(radius_mill());
  cut_line(w, {20, 20, 8}, {20, 20, 8}, 1);
  ASSERT_EQ(g_step_result.cut, 1);
  cut_line(w, {20, 20, 20}, {20, 20, 20}, 1);  // above the work
  EXPECT_EQ(g_step_result.cut, 0);
  EXPECT_EQ(g_step_result.cut_side, -1);
}

Envelope scriber(int32_t pen, double depth) {
  Envelope t = flat_tool(1, depth);
  t.shape = 99;
  t.pen = pen;
  t.cut_color_code = static_cast<uint8_t>(pen * 2);
  return t;
}

TEST_F(RadiusCuttersTest, ScriberCutsBelowTheSurfaceBeforeTheRun) {
  Work w(20, 20, 0.25, 10.0f);
  w.keep_reference();
  w.z[static_cast<size_t>(40) * w.nx + 60] = 9.0f;  // cut deeper than the line during the run
  use_tool(scriber(1, 0.2));
  give_spindle_tool_a_limit();
  StepLog log;
  cut_line(w, {5, 10, 5}, {15, 10, 5}, 0.25, &log);
  EXPECT_FLOAT_EQ(w.at(10, 10), 9.8f);
  EXPECT_EQ(w.at(15, 10), 9.0f);  // left alone
  EXPECT_EQ(w.at(10, 11), 10.0f);
  EXPECT_GT(log.volume, 0.0);
  // A second pass has the same target: nothing more is removed.
  StepLog again;
  cut_line(w, {5, 10, 5}, {15, 10, 5}, 0.25, &again);
  EXPECT_FLOAT_EQ(w.at(10, 10), 9.8f);
  EXPECT_EQ(again.volume, 0.0);
}

TEST_F(RadiusCuttersTest, ScriberWithoutPenAndDepthOnlyPaints) {
  Work w(20, 20, 0.25, 10.0f);
  w.keep_reference();
  use_tool(scriber(0, 0.0));
  cut_line(w, {5, 10, 5}, {15, 10, 5}, 0.25);
  EXPECT_EQ(w.at(10, 10), 10.0f);
  EXPECT_EQ(w.attr[static_cast<size_t>(40) * w.nx + 40], 0x01);
}

// The scriber writes only the volumes of a step: a rapid leaves the previous
// step's results whole, a scribing step replaces the volumes and keeps the
// rest (hits, contact, cut side and the cut flag).
TEST_F(RadiusCuttersTest, ScriberKeepsThePreviousStepsResults) {
  StepResult previous;
  previous.cut = 1;
  previous.arbor_hit = 1;
  previous.over_length_hit = 1;
  previous.contact = 2;
  previous.cut_side = 3;
  previous.removed_volume = 5.0;
  previous.removed_moment = 7.0;
  auto same = [](const StepResult& a, const StepResult& b) {
    return a.cut == b.cut && a.arbor_hit == b.arbor_hit && a.taper_hit == b.taper_hit &&
           a.attachment_hit == b.attachment_hit && a.over_length_hit == b.over_length_hit &&
           a.over_chip_hit == b.over_chip_hit && a.contact == b.contact && a.cut_side == b.cut_side;
  };
  struct Case {
    const char* what;
    int32_t type;
    double feed, rapid_feedrate;
    bool scribes;
  } cases[] = {
      {"rapid", 0, 100, 999999999.0, false},
      {"feed at the rapid feedrate", 1, 2000, 2000, false},
      {"feed above the rapid feedrate", 2, 3000, 2000, false},
      {"feed below the rapid feedrate", 1, 1999, 2000, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reset_all();
    Work w(20, 20, 0.25, 10.0f);
    w.keep_reference();
    use_tool(scriber(1, 0.2));
    g_motion.type = k.type;
    g_motion.feed = k.feed;
    g_check_modes.rapid_feedrate = k.rapid_feedrate;
    g_step_result = previous;
    cut_line(w, {10, 10, 5}, {10, 10, 5}, 0.25);  // one step on the spot
    EXPECT_TRUE(same(g_step_result, previous));
    if (!k.scribes) {
      EXPECT_EQ(w.at(10, 10), 10.0f);
      EXPECT_EQ(g_step_result.removed_volume, 5.0);
      EXPECT_EQ(g_step_result.removed_moment, 7.0);
      continue;
    }
    EXPECT_FLOAT_EQ(w.at(10, 10), 9.8f);
    // D1 at pitch 0.25: the 13 cells within 0.5 of the axis, 0.2 deep each.
    EXPECT_NEAR(g_step_result.removed_volume, 13 * 0.2 * 0.0625, 1e-5);
    EXPECT_EQ(g_step_result.removed_moment, 0.0);
  }
  // Without heights from before the run there is nothing to scribe against;
  // the volumes are still this step's.
  reset_all();
  use_tool(scriber(1, 0.2));
  g_motion.type = 1;
  g_motion.feed = 100;
  Work w2(20, 20, 0.25, 10.0f);
  g_step_result = previous;
  cut_line(w2, {5, 10, 5}, {15, 10, 5}, 0.25);
  EXPECT_EQ(w2.at(10, 10), 10.0f);
  EXPECT_EQ(g_step_result.removed_volume, 0.0);
  EXPECT_TRUE(same(g_step_result, previous));
}

}  // namespace
