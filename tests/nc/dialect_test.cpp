// Words that only some dialects know, and the rotation set-up at the end of
// a G68 block.
#include <cmath>

#include "nc_fixture.h"
#include "tables/current_tool.h"

namespace {

// Interprets one block at a time and then reads the global modal state. That state carries over
// from one interp() to the next, so the blocks of a test build on each other.
class DialectTest : public NcTest {
 protected:
  // Sets the dialect and its matching product flags before the reset. Other g_controller fields
  // are not touched here, so a test can set them first, as RotationLevels does with
  // rotation_angle.
  void start(int32_t dialect) {
    g_controller.decimal_point = 3;
    g_controller.dialect = dialect;
    g_controller.product.osp = dialect == DIALECT_OSP;
    g_controller.product.heidenhain = dialect == DIALECT_HEIDENHAIN;
    g_control_point = Vector{0, 0, 0};
    reset_interpreter();
  }
  void interp(const char* block) {
    snprintf(g_block_text, sizeof g_block_text, "%s\n", block);
    // The last G code and the block's M code are cleared by hand, so that a value from the
    // previous block cannot pass for one of this block.
    g_nc_modal.last_g = 0;
    g_block_m_code = -1;
    interpret_block(g_block_text);
  }
};

TEST_F(DialectTest, RotationLevels) {
  start(DIALECT_DEFAULT);
  interp("G01 X10 Y0 F100");
  interp("G68 X5 Y5 R90.");
  // The state reads 2 after G68, 3 after G69 and 0 when the angle is zero. With a centre point
  // given, R90. is in degrees, hence the sine of 1.
  EXPECT_EQ(g_rotation_state, 2);
  EXPECT_EQ(g_nc_modal.rotation_depth, 1);
  EXPECT_NEAR(g_nc_modal.rotation_sin[0], 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(g_nc_modal.rotation_centre[0][0], 5.0);
  // A second plane rotation replaces the first.
  interp("G68 R45000");  // no point: thousandths of a degree
  // The depth stays 1 because the new rotation takes the place of level 0 instead of stacking on
  // it.
  EXPECT_EQ(g_nc_modal.rotation_depth, 1);
  EXPECT_DOUBLE_EQ(g_nc_modal.rotation_angle[0], 45.0);
  EXPECT_DOUBLE_EQ(g_nc_modal.rotation_centre[0][0], 10.0);  // the current end point
  interp("G69");
  EXPECT_EQ(g_rotation_state, 3);
  // The controller's default angle fills a G68 without R.
  g_controller.rotation_angle = 30.0;
  start(DIALECT_DEFAULT);
  interp("G68");
  EXPECT_DOUBLE_EQ(g_nc_modal.rotation_angle[0], 30.0);
  // A plane rotation of 0 degrees switches rotation off.
  g_controller.rotation_angle = 0.0;
  start(DIALECT_DEFAULT);
  interp("G68 R0");
  EXPECT_EQ(g_rotation_state, 0);
  EXPECT_EQ(g_nc_modal.rotation_depth, 0);
}

TEST_F(DialectTest, OspWords) {
  start(DIALECT_OSP);
  interp("M53");
  // Return level 2 selects the OSP height that G71 Z stores below; M54 goes back to 0.
  EXPECT_EQ(g_nc_modal.return_level, 2);
  interp("M54");
  EXPECT_EQ(g_nc_modal.return_level, 0);
  interp("G71 Z25");
  EXPECT_DOUBLE_EQ(g_nc_modal.osp_return_z, 25.0);
  // G71 only stores the level, and its flag reads 0 once the block is done.
  EXPECT_EQ(g_nc_modal.osp_g71, 0);
  interp("NCYL G283 X1 Y1 Z-5 R1 K0.5");
  EXPECT_EQ(g_nc_modal.osp_no_cycle, 1);
  EXPECT_EQ(g_nc_modal.cycle_code, 83);
  // G283 is taken as cycle 83, and its K lands in the controller setting, not in the modal state.
  EXPECT_FLOAT_EQ(g_controller.g83_d, 0.5f);
  interp("G04 F2.5");
  EXPECT_DOUBLE_EQ(g_nc_modal.dwell, 2.5);
  interp("G51 X0 Y0 P2");
  EXPECT_EQ(g_nc_modal.use_common_factor, 1);
  EXPECT_DOUBLE_EQ(g_nc_modal.common_factor, 2.0);
}

TEST_F(DialectTest, HeidenhainWords) {
  start(DIALECT_HEIDENHAIN);
  interp("TOOL CALL 7 Z S3000");
  EXPECT_EQ(g_pending_tool, 7);
  EXPECT_EQ(g_spindle_speed, 0);  // the rest of a TOOL CALL block is not read
  // Each P number names a parameter and the number after it is the value, so P02 -8 is the depth.
  // This block only defines the cycle.
  interp("G81 P01 2 P02 -8 P03 0.5 P04 250");
  EXPECT_EQ(g_nc_modal.heidenhain_cycle, 81);
  EXPECT_DOUBLE_EQ(g_nc_modal.heidenhain_clearance, 2.0);
  EXPECT_DOUBLE_EQ(g_nc_modal.heidenhain_depth, -8.0);
  EXPECT_DOUBLE_EQ(g_nc_modal.heidenhain_dwell, 0.5);
  EXPECT_DOUBLE_EQ(g_nc_modal.heidenhain_feed, 250.0);
  // M99 calls the defined cycle at this position: the code becomes active and the feed from P04 is
  // used.
  interp("X10 Y10 M99");
  EXPECT_EQ(g_nc_modal.cycle_code, 81);
  EXPECT_EQ(g_block_m_code, 0);
  EXPECT_DOUBLE_EQ(g_motion.feed, 250.0);
  interp("L5");
  // L5 is not taken as a repeat count in this dialect.
  EXPECT_EQ(g_nc_modal.cycle_repeat, 1);
}

TEST_F(DialectTest, RigidTapWords) {
  start(DIALECT_DEFAULT);
  interp("M29 S500");
  EXPECT_EQ(g_nc_modal.rigid_tap, 1);
  EXPECT_DOUBLE_EQ(g_nc_modal.tap_speed, 500.0);
  interp("G84 X0 Y0 Z-10 R2 F0.8");
  // After M29 the F word of the tapping cycle goes to tap_feed. The modal feed stays 0, so the
  // tapping value does not leak into ordinary feeds.
  EXPECT_DOUBLE_EQ(g_nc_modal.tap_feed, 0.8);
  EXPECT_DOUBLE_EQ(g_nc_modal.modal_feed, 0.0);
}

TEST_F(DialectTest, LengthCancelKeepsWithG49Keep) {
  g_controller.g49mode = 1;
  g_tool_offsets.h_geometry[2] = 80.0f;
  start(DIALECT_DEFAULT);
  interp("G43 H2");
  interp("G49 Z50");
  // Cancelling goes in two steps: G49 sets 1, and the first Z word in a later block raises it to
  // 2.
  EXPECT_EQ(g_nc_modal.g49_keep, 1);  // the Z word of the G49 block itself does not count
  interp("Z40");
  EXPECT_EQ(g_nc_modal.g49_keep, 2);
  EXPECT_EQ(g_nc_modal.tool_length, 0.0);
}

TEST_F(DialectTest, AutomaticDOffsetFromTheToolDiameter) {
  g_controller.d_code_value_auto = 1;
  g_current_tool.tool.diameter = 12.0f;
  start(DIALECT_DEFAULT);
  interp("G41 D9");
  // D9 writes half the tool diameter, 12 / 2 = 6, into offset 9 and then uses it as the
  // compensation radius.
  EXPECT_FLOAT_EQ(g_tool_offsets.d_geometry[9], 6.0f);
  EXPECT_DOUBLE_EQ(g_nc_modal.comp_radius, 6.0);
  // The current tool is global, so the diameter is put back to 0 for the tests that follow.
  g_current_tool.tool.diameter = 0.0f;
}

TEST_F(DialectTest, CheckRunGathersTheCodesUsed) {
  start(DIALECT_DEFAULT);
  g_check_run_mode = 1;
  // The marks are cleared first, so each 1 found below must come from this block.
  memset(g_code_used_g, 0, sizeof g_code_used_g);
  memset(g_code_used_m, 0, sizeof g_code_used_m);
  interp("G01 G43 H0 M08 M199 G250");
  g_check_run_mode = 0;
  EXPECT_EQ(g_code_used_g[1], 1);
  EXPECT_EQ(g_code_used_g[43], 1);
  EXPECT_EQ(g_code_used_m[8], 1);
  EXPECT_EQ(g_code_used_m[199], 1);
  EXPECT_EQ(g_code_used_g[2], 0);
}

}  // namespace
