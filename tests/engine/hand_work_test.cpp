// Hand-work strokes on a small grid, with the cursor cell given by the test.
#include "app/main_window.h"
#include "view/hand_work.h"
#include "engine_fixture.h"
#include "view/mouse_view.h"

using namespace enginetest;

namespace {

int32_t g_pick_col = 0, g_pick_row = 0, g_pick_ok = 1;
int32_t g_spatula_drag = 0;

int32_t fake_pick(WindowHandle, int32_t* col, int32_t* row) {
  *col = g_pick_ok ? g_pick_col : -1;
  *row = g_pick_ok ? g_pick_row : 0;
  return g_pick_ok;
}

class HandWorkTest : public ::testing::Test {
 protected:
  Work w{10, 10, 0.5, 10.0f};  // 21 x 21 cells
  void SetUp() override {
    reset_all();
    w.bind();
    g_work_grid.state = WORK_UNIFORM;
    g_work_grid.top_z = 10.0;
    reset_hand_work();
    g_hand_work_hooks.pick_cell = fake_pick;
    g_hand_work_hooks.spatula_dragging = [] { return g_spatula_drag; };
    g_hand_stroke.count = 0;
    g_hand_stroke.last_column = g_hand_stroke.last_row = -1;
    g_pick_ok = 1;
    g_spatula_drag = 0;
    g_cursor_pos = g_prev_cursor_pos = Point{100, 100};
    g_mouse_mode = MOUSE_BRUSH;
    g_paint_state = 0;
  }
  void TearDown() override {
    reset_hand_work();
    g_mouse_mode = MOUSE_VIEW_ROTATE;
    g_hand_stroke.count = 0;
  }
  // Moves the cursor to a cell (screen y as given) and strokes.
  void brush_at(int32_t col, int32_t row, double width, int32_t screen_y = 100) {
    g_pick_col = col;
    g_pick_row = row;
    g_prev_cursor_pos = g_cursor_pos;
    g_cursor_pos = Point{100, screen_y};
    brush_stroke(nullptr, width);
  }
  void tool_at(int32_t col, int32_t row, int32_t kind, double amount, double width) {
    g_pick_col = col;
    g_pick_row = row;
    hand_tool_stroke(nullptr, kind, amount, width);
  }
  uint8_t attr(int32_t col, int32_t row) const { return w.attr[static_cast<size_t>(row) * w.nx + col]; }
  float& z(int32_t col, int32_t row) { return w.z[static_cast<size_t>(row) * w.nx + col]; }
};

TEST_F(HandWorkTest, BrushDragPaintsOverlappingSquaresAndAddsOnePointPerCall) {
  brush_at(4, 10, 1.0);  // half = 1 cell
  EXPECT_EQ(g_hand_stroke.count, 1);
  brush_at(9, 10, 1.0);  // five parts in one move
  EXPECT_EQ(g_hand_stroke.count, 2);
  for (int32_t r = 8; r <= 12; ++r)
    for (int32_t c = 2; c <= 11; ++c) {
      const bool inside = r >= 9 && r <= 11 && c >= 3 && c <= 10;
      EXPECT_EQ(attr(c, r) & CELL_PAINT, inside ? 1 : 0) << c << "," << r;
    }
  EXPECT_EQ(g_paint_state, 2);
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
  EXPECT_EQ(g_hand_stroke.last_column, 9);
  const StrokePoint& p = g_hand_stroke.points[1];
  EXPECT_FLOAT_EQ(p.p[0], 4.5f);
  EXPECT_FLOAT_EQ(p.p[1], 5.0f);
  EXPECT_FLOAT_EQ(p.p[2], 10.0f);
  EXPECT_EQ(p.joined, 1);
  // The brush adds a point on every call, also within the same cell.
  brush_at(9, 10, 1.0);
  EXPECT_EQ(g_hand_stroke.count, 3);
  // Off the work: the stroke is interrupted, the next call starts afresh.
  g_pick_ok = 0;
  brush_at(9, 10, 1.0);
  EXPECT_EQ(g_hand_stroke.count, 3);
  EXPECT_EQ(g_hand_stroke.points[2].joined, 0);
  g_pick_ok = 1;
  brush_at(15, 15, 1.0);
  EXPECT_EQ(attr(12, 12) & CELL_PAINT, 0);  // no line from the last cell
  EXPECT_EQ(attr(15, 15) & CELL_PAINT, 1);
}

TEST_F(HandWorkTest, SpatulaScrapesOnlyUpwardOrSideways) {
  for (uint8_t& a : w.attr) a = CELL_PAINT;
  g_paint_state = 1;
  g_mouse_mode = MOUSE_HERA;
  brush_at(5, 5, 1.0);  // the press: remembered, nothing scraped
  EXPECT_EQ(g_hand_stroke.count, 0);
  EXPECT_EQ(attr(5, 5), CELL_PAINT);
  g_spatula_drag = 1;
  brush_at(5, 8, 1.0, 120);  // down the screen
  EXPECT_EQ(g_hand_stroke.count, 1);
  for (uint8_t a : w.attr) ASSERT_EQ(a, CELL_PAINT);
  EXPECT_EQ(g_paint_state, 1);
  brush_at(5, 11, 1.0, 90);  // up the screen: from the last cell on
  EXPECT_EQ(g_hand_stroke.count, 2);
  EXPECT_EQ(attr(5, 9) & CELL_PAINT, 0);
  EXPECT_EQ(attr(6, 12) & CELL_PAINT, 0);
  EXPECT_EQ(attr(5, 13) & CELL_PAINT, CELL_PAINT);
  EXPECT_EQ(g_paint_state, 2);
}

TEST_F(HandWorkTest, GrinderLevelsToTheFloorOfItsFirstCell) {
  const int32_t row = 10;
  for (int32_t c = 10; c <= 12; ++c) z(c, row) = 9.7f;
  for (int32_t c = 13; c <= 14; ++c) z(c, row) = 9.3f;
  for (int32_t c = 15; c <= 20; ++c) z(c, row) = 12.0f;
  g_work_grid.top_z = 12.0;
  g_mouse_mode = MOUSE_GRINDER;
  tool_at(2, row, HAND_GRINDER, -0.5, 0.4);  // half = 0: one cell per part
  EXPECT_FLOAT_EQ(z(2, row), 9.5f);
  EXPECT_FLOAT_EQ(g_grinder_floor, 9.5f);
  EXPECT_EQ(g_hand_stroke.count, 1);
  tool_at(18, row, HAND_GRINDER, -0.5, 0.4);
  for (int32_t c = 3; c <= 12; ++c) EXPECT_FLOAT_EQ(z(c, row), 9.5f) << c;
  for (int32_t c = 13; c <= 14; ++c) EXPECT_FLOAT_EQ(z(c, row), 9.3f) << c;  // below the floor
  for (int32_t c = 15; c <= 18; ++c) EXPECT_FLOAT_EQ(z(c, row), 12.0f) << c;  // more than a depth above
  EXPECT_EQ(attr(5, row), g_pen_codes[g_settings.define.hand_tools.grinder_pen]);
  EXPECT_EQ(g_hand_stroke.count, 2);
  EXPECT_FLOAT_EQ(g_hand_stroke.points[1].p[2], 9.5f);
  // Within the same cell nothing happens.
  const std::vector<float> before = w.z;
  tool_at(18, row, HAND_GRINDER, -0.5, 0.4);
  EXPECT_EQ(w.z, before);
  EXPECT_EQ(g_hand_stroke.count, 2);
}

TEST_F(HandWorkTest, WeldingRaisesADiscAndTheTopPaperLowersASquare) {
  g_settings.define.hand_tools.welding_pen = 3;
  tool_at(10, 10, HAND_WELDING, 0.5, 2.0);  // half = 2 cells, disc of 1 mm
  const int32_t in[][2] = {{0, 0}, {2, 0}, {0, -2}, {1, 1}, {-1, -1}};
  const int32_t out[][2] = {{2, 1}, {-2, -1}, {2, 2}, {3, 0}};
  for (auto& d : in) {
    EXPECT_FLOAT_EQ(z(10 + d[0], 10 + d[1]), 10.5f);
    EXPECT_EQ(attr(10 + d[0], 10 + d[1]), g_pen_codes[3]);
    EXPECT_EQ(w.line[static_cast<size_t>(10 + d[1]) * w.nx + 10 + d[0]], 0);
  }
  for (auto& d : out) EXPECT_FLOAT_EQ(z(10 + d[0], 10 + d[1]), 10.0f);
  EXPECT_DOUBLE_EQ(g_work_grid.top_z, 10.5);
  EXPECT_EQ(g_step_kind, 0);
  tool_at(10, 10, HAND_WELDING, 0.5, 2.0);  // same cell: nothing
  EXPECT_FLOAT_EQ(z(10, 10), 10.5f);

  // Paper: a square, and never below the work's bottom.
  g_work_grid.bottom_z = 9.95;
  tool_at(3, 3, HAND_PAPER, -0.1, 1.0);
  EXPECT_FLOAT_EQ(z(2, 2), 9.95f);
  EXPECT_FLOAT_EQ(z(4, 4), 9.95f);
  EXPECT_FLOAT_EQ(z(5, 3), 10.0f);
  EXPECT_EQ(g_hand_stroke.count, 2);
}

TEST_F(HandWorkTest, FullListRestartsAndDropsThePoint) {
  g_hand_stroke.count = HAND_STROKE_POINTS;
  brush_at(3, 3, 1.0);
  EXPECT_EQ(g_hand_stroke.count, 0);
  EXPECT_EQ(g_hand_stroke.last_column, -1);
  EXPECT_EQ(attr(3, 3) & CELL_PAINT, CELL_PAINT);
  brush_at(4, 3, 1.0);
  EXPECT_EQ(g_hand_stroke.count, 1);
  // Nothing to work on: no change, no point.
  g_work_grid.state = WORK_NONE;
  brush_at(8, 8, 1.0);
  tool_at(8, 8, HAND_WELDING, 0.5, 1.0);
  EXPECT_EQ(g_hand_stroke.count, 1);
  EXPECT_EQ(attr(8, 8), 0);
}

}  // namespace
