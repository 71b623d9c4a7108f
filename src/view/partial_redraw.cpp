// Partial redraw of the cut area and the window overlays.
#include "view/partial_redraw.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/program_state.h"
#include "common/control_point.h"
#include "records/run_state.h"
#include "records/check_modes.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/nurbs.h"
#include "view/nurbs_curve.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "view/tool_view.h"
#include "view/tool_window.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

// A reference to g_cut_dirty_box, so both names share one box. redraw_dirty_region repaints the
// cells under it, puts the kept strokes back over them and then either copies the area to the
// window or adds it to g_tool_screen_box. The strokes come in through keep_path_strokes and stay
// until forget_kept_path. Lines for the current block, the differences and the axes are drawn on
// request and are not kept here.
ScreenBox& g_dirty_rect = g_cut_dirty_box;
ScreenBox g_tool_screen_box;
int32_t g_hide_rapid_paths = 0;
AxisTriad g_axis_triad;
int32_t g_last_arc_segments = 0;
// In drawing order. The path layer remembers how many of these it holds, so strokes may be
// appended, but emptying the list has to go through forget_kept_path.
std::vector<KeptStroke> g_kept_path;
int32_t g_keep_path_through_render = 0;

// Leaves the dirty box and g_last_arc_segments as they are.
void reset_partial_redraw() {
  g_tool_screen_box = ScreenBox();
  g_hide_rapid_paths = 0;
  g_axis_triad = AxisTriad{};
  g_keep_path_through_render = 0;
  forget_kept_path();
}

namespace {

// Cuts toward zero and clamps, because casting an out-of-range double is undefined. The tests are
// negated so that NaN, which fails every comparison, also ends in the first one and gives
// INT32_MIN.
int32_t trunc_to_int(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// min - m .. max + m without overflowing on the empty-box sentinels.
int32_t widen(int32_t v, int32_t m) {
  // The sum is made in 64 bits and then clamped: INT32_MAX + 3 stays INT32_MAX. Lower edges pass a
  // negative m.
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) + m, INT32_MIN, INT32_MAX));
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

// The right and bottom of bounds are inclusive, those of box exclusive. Bounds from 10 to 20 meet
// a box from 20 to 30, but not one from 0 to 10.
bool meets(const Rect& bounds, const Rect& box) {
  return !(bounds.right < box.left || bounds.left >= box.right || bounds.bottom < box.top || bounds.top >= box.bottom);
}

// The kept strokes from the first'th on that meet box, drawn into dc inside
// it in the order they were drawn.
void draw_strokes(DeviceContext& dc, const Rect& box, size_t first) {
  // Nothing in dc has changed yet at this return. Past it, the clip, pen and background mode are
  // saved here and put back at the end.
  if (g_kept_path.size() <= first || box.right <= box.left || box.bottom <= box.top) return;
  const bool had_clip = dc.has_clip;
  const Rect old_clip = dc.clip;
  const Pen old_pen = dc.pen;
  // Keeps the gaps of dotted and dashed pens from being filled with the background colour.
  const int32_t old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
  select_clip_rect(dc, &box);
  for (size_t i = first; i < g_kept_path.size(); ++i) {
    const KeptStroke& s = g_kept_path[i];
    if (!meets(s.bounds, box)) continue;
    select_pen(dc, s.pen);
    polyline(dc, s.points.data(), static_cast<int32_t>(s.points.size()));
  }
  select_pen(dc, old_pen);
  set_bk_mode(dc, old_mode);
  select_clip_rect(dc, had_clip ? &old_clip : nullptr);
}

// The kept path as a layer of its own: each stroke is drawn into it once, in
// order, over an empty layer, so that it holds what the strokes leave on any
// picture, pixel for pixel (a stroke is clipped pixel by pixel, and a pen's
// pixel never has the top byte set). A repaint of the image then puts the
// layer over the cells it painted at the cost of its box, however many
// strokes of a dense path cross it.
constexpr uint32_t kNoStroke = 0xFF000000u;
// Rules between calls: the first `drawn` strokes are in the layer, and every pixel outside `used`
// is kNoStroke. Clearing and copying rely on this when they touch only `used`.
struct PathLayer {
  Surface pixels;
  size_t drawn = 0;      // strokes of g_kept_path in the layer
  Rect used{0, 0, 0, 0};  // where the layer holds stroke pixels (empty: none)
  Rect view{0, 0, 0, 0};  // the view area the strokes were clipped to
};
PathLayer g_path_layer;

// Wipes just the used box, so the cost follows the path's extent and not the window size. With an
// empty box no row is touched, which also covers a layer that has no pixels yet.
void clear_path_layer() {
  PathLayer& l = g_path_layer;
  const Rect& u = l.used;
  for (int32_t y = u.top; y < u.bottom; ++y) std::fill(l.pixels.row(y) + u.left, l.pixels.row(y) + u.right, kNoStroke);
  l.used = Rect{0, 0, 0, 0};
  l.drawn = 0;
}

// The layer at the size of `like` holding every kept stroke, clipped to
// the view area.
void update_path_layer(const Surface& like) {
  PathLayer& l = g_path_layer;
  const Rect& view = g_view_target.view_rect;
  // A new size needs a new surface, filled with kNoStroke, and drawn = 0 makes all strokes go in
  // again.
  if (l.pixels.width != like.width || l.pixels.height != like.height) {
    l.pixels = Surface(like.width, like.height, kNoStroke);
    l.used = Rect{0, 0, 0, 0};
    l.drawn = 0;
  } else if (l.drawn > g_kept_path.size() || !(l.view == view)) {
    // Either the list is now shorter than what was drawn, or the strokes were clipped to another
    // view area; both need a fresh start.
    clear_path_layer();
  }
  l.view = view;
  if (l.drawn == g_kept_path.size()) return;
  DeviceContext dc = make_dc(&l.pixels);
  // Adds only the strokes from l.drawn on. With 500 in the layer and 503 kept, three are drawn.
  draw_strokes(dc, view, l.drawn);
  for (size_t i = l.drawn; i < g_kept_path.size(); ++i) {
    const Rect& b = g_kept_path[i].bounds;
    // Stroke bounds are inclusive and the used box is exclusive, hence the + 1: a right edge of 50
    // becomes 51. Clipping to the view and the surface keeps later row accesses inside the pixels.
    const Rect reach{std::max({b.left, view.left, 0}), std::max({b.top, view.top, 0}),
                     std::min({b.right + 1, view.right, l.pixels.width}),
                     std::min({b.bottom + 1, view.bottom, l.pixels.height})};
    if (reach.empty()) continue;
    l.used = l.used.empty() ? reach : union_rect(l.used, reach);
  }
  l.drawn = g_kept_path.size();
}

// The kept path drawn into dc inside box: into the off-screen image the
// layer's stroke pixels there, into another picture the strokes themselves.
void draw_kept_path(DeviceContext& dc, const Rect& box) {
  if (g_kept_path.empty() || !dc.surface) return;
  // The layer is kept at the size of the off-screen image, so another surface gets the strokes
  // directly.
  if (dc.surface != g_view_target.offscreen.surface) {
    draw_strokes(dc, box, 0);
    return;
  }
  // Must come before l.used is read, since new strokes can enlarge it.
  update_path_layer(*dc.surface);
  const PathLayer& l = g_path_layer;
  const Rect r{std::max(box.left, l.used.left), std::max(box.top, l.used.top), std::min(box.right, l.used.right),
               std::min(box.bottom, l.used.bottom)};
  if (r.empty()) return;
  // Writes straight into the surface rows, so the clip of dc has no effect here; box is what
  // limits the copy.
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint32_t* from = l.pixels.row(y);
    uint32_t* to = dc.surface->row(y);
    for (int32_t x = r.left; x < r.right; ++x)
      if (!(from[x] & kNoStroke)) to[x] = from[x];
  }
}

}  // namespace

// Takes the lines and polylines out of a recorded drawing, keeps them for later repaints and draws
// them at once. Other kinds, records with fewer than two points and null pens leave nothing to
// repeat and are skipped.
void keep_path_strokes(DeviceContext& dc, const std::vector<DrawRecord>& drawn) {
  const size_t first = g_kept_path.size();
  for (const DrawRecord& r : drawn) {
    if ((r.kind != DrawKind::line && r.kind != DrawKind::polyline) || r.points.size() < 2 || r.pen.style == PS_NULL)
      continue;
    KeptStroke s{r.pen, r.points, Rect{r.points[0].x, r.points[0].y, r.points[0].x, r.points[0].y}};
    for (const Point& p : r.points) {
      s.bounds.left = std::min(s.bounds.left, p.x);
      s.bounds.top = std::min(s.bounds.top, p.y);
      s.bounds.right = std::max(s.bounds.right, p.x);
      s.bounds.bottom = std::max(s.bounds.bottom, p.y);
    }
    // A wide pen reaches beyond its points.
    const int32_t w = std::max(1, s.pen.width);
    // Widened by the full pen width on each side, at least 1: points from x 10 to 20 with a pen of
    // width 3 give 7 to 23.
    s.bounds = Rect{s.bounds.left - w, s.bounds.top - w, s.bounds.right + w, s.bounds.bottom + w};
    g_kept_path.push_back(std::move(s));
  }
  // Only the new strokes: the image holds the others already.
  draw_strokes(dc, g_view_target.view_rect, first);
}

// The layer holds the path as a whole, so it can serve only a request from stroke 0; a later start
// draws the strokes one by one.
void draw_kept_strokes(DeviceContext& dc, const Rect& box, size_t first) {
  if (first == 0) draw_kept_path(dc, box);
  else draw_strokes(dc, box, first);
}

// List and layer are emptied together. If only the list were cleared and then grew back to the
// same count, the layer would pass as up to date and show the old strokes.
void forget_kept_path() {
  g_kept_path.clear();
  clear_path_layer();
}

// With dc as the off-screen image, repaints the cells, then the path over them, then passes the
// area on to the window or the tool box. With dc as the window's own context it stops after the
// cells.
void redraw_dirty_region(DeviceContext& dc, int32_t only_grow) {
  if (g_batch_mode == 1) return;
  if (screen_box_empty(g_dirty_rect)) return;
  // The box holds the nodes that moved; the cells around them change up to
  // their far corners (a floor cell beside a wall reaches the wall's top),
  // so the repaint covers those cells whole.
  ScreenBox d = g_dirty_rect;
  const Rect moved{d.min_x, d.min_y, d.max_x, d.max_y};
  Rect reach = moved;
  // Only the local copy d grows; the shared dirty box keeps its extent.
  if (reach_of_changed_cells(moved, &reach)) {
    d.add(reach.left, reach.top);
    d.add(reach.right, reach.bottom);
  }
  const Rect& view = g_view_target.view_rect;
  // A moved lattice node reshapes a whole display cell around it, so the
  // repaint reaches one drawn cell beyond the box rather than one grid cell.
  const int32_t m = std::max(1, dirty_redraw_margin());
  // The widened box cut to the view. A box wholly outside the view gives inverted edges, which the
  // next two lines turn into an empty rectangle.
  Rect clip{std::max(view.left, widen(d.min_x, -m)), std::max(view.top, widen(d.min_y, -m)),
            std::min(view.right, widen(d.max_x, m)), std::min(view.bottom, widen(d.max_y, m))};
  if (clip.right < clip.left) clip.right = clip.left;
  if (clip.bottom < clip.top) clip.bottom = clip.top;
  const bool to_window = g_paint.active && &dc == &g_paint.dc;
  if (!render_work_region(dc, clip)) {
    // A block or the wire mesh has no cell walk; the whole image is redone.
    if (to_window) return;
    // Path and layer are set aside during the full render and put back together, so their count
    // still matches whatever the render does to the globals.
    std::vector<KeptStroke> kept = std::move(g_kept_path);
    PathLayer layer = std::exchange(g_path_layer, PathLayer{});
    render_offscreen_image();
    g_kept_path = std::move(kept);
    g_path_layer = std::move(layer);
    // The whole image was redone, so the path goes back over the whole view and not just over
    // clip.
    draw_kept_path(dc, view);
  } else if (!to_window) {
    draw_kept_path(dc, clip);
  }
  if (to_window) return;
  if (!(d.min_x < view.right && d.max_x > view.left && d.min_y < view.bottom && d.max_y > 0)) return;
  const int32_t n = m;
  const int32_t left = std::max(view.left, widen(d.min_x, -n)), top = std::max(view.top, widen(d.min_y, -n));
  const int32_t right = std::min(view.right, widen(d.max_x, n)), bottom = std::min(view.bottom, widen(d.max_y, n));
  // Nothing is copied to the window in this mode. The area, not cut to the view, is added to the
  // tool's box instead.
  if (only_grow == 1) {
    ScreenBox& t = g_tool_screen_box;
    t.add(widen(d.min_x, -n), widen(d.min_y, -n));
    t.add(widen(d.max_x, n), widen(d.max_y, n));
    return;
  }
  if (left < right && top < bottom && g_paint.active)
    bit_blt(g_paint.dc, left, top, right - left, bottom - top, dc, left, top);
}

// At each drawn lattice node, draws a vertical line from the basic surface to the present one. A
// sign of 0 shows both directions, a positive one only places now higher, a negative one only
// places now lower. Needs a basic grid with at least as many cells as the work grid, and returns 0
// in every case.
int32_t draw_difference_lines(DeviceContext& dc, int32_t sign) {
  if (g_batch_mode == 1) return 0;
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  if (!g.z || !g_basic_grid || g_basic_grid_cells < g.cell_count) return 0;
  const bool had_clip = dc.has_clip;
  const Rect old_clip = dc.clip;
  select_clip_rect(dc, &g_view_target.view_rect);
  const Pen old = dc.pen;
  int32_t current = 0;  // 0 none, 1 plus, -1 minus
  const GridRange& range = g_drawn_range;
  for (int32_t jr = 0; jr < l.row_nodes; ++jr) {
    // Lattice nodes can be coarser than the grid, so the node index is turned into a grid row
    // before it is checked against the drawn range.
    const int32_t r = display_node_line(jr, l.row_nodes, g.last_row);
    if (r < range.first_row || r > range.last_row) continue;
    for (int32_t jc = 0; jc < l.column_nodes; ++jc) {
      const int32_t c = display_node_line(jc, l.column_nodes, g.last_col);
      if (c < range.first_column || c > range.last_column) continue;
      const size_t i = static_cast<size_t>(r) * g.nx + c;
      const float b = g_basic_grid[i], z = g.z[i];
      if (b == NO_SURFACE_Z || b == z) continue;
      int32_t want;
      // With b = 10 and z = 7 material is gone, so sign 0 or -1 gives a minus line, while sign 1
      // falls through to continue.
      if (b > z && sign <= 0)
        want = -1;
      else if (b < z && sign >= 0)
        want = 1;
      else
        continue;
      // The pen is selected only when the direction changes from the last line drawn.
      if (want != current) {
        select_pen(dc, want > 0 ? g_gdi.pen_plus : g_gdi.pen_minus);
        current = want;
      }
      line(dc, project(c * g.pitch, r * g.pitch, b), project(c * g.pitch, r * g.pitch, z));
    }
  }
  select_pen(dc, old);
  select_clip_rect(dc, had_clip ? &old_clip : nullptr);
  return 0;
}

// Point at the angle given by cos_a and sin_a between u and v, moved by t along axis. The
// direction is scaled to length 1 first, so the radius holds even if u and v are not exact unit
// vectors. With u = X, v = Y, axis = Z, 90 degrees, radius 5 and t = 2, the point is centre + (0,
// 5, 2). A zero direction leaves out unchanged.
void arc_point_in_plane(const double centre[3], const double u[3], const double v[3], const double axis[3],
                        double radius, double cos_a, double sin_a, double t, double out[3]) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = cos_a * u[k] + sin_a * v[k];
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len == 0.0) return;
  for (int k = 0; k < 3; ++k) out[k] = centre[k] + radius * d[k] / len + t * axis[k];
}

// Slides the centre along the axis to the height of from; axis must have length 1. With the centre
// at Z 0, from at Z 8 and axis Z, the result lies at Z 8.
void arc_centre_at_level_of(const double centre[3], const double from[3], const double axis[3], double out[3]) {
  double h = 0.0;
  for (int k = 0; k < 3; ++k) h += (from[k] - centre[k]) * axis[k];
  for (int k = 0; k < 3; ++k) out[k] = centre[k] + h * axis[k];
}

// Draws the current block from g_motion and g_tool_move, straight into the window context, and
// does nothing outside a paint. The path is not added to the kept strokes here.
void draw_block_path(const Pen& solid, const Pen& dotted, const Pen& dash_dot) {
  if (g_batch_mode == 1 || !g_paint.active) return;
  DeviceContext& dc = g_paint.dc;
  const WorkGrid& g = g_work_grid;
  const bool had_clip = dc.has_clip;
  const Rect old_clip = dc.clip;
  select_clip_rect(dc, &g_view_target.view_rect);
  const int32_t old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
  const Pen old_pen = dc.pen;
  const double shift = g_run_mode == RUN_COMMAND_PATH ? 0.0 : g_current_tool.z_shift;
  const int32_t tool_axis = std::clamp(g_grid_axes.axis[2], 0, 2);
  auto to_screen = [&](const double p[3]) {
    double q[3] = {p[0] + g_work_origin[0] - g.origin_x, p[1] + g_work_origin[1] - g.origin_y, p[2] + g_work_origin[2]};
    q[tool_axis] -= shift;
    return project(q[0], q[1], q[2]);
  };
  const NcMotion& mo = g_motion;
  const ToolMove& tm = g_tool_move;
  // A feed move at or above the rapid limit gets the dash-dot pen and is hidden together with true
  // rapids.
  const bool rapid_feed = mo.type == MOTION_LINE && mo.feed >= g_check_modes.rapid_feedrate;
  bool marker = false;
  Point end{};
  if (mo.type == MOTION_RAPID || mo.type == MOTION_LINE) {
    const bool rapid_like = mo.type == MOTION_RAPID || rapid_feed;
    if (!(rapid_like && g_hide_rapid_paths == 1)) {
      select_pen(dc, mo.type == MOTION_RAPID ? dotted : (rapid_feed ? dash_dot : solid));
      const Point a = to_screen(tm.from);
      end = to_screen(tm.to);
      line(dc, a, end);
      marker = true;
    }
  } else if (mo.type == MOTION_CW || mo.type == MOTION_CCW) {
    select_pen(dc, solid);
    const PlaneAxes& pa = g_plane_axes;
    const bool rotated = g_rotation_state == 2;
    // The rise along the arc's normal from start to end: 0 for a flat arc, otherwise the height of
    // a helix.
    double h;
    if (rotated) {
      h = 0.0;
      for (int k = 0; k < 3; ++k) h += (tm.to[k] - tm.from[k]) * tm.arc_normal[k];
    } else {
      h = tm.to[pa.normal] - tm.from[pa.normal];
    }
    double base[3];
    // The centre is brought to the start point's level, so that a rise of i * h / n runs from the
    // start height to the end height.
    arc_centre_at_level_of(tm.centre, tm.from, tm.arc_normal, base);
    // Length along the helix: h = 3 and an arc length of 4 give 5, which at a pitch of 0.5 makes
    // 10 segments. A pitch of zero or less counts as 1.
    const double L = std::sqrt(h * h + mo.length * mo.length);
    const double pitch = g_settings.define.pitch_move > 0.0 ? g_settings.define.pitch_move : 1.0;
    const double segs = std::ceil(L / pitch);
    // At least 3 segments, so a short arc still bends, and at most 100000. The limit is tested on
    // the double, before the cast could overflow.
    const int32_t n = std::max(3, segs < 100000.0 ? static_cast<int32_t>(segs) : 100000);
    g_last_arc_segments = n;
    const double step = (mo.type == MOTION_CW ? -mo.sweep : mo.sweep) / n;
    Point prev = to_screen(tm.from);
    for (int32_t i = 1; i <= n; ++i) {
      // The radius runs evenly from start to end, which allows spiral arcs: from 10 to 12 in 4
      // steps, step 2 has radius 11.
      const double radius = mo.start_radius + (mo.end_radius - mo.start_radius) * i / n;
      const double ca = std::cos(i * step), sa = std::sin(i * step);
      double q[3];
      if (rotated) {
        // Preset with the end point, because arc_point_in_plane writes nothing when the direction
        // has zero length.
        std::copy(tm.to, tm.to + 3, q);
        arc_point_in_plane(base, mo.start_dir, tm.arc_binormal, tm.arc_normal, radius, ca, sa, i * h / n, q);
      } else {
        const double s1 = mo.start_dir[pa.first], s2 = mo.start_dir[pa.second];
        // Turns the start direction by the step angle within the plane: (1, 0) at 90 degrees
        // becomes (0, 1).
        q[pa.first] = (ca * s1 - sa * s2) * radius + tm.centre[pa.first];
        q[pa.second] = (sa * s1 + ca * s2) * radius + tm.centre[pa.second];
        q[pa.normal] = tm.from[pa.normal] + i * h / n;
      }
      const Point p = to_screen(q);
      line(dc, prev, p);
      prev = p;
    }
    // The marker sits on the last computed point, where the drawn arc really ends.
    end = prev;
    marker = true;
  } else if (mo.type == MOTION_NURBS) {
    draw_nurbs_curve(solid);
  }
  if (marker && g_construction_point) {
    select_pen(dc, g_gdi.pen_construction);
    // Five points close the square and the sixth adds its diagonal.
    const Point m[6] = {{end.x - 1, end.y - 1}, {end.x - 1, end.y + 1}, {end.x + 1, end.y + 1},
                        {end.x + 1, end.y - 1}, {end.x - 1, end.y - 1}, {end.x + 1, end.y + 1}};
    polyline(dc, m, 6);
  }
  select_pen(dc, old_pen);
  set_bk_mode(dc, OPAQUE_MODE);
  (void)old_mode;
  select_clip_rect(dc, had_clip ? &old_clip : nullptr);
}

void draw_basic_axes(DeviceContext& dc) {
  if (view_drawing_off()) return;
  const WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE || !g_basic_axis || !(g_view.zoom > 0.0)) return;
  // Divided by the zoom so the axes keep their size on screen: at zoom 2 they are 15 units long.
  // The zoom was checked above to be positive.
  const double d = 30.0 / g_view.zoom;
  const double o[3] = {-g.origin_x, -g.origin_y, 0.0};
  const bool shifted = g_work_origin[0] != 0.0 || g_work_origin[1] != 0.0 || g_work_origin[2] != 0.0;
  const double p[3] = {g_work_origin[0] - g.origin_x, g_work_origin[1] - g.origin_y, g_work_origin[2]};
  auto axes = [&](const double b[3]) {
    const Point base = project(b[0], b[1], b[2]);
    line(dc, base, project(b[0] + d, b[1], b[2]));
    line(dc, base, project(b[0], b[1] + d, b[2]));
    line(dc, base, project(b[0], b[1], b[2] + d));
  };
  const Pen old = select_pen(dc, g_gdi.pen_green);
  axes(o);
  int32_t old_mode = dc.bk_mode;
  // With a work offset, red axes mark the work origin apart from the green ones. Without one both
  // origins coincide, so red dots go over the green lines, and the transparent mode lets the green
  // show through the gaps.
  if (shifted) {
    select_pen(dc, g_gdi.pen_red);
    axes(p);
  } else {
    select_pen(dc, g_gdi.pen_red_dot);
    old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
    axes(o);
  }
  set_bk_mode(dc, old_mode);
  select_pen(dc, g_gdi.pen_red);
  const Point c = project(g_control_point.x + g_work_origin[0] - g.origin_x,
                          g_control_point.y + g_work_origin[1] - g.origin_y, g_control_point.z + g_work_origin[2]);
  // A point projected far off screen (a huge zoom) must not wrap around.
  line(dc, {widen(c.x, -2), c.y}, {widen(c.x, 3), c.y});
  line(dc, {c.x, widen(c.y, -2)}, {c.x, widen(c.y, 3)});
  select_pen(dc, old);
}

void draw_axis_triad(DeviceContext& dc) {
  if (view_drawing_off()) return;
  const Rect& view = g_view_target.view_rect;
  const bool had_clip = dc.has_clip;
  const Rect old_clip = dc.clip;
  select_clip_rect(dc, &view);
  const ViewState& v = g_view;
  const Point b{view.left + 40, view.bottom - 40};
  // Screen offsets of the X, Y and Z arms, 30 pixels long before foreshortening; y is negated
  // because screen y grows downward. At rotation 0 and tilt 0, X points right, Y points up and Z
  // shrinks to a point.
  const double ex[3] = {30.0 * v.cos_rotation, -30.0 * v.sin_rotation, 0.0};
  const double ey[3] = {-30.0 * v.sin_rotation * v.cos_tilt, -30.0 * v.cos_rotation * v.cos_tilt,
                        -30.0 * std::sin(v.tilt * kDegreesToRadians)};
  AxisTriad& t = g_axis_triad;
  t.base = b;
  for (int k = 0; k < 3; ++k) t.end[k] = {b.x + trunc_to_int(ex[k]), b.y + trunc_to_int(ey[k])};
  const Pen old = select_pen(dc, g_gdi.pen_red);
  for (int k = 0; k < 3; ++k) line(dc, b, t.end[k]);
  for (int k = 0; k < 3; ++k) {
    const double dx = t.end[k].x - b.x, dy = t.end[k].y - b.y, len = std::sqrt(dx * dx + dy * dy);
    t.letter_drawn[k] = len != 0.0;
    // An axis seen end-on has no direction in which to place its letter, and the division below
    // would be by zero.
    if (len == 0.0) continue;
    // The letter's centre lies 6 pixels beyond the tip, along the arm.
    const double cx = t.end[k].x + 6.0 * dx / len, cy = t.end[k].y + 6.0 * dy / len;
    auto at = [&](int ox, int oy) { return Point{trunc_to_int(cx + ox), trunc_to_int(cy + oy)}; };
    if (k == 0) {
      line(dc, at(-3, -3), at(4, 4));
      line(dc, at(3, -3), at(-4, 4));
    } else if (k == 1) {
      const Point y1[3] = {at(-3, -3), at(0, 0), at(0, 4)};
      polyline(dc, y1, 3);
      line(dc, at(0, 0), at(4, -4));
    } else {
      const Point z[4] = {at(-3, -3), at(3, -3), at(-3, 3), at(4, 3)};
      polyline(dc, z, 4);
    }
  }
  select_pen(dc, old);
  // Drawn before the old clip returns, so these axes are also held inside the view.
  draw_basic_axes(dc);
  select_clip_rect(dc, had_clip ? &old_clip : nullptr);
}

// Connects the overlays to the renderer: the triad is drawn only during a window paint, and the
// difference lines show both directions. It also installs the hooks of the tool view, picking and
// the tool window.
void install_view_overlay_hooks() {
  g_render_hooks.draw_axis_triad = [] {
    if (g_paint.active) draw_axis_triad(g_paint.dc);
  };
  g_render_hooks.draw_difference_lines = [](DeviceContext& dc) { draw_difference_lines(dc, 0); };
  install_tool_view_hooks();
  install_picking_hooks();
  install_tool_window_hooks();
}
