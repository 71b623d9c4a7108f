/*
 * Builds axis-aligned boxes of arcs by taking the end points first and then pushing a side out to
 * the circle's extreme wherever the swept angles cross a quarter-turn direction. Both box
 * functions turn the start into an angle, let swept make an interval of it and test that against
 * fixed angles. A sweep within 0.01 of a full turn skips the angles and takes the whole circle.
 * Nothing is kept between calls.
 */
#include "common/arc_extents.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kFullCircle = 0.01;     // a sweep this close to 2*pi is a full circle
constexpr double kNearCentre = 0.001;    // a start this close to the centre has no angle
constexpr double kArcTolerance = 1e-05;  // crossing tolerance of the arc box
constexpr double kBandTolerance = 1e-05; // crossing tolerance of the tool band

// The angle of (di, dj), 0 <= A < 2*pi.
double angle_of(double di, double dj, double length) {
  // Rounding can push the ratio just past 1, where acos gives NaN, hence the clamp. Callers reject
  // a length near zero before the division. For (0, -1) acos gives pi/2 and the negative dj turns
  // it into 3*pi/2.
  double A = std::acos(std::clamp(di / length, -1.0, 1.0));
  if (dj < 0.0) A = kTwoPi - A;
  return A;
}

struct Interval {
  double lo, hi;
  bool crosses(double theta, double tolerance) const { return hi >= theta - tolerance && lo <= theta + tolerance; }
};

// Clockwise runs down from A and may go below zero; a counter-clockwise arc that reaches 2*pi is
// moved down one turn. From 3*pi/2 with sweep pi it becomes {-pi/2, pi/2}, which contains 0. This
// is why callers test most directions at two angles a turn apart.
Interval swept(double A, double sweep, int32_t motion_type) {
  if (motion_type == 2) return {A - sweep, A};
  if (A + sweep < kTwoPi) return {A, A + sweep};
  return {A - kTwoPi, A + sweep - kTwoPi};
}

}  // namespace

void extend_box_for_arc(int32_t i, int32_t j, int32_t k, int32_t motion_type, const double start[3],
                        const double end[3], const double centre[3], double radius, double sweep,
                        double minimum[3], double maximum[3]) {
  // The third axis does not turn with the arc, so its end points bound it, for full circles too.
  minimum[k] = std::min(start[k], end[k]);
  maximum[k] = std::max(start[k], end[k]);
  if (std::fabs(kTwoPi - sweep) < kFullCircle) {
    minimum[i] = centre[i] - radius, maximum[i] = centre[i] + radius;
    minimum[j] = centre[j] - radius, maximum[j] = centre[j] + radius;
    return;
  }
  for (int32_t axis : {i, j}) {
    minimum[axis] = std::min(start[axis], end[axis]);
    maximum[axis] = std::max(start[axis], end[axis]);
  }
  const double di = start[i] - centre[i], dj = start[j] - centre[j];
  const double length = std::sqrt(di * di + dj * dj);
  if (length < kNearCentre) return;
  const Interval in = swept(angle_of(di, dj, length), sweep, motion_type);
  const double T = kArcTolerance;
  if (in.crosses(0.0, T)) maximum[i] = std::max(maximum[i], centre[i] + radius);
  // With centre 0, radius 10 and a counter-clockwise sweep of 3*pi/4 from (10, 0), the interval
  // {0, 2.356} holds pi/2, so maximum[j] rises from 7.07 to 10.
  if (in.crosses(M_PI / 2, T) || in.crosses(-3 * M_PI / 2, T)) maximum[j] = std::max(maximum[j], centre[j] + radius);
  if (in.crosses(M_PI, T) || in.crosses(-M_PI, T)) minimum[i] = std::min(minimum[i], centre[i] - radius);
  if (in.crosses(3 * M_PI / 2, T) || in.crosses(-M_PI / 2, T)) minimum[j] = std::min(minimum[j], centre[j] - radius);
}

void extend_box_for_tool_arc(int32_t motion_type, const double start[2], const double end[2],
                             const double centre[2], double arc_radius, double sweep, double tool_radius,
                             double minimum[2], double maximum[2]) {
  const double R = arc_radius, r = tool_radius;
  if (std::fabs(kTwoPi - sweep) < kFullCircle) {
    for (int a = 0; a < 2; ++a) minimum[a] = centre[a] - (R + r), maximum[a] = centre[a] + (R + r);
    return;
  }
  const double dx = start[0] - centre[0], dy = start[1] - centre[1];
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length < kNearCentre) return;
  // The tool's radial segment at the start.
  const double ux = dx / length, uy = dy / length;
  // These assignments replace the caller's box, so they must precede the grow calls. Either end of
  // the segment can be the larger, depending on the sign of ux and uy.
  minimum[0] = std::min(start[0] - r * ux, start[0] + r * ux);
  maximum[0] = std::max(start[0] - r * ux, start[0] + r * ux);
  minimum[1] = std::min(start[1] - r * uy, start[1] + r * uy);
  maximum[1] = std::max(start[1] - r * uy, start[1] + r * uy);
  // The leading edge of the tool at the end.
  const bool cw = motion_type == 2;
  auto grow_max = [&](int a, double v) { maximum[a] = std::max(maximum[a], v); };
  auto grow_min = [&](int a, double v) { minimum[a] = std::min(minimum[a], v); };
  // The disc reaches r ahead of the end in the direction of travel, which the quadrant and turning
  // sense give. Clockwise at (3, 4) about 0 heads towards +X and -Y: with r = 1, X reaches at
  // least 4 and Y goes down to at least 3.
  switch (get_direction_quadrant(end, centre)) {
    case 1:
      if (cw) grow_max(0, end[0] + r), grow_min(1, end[1] - r);
      else grow_min(0, end[0] - r), grow_max(1, end[1] + r);
      break;
    case 2:
      if (cw) grow_max(0, end[0] + r), grow_max(1, end[1] + r);
      else grow_min(0, end[0] - r), grow_min(1, end[1] - r);
      break;
    case 3:
      if (cw) grow_min(0, end[0] - r), grow_max(1, end[1] + r);
      else grow_max(0, end[0] + r), grow_min(1, end[1] - r);
      break;
    case 4:
      if (cw) grow_min(0, end[0] - r), grow_min(1, end[1] - r);
      else grow_max(0, end[0] + r), grow_max(1, end[1] + r);
      break;
    default:
      break;
  }
  const Interval in = swept(angle_of(dx, dy, length), sweep, motion_type);
  const double T = kBandTolerance;
  // Plain assignment is enough: with both ends at arc_radius from the centre, nothing set earlier
  // lies beyond R + r.
  if (in.crosses(0.0, T) || in.crosses(kTwoPi, T)) maximum[0] = centre[0] + R + r;
  if (in.crosses(M_PI / 2, T) || in.crosses(-3 * M_PI / 2, T)) maximum[1] = centre[1] + R + r;
  if (in.crosses(M_PI, T) || in.crosses(-M_PI, T)) minimum[0] = centre[0] - R - r;
  if (in.crosses(3 * M_PI / 2, T) || in.crosses(-M_PI / 2, T)) minimum[1] = centre[1] - R - r;
}

int32_t get_direction_quadrant(const double point[2], const double centre[2]) {
  const double dx = point[0] - centre[0], dy = point[1] - centre[1];
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length < kNearCentre) return 0;
  const double A = angle_of(dx, dy, length);
  // Each quarter includes its starting axis: (0, 5) gives 2, not 1.
  if (A < M_PI / 2) return 1;
  if (A < M_PI) return 2;
  if (A < 3 * M_PI / 2) return 3;
  return 4;
}
