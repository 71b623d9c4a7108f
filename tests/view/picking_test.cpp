// Mouse drags, wheel zoom, picking cells and measuring on the model.
#include <gtest/gtest.h>

#include <cmath>

#include "app/command_line.h"
#include "records/run_state.h"
#include "platform/window.h"
#include "shaped_work.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/partial_redraw.h"

namespace {

int32_t s_mode = MOUSE_VIEW_ROTATE;

class PickingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_display_options();
    reset_render_state();
    reset_mouse_view();
    s_mode = MOUSE_VIEW_ROTATE;
    g_mouse_view_hooks.mouse_mode = [] { return s_mode; };
    ASSERT_TRUE(view_fixture::make_shaped_work(40, 30, 1.0));
    view_fixture::set_up_view(800, 600, 315, 45, 0, 1);
    set_cursor_pos({0, 0});
  }
  void TearDown() override {
    reset_mouse_view();
    reset_render_state();
    reset_work_grid();
  }
  // Moves the cursor from the last accepted point by (dx, dy) and drags.
  void drag(int32_t dx, int32_t dy, void (*step)(WindowHandle) = drag_view) {
    set_cursor_pos({g_cursor_pos.x + dx, g_cursor_pos.y + dy});
    step(nullptr);
  }
};

TEST_F(PickingTest, RotateAndTiltSteps) {
  // The view centre is at x = 400: 6 and 5 pixels are one 2.5-degree step, 2 none.
  g_cursor_pos = {300, 300};
  struct Case {
    int32_t dx, dy;
    float a, b;
    int32_t axis;
    Point cursor;
  } cases[] = {
      {6, 0, 317.5f, 45.0f, 1, {306, 300}},
      {5, 0, 320.0f, 45.0f, 1, {311, 300}},
      {2, 0, 320.0f, 45.0f, 1, {311, 300}},     // ignored, the cursor is kept
      {-40, 0, 302.5f, 45.0f, 1, {271, 300}},   // 40*72/400 = 7.2: 7 steps left
      {0, -25, 302.5f, 52.5f, 2, {271, 275}},   // up: 25*36/300 = 3 steps more tilt
  };
  for (const Case& k : cases) {
    drag(k.dx, k.dy);
    EXPECT_FLOAT_EQ(g_view.angle_a, k.a) << k.dx << "," << k.dy;
    EXPECT_FLOAT_EQ(g_view.angle_b, k.b) << k.dx << "," << k.dy;
    EXPECT_EQ(g_drag_axis, k.axis);
    EXPECT_EQ(g_cursor_pos, k.cursor);
  }
  EXPECT_EQ(g_view_changed_only, 1);
  EXPECT_EQ(g_render_request, 1);
  EXPECT_DOUBLE_EQ(g_view.rotation, 302.5);
  // Wrapping past 360.
  g_view.angle_a = 359;
  update_view_rotation();
  drag(12, 0);
  EXPECT_FLOAT_EQ(g_view.angle_a, 359 + 5 - 360);
  // Tilting below 0 stops at 0 and keeps the drag axis.
  g_view.angle_b = 1;
  update_view_rotation();
  drag(0, 60);
  EXPECT_FLOAT_EQ(g_view.angle_b, 0);
  g_drag_axis = 1;
  drag(0, 60);
  EXPECT_FLOAT_EQ(g_view.angle_b, 0);
  EXPECT_EQ(g_drag_axis, 1);
  EXPECT_EQ(g_cursor_pos.y, 300 - 25 + 120);
}

TEST_F(PickingTest, ZoomAndPanDrags) {
  g_cursor_pos = {400, 300};
  const double z0 = g_view.zoom;
  s_mode = MOUSE_VIEW_ZOOM;
  drag(40, 0);  // 20*40/400 = 2 powers of 1.1
  EXPECT_NEAR(g_view.zoom, z0 * 1.21, 1e-9);
  EXPECT_EQ(g_view_zoomed_in, 1);
  EXPECT_EQ(g_last_mouse_tick, 0u);
  drag(0, -30);  // up zooms out: 20*30/300 = 2 powers
  EXPECT_NEAR(g_view.zoom, z0, 1e-9);
  EXPECT_EQ(g_view_zoomed_out, 1);

  // Pan: the point under the cursor follows it.
  s_mode = MOUSE_VIEW_PAN;
  int16_t x0, y0, x1, y1;
  project_point(10, 10, 10, &x0, &y0);
  drag(30, -20);
  project_point(10, 10, 10, &x1, &y1);
  EXPECT_NEAR(x1 - x0, 30, 1);
  EXPECT_NEAR(y1 - y0, -20, 1);
  EXPECT_EQ(g_view_moved, 1);
}

TEST_F(PickingTest, WheelZoom) {
  const double z0 = g_view.zoom;
  wheel_zoom(nullptr, 1);
  EXPECT_NEAR(g_view.zoom, z0 * 1.1, 1e-12);
  wheel_zoom(nullptr, -2);
  EXPECT_NEAR(g_view.zoom, z0 * 1.1 / 1.21, 1e-12);
  EXPECT_EQ(g_view_zoomed_in, 1);
  EXPECT_EQ(g_view_zoomed_out, 1);
  EXPECT_EQ(g_render_request, 1);
}

TEST_F(PickingTest, DragsDoNothingInBatchModeOrWithoutWork) {
  const ViewState before = g_view;
  g_cursor_pos = {300, 300};
  g_batch_mode = 1;
  drag(50, 0);
  wheel_zoom(nullptr, 3);
  g_batch_mode = 0;
  g_work_grid.state = WORK_NONE;
  drag(50, 0);
  EXPECT_EQ(g_view.angle_a, before.angle_a);
  EXPECT_EQ(g_view.zoom, before.zoom);
  EXPECT_EQ(g_cursor_pos, (Point{300, 300}));
}

TEST_F(PickingTest, LightDrag) {
  g_view.light[0] = 1;
  g_view.light[1] = 0;
  g_view.light[2] = 0;
  g_view.light_azimuth = 0;
  g_view.light_tilt = 90;
  g_cursor_pos = {300, 300};
  drag(12, 0, drag_light_direction);  // two steps
  EXPECT_DOUBLE_EQ(g_view.light_azimuth, 5.0);
  EXPECT_EQ(g_drag_axis, 1);
  drag(-12, 0, drag_light_direction);
  drag(-12, 0, drag_light_direction);
  EXPECT_DOUBLE_EQ(g_view.light_azimuth, 355.0);
  // A vertical step keeps the light a unit vector.
  drag(0, -25, drag_light_direction);
  EXPECT_EQ(g_drag_axis, 2);
  const double* l = g_view.light;
  EXPECT_NEAR(l[0] * l[0] + l[1] * l[1] + l[2] * l[2], 1.0, 1e-12);
}

TEST_F(PickingTest, PicksTheNodeUnderAPoint) {
  // A level work with one tall block: every node is seen except behind it.
  WorkGrid& g = g_work_grid;
  std::fill(g.z, g.z + g.cell_count, 10.0f);
  for (int32_t r = 20; r <= 24; ++r)
    for (int32_t c = 30; c <= 34; ++c) g.z[static_cast<size_t>(r) * g.nx + c] = 30.0f;
  g.top_z = 30.0;
  struct Case {
    float a, b;
  } cases[] = {{315, 45}, {30, 60}, {180, 30}, {0, 0}, {90, 70}};
  for (const Case& k : cases) {
    view_fixture::set_up_view(800, 600, k.a, k.b, 0, 1);
    for (auto [c, r] : {std::pair{10, 7}, std::pair{25, 20}, std::pair{20, 12}, std::pair{32, 22}}) {
      const size_t i = static_cast<size_t>(r) * g.nx + c;
      int32_t pc, pr;
      SCOPED_TRACE(testing::Message() << k.a << "/" << k.b << " node " << c << "," << r);
      // The surface around the node faces the eye in all these views.
      ASSERT_EQ(pick_grid_cell(g_screen_grid[i], g_screen_grid[g.cell_count + i], &pc, &pr), 1);
      EXPECT_EQ(pc, c) << k.a << "/" << k.b;
      EXPECT_EQ(pr, r) << k.a << "/" << k.b;
    }
  }
  // At rotation 0 the eye is on the -Y side: a node just behind the block's
  // far edge is hidden and the block's top is picked instead.
  view_fixture::set_up_view(800, 600, 0, 30, 0, 1);
  const size_t hidden = static_cast<size_t>(26) * g.nx + 32;
  int32_t c, r;
  ASSERT_EQ(pick_grid_cell(g_screen_grid[hidden], g_screen_grid[g.cell_count + hidden], &c, &r), 1);
  EXPECT_GE(r, 20);
  EXPECT_LE(r, 24);
  EXPECT_EQ(pick_grid_cell(0, 300, &c, &r), 0);  // on the view's edge
  EXPECT_EQ(c, -1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(pick_grid_cell(5, 5, &c, &r), 0);  // inside the view, off the model
}

TEST_F(PickingTest, ScreenToWorldInvertsTheParallelProjection) {
  view_fixture::set_up_view(800, 600, 30, 40, 0, 1);
  // Points on the plane through the centre facing the eye.
  const ViewState& v = g_view;
  double p[3];
  screen_to_world(400, 300, p);
  EXPECT_NEAR(p[0], v.centre[0], 1e-9);
  screen_to_world(460, 250, p);
  int16_t sx, sy;
  project_point(p[0], p[1], p[2], &sx, &sy);
  EXPECT_NEAR(sx, 460, 1);
  EXPECT_NEAR(sy, 250, 1);
  // The command-menu key finds no cell once.
  g_key_from_command_menu = 1;
  int32_t c, r;
  EXPECT_EQ(pick_cell_under_cursor(nullptr, &c, &r), 0);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(g_key_from_command_menu, 0);
}

TEST(Circumradius, CircleAndLine) {
  const float a[3] = {5, 0, 1}, b[3] = {0, 5, 1};
  const double c[3] = {-5, 0, 1};
  EXPECT_NEAR(compute_circumradius(a, b, c), 5.0, 1e-9);
  const float d[3] = {0, 0, 0}, e[3] = {1, 1, 1};
  const double f[3] = {3, 3, 3};
  EXPECT_EQ(compute_circumradius(d, e, f), 100000.0);
  const float g[3] = {0, 0, 0}, h[3] = {3, 0, 4};
  const double i[3] = {3, 5, 4};  // right angle at h: the hypotenuse is the diameter
  EXPECT_NEAR(compute_circumradius(g, h, i), std::sqrt(50.0) / 2.0, 1e-9);
}

TEST_F(PickingTest, MeasuringPoints) {
  create_gdi_resources(nullptr);
  s_mode = MOUSE_MEASURE;
  WorkGrid& g = g_work_grid;
  // A level patch around node (5, 5) and a dome slice along X at (30, 5).
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 0; c < g.nx; ++c) g.z[static_cast<size_t>(r) * g.nx + c] = 10.0f;
  for (int32_t c = 25; c <= 35; ++c)
    for (int32_t r = 0; r < g.ny; ++r) {
      const double x = c - 30.0;
      g.z[static_cast<size_t>(r) * g.nx + c] = static_cast<float>(std::sqrt(400.0 - x * x) - 10.0);
    }
  view_fixture::set_up_view(800, 600, 315, 45, 0, 1);
  auto click = [&](int32_t c, int32_t r) {
    const size_t i = static_cast<size_t>(r) * g.nx + c;
    set_cursor_pos({g_screen_grid[i], g_screen_grid[g.cell_count + i]});
    pick_point_on_model(nullptr);
  };
  click(5, 5);
  EXPECT_EQ(g_hand_stroke.count, 1);
  EXPECT_DOUBLE_EQ(g_measure.r_x, 10000.0);  // a plane
  EXPECT_DOUBLE_EQ(g_measure.point[2], 10.0);
  click(5, 5);  // the same point again adds nothing
  EXPECT_EQ(g_hand_stroke.count, 1);
  click(8, 5);
  EXPECT_EQ(g_hand_stroke.count, 2);
  EXPECT_DOUBLE_EQ(g_measure.delta[0], 3.0);
  EXPECT_DOUBLE_EQ(g_measure.distance, 3.0);
  click(30, 5);
  EXPECT_NEAR(std::fabs(g_measure.r_x), 20.0, 0.15);  // the arc of radius 20 along X
  EXPECT_DOUBLE_EQ(g_measure.r_y, 10000.0);
  EXPECT_GT(g_measure.r_3pt, 0.0);

  // A full stroke is emptied by the next pick instead of storing its point.
  g_hand_stroke.count = HAND_STROKE_POINTS;
  click(12, 12);
  EXPECT_EQ(g_hand_stroke.count, 0);
  EXPECT_EQ(g_hand_stroke.last_column, -1);

  // A click off the model picks nothing and, when watching, clears the watch.
  s_mode = MOUSE_WATCH_CELL;
  click(12, 12);
  EXPECT_EQ(g_watched_cell.index, 12 * g.nx + 12);
  set_cursor_pos({2, 2});
  pick_point_on_model(nullptr);
  EXPECT_EQ(g_picked_nc_line, NO_PICKED_NC_LINE);
  EXPECT_EQ(g_watched_cell.index, static_cast<int64_t>(g.cell_count) + 1);
}

}  // namespace
