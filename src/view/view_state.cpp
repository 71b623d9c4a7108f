// View state and projection.
#include "view/view_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/program_state.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

// Derives what the painter needs from the view's settings and keeps it in g_view and g_draw_order:
// cosines and view direction from the two angles, the order in which cells are walked, the light
// vector, the centre and the zoom. reorient_view ties the steps together: it sets the rotation,
// then either centres on the model and fits it, or keeps the zoom and centres on the cell under
// the cursor. A batch job makes these routines return before they change anything, though some of
// them still run inside a PictureDrawing scope.
DrawOrder g_draw_order;
int32_t g_view_changed_only = 0;
ViewHooks g_view_hooks;

namespace {
// A count rather than a flag, so that when an inner scope ends the outer one still keeps drawing
// on.
int32_t t_picture_depth = 0;  // PictureDrawing scopes alive (UI thread only)
}  // namespace

PictureDrawing::PictureDrawing() { ++t_picture_depth; }
PictureDrawing::~PictureDrawing() { --t_picture_depth; }
bool view_drawing_off() { return g_batch_mode == 1 && t_picture_depth == 0; }

void reset_view_state() {
  g_view = ViewState{};
  g_draw_order = DrawOrder{};
  g_view_changed_only = 0;
}

// Expects degrees from 0 up to 360. The exact quarter turns get their own codes 0, 3, 6 and 9; a
// 45-degree boundary belongs to the sector above it, so 45 gives 2 and 44.9 gives 1.
int32_t octant_of_rotation(double r) {
  if (r == 0.0) return 0;
  if (r < 45.0) return 1;
  if (r < 90.0) return 2;
  if (r == 90.0) return 3;
  if (r < 135.0) return 4;
  if (r < 180.0) return 5;
  if (r == 180.0) return 6;
  if (r < 225.0) return 7;
  if (r < 270.0) return 8;
  if (r == 270.0) return 9;
  if (r < 315.0) return 10;
  return 11;
}

void set_draw_order() {
  if (view_drawing_off()) return;
  const double r = g_view.rotation;
  const int32_t stride = g_display_lattice.stride;
  DrawOrderHalf& c = g_draw_order.column;
  // n nodes bound n - 1 display cells, so the last cell index is n - 2: with 5 nodes the
  // descending walk goes from 3 to 0.
  if (r > 180.0)
    c = {1, stride, 0, g_display_lattice.column_nodes - 2, g_work_grid.last_col};
  else
    c = {-1, -stride, g_display_lattice.column_nodes - 2, 0, 0};
  DrawOrderHalf& w = g_draw_order.row;
  if (r < 90.0 || r > 270.0)
    w = {-1, -stride, g_display_lattice.row_nodes - 2, 0, 0};
  else
    w = {1, stride, 0, g_display_lattice.row_nodes - 2, g_work_grid.last_row};
}

void update_view_rotation() {
  if (view_drawing_off()) return;
  ViewState& v = g_view;
  v.rotation = v.angle_a;
  v.tilt = v.angle_b;
  v.cos_rotation = std::cos(v.rotation * kDegreesToRadians);
  v.sin_rotation = std::sin(v.rotation * kDegreesToRadians);
  v.cos_tilt = std::cos(-v.tilt * kDegreesToRadians);
  v.sin_neg_tilt = std::sin(-v.tilt * kDegreesToRadians);
  // Unit length by construction. Tilt 0 gives (0, 0, 1); rotation 90 with tilt 30 gives (-0.5, 0,
  // 0.866).
  v.view_dir[0] = v.sin_neg_tilt * v.sin_rotation;
  v.view_dir[1] = v.sin_neg_tilt * v.cos_rotation;
  v.view_dir[2] = v.cos_tilt;
  // The order is built from the grid's lattice, so without a work the previous order and octant
  // stay.
  if (g_work_grid.state != 0) {
    set_draw_order();
    v.octant = octant_of_rotation(v.rotation);
  }
}

void update_light_direction(int32_t mode) {
  if (g_batch_mode == 1) return;
  ViewState& v = g_view;
  if (mode == 1) {
    const double az = v.light_azimuth * kDegreesToRadians, t = v.light_tilt * kDegreesToRadians;
    v.light[0] = std::sin(t) * std::cos(az);
    v.light[1] = std::sin(t) * std::sin(az);
    v.light[2] = std::cos(t);
    return;
  }
  if (mode != 2) return;
  // The light is built in a frame turned by b about Z, then normalised. With radius 1, forward 0,
  // b 0 and e 30 it is (0, 0.5, 0.866), which yields azimuth 90 and tilt 30 below.
  const double b = v.light_base_azimuth * kDegreesToRadians, e = v.light_elevation * kDegreesToRadians;
  const double p = v.light_radius * std::sin(e);
  double lz = v.light_radius * std::cos(e);
  double lx = v.light_forward * std::cos(b) - p * std::sin(b);
  double ly = v.light_forward * std::sin(b) + p * std::cos(b);
  const double len = std::sqrt(lx * lx + ly * ly + lz * lz);
  if (len > 0.0) {
    lx /= len;
    ly /= len;
    lz /= len;
  } else {
    // A zero vector has no direction; straight up avoids dividing by zero.
    lx = ly = 0.0;
    lz = 1.0;
  }
  v.light[0] = lx;
  v.light[1] = ly;
  v.light[2] = lz;
  const double h = std::sqrt(lx * lx + ly * ly);
  if (h == 0.0) {
    v.light_azimuth = 0.0;
    v.light_tilt = 0.0;
    return;
  }
  // Rounding can push the ratio just past 1, where acos would return NaN.
  double c = lx / h;
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  v.light_azimuth = std::acos(c) * kRadiansToDegrees;
  // acos covers only 0 to 180, so a negative Y mirrors the angle: 90 becomes 270.
  if (ly < 0.0) v.light_azimuth = 360.0 - v.light_azimuth;
  v.light_tilt = std::asin(h > 1.0 ? 1.0 : h) * kRadiansToDegrees;
}

void fit_view_to_window() {
  if (view_drawing_off()) return;
  ViewState& v = g_view;
  // Projecting at zoom 1 makes the ratio of window to span the new zoom itself.
  v.zoom = 1.0;
  const WorkGrid& g = g_work_grid;
  const TargetArea& t = g_settings.define.target_area;
  double x0, x1, y0, y1, z0, z1;
  if (t.on) {
    // X and Y are taken relative to the grid origin, while Z stays absolute.
    x0 = t.min_x - g.origin_x;
    x1 = t.max_x - g.origin_x;
    y0 = t.min_y - g.origin_y;
    y1 = t.max_y - g.origin_y;
    z0 = t.min_z;
    z1 = t.max_z;
  } else {
    x0 = 0.0;
    x1 = g.max_x - g.origin_x;
    y0 = 0.0;
    y1 = g.max_y - g.origin_y;
    z0 = g.bottom_z;
    z1 = g.top_z;
  }
  int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 8; ++i) {
    int16_t sx, sy;
    // The bits of i pick the corner: i = 5 takes x1, y0, z1.
    project_point(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0, &sx, &sy);
    if (i == 0 || sx < min_x) min_x = sx;
    if (i == 0 || sx > max_x) max_x = sx;
    if (i == 0 || sy < min_y) min_y = sy;
    if (i == 0 || sy > max_y) max_y = sy;
  }
  const int32_t span_x = std::max(1, max_x - min_x), span_y = std::max(1, max_y - min_y);
  // Leaves a tenth of the window free. Spans of 400 by 300 in an 800 by 300 area give 1.8 and 0.9,
  // and the smaller wins so both directions fit.
  const double zx = 0.9 * g_view_target.view_rect.width() / span_x;
  const double zy = 0.9 * g_view_target.view_rect.height() / span_y;
  v.zoom = zx < zy ? zx : zy;
  if (!(v.zoom > 0.0)) v.zoom = 1.0;  // an empty view area keeps a usable zoom
  update_display_stride(1);
}

void set_view_centre_to_cell(int32_t column, int32_t row) {
  if (g_batch_mode == 1) return;
  const WorkGrid& g = g_work_grid;
  if (column < 0) column = 0;
  if (column > g.last_col) column = g.last_col;
  if (row < 0) row = 0;
  if (row > g.last_row) row = g.last_row;
  g_view.centre[0] = column * g.pitch;
  g_view.centre[1] = row * g.pitch;
  // The index is widened before multiplying so that a large grid cannot overflow 32 bits.
  g_view.centre[2] = g.z ? g.z[static_cast<size_t>(row) * g.nx + column] : 0.0;
}

void set_view_centre_to_model_middle() {
  if (view_drawing_off()) return;
  const WorkGrid& g = g_work_grid;
  const TargetArea& t = g_settings.define.target_area;
  if (t.on) {
    g_view.centre[0] = (t.min_x + t.max_x) / 2 - g.origin_x;
    g_view.centre[1] = (t.min_y + t.max_y) / 2 - g.origin_y;
    g_view.centre[2] = (t.min_z + t.max_z) / 2;
  } else {
    g_view.centre[0] = g.nx * g.pitch / 2;
    g_view.centre[1] = g.ny * g.pitch / 2;
    g_view.centre[2] = (g.lowest_z + g.top_z) / 2;
  }
}

void set_view_centre_to_cursor_point() {
  if (g_batch_mode == 1) return;
  if (!g_view_hooks.cursor_world_point) return;
  const double* p = g_view_hooks.cursor_world_point();
  if (!p) return;
  g_view.centre[0] = p[0];
  g_view.centre[1] = p[1];
  g_view.centre[2] = p[2];
}

void reorient_view(WindowHandle window) {
  if (g_batch_mode == 1) return;
  if (g_work_grid.state < 1) {
    update_view_rotation();
    return;
  }
  g_view_changed_only = 1;
  const bool control = (get_key_state(VK_CONTROL) & 0x8000) != 0;
  if (control) {
    update_view_rotation();
    set_view_centre_to_model_middle();
    fit_view_to_window();
    return;
  }
  int32_t column = -1, row = 0;
  // The pick must come before the rotation changes, while the old angles still match the picture
  // under the cursor. A failed pick resets column, whatever the hook wrote there.
  if (!g_view_hooks.pick_cell_under_cursor || !g_view_hooks.pick_cell_under_cursor(window, &column, &row))
    column = -1;
  update_view_rotation();
  if (column != -1) set_view_centre_to_cell(column, row);
}
