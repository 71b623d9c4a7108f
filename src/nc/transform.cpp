#include "nc/transform.h"

#include <algorithm>
#include <cmath>

#include "common/arc_extents.h"
#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "nc/nurbs.h"
#include "tables/controller_table.h"

namespace {

// The tool axis of the grid (machine axis index).
int32_t nc_tool_axis() {
  const int32_t a = g_grid_axes.axis[2];
  return a >= 0 && a <= 2 ? a : 2;
}
int32_t nc_scale_effect(int32_t axis) { return g_controller.scale_effect[axis]; }
double nc_scale_factor(int32_t axis) { return g_controller.scale[axis]; }

// Program-coordinate values of the last transformed arc.
struct SavedArc {
  int32_t valid = 0;
  double centre[3];
  double start_dir[3];
  double end_dir[3];
  double arc_offset[3];
  double arc_normal[3];
};

SavedArc g_saved_arc;

bool is_arc(int32_t type) { return type == MOTION_CW || type == MOTION_CCW; }

void copy3(double* to, const double* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

void save_arc() {
  SavedArc& s = g_saved_arc;
  copy3(s.centre, g_motion.centre);
  copy3(s.start_dir, g_motion.start_dir);
  copy3(s.end_dir, g_motion.end_dir);
  copy3(s.arc_offset, g_nc_modal.arc_offset);
  copy3(s.arc_normal, g_tool_move.arc_normal);
  s.valid = 1;
}

bool axis_ok(int32_t a) { return a >= 0 && a <= 2; }

bool triple_ok(const int32_t axes[3]) { return axis_ok(axes[0]) && axis_ok(axes[1]) && axis_ok(axes[2]); }

void cross(const double a[3], const double b[3], double out[3]) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  copy3(out, r);
}

void mirror_point(double p[3]) {
  for (int a = 0; a < 3; ++a)
    if (g_nc_modal.mirror_axis[a]) p[a] = 2 * g_nc_modal.mirror_centre[a] - p[a];
}

// Rotation level by level, from the last defined down to the first.
template <typename Fn>
void for_each_level(Fn fn) {
  int32_t depth = g_nc_modal.rotation_depth;
  if (depth > NC_ROTATION_LEVELS) depth = NC_ROTATION_LEVELS;
  for (int32_t lev = depth - 1; lev >= 0; --lev) {
    const int32_t* axes = g_nc_modal.rotation_axes[lev];
    if (!triple_ok(axes)) continue;
    double c[3];
    scale_point_in_plane(axes, g_nc_modal.rotation_centre[lev], c);
    fn(axes, g_nc_modal.rotation_cos[lev], g_nc_modal.rotation_sin[lev], c);
  }
}

void rotate_and_mirror(double p[3]) {
  if (g_rotation_state == 2) {
    for_each_level([&](const int32_t* axes, double cs, double sn, const double* c) {
      rotate_point_in_plane(p, axes, cs, sn, c);
    });
  }
  if (g_nc_modal.mirror_on) mirror_point(p);
}

}  // namespace

void scale_axis_value(int32_t axis, double& value) {
  if (!axis_ok(axis) || !nc_scale_effect(axis)) return;
  const double f = g_nc_modal.use_common_factor ? g_nc_modal.common_factor : nc_scale_factor(axis);
  const double c = g_nc_modal.scaling_centre[axis];
  value = c + (value - c) * f;
}

void scale_point_in_plane(const int32_t axes[3], const double point[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = point[axes[i]];
  if (!g_nc_modal.scaling_on || g_nc_modal.last_g == 92) return;
  for (int i = 0; i < 2; ++i) scale_axis_value(axes[i], out[i]);
}

int32_t mirror_reverses_arc() {
  int32_t p = g_plane_code < 0 ? -g_plane_code : g_plane_code;
  const int32_t* m = g_nc_modal.mirror_axis;
  int32_t first, second;
  if (p == 17) first = m[0], second = m[1];
  else if (p == 18) first = m[0], second = m[2];
  else first = m[1], second = m[2];
  return (first != 0) != (second != 0);
}

void rotate_point_in_plane(double point[3], const int32_t axes[3], double cos_a, double sin_a, const double c[3]) {
  const int32_t t0 = axes[0], t1 = axes[1], t2 = axes[2];
  if (g_nc_modal.rotation_axis_code[0] == 0) {
    const double u = point[t0] - c[0], v = point[t1] - c[1];
    point[t0] = u * cos_a - v * sin_a + c[0];
    point[t1] = u * sin_a + v * cos_a + c[1];
  } else {
    // A rotated coordinate system: turned about the program origin, then moved by c.
    const double x = point[t0], y = point[t1];
    point[t0] = x * cos_a - y * sin_a + c[0];
    point[t1] = x * sin_a + y * cos_a + c[1];
    point[t2] = point[t2] + c[2];
  }
}

void rotate_vector_in_plane(double v[3], const int32_t axes[3], double cos_a, double sin_a) {
  const double x = v[axes[0]], y = v[axes[1]];
  v[axes[0]] = x * cos_a - y * sin_a;
  v[axes[1]] = x * sin_a + y * cos_a;
}

namespace {

// A motion whose end or centre lies beyond the range (a huge word, a
// rotation by no number, a G92 or offset that puts the origin far away)
// raises the alarm; the tool stays where it is. The range is the machine's:
// a word within it counts from an origin that need not be.
bool machine_point_in_range(const double p[3]) {
  const double q[3] = {p[0] + g_work_origin[0], p[1] + g_work_origin[1], p[2] + g_work_origin[2]};
  return position_in_range(q);
}

// Every point the arc passes, not only its ends: the box of the arc in its
// plane, as the check run gathers it. An arc turned out of the axis planes
// is bounded by the ball about its centre. An arc of no length (a block
// that only keeps G02 modal) has only its ends.
bool arc_in_range(const ToolMove& tm) {
  if (!machine_point_in_range(tm.centre)) return false;
  const NcMotion& m = g_motion;
  if (!(m.length > 0)) return true;
  const int32_t i = g_plane_axes.first, j = g_plane_axes.second, k = g_plane_axes.normal;
  const double r = std::max(std::fabs(m.start_radius), std::fabs(m.end_radius));
  double lo[3], hi[3];
  if (tm.arc_normal[k] == 1.0 || tm.arc_normal[k] == -1.0) {
    extend_box_for_arc(i, j, k, m.type, tm.from, tm.to, tm.centre, r, m.sweep, lo, hi);
  } else {
    for (int a = 0; a < 3; ++a) lo[a] = tm.centre[a] - r, hi[a] = tm.centre[a] + r;
  }
  return machine_point_in_range(lo) && machine_point_in_range(hi);
}

void check_motion_range(bool arc) {
  ToolMove& tm = g_tool_move;
  if (machine_point_in_range(tm.to) && (!arc || arc_in_range(tm))) return;
  if (g_nc_alarm == 0) g_nc_alarm = NC_ALARM_POSITION;
  copy3(tm.to, tm.from);
  if (arc) copy3(tm.centre, tm.from);
}

}  // namespace

void apply_transforms_to_motion() {
  NcModalState& m = g_nc_modal;
  ToolMove& tm = g_tool_move;
  const int32_t tool_axis = nc_tool_axis();
  copy3(tm.from, tm.to);

  if (g_rotation_state == 3) {
    // G69: the program position takes over where the tool stands; no move.
    const int32_t* axes = m.rotation_axes[0];
    bool taken[3] = {false, false, false};
    if (m.rotation_axis_code[0] == 0 && triple_ok(axes)) {
      taken[axes[0]] = taken[axes[1]] = true;
    } else {
      taken[0] = taken[1] = taken[2] = true;
    }
    for (int a = 0; a < 3; ++a)
      if (taken[a]) g_motion.end[a] = tm.to[a];
    if (m.length_comp != 0 && taken[tool_axis]) g_motion.end[tool_axis] -= m.tool_length;
    // An arc given on the block stays where the tool stands as a line does:
    // with no sweep the runs walk nothing about a centre never set for it.
    if (is_arc(g_motion.type)) g_motion.sweep = g_motion.length = 0;
    m.rotation_depth = 0;
    g_rotation_state = 0;
    m.rotation_axis_code[0] = m.rotation_axis_code[1] = 0;
    return;
  }

  for (int a = 0; a < 3; ++a)
    if (std::fabs(g_motion.end[a]) < 1e-6) g_motion.end[a] = 0;

  copy3(tm.to, g_motion.end);
  if (m.length_comp != 0) tm.to[tool_axis] += m.tool_length;
  const bool arc = is_arc(g_motion.type);
  if (arc) {
    copy3(tm.centre, g_motion.centre);
    if (m.length_comp != 0) tm.centre[tool_axis] += m.tool_length;
  }

  const bool rotate = g_rotation_state == 2 && m.last_g != 68 && m.rotation_depth > 0;
  if (arc && (rotate || m.mirror_on)) save_arc();
  // The plane normal of this motion, turned with the arc below.
  for (int a = 0; a < 3; ++a) tm.arc_normal[a] = a == g_plane_axes.normal ? 1.0 : 0.0;

  if (rotate) {
    for_each_level([&](const int32_t* axes, double cs, double sn, const double* c) {
      rotate_point_in_plane(tm.to, axes, cs, sn, c);
      if (!arc) return;
      rotate_point_in_plane(g_motion.centre, axes, cs, sn, c);
      rotate_point_in_plane(tm.centre, axes, cs, sn, c);
      rotate_vector_in_plane(g_motion.start_dir, axes, cs, sn);
      rotate_vector_in_plane(g_motion.end_dir, axes, cs, sn);
      rotate_vector_in_plane(tm.arc_normal, axes, cs, sn);
    });
  }
  cross(tm.arc_normal, g_motion.start_dir, tm.arc_binormal);

  if (m.mirror_on) {
    mirror_point(tm.to);
    if (arc) {
      // The arc is cut about its mirrored centre: both centres follow the mirror.
      mirror_point(g_motion.centre);
      mirror_point(tm.centre);
      for (int a = 0; a < 3; ++a) {
        if (!m.mirror_axis[a]) continue;
        g_motion.start_dir[a] = -g_motion.start_dir[a];
        g_motion.end_dir[a] = -g_motion.end_dir[a];
        m.arc_offset[a] = -m.arc_offset[a];
      }
      if (mirror_reverses_arc() && m.arc_seen) {
        m.arc_seen = 0;
        g_motion.type = g_motion.type == MOTION_CW ? MOTION_CCW : MOTION_CW;
      }
    }
  }
  check_motion_range(arc);
}

void restore_program_arc() {
  SavedArc& s = g_saved_arc;
  if (!s.valid) return;
  copy3(g_motion.centre, s.centre);
  copy3(g_motion.start_dir, s.start_dir);
  copy3(g_motion.end_dir, s.end_dir);
  copy3(g_nc_modal.arc_offset, s.arc_offset);
  copy3(g_tool_move.arc_normal, s.arc_normal);
  s.valid = 0;
}

void reset_transforms() { g_saved_arc = SavedArc{}; }

void apply_transforms_to_points() {
  NurbsBuffers& n = g_nurbs;
  if (!n.allocated) return;
  int32_t count = n.point_count;
  if (count < 0) count = 0;
  if (count > NURBS_MAX_POINTS) count = NURBS_MAX_POINTS;
  for (int32_t i = 0; i < count; ++i) {
    double p[3] = {n.x[i], n.y[i], n.z[i]};
    rotate_and_mirror(p);
    n.x[i] = p[0];
    n.y[i] = p[1];
    n.z[i] = p[2];
  }
}

void apply_transforms_to_xyz(double point[3]) { rotate_and_mirror(point); }
