/*
 * Checks how rotation, mirroring and tool length turn a programmed motion into the tool's path.
 * The fixture's helpers write a motion in program coordinates into the globals and apply the
 * transforms, after which the tests read the result from g_tool_move and g_motion. Rotation is
 * applied before mirroring, and the tool length is added on the tool axis. The last tests run G68,
 * G69 and G51.1 programs through the generator to see that the state carries over from block to
 * block.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "nc/nurbs.h"
#include "nc/transform.h"
#include "nc_fixture.h"
#include "nc_program_runner.h"

namespace {

class Transform : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nc_modal = NcModalState{};
    g_motion = NcMotion{};
    g_tool_move = ToolMove{};
    g_rotation_state = 0;
    g_plane_code = 17;
    reset_transforms();
  }

  // Fills one rotation level and makes it the innermost. Lower levels keep their values, so
  // calling it with level 0 and then 1 nests two rotations. State 2 means that rotation is active.
  static void rotate(int level, double angle_deg, double cx, double cy, int axis_code = 0) {
    g_nc_modal.rotation_depth = level + 1;
    g_nc_modal.rotation_centre[level][0] = cx;
    g_nc_modal.rotation_centre[level][1] = cy;
    g_nc_modal.rotation_cos[level] = std::cos(angle_deg * M_PI / 180);
    g_nc_modal.rotation_sin[level] = std::sin(angle_deg * M_PI / 180);
    g_nc_modal.rotation_axis_code[level] = axis_code;
    g_rotation_state = 2;
  }

  // Starts where the last motion ended, as a modal block does. The arguments are program
  // coordinates; the transformed end is found in g_tool_move.to.
  static void line_to(double x, double y, double z) {
    g_motion.start[0] = g_motion.end[0];
    g_motion.start[1] = g_motion.end[1];
    g_motion.start[2] = g_motion.end[2];
    g_motion.type = MOTION_LINE;
    g_motion.end[0] = x;
    g_motion.end[1] = y;
    g_motion.end[2] = z;
    apply_transforms_to_motion();
  }

  // Half circle from (0,0) to (10,0) about (5,0).
  static void half_circle(int type) {
    // This comes before the assignments because it writes the programmed centre and directions
    // back and would overwrite the new ones.
    restore_program_arc();
    g_motion.type = type;
    g_motion.start[0] = 0;
    g_motion.start[1] = 0;
    g_motion.end[0] = 10;
    g_motion.end[1] = 0;
    g_motion.centre[0] = 5;
    g_motion.centre[1] = 0;
    // The directions are unit vectors from the centre: (-1, 0) points to the start at X 0 and (1,
    // 0) to the end at X 10.
    g_motion.start_dir[0] = -1;
    g_motion.start_dir[1] = 0;
    g_motion.end_dir[0] = 1;
    g_motion.end_dir[1] = 0;
    g_nc_modal.arc_offset[0] = 5;
    g_nc_modal.arc_seen = 1;
    apply_transforms_to_motion();
  }
};

// The tolerance is needed because the cosine of 90 degrees comes out as a tiny number instead of
// an exact zero.
void expect_point(const double* p, double x, double y, double z) {
  EXPECT_NEAR(p[0], x, 1e-9);
  EXPECT_NEAR(p[1], y, 1e-9);
  EXPECT_NEAR(p[2], z, 1e-9);
}

}  // namespace

TEST_F(Transform, RotationThenCancelKeepsTheToolWhereItIs) {
  g_nc_modal.length_comp = 1;
  g_nc_modal.tool_length = 5;
  rotate(0, 90, 0, 0);
  // A turn of 90 degrees takes (10, 0) to (0, 10), and the length of 5 lifts Z from -2 to 3.
  line_to(10, 0, -2);
  expect_point(g_tool_move.to, 0, 10, 3);

  g_rotation_state = 3;  // G69 block
  // The cancel makes the turned position the new programmed one, so the next line starts at (0,
  // 10). Z has to stay -2 without the tool length, or the length would be added twice.
  apply_transforms_to_motion();
  expect_point(g_tool_move.to, 0, 10, 3);
  expect_point(g_motion.end, 0, 10, -2);  // no jump on the tool axis
  EXPECT_EQ(g_rotation_state, 0);
  EXPECT_EQ(g_nc_modal.rotation_depth, 0);

  line_to(20, 10, -2);
  expect_point(g_tool_move.from, 0, 10, 3);
  expect_point(g_tool_move.to, 20, 10, 3);
}

TEST_F(Transform, RotationCentreIsScaledAndLevelsApplyLastFirst) {
  g_nc_modal.scaling_on = 1;
  g_nc_modal.use_common_factor = 1;
  g_nc_modal.common_factor = 2;
  g_nc_modal.scaling_centre[0] = 10;
  g_nc_modal.scaling_centre[1] = 10;
  rotate(0, 90, 20, 10);  // used at (30, 10)
  // The end point is used as given and not scaled here; the centre alone moves, to 10 + 2 * (20 -
  // 10) = 30. The offset (10, 0) from it turns to (0, 10), which gives (30, 20).
  line_to(40, 10, 0);
  expect_point(g_tool_move.to, 30, 20, 0);

  // Second level: 90 degrees about (0, 0) first, then the first level.
  rotate(1, 90, 0, 0);
  // With scaling off, the first level's centre is back at its programmed (20, 10).
  g_nc_modal.scaling_on = 0;
  line_to(10, 0, 0);  // level 2: (0, 10); level 1 about (20, 10): (20, -10)
  expect_point(g_tool_move.to, 20, -10, 0);
}

TEST_F(Transform, EndValuesNearZeroBecomeZero) {
  line_to(1e-7, -1e-7, 5);
  EXPECT_EQ(g_motion.end[0], 0.0);
  EXPECT_EQ(g_tool_move.to[1], 0.0);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked separately.
  EXPECT_FALSE(std::signbit(g_tool_move.to[1]));
}

TEST_F(Transform, MirrorMovesTheEndAndReversesArcsOnOneAxis) {
  g_nc_modal.mirror_on = 1;
  g_nc_modal.mirror_axis[0] = 1;
  g_nc_modal.mirror_centre[0] = 5;
  // Mirroring about X 5 takes 0 to 2 * 5 - 0 = 10.
  line_to(0, 3, 0);
  expect_point(g_tool_move.to, 10, 3, 0);

  struct Case {
    int mx, my, type_in, type_out;
  };
  // Mirroring one axis swaps the sense of an arc, and mirroring the second swaps it back.
  for (Case c : {Case{1, 0, MOTION_CW, MOTION_CCW}, Case{0, 1, MOTION_CCW, MOTION_CW}, Case{1, 1, MOTION_CW, MOTION_CW}}) {
    SCOPED_TRACE(c.mx * 10 + c.my);
    g_nc_modal.mirror_axis[0] = c.mx;
    g_nc_modal.mirror_axis[1] = c.my;
    g_nc_modal.mirror_centre[0] = 20;
    g_nc_modal.mirror_centre[1] = 0;
    half_circle(c.type_in);
    EXPECT_EQ(g_motion.type, c.type_out);
    // The tool follows the mirrored centre.
    const double cx = c.mx ? 35 : 5;
    EXPECT_NEAR(g_tool_move.centre[0], cx, 1e-12);
    EXPECT_NEAR(g_motion.centre[0], cx, 1e-12);
    EXPECT_NEAR(g_motion.start_dir[0], c.mx ? 1 : -1, 1e-12);
  }
}

TEST_F(Transform, TransformLeavesTheModalArcCentreForLaterBlocks) {
  rotate(0, 90, 0, 0);
  g_nc_modal.mirror_on = 1;
  g_nc_modal.mirror_axis[0] = 1;
  // Repeating the block shows that no round starts from the transformed centre of the one before;
  // otherwise the results would drift apart.
  for (int block = 0; block < 3; ++block) {
    half_circle(MOTION_CW);
    // Rotated (0,5) then mirrored in X: the centre is cut at (0, 5) and start dir turns.
    EXPECT_NEAR(g_tool_move.centre[0], 0, 1e-12);
    EXPECT_NEAR(g_tool_move.centre[1], 5, 1e-12);
    restore_program_arc();
    expect_point(g_motion.centre, 5, 0, 0);
    EXPECT_EQ(g_motion.start_dir[0], -1);
    EXPECT_EQ(g_nc_modal.arc_offset[0], 5);
  }
}

TEST_F(Transform, CombinedRotationMirrorScalingAndToolLength) {
  g_nc_modal.length_comp = 1;
  g_nc_modal.tool_length = 100;
  g_nc_modal.scaling_on = 1;
  g_nc_modal.use_common_factor = 1;
  g_nc_modal.common_factor = 0.5;  // centre (10, 10) is used at (5, 5)
  rotate(0, 180, 10, 10);
  g_nc_modal.mirror_on = 1;
  g_nc_modal.mirror_axis[1] = 1;
  g_nc_modal.mirror_centre[1] = 1;
  // The order matters: mirroring first would give (8, 0), and the half turn would then end at (2,
  // 10) instead of (2, -6).
  line_to(8, 2, -1);  // rotated about (5,5): (2, 8); mirrored about y=1: (2, -6)
  expect_point(g_tool_move.to, 2, -6, 99);

  double p[3] = {8, 2, -1};
  apply_transforms_to_xyz(p);
  expect_point(p, 2, -6, -1);  // single points carry no tool length
}

TEST_F(Transform, RotatedCoordinateSystemTurnsAboutTheOriginThenShifts) {
  rotate(0, 90, 1, 2, 3);
  // rotate() takes no Z value for the centre, so the shift along Z is set here.
  g_nc_modal.rotation_centre[0][2] = 3;
  // The point turns about the origin to (0, 10, 0) and is then shifted by (1, 2, 3). A plain
  // rotation about (1, 2) would end at (3, 11) instead.
  line_to(10, 0, 0);
  expect_point(g_tool_move.to, 1, 12, 3);
}

TEST_F(Transform, NurbsControlPointsAreTurned) {
  free_nurbs_buffers();
  // y[0] is never assigned below, so the expected results rely on the new buffers holding zero
  // there.
  alloc_nurbs_buffers();
  g_nurbs.point_count = 2;
  g_nurbs.x[0] = 10;
  g_nurbs.x[1] = 0;
  g_nurbs.y[1] = 10;
  rotate(0, 90, 0, 0);
  apply_transforms_to_points();
  EXPECT_NEAR(g_nurbs.x[0], 0, 1e-12);
  EXPECT_NEAR(g_nurbs.y[0], 10, 1e-12);
  EXPECT_NEAR(g_nurbs.x[1], -10, 1e-12);
  EXPECT_NEAR(g_nurbs.y[1], 0, 1e-12);
  free_nurbs_buffers();
}

// ---- Transforms of programs run through the generator ----------------------------

namespace {

class TransformProgram : public CutProgramTest {};

}  // namespace

TEST_F(TransformProgram, RotationAndItsCancel) {
  auto got = cut("G90 G17 G00 X0 Y0 Z0\nG68 X0 Y0 R90.\nG01 X10 Y0 F100\nG69\nG01 X20\nM30\n");
  ASSERT_EQ(result_.alarm, 0);
  ASSERT_GE(got.size(), 2u);
  // Counting from the end keeps the check independent of how many motions come before the rotated
  // line.
  const ToolMove& first = got[got.size() - 2].tool;
  EXPECT_NEAR(first.to[0], 0, 1e-9);
  EXPECT_NEAR(first.to[1], 10, 1e-9);
  const ToolMove& last = got.back().tool;
  EXPECT_NEAR(last.from[1], 10, 1e-9);
  EXPECT_NEAR(last.to[0], 20, 1e-9);
  // The block after G69 names X alone, so Y has to stay at the 10 the rotation led to, not the
  // programmed 0.
  EXPECT_NEAR(last.to[1], 10, 1e-9);
}

TEST_F(TransformProgram, MirroredArcsTurnAboutTheMirroredCentreAndKeepTheProgramCentre) {
  // The second arc gives no I, J: it keeps the first arc's centre in program
  // coordinates, (5, 0), which the mirror puts at (-5, 0) again.
  auto got = cut("G90 G17 G00 X0 Y0 Z0\nG51.1 X0\nG02 X10 Y0 I5 J0 F100\nX0\nM30\n");
  ASSERT_EQ(result_.alarm, 0);
  std::vector<CutMotion> arcs;
  for (const CutMotion& c : got)
    if (c.m.type == MOTION_CW || c.m.type == MOTION_CCW) arcs.push_back(c);
  ASSERT_EQ(arcs.size(), 2u);
  for (const CutMotion& a : arcs) {
    EXPECT_EQ(a.m.type, MOTION_CCW);  // one mirrored axis reverses the arc
    EXPECT_NEAR(a.tool.centre[0], -5, 1e-9);
    EXPECT_NEAR(a.tool.centre[1], 0, 1e-9);
  }
  // The programmed ends X 10 and X 0 are mirrored about X 0, so the second arc returns to where
  // the first began.
  EXPECT_NEAR(arcs[0].tool.to[0], -10, 1e-9);
  EXPECT_NEAR(arcs[1].tool.to[0], 0, 1e-9);
}
