// Mouse view control and picking.
#include "view/mouse_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/program_state.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_grid.h"
#include "workmodel/screen_points.h"

// Turns mouse movement into changes of view and light, and clicks into picked cells. Drags measure
// the distance from g_cursor_pos, change g_view and request a render instead of drawing at once.
// Picking goes from the client pixel through the projected screen grid to a cell, whose height
// then feeds the measurement, the watched cell or the NC line search. The stroke list
// g_hand_stroke is shared with the hand tools, and g_cursor_pos with its predecessor is updated
// both by drags and by picks. install_picking_hooks gives the renderer and the status panels
// access to these results.
Point g_cursor_pos{0, 0};
Point g_prev_cursor_pos{0, 0};
double g_cursor_world_point[3] = {0, 0, 0};
PickedCell g_picked_cell;
int32_t g_picked_nc_line = 0;
int32_t g_drag_axis = 0;
int32_t g_drag_steps = 0;
uint32_t g_last_mouse_tick = 0;
int32_t g_key_from_command_menu = 0;
Measurement g_measure;
HandStroke g_hand_stroke;
MouseViewHooks g_mouse_view_hooks;

// The stored stroke points are not wiped; a count of 0 and a last cell of -1 are enough to make
// them unused. The hooks are dropped too and must be installed again afterwards.
void reset_mouse_view() {
  g_cursor_pos = g_prev_cursor_pos = Point{0, 0};
  std::fill(g_cursor_world_point, g_cursor_world_point + 3, 0.0);
  g_picked_cell = PickedCell{};
  g_picked_nc_line = 0;
  g_drag_axis = g_drag_steps = 0;
  g_last_mouse_tick = 0;
  g_key_from_command_menu = 0;
  g_measure = Measurement{};
  g_hand_stroke.count = 0;
  g_hand_stroke.last_column = g_hand_stroke.last_row = -1;
  g_mouse_view_hooks = MouseViewHooks{};
}

namespace {

// Without a hook the mouse rotates the view.
int32_t mouse_mode() { return g_mouse_view_hooks.mouse_mode ? g_mouse_view_hooks.mouse_mode() : MOUSE_VIEW_ROTATE; }

bool watch_mode(int32_t m) { return m == MOUSE_WATCH_LEVEL || m == MOUSE_WATCH_CELL; }

Point client_cursor(WindowHandle window) { return screen_to_client(window, get_cursor_pos()); }

// The view area's centre pixel, the scale of the drags.
void drag_scale(double* cx, double* cy) {
  // The centre coordinates are kept at 1 or more, since the drags divide by them.
  const Rect& v = g_view_target.view_rect;
  *cx = std::max(1, (v.left + v.right) / 2);
  *cy = std::max(1, (v.top + v.bottom) / 2);
}

// A drag step of the cursor: false when it moved less than 3 pixels in sum.
bool drag_step(WindowHandle window, Point* cursor, int32_t* dx, int32_t* dy) {
  *cursor = client_cursor(window);
  *dx = cursor->x - g_cursor_pos.x;
  *dy = cursor->y - g_cursor_pos.y;
  // On false the callers leave g_cursor_pos alone, so slow movements add up until they reach 3
  // pixels.
  return std::abs(*dx) + std::abs(*dy) >= 3;
}

// Signed 2.5-degree steps of a pixel distance d at scale s.
int32_t angle_steps(int32_t d, double per_scale, double s, bool negative) {
  const int32_t n = static_cast<int32_t>(std::abs(d) * per_scale / s + 0.5);
  return negative ? -n : n;
}

// Corrects by one turn at most, so the input has to lie within -360 to 720.
double wrap_degrees(double a) {
  if (a >= 360.0) a -= 360.0;
  if (a < 0.0) a += 360.0;
  return a;
}

// Marks the direction of the zoom, where a factor of exactly 1 counts as zooming out, then has the
// display stride chosen again for the new scale.
void zoom_by(double factor) {
  g_view.zoom *= factor;
  if (factor > 1.0)
    g_view_zoomed_in = 1;
  else
    g_view_zoomed_out = 1;
  update_display_stride(1);
}

Point project(double x, double y, double z) {
  int32_t sx, sy;
  project_point_long(x, y, z, &sx, &sy);
  return {sx, sy};
}

void line(DeviceContext& dc, Point a, Point b) {
  move_to(dc, a.x, a.y);
  line_to(dc, b.x, b.y);
}

// The view area grown by a wide pen's reach: what a segment can show of
// itself.
Rect drawn_area() {
  const Rect& v = g_view_target.view_rect;
  return {v.left - 3, v.top - 3, v.right + 3, v.bottom + 3};
}

bool inside(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The part of a segment inside r; false when nothing of it is. At a very
// large zoom the corners project millions of pixels away, and walking such
// a line pixel by pixel would stall the window.
bool clip_segment(const Rect& r, Point& a, Point& b) {
  // Computed in double: the difference of two far-off corners could overflow 32 bits.
  const double x0 = a.x, y0 = a.y, dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  // Distances from a to the four edges, negative when a lies outside that edge. Right and bottom
  // are exclusive, hence the minus 1.
  const double q[4] = {x0 - r.left, (r.right - 1) - x0, y0 - r.top, (r.bottom - 1) - y0};
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 4; ++k) {
    // The segment runs parallel to this edge, so it is either wholly outside or not limited by it;
    // this also avoids a division by zero.
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    // A negative p means the line enters across this edge and raises t0; a positive one means it
    // leaves and lowers t1. Once entry would come after exit, nothing is inside.
    if (p[k] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  b = {static_cast<int32_t>(std::lround(x0 + t1 * dx)), static_cast<int32_t>(std::lround(y0 + t1 * dy))};
  a = {static_cast<int32_t>(std::lround(x0 + t0 * dx)), static_cast<int32_t>(std::lround(y0 + t0 * dy))};
  return true;
}

void clipped_line(DeviceContext& dc, const Rect& r, Point a, Point b) {
  if (clip_segment(r, a, b)) line(dc, a, b);
}

}  // namespace

// One drag step for the rotate, zoom and move modes; any mode other than rotate and zoom moves the
// view. It does nothing in batch mode or without a work model.
void drag_view(WindowHandle window) {
  if (g_batch_mode == 1 || g_work_grid.state <= 0) return;
  Point cursor;
  int32_t dx, dy;
  if (!drag_step(window, &cursor, &dx, &dy)) return;
  // Each step follows the larger of the two movements; equal ones count as vertical.
  const bool horizontal = std::abs(dy) < std::abs(dx);
  double cx, cy;
  drag_scale(&cx, &cy);
  ViewState& v = g_view;
  g_last_mouse_tick = get_tick_count();
  const int32_t mode = mouse_mode();
  if (mode == MOUSE_VIEW_ROTATE) {
    if (horizontal) {
      const int32_t n = angle_steps(dx, 72.0, cx, dx < 0);
      // g_cursor_pos stays put here, so a move too short for one step is kept and added to the
      // next.
      if (n == 0) return;
      v.angle_a = static_cast<float>(wrap_degrees(v.rotation + 2.5 * n));
      g_drag_axis = 1;
      g_drag_steps = n;
    } else {
      // Screen y grows downward, so moving the mouse up increases the tilt.
      const int32_t n = angle_steps(dy, 36.0, cy, dy > 0);
      if (n == 0) return;
      const float before = v.angle_b;
      v.angle_b = std::clamp(static_cast<float>(v.angle_b + 2.5 * n), 0.0f, 90.0f);
      // The tilt stands at 0 or 90 already. The movement is used up without a render, so that
      // turning back takes effect at once instead of first undoing the surplus.
      if (v.angle_b == before) {
        g_cursor_pos = cursor;
        return;
      }
      g_drag_axis = 2;
      g_drag_steps = n;
    }
    update_view_rotation();
    g_view_moved = 1;
  } else if (mode == MOUSE_VIEW_ZOOM) {
    // A drag as long as the centre coordinate scales by 1.1 to the power 20, about 6.7; right or
    // down enlarges.
    zoom_by(horizontal ? std::pow(1.1, 20.0 * dx / cx) : std::pow(1.1, 20.0 * dy / cy));
    g_last_mouse_tick = 0;
  } else {
    g_last_mouse_tick = 0;
    g_view_moved = 1;
    if (v.zoom > 0.0) {
      // Pixels become model lengths by dividing by the zoom, then are turned back through the view
      // rotation. The signs are opposite to the cursor movement in screen_to_world, so the model
      // follows the cursor.
      const double u = -dx / v.zoom, w = dy / v.zoom;
      v.centre[0] += v.sin_rotation * w * v.cos_tilt + v.cos_rotation * u;
      v.centre[1] += v.cos_rotation * w * v.cos_tilt - v.sin_rotation * u;
      v.centre[2] -= w * v.sin_neg_tilt;
    }
  }
  g_view_changed_only = 1;
  g_render_request = 1;
  g_cursor_pos = cursor;
}

// Each notch is a factor of 1.1: 2 notches give 1.21, and -2 give 1 / 1.21, so turning back
// restores the scale.
void wheel_zoom(WindowHandle window, int16_t notches) {
  if (g_batch_mode == 1) return;
  if (notches > 0)
    zoom_by(std::pow(1.1, notches));
  else
    zoom_by(1.0 / std::pow(1.1, -notches));
  g_view_changed_only = 1;
  g_render_request = 1;
}

// A horizontal drag turns the light around the vertical axis. A vertical drag tilts it as seen
// from the present view, for which the light vector is first split into a part that stays and a
// part that turns.
void drag_light_direction(WindowHandle window) {
  if (g_batch_mode == 1 || g_work_grid.state <= 0) return;
  Point cursor;
  int32_t dx, dy;
  if (!drag_step(window, &cursor, &dx, &dy)) return;
  const bool horizontal = std::abs(dy) < std::abs(dx);
  double cx, cy;
  drag_scale(&cx, &cy);
  ViewState& v = g_view;
  g_last_mouse_tick = get_tick_count();
  int32_t axis;
  if (horizontal) {
    const int32_t n = angle_steps(dx, 72.0, cx, dx < 0);
    if (n == 0) return;
    v.light_azimuth = wrap_degrees(v.light_azimuth + 2.5 * n);
    axis = 1;
    g_drag_steps = n;
  } else {
    // The azimuth the view looks from: with rotation 30 it is 330, and a light at 350 lies 20
    // degrees to its side.
    const double b = wrap_degrees(360.0 - v.rotation);
    v.light_base_azimuth = b;
    double rel = v.light_azimuth - b;
    if (rel >= 180.0) rel -= 360.0;
    const double h = std::sqrt(v.light[0] * v.light[0] + v.light[1] * v.light[1]);
    // light_forward is the part along the view azimuth, which the tilt does not touch. The
    // sideways and vertical parts form a circle of radius light_radius on which the elevation
    // moves.
    v.light_forward = h * std::cos(rel * kDegreesToRadians);
    const double side = h * std::sin(rel * kDegreesToRadians);
    v.light_radius = std::sqrt(v.light[2] * v.light[2] + side * side);
    // The light points exactly along the forward direction, so there is no angle to change and the
    // division below would be by zero.
    if (v.light_radius == 0.0) return;
    // Rounding could push the quotient slightly past 1, where asin has no result; hence the clamp.
    v.light_elevation = std::asin(std::clamp(side / v.light_radius, -1.0, 1.0)) * kRadiansToDegrees;
    const int32_t n = angle_steps(dy, 36.0, cy, dy > 0);
    if (n == 0) return;
    const double before = v.light_elevation;
    v.light_elevation = std::clamp(v.light_elevation + 2.5 * n, -90.0, 90.0);
    // At the limit the movement is used up without a render, as in drag_view.
    if (v.light_elevation == before) {
      g_cursor_pos = cursor;
      return;
    }
    axis = 2;
    g_drag_steps = n;
  }
  g_drag_axis = axis;
  update_light_direction(axis);
  g_view_changed_only = 1;
  g_render_request = 1;
  g_cursor_pos = cursor;
}

// Projects the eight corners at the lowest and the highest level of the work. Each ring repeats
// its first corner as a fifth point, which closes the polyline and lets the clipped loop use k +
// 1.
void draw_work_boundary_box(DeviceContext& dc) {
  if (g_batch_mode == 1) return;
  const WorkGrid& g = g_work_grid;
  const double w = g.last_col * g.pitch, h = g.last_row * g.pitch;
  const double xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
  Point lo[5], hi[5];
  for (int k = 0; k < 4; ++k) {
    lo[k] = project(xs[k], ys[k], g.lowest_z);
    hi[k] = project(xs[k], ys[k], g.top_z);
  }
  lo[4] = lo[0];
  hi[4] = hi[0];
  const Pen old = select_pen(dc, g_gdi.pen_red_dot_wide);
  const Rect area = drawn_area();
  bool all_inside = true;
  for (int k = 0; k < 4; ++k) all_inside = all_inside && inside(area, lo[k]) && inside(area, hi[k]);
  // Clipping is needed only if a corner leaves the view; then each of the 12 edges is cut and
  // drawn by itself.
  if (all_inside) {
    polyline(dc, lo, 5);
    polyline(dc, hi, 5);
    for (int k = 0; k < 4; ++k) line(dc, lo[k], hi[k]);
  } else {
    for (int k = 0; k < 4; ++k) {
      clipped_line(dc, area, lo[k], lo[k + 1]);
      clipped_line(dc, area, hi[k], hi[k + 1]);
      clipped_line(dc, area, lo[k], hi[k]);
    }
  }
  select_pen(dc, old);
}

void draw_light_vector(DeviceContext& dc, int32_t wide) {
  if (g_batch_mode == 1 || !(g_view.zoom > 0.0)) return;
  const ViewState& v = g_view;
  // Half the view height in model units, so the line keeps its length on the screen at any zoom. A
  // height of 600 at zoom 2 gives 150, and the line runs from 50 to 150 along the light.
  const double L = g_view_target.view_rect.height() / v.zoom / 2.0;
  auto at = [&](double f) { return project(v.centre[0] + v.light[0] * f, v.centre[1] + v.light[1] * f, v.centre[2] + v.light[2] * f); };
  // Keeps the gaps of the dotted pen from being filled with the background colour.
  const int32_t old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
  const Pen old = select_pen(dc, wide ? g_gdi.pen_red_dot_wide : g_gdi.pen_red_dot);
  line(dc, at(L / 3.0), at(L));
  select_pen(dc, old);
  set_bk_mode(dc, old_mode);
}

// Gives the model point under a pixel on the plane that passes through the view centre facing the
// viewer, not on the work surface. A zoom of 0 is treated as 1 to avoid the division by zero.
void screen_to_world(int32_t x, int32_t y, double out[3]) {
  const Rect& r = g_view_target.view_rect;
  const ViewState& v = g_view;
  const double zoom = v.zoom != 0.0 ? v.zoom : 1.0;
  const double u = (x - r.width() / 2 - r.left) / zoom, w = -(y - r.height() / 2 - r.top) / zoom;
  out[0] = v.centre[0] + u * v.cos_rotation + w * v.cos_tilt * v.sin_rotation;
  out[1] = v.centre[1] - u * v.sin_rotation + w * v.cos_tilt * v.cos_rotation;
  out[2] = v.centre[2] - w * v.sin_neg_tilt;
}

// Finds the grid cell drawn at a pixel. It tests the bounding box of each displayed quad, not its
// exact outline, and returns the corner nearest to the pixel. On failure the result is 0 with
// column -1.
int32_t pick_grid_cell(int32_t x, int32_t y, int32_t* column, int32_t* row) {
  // The search reads the screen grid directly, so deferred projections have to be done first.
  project_pending_points();
  *column = -1;
  *row = 0;
  const Rect& view = g_view_target.view_rect;
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  if (!(view.left < x && x < view.right && view.top < y && y < view.bottom)) return 0;
  if (!g_screen_grid || g.nx < 2 || g.ny < 2 || l.column_nodes < 2 || l.row_nodes < 2) return 0;
  const DrawnRangeSteps& s = g_drawn_range_steps;
  // Start may be larger than end, depending on the view, so the direction comes from comparing
  // them.
  const int32_t cdir = s.column_end >= s.column_start ? 1 : -1, rdir = s.row_end >= s.row_start ? 1 : -1;
  const size_t cells = g.cell_count;
  // Goes through the drawn range from its end back to its start. Where quads overlap, the one
  // drawn last covers the others and has to be found first.
  for (int32_t jr = s.row_end;; jr -= rdir) {
    // The last quad can be narrower than the stride: with stride 4 and last row 10 the nodes are
    // 0, 4, 8 and 10, and the quad at 8 spans just 2 rows.
    const int32_t r = jr * l.stride, dr = jr == l.row_nodes - 2 ? l.last_row_step : l.stride;
    for (int32_t jc = s.column_end;; jc -= cdir) {
      const int32_t c = jc * l.stride, dcs = jc == l.column_nodes - 2 ? l.last_column_step : l.stride;
      const size_t i[4] = {static_cast<size_t>(r) * g.nx + c, static_cast<size_t>(r) * g.nx + c + dcs,
                           static_cast<size_t>(r + dr) * g.nx + c, static_cast<size_t>(r + dr) * g.nx + c + dcs};
      int32_t minx = INT32_MAX, maxx = INT32_MIN, miny = INT32_MAX, maxy = INT32_MIN;
      for (size_t k : i) {
        minx = std::min<int32_t>(minx, g_screen_grid[k]);
        maxx = std::max<int32_t>(maxx, g_screen_grid[k]);
        miny = std::min<int32_t>(miny, g_screen_grid[cells + k]);
        maxy = std::max<int32_t>(maxy, g_screen_grid[cells + k]);
      }
      if (maxx >= x && maxx >= view.left && x >= minx && minx <= view.right && maxy >= y && maxy >= view.top &&
          y >= miny && miny <= view.bottom) {
        const int32_t cc[4] = {c, c + dcs, c, c + dcs}, rr[4] = {r, r, r + dr, r + dr};
        int32_t best = 0, best_d = INT32_MAX;
        for (int k = 0; k < 4; ++k) {
          // Distance as the sum of both axes; on a tie the earlier corner wins.
          const int32_t d = std::abs(g_screen_grid[i[k]] - x) + std::abs(g_screen_grid[cells + i[k]] - y);
          if (d < best_d) {
            best_d = d;
            best = k;
          }
        }
        *column = cc[best];
        *row = rr[best];
        return 1;
      }
      // Checked after the work, so the start index is included and the loop ends in either
      // direction.
      if (jc == s.column_start) break;
    }
    if (jr == s.row_start) break;
  }
  return 0;
}

// Reads the cursor, updates the shared positions and picks the cell there. The world point is set
// even when no cell is found.
int32_t pick_cell_under_cursor(WindowHandle window, int32_t* column, int32_t* row) {
  // The mouse then stands on the menu, not on the model. The flag is used up by this one call, and
  // the cursor positions stay as they were.
  if (g_key_from_command_menu == 1) {
    g_key_from_command_menu = 0;
    *column = -1;
    *row = 0;
    g_picked_cell = PickedCell{};
    return 0;
  }
  // The old position must be saved before the new one is read; brush_stroke compares the two to
  // see whether the spatula moved down.
  g_prev_cursor_pos = g_cursor_pos;
  g_cursor_pos = client_cursor(window);
  screen_to_world(g_cursor_pos.x, g_cursor_pos.y, g_cursor_world_point);
  const int32_t found = pick_grid_cell(g_cursor_pos.x, g_cursor_pos.y, column, row);
  g_picked_cell = PickedCell{*column, *row};
  return found;
}

// Radius of the circle through three points in space, or 100000 when they lie on a line. For (0,
// 0, 0), (1, 0, 0) and (1, 1, 0), s is -0.5 and t is 0.5, so the centre is (0.5, 0.5, 0) and the
// radius 0.707.
double compute_circumradius(const float p1[3], const float p2[3], const double p3[3]) {
  // The centre c satisfies (c - m1).a = 0, (c - m2).b = 0 and (c - p2).n = 0
  // with a = p2 - p1, b = p3 - p2, n = a x b. With c = p2 + s*a + t*b the
  // first two give a 2x2 system; of its three projections the first whose
  // determinant is large enough is used.
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = static_cast<double>(p2[k]) - p1[k];
    b[k] = p3[k] - p2[k];
  }
  const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // The cross product's components are the three 2x2 determinants.
  const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  bool plane = false;
  for (double d : n)
    if (std::fabs(d) > 0.001) {
      plane = true;
      break;
    }
  // The limit of 0.001 is absolute: very small triangles count as straight too, such as one with
  // right-angled legs of 0.03, where the product is 0.0009.
  if (!plane) return 100000.0;
  // (p2 + s a + t b - (p1 + p2)/2).a = 0  ->  s aa + t ab = -aa/2
  // (p2 + s a + t b - (p2 + p3)/2).b = 0  ->  s ab + t bb = bb/2
  const double det = aa * bb - ab * ab;
  if (det == 0.0) return 100000.0;
  const double s = (-aa / 2.0 * bb - ab * bb / 2.0) / det;
  const double t = (aa * bb / 2.0 + ab * aa / 2.0) / det;
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double c = p2[k] + s * a[k] + t * b[k];
    d2 += (p3[k] - c) * (p3[k] - c);
  }
  return std::sqrt(d2);
}

namespace {

// Radius of the circle through (-pitch, dl), (0, 0), (pitch, dr), in tenths.
double slope_radius(double dl, double dr, double pitch) {
  // The three points lie on a straight line and have no finite radius; 10000 stands for flat.
  if (dl + dr == 0.0) return 10000.0;
  const double cz = (dr * dr + dl * dl + 2.0 * pitch * pitch) / (2.0 * (dr + dl));
  const double cx = (2.0 * dl * cz - dl * dl - pitch * pitch) / (2.0 * pitch);
  const double r = std::trunc(std::sqrt(cx * cx + cz * cz) * 10.0 + 0.5) * 0.1;
  return dr < 0.0 ? -r : r;
}

// An index past the last cell means that no cell is watched.
void clear_watched_cell() { g_watched_cell.index = static_cast<int64_t>(g_work_grid.cell_count) + 1; }

}  // namespace

// Handles a click or hover in the picking modes: finds the cell, updates the NC line and the
// measurement, stores the point according to the mode and draws the marks. The order matters,
// because the measurement reads the earlier stroke points before the new one is added.
void pick_point_on_model(WindowHandle window) {
  if (g_batch_mode == 1 || g_work_grid.state <= 0) return;
  project_pending_points();
  const WorkGrid& g = g_work_grid;
  const int32_t mode = mouse_mode();
  int32_t c, r;
  if (!pick_cell_under_cursor(window, &c, &r) || c < 0) {
    g_picked_nc_line = NO_PICKED_NC_LINE;
    if (watch_mode(mode)) clear_watched_cell();
    return;
  }
  // g.z may be absent, and the cell has to lie within the grid before it is used as an index.
  if (!g.z || c > g.last_col || r > g.last_row) return;
  const size_t cell = static_cast<size_t>(r) * g.nx + c;
  if (g_settings.dmf_data.nc_search_enabled && g.nc_line) g_picked_nc_line = g.nc_line[cell];
  const bool sound = g_settings.define.sound != 0;
  if (mode == MOUSE_NC_SEARCH && sound && g_mouse_view_hooks.play_touch_sound) g_mouse_view_hooks.play_touch_sound();
  Measurement& m = g_measure;
  const double p[3] = {c * g.pitch + g.origin_x - g_work_origin[0], r * g.pitch + g.origin_y - g_work_origin[1],
                       g.z[cell] - g_work_origin[2]};
  for (int k = 0; k < 3; ++k) m.point[k] = p[k];
  HandStroke& st = g_hand_stroke;
  // The stroke keeps floats: the same click compares equal after the cast.
  const float pf[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  if (st.count > 0) {
    const float* last = st.points[std::min(st.count, HAND_STROKE_POINTS) - 1].p;
    // The same point again adds nothing and is not redrawn, though the NC line and measured point
    // above are already up to date.
    if (last[0] == pf[0] && last[1] == pf[1] && last[2] == pf[2]) return;
  }
  if (sound && g_mouse_view_hooks.measure_button_held && g_mouse_view_hooks.measure_button_held() &&
      g_mouse_view_hooks.play_work_set_sound)
    g_mouse_view_hooks.play_work_set_sound();
  if (mode == MOUSE_MEASURE) {
    // A slope needs a neighbour on each side, so a border cell is moved one inward: column 0
    // becomes 1 and the last becomes last - 1. The clamps cover grids too narrow for that.
    const int32_t sc = std::clamp(c == 0 ? 1 : (c == g.last_col ? c - 1 : c), 0, g.last_col);
    const int32_t sr = std::clamp(r == 0 ? 1 : (r == g.last_row ? r - 1 : r), 0, g.last_row);
    auto z = [&](int32_t cc, int32_t rr) {
      return static_cast<double>(g.z[static_cast<size_t>(std::clamp(rr, 0, g.last_row)) * g.nx + std::clamp(cc, 0, g.last_col)]);
    };
    const double z0 = z(sc, sr);
    m.r_x = slope_radius(z(sc - 1, sr) - z0, z(sc + 1, sr) - z0, g.pitch);
    m.r_y = slope_radius(z(sc, sr - 1) - z0, z(sc, sr + 1) - z0, g.pitch);
    // The two latest stored points and the one just picked; with fewer than two stored, the value
    // is 0.
    m.r_3pt = st.count >= 2 ? compute_circumradius(st.points[st.count - 2].p, st.points[st.count - 1].p, p) : 0.0;
  }
  // A full list is restarted without storing this point, and the last cell is cleared with it.
  if (st.count > HAND_STROKE_POINTS - 1) {
    st.count = 0;
    st.last_column = st.last_row = -1;
    if (watch_mode(mode)) clear_watched_cell();
  } else {
    if (!watch_mode(mode)) {
      // Modes other than measuring write into the next free slot without counting it, so each pick
      // overwrites the one before.
      StrokePoint& slot = st.points[st.count];
      for (int k = 0; k < 3; ++k) slot.p[k] = pf[k];
      slot.joined = 1;
      if (mode == MOUSE_MEASURE) {
        if (st.count > 0) {
          const float* prev = st.points[st.count - 1].p;
          double d2 = 0.0;
          for (int k = 0; k < 3; ++k) {
            // Taken from the float values, the same precision as the previous stored point. The
            // first point of a list has no predecessor, so its distance is 0.
            m.delta[k] = static_cast<double>(pf[k]) - prev[k];
            d2 += m.delta[k] * m.delta[k];
          }
          m.distance = std::sqrt(d2);
        } else {
          for (double& d : m.delta) d = 0.0;
          m.distance = 0.0;
        }
        ++st.count;
      }
    }
    st.last_column = c;
    st.last_row = r;
    if (watch_mode(mode)) {
      g_watched_cell.index = static_cast<int64_t>(cell);
      // The height at the time of picking is kept together with the index of the watched cell.
      g_watched_cell.height = g.z[cell];
      g_watched_cell.level_only = mode == MOUSE_WATCH_LEVEL;
    }
  }
  begin_window_drawing(window);
  draw_picked_point_cells();
  if (mode == MOUSE_MEASURE) draw_measure_cells();
  DeviceContext& dc = g_paint.dc;
  // A successful pick requires a screen grid, so it can be read here without a check.
  const Point sp{g_screen_grid[cell], g_screen_grid[g.cell_count + cell]};
  const Pen old = select_pen(dc, g_gdi.pen_red);
  line(dc, {sp.x - 2, sp.y}, {sp.x + 2, sp.y});
  line(dc, {sp.x, sp.y - 2}, {sp.x, sp.y + 2});
  if (mode == MOUSE_NC_SEARCH) {
    // Must be set before probe_difference, which is not given the cell as an argument.
    g_probe_cell[0] = c;
    g_probe_cell[1] = r;
    float diff = 0.0f, dist = 0.0f;
    double work_point[3] = {0, 0, 0}, basic_point[3] = {0, 0, 0};
    const int res = probe_difference(diff, dist, work_point, basic_point);
    if (res == 0) {
      draw_difference_probe_cells(0, diff, dist);
      // Result 0 carries values: a line goes to the work point in the plus or minus colour by the
      // sign of the difference, and a second to the basic point when the distance is not 0.
      // Results 1 and 2 show just their code.
      if (diff != 0.0f) {
        select_pen(dc, diff > 0.0f ? g_gdi.pen_plus : g_gdi.pen_minus);
        line(dc, sp, project(work_point[0], work_point[1], work_point[2]));
        if (dist != 0.0f) line(dc, sp, project(basic_point[0], basic_point[1], basic_point[2]));
      }
    } else if (res == 1 || res == 2) {
      draw_difference_probe_cells(res, 0.0f, 0.0f);
    }
  }
  // The pen is put back while the context still exists, as end_window_drawing drops it.
  select_pen(dc, old);
  end_window_drawing(window);
}

// Connects the renderer and the status panels with this module. The pointers handed out refer to
// global objects, so they stay valid and always show the current values; the NC line can also be
// written through its pointer.
void install_picking_hooks() {
  g_view_hooks.pick_cell_under_cursor = [](WindowHandle window, int32_t* column, int32_t* row) {
    return pick_cell_under_cursor(window, column, row);
  };
  g_view_hooks.cursor_world_point = []() -> const double* { return g_cursor_world_point; };
  g_status_hooks.measure = []() -> const StatusMeasure* { return &g_measure; };
  g_status_hooks.point_count = [] { return g_hand_stroke.count; };
  g_status_hooks.picked_nc_line = []() -> int32_t* { return &g_picked_nc_line; };
}
