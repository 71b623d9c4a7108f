// Removed volume of simple cuts against the analytic volume.
#include "engine_fixture.h"

using namespace enginetest;

namespace {

constexpr double kPi = 3.14159265358979323846;

class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    give_spindle_tool_a_limit();  // volumes are summed
  }
  void TearDown() override { reset_all(); }
};

// The discretisation error of a cut whose outline has the given length: at
// most half a pitch of depth along the outline.
double outline_tolerance(double outline, double pitch, double depth) { return 0.5 * outline * pitch * depth; }

TEST_F(VolumeTest, FlatPlungeAndSlot) {
  Work w(40, 20, 0.1, 10.0f);
  use_tool(flat_tool(10));
  StepLog log;
  cut_line(w, {10, 10, 11}, {10, 10, 9}, 0.3, &log);
  const double plunge = kPi * 25 * 1;
  EXPECT_NEAR(w.volume_below(10), plunge, outline_tolerance(2 * kPi * 5, 0.1, 1));
  cut_line(w, {10, 10, 9}, {30, 10, 9}, 0.3, &log);
  const double slot = plunge + 20 * 10 * 1;
  EXPECT_NEAR(w.volume_below(10), slot, outline_tolerance(2 * kPi * 5 + 40, 0.1, 1));
  // The engine's own sum agrees with the heights it left.
  EXPECT_NEAR(log.volume, w.volume_below(10), 1e-6 * slot);
  // The flat bottom is exactly at the tip height.
  EXPECT_EQ(w.at(20, 10), 9.0f);
  EXPECT_EQ(w.at(20, 14.9), 9.0f);
  EXPECT_EQ(w.at(20, 15.2), 10.0f);
}

TEST_F(VolumeTest, BallPlungeIsASphericalCap) {
  Work w(20, 20, 0.05, 10.0f);
  use_tool(ball_tool(10));
  StepLog log;
  cut_line(w, {10, 10, 12}, {10, 10, 8}, 0.25, &log);
  const double h = 2.0, r = 5.0;
  const double cap = kPi * h * h * (3 * r - h) / 3;
  const double rim = std::sqrt(r * r - (r - h) * (r - h));
  EXPECT_NEAR(w.volume_below(10), cap, outline_tolerance(2 * kPi * rim, 0.05, 0.2));
  EXPECT_NEAR(log.volume, w.volume_below(10), 1e-6 * cap);
  EXPECT_EQ(w.at(10, 10), 8.0f);
}

TEST_F(VolumeTest, FlatRampAgainstTheSweptVolume) {
  Work w(40, 20, 0.1, 10.0f);
  use_tool(flat_tool(10));
  StepLog log;
  cut_line(w, {10, 10, 10}, {30, 10, 8}, 0.3, &log);
  // A point at (x, y) is last under the tool at the furthest path position
  // that still covers it; the depth there is what is left removed.
  double swept = 0.0;
  const double q = 0.005;
  for (double y = 5 + q / 2; y < 15; y += q) {
    double a = std::sqrt(25 - (y - 10) * (y - 10));
    for (double x = 10 - a + q / 2; x < 30 + a; x += q) {
      double s = std::min(x + a, 30.0);
      swept += (s - 10) / 20 * 2 * q * q;
    }
  }
  EXPECT_NEAR(w.volume_below(10), swept, outline_tolerance(2 * kPi * 5 + 40, 0.1, 2));
  EXPECT_NEAR(log.volume, w.volume_below(10), 1e-6 * swept);
}

TEST_F(VolumeTest, EdgeCellsCountHalfAndCornersAQuarter) {
  // A 1 mm cut over a 10 x 10 block of a pitch-1 grid (columns and rows 0 to
  // 30), cell by cell with a tool narrower than a pitch. Each cell weighs one
  // cell area, half on the first or last row or column, a quarter on a
  // corner: 100 inside; 95 with one edge line of the grid in the block;
  // 81 + 18 x 0.5 + 0.25 = 90.25 with a corner of the grid in it.
  struct Case {
    int c0, r0;
    double volume;
  } cases[] = {
      {10, 10, 100.0}, {0, 10, 95.0}, {21, 10, 95.0}, {10, 0, 95.0},
      {10, 21, 95.0},  {0, 0, 90.25}, {21, 21, 90.25}, {0, 21, 90.25},
  };
  for (const Case& k : cases) {
    Work w(30, 30, 1.0, 10.0f);
    use_tool(flat_tool(1.0));
    double total = 0;
    for (int r = k.r0; r < k.r0 + 10; ++r)
      for (int c = k.c0; c < k.c0 + 10; ++c) {
        const double p[3] = {double(c), double(r), 9.0};
        g_control_point = {p[0], p[1], p[2]};
        for (int a = 0; a < 3; ++a) g_step_start_point[a] = p[a], g_step_position[a] = p[a];
        cut_tool_step(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, 1.0, 1.0, 1, 1,
                      0, 0, 0);
        total += g_step_result.removed_volume;
      }
    EXPECT_DOUBLE_EQ(total, k.volume) << "block at column " << k.c0 << ", row " << k.r0;
    EXPECT_DOUBLE_EQ(w.volume_below(10), k.volume) << "block at column " << k.c0 << ", row " << k.r0;
  }
}

}  // namespace

namespace {

TEST_F(VolumeTest, EnvelopeThatDescendsOutwardStillCuts) {
  // An undercut side: the envelope rises to T + 2 at r = 5 and falls to
  // T + 1.5 at the end of the cutting part (r = 6). Beyond r = 5.6 it is
  // below the top of a block at T + 1.8, behind cells that are not cut.
  Work w(20, 20, 0.1, 1.8f);
  Envelope t = flat_tool(10);
  t.cutting_radius = t.outer_radius = t.check_radius = 6;
  t.side_r2 = t.neck_r2 = t.envelope_r2 = 36;
  t.side_slope = -0.5;
  t.side_offset = 4.5;
  use_tool(t);
  cut_line(w, {10, 10, 0}, {10, 10, 0}, 1);
  EXPECT_EQ(w.at(10, 10), 0.0f);
  EXPECT_EQ(w.at(15.3, 10), 1.8f);                    // under the rising part: left alone
  EXPECT_NEAR(w.at(15.8, 10), 1.6, 1e-6);             // beyond it: cut
  EXPECT_NEAR(w.at(10, 4.2), 1.6, 1e-6);              // also towards row 0
}

}  // namespace
