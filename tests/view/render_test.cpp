// Display lattice, cell colours and the full render.
#include <gtest/gtest.h>

#include <cmath>

#include "records/run_state.h"
#include "settings/settings.h"
#include "render_fixture.h"
#include "shaped_work.h"
#include "records/display_options.h"
#include "view/render.h"

namespace {

class RenderTest : public view_fixture::RenderStateTest {};

// A level work of nx x ny cells at height 10 with pitch 1.
void make_level_work(int32_t nx, int32_t ny) {
  reset_work_grid();
  WorkGrid& g = g_work_grid;
  g.nx = nx;
  g.ny = ny;
  g.pitch = 1.0;
  derive_work_lattice();
  ASSERT_TRUE(alloc_work_grids(1));
  std::fill(g.z, g.z + g.cell_count, 10.0f);
  std::fill(g.attr, g.attr + g.cell_count, uint8_t{0});
  g.top_z = 10;
  g.state = WORK_SHAPED;
}

TEST_F(RenderTest, DisplayStrideTable) {
  struct Case {
    int32_t nx, ny;
    double zoom;
    int32_t stride, column_nodes, last_column_step, row_nodes, last_row_step;
  } cases[] = {
      {11, 11, 0.9, 3, 5, 1, 5, 1},      // last column 10: nodes 0 3 6 9 10
      {10, 10, 0.9, 3, 4, 3, 4, 3},      // last column 9: nodes 0 3 6 9
      {11, 3, 0.1, 2, 6, 2, 2, 2},       // stride cut to the last row
      {2, 40, 0.01, 39, 2, 1, 2, 39},    // cut to the last row, even beyond the last column
      {50, 50, 100.0, 1, 50, 1, 50, 1},  // zoomed in: at least 1
  };
  for (const Case& c : cases) {
    make_level_work(c.nx, c.ny);
    g_view.zoom = c.zoom;
    update_display_stride(1);
    const DisplayLattice& l = g_display_lattice;
    EXPECT_EQ(l.stride, c.stride) << c.nx << "x" << c.ny;
    EXPECT_EQ(l.column_nodes, c.column_nodes) << c.nx << "x" << c.ny;
    EXPECT_EQ(l.last_column_step, c.last_column_step) << c.nx << "x" << c.ny;
    EXPECT_EQ(l.row_nodes, c.row_nodes) << c.nx << "x" << c.ny;
    EXPECT_EQ(l.last_row_step, c.last_row_step) << c.nx << "x" << c.ny;
    EXPECT_EQ(l.column_wall_points, c.column_nodes + 2);
  }
  // Mode 0 draws every node.
  update_display_stride(0);
  EXPECT_EQ(g_display_lattice.stride, 1);
  EXPECT_EQ(g_display_lattice.column_nodes, 50);
  // A zero zoom never divides by zero.
  g_view.zoom = 0.0;
  update_display_stride(1);
  EXPECT_GE(g_display_lattice.stride, 1);
}

TEST_F(RenderTest, FacetBrightness) {
  g_view.light[0] = 0;
  g_view.light[1] = 0;
  g_view.light[2] = 1;
  const float up[3] = {0, 0, 1};
  int32_t shade = -1;
  g_view.angle_a = 0;
  g_view.angle_b = 0;
  update_view_rotation();
  compute_facet_brightness(up, &shade);
  EXPECT_EQ(shade, 49);
  g_view.angle_b = 45;
  update_view_rotation();
  compute_facet_brightness(up, &shade);
  EXPECT_EQ(shade, 25);
  const float side[3] = {0, -1, 0};  // a wall facing the eye at rotation 0
  compute_facet_brightness(side, &shade);
  EXPECT_GE(shade, 0);
  EXPECT_LE(shade, 49);
}

TEST_F(RenderTest, CellColourRules) {
  make_level_work(4, 4);
  g_view.angle_a = 30;
  g_view.angle_b = 40;
  update_view_rotation();
  g_base_shade = 20;
  WorkGrid& g = g_work_grid;
  auto set_attr = [&](uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4) {
    g.attr[0] = a1;
    g.attr[1] = a2;
    g.attr[4] = a3;
    g.attr[5] = a4;
  };
  struct Case {
    uint8_t a1, a2, a3, a4;
    int32_t index1;
  } level_cases[] = {
      {4, 4, 10, 0, 20 + 150},       // pens 2, 2, 5: pen 2
      {4, 10, 12, 0, -1},            // pens 2, 5, 6: work colour, shaded as a facet
      {0, 0, 8, 0, 20 + 250},        // pens 0, 0, 4: pen 4
      {1 | 6, 1 | 6, 1 | 6, 0, 20 + 450},  // painted beats pen 3
  };
  for (const Case& c : level_cases) {
    set_attr(c.a1, c.a2, c.a3, c.a4);
    int32_t idx[2];
    float f1, f2;
    compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
    int32_t expected = c.index1;
    if (expected < 0) {
      const float up[3] = {0, 0, 1};
      compute_facet_brightness(up, &expected);
    }
    EXPECT_EQ(idx[0], expected) << int(c.a1) << "," << int(c.a2) << "," << int(c.a3);
  }
  // Level short cut: both triangles the same index, facings cos(tilt).
  set_attr(4, 4, 4, 4);
  int32_t idx[2];
  float f1, f2;
  compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
  EXPECT_EQ(idx[0], idx[1]);
  EXPECT_FLOAT_EQ(f1, static_cast<float>(g_view.cos_tilt));
  EXPECT_FLOAT_EQ(f2, static_cast<float>(g_view.cos_tilt));
  // The alarm beats everything on a cell the alarm step hit at every
  // corner; a cell it hit only in part keeps its own colour.
  g_step_kind = 4;
  for (int64_t i : {0, 1, 4}) note_step_hit_cell(i);
  compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
  EXPECT_NE(idx[0], 20 + 500);
  note_step_hit_cell(5);
  compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
  EXPECT_EQ(idx[0], 20 + 500);
  clear_step_hit_cells();
  g_step_kind = 0;
  // Discoloration band, on a sloped cell: every corner within the levels.
  set_attr(0, 0, 0, 0);
  g.z[1] = 11.0f;
  g_settings.define.discoloration = {1, 12.0f, 9.0f};
  compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
  EXPECT_GE(idx[0], 50);
  EXPECT_LT(idx[0], 100);
  g_settings.define.discoloration = {1, 10.5f, 9.0f};
  compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
  EXPECT_LT(idx[0], 50);  // corner 2 above the band
  EXPECT_GE(idx[1], 0);
  // A triangle facing away gets no index.
  g.z[4] = 500.0f;  // a wall rising steeply towards the eye side... away from it
  g.z[0] = 10.0f;
  g_view.angle_a = 180;
  g_view.angle_b = 80;
  update_view_rotation();
  compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
  EXPECT_LE(f1, 0.0f);
  EXPECT_EQ(idx[0], -1);
}

TEST_F(RenderTest, NormalOfAStretchedLastCellIsTheTrueOne) {
  // A plane rising along Y, z = y: its normal is (0, -1, 1)/sqrt 2 whatever
  // the cell's shape. The last display column with steps dc 1, dr 3.
  make_level_work(4, 4);
  WorkGrid& g = g_work_grid;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g.z[r * 4 + c] = static_cast<float>(r);
  g_view.angle_a = 0;
  g_view.angle_b = 0;
  update_view_rotation();
  int32_t idx[2];
  float f1, f2;
  compute_cell_colors(2, 1, 0, 3, idx, &f1, &f2);
  EXPECT_NEAR(f1, 1 / std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(f2, 1 / std::sqrt(2.0), 1e-6);
  // And a plane rising along X, z = x, with dc 3, dr 1.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g.z[r * 4 + c] = static_cast<float>(c);
  compute_cell_colors(0, 3, 2, 1, idx, &f1, &f2);
  EXPECT_NEAR(f1, 1 / std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(f2, 1 / std::sqrt(2.0), 1e-6);
}

// The image does not depend on the number of render threads and bands.
TEST_F(RenderTest, ThreadCountDoesNotChangeTheImage) {
  ASSERT_TRUE(view_fixture::make_shaped_work(120, 90, 0.5));
  for (int full = 0; full < 2; ++full) {
    view_fixture::set_up_view(300, 220, 300, 50, 1, full);
    g_render_threads = 1;
    render_offscreen_image();
    const std::vector<uint32_t> one = g_view_target.surface.pixels;
    for (int t : {2, 3, 7, 16}) {
      g_render_threads = t;
      render_offscreen_image();
      EXPECT_EQ(g_view_target.surface.pixels, one) << t << " threads, full " << full;
    }
  }
}

// The batches a recording DC sees hold one brush each, at most 303 points and
// 77 polygons, and drawing them one after the other gives the same image.
TEST_F(RenderTest, BatchesFollowTheLimitsAndGiveTheSameImage) {
  ASSERT_TRUE(view_fixture::make_shaped_work(60, 50, 1.0));
  view_fixture::set_up_view(240, 180, 20, 60, 0, 1);
  render_offscreen_image();
  const std::vector<uint32_t> fast = g_view_target.surface.pixels;
  std::vector<DrawRecord> log;
  g_view_target.offscreen = make_recording_dc(&log);
  render_offscreen_image();
  size_t polys = 0;
  bool saw_full_batch = false;
  Surface replay(240, 180);
  DeviceContext rdc = make_dc(&replay);
  select_pen(rdc, create_pen(PS_NULL, 1, 0));
  for (const DrawRecord& r : log) {
    if (r.kind == DrawKind::poly_polygon) {
      EXPECT_LE(r.points.size(), 303u);
      EXPECT_LE(r.counts.size(), 77u);
      saw_full_batch |= r.points.size() >= 300;
      polys += r.counts.size();
      EXPECT_EQ(r.pen.style, PS_NULL);
      select_brush(rdc, r.brush);
      const Rect clip = g_view_target.view_rect;
      select_clip_rect(rdc, &clip);
      poly_polygon(rdc, r.points.data(), r.counts.data(), static_cast<int32_t>(r.counts.size()));
    } else if (r.kind == DrawKind::polygon) {
      select_brush(rdc, r.brush);
      polygon(rdc, r.points.data(), static_cast<int32_t>(r.points.size()));
    } else if (r.kind == DrawKind::fill_rect) {
      fill_rect(rdc, r.rect, r.brush);
    }
  }
  EXPECT_TRUE(saw_full_batch);
  EXPECT_GT(polys, 1000u);
  EXPECT_EQ(replay.pixels, fast);
}

// Redrawing every cell one by one in the walk order, then the near wall,
// gives the full render's pixels: the single-cell path uses the same order
// of the two triangles.
TEST_F(RenderTest, CellByCellRedrawEqualsTheFullRender) {
  ASSERT_TRUE(view_fixture::make_shaped_work(40, 30, 1.0));
  for (double a : {0.0, 350.0, 100.0}) {
    view_fixture::set_up_view(200, 160, static_cast<float>(a), 50, 0, 1);
    render_offscreen_image();
    const std::vector<uint32_t> full = g_view_target.surface.pixels;

    Surface s(200, 160);
    DeviceContext dc = make_dc(&s);
    select_pen(dc, create_pen(PS_NULL, 1, 0));
    fill_rect(dc, g_view_target.view_rect, g_gdi.brush_background);
    const DisplayLattice& l = g_display_lattice;
    const DrawnRangeSteps& st = g_drawn_range_steps;
    const int cdir = g_draw_order.column.dir, rdir = g_draw_order.row.dir;
    for (int jr = st.row_start;; jr += rdir) {
      for (int jc = st.column_start;; jc += cdir) {
        const int c = jc * l.stride, r = jr * l.stride;
        const int dc_ = jc == l.column_nodes - 2 ? l.last_column_step : l.stride;
        const int dr_ = jr == l.row_nodes - 2 ? l.last_row_step : l.stride;
        render_grid_cell(dc, c, dc_, r, dr_);
        if (jc == st.column_end) break;
      }
      if (jr == st.row_end) break;
    }
    // Rotation 0 and 350 see the row-0 wall; 100 sees the last-row wall and
    // the column-0 wall. The render draws the row wall first.
    auto wall = [&](const GridPoint* p, int n, float nx, float ny) {
      const float normal[3] = {nx, ny, 0};
      int32_t shade;
      compute_facet_brightness(normal, &shade);
      select_brush(dc, g_shade_brushes[shade]);
      polygon(dc, reinterpret_cast<const Point*>(p), n);
    };
    if (a == 0.0 || a == 350.0) wall(g_grid_row_points, l.column_wall_points, 0, -1);
    if (a == 100.0) wall(g_grid_row_points, l.column_wall_points, 0, 1);
    if (a == 350.0) wall(g_grid_col_points, l.row_wall_points, 1, 0);
    if (a == 100.0) wall(g_grid_col_points, l.row_wall_points, -1, 0);
    // Octants 0 and 6 walk rows outside; 100 (octant 4) walks columns outside,
    // which gives the same pixels for cells that do not overlap on screen.
    if (a != 100.0) { EXPECT_EQ(s.pixels, full) << a; }
  }
}

TEST_F(RenderTest, FullRenderNeverShowsTheAlarmRed) {
  ASSERT_TRUE(view_fixture::make_shaped_work(30, 20, 1.0));
  view_fixture::set_up_view(160, 120, 315, 45, 0, 1);
  render_offscreen_image();
  const std::vector<uint32_t> normal = g_view_target.surface.pixels;
  g_step_kind = 4;
  render_offscreen_image();
  EXPECT_EQ(g_view_target.surface.pixels, normal);
  g_step_kind = 0;
}

TEST_F(RenderTest, UniformBlockDrawsTopAndTheVisibleFaces) {
  struct Case {
    float a;
    size_t polygons;
  } cases[] = {{0, 2}, {30, 3}, {90, 2}, {200, 3}, {270, 2}, {330, 3}};
  for (const Case& c : cases) {
    make_level_work(8, 6);
    g_work_grid.state = WORK_UNIFORM;
    view_fixture::set_up_view(120, 100, c.a, 45, 0, 0);
    std::vector<DrawRecord> log;
    g_view_target.offscreen = make_recording_dc(&log, &g_view_target.surface);
    render_offscreen_image();
    size_t polygons = 0;
    for (const DrawRecord& r : log) polygons += r.kind == DrawKind::polygon;
    EXPECT_EQ(polygons, c.polygons) << c.a;
    g_view_target.offscreen = make_dc(&g_view_target.surface);
  }
}

TEST_F(RenderTest, NoWorkGivesTheBackgroundOnly) {
  reset_work_grid();
  reset_colors();
  g_pending_colors.background_color = make_rgb(1, 2, 3);
  create_gdi_resources(nullptr);
  apply_color_set();
  init_view_target(50, 40);
  set_view_rect({10, 5, 50, 40});
  render_offscreen_image();
  EXPECT_EQ(g_view_target.surface.row(20)[30], color_to_pixel(make_rgb(1, 2, 3)));
  EXPECT_EQ(g_view_target.surface.row(2)[2], 0u);  // outside the view area
}

TEST_F(RenderTest, MeshModeDrawsLinesInTheWorkColour) {
  ASSERT_TRUE(view_fixture::make_shaped_work(12, 10, 1.0));
  g_mesh_mode = 1;
  view_fixture::set_up_view(120, 100, 315, 45, 0, 0);
  std::vector<DrawRecord> log;
  g_view_target.offscreen = make_recording_dc(&log, &g_view_target.surface);
  render_offscreen_image();
  size_t lines = 0;
  for (const DrawRecord& r : log) {
    if (r.kind != DrawKind::polyline) continue;
    ++lines;
    EXPECT_EQ(r.pen.color, g_colors.work_color);
  }
  const DisplayLattice& l = g_display_lattice;
  EXPECT_EQ(lines, static_cast<size_t>(l.row_nodes + l.column_nodes + 1 + 4));
}

TEST_F(RenderTest, ZoomInReprojectsThePreviousRangeWithItsMargin) {
  ASSERT_TRUE(view_fixture::make_shaped_work(80, 60, 1.0));
  view_fixture::set_up_view(200, 150, 315, 45, 0, 0);
  g_view.zoom *= 3;
  update_display_stride(1);
  project_grid();
  render_offscreen_image();
  const std::vector<uint32_t> fresh = g_view_target.surface.pixels;
  // The same zoom reached by a zoom-in step from a view whose range was
  // wider gives the same image.
  g_view.zoom /= 1.5;
  update_display_stride(1);
  project_grid();
  g_view.zoom *= 1.5;
  update_display_stride(1);
  g_view_zoomed_in = 1;
  project_grid();
  render_offscreen_image();
  EXPECT_EQ(g_view_target.surface.pixels, fresh);
}

}  // namespace

namespace {

TEST(ViewTarget, GrowsForAClientLargerThanTheDesktopAndKeepsPixels) {
  init_view_target(100, 80);
  g_view_target.surface.row(10)[20] = 0xABCDEF;
  grow_view_target(90, 200);
  EXPECT_EQ(g_view_target.surface.width, 100);
  EXPECT_EQ(g_view_target.surface.height, 200);
  EXPECT_EQ(g_view_target.surface.row(10)[20], 0xABCDEFu);
  EXPECT_EQ(g_view_target.offscreen.surface, &g_view_target.surface);
  grow_view_target(50, 50);
  EXPECT_EQ(g_view_target.surface.height, 200);
}

}  // namespace

namespace {

// Zoomed far in, node coordinates wrap in 16 bits; wrapped cells are left
// out instead of smearing false polygons over the view.
TEST(RenderWrap, WrappedCellsAreLeftOut) {
  ASSERT_TRUE(view_fixture::make_shaped_work(200, 200, 1.0));
  view_fixture::set_up_view(160, 120, 315, 45, 1, 1);
  g_view.zoom *= 200;  // the model spans far more than 65536 pixels
  project_grid();
  std::vector<DrawRecord> log;
  g_view_target.offscreen = make_recording_dc(&log);
  render_offscreen_image();
  g_view_target.offscreen = make_dc(&g_view_target.surface);
  for (const DrawRecord& r : log) {
    if (r.kind != DrawKind::poly_polygon) continue;
    size_t k = 0;
    for (int32_t n : r.counts) {
      int32_t lo = INT32_MAX, hi = INT32_MIN;
      for (int32_t i = 0; i < n; ++i) {
        lo = std::min(lo, r.points[k + i].x);
        hi = std::max(hi, r.points[k + i].x);
      }
      EXPECT_LE(hi - lo, 16383);
      k += static_cast<size_t>(n);
    }
  }
  render_offscreen_image();  // and the pixel path finishes
  reset_work_grid();
}

}  // namespace

namespace {

TEST(ProjectGrid, ParallelProjectionEqualsOnePass) {
  ASSERT_TRUE(view_fixture::make_shaped_work(420, 300, 0.2));
  view_fixture::set_up_view(300, 200, 300, 50, 1, 1);
  g_view.zoom *= 4;  // part of the model outside the view
  g_render_threads = 1;
  project_grid();
  const std::vector<int16_t> one(g_screen_grid, g_screen_grid + 2 * g_work_grid.cell_count);
  const GridRange r1 = g_drawn_range;
  g_render_threads = 7;
  std::fill(g_screen_grid, g_screen_grid + 2 * g_work_grid.cell_count, int16_t{0});
  project_grid();
  EXPECT_EQ(std::vector<int16_t>(g_screen_grid, g_screen_grid + 2 * g_work_grid.cell_count), one);
  EXPECT_EQ(g_drawn_range.first_column, r1.first_column);
  EXPECT_EQ(g_drawn_range.last_column, r1.last_column);
  EXPECT_EQ(g_drawn_range.first_row, r1.first_row);
  EXPECT_EQ(g_drawn_range.last_row, r1.last_row);
  EXPECT_TRUE(r1.first_column > 0 || r1.first_row > 0 || r1.last_column < g_work_grid.last_col ||
              r1.last_row < g_work_grid.last_row);
  g_render_threads = 0;
  reset_work_grid();
}

}  // namespace

namespace {

TEST(DirtyRedraw, MarginCoversOneDisplayCell) {
  reset_work_grid();
  g_work_grid.pitch = 0.5;
  g_view.zoom = 3.0;
  g_display_lattice.stride = 3;
  EXPECT_EQ(dirty_redraw_margin(), 6);  // 3 * 3 * 0.5 = 4.5 -> 5, + 1
  g_display_lattice.stride = 1;
  g_view.zoom = 0.1;
  EXPECT_EQ(dirty_redraw_margin(), 2);
  g_view.zoom = 1e300;
  EXPECT_GT(dirty_redraw_margin(), 1000000);
  reset_render_state();
  reset_view_state();
  reset_work_grid();
}

}  // namespace

namespace {

// A level cell below the stock's top is a floor, drawn at half the top's
// shade; the stock's top stays where the work was made even when a weld
// raises the highest cell; paint and the alarm of a hit cell still win.
TEST_F(RenderTest, LevelFloorsAreKeyedToTheStocksTop) {
  struct Case {
    float z;        // the level cell's height; the stock's top is 10
    double top_z;   // the work's highest cell now
    uint8_t attr;   // every corner
    bool alarm;     // an alarm step that hit every corner
    int32_t index;  // expected: 0 the top's shade, 1 a floor's, else the offset over the level shade
  } cases[] = {{10, 10, 0, false, 0}, {10, 12, 0, false, 0}, {8, 10, 0, false, 1},
               {8, 12, 0, false, 1},  {8, 10, 1, false, 450}, {8, 10, 0, true, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z) + " " + std::to_string(c.top_z));
    make_level_work(4, 4);
    g_work_grid.stock_top_z = 10;
    g_work_grid.top_z = c.top_z;
    for (size_t i : {0, 1, 4, 5}) {
      g_work_grid.z[i] = c.z;
      g_work_grid.attr[i] = c.attr;
    }
    g_view.angle_a = 30;
    g_view.angle_b = 40;
    update_view_rotation();
    g_base_shade = 20;
    if (c.alarm) {
      g_step_kind = 4;
      for (int64_t i : {0, 1, 4, 5}) note_step_hit_cell(i);
    }
    int32_t idx[2];
    float f1, f2;
    compute_cell_colors(0, 1, 0, 1, idx, &f1, &f2);
    clear_step_hit_cells();
    g_step_kind = 0;
    // The top is shaded as the facet it is; a floor takes half the level
    // shade; the offsets ride on the level shade.
    int32_t top_shade = 0;
    const float up[3] = {0, 0, 1};
    compute_facet_brightness(up, &top_shade);
    const int32_t want = c.index == 0 ? top_shade : c.index == 1 ? 10 : 20 + c.index;
    EXPECT_EQ(idx[0], want);
    EXPECT_EQ(idx[1], want);
  }
}

}  // namespace
