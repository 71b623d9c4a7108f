// The view record and its projection.
#include "records/view_state.h"

#include <cstdint>
#include <climits>

ViewState g_view;

namespace {

// Truncation toward zero that never overflows (NaN gives 0). Written as
// selects so that the row projection's loop can run it on vectors.
inline int32_t saturate_to_int(double v) {
  double c = v >= 2147483647.0 ? 2147483647.0 : v;
  c = c <= -2147483648.0 ? -2147483648.0 : c;
  c = v == v ? c : 0.0;
  return static_cast<int32_t>(c);
}

inline int16_t low_16_bits(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
}

// The smallest distance in front of the eye a point is projected with. A
// point at or behind the eye (after a long pan, a rapid move far away, a tall
// tool) would otherwise divide by zero or flip the image.
constexpr double kMinEyeDepthFraction = 1e-3;

// The four forms the projection takes; which one holds depends on the view
// alone, so a loop over many points settles it once.
enum class Form { plan, side, parallel, perspective };

inline Form projection_form(const ViewState& v) {
  if (v.tilt == 0.0) return Form::plan;
  if (v.tilt == 90.0) return Form::side;
  const double r = v.rotation;
  if (v.perspective == 1 && r != 0.0 && r != 90.0 && r != 180.0 && r != 270.0 && v.eye_distance > 0.0)
    return Form::perspective;
  return Form::parallel;
}

template <Form F>
inline void project_as(const ViewState& v, double x, double y, double z, double& sx, double& sy) {
  const double dx = x - v.centre[0], dy = y - v.centre[1], dz = z - v.centre[2];
  const double u = dx * v.cos_rotation - dy * v.sin_rotation;
  const double w = dy * v.cos_rotation + dx * v.sin_rotation;
  if constexpr (F == Form::plan) {
    sx = v.origin[0] + u * v.zoom;
    sy = v.origin[1] - w * v.zoom;
  } else if constexpr (F == Form::side) {
    sx = v.origin[0] + u * v.zoom;
    sy = v.origin[1] - dz * v.zoom;
  } else {
    const double vv = w * v.cos_tilt - dz * v.sin_neg_tilt;
    double k = v.zoom;
    if constexpr (F == Form::perspective) {
      const double d = dz * v.cos_tilt + w * v.sin_neg_tilt;
      double gap = v.eye_distance - d;
      const double min_gap = v.eye_distance * kMinEyeDepthFraction;
      gap = gap >= min_gap ? gap : min_gap;
      k = v.zoom * v.eye_distance / gap;
    }
    sx = v.origin[0] + u * k;
    sy = v.origin[1] - vv * k;
  }
}

inline void project(double x, double y, double z, double& sx, double& sy) {
  const ViewState& v = g_view;
  switch (projection_form(v)) {
    case Form::plan: return project_as<Form::plan>(v, x, y, z, sx, sy);
    case Form::side: return project_as<Form::side>(v, x, y, z, sx, sy);
    case Form::parallel: return project_as<Form::parallel>(v, x, y, z, sx, sy);
    case Form::perspective: return project_as<Form::perspective>(v, x, y, z, sx, sy);
  }
}

template <Form F>
[[gnu::always_inline]] inline void project_row_as(const ViewState& v, double y, const double* __restrict x,
                                                  const float* __restrict z, int32_t n, int16_t* __restrict sx,
                                                  int16_t* __restrict sy) {
  for (int32_t k = 0; k < n; ++k) {
    double fx, fy;
    project_as<F>(v, x[k], y, z[k], fx, fy);
    sx[k] = low_16_bits(saturate_to_int(fx));
    sy[k] = low_16_bits(saturate_to_int(fy));
  }
}

[[gnu::always_inline]] inline void project_row_in(const ViewState& v, Form f, double y, const double* x,
                                                  const float* z, int32_t n, int16_t* sx, int16_t* sy) {
  switch (f) {
    case Form::plan: return project_row_as<Form::plan>(v, y, x, z, n, sx, sy);
    case Form::side: return project_row_as<Form::side>(v, y, x, z, n, sx, sy);
    case Form::parallel: return project_row_as<Form::parallel>(v, y, x, z, n, sx, sy);
    case Form::perspective: return project_row_as<Form::perspective>(v, y, x, z, n, sx, sy);
  }
}

// Wider vectors where the processor has them; no fused multiply-add, whose
// single rounding would move points by a pixel against project_point. The
// choice is made at the first call, not by the loader: code run while the
// program is being loaded would run before a sanitizer's runtime is up.
__attribute__((target("avx2"))) void project_row_wide(const ViewState& v, Form f, double y, const double* x,
                                                      const float* z, int32_t n, int16_t* sx, int16_t* sy) {
  project_row_in(v, f, y, x, z, n, sx, sy);
}

void project_row_narrow(const ViewState& v, Form f, double y, const double* x, const float* z, int32_t n,
                        int16_t* sx, int16_t* sy) {
  project_row_in(v, f, y, x, z, n, sx, sy);
}

}  // namespace

int32_t project_point(double x, double y, double z, int16_t* sx, int16_t* sy) {
  double fx, fy;
  project(x, y, z, fx, fy);
  const int32_t ix = saturate_to_int(fx), iy = saturate_to_int(fy);
  *sx = low_16_bits(ix);
  *sy = low_16_bits(iy);
  return iy;
}

void project_point_long(double x, double y, double z, int32_t* sx, int32_t* sy) {
  double fx, fy;
  project(x, y, z, fx, fy);
  *sx = saturate_to_int(fx);
  *sy = saturate_to_int(fy);
}

void project_row(double y, const double* x, const float* z, int32_t n, int16_t* sx, int16_t* sy) {
  const ViewState v = g_view;  // a copy the loop may keep in registers
  static const bool wide = __builtin_cpu_supports("avx2");
  (wide ? project_row_wide : project_row_narrow)(v, projection_form(v), y, x, z, n, sx, sy);
}

bool box_in_front_of_eye(const double lo[3], const double hi[3]) {
  const ViewState& v = g_view;
  if (projection_form(v) != Form::perspective) return true;
  // Depth is linear, so the corners decide; away from the clamped depth.
  for (int k = 0; k < 8; ++k) {
    const double x = k & 1 ? hi[0] : lo[0], y = k & 2 ? hi[1] : lo[1], z = k & 4 ? hi[2] : lo[2];
    const double w = (y - v.centre[1]) * v.cos_rotation + (x - v.centre[0]) * v.sin_rotation;
    const double d = (z - v.centre[2]) * v.cos_tilt + w * v.sin_neg_tilt;
    if (!(v.eye_distance - d > v.eye_distance * 2.0 * kMinEyeDepthFraction)) return false;
  }
  return true;
}

bool project_box_bound(const double lo[3], const double hi[3], int32_t box[4]) {
  if (!box_in_front_of_eye(lo, hi)) return false;
  box[0] = box[1] = INT32_MAX;
  box[2] = box[3] = INT32_MIN;
  for (int k = 0; k < 8; ++k) {
    int32_t ix, iy;
    project_point_long(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2], &ix, &iy);
    if (ix > 30000 || ix < -30000 || iy > 30000 || iy < -30000) return false;
    box[0] = ix < box[0] ? ix : box[0];
    box[1] = iy < box[1] ? iy : box[1];
    box[2] = ix > box[2] ? ix : box[2];
    box[3] = iy > box[3] ? iy : box[3];
  }
  --box[0];
  --box[1];
  ++box[2];
  ++box[3];
  return true;
}
