/*
 * Checks the edits that change a whole work grid in place: shifting, clipping, cropping, turning,
 * mirroring, moving and turning over. Each test builds a grid with simple heights, sets the
 * globals that act as the command's parameters, runs the edit and compares cells, extents and
 * attributes with values worked out by hand. A backup is saved before the edits that are called
 * directly, while run_rotate_command is called without one and must leave a backup that
 * swap_work_backup can bring back.
 */
#include <cmath>

#include "records/run_state.h"
#include "mesh_fixture.h"

using namespace worktest;

namespace {

class GridEditsTest : public MeshTest {
 protected:
  // Heights from 0 to 30 by column over a bottom of 0.
  void ramp(int32_t nx, int32_t ny) {
    // The block starts as uniform, so once the heights are written the state and lowest_z are set
    // by hand to match them. The backup comes last and therefore holds the finished ramp. With nx
    // = 4 the columns are 0, 10, 20 and 30.
    ASSERT_TRUE(make_block(nx, ny, 1.0, 30.0));
    WorkGrid& g = g_work_grid;
    for (int32_t r = 0; r < ny; ++r)
      for (int32_t c = 0; c < nx; ++c) g.z[r * nx + c] = 30.0f * c / (nx - 1);
    g.state = WORK_SHAPED;
    g.lowest_z = 0;
    save_work_backup();
  }
};

TEST_F(GridEditsTest, ShiftDownLowersTheBottom) {
  ramp(4, 3);
  WorkGrid& g = g_work_grid;
  // Index 5 is row 1, column 1, with height 10. Shifting the whole work clears its paint mark and
  // the other bit alike.
  g.attr[5] = CELL_PAINT | 0x20;
  g_settings.define.offset_value = -2.0f;
  shift_work_z();
  EXPECT_DOUBLE_EQ(g.bottom_z, -2.0);
  EXPECT_DOUBLE_EQ(g.lowest_z, -2.0);
  EXPECT_DOUBLE_EQ(g.top_z, 28.0);
  EXPECT_FLOAT_EQ(g.z[5], 10.0f - 2.0f);
  EXPECT_EQ(g.attr[5], 0);

  // Marked cells only: the others keep height and attributes.
  ramp(4, 3);
  g.attr[1] = CELL_PAINT;
  g.attr[2] = 0x20;
  g_settings.define.offset_value = 5.0f;
  shift_marked_cells_z();
  EXPECT_FLOAT_EQ(g.z[1], 15.0f);
  EXPECT_EQ(g.attr[1], 0);
  EXPECT_FLOAT_EQ(g.z[2], 20.0f);
  EXPECT_EQ(g.attr[2], 0x20);
}

TEST_F(GridEditsTest, ValueCutClampsOrDrops) {
  for (int mode : {0, 1}) {
    ramp(7, 2);  // 0, 5, ..., 30
    WorkGrid& g = g_work_grid;
    g_clip_upper_z = 20;
    g_clip_lower_z = 0;
    g_clip_mode = mode;
    clip_work_heights();
    for (int32_t c = 0; c < 7; ++c) {
      float v = 5.0f * c;
      // At exactly 20 the modes part: mode 0 keeps the cell at 20, while mode 1 drops it to the
      // lower limit, 0, along with everything above.
      float expect = v < 20 ? v : mode == 0 ? (v > 20 ? 20.0f : v) : 0.0f;
      EXPECT_FLOAT_EQ(g.z[c], expect) << mode << " " << c;
    }
    // Holds in mode 1 too, although the highest cell left there is 15.
    EXPECT_DOUBLE_EQ(g.top_z, 20.0);
  }
  // top_z follows the limit even when no cell reached it.
  ramp(3, 2);
  g_clip_mode = 0;
  g_clip_upper_z = 50;
  g_clip_lower_z = 5;
  // Lets the lower limit raise the bottom as well: bottom_z goes from 0 to 5, and the cell at 0 is
  // lifted to 5.
  g_clip_move_floor = 1;
  clip_work_heights();
  EXPECT_DOUBLE_EQ(g_work_grid.top_z, 50.0);
  EXPECT_DOUBLE_EQ(g_work_grid.bottom_z, 5.0);
  EXPECT_FLOAT_EQ(g_work_grid.z[0], 5.0f);
}

TEST_F(GridEditsTest, CropToOwnExtentsAndOffTheFront) {
  ramp(6, 5);
  WorkGrid& g = g_work_grid;
  const std::vector<float> before = heights();
  g_clip_upper_z = 30;
  g_clip_lower_z = 0;
  // The arguments are first column, first row, last column and last row, both ends included, so
  // this keeps the whole 6 x 5 grid.
  ASSERT_EQ(crop_work(0, 0, 5, 4), 1);
  EXPECT_EQ(heights(), before);
  EXPECT_DOUBLE_EQ(g.top_z, 30.0);
  const double centre_y = g_view.centre[1];
  save_work_backup();
  // Drops the front row. The origin moves up by one pitch, the view centre moves back by the same
  // 1, and each cell comes from 6 places further on, one row of the old grid.
  ASSERT_EQ(crop_work(0, 1, 5, 4), 1);
  EXPECT_EQ(g.ny, 4);
  EXPECT_DOUBLE_EQ(g.origin_y, 1.0);
  EXPECT_DOUBLE_EQ(g_view.centre[1], centre_y - 1);
  EXPECT_DOUBLE_EQ(g_work_box.min_y, 1.0);
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_EQ(g.z[i], before[i + 6]);
  EXPECT_EQ(crop_work(2, 2, 2, 3), 0);  // not a lattice of 2 x 2
}

TEST_F(GridEditsTest, QuarterTurnsAndMirrors) {
  ASSERT_TRUE(make_block(100, 50, 1.0, 0.0, 0.0, 10.0, 20.0));
  shape_work();
  WorkGrid& g = g_work_grid;
  const std::vector<float> start = heights();
  // Kept because the turn changes g.max_y. Y runs from 20 to 20 + 49 = 69, so the turned X runs
  // from -69 to -20.
  const double max_y = g.max_y;
  g_rotate_case = ROTATE_PLUS_90;
  ASSERT_EQ(run_rotate_command(), 1);
  EXPECT_EQ(g.nx, 50);
  EXPECT_EQ(g.ny, 100);
  EXPECT_DOUBLE_EQ(g.origin_x, -max_y);
  EXPECT_DOUBLE_EQ(g.origin_y, 10.0);
  EXPECT_DOUBLE_EQ(g.max_x, -20.0);
  // (x, y) -> (-y, x): the old cell (row 0, column 0) at (10, 20) is now at (-20, 10).
  EXPECT_EQ(g.z[0 * 50 + 49], start[0]);
  // "C" brings the lattice and heights back, and again the turned work.
  swap_work_backup();
  EXPECT_EQ(g.nx, 100);
  EXPECT_DOUBLE_EQ(g.origin_x, 10.0);
  EXPECT_EQ(heights(), start);
  swap_work_backup();
  EXPECT_EQ(g.nx, 50);
  EXPECT_DOUBLE_EQ(g.origin_x, -max_y);
  // Three more turns make four in all, a full circle, which must restore size, origin and every
  // height exactly.
  for (int k = 0; k < 3; ++k) ASSERT_EQ(run_rotate_command(), 1);
  EXPECT_EQ(g.nx, 100);
  EXPECT_DOUBLE_EQ(g.origin_x, 10.0);
  EXPECT_DOUBLE_EQ(g.origin_y, 20.0);
  EXPECT_EQ(heights(), start);
  // Each of these undoes itself when run twice.
  for (int k : {ROTATE_180, MIRROR_X, MIRROR_Y}) {
    g_rotate_case = k;
    ASSERT_EQ(run_rotate_command(), 1);
    ASSERT_EQ(run_rotate_command(), 1);
    EXPECT_EQ(heights(), start) << k;
    EXPECT_DOUBLE_EQ(g.origin_x, 10.0) << k;
  }
  g_rotate_case = MIRROR_X;
  ASSERT_EQ(run_rotate_command(), 1);
  // Mirrored in X, column 0 lands in column 99, and the old right edge at 10 + 99 = 109 becomes
  // the left edge at -109.
  EXPECT_EQ(g.z[99], start[0]);
  EXPECT_DOUBLE_EQ(g.origin_x, -109.0);
}

TEST_F(GridEditsTest, MoveTranslatesOrReOrigins) {
  ramp(4, 3);
  WorkGrid& g = g_work_grid;
  g.bottom_z = g.lowest_z = -3;
  g.z[0] = -3;
  save_work_backup();
  // Mode 2 puts the low corner of the work at the target. X and Y are already at 0, so only Z
  // changes: the bottom rises from -3 to 0 and the peak from 30 to 33.
  g_move_mode = 2;
  g_move_target[0] = g_move_target[1] = g_move_target[2] = 0;
  move_work();
  EXPECT_FLOAT_EQ(g.z[0], 0.0f);
  EXPECT_FLOAT_EQ(g.z[3], 33.0f);
  EXPECT_DOUBLE_EQ(g.lowest_z, 0.0);
  EXPECT_DOUBLE_EQ(g.top_z, 33.0);
  EXPECT_DOUBLE_EQ(g.max_x, 3.0);
  save_work_backup();
  // Mode 1 adds the delta to the current position: max_y goes from 2 to 1 and the bottom from 0 to
  // 2.
  g_move_mode = 1;
  g_move_delta[0] = 5;
  g_move_delta[1] = -1;
  g_move_delta[2] = 2;
  move_work();
  EXPECT_DOUBLE_EQ(g.origin_x, 5.0);
  EXPECT_DOUBLE_EQ(g.max_y, 1.0);
  EXPECT_FLOAT_EQ(g.z[0], 2.0f);
  EXPECT_DOUBLE_EQ(g.bottom_z, 2.0);
}

TEST_F(GridEditsTest, TurnOverMirrorsAndInverts) {
  ramp(7, 2);  // 0..30 by column, bottom 0
  WorkGrid& g = g_work_grid;
  g.attr[0] = CELL_PAINT | 0x04 | 0x20;
  g_turn_keep_pen = 1;
  ASSERT_EQ(turn_work_over(1), 1);
  // The column order is reversed and each height becomes 40 minus the old one. The former peak of
  // 30 ends at 10 in column 0, and the former low end at 40 in column 6.
  for (int32_t c = 0; c < 7; ++c) EXPECT_FLOAT_EQ(g.z[c], 40.0f - 5.0f * (6 - c)) << c;
  EXPECT_FLOAT_EQ(g.z[6], 40.0f);
  EXPECT_FLOAT_EQ(g.z[0], 10.0f);
  EXPECT_DOUBLE_EQ(g.top_z, 40.0);
  EXPECT_EQ(g.attr[6], 0x04);  // only the pen kept
}

}  // namespace
