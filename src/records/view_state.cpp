// The view record and its projection.
#include "records/view_state.h"

#include <limits>

ViewState g_view;

namespace {

// Truncation toward zero that never overflows (NaN gives 0).
inline int32_t saturate_to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The smallest distance in front of the eye a point is projected with. A
// point at or behind the eye (after a long pan, a rapid move far away, a tall
// tool) would otherwise divide by zero or flip the image.
constexpr double kMinEyeDepthFraction = 1e-3;

inline void project(double x, double y, double z, double& sx, double& sy) {
  const ViewState& v = g_view;
  const double dx = x - v.centre[0], dy = y - v.centre[1], dz = z - v.centre[2];
  const double u = dx * v.cos_rotation - dy * v.sin_rotation;
  const double w = dy * v.cos_rotation + dx * v.sin_rotation;
  if (v.tilt == 0.0) {
    sx = v.origin[0] + u * v.zoom;
    sy = v.origin[1] - w * v.zoom;
    return;
  }
  if (v.tilt == 90.0) {
    sx = v.origin[0] + u * v.zoom;
    sy = v.origin[1] - dz * v.zoom;
    return;
  }
  const double vv = w * v.cos_tilt - dz * v.sin_neg_tilt;
  double k = v.zoom;
  const double r = v.rotation;
  if (v.perspective == 1 && r != 0.0 && r != 90.0 && r != 180.0 && r != 270.0 && v.eye_distance > 0.0) {
    const double d = dz * v.cos_tilt + w * v.sin_neg_tilt;
    double gap = v.eye_distance - d;
    const double min_gap = v.eye_distance * kMinEyeDepthFraction;
    if (!(gap >= min_gap)) gap = min_gap;
    k = v.zoom * v.eye_distance / gap;
  }
  sx = v.origin[0] + u * k;
  sy = v.origin[1] - vv * k;
}

}  // namespace

int32_t project_point(double x, double y, double z, int16_t* sx, int16_t* sy) {
  double fx, fy;
  project(x, y, z, fx, fy);
  const int32_t ix = saturate_to_int(fx), iy = saturate_to_int(fy);
  *sx = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ix) & 0xFFFFu));
  *sy = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(iy) & 0xFFFFu));
  return iy;
}

void project_point_long(double x, double y, double z, int32_t* sx, int32_t* sy) {
  double fx, fy;
  project(x, y, z, fx, fy);
  *sx = saturate_to_int(fx);
  *sy = saturate_to_int(fy);
}
