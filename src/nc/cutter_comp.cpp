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
  if (!in_unit(c[0].t) || !in_unit(c[0].u)) {
    if (kept == 1) {
      r.status = -1;
      return r;
    }
    c[0] = c[1];
    kept = 1;
    if (!in_unit(c[0].t) || !in_unit(c[0].u)) {
      r.status = -1;
      return r;
    }
  }
  if (kept == 2 && (!in_unit(c[1].t) || !in_unit(c[1].u))) kept = 1;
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
  if (!in_unit(c[0].t) || !in_unit(c[0].u)) {
    if (kept == 1) {
      r.status = -1;
      return r;
    }
    c[0] = c[1];
    kept = 1;
    if (!in_unit(c[0].t) || !in_unit(c[0].u)) {
      r.status = -1;
      return r;
    }
  }
  if (kept == 2 && (!in_unit(c[1].t) || !in_unit(c[1].u))) kept = 1;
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
