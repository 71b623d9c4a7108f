#include "nc/cutter_comp.h"

#include <algorithm>
#include <cmath>

#include "common/geometry.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

bool is_arc(int32_t type) { return type == 2 || type == 3; }

bool in_unit(double v) { return v >= 0 && v <= 1; }

// Parameter of point x on the line p0 + t d, from the larger component of d.
double line_parameter(const double p0[3], const double d[2], const double x[2], int32_t a1, int32_t a2) {
  if (std::fabs(d[0]) <= std::fabs(d[1])) return (x[1] - p0[a2]) / d[1];
  return (x[0] - p0[a1]) / d[0];
}

void lerp_normal(const double s[3], const double e[3], double t, double out[3], int32_t n) {
  out[n] = s[n] + t * (e[n] - s[n]);
}

int32_t normal_axis(int32_t a1, int32_t a2) { return 3 - a1 - a2; }

// Fraction of the arc from its start to the point (plane coordinates).
double arc_fraction(const PathSegment& arc, const double pt[2], int32_t a1, int32_t a2) {
  const double a[2] = {arc.start[a1] - arc.centre[a1], arc.start[a2] - arc.centre[a2]};
  const double e[2] = {arc.end[a1] - arc.centre[a1], arc.end[a2] - arc.centre[a2]};
  const double v[2] = {pt[0] - arc.centre[a1], pt[1] - arc.centre[a2]};
  const double r2 = arc.radius * arc.radius;
  const double total = arc_angle(arc.type, a, e, r2, true);
  return arc_angle(arc.type, a, v, r2, false) / total;
}

struct Candidate {
  double p[2];
  double t, u;
};

// Fills the result from the kept candidates; normal coordinates follow each segment.
void finish(SegmentIntersection& r, const Candidate* c, int32_t kept, const PathSegment& first,
            const PathSegment& second, int32_t a1, int32_t a2) {
  r.found = kept;
  if (kept == 0) return;
  const int32_t n = normal_axis(a1, a2);
  r.t = c[0].t;
  r.u = c[0].u;
  r.on_first[a1] = r.on_second[a1] = c[0].p[0];
  r.on_first[a2] = r.on_second[a2] = c[0].p[1];
  lerp_normal(first.start, first.end, r.t, r.on_first, n);
  lerp_normal(second.start, second.end, r.u, r.on_second, n);
}

// A first point off either segment gives way to the second; a second point
// off either segment is dropped. false (status -1) when none is left.
bool keep_points_on_both(Candidate* c, int32_t& kept, SegmentIntersection& r) {
  if (!in_unit(c[0].t) || !in_unit(c[0].u)) {
    if (kept == 1) {
      r.status = -1;
      return false;
    }
    c[0] = c[1];
    kept = 1;
    if (!in_unit(c[0].t) || !in_unit(c[0].u)) {
      r.status = -1;
      return false;
    }
  }
  if (kept == 2 && (!in_unit(c[1].t) || !in_unit(c[1].u))) kept = 1;
  return true;
}

}  // namespace

double arc_angle(int32_t type, const double a[2], const double v[2], double r2, bool full) {
  const double c = r2 > 0 ? (a[0] * v[0] + a[1] * v[1]) / r2 : 1.0;
  // A point on the start direction lies at the arc's start; only the arc's
  // own total turns a coincident end into a full turn.
  if (c >= 1) return full ? kTwoPi : 0.0;
  double angle = std::acos(std::max(c, -1.0));
  const double cross = a[0] * v[1] - a[1] * v[0];
  if ((type == 2 && cross > 0) || (type == 3 && cross < 0)) angle = kTwoPi - angle;
  return angle;
}

SegmentIntersection intersect_line_line(const PathSegment& p, const PathSegment& q, int32_t a1, int32_t a2) {
  SegmentIntersection r;
  const double d1[2] = {p.end[a1] - p.start[a1], p.end[a2] - p.start[a2]};
  const double d2[2] = {q.end[a1] - q.start[a1], q.end[a2] - q.start[a2]};
  const double det = d1[0] * d2[1] - d1[1] * d2[0];
  if (det == 0) {
    r.status = -2;
    return r;
  }
  const double w[2] = {q.start[a1] - p.start[a1], q.start[a2] - p.start[a2]};
  Candidate c;
  c.t = (w[0] * d2[1] - w[1] * d2[0]) / det;
  c.p[0] = p.start[a1] + c.t * d1[0];
  c.p[1] = p.start[a2] + c.t * d1[1];
  c.u = line_parameter(q.start, d2, c.p, a1, a2);
  finish(r, &c, 1, p, q, a1, a2);
  if (!in_unit(c.t) || !in_unit(c.u)) r.status = -1;
  return r;
}

SegmentIntersection intersect_line_arc(const PathSegment& line, const PathSegment& arc, int32_t a1, int32_t a2) {
  SegmentIntersection r;
  if (arc.radius == 0) return r;
  const double d[2] = {line.end[a1] - line.start[a1], line.end[a2] - line.start[a2]};
  const double len2 = d[0] * d[0] + d[1] * d[1];
  if (len2 == 0) {
    r.status = -2;
    return r;
  }
  const double cp[2] = {arc.centre[a1] - line.start[a1], arc.centre[a2] - line.start[a2]};
  const double s = (cp[0] * d[0] + cp[1] * d[1]) / len2;
  const double f[2] = {line.start[a1] + s * d[0], line.start[a2] + s * d[1]};
  const double h2 = (arc.centre[a1] - f[0]) * (arc.centre[a1] - f[0]) + (arc.centre[a2] - f[1]) * (arc.centre[a2] - f[1]);
  const double r2 = arc.radius * arc.radius;
  if (r2 < h2) return r;
  const double k = std::sqrt(r2 - h2), len = std::sqrt(len2);
  Candidate c[2];
  int32_t kept = 0;
  for (int sign = -1; sign <= 1; sign += 2) {
    Candidate x;
    x.p[0] = f[0] + sign * k * d[0] / len;
    x.p[1] = f[1] + sign * k * d[1] / len;
    x.t = line_parameter(line.start, d, x.p, a1, a2);
    if (!in_unit(x.t)) continue;
    if (kept == 1 && x.t == c[0].t) continue;
    c[kept++] = x;
  }
  if (kept == 0) {
    r.status = -1;
    return r;
  }
  for (int32_t i = 0; i < kept; ++i) c[i].u = arc_fraction(arc, c[i].p, a1, a2);
  if (!keep_points_on_both(c, kept, r)) return r;
  finish(r, c, kept, line, arc, a1, a2);
  return r;
}

SegmentIntersection intersect_arc_arc(const PathSegment& first, const PathSegment& second, int32_t a1, int32_t a2) {
  SegmentIntersection r;
  if (first.radius == 0 || second.radius == 0) return r;
  const double dc[2] = {second.centre[a1] - first.centre[a1], second.centre[a2] - first.centre[a2]};
  const double dist = std::sqrt(dc[0] * dc[0] + dc[1] * dc[1]);
  const double r1 = std::fabs(first.radius), r2 = std::fabs(second.radius);
  if (dist == 0 || r1 + r2 < dist) {
    r.status = -2;
    return r;
  }
  const double a = (r1 * r1 - r2 * r2 + dist * dist) / (2 * dist);
  if (r1 * r1 < a * a) return r;
  const double m[2] = {first.centre[a1] + a * dc[0] / dist, first.centre[a2] + a * dc[1] / dist};
  const double h = std::sqrt(r1 * r1 - a * a);
  const double nrm[2] = {-dc[1] / dist, dc[0] / dist};
  Candidate c[2];
  for (int i = 0; i < 2; ++i) {
    const double sign = i == 0 ? -1 : 1;
    c[i].p[0] = m[0] + sign * h * nrm[0];
    c[i].p[1] = m[1] + sign * h * nrm[1];
    c[i].t = arc_fraction(first, c[i].p, a1, a2);
    c[i].u = arc_fraction(second, c[i].p, a1, a2);
  }
  int32_t kept = c[0].t == c[1].t ? 1 : 2;
  if (!in_unit(c[0].t)) {
    if (kept == 1) {
      r.status = -1;
      return r;
    }
    c[0] = c[1];
    kept = 1;
  }
  if (!keep_points_on_both(c, kept, r)) return r;
  finish(r, c, kept, first, second, a1, a2);
  return r;
}

SegmentIntersection intersect_path_segments(const PathSegment& first, const PathSegment& second, int32_t a1,
                                            int32_t a2) {
  const bool arc1 = is_arc(first.type), arc2 = is_arc(second.type);
  if (!arc1 && !arc2) return intersect_line_line(first, second, a1, a2);
  if (arc1 && arc2) return intersect_arc_arc(first, second, a1, a2);
  if (!arc1) return intersect_line_arc(first, second, a1, a2);
  SegmentIntersection s = intersect_line_arc(second, first, a1, a2);
  std::swap(s.t, s.u);
  for (int i = 0; i < 3; ++i) std::swap(s.on_first[i], s.on_second[i]);
  return s;
}

int32_t arc_to_tangent_polygon(int32_t arc_type, const double start[3], const double end[3],
                               const double centre[3], double radius, int32_t a1, int32_t a2,
                               CornerPolygon& out) {
  const int32_t n = normal_axis(a1, a2);
  auto push = [&](double x1, double x2, double xn) {
    if (out.count >= 3) return;
    double* p = out.point[out.count++];
    p[a1] = x1;
    p[a2] = x2;
    p[n] = xn;
  };
  const double a[2] = {start[a1] - centre[a1], start[a2] - centre[a2]};
  const double e[2] = {end[a1] - centre[a1], end[a2] - centre[a2]};
  const double r2 = radius * radius;
  const double cosine = r2 > 0 ? (a[0] * e[0] + a[1] * e[1]) / r2 : 1.0;
  if (std::fabs(end[a1] - start[a1]) + std::fabs(end[a2] - start[a2]) < 0.001 || cosine >= 1) {
    push(end[a1], end[a2], end[n]);
    return 0;
  }
  double phi = std::acos(std::max(cosine, -1.0));
  const double cross = a[0] * e[1] - a[1] * e[0];
  const bool cw = arc_type == 2;
  if ((cw && cross > 0) || (!cw && cross < 0)) phi = kTwoPi - phi;
  double ts[2], te[2];
  if (cw) {
    ts[0] = a[1]; ts[1] = -a[0];
    te[0] = e[1]; te[1] = -e[0];
  } else {
    ts[0] = -a[1]; ts[1] = a[0];
    te[0] = -e[1]; te[1] = e[0];
  }
  if (phi > kTwoPi / 4) {
    const double p1[2] = {start[a1] + ts[0], start[a2] + ts[1]};
    const double p2[2] = {end[a1] - te[0], end[a2] - te[1]};
    push(p1[0], p1[1], start[n]);
    if (p1[0] != p2[0] || p1[1] != p2[1]) push(p2[0], p2[1], end[n]);
  } else {
    const double f = std::tan(phi / 2);
    push(start[a1] + f * ts[0], start[a2] + f * ts[1], start[n]);
  }
  push(end[a1], end[a2], end[n]);
  return 0;
}

int64_t to_increment_units(double x, double unit) {
  if (x == 0) return 0;
  return round_to_integer(x * unit);
}

// ---- Offsets, corners and states --------------------------------------------

#include <cstdio>

#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/alarm_list.h"
#include "tables/controller_table.h"

namespace {

// Controller-table values the compensation reads.
struct CompTables {
  double unit = 1000;            // counts per mm
  int32_t concave_arc_feed = 1;  // reduce the feed on concave offset arcs
  int32_t check_reverse_arc = 0; // alarm 6 on a reversed offset arc
  int32_t over_offset_check = 0; // CHECK RADIUS OFFSET names any word
  int32_t only_g40 = 1;          // 1 OFFSET, 2 RESET
  char eor = ' ';                // the controller's end-of-record character
};

CompTables comp_tables() {
  CompTables t;
  t.unit = g_controller.unit > 0 ? g_controller.unit : 1000;
  t.concave_arc_feed = g_controller.concave_arc_feed;
  t.check_reverse_arc = g_controller.check_reverse_arc;
  t.over_offset_check = g_controller.check_radius_offset.any;
  t.only_g40 = g_controller.only_g40;
  t.eor = char(g_controller.eor);
  return t;
}

bool motion_is_arc(int32_t type) { return type == MOTION_CW || type == MOTION_CCW; }

int32_t plane_a1() { return g_plane_axes.first; }
int32_t plane_a2() { return g_plane_axes.second; }
int32_t plane_n() { return g_plane_axes.normal; }

// The plane direction and radius of p about c.
void direction_from(const double p[3], const double c[3], double dir[3], double& radius, bool set_dir) {
  const int32_t a1 = plane_a1(), a2 = plane_a2();
  const double d1 = p[a1] - c[a1], d2 = p[a2] - c[a2];
  radius = std::sqrt(d1 * d1 + d2 * d2);
  if (set_dir && radius > 0) {
    dir[a1] = d1 / radius;
    dir[a2] = d2 / radius;
    dir[plane_n()] = 0;
  }
}

bool same_plane_point(const double p[3], const double q[3], double unit) {
  return to_increment_units(p[plane_a1()], unit) == to_increment_units(q[plane_a1()], unit) &&
         to_increment_units(p[plane_a2()], unit) == to_increment_units(q[plane_a2()], unit);
}

bool same_point(const double p[3], const double q[3], double unit) {
  return same_plane_point(p, q, unit) && to_increment_units(p[plane_n()], unit) == to_increment_units(q[plane_n()], unit);
}

void queue_cycle_entry(int32_t flag, const double p[3]) {
  CyclePointList& q = g_cycle_points;
  if (q.count >= CYCLE_POINTS) {
    g_nc_alarm = NC_ALARM_QUEUE_FULL;
    return;
  }
  q.flag[q.count] = flag;
  q.point[q.count][0] = p[0];
  q.point[q.count][1] = p[1];
  q.point[q.count][2] = p[2];
  ++q.count;
}

void add_corner_move(CornerMoves& out, int32_t type, const double p[3]) {
  if (out.count >= 3) return;
  out.type[out.count] = type;
  for (int a = 0; a < 3; ++a) out.point[out.count][a] = p[a];
  ++out.count;
}

}  // namespace

int32_t motion_has_plane_travel() {
  if (motion_is_arc(g_motion.type)) return g_motion.length != 0 || g_motion.sweep != 0;
  if (g_motion.type == MOTION_NURBS) return true;
  return g_motion.start[plane_a1()] != g_motion.end[plane_a1()] ||
         g_motion.start[plane_a2()] != g_motion.end[plane_a2()];
}

void queue_vertical_move(int32_t line) {
  const int32_t n = plane_n();
  if (g_motion.start[n] == g_motion.end[n]) return;
  VerticalMoveQueue& v = g_vertical_moves;
  if (v.count >= VERTICAL_MOVES) {
    g_nc_alarm = NC_ALARM_QUEUE_FULL;
    return;
  }
  v.type[v.count] = g_motion.type == MOTION_RAPID ? MOTION_RAPID : MOTION_LINE;
  v.value[v.count] = g_motion.end[n];
  v.line[v.count] = line;
  v.block[v.count] = g_motion.block;
  ++v.count;
}

namespace {

bool has_plane_motion() { return motion_has_plane_travel() != 0; }



void report_over_offset(const double from[3], const double to[3]) {
  const int32_t a1 = plane_a1(), a2 = plane_a2();
  if (std::fabs(from[a1] - to[a1]) <= 0.01 && std::fabs(from[a2] - to[a2]) <= 0.01) return;
  if (!comp_tables().over_offset_check || g_check_running) return;
  g_over_offset_flag = 1;
  write_alarm_list_entry(g_nc_modal.comp_radius, g_nc_line, g_block_text);
}

PathSegment offset_path(const MotionSnapshot& programmed, const MotionSnapshot& offset) {
  PathSegment s;
  s.type = programmed.type;
  for (int i = 0; i < 3; ++i) {
    s.start[i] = offset.start[i];
    s.end[i] = offset.end[i];
    s.centre[i] = programmed.centre[i];
  }
  s.radius = offset.start_radius;
  return s;
}

// Tangent at the end (older block) or the start (newer block), plane components.
void tangent(const MotionSnapshot& s, bool at_end, double t[2]) {
  const int32_t a1 = plane_a1(), a2 = plane_a2();
  const double* dir = at_end ? s.end_dir : s.start_dir;
  if (s.type == MOTION_CW) {
    t[0] = dir[a2];
    t[1] = -dir[a1];
  } else if (s.type == MOTION_CCW) {
    t[0] = -dir[a2];
    t[1] = dir[a1];
  } else {
    t[0] = s.end[a1] - s.start[a1];
    t[1] = s.end[a2] - s.start[a2];
  }
}

}  // namespace

namespace {

// A G52 read inside the contour: the held block is moved into the new
// system, so that the next block (read in it) and the corner between them are
// figured in one system; the older block and its corner moves go back to the
// old one when they are handed out.
bool s_held_block_rebased = false;

void origin_change_shift(double d[3]) {
  for (int i = 0; i < 3; ++i) d[i] = g_nc_modal.origin_before[i] - g_nc_modal.origin_after[i];
}

void shift_snapshot(MotionSnapshot& s, const double d[3]) {
  for (int i = 0; i < 3; ++i) {
    s.start[i] += d[i];
    s.end[i] += d[i];
    s.centre[i] += d[i];
  }
}

}  // namespace

bool held_block_rebased() { return s_held_block_rebased; }

void forget_origin_rebase() { s_held_block_rebased = false; }

void rebase_held_block_for_origin_change() {
  double d[3];
  origin_change_shift(d);
  for (int i = 0; i < 3; ++i) {
    g_work_origin[i] = g_nc_modal.origin_before[i];
    // Where the next block starts, in the new system; the G52 block itself
    // still moves nothing.
    g_motion.start[i] += d[i];
    g_motion.end[i] += d[i];
  }
  shift_snapshot(g_comp_cur, d);
  shift_snapshot(g_comp_cur_offset, d);
  s_held_block_rebased = true;
}

// After the corner of a rebased pair the origin switches with the last
// motion of the older block. Without corner moves that is the older block
// itself (in g_motion): it goes out in the new system, from the point where
// the tool stands re-expressed there. Otherwise the older block and every
// corner move but the last go out in the old system; the last corner move is
// in the new one, and its drain switches the origin.
bool return_older_block_to_old_origin(CornerMoves& corner) {
  s_held_block_rebased = false;
  double d[3];
  origin_change_shift(d);
  if (corner.count == 0) return true;
  for (int i = 0; i < 3; ++i) {
    g_motion.start[i] -= d[i];
    g_motion.end[i] -= d[i];
    g_motion.centre[i] -= d[i];
  }
  for (int32_t k = 0; k + 1 < corner.count; ++k)
    for (int i = 0; i < 3; ++i) corner.point[k][i] -= d[i];
  if (corner.type[corner.count - 1] == 1)
    for (int i = 0; i < 3; ++i) corner.centre[i] -= d[i];
  return false;
}

void switch_origin_with_older_block() {
  double d[3];
  origin_change_shift(d);
  for (int i = 0; i < 3; ++i) {
    g_tool_move.to[i] += d[i];
    g_work_origin[i] = g_nc_modal.origin_after[i];
  }
  g_local_origin_pending = 0;
}

namespace {

// After the corner of a rebased pair in this generator: the origin switches
// now when the corner queued no move, else with the last one queued.
void switch_origin_after_corner(CornerMoves& corner) {
  if (s_held_block_rebased && return_older_block_to_old_origin(corner)) switch_origin_with_older_block();
}

// The G52 block itself is the cancel move's target (read while a G40
// waited for it), so its end is still in the old system.
bool s_cancel_to_origin_block = false;

// Hands out the block held last (g_comp_cur) with its offset, as the last
// motion of a program that ended while compensation was on.
void hand_out_held_block() { comp_end_of_program(); }

}  // namespace

void comp_end_of_program() {
  restore_corner_motion();
  // A G52 read last: the held block was moved into the new system and the
  // origin switches with it.
  if (held_block_rebased()) {
    forget_origin_rebase();
    switch_origin_with_older_block();
  }
  g_nc_modal.comp_state = 0;
  // Normal-axis moves read after the held block still go out.
  if (g_program_end == 2 && g_vertical_moves.count > 0) g_program_end = 1;
}

void cancel_move_takes_origin_change(bool end_before_change) {
  const NcModalState& m = g_nc_modal;
  for (int i = 0; i < 3; ++i) {
    const double d = m.origin_before[i] - m.origin_after[i];
    g_motion.start[i] += d;
    g_tool_move.to[i] += d;
    if (end_before_change) g_motion.end[i] += d;
    g_work_origin[i] = m.origin_after[i];
  }
  g_local_origin_pending = 0;
}

void offset_segment(int32_t mode) {
  const CompTables tab = comp_tables();
  const NcMotion& m = g_motion;
  MotionSnapshot& o = g_comp_new_offset;
  snapshot_from_motion(o, m);
  const int32_t a1 = plane_a1(), a2 = plane_a2(), n = plane_n();
  const double r = g_nc_modal.comp_radius;
  if (!motion_is_arc(m.type)) {
    const double d1 = m.end[a1] - m.start[a1], d2 = m.end[a2] - m.start[a2];
    const double len = std::sqrt(d1 * d1 + d2 * d2);
    // A move without plane travel has no side: it is not shifted.
    const double v1 = len > 0 ? -d2 * r / len : 0, v2 = len > 0 ? d1 * r / len : 0;
    if (mode == 2) {
      o.start[a1] = g_comp_cur_offset.end[a1];
      o.start[a2] = g_comp_cur_offset.end[a2];
      o.start[n] = m.end[n];
      for (int i = 0; i < 3; ++i) o.end[i] = m.end[i];
    } else {
      o.start[a1] = m.start[a1] + (mode == 1 ? v1 : 0);
      o.start[a2] = m.start[a2] + (mode == 1 ? v2 : 0);
      o.end[a1] = m.end[a1] + v1;
      o.end[a2] = m.end[a2] + v2;
    }
    return;
  }
  const double c = m.type == MOTION_CW ? r : -r;
  if (mode != 0) {
    o.start[a1] = m.start[a1] + c * m.start_dir[a1];
    o.start[a2] = m.start[a2] + c * m.start_dir[a2];
    o.start_radius = m.start_radius + c;
  }
  if (mode != 2) {
    o.end[a1] = m.end[a1] + c * m.end_dir[a1];
    o.end[a2] = m.end[a2] + c * m.end_dir[a2];
    o.end_radius = m.end_radius + c;
  }
  o.length = m.start_radius != 0 ? std::fabs(o.start_radius + o.end_radius) * m.length / m.start_radius * 0.5 : 0;
  if (mode != 0 && c < 0 && std::fabs(m.start_radius + c) > 1 / tab.unit && tab.concave_arc_feed == 1 &&
      m.start_radius != 0) {
    o.feed = std::max(0.0, std::fabs(m.start_radius + c) * m.feed / m.start_radius);
  }
  if (tab.check_reverse_arc &&
      (to_increment_units(o.start_radius, tab.unit) < 0 || to_increment_units(o.end_radius, tab.unit) < 0)) {
    g_nc_alarm = NC_ALARM_REVERSE_ARC;
  }
}

int32_t corner_turn_side() {
  double t_old[2], t_new[2];
  tangent(g_comp_prev, true, t_old);
  tangent(g_comp_cur, false, t_new);
  const double k = t_old[0] * t_new[1] - t_old[1] * t_new[0];
  const double r = g_nc_modal.comp_radius;
  return ((r < 0 && k > 0) || (r > 0 && k < 0)) ? 1 : 0;
}

void queue_corner_moves(const CornerMoves& moves) {
  for (int32_t i = 0; i < moves.count; ++i) {
    if (moves.type[i] != 1)
      for (int a = 0; a < 3; ++a) g_cycle_points.arc_centre[a] = moves.centre[a];
    queue_cycle_entry(moves.type[i], moves.point[i]);
  }
}

void join_inner_corner(CornerMoves& out) {
  const CompTables tab = comp_tables();
  SegmentIntersection hit;
  const bool touching = same_plane_point(g_comp_prev_offset.end, g_comp_cur_offset.start, tab.unit);
  if (!touching) {
    hit = intersect_path_segments(offset_path(g_comp_prev, g_comp_prev_offset),
                                  offset_path(g_comp_cur, g_comp_cur_offset), plane_a1(), plane_a2());
  }
  restore_motion_a();
  if (!touching && hit.found == 1 && hit.status == 0) {
    MotionSnapshot& newer = g_comp_cur_offset;
    for (int i = 0; i < 3; ++i) newer.start[i] = hit.on_second[i];
    if (motion_is_arc(g_comp_cur.type)) {
      newer.length *= 1 - hit.u;
      g_comp_cur.sweep *= 1 - hit.u;
      double radius;
      direction_from(newer.start, g_comp_cur.centre, g_comp_cur.start_dir, radius, false);
      if (radius > 0) direction_from(newer.start, g_comp_cur.centre, g_comp_cur.start_dir, radius, true);
      newer.start_radius = radius;
    }
    for (int i = 0; i < 3; ++i) g_motion.end[i] = hit.on_first[i];
    if (motion_is_arc(g_motion.type)) {
      g_motion.length = g_comp_prev_offset.length * hit.t;
      g_motion.sweep = g_comp_prev.sweep * hit.t;
      double radius;
      direction_from(g_motion.end, g_motion.centre, g_motion.end_dir, radius, true);
      g_motion.end_radius = radius;
    }
    return;
  }
  if (same_point(g_comp_prev_offset.end, g_comp_cur_offset.start, tab.unit)) return;
  add_corner_move(out, 1, g_comp_cur_offset.start);
  report_over_offset(g_comp_prev_offset.end, g_comp_cur_offset.start);
}

void join_outer_corner(CornerMoves& out) {
  const double r = g_nc_modal.comp_radius;
  const int32_t arc_type = r > 0 ? MOTION_CW : MOTION_CCW;
  restore_motion_a();
  if (g_nc_modal.g39_corner) {
    for (int i = 0; i < 3; ++i) out.centre[i] = g_comp_prev.end[i];
    add_corner_move(out, arc_type, g_comp_cur_offset.start);
    g_nc_modal.g39_corner = 0;
    return;
  }
  CornerPolygon poly;
  arc_to_tangent_polygon(arc_type, g_comp_prev_offset.end, g_comp_cur_offset.start, g_comp_prev.end, std::fabs(r),
                         plane_a1(), plane_a2(), poly);
  for (int32_t i = 0; i < poly.count; ++i) {
    if (g_vertical_moves.count > 0) poly.point[i][plane_n()] = g_vertical_moves.value[g_vertical_moves.count - 1];
    add_corner_move(out, 1, poly.point[i]);
  }
}

void end_start_up_at_next_offset() {
  const int32_t a1 = plane_a1(), a2 = plane_a2();
  g_motion.end[a1] = g_comp_cur_offset.start[a1];
  g_motion.end[a2] = g_comp_cur_offset.start[a2];
  if (!motion_is_arc(g_motion.type)) return;
  double radius;
  direction_from(g_motion.end, g_motion.centre, g_motion.end_dir, radius, false);
  // The sweep and the length go with the new end: with the programmed ones
  // the steps ran on to the programmed end's angle and came back from there
  // in one straight step, through the part where the next offset starts
  // short of it.
  if (radius > 0) complete_queued_arc(g_motion);
  g_nc_modal.arc_seen = 1;
}

void comp_start_up() {
  forget_origin_rebase();
  if (!has_plane_motion()) skip_to_next_motion();
  offset_segment(0);
  save_previous_motion();
  skip_to_next_motion();
  while (!has_plane_motion()) {
    if (g_program_end > 0 || g_nc_alarm) break;
    queue_vertical_move(g_motion.line);
    if (!read_next_block()) break;
    interpret_block(g_block_text);
  }
  if (g_program_end > 0 && !has_plane_motion()) {
    // The program ended before the contour: the start-up block goes out as it is.
    comp_end_of_program();
    return;
  }
  // A G40 on the block after the start-up cancels at once: that block runs
  // to its programmed end, so the tool does not stay offset.
  offset_segment(g_nc_modal.comp_state == 2 ? 2 : 1);
  save_previous_motion();
  restore_motion_a();
  end_start_up_at_next_offset();
}

void comp_active() {
  const CompTables tab = comp_tables();
  // The generator has read the next block; the interpreter continues from
  // the newer held block as programmed.
  s_cancel_to_origin_block = false;
  restore_previous_motion();
  interpret_block(g_block_text);
  // A G52 block: the held blocks were programmed in the old system, which
  // stays in force until the last move queued for them is out.
  if (g_nc_modal.local_shift_in_block && g_nc_modal.comp_state != 2) rebase_held_block_for_origin_change();
  else if (g_nc_modal.local_shift_in_block)
    for (int i = 0; i < 3; ++i) g_work_origin[i] = g_nc_modal.origin_before[i];
  if (!has_plane_motion()) {
    queue_vertical_move(g_motion.line);
    for (;;) {
      if (g_nc_alarm) return;
      if (!read_next_block()) {
        hand_out_held_block();
        return;
      }
      if (block_is_eor_line(tab.eor)) {
        if (g_nc_modal.comp_state == 2 && tab.only_g40 == 1) break;
        // The end of the program: the held block is still cut, as at M30.
        g_program_end = g_cycle_points.count > 0 ? 1 : 2;
        comp_end_of_program();
        return;
      }
      interpret_block(g_block_text);
      if (g_nc_modal.local_shift_in_block && g_nc_modal.comp_state != 2) {
        // Still inside the contour: the old system stays in force for the
        // held block, as for a G52 right after it.
        rebase_held_block_for_origin_change();
      } else if (g_nc_modal.local_shift_in_block) {
        offset_segment(g_nc_modal.comp_state);
        save_previous_motion();
        restore_motion_a();
        g_local_origin_pending = 1;
        for (int i = 0; i < 3; ++i) g_work_origin[i] = g_nc_modal.origin_before[i];
        s_cancel_to_origin_block = g_nc_modal.comp_state == 2;
        return;
      }
      if (has_plane_motion()) break;
      queue_vertical_move(g_motion.line);
      if (g_nc_modal.comp_state == 2 && tab.only_g40 == 2) break;
    }
    if (!has_plane_motion()) {
      offset_segment(2);
      save_previous_motion();
      restore_motion_a();
      CornerMoves none;
      switch_origin_after_corner(none);
      return;
    }
  }
  const int32_t state = g_nc_modal.comp_state;
  offset_segment(state == 2 ? 2 : 1);
  save_previous_motion();
  if (state == 2) {
    restore_motion_a();
    CornerMoves none;
    switch_origin_after_corner(none);
    return;
  }
  CornerMoves corner;
  if (corner_turn_side()) join_outer_corner(corner);
  else join_inner_corner(corner);
  switch_origin_after_corner(corner);
  queue_corner_moves(corner);
}

void comp_cancel() {
  restore_corner_motion();
  if (g_local_origin_pending) cancel_move_takes_origin_change(s_cancel_to_origin_block);
  s_cancel_to_origin_block = false;
  if (g_motion.start[0] != g_motion.end[0] || g_motion.start[1] != g_motion.end[1] ||
      g_motion.start[2] != g_motion.end[2])
    g_nc_modal.moved = 1;
  g_nc_modal.comp_state = 0;
}
