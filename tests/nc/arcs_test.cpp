// Arc geometry of the block interpreter: centre and radius forms in each
// plane, full circles, the radius tolerance, helices and the plane map.
#include <cmath>

#include "nc_fixture.h"

namespace {

struct ArcCase {
  const char* name;
  const char* program;  // the arc is the last motion
  double centre[3];
  double sweep;
  int32_t type;
};

const double PI = 3.14159265358979323846;

const ArcCase kArcs[] = {
    {"xy_r_half", "G17 G02 X10 Y0 R5 F100\n", {5, 0, 0}, PI, 2},
    {"xy_r_negative_half", "G17 G02 X10 Y0 R-5 F100\n", {5, 0, 0}, PI, 2},
    {"xy_r_minor_cw", "G17 G02 X10 Y0 R10 F100\n", {5, -8.660254, 0}, PI / 3, 2},
    {"xy_r_major_cw", "G17 G02 X10 Y0 R-10 F100\n", {5, 8.660254, 0}, 2 * PI - PI / 3, 2},
    {"xy_r_minor_ccw", "G17 G03 X10 Y0 R10 F100\n", {5, 8.660254, 0}, PI / 3, 3},
    {"xy_ijk_full_circle", "G17 G02 X0 Y0 I5 J0 F100\n", {5, 0, 0}, 2 * PI, 2},
    {"xy_ijk_quarter", "G17 G03 X5 Y5 I0 J5 F100\n", {0, 5, 0}, PI / 2, 3},
    {"zx_ijk_half", "G18 G02 X10 Z0 I5 K0 F100\n", {5, 0, 0}, PI, 2},
    {"zx_r_half", "G18 G03 X10 Z0 R5 F100\n", {5, 0, 0}, PI, 3},
    {"zx_full_circle", "G18 G03 X0 Z0 I0 K-4 F100\n", {0, 0, -4}, 2 * PI, 3},
    {"yz_ijk_half", "G19 G03 Y10 Z0 J5 K0 F100\n", {0, 5, 0}, PI, 3},
    {"yz_r_quarter", "G19 G02 Y5 Z5 R5 F100\n", {0, 5, 0}, PI / 2, 2},
    // Quarter arcs from the origin to 5, 5 in the plane, which tell the two
    // directions apart. G18 turns in the (Z, X) frame and G19 in (Y, Z): of
    // the two centres 5 mm from both ends, a clockwise quarter (negative turn
    // in that frame) from (0,0) to (5,5) turns about (5,0), a
    // counter-clockwise one about (0,5); a negative R takes the other centre
    // and the 3/4 turn.
    {"zx_r_quarter_cw", "G18 G02 X5 Z5 R5 F100\n", {0, 0, 5}, PI / 2, 2},
    {"zx_r_negative_cw", "G18 G02 X5 Z5 R-5 F100\n", {5, 0, 0}, 1.5 * PI, 2},
    {"zx_r_quarter_ccw", "G18 G03 X5 Z5 R5 F100\n", {5, 0, 0}, PI / 2, 3},
    {"zx_ijk_quarter_ccw", "G18 G03 X5 Z5 I5 K0 F100\n", {5, 0, 0}, PI / 2, 3},
    {"yz_r_quarter_ccw", "G19 G03 Y5 Z5 R5 F100\n", {0, 0, 5}, PI / 2, 3},
    {"yz_r_negative_ccw", "G19 G03 Y5 Z5 R-5 F100\n", {0, 5, 0}, 1.5 * PI, 3},
    {"yz_ijk_quarter_cw", "G19 G02 Y5 Z5 J5 K0 F100\n", {0, 5, 0}, PI / 2, 2},
    {"helix", "G17 G03 X0 Y10 Z-5 I0 J5 F100\n", {0, 5, 0}, PI, 3},
    {"modal_arc_next_block", "G17 G02 X10 Y0 R5 F100\nX20 R5\n", {15, 0, 0}, PI, 2},
};

// Numbers as written (DECIMAL POINT NORMAL) keep the programs short.
class NormalNumbers : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    g_controller.decimal_point = 3;
  }
};

class ArcTest : public NormalNumbers, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(ArcTest, CentreAndSweep) {
  const ArcCase& c = GetParam();
  std::vector<NcMotion> ms = run_motions(c.program);
  ASSERT_FALSE(ms.empty());
  EXPECT_EQ(result_.alarm, 0);
  const NcMotion& m = ms.back();
  EXPECT_EQ(m.type, c.type);
  for (int a = 0; a < 3; a++) EXPECT_NEAR(m.centre[a], c.centre[a], 1e-5) << "axis " << a;
  EXPECT_NEAR(m.sweep, c.sweep, 1e-9);
  EXPECT_NEAR(m.start_radius, m.end_radius, 1e-9);
  EXPECT_NEAR(m.length, m.start_radius * m.sweep, 1e-9);
  double sd = std::sqrt(m.start_dir[0] * m.start_dir[0] + m.start_dir[1] * m.start_dir[1] +
                        m.start_dir[2] * m.start_dir[2]);
  EXPECT_NEAR(sd, 1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Planes, ArcTest, ::testing::ValuesIn(kArcs),
                         [](const ::testing::TestParamInfo<ArcCase>& i) { return std::string(i.param.name); });

TEST_F(NormalNumbers, RadiusToleranceDecidesTheAlarm) {
  struct {
    float tolerance;
    int32_t alarm;
  } cases[] = {{0.01f, 1}, {0.005f, 1}, {0.02f, 0}, {1000000.0f, 0}};
  for (auto& c : cases) {
    g_controller.r_tolerance = c.tolerance;
    run("G17 G02 X10.01 Y0 I5 J0 F100\n");
    EXPECT_EQ(result_.alarm, c.alarm) << c.tolerance;
  }
}

TEST_F(NormalNumbers, RadiusFormWithoutChordHasNoArc) {
  // Start equals end with R: nothing to cut, no motion handed out.
  EXPECT_TRUE(run("G17 G02 X0 Y0 R5 F100\n").empty());
  EXPECT_EQ(result_.alarm, 0);
}

TEST_F(NormalNumbers, NegativePlaneMapReversesArcs) {
  g_plane_map.g17 = -17;
  std::vector<NcMotion> ms = run_motions("G17 G02 X10 Y0 R5 F100\n");
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].type, MOTION_CCW);
  EXPECT_NEAR(ms[0].centre[0], 5.0, 1e-9);
}

TEST_F(NormalNumbers, PlaneMapThatSwapsXAndZ) {
  g_plane_map.g17 = 18;
  g_plane_map.g18 = 17;
  run("G17\n");
  EXPECT_EQ(g_plane_code, 18);
  EXPECT_EQ(g_plane_axes.first, 2);
  EXPECT_EQ(g_plane_axes.second, 0);
  EXPECT_EQ(g_plane_axes.normal, 1);
}

TEST_F(NormalNumbers, HeidenhainModalCircleCentre) {
  g_controller.dialect = DIALECT_HEIDENHAIN;
  g_controller.product.heidenhain = 1;
  g_controller.product.fanuc = 0;
  std::vector<NcMotion> ms = run_motions("G01 X50 Y0 F100\nI50 J50\nG02 X100 Y50\nG03 X50 Y100\n");
  ASSERT_EQ(ms.size(), 3u);
  const double sweeps[3] = {0, 1.5 * PI, 0.5 * PI};
  for (size_t i = 1; i < 3; i++) {
    EXPECT_NEAR(ms[i].centre[0], 50.0, 1e-9);
    EXPECT_NEAR(ms[i].centre[1], 50.0, 1e-9);
    EXPECT_NEAR(ms[i].sweep, sweeps[i], 1e-9);
  }
}

}  // namespace
