/*
 * Checks the offsetting of work heights by a ball or flat disc, for the whole grid or marked
 * cells, inline and with several threads. Small grids with a single spike keep the expected
 * heights easy to derive, while the larger shaped grids compare runs with each other. The tests
 * save a backup before each call that offsets the grid directly; run_offset_command is called
 * without one and must leave a backup of its own. Shape, thread count and escape hook are globals
 * set before the call.
 */
#include <cmath>

#include "records/run_state.h"
#include "mesh_fixture.h"

using namespace worktest;

namespace {

class GridOffsetTest : public MeshTest {
 protected:
  // The heights are all equal, yet the state is set to shaped, since the caller goes on to alter
  // single cells.
  void shaped_floor(int32_t nx, int32_t ny, float floor = 0.0f) {
    ASSERT_TRUE(make_block(nx, ny, 1.0, floor));
    g_work_grid.state = WORK_SHAPED;
  }
  float& at(int32_t row, int32_t col) { return g_work_grid.z[row * g_work_grid.nx + col]; }
};

TEST_F(GridOffsetTest, BallOverASpike) {
  shaped_floor(9, 9);
  at(4, 4) = 10.0f;
  save_work_backup();
  ASSERT_EQ(offset_work(1.0f), 1);
  for (int32_t r = 0; r < 9; ++r)
    for (int32_t c = 0; c < 9; ++c) {
      int d = std::abs(r - 4) + std::abs(c - 4);
      // A ball of radius 1 adds sqrt(1 - d * d) at distance d: 10 + 1 = 11 on the spike and 10 + 0
      // = 10 on its four neighbours. Diagonal cells are 1.41 away, out of reach, and get the floor
      // plus 1.
      float expect = d == 0 ? 11.0f : d == 1 && (r == 4 || c == 4) ? 10.0f : 1.0f;
      EXPECT_FLOAT_EQ(at(r, c), expect) << r << "," << c;
    }
  EXPECT_DOUBLE_EQ(g_work_grid.top_z, 11.0);
}

TEST_F(GridOffsetTest, FlatDiscSpreadsAStep) {
  shaped_floor(9, 9);
  at(4, 4) = 1.0f;
  g_offset_shape = OFFSET_FLAT;
  save_work_backup();
  ASSERT_EQ(offset_work(2.0f), 1);
  for (int32_t r = 0; r < 9; ++r)
    for (int32_t c = 0; c < 9; ++c) {
      int d2 = (r - 4) * (r - 4) + (c - 4) * (c - 4);
      // A flat disc carries the height sideways and adds nothing to it. Squared distances up to 4
      // take in 13 cells, those exactly 2 away included.
      EXPECT_FLOAT_EQ(at(r, c), d2 <= 4 ? 1.0f : 0.0f) << r << "," << c;
    }
  // The same disc taken back shrinks the plateau to the cell it came from.
  save_work_backup();
  g_work_grid.lowest_z = 0;
  // A negative flat offset takes the lowest height within the disc. Only the centre has its whole
  // disc on the plateau: from the cell beside it, the disc already reaches 3 cells out, where the
  // floor is 0.
  ASSERT_EQ(offset_work(-2.0f), 1);
  for (size_t i = 0; i < g_work_grid.cell_count; ++i)
    ASSERT_FLOAT_EQ(g_work_grid.z[i], i == 4 * 9 + 4 ? 1.0f : 0.0f) << i;
}

TEST_F(GridOffsetTest, UniformWorkAndZeroOffsets) {
  shaped_floor(6, 5, 3.0f);
  g_work_grid.z[7] = 4.0f;
  const std::vector<float> start = heights();
  save_work_backup();
  // A zero offset has to leave even the single raised cell exactly as it was.
  offset_work(0.0f);
  EXPECT_EQ(heights(), start);
  // Uniform heights: flat changes nothing, ball shifts by r.
  for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.z[i] = 3.0f;
  g_offset_shape = OFFSET_FLAT;
  save_work_backup();
  offset_work(1.5f);
  for (float v : heights()) ASSERT_FLOAT_EQ(v, 3.0f);
  g_offset_shape = OFFSET_BALL;
  save_work_backup();
  offset_work(1.5f);
  for (float v : heights()) ASSERT_FLOAT_EQ(v, 4.5f);
}

TEST_F(GridOffsetTest, NegativeBallLowersTheBottom) {
  shaped_floor(7, 7, 0.0f);
  g_work_grid.lowest_z = 0;
  at(3, 3) = 5.0f;
  save_work_backup();
  ASSERT_EQ(offset_work(-2.0f), 1);
  EXPECT_DOUBLE_EQ(g_work_grid.bottom_z, -2.0);
  EXPECT_DOUBLE_EQ(g_work_grid.lowest_z, -2.0);
  // The thin spike lets the ball down beside it: the floor at distance 1.
  EXPECT_FLOAT_EQ(at(3, 3), static_cast<float>(-2 * std::sqrt(0.75)));
  EXPECT_FLOAT_EQ(at(0, 0), -2.0f);
}

TEST_F(GridOffsetTest, BandsSplitTheRows) {
  // Bands are half-open and meet without gap or overlap. 100 rows do not divide by 3, so the bands
  // have 33, 33 and 34 rows.
  const int32_t expect[3][2] = {{0, 33}, {33, 66}, {66, 100}};
  for (int32_t i = 0; i < 3; ++i) {
    OffsetBand b = offset_band(i, 3, 100);
    EXPECT_EQ(b.first_row, expect[i][0]);
    EXPECT_EQ(b.end_row, expect[i][1]);
  }
}

TEST_F(GridOffsetTest, ResultDoesNotDependOnTheThreadCount) {
  for (int shape : {OFFSET_BALL, OFFSET_FLAT}) {
    for (float r : {2.7f, -1.3f}) {
      std::vector<float> first;
      for (int threads : {0, 1, 3, 8}) {
        ASSERT_TRUE(make_block(37, 29, 0.5, 0.0));
        shape_work();
        g_offset_shape = shape;
        g_settings.define.multi_thread = threads;
        save_work_backup();
        ASSERT_EQ(offset_work(r), 1);
        // The run with 0 threads sets the reference and the others must equal it exactly, without
        // tolerance. The grid is rebuilt each time, so each run starts from the same heights.
        if (first.empty()) first = heights();
        else ASSERT_EQ(heights(), first) << shape << " " << r << " threads " << threads;
      }
    }
  }
}

TEST_F(GridOffsetTest, EscapeEndsTheOffsetWithValidHeights) {
  for (int threads : {0, 4}) {
    g_settings.define.multi_thread = threads;
    // Both runs need the same starting work: the first supplies the completed result, the second
    // is interrupted, and its cells are compared with both sets.
    auto fresh = [] {
      EXPECT_TRUE(make_block(40, 40, 0.5, 0.0));
      shape_work();
      save_work_backup();
    };
    fresh();
    const std::vector<float> before = heights();
    g_hook_offset_escape = [] { return 0; };
    ASSERT_EQ(offset_work(3.0f), 1);
    const std::vector<float> full = heights();
    fresh();
    g_hook_offset_escape = [] { return 1; };
    int done = offset_work(3.0f);
    // Each cell holds its old height or its offset one, never anything else.
    for (size_t i = 0; i < g_work_grid.cell_count; ++i)
      ASSERT_TRUE(g_work_grid.z[i] == before[i] || g_work_grid.z[i] == full[i]) << threads << " " << i;
    // With threads the point where the work stops can vary, so the exact extent is checked for the
    // inline run alone.
    if (threads == 0) {
      // Inline the escape is seen after the first row.
      EXPECT_EQ(done, 0);
      for (int32_t c = 0; c < 40; ++c) EXPECT_EQ(g_work_grid.z[c], full[c]);
      for (size_t i = 40; i < g_work_grid.cell_count; ++i) ASSERT_EQ(g_work_grid.z[i], before[i]);
    }
  }
}

TEST_F(GridOffsetTest, MarkedCellsOffset) {
  shaped_floor(9, 9);
  WorkGrid& g = g_work_grid;
  at(4, 4) = 2.0f;
  g.attr[4 * 9 + 4] = CELL_PAINT;
  g.attr[4 * 9 + 5] = CELL_PAINT;
  g_settings.define.offset_value = 1.0f;
  save_work_backup();
  ASSERT_EQ(offset_marked_region(), 1);
  // Only the marked neighbour rises to the ball around the spike.
  EXPECT_FLOAT_EQ(at(4, 4), 3.0f);
  // The floor under the ball gives 0 + 1 = 1, but the spike one cell away gives 2 + 0 = 2, and the
  // higher wins. The cell on the other side is just as near but unmarked, so it stays at 0.
  EXPECT_FLOAT_EQ(at(4, 5), 2.0f);
  EXPECT_FLOAT_EQ(at(4, 3), 0.0f);
  EXPECT_EQ(g_paint_state, 0);

  shaped_floor(9, 9);
  at(4, 4) = 2.0f;
  g.attr[4 * 9 + 4] = CELL_PAINT;
  save_work_backup();
  // Here the marked cell is the source and its unmarked neighbours may rise. The rest of the floor
  // is not lifted by the radius, so (3, 3) stays at 0. The offset value is still 1 from above.
  ASSERT_EQ(offset_from_marked_cells(), 1);
  EXPECT_FLOAT_EQ(at(4, 4), 3.0f);
  EXPECT_FLOAT_EQ(at(4, 3), 2.0f);
  EXPECT_FLOAT_EQ(at(3, 4), 2.0f);
  EXPECT_FLOAT_EQ(at(3, 3), 0.0f);  // outside the disc
  EXPECT_EQ(g.attr[4 * 9 + 3], 0);
}

TEST_F(GridOffsetTest, ParameterCodes) {
  struct Case {
    int code, shape, marked, onto;
  } cases[] = {{1, OFFSET_BALL, 0, 0}, {2, OFFSET_BALL, 1, 0}, {3, OFFSET_BALL, 1, 1},
               {21, OFFSET_FLAT, 0, 0}, {22, OFFSET_FLAT, 1, 0}, {23, OFFSET_FLAT, 1, 1},
               {11, OFFSET_VERTICAL, 0, 1}, {12, OFFSET_VERTICAL, 1, 1}, {7, OFFSET_VERTICAL, 1, 1}};
  // Nothing is reset between codes, so each has to override what the one before left: 21 must
  // clear both flags that 3 set. The last case, 7, expects the same values as 12 just before it.
  for (const Case& c : cases) {
    apply_offset_code(c.code);
    EXPECT_EQ(g_offset_shape, c.shape) << c.code;
    EXPECT_EQ(g_offset_marked_only, c.marked) << c.code;
    EXPECT_EQ(g_offset_onto_all, c.onto) << c.code;
  }
}

TEST_F(GridOffsetTest, CommandShiftsAUniformBlockAndSkipsFlat) {
  ASSERT_TRUE(make_block(5, 5, 1.0, 4.0));
  g_settings.define.offset_value = 2.0f;
  g_offset_shape = OFFSET_FLAT;
  run_offset_command();
  EXPECT_FLOAT_EQ(g_work_grid.z[0], 4.0f);  // flat on an uncut block: nothing
  g_offset_shape = OFFSET_BALL;
  run_offset_command();
  EXPECT_FLOAT_EQ(g_work_grid.z[0], 6.0f);  // a uniform block is shifted
  EXPECT_EQ(g_work_grid.state, WORK_UNIFORM);
  // The swap returns the height of 4 from before the shift, which shows that the command saved the
  // backup itself.
  swap_work_backup();
  EXPECT_FLOAT_EQ(g_work_grid.z[0], 4.0f);
}

}  // namespace
