/*
 * Checks how a reference model, either a basic model to compare the work with or a model to merge
 * into it, reaches the work's lattice, and what is then done with it: merging, painting
 * differences, widening paint and probing the gap. Tests first lay out a flat work, then load a
 * file or fill the reference grid by hand, because that grid shares the work's lattice. Results
 * are read back from globals, with cells indexed row * nx + column.
 */
#include <cmath>

#include "records/run_state.h"
#include "mesh_fixture.h"

using namespace worktest;

namespace {

class ReferenceModelTest : public MeshTest {
 protected:
  void flat(int32_t nx, int32_t ny, double pitch, float z) {
    ASSERT_TRUE(make_block(nx, ny, pitch, z));
    g_work_grid.state = WORK_SHAPED;
    g_work_grid.lowest_z = 0;
  }
  float* basic() {
    EXPECT_EQ(alloc_basic_grid(), 1);
    return g_basic_grid;
  }
};

TEST_F(ReferenceModelTest, BasicDmfOfAnotherPitchIsResampled) {
  TempDir dir;
  // A 3 x 3 mm model at pitch 1 saved, then laid on a 9 x 9 work at 0.5.
  flat(4, 4, 1.0, 2.0f);
  std::string path = dir.file("basic.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  flat(9, 9, 0.5, 5.0f);
  // Moving the origin after the block is made leaves the derived lattice values stale until
  // derive_work_lattice runs. Column c now lies at x = -1 + 0.5 * c, so column 2 is x = 0 and
  // column 8 is x = 3.
  g_work_grid.origin_x = -1.0;
  derive_work_lattice();
  g_loading_merge_model = 0;
  ASSERT_EQ(load_reference_model(nullptr, path.c_str(), &g_basic_grid), 1);
  EXPECT_EQ(g_reference_file_kind, 1);
  EXPECT_EQ(g_basic_grid[0], NO_SURFACE_Z);      // x = -1: outside the model
  EXPECT_EQ(g_basic_grid[1], NO_SURFACE_Z);      // x = -0.5
  EXPECT_FLOAT_EQ(g_basic_grid[2], 2.0f);        // x = 0
  EXPECT_FLOAT_EQ(g_basic_grid[6 * 9 + 8], 2.0f);  // x = 3, y = 3: the far corner
  EXPECT_EQ(g_basic_grid[8 * 9 + 4], NO_SURFACE_Z);  // y = 4 lies beyond it
  // Unknown kinds and broken files fail with no grid left.
  std::string junk = dir.file("junk.dmf");
  write_bytes(junk, "short");
  // g_basic_grid still holds the grid of the successful load here, so a failed load must also drop
  // the old grid and clear the caller's pointer.
  EXPECT_EQ(load_reference_model(nullptr, junk.c_str(), &g_basic_grid), 0);
  EXPECT_EQ(g_basic_grid, nullptr);
  EXPECT_EQ(load_reference_model(nullptr, dir.file("a.xyz").c_str(), &g_basic_grid), 0);
  g_loading_merge_model = 1;
  EXPECT_EQ(load_reference_model(nullptr, junk.c_str(), &g_merge_grid), 0);
  EXPECT_EQ(g_merge_grid, nullptr);
  g_loading_merge_model = 0;
}

TEST_F(ReferenceModelTest, MergeHigherAndLowerWins) {
  flat(3, 1 + 1, 1.0, 5.0f);
  WorkGrid& g = g_work_grid;
  g.bottom_z = 1.0;
  // Against a work of 5 with its bottom at 1, these are a higher, a lower, a too low, a missing,
  // an equal and another higher value.
  const float merge[6] = {7, 3, 0.5f, NO_SURFACE_Z, 5, 9};
  g_merge_grid = static_cast<float*>(std::malloc(sizeof merge));
  std::memcpy(g_merge_grid, merge, sizeof merge);
  merge_model(-1);
  const float lower[6] = {5, 3, 5, 5, 5, 5};  // 0.5 lies below the bottom
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(g.z[i], lower[i]) << i;
  EXPECT_DOUBLE_EQ(g.top_z, 5.0);
  // The second merge reads the same g_merge_grid but starts from the result of the first: cell 0
  // rises from 5 to 7, while cell 1 stays at 3.
  merge_model(1);
  const float higher[6] = {7, 3, 5, 5, 5, 9};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(g.z[i], higher[i]) << i;
  EXPECT_DOUBLE_EQ(g_work_box.max_z, 9.0);
}

TEST_F(ReferenceModelTest, DifferencePaintByHeight) {
  // With keep 0 recolor is on and an old mark within the margin is cleared; with keep 1 it
  // survives. The work is rebuilt in each pass, so marks do not carry over.
  for (int keep : {0, 1}) {
    flat(4, 1 + 1, 1.0, 0.0f);
    WorkGrid& g = g_work_grid;
    float* b = basic();
    std::fill(b, b + g.cell_count, 10.0f);
    b[3] = NO_SURFACE_Z;
    g.z[0] = 10.02f;  // marked
    g.z[1] = 10.005f; // within the margin: loses its old mark unless kept
    g.z[2] = 10.0f;
    g.z[3] = 50.0f;   // no basic surface: never marked
    g.attr[1] = CELL_PAINT;
    g_settings.define.difference = DifferenceSettings{};
    g_settings.define.difference.area = 1;
    g_settings.define.difference.margin = 0.01;
    g_settings.define.difference.recolor = keep ? 0 : 1;
    // Starting at 7 shows that 0 is really written to unmarked cells, not just left there.
    std::vector<int32_t> flags(g.cell_count, 7);
    paint_differences(nullptr, flags.data());
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(g.attr[0] & CELL_PAINT, CELL_PAINT);
    EXPECT_EQ(g.attr[1] & CELL_PAINT, keep ? CELL_PAINT : 0) << keep;
    EXPECT_EQ(g.attr[3], 0);
    EXPECT_EQ(g_paint_state, 2);
  }
}

TEST_F(ReferenceModelTest, DifferencePaintAlongTheNormalWithAPen) {
  flat(9, 9, 1.0, 0.0f);
  WorkGrid& g = g_work_grid;
  float* b = basic();
  std::fill(b, b + g.cell_count, 0.0f);
  g.z[4 * 9 + 4] = 0.5f;  // a bump above a flat basic floor
  g_settings.define.difference = DifferenceSettings{};
  g_settings.define.difference.direction = 1;
  g_settings.define.difference.margin = 0.2;
  g_settings.define.difference.color_mode = 1;
  g_settings.define.difference.pen = 3;
  std::vector<int32_t> flags(g.cell_count);
  paint_differences(nullptr, flags.data());
  for (size_t i = 0; i < g.cell_count; ++i) EXPECT_EQ(flags[i], i == 4 * 9 + 4 ? 1 : 0) << i;
  EXPECT_EQ(g.attr[4 * 9 + 4] & CELL_PEN_MASK, g_pen_codes[3]);
  // Unmarking removes only the chosen pen.
  uint8_t other = g_pen_codes[2] | CELL_PAINT, same = g_pen_codes[3] | CELL_PAINT;
  // unmark_difference_cell goes by the colour mode and pen still set above: the cell of pen 2 is
  // left alone, the one of pen 3 loses its pen code but keeps CELL_PAINT.
  unmark_difference_cell(other);
  unmark_difference_cell(same);
  EXPECT_EQ(other, g_pen_codes[2] | CELL_PAINT);
  EXPECT_EQ(same, CELL_PAINT);
}

TEST_F(ReferenceModelTest, EmphasisCountsTheHeightDifference) {
  flat(11, 11, 0.5, 0.0f);
  WorkGrid& g = g_work_grid;
  g.attr[5 * 11 + 5] = CELL_PAINT;
  // Pen number 99 works on CELL_PAINT instead of a pen code. A reach of 1.0 mm at pitch 0.5 is two
  // cells, so columns 3 to 7 are painted.
  emphasize_pen_paint(99, 1.0);
  for (int32_t c = 0; c < 11; ++c)
    EXPECT_EQ(g.attr[5 * 11 + c] & CELL_PAINT, std::abs(c - 5) <= 2 ? CELL_PAINT : 0) << c;
  // On a steep wall the height difference cuts the reach short.
  flat(11, 11, 0.5, 0.0f);
  // Each column stands 2 mm above the one before it, more than the 1.0 mm reach, while cells
  // within a column are level and 0.5 mm apart.
  for (int32_t r = 0; r < 11; ++r)
    for (int32_t c = 0; c < 11; ++c) g.z[r * 11 + c] = 2.0f * c;
  g.attr[5 * 11 + 5] = g_pen_codes[4];
  emphasize_pen_paint(4, 1.0);
  for (int32_t c = 0; c < 11; ++c)
    EXPECT_EQ(g.attr[5 * 11 + c] & CELL_PEN_MASK, c == 5 ? g_pen_codes[4] : 0) << c;
  EXPECT_EQ(g.attr[4 * 11 + 5] & CELL_PEN_MASK, g_pen_codes[4]);  // along the wall
}

TEST_F(ReferenceModelTest, ProbeFindsTheNearbyWall) {
  flat(11, 11, 1.0, 3.0f);
  WorkGrid& g = g_work_grid;
  float* b = basic();
  for (int32_t r = 0; r < 11; ++r)
    for (int32_t c = 0; c < 11; ++c) b[r * 11 + c] = c >= 6 ? 10.0f : 0.0f;
  b[0] = NO_SURFACE_Z;
  float diff = 0, dist = 0;
  double wp[3], bp[3];
  g_probe_cell[0] = 5;
  g_probe_cell[1] = 5;
  // The work at 3 is 3 above the basic floor straight below, but the step at column 6 is only 1
  // away sideways. The point found is on that step at the work's own height, x = 6 and z = 3, not
  // at its top of 10.
  ASSERT_EQ(probe_difference_in_memory(diff, dist, wp, bp), 0);
  EXPECT_FLOAT_EQ(diff, 3.0f);
  EXPECT_FLOAT_EQ(dist, 1.0f);
  EXPECT_DOUBLE_EQ(bp[0], 6.0);
  EXPECT_DOUBLE_EQ(bp[2], 3.0);
  g_probe_cell[0] = 0;
  g_probe_cell[1] = 0;
  // Code 2 means the basic model has no surface at the cell; code 1 means the cell is off the
  // lattice, whose last index is 10.
  EXPECT_EQ(probe_difference_in_memory(diff, dist, wp, bp), 2);
  g_probe_cell[0] = 11;
  EXPECT_EQ(probe_difference_in_memory(diff, dist, wp, bp), 1);
  // Within a pitch the height difference is the distance.
  g.z[2 * 11 + 2] = 0.4f;
  g_probe_cell[0] = g_probe_cell[1] = 2;
  ASSERT_EQ(probe_difference_in_memory(diff, dist, wp, bp), 0);
  EXPECT_FLOAT_EQ(dist, 0.4f);
}

TEST_F(ReferenceModelTest, MergeCommandFromStl) {
  TempDir dir;
  flat(11, 11, 1.0, 2.0f);
  std::string path = dir.file("merge.stl");
  write_bytes(path, binary_stl(box_mesh(2, 2, 0, 4, 4, 6)));
  g_merge_model_path = path;
  g_merge_direction = 1;
  ASSERT_EQ(run_merge_command(nullptr), 1);
  EXPECT_EQ(g_merge_grid, nullptr);
  EXPECT_EQ(g_loading_merge_model, 0);
  EXPECT_FLOAT_EQ(g_work_grid.z[3 * 11 + 3], 6.0f);
  EXPECT_FLOAT_EQ(g_work_grid.z[8 * 11 + 8], 2.0f);
  // The command saved the work before merging, so swapping brings back the height 2.
  swap_work_backup();
  EXPECT_FLOAT_EQ(g_work_grid.z[3 * 11 + 3], 2.0f);
}

}  // namespace

namespace {

int fake_module(const char* path) { return std::strstr(path, ".xyz") ? 1 : -1; }
void fake_size(int, const char*, double max[3], double min[3], double& pitch) {
  min[0] = min[1] = 0;
  max[0] = max[1] = 2;  // a 2 x 2 mm model at the work pitch
  // With a pitch of 0 the model takes the work's pitch of 1, so 2 mm gives 3 x 3 nodes, indexes 0
  // to 2.
  pitch = 0;
}
void fake_load(int, const char*, double, int nx, int ny, float* heights, uint8_t* attrs) {
  for (int i = 0; i < nx * ny; ++i) {
    heights[i] = 7.0f;
    attrs[i] = 0xFF;
  }
}

TEST_F(ReferenceModelTest, PluginModelIsLaidOnTheLattice) {
  flat(5, 5, 1.0, 1.0f);
  auto* m = g_hook_reference_plugin_module;
  auto* s = g_hook_reference_plugin_size;
  auto* l = g_hook_reference_plugin_load;
  g_hook_reference_plugin_module = fake_module;
  g_hook_reference_plugin_size = fake_size;
  g_hook_reference_plugin_load = fake_load;
  ASSERT_EQ(load_reference_model(nullptr, "model.xyz", &g_basic_grid), 1);
  EXPECT_EQ(g_reference_file_kind, 7);
  EXPECT_FLOAT_EQ(g_basic_grid[2 * 5 + 2], 7.0f);
  EXPECT_EQ(g_basic_grid[3 * 5 + 3], NO_SURFACE_Z);
  EXPECT_EQ(load_reference_model(nullptr, "model.abc", &g_basic_grid), 0);
  g_hook_reference_plugin_module = m;
  g_hook_reference_plugin_size = s;
  g_hook_reference_plugin_load = l;
}

}  // namespace
