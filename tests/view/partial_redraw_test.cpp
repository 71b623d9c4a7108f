// The partial redraw of a cut area and the window overlays.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "records/check_modes.h"
#include "nc/motion.h"
#include "settings/settings.h"
#include "shaped_work.h"
#include "records/display_options.h"
#include "app/command_line.h"
#include "tables/current_tool.h"
#include "view/partial_redraw.h"
#include "view/tool_view.h"
#include "view/tool_window.h"

namespace {

// Shared start and end state for tests that work on the global grid, view, paint target and dirty
// box. A test may redirect these globals freely, but settings that TearDown does not name, such as
// the batch mode or the basic grid, it has to put back itself.
class PartialRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_display_options();
    reset_render_state();
    reset_partial_redraw();
    g_render_threads = 0;
    // A default box is empty, so a test that sets no dirty area starts with nothing to repaint.
    g_dirty_rect = ScreenBox();
  }
  void TearDown() override {
    // Tests aim the paint target at surfaces and logs on their own stack, so painting is switched
    // off before anything else can draw there.
    g_paint.active = false;
    g_view_target.offscreen = make_dc(&g_view_target.surface);
    g_dirty_rect = ScreenBox();
    reset_render_state();
    reset_work_grid();
  }
};

// Cuts a pocket into the work and reprojects its nodes as the cutters do
// (the wall outlines are left as they were); returns the screen box of the
// changed nodes as the cutters would report it.
ScreenBox cut_pocket(int32_t c0, int32_t c1, int32_t r0, int32_t r1, float depth) {
  // Lowers every cell of the inclusive range by the same depth and keeps the screen positions in
  // step with the heights. Attributes and the grid's height limits stay as they are, and the range
  // must lie within the grid, since nothing is clamped.
  WorkGrid& g = g_work_grid;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const size_t i = static_cast<size_t>(r) * g.nx + c;
      g.z[i] -= depth;
      // The screen grid holds all x values first and all y values after them, so the y of node i
      // is at cell_count + i.
      project_point(c * g.pitch, r * g.pitch, g.z[i], &g_screen_grid[i], &g_screen_grid[g.cell_count + i]);
    }
  ScreenBox box;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      int32_t sx, sy;
      // The new height and the height before the cut are both projected, so the box covers where
      // the node was as well as where it is. A box of the new places alone would leave stale
      // pixels behind.
      for (float z : {g.z[static_cast<size_t>(r) * g.nx + c], g.z[static_cast<size_t>(r) * g.nx + c] + depth}) {
        project_point_long(c * g.pitch, r * g.pitch, z, &sx, &sy);
        box.add(sx, sy);
      }
    }
  return box;
}

// Compares three images for each view: before the cut, after the partial redraw, and after a full
// render of the same cut work. Inside the repaint rectangle the partial image has to match the
// full one, and outside it has to match the old one.
TEST_F(PartialRedrawTest, RepaintedAreaEqualsAFullRender) {
  struct Case {
    float a, b;
    int32_t perspective, full_detail;
  } cases[] = {{315, 45, 0, 1}, {30, 60, 1, 1}, {200, 35, 0, 0}, {90, 45, 1, 1}, {0, 0, 0, 1}, {135, 80, 0, 1}};
  for (const Case& k : cases) {
    ASSERT_TRUE(view_fixture::make_shaped_work(48, 36, 1.0));
    view_fixture::set_up_view(320, 240, k.a, k.b, k.perspective, k.full_detail);
    render_offscreen_image();
    const Surface before = g_view_target.surface;
    g_dirty_rect = cut_pocket(30, 47, 0, 12, 4.0f);  // reaches the near walls at 315
    // Copied before the redraw, so that the rectangle computed below does not depend on what the
    // call leaves in the global.
    const ScreenBox d = g_dirty_rect;
    redraw_dirty_region(g_view_target.offscreen, 1);
    const Surface partial = g_view_target.surface;
    // Projects all nodes afresh from the heights, so the reference image does not lean on the node
    // updates made by the cut.
    project_grid();
    render_offscreen_image();
    const Surface& full = g_view_target.surface;
    const int32_t m = std::max(1, dirty_redraw_margin());
    const Rect view = g_view_target.view_rect;
    // The right and bottom edges are exclusive. With a margin of 1, a box from 100 to 120 gives
    // the columns 99 to 120. Clamping to the view keeps the rectangle within the pixels that can
    // be repainted.
    const Rect clip{std::max(view.left, d.min_x - m), std::max(view.top, d.min_y - m), std::min(view.right, d.max_x + m),
                    std::min(view.bottom, d.max_y + m)};
    int32_t changed = 0, outside_diffs = 0, inside_diffs = 0;
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x) {
        const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        if (in) {
          inside_diffs += partial.row(y)[x] != full.row(y)[x];
          changed += partial.row(y)[x] != before.row(y)[x];
        } else {
          outside_diffs += partial.row(y)[x] != before.row(y)[x];
        }
      }
    EXPECT_EQ(inside_diffs, 0) << k.a << "/" << k.b;
    EXPECT_EQ(outside_diffs, 0) << k.a << "/" << k.b;
    // Without a changed pixel the two comparisons above would also pass for a redraw that did
    // nothing.
    EXPECT_GT(changed, 0) << k.a << "/" << k.b;
  }
}

// One step of a ball-ended tool at grid (cx, cy) as the cutters make it:
// cells under the ball are lowered (never below the bottom) and reprojected,
// the box grows over the old place of every lattice node that moves and the
// new place of every cell.
ScreenBox ball_step(double cx, double cy, double radius, double floor_z) {
  // Centre and radius are in cells while floor_z is a height, so the ball's rise is multiplied by
  // the pitch. The result is the dirty box of this step, and it stays empty when no cell is
  // lowered.
  WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  ScreenBox box;
  // The casts cut off the fraction, so the upper end gets one more cell. For cx = 10 and radius 9
  // the columns are 1 to 20; the distance test below drops those outside the circle.
  const int32_t c0 = std::max(0, static_cast<int32_t>(cx - radius)), c1 = std::min(g.last_col, static_cast<int32_t>(cx + radius) + 1);
  const int32_t r0 = std::max(0, static_cast<int32_t>(cy - radius)), r1 = std::min(g.last_row, static_cast<int32_t>(cy + radius) + 1);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const double d2 = (c - cx) * (c - cx) + (r - cy) * (r - cy);
      if (d2 > radius * radius) continue;
      const size_t i = static_cast<size_t>(r) * g.nx + c;
      // Height of the ball's underside over this cell. At the centre it is floor_z; at the rim,
      // with radius 9 and pitch 0.5, it is 4.5 higher. The bottom of the work limits it from
      // below.
      const float e = static_cast<float>(std::max(g.bottom_z, floor_z + (radius - std::sqrt(radius * radius - d2)) * g.pitch));
      // Cells already at or below the ball stay untouched, so a step never raises material and
      // adds nothing to the box for them.
      if (!(g.z[i] > e)) continue;
      // Display nodes lie on each multiple of the stride, and the last row and column count too
      // even when they are no multiple. With stride 2 and last column 199, both 198 and 199 are
      // nodes.
      const bool node = (r % l.stride == 0 || r == g.last_row) && (c % l.stride == 0 || c == g.last_col);
      // Has to come before the projection below, which overwrites the old screen position.
      if (node) box.add(g_screen_grid[i], g_screen_grid[g.cell_count + i]);
      g.z[i] = e;
      g.attr[i] = 0x10;
      project_point(c * g.pitch, r * g.pitch, g.z[i], &g_screen_grid[i], &g_screen_grid[g.cell_count + i]);
      box.add(g_screen_grid[i], g_screen_grid[g.cell_count + i]);
    }
  return box;
}

// A run of steps, each followed by its partial redraw, leaves the picture a
// full render of the cut work gives, on a work large enough that the redraw
// only visits the cells near each step.
TEST_F(PartialRedrawTest, StepsOfARunLeaveTheFullRender) {
  // The steps are never followed by a full render until the run ends, so an error left by one
  // redraw stays in the picture unless a later step covers it. The area compared is the union of
  // the step rectangles.
  struct Case {
    float a, b;
    int32_t perspective, full_detail;
    double floor;  // below the bottom: cut through; above the top: welded up
  } cases[] = {{315, 45, 0, 1, 3.0}, {30, 60, 1, 1, 5.0}, {200, 35, 0, 0, 3.0}, {0, 0, 0, 1, 2.0},
               {135, 80, 1, 1, -5.0}, {250, 20, 1, 0, 2.0}, {315, 45, 0, 1, 60.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << "/" << k.b << " floor " << k.floor);
    ASSERT_TRUE(view_fixture::make_shaped_work(200, 150, 0.5));
    view_fixture::set_up_view(400, 300, k.a, k.b, k.perspective, k.full_detail);
    render_offscreen_image();
    WorkGrid& g = g_work_grid;
    const Surface before = g_view_target.surface;
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first step's rectangle replaces it through the min and max calls.
    Rect all{400, 300, 0, 0};
    for (int32_t i = 0; i <= 24; ++i) {
      // The centre moves from (10, 20) to (190, 130) in 24 equal moves of 7.5 columns and about
      // 4.6 rows. That is less than the radius of 9, so neighbouring cuts overlap and a redraw
      // also meets cells cut earlier.
      const double t = i / 24.0;
      // Only the case with floor 60 exceeds 20 and takes the weld branch, which starts from an
      // empty box and fills it itself.
      g_dirty_rect = k.floor > 20.0 ? ScreenBox() : ball_step(10 + 180 * t, 20 + 110 * t, 9.0, k.floor);
      if (k.floor > 20.0) {
        // A weld above the work's top raises a node; the top height follows
        // it, as the hand work keeps it.
        g.top_z = std::max(g.top_z, k.floor);
        // One cell is raised per step. At i = 1 the offsets 7.5 and 4.58 are cut to 7 and 4, which
        // gives column 17 and row 24.
        const int32_t c = 10 + static_cast<int32_t>(180 * t), r = 20 + static_cast<int32_t>(110 * t);
        const size_t n = static_cast<size_t>(r) * g.nx + c;
        if (c % g_display_lattice.stride == 0 && r % g_display_lattice.stride == 0)
          g_dirty_rect.add(g_screen_grid[n], g_screen_grid[g.cell_count + n]);
        g.z[n] = static_cast<float>(k.floor);
        project_point(c * g.pitch, r * g.pitch, g.z[n], &g_screen_grid[n], &g_screen_grid[g.cell_count + n]);
        g_dirty_rect.add(g_screen_grid[n], g_screen_grid[g.cell_count + n]);
      }
      const ScreenBox d = g_dirty_rect;
      // An empty box has no meaningful corners, so it must not enter the union.
      if (!screen_box_empty(d)) {
        const int32_t m = std::max(1, dirty_redraw_margin());
        all = {std::min(all.left, d.min_x - m), std::min(all.top, d.min_y - m), std::max(all.right, d.max_x + m),
               std::max(all.bottom, d.max_y + m)};
      }
      redraw_dirty_region(g_view_target.offscreen, 1);
    }
    const Surface partial = g_view_target.surface;
    project_grid();
    render_offscreen_image();
    const Surface& full = g_view_target.surface;
    int32_t inside_diffs = 0, outside_diffs = 0, changed = 0;
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x) {
        const bool in = x >= all.left && x < all.right && y >= all.top && y < all.bottom;
        if (in) {
          inside_diffs += partial.row(y)[x] != full.row(y)[x];
          changed += partial.row(y)[x] != before.row(y)[x];
        } else {
          outside_diffs += partial.row(y)[x] != before.row(y)[x];
        }
      }
    EXPECT_EQ(inside_diffs, 0);
    EXPECT_EQ(outside_diffs, 0);
    // A threshold well above zero, since a run of 25 steps has to leave a visible trace.
    EXPECT_GT(changed, 100);
  }
}

// Layers cut one after the other over a corner of the work, each step
// followed by its partial redraw, as a raster that runs off the block's edge
// cuts it: the end top of a near wall goes down, and the wall's end edge
// below it, far outside the cells that moved, runs from the new top to the
// bottom corner. The picture is the full render of the cut work everywhere,
// however the repaints of the steps are joined.
TEST_F(PartialRedrawTest, CutCornersLeaveTheWallEdgesOfTheFullRender) {
  // Unlike the tests above, this one compares every pixel with the full render and allows no area
  // to keep old content, so a wall edge left stale far from the cut is caught.
  struct Case {
    float a, b;
    int32_t perspective;
  } cases[] = {{315, 45, 1}, {30, 60, 1}, {200, 35, 1}, {135, 80, 1}, {250, 20, 1}, {60, 30, 1},
               {100, 50, 1}, {170, 25, 1}, {340, 70, 1}, {285, 40, 1}, {10, 15, 1}, {225, 55, 0}};
  // Summed over all views and checked once at the end, so a single view may hide the cuts without
  // failing the test.
  int32_t changed = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << "/" << k.b);
    ASSERT_TRUE(view_fixture::make_shaped_work(48, 36, 1.0));
    view_fixture::set_up_view(320, 240, k.a, k.b, k.perspective, 1);
    render_offscreen_image();
    const Surface before = g_view_target.surface;
    const WorkGrid& g = g_work_grid;
    // Each layer visits all four corners before the next one starts, so repaints at different
    // corners alternate. Eight layers of 0.3 take 2.4 off each 6 by 6 corner, with 32 redraws for
    // each view.
    for (int32_t layer = 0; layer < 8; ++layer)
      for (const auto& [c0, r0] : {std::pair{0, 0}, std::pair{g.last_col - 5, 0}, std::pair{0, g.last_row - 5},
                                  std::pair{g.last_col - 5, g.last_row - 5}}) {
        g_dirty_rect = cut_pocket(c0, c0 + 5, r0, r0 + 5, 0.3f);
        redraw_dirty_region(g_view_target.offscreen, 1);
      }
    const Surface partial = g_view_target.surface;
    project_grid();
    render_offscreen_image();
    const Surface& full = g_view_target.surface;
    int32_t diffs = 0;
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x) {
        diffs += partial.row(y)[x] != full.row(y)[x];
        changed += partial.row(y)[x] != before.row(y)[x];
      }
    EXPECT_EQ(diffs, 0);
  }
  EXPECT_GT(changed, 0);
}

// Follows the second argument of the redraw: with 0 the repaired area is copied to the paint
// target, with 1 the copy is left out and the tool's screen box grows instead.
TEST_F(PartialRedrawTest, CopyAndToolBoxFollowTheClampedBox) {
  ASSERT_TRUE(view_fixture::make_shaped_work(30, 20, 1.0));
  view_fixture::set_up_view(200, 150, 315, 45, 0, 1);
  render_offscreen_image();
  // The fill colour marks pixels that nothing was copied to.
  Surface window(200, 150, 0x010203);
  g_paint.dc = make_dc(&window);
  g_paint.active = true;

  // Empty: nothing drawn, nothing copied, the tool box stays.
  const Surface before = g_view_target.surface;
  redraw_dirty_region(g_view_target.offscreen, 0);
  EXPECT_EQ(g_view_target.surface.pixels, before.pixels);
  EXPECT_EQ(window.pixels, std::vector<uint32_t>(200 * 150, 0x010203));

  // Partly outside: the copy is clamped to the view.
  g_dirty_rect = ScreenBox{150, 100, 400, 400};
  redraw_dirty_region(g_view_target.offscreen, 0);
  EXPECT_EQ(window.row(149)[199], g_view_target.surface.row(149)[199]);
  EXPECT_EQ(window.row(10)[10], 0x010203u);
  // The copy starts one margin outside the dirty box. The pixel at (150 - n, 100 - n) is therefore
  // the first one copied, and its diagonal neighbour further out still has the fill colour.
  const int32_t n = std::max(1, dirty_redraw_margin());
  EXPECT_EQ(window.row(100 - n)[150 - n], g_view_target.surface.row(100 - n)[150 - n]);
  EXPECT_EQ(window.row(100 - n - 1)[150 - n - 1], 0x010203u);

  // Wholly outside: nothing copied.
  std::fill(window.pixels.begin(), window.pixels.end(), 0x010203u);
  g_dirty_rect = ScreenBox{500, 500, 600, 600};
  redraw_dirty_region(g_view_target.offscreen, 0);
  EXPECT_EQ(window.pixels, std::vector<uint32_t>(200 * 150, 0x010203));

  // With the tool shown the repaired box joins the tool box, unclamped.
  g_tool_screen_box = ScreenBox{50, 50, 60, 60};
  g_dirty_rect = ScreenBox{190, 140, 230, 170};
  redraw_dirty_region(g_view_target.offscreen, 1);
  EXPECT_EQ(window.pixels, std::vector<uint32_t>(200 * 150, 0x010203));
  // The union keeps the left edge of the old tool box, while right and bottom come from the
  // repaired box plus the margin. With a margin of 1 the right edge is 231, although the view is
  // only 200 wide.
  EXPECT_EQ(g_tool_screen_box.min_x, 50);
  EXPECT_EQ(g_tool_screen_box.max_x, 230 + n);
  EXPECT_EQ(g_tool_screen_box.max_y, 170 + n);
}

// Counts the lines by pen: one pen for places where the work stands above the basic surface, the
// other for places where it lies below.
TEST_F(PartialRedrawTest, DifferenceLinesBySign) {
  ASSERT_TRUE(view_fixture::make_shaped_work(5, 5, 1.0));
  view_fixture::set_up_view(200, 150, 315, 45, 0, 1);
  install_view_overlay_hooks();
  ASSERT_TRUE(alloc_basic_grid());
  WorkGrid& g = g_work_grid;
  // Cells without a basic surface draw no line, so only the four set below can count.
  std::fill(g_basic_grid, g_basic_grid + g.cell_count, NO_SURFACE_Z);
  g_basic_grid[0] = g.z[0] + 1.0f;   // work below
  g_basic_grid[1] = g.z[1] - 1.0f;   // work above
  g_basic_grid[2] = g.z[2] - 2.0f;   // work above
  g_basic_grid[3] = g.z[3];          // equal: no line
  // Sign 0 draws both kinds, a positive sign only the two places above and a negative sign only
  // the one below.
  struct Case {
    int32_t sign, plus, minus;
  } cases[] = {{0, 2, 1}, {1, 2, 0}, {-1, 0, 1}};
  for (const Case& k : cases) {
    std::vector<DrawRecord> log;
    DeviceContext dc = make_recording_dc(&log);
    EXPECT_EQ(draw_difference_lines(dc, k.sign), 0);
    int32_t plus = 0, minus = 0;
    for (const DrawRecord& r : log) {
      if (r.kind != DrawKind::line) continue;
      plus += r.pen == g_gdi.pen_plus;
      minus += r.pen == g_gdi.pen_minus;
    }
    EXPECT_EQ(plus, k.plus) << k.sign;
    EXPECT_EQ(minus, k.minus) << k.sign;
  }
  // The fixture does not free this grid, so the test does.
  free_basic_grid();
}

// An axis that points along the line of sight shrinks to a point and gets no letter. Seen from
// straight above that is Z; at rotation 90 and tilt 90 it is X.
TEST_F(PartialRedrawTest, AxisTriadLettersVanishWithTheirAxes) {
  create_gdi_resources(nullptr);
  set_view_rect({0, 0, 200, 150});
  struct Case {
    float a, b;
    bool x, y, z;
  } cases[] = {{30, 0, true, true, false}, {90, 90, false, true, true}, {315, 45, true, true, true}};
  for (const Case& k : cases) {
    g_view.angle_a = k.a;
    g_view.angle_b = k.b;
    // The triad is drawn from the rotation derived here, so new angles have no effect until this
    // has run.
    update_view_rotation();
    std::vector<DrawRecord> log;
    DeviceContext dc = make_recording_dc(&log);
    draw_axis_triad(dc);
    // 40 pixels from the left edge and 40 above the bottom of the 150 pixel high view, whatever
    // the angles.
    EXPECT_EQ(g_axis_triad.base, (Point{40, 110}));
    EXPECT_EQ(g_axis_triad.letter_drawn[0], k.x) << k.a << "/" << k.b;
    EXPECT_EQ(g_axis_triad.letter_drawn[1], k.y) << k.a << "/" << k.b;
    EXPECT_EQ(g_axis_triad.letter_drawn[2], k.z) << k.a << "/" << k.b;
  }
  // At rotation 0, tilt 45 the X axis runs 30 pixels to the right.
  g_view.angle_a = 0;
  g_view.angle_b = 45;
  update_view_rotation();
  std::vector<DrawRecord> log;
  DeviceContext dc = make_recording_dc(&log);
  draw_axis_triad(dc);
  EXPECT_EQ(g_axis_triad.end[0], (Point{70, 110}));
  // The tilt shortens the Y axis: 30 * cos 45 = 21.2, cut to 21 pixels, and up is towards smaller
  // y.
  EXPECT_EQ(g_axis_triad.end[1], (Point{40, 110 - 21}));
}

// Records the drawing calls and checks which pen a block's path gets, whether it is hidden, and
// how finely an arc is divided.
TEST_F(PartialRedrawTest, BlockPathByMotionKind) {
  ASSERT_TRUE(view_fixture::make_shaped_work(20, 20, 1.0));
  view_fixture::set_up_view(200, 150, 315, 45, 0, 1);
  std::vector<DrawRecord> log;
  g_paint.dc = make_recording_dc(&log);
  g_paint.active = true;
  const Pen solid = create_pen(PS_SOLID, 1, rgb_color(1, 2, 3)), dotted = create_pen(PS_DOT, 1, rgb_color(4, 5, 6)),
            dash_dot = create_pen(PS_DASHDOT, 1, rgb_color(7, 8, 9));
  // A line fed faster than this counts as rapid: at 6000 it gets the dash-dot pen and can be
  // hidden, at 100 it stays solid and visible.
  g_check_modes.rapid_feedrate = 5000;
  g_construction_point = 1;
  g_motion = NcMotion{};
  g_tool_move = ToolMove{};
  // Gives the move a length of 5 in X, as both ends would otherwise be at zero.
  g_tool_move.to[0] = 5;
  struct Case {
    int32_t type;
    double feed;
    int32_t hide;
    int32_t lines;       // path lines
    const Pen* pen;
    int32_t markers;
  } cases[] = {
      {MOTION_LINE, 100, 0, 1, &solid, 1},    {MOTION_LINE, 6000, 0, 1, &dash_dot, 1},
      {MOTION_RAPID, 0, 0, 1, &dotted, 1},    {MOTION_RAPID, 0, 1, 0, nullptr, 0},
      {MOTION_LINE, 6000, 1, 0, nullptr, 0},  {MOTION_LINE, 100, 1, 1, &solid, 1},
  };
  for (const Case& k : cases) {
    log.clear();
    g_motion.type = k.type;
    g_motion.feed = k.feed;
    g_hide_rapid_paths = k.hide;
    draw_block_path(solid, dotted, dash_dot);
    int32_t lines = 0, markers = 0;
    for (const DrawRecord& r : log) {
      if (r.kind == DrawKind::line) {
        ++lines;
        EXPECT_EQ(r.pen, *k.pen);
      }
      // A marker is recognised by its shape, a polyline of six points. The table shows that it
      // disappears together with a hidden path.
      markers += r.kind == DrawKind::polyline && r.points.size() == 6;
    }
    EXPECT_EQ(lines, k.lines) << k.type << " " << k.feed << " " << k.hide;
    EXPECT_EQ(markers, k.markers) << k.type << " " << k.feed << " " << k.hide;
  }
  // A short arc still gets three segments.
  g_settings.define.pitch_move = 1.0;
  g_hide_rapid_paths = 0;
  g_motion.type = MOTION_CCW;
  g_motion.start_dir[0] = 1;
  g_motion.start_radius = g_motion.end_radius = 1;
  g_motion.sweep = 0.5;
  g_motion.length = 0.5;
  log.clear();
  draw_block_path(solid, dotted, dash_dot);
  // A length of 0.5 at a pitch of 1.0 would give less than one segment, so the minimum of three
  // applies.
  EXPECT_EQ(g_last_arc_segments, 3);
  g_motion.sweep = 3.0;
  g_motion.length = 6.0;
  // Radius, sweep and length are kept consistent, 2 * 3.0 = 6.0, which at a pitch of 1.0 makes the
  // six segments expected below.
  g_motion.start_radius = g_motion.end_radius = 2;
  draw_block_path(solid, dotted, dash_dot);
  EXPECT_EQ(g_last_arc_segments, 6);
  // TearDown leaves these settings alone, so they are put back here for the tests that follow.
  g_construction_point = 0;
  g_settings.define.pitch_move = 0.0;
  g_check_modes = CheckModes{};
}

// Calls each drawing routine in batch mode with everything it would need to draw, so an empty log
// is due to the mode and not to missing input.
TEST_F(PartialRedrawTest, BatchModeDrawsNothing) {
  ASSERT_TRUE(view_fixture::make_shaped_work(20, 20, 1.0));
  view_fixture::set_up_view(200, 150, 315, 45, 0, 1);
  render_offscreen_image();
  const Surface before = g_view_target.surface;
  std::vector<DrawRecord> log;
  // Both recording contexts write to the same log, so one check at the end covers the view and the
  // tool window.
  DeviceContext rec = make_recording_dc(&log);
  g_paint.dc = make_recording_dc(&log);
  g_paint.active = true;
  reset_current_tool();
  g_current_tool.tool.defined = 1;
  g_current_tool.cutting_radius = g_current_tool.outer_radius = 3;
  reset_tool_view();
  // The hook lambda captures nothing, so it reaches the local context through a static pointer.
  static DeviceContext* window_dc = nullptr;
  window_dc = &rec;
  g_tool_window_hooks.paint_dc = [] { return window_dc; };
  // Set only after the render above, which has to produce the image that the batch calls must
  // leave unchanged.
  g_batch_mode = 1;
  g_dirty_rect = ScreenBox{10, 10, 100, 100};
  redraw_dirty_region(g_view_target.offscreen, 0);
  build_tool_mesh(g_current_tool.arbor);
  const double p[3] = {0, 0, 0};
  move_tool_image(rec, g_view_target.offscreen, p);
  draw_axis_triad(rec);
  draw_difference_lines(rec, 0);
  draw_block_path(g_gdi.pen_red, g_gdi.pen_red, g_gdi.pen_red);
  paint_tool_window(1);
  g_batch_mode = 0;
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g_tool_mesh.ring_count, 0);
  EXPECT_EQ(g_view_target.surface.pixels, before.pixels);
  reset_tool_window();
  reset_current_tool();
}

// The last numbers before the output are the radius, the direction along u and v, and the offset
// along the axis. A zero direction cannot be scaled to the radius, so the output keeps its old
// values.
TEST(ArcPointInPlane, ZeroDirectionWritesNothing) {
  const double c[3] = {1, 2, 3}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, axis[3] = {0, 0, 1};
  double out[3] = {7, 7, 7};
  arc_point_in_plane(c, u, v, axis, 2.0, 0.0, 0.0, 1.0, out);
  EXPECT_EQ(out[0], 7.0);
  arc_point_in_plane(c, u, v, axis, 2.0, 0.0, 1.0, 0.5, out);
  // Centre (1, 2, 3) plus radius 2 along v plus 0.5 along the axis gives (1, 4, 3.5).
  EXPECT_DOUBLE_EQ(out[0], 1.0);
  EXPECT_DOUBLE_EQ(out[1], 4.0);
  EXPECT_DOUBLE_EQ(out[2], 3.5);
}

}  // namespace
