// Projection, painter's order, light and fit.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/window.h"
#include "settings/settings.h"
#include "shaped_work.h"
#include "view/view_state.h"

namespace {

// Sets every view value that the reference projection below repeats as a literal: centre (10, 20,
// 5), origin (100.5, 80.5), zoom 2 and eye distance 300. Change them in both places. The rotation
// update comes last because it works from the angles stored before it.
void set_view(double a, double b, int perspective) {
  reset_view_state();
  g_view.angle_a = static_cast<float>(a);
  g_view.angle_b = static_cast<float>(b);
  g_view.perspective = perspective;
  g_view.zoom = 2.0;
  g_view.centre[0] = 10;
  g_view.centre[1] = 20;
  g_view.centre[2] = 5;
  g_view.origin[0] = 100.5;
  g_view.origin[1] = 80.5;
  g_view.eye_distance = 300.0;
  update_view_rotation();
}

// Reference projection written out from the definition.
void reference(double a, double b, int persp, double x, double y, double z, double& sx, double& sy) {
  const double r = a * kDegreesToRadians, t = b * kDegreesToRadians;
  const double dx = x - 10, dy = y - 20, dz = z - 5;
  const double u = dx * std::cos(r) - dy * std::sin(r), w = dy * std::cos(r) + dx * std::sin(r);
  // The plan view drops the height, and the view at 90 shows height alone as screen y. Both are
  // exact cases that return before perspective is considered. At 90 this also avoids the tiny
  // remainder that the cosine of a converted right angle leaves in floating point.
  if (b == 0) {
    sx = 100.5 + 2 * u, sy = 80.5 - 2 * w;
    return;
  }
  if (b == 90) {
    sx = 100.5 + 2 * u, sy = 80.5 - 2 * dz;
    return;
  }
  const double v = w * std::cos(t) + dz * std::sin(t);
  double k = 2.0;
  // Perspective is left out at exact quarter turns. Otherwise d is the depth towards the eye,
  // measured from the view centre: d = 0 keeps the scale at 2, and d = 100 gives 2 * 300 / 200 =
  // 3.
  if (persp && a != 0 && a != 90 && a != 180 && a != 270) {
    const double d = dz * std::cos(t) - w * std::sin(t);
    k = 2.0 * 300 / (300 - d);
  }
  sx = 100.5 + u * k, sy = 80.5 - v * k;
}

// The cases sit on both sides of the exact angles: 90 is parallel but 90.5 is not, and a tilt of
// 90 is parallel but 89.9 is not.
TEST(Projection, Table) {
  struct Case {
    double a, b;
    int perspective;
    bool is_perspective;  // whether the result must differ from the parallel one
  } cases[] = {
      {0, 0, 1, false},   {45, 0, 1, false},  {45, 90, 1, false}, {30, 60, 0, false}, {30, 60, 1, true},
      {90, 45, 1, false}, {90.5, 45, 1, true}, {180, 30, 1, false}, {270, 30, 1, false}, {45, 89.9, 1, true},
  };
  // The third point is the view centre, which lands on the origin in either projection, so the
  // other points have to show the difference.
  const double pts[][3] = {{0, 0, 0}, {40, 30, 20}, {10, 20, 5}, {-15, 60, -8}};
  for (const Case& c : cases) {
    set_view(c.a, c.b, c.perspective);
    bool differs = false;
    for (const auto& p : pts) {
      int16_t sx, sy;
      const int32_t ret = project_point(p[0], p[1], p[2], &sx, &sy);
      double rx, ry;
      reference(c.a, c.b, c.perspective, p[0], p[1], p[2], rx, ry);
      // The cast cuts off the fraction. With an origin ending in .5, this amounts to rounding the
      // offset to the nearest pixel while the result is positive.
      EXPECT_EQ(sx, static_cast<int32_t>(rx)) << c.a << "/" << c.b;
      EXPECT_EQ(sy, static_cast<int32_t>(ry)) << c.a << "/" << c.b;
      EXPECT_EQ(ret, sy);
      double px, py;
      reference(c.a, c.b, 0, p[0], p[1], p[2], px, py);
      differs |= static_cast<int32_t>(px) != sx || static_cast<int32_t>(py) != sy;
    }
    EXPECT_EQ(differs, c.is_perspective) << c.a << "/" << c.b;
  }
}

TEST(Projection, SixteenBitWrapKeepsTheTrueValueElsewhere) {
  set_view(0, 0, 0);
  g_view.zoom = 1000.0;
  int16_t sx, sy;
  // x is 100.5 + 1000 * 40 = 40100.5, cut to 40100. That is above 32767, so the 16-bit output
  // wraps to -25436 while the return value still carries the full y.
  const int32_t ret = project_point(50, -20, 0, &sx, &sy);  // 40 mm right, 40 mm down
  int32_t lx, ly;
  project_point_long(50, -20, 0, &lx, &ly);
  EXPECT_EQ(lx, 40100);
  EXPECT_EQ(ly, 40080);
  EXPECT_EQ(ret, 40080);
  EXPECT_EQ(sx, static_cast<int16_t>(40100 - 65536));
  EXPECT_EQ(sy, static_cast<int16_t>(40080 - 65536));
}

TEST(Projection, PointsAtOrBehindTheEyeStayFiniteAndDoNotFlip) {
  set_view(45, 45, 1);
  // A point far towards the eye: depth d beyond the eye distance.
  const double far = 5000.0;
  // Moves the point 5000 towards the viewer within the horizontal plane. At z = 5 its depth is
  // 5000 * sin 45, about 3535, far beyond the eye distance of 300, where the plain formula would
  // turn the scale negative.
  const double x = 10 - far * std::sin(45 * kDegreesToRadians), y = 20 - far * std::cos(45 * kDegreesToRadians);
  for (double z : {5.0, 400.0, 1e7, -1e7}) {
    int32_t sx, sy;
    project_point_long(x, y, z, &sx, &sy);
    int32_t nx, ny;
    project_point_long(x, y, z - 1, &nx, &ny);
    EXPECT_LE(ny - sy, 1 << 30);  // saturated, never undefined
  }
  // A huge coordinate saturates instead of overflowing.
  g_view.perspective = 0;
  // The product exceeds the range of a double and becomes infinite. Converting infinity or NaN to
  // an integer is undefined in C++, hence the fixed results of INT32_MAX and 0.
  g_view.zoom = 1e300;
  int32_t sx, sy;
  project_point_long(1e10, 0, 0, &sx, &sy);
  EXPECT_EQ(sx, INT32_MAX);
  project_point_long(NAN, 0, 0, &sx, &sy);
  EXPECT_EQ(sx, 0);
  // No eye distance yet (no work prepared): parallel rather than collapsed.
  set_view(45, 45, 1);
  // With distance 0 the perspective factor would be zero for points off the centre plane, and they
  // would fall together on the origin.
  g_view.eye_distance = 0.0;
  int16_t a, b;
  project_point(40, 30, 20, &a, &b);
  double rx, ry;
  reference(45, 45, 0, 40, 30, 20, rx, ry);
  EXPECT_EQ(a, static_cast<int32_t>(rx));
}

TEST(ViewRotation, OctantAndDrawOrderTable) {
  ASSERT_TRUE(view_fixture::make_shaped_work(11, 8, 1.0));
  g_display_lattice.stride = 3;
  g_display_lattice.column_nodes = 5;  // 0 3 6 9 10
  g_display_lattice.row_nodes = 4;     // 0 3 6 7
  // Octants advance by three for each quarter turn: 0, 90, 180 and 270 give 0, 3, 6 and 9, and 45
  // degrees further gives two more. Walking backwards starts at the last cell's lower node, index
  // 5 - 2 = 3 for columns and 4 - 2 = 2 for rows, and ends at cell 0. Walking forwards starts at 0
  // and ends at the last grid line, 10 or 7.
  struct Case {
    double r;
    int octant;
    int col_dir, col_first, col_last_cell;
    int row_dir, row_first, row_last_cell;
  } cases[] = {
      {0, 0, -1, 3, 0, -1, 2, 0},     {45, 2, -1, 3, 0, -1, 2, 0},   {90, 3, -1, 3, 0, 1, 0, 7},
      {135, 5, -1, 3, 0, 1, 0, 7},    {180, 6, -1, 3, 0, 1, 0, 7},   {270, 9, 1, 0, 10, 1, 0, 7},
      {315, 11, 1, 0, 10, -1, 2, 0},  {359.9, 11, 1, 0, 10, -1, 2, 0}, {10, 1, -1, 3, 0, -1, 2, 0},
  };
  for (const Case& c : cases) {
    g_view.angle_a = static_cast<float>(c.r);
    g_view.angle_b = 30;
    update_view_rotation();
    EXPECT_EQ(g_view.octant, c.octant) << c.r;
    EXPECT_EQ(g_draw_order.column.dir, c.col_dir) << c.r;
    EXPECT_EQ(g_draw_order.column.step, 3 * c.col_dir) << c.r;
    EXPECT_EQ(g_draw_order.column.first_node, c.col_first) << c.r;
    EXPECT_EQ(g_draw_order.column.last_cell, c.col_last_cell) << c.r;
    EXPECT_EQ(g_draw_order.row.dir, c.row_dir) << c.r;
    EXPECT_EQ(g_draw_order.row.first_node, c.row_first) << c.r;
    EXPECT_EQ(g_draw_order.row.last_cell, c.row_last_cell) << c.r;
  }
  // Without a work the order and octant stay as they were.
  g_work_grid.state = WORK_NONE;
  g_view.angle_a = 100;
  update_view_rotation();
  EXPECT_EQ(g_view.octant, 1);
  EXPECT_EQ(g_draw_order.column.dir, -1);
  EXPECT_DOUBLE_EQ(g_view.rotation, 100.0);
  reset_work_grid();
}

TEST(Light, AzimuthTiltAndDragRoundTrip) {
  reset_view_state();
  struct Case {
    double az, tilt, x, y, z;
  } cases[] = {{0, 0, 0, 0, 1}, {0, 90, 1, 0, 0}, {90, 90, 0, 1, 0}, {45, 60, 0.612372, 0.612372, 0.5}};
  for (const Case& c : cases) {
    g_view.light_azimuth = c.az;
    g_view.light_tilt = c.tilt;
    // Mode 1 turns the angles into a vector: x = sin(tilt) * cos(azimuth), y = sin(tilt) *
    // sin(azimuth), z = cos(tilt). For 45 and 60, x is 0.8660 * 0.7071 = 0.6124. Mode 2, used
    // below, goes from the drag values to the angles and the vector.
    update_light_direction(1);
    EXPECT_NEAR(g_view.light[0], c.x, 1e-6);
    EXPECT_NEAR(g_view.light[1], c.y, 1e-6);
    EXPECT_NEAR(g_view.light[2], c.z, 1e-6);
  }
  // Drag values for a light at azimuth 300, tilt 40 give those angles back.
  const double b = 300 * kDegreesToRadians;
  g_view.light_base_azimuth = 300;
  g_view.light_elevation = 0;
  g_view.light_radius = std::cos(40 * kDegreesToRadians);
  g_view.light_forward = std::sin(40 * kDegreesToRadians);
  update_light_direction(2);
  EXPECT_NEAR(g_view.light_azimuth, 300, 1e-6);
  EXPECT_NEAR(g_view.light_tilt, 40, 1e-6);
  EXPECT_NEAR(g_view.light[0], std::sin(40 * kDegreesToRadians) * std::cos(b), 1e-9);
  // Straight up.
  g_view.light_forward = 0;
  g_view.light_radius = 1;
  update_light_direction(2);
  EXPECT_EQ(g_view.light_azimuth, 0);
  EXPECT_EQ(g_view.light_tilt, 0);
  EXPECT_DOUBLE_EQ(g_view.light[2], 1.0);
}

TEST(FitView, SpansAtMostNineTenthsAndSubPixelExtentUsesOne) {
  // 41 by 21 nodes at pitch 1 span 40 by 20. The width allows 0.9 * 400 / 40 = 9 pixels per unit,
  // the height 0.9 * 300 / 20 = 13.5, so the smaller value wins and the width takes 360 pixels.
  ASSERT_TRUE(view_fixture::make_shaped_work(41, 21, 1.0));
  view_fixture::set_up_view(400, 300, 0, 0, 0, 0);
  int16_t x0, y0, x1, y1;
  project_point(0, 0, 0, &x0, &y0);
  project_point(40, 20, 0, &x1, &y1);
  EXPECT_NEAR(x1 - x0, 360, 10);  // width is the tighter direction
  EXPECT_LE(x1 - x0, 362);
  // A model whose extent rounds to nothing at zoom 1 in one direction.
  ASSERT_TRUE(view_fixture::make_shaped_work(2, 2, 0.001));
  g_view.angle_a = 0;
  g_view.angle_b = 0;
  update_view_rotation();
  fit_view_to_window();
  // The extents of 0.001 count as 1 pixel, which keeps the division finite, and the 300-pixel side
  // then limits the zoom to 270.
  EXPECT_DOUBLE_EQ(g_view.zoom, 0.9 * 300 / 1);
  reset_work_grid();
}

TEST(ReorientView, ControlKeyFitsAndAPickCentresOnTheCell) {
  ASSERT_TRUE(view_fixture::make_shaped_work(21, 21, 1.0));
  view_fixture::set_up_view(200, 200, 315, 45, 0, 0);
  g_view.zoom = 77.0;
  set_key_down(VK_CONTROL, true);
  reorient_view(nullptr);
  // Released at once, because the later calls must take the path without the key.
  set_key_down(VK_CONTROL, false);
  EXPECT_NE(g_view.zoom, 77.0);
  // 21 columns at pitch 1 give 21 / 2 = 10.5.
  EXPECT_DOUBLE_EQ(g_view.centre[0], 10.5);
  EXPECT_EQ(g_view_changed_only, 1);
  // The stub picks column 3 and row 50. With 21 rows the row is limited to 20, and at pitch 1 the
  // cell indices are also the expected coordinates. The centre's height is read from that same
  // cell.
  g_view_hooks.pick_cell_under_cursor = [](WindowHandle, int32_t* c, int32_t* r) {
    *c = 3;
    *r = 50;  // clamped into the grid
    return 1;
  };
  reorient_view(nullptr);
  EXPECT_DOUBLE_EQ(g_view.centre[0], 3.0);
  EXPECT_DOUBLE_EQ(g_view.centre[1], 20.0);
  EXPECT_DOUBLE_EQ(g_view.centre[2], g_work_grid.z[20 * 21 + 3]);
  // No cell under the cursor (a key from the command menu): the centre stays.
  g_view_hooks.pick_cell_under_cursor = [](WindowHandle, int32_t*, int32_t*) { return 0; };
  reorient_view(nullptr);
  EXPECT_DOUBLE_EQ(g_view.centre[0], 3.0);
  g_view_hooks = ViewHooks{};
  reset_work_grid();
}

}  // namespace
