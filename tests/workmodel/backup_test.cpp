/*
 * Takes the global work grid through the choice of a pitch, thinning, and backup with undo and
 * redo, and checks the grid, the settings and the run state afterwards. Saving stores the current
 * work, and swapping exchanges it with the live one, so a first swap undoes and a second one
 * redoes. Tests that thin or restore a grid follow that step with complete_work_resize, passing 1
 * after thinning and 0 after a swap. The backup is usable only as long as the main layers it
 * belongs to have not been reallocated.
 */
#include <cstring>

#include "app/control_point.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "work_fixture.h"

using namespace worktest;

using BackupTest = WorkTest;

TEST_F(BackupTest, AutomaticPitchTable) {
  // The automatic choice takes the finest pitch whose node count fits. A side has extent / pitch +
  // 1 nodes, so 1000 at pitch 8 gives 126. The previous pitch goes in as the fallback for a box
  // that is too large for the available pitches.
  struct Case {
    double dx, dy;
    int auto_pitch;
    double minimum, before, expect;
  } cases[] = {
      {100, 100, 1, 0.001, 1.0, 1.0},     // 101 x 101; 0.5 would be 201 x 201
      {1000, 1000, 1, 0.001, 1.0, 8.0},   // 126 x 126; 7 would be 144 x 144
      {2000, 2000, 1, 0.001, 3.0, 3.0},   // nothing fits: the previous pitch
      {30, 30, 1, 0.3, 1.0, 0.3},         // 0.25 raised to the minimum
      {30, 30, 1, 0.0, 1.0, 0.25},
      {30, 30, 0, 0.3, 0.2, 0.2},         // a fixed pitch ignores the minimum
      {0, 0, 1, 0.001, 1.0, 0.001},       // a flat box: 2 x 2 nodes at the finest pitch
  };
  for (const Case& c : cases) {
    g_settings.define.pitch_work_auto = c.auto_pitch;
    g_settings.define.minimum_pitch_work = c.minimum;
    g_settings.define.pitch_work = c.before;
    g_settings.define.pitch_move_auto = 1;
    g_settings.define.pitch_move_factor = 2.0;
    g_work_box = {0, 0, 0, c.dx, c.dy, 10};
    choose_work_pitch();
    EXPECT_DOUBLE_EQ(g_work_grid.pitch, c.expect) << c.dx;
    EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, c.expect);
    EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 2.0 * c.expect);
  }
}

TEST_F(BackupTest, ThinningTable) {
  // Every fifth column is kept. 101 columns end on column 100, itself a multiple of 5, so the edge
  // option adds nothing. 103 columns end on 102, which is lost without the option and becomes a
  // 22nd column with it.
  struct Case {
    int32_t nx, ny, x_add;
    int32_t expect_nx, expect_ny, last_source_col;
  } cases[] = {
      {101, 51, 0, 21, 11, 100}, {101, 51, 1, 21, 11, 100},
      {103, 51, 0, 21, 11, 100}, {103, 51, 1, 22, 11, 102},
  };
  for (const Case& c : cases) {
    reset_work_grid();
    ASSERT_TRUE(make_block(c.nx, c.ny, 1.0, 30.0));
    WorkGrid& g = g_work_grid;
    // Each height encodes its source as column + 1000 * row, so a thinned node shows where it came
    // from. The largest value, 50102, is still exact in a float.
    for (int32_t r = 0; r < c.ny; ++r)
      for (int32_t col = 0; col < c.nx; ++col) g.z[r * c.nx + col] = static_cast<float>(col + 1000 * r);
    g.state = WORK_SHAPED;
    g_settings.define.thin.count = 5;
    g_settings.define.thin.x_edge = c.x_add;
    g_settings.define.thin.y_edge = 1;
    save_work_backup();
    thin_work_grid();
    complete_work_resize(1);
    EXPECT_EQ(g.nx, c.expect_nx);
    EXPECT_EQ(g.ny, c.expect_ny);
    EXPECT_EQ(g.pitch, 5.0);
    EXPECT_EQ(g.cell_count, static_cast<size_t>(c.expect_nx) * c.expect_ny);
    EXPECT_DOUBLE_EQ(g.max_x, (c.expect_nx - 1) * 5.0);
    EXPECT_EQ(g.z[1 * g.nx + 2], 10.0f + 5000.0f);  // row 5, column 10 of the old lattice
    EXPECT_EQ(g.z[g.nx - 1], static_cast<float>(c.last_source_col));
    EXPECT_EQ(g.state, WORK_SHAPED);
    EXPECT_EQ(g_settings.define.pitch_work, 5.0);
  }
}

TEST_F(BackupTest, ThinnedUniformBlockStaysUniform) {
  ASSERT_TRUE(make_block(51, 51, 1.0, 30.0));
  thin_work_grid();
  complete_work_resize(1);
  EXPECT_EQ(g_work_grid.state, WORK_UNIFORM);
  EXPECT_EQ(g_work_grid.top_z, 30.0);
}

TEST_F(BackupTest, UndoAndRedoRestoreTheWholeWork) {
  ASSERT_TRUE(make_block(103, 51, 0.5, 30.0, 0.0, 2.0, 3.0));
  WorkGrid& g = g_work_grid;
  shape_work();
  g_control_point = {1, 2, 3};
  g_paint_state = 1;
  g_work_origin[0] = 10;
  g_work_origin[2] = -5;
  // Copies are needed because the live layers are overwritten and swapped below.
  std::vector<float> before(g.z, g.z + g.cell_count);
  std::vector<uint8_t> attr_before(g.attr, g.attr + g.cell_count);
  double top_before = g.top_z;
  save_work_backup();

  // A "run" then thinning.
  g_control_point = {7, 8, 9};
  g_paint_state = 2;
  g_work_origin[0] = 0;
  g_work_origin[2] = 0;
  // A marker in the first cell. Thinning keeps that cell, so finding -1 there after the redo
  // proves that the changed work came back.
  g.z[0] = -1.0f;
  thin_work_grid();
  complete_work_resize(1);
  ASSERT_EQ(g.nx, 22);
  double centre_x = g_view.centre[0];

  swap_work_backup();  // undo
  complete_work_resize(0);
  EXPECT_EQ(g.nx, 103);
  EXPECT_EQ(g.ny, 51);
  EXPECT_EQ(g.pitch, 0.5);
  EXPECT_EQ(g.cell_count, 103u * 51);
  EXPECT_EQ(g.top_z, top_before);
  EXPECT_EQ(g.lowest_z, g.bottom_z);
  EXPECT_EQ(std::memcmp(g.z, before.data(), before.size() * 4), 0);
  EXPECT_EQ(std::memcmp(g.attr, attr_before.data(), attr_before.size()), 0);
  EXPECT_EQ(g_control_point.x, 1);
  EXPECT_EQ(g_control_point.z, 3);
  EXPECT_EQ(g_paint_state, 1);
  EXPECT_EQ(g_work_origin[0], 10);
  EXPECT_EQ(g_work_origin[2], -5);
  EXPECT_EQ(g_view.centre[0], centre_x);  // same origin: the view centre stays
  // Line numbers are expected to be cleared by the restore, not brought back with the heights.
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_EQ(g.nc_line[i], 0);

  swap_work_backup();  // redo
  complete_work_resize(0);
  EXPECT_EQ(g.nx, 22);
  EXPECT_EQ(g.pitch, 2.5);
  EXPECT_EQ(g.z[0], -1.0f);
  EXPECT_EQ(g_control_point.x, 7);
  EXPECT_EQ(g_paint_state, 2);
  EXPECT_EQ(g_work_origin[0], 0);
}

TEST_F(BackupTest, SwapRestoresAWiderRowThanTheBuffersHold) {
  ASSERT_TRUE(make_block(3000, 10, 1.0, 30.0));
  WorkGrid& g = g_work_grid;
  shape_work();
  save_work_backup();
  // A work of the same cell count but narrow rows takes the same main layers.
  g.nx = 10;
  g.ny = 3000;
  ASSERT_TRUE(alloc_work_grids(1));
  derive_work_lattice();
  ASSERT_TRUE(work_backup_valid());
  swap_work_backup();
  complete_work_resize(0);
  ASSERT_EQ(g.nx, 3000);
  // Row-wise users of the scratch row (the integer writer) see the full row.
  g_settings.dmf_data.value_type_int = 1;
  TempDir dir;
  EXPECT_EQ(save_dmf(dir.file("wide.dmf").c_str()), 1);
  // Index 3001 is nx + 1, so the row buffer must hold at least two entries more than there are
  // columns.
  g_grid_row_points[3001] = {1, 1};
}

TEST_F(BackupTest, NothingToUndo) {
  // Without the backup layer: save and "C" do nothing.
  g_settings.dmf_data.backup_enabled = 0;
  ASSERT_TRUE(make_block(10, 10, 1.0, 30.0));
  WorkGrid& g = g_work_grid;
  g.z[3] = 1.0f;
  save_work_backup();
  swap_work_backup();
  // Equal pointers show that the live heights still use the first layer, so no swap took place.
  EXPECT_EQ(g.z, g.z_a);
  EXPECT_EQ(g.z[3], 1.0f);
  EXPECT_FALSE(work_backup_valid());

  // With it, a reallocation of the main layers makes the old backup stale.
  reset_work_grid();
  g_settings.dmf_data.backup_enabled = 1;
  ASSERT_TRUE(make_block(10, 10, 1.0, 30.0));
  EXPECT_TRUE(work_backup_valid());
  // 1600 cells do not fit into layers made for 100, which forces the reallocation. The swap must
  // then leave both the height pointer and the size alone.
  g.nx = 40;
  g.ny = 40;
  ASSERT_TRUE(alloc_work_grids(1));
  EXPECT_FALSE(work_backup_valid());
  float* z = g.z;
  swap_work_backup();
  EXPECT_EQ(g.z, z);
  EXPECT_EQ(g.nx, 40);
}
