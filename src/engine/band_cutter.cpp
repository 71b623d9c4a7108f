// The cell update: the envelope of the current tool cut into the rows of one
// band. This is the inner loop of the whole simulation.
//
// Each row is walked in two half-rows outward from the tool axis, so the
// distance from the axis grows along a half-row: the half-row ends at the first
// cell beyond the envelope, and while the envelope never descends outward a
// cell that is not above the last envelope height of its half-row is skipped
// without computing its distance.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

#include "engine/engine_internal.h"

// Square roots of the cell update never see a negative argument that matters
// (they are clamped or guarded): without errno they compile to the
// instruction, with the same IEEE results.
#pragma GCC optimize("no-math-errno")

namespace engine {

namespace {

// Zone of an envelope height.
enum Zone { ZONE_CUTTING = 0, ZONE_NECK = 1, ZONE_ARBOR = 2, ZONE_HOLDER = 3, ZONE_NONE = 4 };

inline double bottom_corner_side(const Envelope& t, double r2, double r_known, double tip_z,
                                 double centre_z) {
  if (r2 <= t.bottom_r2) {
    if (t.bottom_slope == 0.0) return tip_z;
    if (t.shape == 6) {
      if (r2 >= t.oval_b2) return tip_z + t.oval_a;
      return tip_z + t.oval_a * (1.0 - std::sqrt(1.0 - r2 / t.oval_b2));
    }
    double r = r_known >= 0.0 ? r_known : std::sqrt(r2);
    if (t.flat_radius == 0.0) return tip_z + r * t.bottom_slope;
    if (r2 <= t.flat_r2) return tip_z;
    return tip_z + (r - t.flat_radius) * t.bottom_slope;
  }
  if (r2 <= t.corner_end_r2) {
    if (t.corner_centre_offset == 0.0) {
      if (r2 >= t.corner_r2) return centre_z;
      return centre_z - std::sqrt(t.corner_r2 - r2);
    }
    double r = r_known >= 0.0 ? r_known : std::sqrt(r2);
    if (t.corner_radius <= 0.0) {
      double q = t.corner_r - r + t.corner_centre_offset;
      if (q >= t.corner_r) return centre_z - t.corner_r;
      return centre_z - t.corner_r + std::sqrt(t.corner_r2 - q * q);
    }
    double q = r - t.corner_centre_offset;
    if (q >= t.corner_r) return centre_z;
    return centre_z - std::sqrt(t.corner_r2 - q * q);
  }
  double r = r_known >= 0.0 ? r_known : std::sqrt(r2);
  return tip_z + r * t.side_slope + t.side_offset;
}

// The radius mill's cutting part: a concave arc around a raised centre face.
inline double radius_mill_cutting(const Envelope& t, double r2, double tip_z, double centre_z) {
  if (r2 <= t.edge_width_r2) return tip_z + t.f_height;
  double q = t.corner_centre_offset - std::sqrt(r2);
  double s = t.corner_r2 - q * q;
  return centre_z - std::sqrt(s > 0.0 ? s : 0.0);
}

// Envelope height beyond the cutting part. Returns ZONE_NONE when the cell is
// outside a square holder (left alone).
inline Zone outer_height(const Envelope& t, double r2, double adx, double ady, double tip_z,
                         double& e) {
  if (r2 <= t.neck_r2) {
    double r = std::sqrt(r2);
    if (t.length_type == 3) {
      if (r2 <= t.taper_end_r2)
        e = tip_z + t.neck_length + (r - t.cutting_radius) * t.taper_slope;
      else
        e = tip_z + t.neck_length + t.taper_length + (r - t.taper_end_radius) * t.neck_slope;
    } else {
      e = tip_z + t.neck_length + (r - t.cutting_radius) * t.neck_slope;
    }
    return ZONE_NECK;
  }
  if (t.arbor_defined && r2 <= t.envelope_r2) {
    const double* H = t.profile_height;
    const double* R = t.profile_radius;
    const double* R2 = t.profile_r2;
    int n = t.arbor_steps;
    if (t.arbor_kind == 2) {
      for (int k = 1; k <= n + 1; ++k) {
        if (r2 <= R2[k]) {
          if (k == 1) {
            e = tip_z + H[0];
          } else if (t.arbor_taper_flag[k - 2]) {
            double span = R[k] - R[k - 1];
            double f = span > 0.0 ? (std::sqrt(r2) - R[k - 1]) / span : 1.0;
            e = tip_z + H[k - 2] + (H[k - 1] - H[k - 2]) * f;
          } else {
            e = tip_z + H[k - 1];
          }
          return ZONE_ARBOR;
        }
      }
    } else if (t.arbor_kind == 1 && r2 <= R2[0]) {
      e = tip_z + H[0];
      return ZONE_ARBOR;
    } else {
      for (int k = 1; k <= n; ++k) {
        if (r2 <= R2[k]) {
          e = tip_z + H[k - 1];
          if (t.arbor_kind == 1) {
            double span = R[k] - R[k - 1];
            double f = span > 0.0 ? (std::sqrt(r2) - R[k - 1]) / span : 1.0;
            e += (H[k] - H[k - 1]) * f;
          }
          return ZONE_ARBOR;
        }
      }
    }
    // Rounding kept r2 just past the last step: treat it as the top step.
    e = tip_z + H[n];
    return ZONE_ARBOR;
  }
  if (!t.square_holder) return ZONE_NONE;
  if (adx > t.holder_max_half_width || ady > t.holder_max_half_width) return ZONE_NONE;
  for (int j = 1; j <= t.holder_steps; ++j) {
    if (adx <= t.holder_half_width[j] && ady <= t.holder_half_width[j]) {
      e = tip_z + t.holder_bottom[j - 1];
      return ZONE_HOLDER;
    }
  }
  return ZONE_NONE;
}

inline void touch(BandFindings& f, double r2, double contact_z, double tip_z) {
  f.touched = 1;
  double r = std::sqrt(r2);
  if (r < f.min_radius) {
    f.min_radius = r;
    f.min_height = contact_z - tip_z;
  }
  if (r > f.max_radius) {
    f.max_radius = r;
    f.max_height = contact_z - tip_z;
  }
}

// Length needs of the arbor check OUTPUT in the neck zone. Raises e (the
// caller stores it as the half-row's running height).
inline void grow_length_needs(const Envelope& t, ToolLengthNeeds& n, double r2, double z,
                              double tip_z, double& e) {
  double r = std::sqrt(r2);
  double d = r - t.cutting_radius;
  e = e + n.under_neck - t.neck_length;
  if (t.length_type == 3) {
    double p;
    if (r2 > t.taper_end_r2 && r2 > t.taper_end_wide_r2)
      p = (r - t.taper_end_radius - t.taper_end_margin) * t.neck_slope + t.taper_length;
    else if (r2 > t.taper_end_r2)
      p = t.taper_length;
    else if (r2 > t.neck_start_wide_r2)
      p = (d - t.neck_start_margin) * t.taper_slope;
    else
      p = 0.0;
    double u = tip_z + n.under_neck + p;
    if (z > u) n.under_neck += z - u;
    if (n.lt >= 0.0 && z > tip_z + t.neck_length + d * t.neck_slope) {
      double w;
      if (t.a_angle <= 0.0) {
        w = (t.cutting_radius - r) * t.neck_slope + z - tip_z - t.neck_length;
      } else if (z > tip_z + t.neck_length + d * t.taper_slope) {
        n.lt = -1.0;
        return;
      } else {
        w = (((t.outer_radius - r) * t.neck_slope + z - tip_z - t.neck_length) -
             (t.outer_radius - t.cutting_radius) * t.neck_slope) /
            (t.taper_slope - t.neck_slope) * t.taper_slope;
      }
      if (w > n.lt) n.lt = w;
    }
    return;
  }
  double u = tip_z + n.under_neck + (r2 > t.neck_start_wide_r2 ? (d - t.neck_start_margin) * t.neck_slope : 0.0);
  if (z > u) n.under_neck += z - u;
  if (n.lt >= 0.0) {
    float f = static_cast<float>(tip_z + t.neck_length + d * n.lt_slope);
    if (z > f) {
      if (d == 0.0) {
        n.lt = -1.0;
      } else {
        n.lt_slope += (z - f) / d;
        n.lt = (t.outer_radius - t.cutting_radius) * n.lt_slope;
      }
    }
  }
}

struct RowFrame {
  int32_t row;
  double ty, dy2;
  double weight;
  bool same_side;   // direction +-2: the row lies on the swept side
  bool node_row;    // the row is a display-lattice row
  double volume = 0.0, moment = 0.0;
};

// The straight passes are built twice, for the baseline instruction set and
// for AVX2 (picked once at start-up): the bodies are inlined into each, so
// the compiler vectorises them for both.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__AVX2__)
#define VOXMIL_AVX2_CLONES 1
const bool g_has_avx2 = __builtin_cpu_supports("avx2");
#else
const bool g_has_avx2 = false;
#endif
bool g_use_avx2 = g_has_avx2;

// Floor and ceiling of a column estimate (settled on the exact test after),
// without a library call.
// The first row from row a (not below 0) that lane `lane` of `lanes` cuts:
// the lanes take the rows in turn.
inline int32_t lane_row(int32_t a, int32_t lane, int32_t lanes) {
  return lanes <= 1 ? a : a + (lane - a % lanes + lanes) % lanes;
}

inline int32_t floor_index(double v) {
  if (!(v > -1e9)) v = -1e9;
  if (v > 1e9) v = 1e9;
  const int32_t i = static_cast<int32_t>(v);
  return i - (v < i ? 1 : 0);
}
inline int32_t ceil_index(double v) {
  if (!(v > -1e9)) v = -1e9;
  if (v > 1e9) v = 1e9;
  const int32_t i = static_cast<int32_t>(v);
  return i + (v > i ? 1 : 0);
}

// The highest of n heights (vectorised in the straight passes' clones).
inline __attribute__((always_inline)) float highest_body(const float* __restrict z, int32_t n) {
  float top = z[0];
  for (int32_t k = 1; k < n; ++k) top = z[k] > top ? z[k] : top;
  return top;
}

// Heights are never NaN where this bound is taken (a NaN cell is never cut
// either way), so the maximum may be taken in vector lanes.
__attribute__((optimize("O3", "finite-math-only", "no-signed-zeros"))) float highest_base(const float* z,
                                                                                         int32_t n) {
  return highest_body(z, n);
}
#ifdef VOXMIL_AVX2_CLONES
__attribute__((target("avx2"), optimize("O3", "finite-math-only", "no-signed-zeros"))) float highest_avx2(
    const float* z, int32_t n) {
  return highest_body(z, n);
}
#endif
float highest(const float* z, int32_t n) {
#ifdef VOXMIL_AVX2_CLONES
  if (g_use_avx2) return highest_avx2(z, n);
#endif
  return highest_base(z, n);
}

// Cells lo..hi of a row under one envelope height ef, all with the same side
// bits: lowered where above ef. Branch-free, so that the compiler vectorises
// it. Returns bit 0 when a cell was above ep0 (the running height before the
// run), bit 1 when a cell was cut.
template <bool HasLine>
inline __attribute__((always_inline)) int32_t lower_run_body(float* __restrict z, uint8_t* __restrict attr,
                                                             int32_t* __restrict line, int32_t lo, int32_t hi,
                                                             float ep0, float ef, uint8_t bits, int32_t line_value) {
  // In chunks: a chunk with no cell above ef is only read.
  constexpr int32_t kChunk = 32;
  int32_t evaluated = 0, cut = 0;
  for (int32_t k0 = lo; k0 <= hi; k0 += kChunk) {
    const int32_t k1 = hi - k0 < kChunk ? hi : k0 + kChunk - 1;
    const float top = highest(z + k0, k1 - k0 + 1);
    evaluated |= static_cast<int32_t>(top > ep0);
    if (!(top > ef)) continue;
    for (int32_t k = k0; k <= k1; ++k) {
      const float zc = z[k];
      const int32_t c = -static_cast<int32_t>(zc > ef);
      cut |= c;
      z[k] = zc > ef ? ef : zc;
      const uint8_t m = static_cast<uint8_t>(c);
      const uint8_t a = attr[k];
      attr[k] = static_cast<uint8_t>((a & ~m) | (((a & 0x80u) | bits) & m));
      if (HasLine) line[k] = (line[k] & ~c) | (line_value & c);
    }
  }
  return (evaluated ? 1 : 0) | (cut ? 2 : 0);
}

// The same with a height per cell.
template <bool HasLine>
inline __attribute__((always_inline)) int32_t lower_profile_run_body(float* __restrict z, uint8_t* __restrict attr,
                                                                     int32_t* __restrict line,
                                                                     const float* __restrict height, int32_t n,
                                                                     float ep0, uint8_t bits, int32_t line_value) {
  int32_t evaluated = 0, cut = 0;
  for (int32_t k = 0; k < n; ++k) {
    const float zc = z[k];
    const float ef = height[k];
    const int32_t c = -static_cast<int32_t>(zc > ef);
    evaluated |= static_cast<int32_t>(zc > ep0);
    cut |= c;
    z[k] = zc > ef ? ef : zc;
    const uint8_t m = static_cast<uint8_t>(c);
    const uint8_t a = attr[k];
    attr[k] = static_cast<uint8_t>((a & ~m) | (((a & 0x80u) | bits) & m));
    if (HasLine) line[k] = (line[k] & ~c) | (line_value & c);
  }
  return (evaluated ? 1 : 0) | (cut ? 2 : 0);
}

template <bool HasLine>
__attribute__((optimize("O3", "no-math-errno"))) int32_t lower_run_base(float* z, uint8_t* attr, int32_t* line,
                                                                        int32_t lo, int32_t hi, float ep0, float ef,
                                                                        uint8_t bits, int32_t line_value) {
  return lower_run_body<HasLine>(z, attr, line, lo, hi, ep0, ef, bits, line_value);
}
template <bool HasLine>
__attribute__((optimize("O3"))) int32_t lower_profile_run_base(float* z, uint8_t* attr, int32_t* line,
                                                               const float* height, int32_t n, float ep0,
                                                               uint8_t bits, int32_t line_value) {
  return lower_profile_run_body<HasLine>(z, attr, line, height, n, ep0, bits, line_value);
}

#ifdef VOXMIL_AVX2_CLONES
template <bool HasLine>
__attribute__((target("avx2"), optimize("O3", "no-math-errno"))) int32_t lower_run_avx2(
    float* z, uint8_t* attr, int32_t* line, int32_t lo, int32_t hi, float ep0, float ef, uint8_t bits,
    int32_t line_value) {
  return lower_run_body<HasLine>(z, attr, line, lo, hi, ep0, ef, bits, line_value);
}
template <bool HasLine>
__attribute__((target("avx2"), optimize("O3"))) int32_t lower_profile_run_avx2(float* z, uint8_t* attr,
                                                                               int32_t* line, const float* height,
                                                                               int32_t n, float ep0, uint8_t bits,
                                                                               int32_t line_value) {
  return lower_profile_run_body<HasLine>(z, attr, line, height, n, ep0, bits, line_value);
}
#endif

template <bool HasLine>
int32_t lower_run(float* z, uint8_t* attr, int32_t* line, int32_t lo, int32_t hi, float ep0, float ef,
                  uint8_t bits, int32_t line_value) {
#ifdef VOXMIL_AVX2_CLONES
  if (g_use_avx2) return lower_run_avx2<HasLine>(z, attr, line, lo, hi, ep0, ef, bits, line_value);
#endif
  return lower_run_base<HasLine>(z, attr, line, lo, hi, ep0, ef, bits, line_value);
}
template <bool HasLine>
int32_t lower_profile_run(float* z, uint8_t* attr, int32_t* line, const float* height, int32_t n, float ep0,
                          uint8_t bits, int32_t line_value) {
#ifdef VOXMIL_AVX2_CLONES
  if (g_use_avx2) return lower_profile_run_avx2<HasLine>(z, attr, line, height, n, ep0, bits, line_value);
#endif
  return lower_profile_run_base<HasLine>(z, attr, line, height, n, ep0, bits, line_value);
}

// Scalar heights of the ball's corner zone, for the cells a vector pass
// leaves over.
inline void ball_heights_tail(const double* coord, int32_t lo, int32_t i, int32_t n, double tool_x, double dy2,
                              double corner_r2, double centre_z, float bottom, float* out) {
  for (; i < n; ++i) {
    const double tx = tool_x - coord[lo + i];
    const double r2 = tx * tx + dy2;
    const float e = static_cast<float>(r2 >= corner_r2 ? centre_z : centre_z - std::sqrt(corner_r2 - r2));
    out[i] = e > bottom ? e : bottom;
  }
}

#ifdef VOXMIL_AVX2_CLONES
// Four cells at a time; IEEE square roots, so the same values as two at a time.
__attribute__((target("avx2"))) void ball_heights_avx2(const double* coord, int32_t lo, int32_t n, double tool_x,
                                                       double dy2, double corner_r2, double centre_z, float bottom,
                                                       float* out) {
  int32_t i = 0;
  const __m256d vx = _mm256_set1_pd(tool_x), vdy2 = _mm256_set1_pd(dy2), vr2 = _mm256_set1_pd(corner_r2);
  const __m256d vc = _mm256_set1_pd(centre_z), zero = _mm256_setzero_pd();
  const __m128 vb = _mm_set1_ps(bottom);
  for (; i + 4 <= n; i += 4) {
    const __m256d tx = _mm256_sub_pd(vx, _mm256_loadu_pd(coord + lo + i));
    const __m256d r2 = _mm256_add_pd(_mm256_mul_pd(tx, tx), vdy2);
    const __m256d e = _mm256_sub_pd(vc, _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(vr2, r2), zero)));
    _mm_storeu_ps(out + i, _mm_max_ps(_mm256_cvtpd_ps(e), vb));
  }
  ball_heights_tail(coord, lo, i, n, tool_x, dy2, corner_r2, centre_z, bottom, out);
}
#endif

// Heights of a ball's corner zone at n cells from column lo: C - sqrt(r^2 -
// r2), C at and beyond the corner radius; the same values as the cell loop.
void ball_heights(const double* coord, int32_t lo, int32_t n, double tool_x, double dy2, double corner_r2,
                  double centre_z, float bottom, float* out) {
#ifdef VOXMIL_AVX2_CLONES
  if (g_use_avx2) return ball_heights_avx2(coord, lo, n, tool_x, dy2, corner_r2, centre_z, bottom, out);
#endif
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d vx = _mm_set1_pd(tool_x), vdy2 = _mm_set1_pd(dy2), vr2 = _mm_set1_pd(corner_r2);
  const __m128d vc = _mm_set1_pd(centre_z), zero = _mm_setzero_pd();
  const __m128 vb = _mm_set1_ps(bottom);
  for (; i + 2 <= n; i += 2) {
    const __m128d tx = _mm_sub_pd(vx, _mm_loadu_pd(coord + lo + i));
    const __m128d r2 = _mm_add_pd(_mm_mul_pd(tx, tx), vdy2);
    const __m128d e = _mm_sub_pd(vc, _mm_sqrt_pd(_mm_max_pd(_mm_sub_pd(vr2, r2), zero)));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_max_ps(_mm_cvtpd_ps(e), vb));
  }
#endif
  ball_heights_tail(coord, lo, i, n, tool_x, dy2, corner_r2, centre_z, bottom, out);
}

// Cells lo..hi of a row split into runs of one side of the feed direction
// (side_at(k): 0 on the path line, 1 without motion, 2 and 3 either side),
// each handed to fn(first, last, side, attribute bits). The cross product is
// monotone along a row, so the side changes at most twice: one side at both
// ends is one side throughout, and the ends of a run are found by bisection.
template <class SideAt, class Fn>
inline void for_side_runs(int32_t lo, int32_t hi, uint8_t code, SideAt side_at, Fn fn) {
  for (int32_t a = lo; a <= hi;) {
    const int32_t side = side_at(a);
    int32_t l = a, h = hi;
    if (side_at(hi) == side) l = hi;
    while (l < h) {
      const int32_t m = l + (h - l + 1) / 2;
      if (side_at(m) == side)
        l = m;
      else
        h = m - 1;
    }
    fn(a, l, side, static_cast<uint8_t>((side == 1 ? 0x30 : side == 2 ? 0x10 : side == 3 ? 0x20 : 0) | code));
    a = l + 1;
  }
}

// The common case of the cutting part, without per-cell checks: the cells of
// a half-row from start outward while they lie within the cutting part.
// Returns the column where the general loop takes over. R2Mode: 0 full
// distance, 1 path-line cell (r2 = dy2), 2 swept-side row (r2 = dx2).
template <int R2Mode>
int32_t fast_cutting_span(int32_t col, int32_t stop, int32_t step, double dy2, double ty, float& e_prev,
                          bool& evaluated, int32_t& cut, int32_t& side_mask, double& volume, double weight,
                          int64_t row_base, float* __restrict zrow, uint8_t* __restrict arow,
                          int32_t* __restrict lrow, BandFindings& f, ChangedBox& box, int32_t row,
                          bool node_row, const CellContext& c) {
  const Envelope& t = g_env;
  const double T = c.tip_z, C = c.corner_centre_z;
  const double* __restrict coord = c.coord;
  const double tool_x = c.tool_x;
  const double side_r2 = t.side_r2, bottom_r2 = t.bottom_r2, corner_end_r2 = t.corner_end_r2;
  const double corner_r2 = t.corner_r2;
  const bool flat_bottom = t.bottom_slope == 0.0, centred_corner = t.corner_centre_offset == 0.0;
  const uint8_t code = t.cut_color_code;
  const bool fast = c.fast_run != 0, move_zero = c.move_zero != 0;
  const double move_x = c.move_x, move_y = c.move_y;
  const int32_t line_value = c.line_value;
  const bool sum_volume = c.sum_volume != 0;
  const int32_t last_col = c.last_col;
  const int64_t watched = c.batch ? -1 : c.watched_cell;
  const bool level_only = c.watched_level_only != 0;
  const float watched_height = c.watched_height;
  const double row_cross = move_x * ty;
  const bool reproject = !c.batch && c.display_mode != 3 && c.screen != nullptr;
  // Points left for later (a context that would reproject): the straight
  // passes below only note the cells.
  const bool later = c.points_later != 0;
  const int32_t stride = c.stride;
  const float bottom = c.bottom_z;
  float ep = e_prev;
  // Added cell by cell onto the row's sum, in the order of the full update.
  double v_sum = volume;
  int32_t any_cut = 0, mask = side_mask;
  bool any_eval = evaluated;
  auto cut_cell = [&](int32_t col, float zc, float ef, double tx) {
    uint8_t a;
    if (!fast) {
      uint8_t side_bits;
      if (move_zero) {
        side_bits = 0x30;
        mask |= 1 << 1;
      } else {
        const double cross = row_cross - move_y * tx;
        if (cross < 0.0) {
          side_bits = 0x10;
          mask |= 1 << 2;
        } else if (cross > 0.0) {
          side_bits = 0x20;
          mask |= 1 << 3;
        } else {
          side_bits = 0;
          mask |= 1 << 0;
        }
      }
      a = static_cast<uint8_t>((arow[col] & 0x80u) | side_bits | code);
    } else {
      a = code;
    }
    arow[col] = a;
    if (lrow) lrow[col] = line_value;
    any_cut = 1;
    if (sum_volume) {
      double v = (static_cast<double>(zc) - ef) * weight;
      if (col == 0 || col == last_col) v *= 0.5;
      v_sum += v;
    }
    const int64_t idx = row_base + col;
    if (idx == watched && (!level_only || zc == watched_height)) f.watched_cut = 1;
    zrow[col] = ef;
    if (reproject)
      reproject_cell(box, f.cells, idx, col, row, zc, ef,
                     node_row && (stride == 1 || col % stride == 0 || col == last_col));
  };
  // Runs of cells with one envelope height: every path-line cell of the
  // half-row (all at the distance of the path line), and the flat bottom.
  auto constant_run = [&](int32_t end, float ef) {
    if (ef < bottom) ef = bottom;
    // Without volumes and a watched cell in it, the run goes in straight
    // passes, one per side of the feed direction (the order of the cells
    // does not matter then). The side of a cell changes at most twice along
    // a row: the cross product is monotone in the column.
    const int32_t lo = step < 0 ? end : col, hi = step < 0 ? col : end;
    const bool watched_inside = watched >= row_base + lo && watched <= row_base + hi;
    if (!sum_volume && !watched_inside && !fast && (!reproject || later) && lo <= hi) {
      auto side_at = [&](int32_t k) {
        if (move_zero) return 1;
        const double cross = row_cross - move_y * (tool_x - coord[k]);
        return cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
      };
      for_side_runs(lo, hi, code, side_at, [&](int32_t a, int32_t l, int32_t side, uint8_t bits) {
        const float before = later ? highest(zrow + a, l - a + 1) : 0.0f;
        const int32_t r = lrow ? lower_run<true>(zrow, arow, lrow, a, l, ep, ef, bits, line_value)
                               : lower_run<false>(zrow, arow, lrow, a, l, ep, ef, bits, line_value);
        if (r & 1) {
          ep = ef;
          any_eval = true;
        }
        if (r & 2) {
          any_cut = 1;
          mask |= 1 << side;
          if (later) f.cells.add_run(row, a, l, before, ef);
        }
      });
      col = end + step;
      return;
    }
    for (; step < 0 ? col >= end : col <= end; col += step) {
      const float zc = zrow[col];
      if (zc <= ep) continue;
      ep = ef;
      any_eval = true;
      if (!(ef < zc)) continue;
      cut_cell(col, zc, ef, tool_x - coord[col]);
    }
  };
  if (R2Mode == 1) {
    if (dy2 <= side_r2) {
      double e;
      if (dy2 <= bottom_r2 && flat_bottom)
        e = T;
      else if (centred_corner && dy2 > bottom_r2 && dy2 <= corner_end_r2)
        e = dy2 >= corner_r2 ? C : C - std::sqrt(corner_r2 - dy2);
      else
        e = bottom_corner_side(t, dy2, -1.0, T, C);
      constant_run(stop, static_cast<float>(e));
    }
  } else if (R2Mode == 0 && flat_bottom && bottom_r2 > 0.0) {
    auto inside = [&](int32_t k) {
      const double tx = tool_x - coord[k];
      return tx * tx + dy2 <= bottom_r2;
    };
    auto in_range = [&](int32_t k) { return step < 0 ? k >= stop : k <= stop; };
    if (in_range(col) && inside(col)) {
      // The last cell of the flat bottom: estimated, then settled on the
      // exact test the cell loop uses.
      const double rest = bottom_r2 - dy2;
      const double reach = rest > 0.0 ? std::sqrt(rest) : 0.0;
      const double pitch = c.nx > 1 ? coord[1] : 1.0;
      int32_t end = step < 0 ? ceil_index((tool_x - reach) / pitch) : floor_index((tool_x + reach) / pitch);
      if (step < 0 ? end > col : end < col) end = col;
      if (step < 0 ? end < stop : end > stop) end = stop;
      while (end != col && !inside(end)) end -= step;
      while (in_range(end + step) && inside(end + step)) end += step;
      constant_run(end, static_cast<float>(T));
    }
  } else if (R2Mode == 0 && centred_corner && bottom_r2 == 0.0 && corner_end_r2 == side_r2 && !sum_volume &&
             !fast && (!reproject || later) && !c.length_needs) {
    // A ball: the whole cutting part is the corner zone. Every cell is
    // decided by its own height (the envelope never falls outward, so the
    // running height only spares work), which lets the run go in straight
    // passes.
    auto inside = [&](int32_t k) {
      const double tx = tool_x - coord[k];
      return tx * tx + dy2 <= side_r2;
    };
    auto in_range = [&](int32_t k) { return step < 0 ? k >= stop : k <= stop; };
    if (in_range(col) && inside(col)) {
      const double rest = side_r2 - dy2;
      const double reach = rest > 0.0 ? std::sqrt(rest) : 0.0;
      const double pitch = c.nx > 1 ? coord[1] : 1.0;
      int32_t end = step < 0 ? ceil_index((tool_x - reach) / pitch) : floor_index((tool_x + reach) / pitch);
      if (step < 0 ? end > col : end < col) end = col;
      if (step < 0 ? end < stop : end > stop) end = stop;
      while (end != col && !inside(end)) end -= step;
      while (in_range(end + step) && inside(end + step)) end += step;
      const int32_t lo = step < 0 ? end : col, hi = step < 0 ? col : end;
      if (!(watched >= row_base + lo && watched <= row_base + hi)) {
        auto side_at = [&](int32_t k) {
          if (move_zero) return 1;
          const double cross = row_cross - move_y * (tool_x - coord[k]);
          return cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
        };
        for_side_runs(lo, hi, code, side_at, [&](int32_t a, int32_t l, int32_t side, uint8_t bits) {
          // In chunks: a chunk whose highest cell is not above the envelope
          // at its cell nearest the axis (the lowest envelope height of the
          // chunk) is left alone without a square root; the others get their
          // heights first, then the cut.
          constexpr int32_t kChunk = 32;
          float heights[kChunk];
          for (int32_t b = a; b <= l; b += kChunk) {
            const int32_t n = l - b + 1 < kChunk ? l - b + 1 : kChunk;
            const float top = highest(zrow + b, n);
            if (top > ep) any_eval = true;
            float lowest;
            ball_heights_tail(coord, step < 0 ? b + n - 1 : b, 0, 1, tool_x, dy2, corner_r2, C, bottom, &lowest);
            if (!(top > lowest)) continue;
            ball_heights(coord, b, n, tool_x, dy2, corner_r2, C, bottom, heights);
            const int32_t r = lrow ? lower_profile_run<true>(zrow + b, arow + b, lrow + b, heights, n, ep, bits,
                                                             line_value)
                                   : lower_profile_run<false>(zrow + b, arow + b, nullptr, heights, n, ep, bits,
                                                              line_value);
            if (r & 1) any_eval = true;
            if (r & 2) {
              any_cut = 1;
              mask |= 1 << side;
              if (later) f.cells.add_run(row, b, b + n - 1, top, lowest);
            }
          }
        });
        // The running height: the envelope at the outermost cell of the run
        // is not above the envelope of any cell beyond it.
        const double tx = tool_x - coord[end];
        const double r2 = tx * tx + dy2;
        if (any_eval) ep = static_cast<float>(r2 >= corner_r2 ? C : C - std::sqrt(corner_r2 - r2));
        col = end + step;
      }
    }
  }
  for (; step < 0 ? col >= stop : col <= stop; col += step) {
    const float zc = zrow[col];
    const double tx = tool_x - coord[col];
    const double r2 = R2Mode == 1 ? dy2 : R2Mode == 2 ? tx * tx : tx * tx + dy2;
    if (r2 > side_r2) break;
    if (zc <= ep) continue;
    double e;
    if (r2 <= bottom_r2) {
      e = flat_bottom ? T : bottom_corner_side(t, r2, -1.0, T, C);
    } else if (centred_corner && r2 <= corner_end_r2) {
      e = r2 >= corner_r2 ? C : C - std::sqrt(corner_r2 - r2);
    } else {
      e = bottom_corner_side(t, r2, -1.0, T, C);
    }
    const float ef = static_cast<float>(e) > bottom ? static_cast<float>(e) : bottom;
    ep = ef;
    any_eval = true;
    if (!(ef < zc)) continue;
    cut_cell(col, zc, ef, tx);
  }
  e_prev = ep;
  evaluated = any_eval;
  if (any_cut) cut = 1;
  side_mask = mask;
  volume = v_sum;
  return col;
}

// Step i of a queued batch lowered a cell of the findings' rows.
inline void note_step_cut(BandFindings& f, int32_t i) {
  if (i >= 0 && i < kMaxQueuedSteps) f.steps_cut[i / 64] |= uint64_t{1} << (i % 64);
}

// The cut side of a run of cells from the sides seen (bit s for side s): a
// single side is that side, mixed sides are 0.
inline int32_t side_of_mask(int32_t mask) {
  if (mask == 0) return -1;
  if ((mask & (mask - 1)) == 0) {
    for (int32_t s = 0; s < 4; ++s)
      if (mask == (1 << s)) return s;
  }
  return 0;
}

// One half-row. Step is -1 (left, towards ix0) or +1 (right, towards ix1).
template <int Kind, bool Contact>
void cut_half_row(RowFrame& rf, int32_t start, int32_t stop, int32_t step, bool path,
                  BandFindings& f, const CellContext& c) {
  const Envelope& t = g_env;
  const double T = c.tip_z;
  const double C = c.corner_centre_z;
  const double* coord = c.coord;
  float* zrow = c.z + static_cast<int64_t>(rf.row) * c.nx;
  uint8_t* arow = c.attr + static_cast<int64_t>(rf.row) * c.nx;
  int32_t* lrow = c.nc_line ? c.nc_line + static_cast<int64_t>(rf.row) * c.nx : nullptr;
  // Everything the loop reads is copied into locals: the cell stores go
  // through byte pointers, which would otherwise make the compiler reload
  // every field after each store.
  const bool monotone = t.monotone != 0;
  const bool holder = t.square_holder != 0;
  const double dy2 = rf.dy2;
  const double ty = rf.ty;
  const bool same_side = rf.same_side;
  const double tool_x = c.tool_x;
  const double bottom_r2 = t.bottom_r2, corner_end_r2 = t.corner_end_r2, corner_r2 = t.corner_r2;
  const double side_r2 = t.side_r2, neck_r2 = t.neck_r2, envelope_r2 = t.envelope_r2;
  const bool flat_bottom = t.bottom_slope == 0.0;
  const bool centred_corner = t.corner_centre_offset == 0.0;
  const uint8_t code = t.cut_color_code;
  const bool fast = c.fast_run != 0, move_zero = c.move_zero != 0;
  const double move_x = c.move_x, move_y = c.move_y;
  const int32_t line_value = c.line_value;
  // Checks of the cutting part; the arbor check looks only beyond it.
  const bool checks = (c.rapid_mode >= 1 && c.rapid_motion) || c.height_mode > 0 || c.chip_mode > 0;
  // Nothing beyond the cutting part can be cut or touched in this step.
  const bool outer_clear = Kind == CUTTER_BAND && !Contact && c.outer_clear != 0;
  const bool sum_volume = c.sum_volume != 0;
  const bool store_only = c.batch != 0;
  const bool reproject = !store_only && c.display_mode != 3 && c.screen != nullptr;
  const int64_t watched = store_only ? -1 : c.watched_cell;
  const int32_t stride = c.stride, last_col = c.last_col;
  const int64_t row_base = static_cast<int64_t>(rf.row) * c.nx;
  const int32_t k_penki_marks = c.penki_marks, k_length_needs = c.length_needs;
  const int32_t k_watched_level_only = c.watched_level_only;
  const float k_watched_height = c.watched_height, k_depth_limit = c.depth_limit;
  const int32_t k_arbor_mode = c.arbor_mode, k_rapid_mode = c.rapid_mode, k_chip_mode = c.chip_mode;
  const int32_t k_height_mode = c.height_mode, k_rapid_motion = c.rapid_motion, k_optimizing = c.optimizing;
  const int32_t k_peak_active = c.peak_active, k_torque = c.torque;
  const float k_bottom = c.bottom_z;
  int32_t cut = 0;
  int32_t cut_side = f.cut_side;
  ChangedBox box = f.changed;
  float e_prev = static_cast<float>(T);
  bool prev_in_neck = false;  // the last evaluated cell lay within neck_r2
  // Radius mill: the skip starts once the half-row reached the rising part.
  bool rising = (Kind == CUTTER_RADIUS_MILL) ? path : true;
  const double abs_step_dx = std::fabs(c.step_dx), abs_step_dy = std::fabs(c.step_dy);
  // A swept step: the distances from the segment the axis swept. The
  // nearest distance falls and then grows along the half-row (the segment is
  // convex): past the envelope the half-row ends only once it grows. Along
  // an arc the distances are the arc's, and a half-row may leave the reach
  // of the arc and meet it again: it goes on to the window's end.
  const bool swept = Kind == CUTTER_RADIUS_MILL && c.swept != 0;
  const bool swept_arc = swept && c.swept_arc != 0;
  const ArcPath arc = swept_arc ? c.arc : ArcPath();
  const double before_x = tool_x - c.step_dx, before_y = c.tool_y - c.step_dy, row_y = coord[rf.row];
  double near_prev = INFINITY;

  int32_t col = start;
  // Cells of the cutting part without per-cell checks take the short loop;
  // the general loop below goes on from where it stopped.
  if (Kind == CUTTER_BAND && !Contact && monotone && !checks && !k_penki_marks && !k_peak_active && !k_torque) {
    bool evaluated = false;
    int32_t side_mask = 0;
    const int mode = path ? 1 : same_side ? 2 : 0;
    if (mode == 1)
      col = fast_cutting_span<1>(col, stop, step, dy2, ty, e_prev, evaluated, cut, side_mask, rf.volume, rf.weight,
                                 row_base, zrow, arow, lrow, f, box, rf.row, rf.node_row, c);
    else if (mode == 2)
      col = fast_cutting_span<2>(col, stop, step, dy2, ty, e_prev, evaluated, cut, side_mask, rf.volume, rf.weight,
                                 row_base, zrow, arow, lrow, f, box, rf.row, rf.node_row, c);
    else
      col = fast_cutting_span<0>(col, stop, step, dy2, ty, e_prev, evaluated, cut, side_mask, rf.volume, rf.weight,
                                 row_base, zrow, arow, lrow, f, box, rf.row, rf.node_row, c);
    if (evaluated) prev_in_neck = true;
    cut_side = combine_cut_side(cut_side, side_of_mask(side_mask));
  }
  for (; step < 0 ? col >= stop : col <= stop; col += step) {
    const float zc = zrow[col];
    const double tx = tool_x - coord[col];
    // Distance used for the envelope; path-line cells use their distance from
    // the path line instead.
    double r2;
    bool path_cell;
    if (Kind == CUTTER_BAND) {
      path_cell = path || same_side;
      r2 = path ? dy2 : same_side ? tx * tx : tx * tx + dy2;
    } else if (swept) {
      path_cell = false;
      double near2, far2;
      if (swept_arc)
        arc_distances(coord[col], row_y, arc, near2, far2);
      else
        segment_distances(coord[col], row_y, before_x, before_y, tool_x, c.tool_y, near2, far2);
      const bool leaving = near2 >= near_prev && !swept_arc;
      near_prev = near2;
      if (near2 > envelope_r2 && !holder) {
        if (leaving) break;
        continue;
      }
      r2 = lowest_swept_r2(t, near2, far2);
      if (!rising && r2 >= t.bottom_r2) rising = true;
    } else {
      if (path) {
        path_cell = std::fabs(ty) >= t.corner_centre_offset && (step < 0 ? tx : -tx) < abs_step_dx;
      } else if (same_side) {
        double side_dx = step < 0 ? tx : -tx;
        path_cell = side_dx >= t.corner_centre_offset && std::fabs(ty) < abs_step_dy;
      } else {
        path_cell = false;
      }
      r2 = path_cell ? (path ? dy2 : tx * tx) : tx * tx + dy2;
      if (!rising && r2 >= t.bottom_r2) rising = true;
    }
    const bool low = monotone && rising && zc <= e_prev;
    const bool exc_possible = k_length_needs && prev_in_neck && f.needs.lt != -1.0;
    if (Contact) {
      double d;
      if (path_cell && Kind == CUTTER_BAND)
        d = path ? std::fabs(ty) : std::fabs(tx);
      else if (path_cell)
        d = path ? std::fabs(ty) : std::fabs(tx);
      else
        d = std::sqrt(r2);
      double ds = d - t.tool_search_offset;
      double rs2 = ds > 0.0 ? ds * ds : 0.0;
      if (rs2 <= side_r2) {
        double ec;
        if (Kind == CUTTER_BAND) {
          ec = bottom_corner_side(t, rs2, ds > 0.0 ? ds : 0.0, T, C);
        } else {
          double r = std::sqrt(r2);
          double q;
          bool face = false;
          if (r < t.corner_centre_offset) {
            if (r + t.tool_search_offset > t.edge_width)
              q = t.corner_centre_offset - (r + t.tool_search_offset);
            else
              face = true, q = 0.0;
          } else {
            q = r - t.tool_search_offset - t.corner_centre_offset;
          }
          if (face) {
            ec = T + t.f_height;
          } else {
            if (q < 0.0) q = 0.0;
            double s = t.corner_r2 - q * q;
            ec = C - std::sqrt(s > 0.0 ? s : 0.0);
          }
        }
        if (zc > ec) {
          f.contact = 1;
          touch(f, r2, ec, T);
        } else if (k_optimizing && ec - 0.1 < zc) {
          f.contact = 2;
          touch(f, r2, ec, T);
        } else if (f.contact != 0) {
          touch(f, r2, ec, T);
        }
        if (low && !(exc_possible && r2 > side_r2 && r2 <= neck_r2)) continue;
        if (!(r2 <= envelope_r2 || holder)) continue;
      } else {
        if (low && !(exc_possible && r2 > side_r2 && r2 <= neck_r2)) continue;
        if (!(r2 <= envelope_r2 || holder)) break;
      }
    } else {
      // The distance never shrinks along a half-row: past the envelope the
      // half-row is done, also where the cells lie below the running height
      // (which would otherwise be skipped one by one to the window's edge).
      if (r2 > envelope_r2 && !holder) break;
      if (outer_clear && r2 > side_r2) break;
      if (low && !(exc_possible && r2 > side_r2 && r2 <= neck_r2)) continue;
    }

    // Envelope height; the flat bottom and the centred corner (ball) first.
    double e;
    Zone zone;
    if (r2 <= side_r2) {
      zone = ZONE_CUTTING;
      if (Kind == CUTTER_BAND) {
        if (r2 <= bottom_r2) {
          e = flat_bottom ? T : bottom_corner_side(t, r2, -1.0, T, C);
        } else if (centred_corner && r2 <= corner_end_r2) {
          e = r2 >= corner_r2 ? C : C - std::sqrt(corner_r2 - r2);
        } else {
          e = bottom_corner_side(t, r2, -1.0, T, C);
        }
      } else {
        e = radius_mill_cutting(t, r2, T, C);
      }
    } else {
      double adx = path ? 0.0 : std::fabs(tx);
      zone = outer_height(t, r2, adx, std::fabs(ty), T, e);
      if (zone == ZONE_NONE) continue;
    }
    // Nothing lies below the work's bottom: a deeper envelope removes only
    // what is there.
    if (e < k_bottom) e = k_bottom;
    float ef = static_cast<float>(e);
    e_prev = ef;
    prev_in_neck = r2 <= neck_r2;

    if (zone != ZONE_CUTTING) {
      if (k_arbor_mode == 0) continue;
      if (k_arbor_mode == 1) {
        if (zone == ZONE_NECK) {
          if (k_length_needs) {
            grow_length_needs(t, f.needs, r2, zc, T, e);
            e_prev = static_cast<float>(e);
          }
        } else if (t.arbor_defined) {
          e = e + f.needs.stick_out - t.profile_height[0];
          e_prev = static_cast<float>(e);
          if (zc > e) f.needs.stick_out += zc - e;
        }
        continue;
      }
    }
    if (!(ef < zc)) continue;

    // Cut. Attribute byte and cut side.
    bool rapid_cell = false;
    const int64_t idx = row_base + col;
    uint8_t a = arow[col];
    if (!fast) {
      a = static_cast<uint8_t>(a & ~0x30u);
      int32_t side;
      if (move_zero) {
        side = 1;
        a |= 0x30;
      } else {
        double cross = move_x * ty - move_y * tx;
        if (cross < 0.0) {
          side = 2;
          a |= 0x10;
        } else if (cross > 0.0) {
          side = 3;
          a |= 0x20;
        } else {
          side = 0;
        }
      }
      cut_side = combine_cut_side(cut_side, side);
      a = static_cast<uint8_t>((a & ~0x4Fu) | code);
    } else {
      a = code;
    }
    if (lrow) lrow[col] = line_value;
    cut = 1;
    if (k_penki_marks) f.marks.push_back(idx);

    // Checks, with zc the height before the cut.
    if (!checks && zone == ZONE_CUTTING) {
      // nothing to check
    } else if (zone != ZONE_CUTTING) {
      if (k_arbor_mode < 3) {
        a |= 0x01;
      } else {
        f.marks.push_back(idx);
        if (zone == ZONE_NECK)
          f.taper_hit = 1;
        else if (zone == ZONE_ARBOR)
          f.arbor_hit = 1;
        else
          f.attachment_hit = 1;
        f.alarm_paint = 1;
        touch(f, r2, e, T);
      }
    } else {
      rapid_cell = k_rapid_mode >= 1 && k_rapid_motion;
      if (rapid_cell) {
        f.marks.push_back(idx);
        f.alarm_paint = 1;
        touch(f, r2, e, T);
      } else if (Kind == CUTTER_BAND) {
        if (k_chip_mode > 0 && t.non_cutting_r2 > 0.0) {
          if (k_chip_mode == 1) {
            float w = static_cast<float>(t.diameter * 0.5 - std::sqrt(r2));
            if (w > f.needs.tip_width) f.needs.tip_width = w;
          } else if (r2 < t.non_cutting_r2) {
            f.marks.push_back(idx);
            f.over_chip_hit = 1;
            f.alarm_paint = 1;
            touch(f, r2, e, T);
          }
        }
      } else if (k_chip_mode >= 2 && r2 < t.edge_width_r2) {
        f.marks.push_back(idx);
        f.over_chip_hit = 1;
        f.alarm_paint = 1;
        touch(f, r2, e, T);
      }
      if (k_height_mode == 1) {
        double need = zc - T;
        if (need > f.needs.flute_length) f.needs.flute_length = need;
      } else if (k_height_mode >= 2 && zc > k_depth_limit) {
        f.marks.push_back(idx);
        f.over_length_hit = 1;
        f.alarm_paint = 1;
        touch(f, r2, e, T);
      }
    }
    arow[col] = a;

    // A radius mill checked for its centre face keeps the cell's height.
    if (Kind == CUTTER_RADIUS_MILL && !rapid_cell && k_chip_mode == 1 && r2 < t.edge_width_r2) {
      double need = zc - ef;
      if (need > f.needs.centre_height) f.needs.centre_height = need;
      continue;
    }

    if (sum_volume) {
      double v = (static_cast<double>(zc) - ef) * rf.weight;
      if (col == 0 || col == c.last_col) v *= 0.5;
      double r = (k_peak_active || k_torque) ? std::sqrt(r2) : 0.0;
      if (k_peak_active && zc - ef > c.peak_min_height && t.cutting_radius - r < c.peak_reach)
        v *= c.peak_factor;
      rf.volume += v;
      if (k_torque) rf.moment += r * v;
    }

    if (idx == watched && (!k_watched_level_only || zc == k_watched_height)) f.watched_cut = 1;
    zrow[col] = ef;
    if (reproject) {
      // Only display-lattice nodes add their old screen point.
      bool node = rf.node_row && (stride == 1 || col % stride == 0 || col == last_col);
      reproject_cell(box, f.cells, idx, col, rf.row, zc, ef, node);
    }
  }
  if (cut) f.cut = 1;
  f.cut_side = cut_side;
  f.changed = box;
}

// Whole rows in the common case: only the cutting part can meet the work,
// nothing but heights, attributes and NC lines is kept per cell, and the
// cutting part is a ball (its whole part the corner zone) or a flat bottom
// out to the cutting radius. Every cell within reach is decided by its own
// height (the values of the half-row loop), so a row goes in straight passes
// per side of the feed direction, chunk by chunk: a chunk whose highest cell
// cannot lie above the envelope at its cell nearest the axis is only read.
enum RunShape { RUN_BALL = 0, RUN_FLAT = 1, RUN_FLAT_ALL = 2 };

struct RowRun {
  const double* coord;
  double tool_x;
  double dy2;  // 0 where the cells measure only their X distance
  double corner_r2, side_r2, centre_z;
  float bottom;
  float flat;  // the flat bottom's height (as stored)
  int32_t line_value;
  int32_t axis;   // the last column left of the axis
  double margin;  // what the square-root-free bound leaves for rounding
};

// Height of one cell; beyond the reach none.
template <int Shape>
inline float run_cell_height(const RowRun& b, int32_t k) {
  if (Shape == RUN_FLAT_ALL) return b.flat;
  const double tx = b.tool_x - b.coord[k];
  const double r2 = tx * tx + b.dy2;
  if (r2 > b.side_r2) return INFINITY;
  if (Shape == RUN_FLAT) return b.flat;
  const float e = static_cast<float>(r2 >= b.corner_r2 ? b.centre_z : b.centre_z - std::sqrt(b.corner_r2 - r2));
  return e > b.bottom ? e : b.bottom;
}

// 1 when no height up to top can lie above the envelope at cell k. For the
// ball decided without a square root: sqrt(s) <= C - top less a margin far
// beyond the rounding of the height's own computation, so it only says 1
// where the height computed in full is at or above top.
template <int Shape>
inline bool run_cell_clear(const RowRun& b, int32_t k, float top) {
  if (Shape != RUN_BALL) return !(top > b.flat);
  const double t = top;
  if (t <= b.bottom) return true;
  const double tx = b.tool_x - b.coord[k];
  const double s = b.corner_r2 - (tx * tx + b.dy2);
  if (s <= 0.0) return t <= b.centre_z;
  const double q = b.centre_z - t - b.margin;
  return q > 0.0 && s <= q * q;
}

// The same for the cells c0..c1: the one nearest the axis bounds them all.
template <int Shape>
inline bool run_chunk_clear(const RowRun& b, int32_t c0, int32_t c1, float top) {
  if (Shape != RUN_BALL) return !(top > b.flat);
  if (c1 <= b.axis) return run_cell_clear<Shape>(b, c1, top);
  if (c0 > b.axis) return run_cell_clear<Shape>(b, c0, top);
  return run_cell_clear<Shape>(b, b.axis, top) && run_cell_clear<Shape>(b, b.axis + 1, top);
}

// Cells lo..hi one at a time. Returns 1 when a cell was cut.
template <int Shape>
int32_t run_lower_scalar(const RowRun& b, float* z, uint8_t* attr, int32_t* line, int32_t lo, int32_t hi,
                         uint8_t bits) {
  int32_t cut = 0;
  for (int32_t k = lo; k <= hi; ++k) {
    const float ef = run_cell_height<Shape>(b, k);
    if (!(z[k] > ef)) continue;
    z[k] = ef;
    attr[k] = static_cast<uint8_t>((attr[k] & 0x80u) | bits);
    if (line) line[k] = b.line_value;
    cut = 1;
  }
  return cut;
}

constexpr int32_t kRunChunk = 32;

// Cells lo..hi of a run with one side. Returns 1 when a cell was cut.
template <int Shape>
int32_t run_lower_base(const RowRun& b, float* z, uint8_t* attr, int32_t* line, int32_t lo, int32_t hi,
                       uint8_t bits) {
  int32_t cut = 0;
  for (int32_t c0 = lo; c0 <= hi; c0 += kRunChunk) {
    const int32_t c1 = hi - c0 < kRunChunk ? hi : c0 + kRunChunk - 1;
    if (run_chunk_clear<Shape>(b, c0, c1, highest(z + c0, c1 - c0 + 1))) continue;
    cut |= run_lower_scalar<Shape>(b, z, attr, line, c0, c1, bits);
  }
  return cut;
}

#ifdef VOXMIL_AVX2_CLONES
struct RunLanes {
  __m256d vx, vdy2, vr2, vside, vc, vflat;
  __m256 vb, vflat_ps;
  __m256i vline;
};

__attribute__((target("avx2"), always_inline)) inline float lanes_highest(__m256 v) {
  __m128 h = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  h = _mm_max_ps(h, _mm_movehl_ps(h, h));
  h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
  return _mm_cvtss_f32(h);
}

// Lane masks of the first n cells of a block (n below 8).
__attribute__((target("avx2"), always_inline)) inline __m256i first_lanes32(int32_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Envelope heights of eight cells (X coordinates x0, x1): double (IEEE square
// roots, no fused multiply-add: the values of the scalar loop), rounded to
// float; none beyond the reach.
template <int Shape>
__attribute__((target("avx2"), always_inline)) inline __m256 run_heights8(const RunLanes& v, __m256d x0, __m256d x1) {
  if (Shape == RUN_FLAT_ALL) return v.vflat_ps;
  const __m256d t0 = _mm256_sub_pd(v.vx, x0);
  const __m256d t1 = _mm256_sub_pd(v.vx, x1);
  const __m256d r0 = _mm256_add_pd(_mm256_mul_pd(t0, t0), v.vdy2);
  const __m256d r1 = _mm256_add_pd(_mm256_mul_pd(t1, t1), v.vdy2);
  __m256d e0, e1;
  if (Shape == RUN_FLAT) {
    e0 = e1 = v.vflat;
  } else {
    const __m256d zero = _mm256_setzero_pd();
    e0 = _mm256_sub_pd(v.vc, _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(v.vr2, r0), zero)));
    e1 = _mm256_sub_pd(v.vc, _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(v.vr2, r1), zero)));
  }
  const __m256d none = _mm256_set1_pd(INFINITY);
  e0 = _mm256_blendv_pd(e0, none, _mm256_cmp_pd(r0, v.vside, _CMP_GT_OQ));
  e1 = _mm256_blendv_pd(e1, none, _mm256_cmp_pd(r1, v.vside, _CMP_GT_OQ));
  const __m256 e = _mm256_set_m128(_mm256_cvtpd_ps(e1), _mm256_cvtpd_ps(e0));
  return Shape == RUN_FLAT ? e : _mm256_max_ps(e, v.vb);
}

// The lanes of four ball cells (squared X distances tsq, heights z) that may lie
// above their envelope height C - sqrt(s), s = corner_r2 - r2 as
// run_heights8 computes it: a lane is settled without the square root where
// q = min(C - z, cap) - margin > 0 and s <= q^2. Then sqrt(s), as computed,
// is at most q (1 + 2 eps), and since the margin is far above
// 4 eps (|C - z| + cap) while the cap is above the radius, the height C -
// sqrt(s) is at or above z: the cell is not cut, in double as in float. NaN
// and infinite heights go to the full test. Bit i: lane i.
__attribute__((target("avx2"), always_inline)) inline int ball_open4(const RunLanes& v, __m256d tsq, __m128 z,
                                                                     __m256d vcap, __m256d vmargin) {
  const __m256d s = _mm256_sub_pd(v.vr2, _mm256_add_pd(tsq, v.vdy2));
  const __m256d q = _mm256_sub_pd(_mm256_min_pd(_mm256_sub_pd(v.vc, _mm256_cvtps_pd(z)), vcap), vmargin);
  const __m256d clear = _mm256_and_pd(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GT_OQ),
                                      _mm256_cmp_pd(s, _mm256_mul_pd(q, q), _CMP_LE_OQ));
  return ~_mm256_movemask_pd(clear) & 0xF;
}

// The ball's heights of four cells, as run_heights8 has them.
__attribute__((target("avx2"), always_inline)) inline __m128 ball_heights4(const RunLanes& v, __m256d tsq) {
  const __m256d r = _mm256_add_pd(tsq, v.vdy2);
  __m256d e = _mm256_sub_pd(v.vc, _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(v.vr2, r), _mm256_setzero_pd())));
  e = _mm256_blendv_pd(e, _mm256_set1_pd(INFINITY), _mm256_cmp_pd(r, v.vside, _CMP_GT_OQ));
  return _mm_max_ps(_mm256_cvtpd_ps(e), _mm256_castps256_ps128(v.vb));
}

// What eight cells from a column give every row: their X coordinates and
// the squares of their X distances from the axis.
struct BlockColumns {
  __m256d x0, x1, t0sq, t1sq;
};

__attribute__((target("avx2"), always_inline)) inline BlockColumns block_columns(const RunLanes& v,
                                                                                 const double* coord) {
  BlockColumns b;
  b.x0 = _mm256_loadu_pd(coord);
  b.x1 = _mm256_loadu_pd(coord + 4);
  const __m256d t0 = _mm256_sub_pd(v.vx, b.x0), t1 = _mm256_sub_pd(v.vx, b.x1);
  b.t0sq = _mm256_mul_pd(t0, t0);
  b.t1sq = _mm256_mul_pd(t1, t1);
  return b;
}

// Stores of the cut lanes m of eight cells from k (all within the row): the
// other lanes are written back unchanged (cheaper than a branch that cannot
// be foreseen; the row is this thread's alone). bits: the attribute bits of
// each lane's cut (bytes 0..7).
__attribute__((target("avx2"), always_inline)) inline void run_store8(const RunLanes& v, float* z, uint8_t* attr,
                                                                      int32_t* line, int32_t k, __m256 zc, __m256 ef,
                                                                      __m256 m, __m128i bits) {
  _mm256_storeu_ps(z + k, _mm256_blendv_ps(zc, ef, m));
  const __m256i mi = _mm256_castps_si256(m);
  const __m128i m16 = _mm_packs_epi32(_mm256_castsi256_si128(mi), _mm256_extracti128_si256(mi, 1));
  const __m128i m8 = _mm_packs_epi16(m16, m16);
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(attr + k));
  const __m128i cut_a = _mm_or_si128(_mm_and_si128(a, _mm_set1_epi8(static_cast<char>(0x80))), bits);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(attr + k), _mm_blendv_epi8(a, cut_a, m8));
  if (line) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + k), _mm256_blendv_epi8(old, v.vline, mi));
  }
}

// The highest height of cells c0..c1.
__attribute__((target("avx2"), always_inline)) inline float range_highest(const float* z, int32_t c0, int32_t c1) {
  const int32_t n = c1 - c0 + 1;
  if (n < 8) {
    const __m256i in32 = first_lanes32(n);
    return lanes_highest(
        _mm256_blendv_ps(_mm256_set1_ps(-INFINITY), _mm256_maskload_ps(z + c0, in32), _mm256_castsi256_ps(in32)));
  }
  __m256 top = _mm256_loadu_ps(z + c1 - 7);
  for (int32_t k = c0; k + 8 <= c1 + 1; k += 8) top = _mm256_max_ps(top, _mm256_loadu_ps(z + k));
  return lanes_highest(top);
}

#endif

// The baseline passes (the AVX2 ones go a whole row at a time, below).
template <int Shape>
int32_t run_lower(const RowRun& b, float* z, uint8_t* attr, int32_t* line, int32_t lo, int32_t hi, uint8_t bits) {
  return run_lower_base<Shape>(b, z, attr, line, lo, hi, bits);
}

// Which of the shapes above the rows of this step may go as, or -1: nothing
// beyond the cutting part in reach, nothing kept per cell but height,
// attribute and NC line. The ball is taken only where no half-row has a
// path-line or swept-side rule.
int run_shape_of(const Envelope& t, const CellContext& c) {
  const bool checks = (c.rapid_mode >= 1 && c.rapid_motion) || c.height_mode > 0 || c.chip_mode > 0;
  // Points projected cell by cell need the cell loops; points left for
  // later take the window's bounds.
  const bool reproject = !c.batch && c.display_mode != 3 && c.screen != nullptr && !c.points_later;
  if (!t.monotone || !c.outer_clear || checks || c.penki_marks || c.peak_active || c.torque || c.sum_volume ||
      c.fast_run || reproject || c.length_needs)
    return -1;
  if (t.bottom_slope == 0.0 && t.bottom_r2 > 0.0 && t.bottom_r2 == t.side_r2) return RUN_FLAT;
  if (c.direction == 0 && t.corner_centre_offset == 0.0 && t.bottom_r2 == 0.0 && t.corner_end_r2 == t.side_r2)
    return RUN_BALL;
  return -1;
}

// A neighbouring ball step of a batch, as a line across the rows beyond
// which this step need not touch a cell: where the next step lies deeper its
// cut would only be cut again, and where the previous step went at least as
// deep (it had every cell of its reach at or below its own height) nothing is
// left for this one. With L = r2 here - r2 there (linear in the cell's
// position) the two square roots differ by at least L / 2R, so L >= limit
// bounds the height difference past the rounding of both heights (and, for
// the next step, past a float step, so that its height is the lower float).
// Only a whole batch may take this: the cells keep their last height,
// attribute and NC line as when every step cut them in turn, not the
// findings of single steps.
// n_shape: run_shape_of (t, *n), which the callers have at hand.
Neighbour neighbour_line(const Envelope& t, const CellContext& c, const CellContext* n, int n_shape, bool next) {
  Neighbour h;
  if (!n || n_shape != RUN_BALL || (!n->batch && n->watched_cell >= 0) || n->bottom_z != c.bottom_z ||
      t.corner_r2 != t.side_r2 || !(t.corner_r2 > 0.0))
    return h;
  const double R = std::sqrt(t.corner_r2);
  const double ci = c.corner_centre_z, cj = n->corner_centre_z;
  const double mu = 1e-6 * (1.0 + std::fabs(ci) + std::fabs(cj) + R);
  // The next step's lower height must stay above the work's bottom.
  if (next && !(ci - R > static_cast<double>(c.bottom_z) + mu)) return h;
  if (!std::isfinite(ci) || !std::isfinite(cj)) return h;
  h.dx = n->tool_x - c.tool_x;
  h.dy = n->tool_y - c.tool_y;
  h.mx = 0.5 * (c.tool_x + n->tool_x);
  h.my = 0.5 * (c.tool_y + n->tool_y);
  h.limit = 2.0 * R * (mu - (ci - cj));
  // Apart, the cells must also lie nearer that step, within its reach.
  if (h.dx != 0.0 || h.dy != 0.0) h.limit = std::max(h.limit, 1e-9 * (1.0 + t.corner_r2));
  h.on = std::isfinite(h.dx) && std::isfinite(h.dy) && std::isfinite(h.limit);
  if (h.dx != 0.0) h.to_x = 1.0 / h.dx;
  return h;
}

// Columns lo..hi of a row left to this step by a neighbour's line.
inline void clip_by_neighbour(const Neighbour& h, const double* coord, double y, double to_col, int32_t& lo,
                              int32_t& hi) {
  if (!h.on || lo > hi) return;
  const double across = (y - h.my) * h.dy;
  auto beyond = [&](int32_t k) { return 2.0 * ((coord[k] - h.mx) * h.dx + across) >= h.limit; };
  if (h.dx == 0.0) {
    if (beyond(lo)) hi = lo - 1;
    return;
  }
  // Estimated, then settled on the test itself (L is monotone along the row).
  const double x = h.mx + (0.5 * h.limit - across) * h.to_x;
  if (h.dx > 0.0) {
    int32_t k = std::clamp(ceil_index(x * to_col), lo, hi + 1);
    for (int32_t tries = 0; k <= hi && !beyond(k); ++tries) k = tries < 4 ? k + 1 : hi + 1;
    hi = k - 1;
  } else {
    int32_t k = std::clamp(floor_index(x * to_col), lo - 1, hi);
    for (int32_t tries = 0; k >= lo && !beyond(k); ++tries) k = tries < 4 ? k - 1 : lo - 1;
    lo = k + 1;
  }
}

// The flat bottom's height of a step, as stored.
inline float flat_height(const CellContext& c) {
  float flat = static_cast<float>(c.tip_z);
  return flat < c.bottom_z ? c.bottom_z : flat;
}

// Columns hlo..hhi of row `row` that flat step p handled (its path-line
// half-row and the cells of its other half-rows within reach, as shape_rows
// took them): afterwards none of them lies above p's flat height. An empty
// stretch where p left the row alone.
void flat_handled(const CellContext& p, double side_r2, double to_col, int32_t row, int32_t& hlo, int32_t& hhi) {
  hlo = 0;
  hhi = -1;
  if (row < p.iy0 || row > p.iy1) return;
  const double* coord = p.coord;
  const double ty = p.tool_y - coord[row];
  const int32_t dir = p.direction;
  const bool swept = (dir == 2 && ty >= 0.0) || (dir == -2 && ty <= 0.0);
  const double dy2 = swept ? 0.0 : ty * ty;
  if (dy2 > side_r2) return;
  auto inside = [&](int32_t k) {
    const double tx = p.tool_x - coord[k];
    return tx * tx + dy2 <= side_r2;
  };
  // The within-reach cells of columns a..b (the set is a stretch: the
  // distance falls, then rises along the row).
  auto reach = [&](int32_t a, int32_t b, int32_t& lo, int32_t& hi) {
    const double rest = side_r2 - dy2;
    const double r = rest > 0.0 ? std::sqrt(rest) : 0.0;
    lo = std::max(a, ceil_index((p.tool_x - r) * to_col));
    hi = std::min(b, floor_index((p.tool_x + r) * to_col));
    while (lo <= hi && !inside(lo)) ++lo;
    while (hi >= lo && !inside(hi)) --hi;
  };
  if (dir == 1 || dir == -1) {
    const bool left_path = dir == 1;
    const int32_t plo = left_path ? p.ix0 : p.right_start, phi = left_path ? p.left_start : p.ix1;
    const bool strip = (left_path ? p.left_present : p.right_present) && plo <= phi;
    int32_t dlo = 0, dhi = -1;
    if (left_path ? p.right_present : p.left_present) {
      if (left_path)
        reach(std::max(p.ix0, p.right_start), p.ix1, dlo, dhi);
      else
        reach(p.ix0, std::min(p.ix1, p.left_start), dlo, dhi);
    }
    if (!strip) {
      hlo = dlo, hhi = dhi;
    } else if (dlo > dhi) {
      hlo = plo, hhi = phi;
    } else if (left_path && dlo == phi + 1) {
      hlo = plo, hhi = dhi;
    } else if (!left_path && dhi + 1 == plo) {
      hlo = dlo, hhi = phi;
    } else {
      hlo = plo, hhi = phi;
    }
    return;
  }
  reach(p.ix0, p.ix1, hlo, hhi);
}

// The stretches of row `row` a step of the row passes cuts: the path-line
// half-row of a move along X (every cell within reach) and the stretch
// measured from the axis (a ball's clipped by its neighbours in a batch;
// widened by a cell where the reach bounds it, the heights leave out what
// lies beyond). A flat step after one not deeper leaves out what that one
// handled (hlo..hhi). False when the row has nothing to cut.
struct RowStretches {
  int32_t plo = 0, phi = -1;  // the path-line half-row
  int32_t lo = 0, hi = -1;    // from the axis
  int32_t hlo = 0, hhi = -1;  // handled by the flat step before
};

// A move along X (direction 1 or -1): the path-line half-row behind the
// tool goes to the strip plo..phi, and columns lo..hi keep the other side of
// the axis only.
inline __attribute__((always_inline)) void split_path_line(const CellContext& c, int32_t dir, int32_t& lo,
                                                          int32_t& hi, int32_t& plo, int32_t& phi) {
  if (dir != 1 && dir != -1) return;
  const bool left_path = dir == 1;
  if (left_path ? c.left_present : c.right_present) {
    plo = left_path ? c.ix0 : c.right_start;
    phi = left_path ? c.left_start : c.ix1;
  }
  if (left_path) {
    if (c.right_present && c.right_start > lo) lo = c.right_start;
    if (!c.right_present) lo = hi + 1;
  } else {
    if (c.left_present && c.left_start < hi) hi = c.left_start;
    if (!c.left_present) hi = lo - 1;
  }
}

template <int Shape>
inline __attribute__((always_inline)) bool row_stretches(const CellContext& c, int32_t dir, int32_t row, double dy2,
                                                         double side_r2, double to_col, const Neighbour& before,
                                                         const Neighbour& after, const CellContext* flat_prev,
                                                         RowStretches& s, int32_t lo, int32_t hi, bool clip) {
  const double* coord = c.coord;
  s.plo = 0, s.phi = -1, s.hlo = 0, s.hhi = -1;
  if (Shape == RUN_BALL && clip) {
    clip_by_neighbour(before, coord, coord[row], to_col, lo, hi);
    clip_by_neighbour(after, coord, coord[row], to_col, lo, hi);
    if (lo > hi) return false;
  }
  split_path_line(c, dir, lo, hi, s.plo, s.phi);
  if (c.nx > 1 && hi - lo > 16) {
    const double rest = side_r2 - dy2;
    const double reach = rest > 0.0 ? std::sqrt(rest) : 0.0;
    lo = std::max(lo, floor_index((c.tool_x - reach) * to_col) - 1);
    hi = std::min(hi, ceil_index((c.tool_x + reach) * to_col) + 1);
  }
  s.lo = lo, s.hi = hi;
  if (lo > hi && s.plo > s.phi) return false;
  if (Shape == RUN_FLAT && flat_prev) flat_handled(*flat_prev, side_r2, to_col, row, s.hlo, s.hhi);
  return true;
}

// Columns lo..hi less hlo..hhi, each piece handed to fn(first, last).
template <class Fn>
inline __attribute__((always_inline)) void outside_of(int32_t lo, int32_t hi, int32_t hlo, int32_t hhi, Fn fn) {
  if (lo > hi) return;
  if (hlo > hhi || hhi < lo || hlo > hi) {
    fn(lo, hi);
    return;
  }
  if (lo < hlo) fn(lo, hlo - 1);
  if (hhi < hi) fn(hhi + 1, hi);
}

// The cells of a row within a flat step's reach, over the whole row, kept
// per row of a band for the next flat step of a batch: it takes them as what
// the step before handled (instead of finding them again) and starts its own
// search for the row's ends there. A step moves a cell or less between
// steps, so the ends settle in a test or two per row, without the square
// root and the rounding of the reach estimate.
struct RowReach {
  int32_t lo = 0, hi = -1;  // the row's cells within reach (none when lo > hi)
  uint64_t stamp = 0;       // the step that found them (0: none)
};
struct FlatReach {
  // Rows first.. of the band, of the lane's: row first + k * step (of the
  // lane's rows, step apart) at k, so that a lane's records lie together.
  std::vector<RowReach> rows;
  int32_t first = 0;
  uint64_t now = 0;            // the step being cut
  uint64_t before = 0;         // the step before it in the batch (0: none)
  const CellContext* before_step = nullptr;
};

// The cells of row (distance dy2 across) within the step's reach, lo..hi over
// the whole row: the cells whose tx * tx + dy2 is at or below side_r2, the
// test the heights take (tx = tool_x - coord[k]). Along the row that sum
// falls, then rises, so they are a stretch. seed: the stretch of an earlier
// step (lo <= hi), where the ends are looked for first.
inline void row_reach(const CellContext& c, double dy2, double side_r2, double to_col, const RowReach* seed,
                      int32_t& lo, int32_t& hi) {
  const double* coord = c.coord;
  const double tool_x = c.tool_x;
  const int32_t last = c.nx - 1;
  auto inside = [&](int32_t k) {
    const double tx = tool_x - coord[k];
    return tx * tx + dy2 <= side_r2;
  };
  // From k: the first cell within reach (at most `tries` cells away; -1
  // where not found so near). An end is taken only where the test settles it:
  // the cell within reach and the one beyond it not.
  auto lower_end = [&](int32_t k, int32_t tries) {
    k = std::clamp(k, 0, last);
    if (inside(k)) {
      for (int32_t n = 0; n < tries; ++n, --k)
        if (k == 0 || !inside(k - 1)) return k;
    } else {
      for (int32_t n = 0; n < tries && k < last; ++n)
        if (inside(++k)) return k;
    }
    return -1;
  };
  auto upper_end = [&](int32_t k, int32_t tries) {
    k = std::clamp(k, 0, last);
    if (inside(k)) {
      for (int32_t n = 0; n < tries; ++n, ++k)
        if (k == last || !inside(k + 1)) return k;
    } else {
      for (int32_t n = 0; n < tries && k > 0; ++n)
        if (inside(--k)) return k;
    }
    return -1;
  };
  if (seed && seed->lo <= seed->hi) {
    lo = lower_end(seed->lo, 4);
    hi = lo >= 0 ? upper_end(seed->hi, 4) : -1;
    if (lo >= 0 && hi >= lo) return;
  }
  // The cell nearest the axis is within reach when any is: it lies next to
  // the estimate of the axis's column.
  const int32_t guess = std::clamp(floor_index(tool_x * to_col), 0, last);
  int32_t near = guess;
  double best = INFINITY;
  for (int32_t k = std::max(0, guess - 1); k <= std::min(last, guess + 2); ++k) {
    const double tx = tool_x - coord[k];
    if (tx * tx < best) best = tx * tx, near = k;
  }
  if (!inside(near)) {
    lo = 0, hi = -1;
    return;
  }
  // Otherwise both ends lie on either side of it, near the estimates.
  const double rest = side_r2 - dy2;
  const double r = rest > 0.0 ? std::sqrt(rest) : 0.0;
  lo = lower_end(std::min(near, ceil_index((tool_x - r) * to_col)), INT32_MAX);
  hi = upper_end(std::max(near, floor_index((tool_x + r) * to_col)), INT32_MAX);
}

// A flat step's parts (FlatParts), as row_stretches and flat_handled take them.
FlatParts flat_parts(const CellContext& c) {
  FlatParts fp;
  fp.disc_lo = c.ix0, fp.disc_hi = c.ix1;
  split_path_line(c, c.direction, fp.disc_lo, fp.disc_hi, fp.strip_lo, fp.strip_hi);
  return fp;
}

// What a flat step with parts fp handled of a row (as flat_handled has it,
// or more): its strip and the cells within reach it cut, lo..hi over the
// whole row, as one stretch (the strip alone where they do not meet).
inline void flat_handled_from(const FlatParts& fp, int32_t lo, int32_t hi, int32_t& hlo, int32_t& hhi) {
  const int32_t dlo = std::max(fp.disc_lo, lo), dhi = std::min(fp.disc_hi, hi);
  const int32_t plo = fp.strip_lo, phi = fp.strip_hi;
  if (plo > phi) {
    hlo = dlo, hhi = dhi;
  } else if (dlo > dhi || dlo > phi + 1 || dhi + 1 < plo) {
    hlo = plo, hhi = phi;
  } else {
    hlo = std::min(plo, dlo), hhi = std::max(phi, dhi);
  }
}

// Rows first..last of such a step, no watched cell in the window. A mode-0
// stretch holds the cells of the window within reach (the estimate is
// widened by a cell, the heights leave out what lies beyond); a path-line
// half-row is all within reach or not at all (its cells share the distance
// of the path line); a row on the swept side measures X distances only.
template <int Shape>
void shape_rows(int32_t first_row, int32_t last_row, BandFindings& f, const CellContext& c,
                const StepLines* lines = nullptr, int32_t row_step = 1) {
  const Envelope& t = g_env;
  const double* coord = c.coord;
  const double side_r2 = t.side_r2;
  const double tool_x = c.tool_x, tool_y = c.tool_y;
  const double to_col = c.nx > 1 ? 1.0 / coord[1] : 0.0;
  const double C = c.corner_centre_z;
  const bool move_zero = c.move_zero != 0;
  const double move_x = c.move_x, move_y = c.move_y;
  const uint8_t code = t.cut_color_code;
  const int32_t dir = c.direction;
  const bool lined = lines && c.nx > 1;
  static const Neighbour none;
  const Neighbour& before = Shape == RUN_BALL && lined ? lines->before : none;
  const Neighbour& after = Shape == RUN_BALL && lined ? lines->after : none;
  const CellContext* flat_prev = Shape == RUN_FLAT && lined ? lines->flat_before : nullptr;
  RowRun b{coord, tool_x, 0.0, t.corner_r2, side_r2, C, c.bottom_z, flat_height(c), c.line_value,
           c.left_present ? c.left_start : c.ix0 - 1, 1e-9 * (1.0 + std::fabs(C))};
  // With the points left for later each run notes the cells it lowered:
  // none lay above the run's highest height, none goes below the flat one.
  const bool note = c.points_later != 0;
  int32_t any = 0;
  RowStretches st;
  for (int32_t row = first_row; row <= last_row; row += row_step) {
    const double ty = tool_y - coord[row];
    const bool swept = (dir == 2 && ty >= 0.0) || (dir == -2 && ty <= 0.0);
    const double dy2 = swept ? 0.0 : ty * ty;
    if (dy2 > side_r2) continue;
    if (!row_stretches<Shape>(c, dir, row, dy2, side_r2, to_col, before, after, flat_prev, st, c.ix0, c.ix1, true))
      continue;
    b.dy2 = dy2;
    float* zrow = c.z + static_cast<int64_t>(row) * c.nx;
    uint8_t* arow = c.attr + static_cast<int64_t>(row) * c.nx;
    int32_t* lrow = c.nc_line ? c.nc_line + static_cast<int64_t>(row) * c.nx : nullptr;
    const double row_cross = move_x * ty;
    auto side_at = [&](int32_t k) {
      if (move_zero) return 1;
      const double cross = row_cross - move_y * (tool_x - coord[k]);
      return cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
    };
    int32_t row_mask = 0;
    auto runs = [&](int32_t lo, int32_t hi, bool all) {
      outside_of(lo, hi, st.hlo, st.hhi, [&](int32_t a0, int32_t a1) {
        for_side_runs(a0, a1, code, side_at, [&](int32_t a, int32_t l, int32_t side, uint8_t bits) {
          const float above = note ? highest(zrow + a, l - a + 1) : 0.0f;
          const int32_t cut = all ? run_lower<RUN_FLAT_ALL>(b, zrow, arow, lrow, a, l, bits)
                                  : run_lower<Shape>(b, zrow, arow, lrow, a, l, bits);
          if (cut) {
            row_mask |= 1 << side;
            if (note) f.cells.add_run(row, a, l, above, b.flat);
          }
        });
      });
    };
    runs(st.plo, st.phi, true);
    runs(st.lo, st.hi, false);
    // Row by row, as the half-rows add their sides.
    if (row_mask) {
      any = 1;
      f.cut_side = combine_cut_side(f.cut_side, side_of_mask(row_mask));
    }
  }
  if (any) f.cut = 1;
}

#ifdef VOXMIL_AVX2_CLONES
// The lanes of two four-lane double masks as one eight-lane mask.
__attribute__((target("avx2"), always_inline)) inline __m256 lanes8(__m256d a, __m256d b) {
  const __m256 even = _mm256_shuffle_ps(_mm256_castpd_ps(a), _mm256_castpd_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The rows of a ball or flat step in one pass per row, eight cells at a time,
// each cell's side of the feed direction taken in its lane: the heights,
// attributes, NC lines, cut flag and cut side of shape_rows.
template <int Shape>
__attribute__((target("avx2"), always_inline)) inline void rows_body(int32_t first_row, int32_t last_row,
                                                                     BandFindings& f, const CellContext& c,
                                                                     const StepLines* lines, int32_t row_step) {
  // Copies: the cell stores go through byte pointers, which would otherwise
  // make every field be read again after each store.
  static const Neighbour none;
  const bool lined = lines && c.nx > 1;
  const Neighbour& line_before = lined ? lines->before : none;
  const Neighbour& line_after = lined ? lines->after : none;
  // A neighbour's line that runs along the rows (the two steps lie on one
  // row of the frame, as on a raster along X) leaves every row the same
  // columns: found once for the step, which is done at once when it leaves
  // none. The test of a column does not depend on the row then (its row
  // term is a zero).
  const bool fixed_cols = Shape == RUN_BALL && (!line_before.on || line_before.dy == 0.0) &&
                          (!line_after.on || line_after.dy == 0.0);
  // Only rows clipped one by one read the lines again.
  Neighbour before, after;
  if (Shape == RUN_BALL && !fixed_cols) before = line_before, after = line_after;
  const CellContext* flat_prev = Shape == RUN_FLAT && lined ? lines->flat_before : nullptr;
  const int32_t dir = Shape == RUN_FLAT ? c.direction : 0;
  const double move_x = c.move_x;
  float* const z0 = c.z;
  uint8_t* const attr0 = c.attr;
  int32_t* const line0 = c.nc_line;
  const Envelope& t = g_env;
  const double* coord = c.coord;
  const double side_r2 = t.side_r2;
  const double tool_x = c.tool_x, tool_y = c.tool_y;
  const double to_col = c.nx > 1 ? 1.0 / coord[1] : 0.0;
  const double C = c.corner_centre_z;
  const int32_t nx = c.nx;
  const bool move_zero = c.move_zero != 0;
  const uint8_t code = t.cut_color_code;
  const float flat = flat_height(c);
  RowRun b{coord, tool_x, 0.0, t.corner_r2, side_r2, C, c.bottom_z, flat, c.line_value,
           c.left_present ? c.left_start : c.ix0 - 1, 1e-9 * (1.0 + std::fabs(C))};
  RowStretches st;
  RunLanes v;
  v.vx = _mm256_set1_pd(tool_x);
  v.vr2 = _mm256_set1_pd(t.corner_r2);
  v.vside = _mm256_set1_pd(side_r2);
  v.vc = _mm256_set1_pd(C);
  v.vflat = _mm256_set1_pd(flat);
  v.vflat_ps = _mm256_set1_ps(flat);
  v.vb = _mm256_set1_ps(c.bottom_z);
  v.vline = _mm256_set1_epi32(c.line_value);
  const __m256d vmy = _mm256_set1_pd(c.move_y), zero = _mm256_setzero_pd();
  const __m256i vcode = _mm256_set1_epi32(code), v10 = _mm256_set1_epi32(0x10), v20 = _mm256_set1_epi32(0x20);
  const __m256i v30 = _mm256_set1_epi32(0x30 | code);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // The ball's cells settled without a square root (ball_open4): the
  // distance C - z is capped where it exceeds the radius anyway, so that the
  // margin covers the rounding of both sides.
  const double cap = std::sqrt(t.corner_r2 > 0.0 ? t.corner_r2 : 0.0) + 1.0;
  const __m256d vcap = _mm256_set1_pd(cap), vmargin = _mm256_set1_pd(1e-9 * (1.0 + std::fabs(C) + cap));
  int32_t col_lo = c.ix0, col_hi = c.ix1;
  if (fixed_cols) {
    if (lined && lines->cols_known) {
      col_lo = lines->cols_lo;
      col_hi = lines->cols_hi;
    } else {
      clip_by_neighbour(line_before, coord, coord[first_row], to_col, col_lo, col_hi);
      clip_by_neighbour(line_after, coord, coord[first_row], to_col, col_lo, col_hi);
    }
    if (col_lo > col_hi) return;
  }
  // Without motion across the rows every cell of a row lies on the same side
  // of the feed direction: cross = move_x * ty less a zero.
  const bool side_per_row = !move_zero && c.move_y == 0.0 && std::isfinite(tool_x);
  // Such a step over at most sixteen columns (within the row) is one or two
  // blocks at the same columns in every row, as the stretches would take
  // them: their terms are taken once.
  const int32_t narrow_cols = col_hi - col_lo + 1;
  const bool narrow = fixed_cols && narrow_cols <= 16 && col_lo + (narrow_cols > 8 ? 16 : 8) <= nx;
  // With the points left for later each row notes the cells it lowered.
  const bool note = c.points_later != 0;
  const BlockColumns narrow_a = narrow ? block_columns(v, coord + col_lo) : BlockColumns{};
  const BlockColumns narrow_b = narrow && narrow_cols > 8 ? block_columns(v, coord + col_lo + 8) : BlockColumns{};
  int32_t any = 0;
  for (int32_t row = first_row; row <= last_row; row += row_step) {
    const double ty = tool_y - coord[row];
    const bool swept = (dir == 2 && ty >= 0.0) || (dir == -2 && ty <= 0.0);
    const double dy2 = swept ? 0.0 : ty * ty;
    if (dy2 > side_r2) continue;
    if (!narrow && !row_stretches<Shape>(c, dir, row, dy2, side_r2, to_col, before, after, flat_prev, st, col_lo,
                                         col_hi, !fixed_cols))
      continue;
    b.dy2 = dy2;
    v.vdy2 = _mm256_set1_pd(dy2);
    const __m256d vrc = _mm256_set1_pd(move_x * ty);
    int32_t row_side = 0;
    if (side_per_row) {
      const double cross = move_x * ty;
      row_side = cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
    }
    float* z = z0 + static_cast<int64_t>(row) * nx;
    uint8_t* attr = attr0 + static_cast<int64_t>(row) * nx;
    int32_t* line = line0 ? line0 + static_cast<int64_t>(row) * nx : nullptr;
    int32_t row_mask = 0;
    int32_t cut_lo = INT32_MAX, cut_hi = -1;
    __m256 cut_above = _mm256_set1_ps(-3.0e38f), cut_below = _mm256_set1_ps(3.0e38f);
    // Eight cells from k (columns bc), of which lanes first..last are the
    // row's stretch.
    auto block_at = [&]<int H>(const BlockColumns& bc, int32_t k, int32_t first, int32_t last)
                        __attribute__((target("avx2"), always_inline)) {
      const __m256d x0 = bc.x0, x1 = bc.x1;
      const __m256 zc = _mm256_loadu_ps(z + k);
      __m256 ef;
      if (H == RUN_BALL) {
        // Cells settled without a square root first; a stretch of four
        // cells or fewer takes one half, and so do the others where the
        // cells left open lie in one half (a settled cell is not cut: no
        // height is the same outcome).
        const int in = (0xFF << first) & (0xFF >> (7 - last));
        const __m128 zlo = _mm256_castps256_ps128(zc);
        const __m128 none = _mm_set1_ps(INFINITY);
        if (last <= 3) {
          if (!(ball_open4(v, bc.t0sq, zlo, vcap, vmargin) & in)) return;
          ef = _mm256_set_m128(none, ball_heights4(v, bc.t0sq));
        } else {
          const int open = (ball_open4(v, bc.t0sq, zlo, vcap, vmargin) |
                            (ball_open4(v, bc.t1sq, _mm256_extractf128_ps(zc, 1), vcap, vmargin) << 4)) &
                           in;
          if (!open) return;
          if (!(open & 0xF0))
            ef = _mm256_set_m128(none, ball_heights4(v, bc.t0sq));
          else if (!(open & 0x0F))
            ef = _mm256_set_m128(ball_heights4(v, bc.t1sq), none);
          else
            ef = _mm256_set_m128(ball_heights4(v, bc.t1sq), ball_heights4(v, bc.t0sq));
        }
      } else {
        ef = run_heights8<H>(v, x0, x1);
      }
      __m256 m = _mm256_cmp_ps(zc, ef, _CMP_GT_OQ);
      if (first != 0 || last != 7) {
        const __m256i in = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(first), lane),
                                               _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), lane));
        m = _mm256_and_ps(m, _mm256_castsi256_ps(in));
      }
      const int cut = _mm256_movemask_ps(m);
      if (!cut) return;
      __m256i bits;
      if (move_zero) {
        bits = v30;
        row_mask |= 1 << 1;
      } else if (side_per_row) {
        bits = _mm256_set1_epi32((row_side == 2 ? 0x10 : row_side == 3 ? 0x20 : 0) | code);
        row_mask |= 1 << row_side;
      } else {
        // The side: the sign of move_x * ty - move_y * tx, as side_at has it.
        const __m256d c0 = _mm256_sub_pd(vrc, _mm256_mul_pd(vmy, _mm256_sub_pd(v.vx, x0)));
        const __m256d c1 = _mm256_sub_pd(vrc, _mm256_mul_pd(vmy, _mm256_sub_pd(v.vx, x1)));
        const __m256 neg = lanes8(_mm256_cmp_pd(c0, zero, _CMP_LT_OQ), _mm256_cmp_pd(c1, zero, _CMP_LT_OQ));
        const __m256 pos = lanes8(_mm256_cmp_pd(c0, zero, _CMP_GT_OQ), _mm256_cmp_pd(c1, zero, _CMP_GT_OQ));
        bits = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(neg), v10),
                                               _mm256_and_si256(_mm256_castps_si256(pos), v20)),
                               vcode);
        const int n = _mm256_movemask_ps(neg), p = _mm256_movemask_ps(pos);
        if (cut & n) row_mask |= 1 << 2;
        if (cut & p) row_mask |= 1 << 3;
        if (cut & ~(n | p)) row_mask |= 1 << 0;
      }
      const __m128i b16 = _mm_packs_epi32(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
      run_store8(v, z, attr, line, k, zc, ef, m, _mm_packus_epi16(b16, b16));
      if (note) {
        cut_lo = std::min(cut_lo, k + __builtin_ctz(static_cast<unsigned>(cut)));
        cut_hi = std::max(cut_hi, k + 31 - __builtin_clz(static_cast<unsigned>(cut)));
        cut_above = _mm256_max_ps(cut_above, _mm256_blendv_ps(_mm256_set1_ps(-3.0e38f), zc, m));
        cut_below = _mm256_min_ps(cut_below, _mm256_blendv_ps(_mm256_set1_ps(3.0e38f), ef, m));
      }
    };
    auto block = [&]<int H>(int32_t k, int32_t first, int32_t last) __attribute__((target("avx2"), always_inline)) {
      block_at.template operator()<H>(block_columns(v, coord + k), k, first, last);
    };
    // Columns lo..hi in chunks: those whose highest cell cannot be cut are
    // only read.
    auto stretch = [&]<int H>(int32_t lo, int32_t hi) __attribute__((target("avx2"), always_inline)) {
      for (int32_t c0 = lo; c0 <= hi; c0 += kRunChunk) {
        const int32_t c1 = hi - c0 < kRunChunk ? hi : c0 + kRunChunk - 1;
        const int32_t n = c1 - c0 + 1;
        if ((H != RUN_BALL || n > 16) && run_chunk_clear<H>(b, c0, c1, range_highest(z, c0, c1))) continue;
        if (n < 8) {
          if (nx < 8) {
            // A row shorter than eight cells: one at a time.
            for (int32_t k = c0; k <= c1; ++k) {
              const float ef = run_cell_height<H>(b, k);
              if (!(z[k] > ef)) continue;
              int32_t side = 1;
              if (!move_zero) {
                const double cross = move_x * ty - c.move_y * (tool_x - coord[k]);
                side = cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
              }
              if (note) f.cells.add(k, row, z[k], ef);
              z[k] = ef;
              attr[k] = static_cast<uint8_t>((attr[k] & 0x80u) |
                                             (side == 1 ? 0x30 : side == 2 ? 0x10 : side == 3 ? 0x20 : 0) | code);
              if (line) line[k] = c.line_value;
              row_mask |= 1 << side;
            }
          } else {
            const int32_t k = c0 + 8 <= nx ? c0 : nx - 8;
            block.template operator()<H>(k, c0 - k, c1 - k);
          }
          continue;
        }
        int32_t k = c0;
        for (; k + 8 <= c1 + 1; k += 8) block.template operator()<H>(k, 0, 7);
        // The rest in the next eight cells, those beyond it left out: a
        // load over the eight cells just stored would wait for the stores.
        // At the row's end, the last eight cells (those done already are not
        // above their heights any more).
        if (k <= c1) {
          if (k + 8 <= nx)
            block.template operator()<H>(k, 0, c1 - k);
          else
            block.template operator()<H>(c1 - 7, 0, 7);
        }
      }
    };
    if (Shape == RUN_BALL && narrow) {
      if (narrow_cols <= 8) {
        block_at.template operator()<Shape>(narrow_a, col_lo, 0, narrow_cols - 1);
      } else {
        block_at.template operator()<Shape>(narrow_a, col_lo, 0, 7);
        block_at.template operator()<Shape>(narrow_b, col_lo + 8, 0, narrow_cols - 9);
      }
    } else {
      if (Shape == RUN_FLAT)
        outside_of(st.plo, st.phi, st.hlo, st.hhi, [&](int32_t a, int32_t l) __attribute__((target("avx2"))) {
          stretch.template operator()<RUN_FLAT_ALL>(a, l);
        });
      outside_of(st.lo, st.hi, st.hlo, st.hhi, [&](int32_t a, int32_t l) __attribute__((target("avx2"))) {
        stretch.template operator()<Shape>(a, l);
      });
    }
    if (row_mask) {
      any = 1;
      f.cut_side = combine_cut_side(f.cut_side, side_of_mask(row_mask));
    }
    if (note && cut_lo <= cut_hi) {
      alignas(32) float above[8], below[8];
      _mm256_store_ps(above, cut_above);
      _mm256_store_ps(below, cut_below);
      f.cells.add_run(row, cut_lo, cut_hi, *std::max_element(above, above + 8), *std::min_element(below, below + 8));
    }
  }
  if (any) f.cut = 1;
}

// The rows of a flat step of a batch, each row's cells within reach kept in
// r for the next step (and those of the step before taken as what it
// handled): the values of rows_body<RUN_FLAT>. Within reach the height is the
// flat one everywhere, on the path-line half-row as beside it.
__attribute__((target("avx2"), always_inline)) inline void flat_rows_kept(int32_t first_row, int32_t last_row,
                                                                          BandFindings& f, const CellContext& c,
                                                                          const StepLines& lines, FlatReach& r,
                                                                          int32_t row_step) {
  const CellContext* flat_prev = lines.flat_before;
  const bool prev_kept = flat_prev && flat_prev == r.before_step && r.before != 0;
  const uint64_t before = r.before, now = r.now;
  const FlatParts parts = flat_parts(c);
  const FlatParts prev_parts = prev_kept ? flat_parts(*flat_prev) : FlatParts{};
  const Envelope& t = g_env;
  const double* coord = c.coord;
  const double side_r2 = t.side_r2;
  const double tool_x = c.tool_x, tool_y = c.tool_y;
  const double to_col = 1.0 / coord[1];
  const int32_t dir = c.direction, nx = c.nx;
  const double move_x = c.move_x, move_y = c.move_y;
  const bool move_zero = c.move_zero != 0;
  const bool side_per_row = !move_zero && move_y == 0.0 && std::isfinite(tool_x);
  const uint8_t code = t.cut_color_code;
  const float flat = flat_height(c);
  const int32_t line_value = c.line_value;
  const bool note = c.points_later != 0;
  float* const z0 = c.z;
  uint8_t* const attr0 = c.attr;
  int32_t* const line0 = c.nc_line;
  RowReach* const kept_rows = r.rows.data();
  const int32_t kept_first = r.first;
  // A step along Y on the axis of the step before, with its parts: a row
  // on the swept side of both measures X distances only, so its reach is
  // the one the step before kept and all of it was handled.
  const bool same_axis = prev_kept && (dir == 2 || dir == -2) && flat_prev->direction == dir &&
                         flat_prev->tool_x == tool_x && parts.strip_lo == prev_parts.strip_lo &&
                         parts.strip_hi == prev_parts.strip_hi && parts.disc_lo == prev_parts.disc_lo &&
                         parts.disc_hi == prev_parts.disc_hi;
  const double prev_tool_y = prev_kept ? flat_prev->tool_y : 0.0;
  int32_t any = 0;
  RowReach* kept_at = kept_rows + (first_row - kept_first) / row_step;
  for (int32_t row = first_row; row <= last_row; row += row_step, ++kept_at) {
    const double ty = tool_y - coord[row];
    const bool swept = (dir == 2 && ty >= 0.0) || (dir == -2 && ty <= 0.0);
    const double dy2 = swept ? 0.0 : ty * ty;
    if (dy2 > side_r2) continue;
    RowReach& kept = *kept_at;
    if (same_axis && swept && kept.stamp == before) {
      const double prev_ty = prev_tool_y - coord[row];
      if (dir == 2 ? prev_ty >= 0.0 : prev_ty <= 0.0) {
        kept.stamp = now;
        continue;
      }
    }
    const RowReach seed = kept;
    int32_t reach_lo = 0, reach_hi = -1;
    row_reach(c, dy2, side_r2, to_col, seed.stamp != 0 ? &seed : nullptr, reach_lo, reach_hi);
    kept.lo = reach_lo, kept.hi = reach_hi, kept.stamp = now;
    const int32_t lo = std::max(parts.disc_lo, reach_lo), hi = std::min(parts.disc_hi, reach_hi);
    if (lo > hi && parts.strip_lo > parts.strip_hi) continue;
    int32_t hlo = 0, hhi = -1;
    if (prev_kept && seed.stamp == before)
      flat_handled_from(prev_parts, seed.lo, seed.hi, hlo, hhi);
    else if (flat_prev)
      flat_handled(*flat_prev, side_r2, to_col, row, hlo, hhi);
    float* z = z0 + static_cast<int64_t>(row) * nx;
    uint8_t* attr = attr0 + static_cast<int64_t>(row) * nx;
    int32_t* line = line0 ? line0 + static_cast<int64_t>(row) * nx : nullptr;
    const double row_cross = move_x * ty;
    int32_t row_side = 1;
    if (side_per_row) row_side = row_cross < 0.0 ? 2 : row_cross > 0.0 ? 3 : 0;
    int32_t row_mask = 0;
    int32_t cut_lo = INT32_MAX, cut_hi = -1;
    float cut_above = -3.0e38f;
    // The lambda is compiled for the vector unit too: the helpers it
    // inlines need it (clang does not carry the function's target into it).
    auto cells = [&](int32_t a, int32_t b) __attribute__((target("avx2"))) {
      for (int32_t c0 = a; c0 <= b; c0 += kRunChunk) {
        const int32_t c1 = b - c0 < kRunChunk ? b : c0 + kRunChunk - 1;
        // A chunk with no cell above the flat height is only read.
        if (c1 - c0 >= 8 && !(range_highest(z, c0, c1) > flat)) continue;
        for (int32_t k = c0; k <= c1; ++k) {
          const float zc = z[k];
          if (!(zc > flat)) continue;
          int32_t side = row_side;
          if (!move_zero && !side_per_row) {
            const double cross = row_cross - move_y * (tool_x - coord[k]);
            side = cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
          }
          z[k] = flat;
          attr[k] = static_cast<uint8_t>((attr[k] & 0x80u) |
                                         (side == 1 ? 0x30 : side == 2 ? 0x10 : side == 3 ? 0x20 : 0) | code);
          if (line) line[k] = line_value;
          row_mask |= 1 << side;
          if (note) {
            cut_lo = std::min(cut_lo, k);
            cut_hi = std::max(cut_hi, k);
            cut_above = std::max(cut_above, zc);
          }
        }
      }
    };
    outside_of(parts.strip_lo, parts.strip_hi, hlo, hhi, cells);
    outside_of(lo, hi, hlo, hhi, cells);
    if (row_mask) {
      any = 1;
      f.cut_side = combine_cut_side(f.cut_side, side_of_mask(row_mask));
    }
    if (note && cut_lo <= cut_hi) f.cells.add_run(row, cut_lo, cut_hi, cut_above, flat);
  }
  if (any) f.cut = 1;
}

// A run of flat steps of a batch along X at one Y and one height: in each
// row a step's cells lie within what the steps before it in the run handled,
// but for a cell or two at its leading end. The run is cut rows outer, steps
// inner: a row keeps the stretch of cells the run's steps (and the flat step
// before the run) handled so far, each at or below the run's flat height, so
// that no later step of the run cuts it, and a step tests only its cells
// beyond that stretch, walking on from the stretch's end while they lie
// within reach. Where a step's parts do not join the stretch, its cells
// within reach are found as flat_rows_kept finds them. Every cell is cut by
// the first step of the run that reaches it, as when the steps cut their rows
// in turn; the findings are gathered per step and folded in step order.
// The steps' records: FlatRunStep and FlatRunLead, made with their lines.

// A step's own terms of such a run (StepBrief::flat): the terms it shares
// with every step of the run are compared with the step before it.
bool flat_run_step(const CellContext& s) {
  return (s.direction == 1 || s.direction == -1) && std::isfinite(s.tool_y) && s.nx > 1 && s.points_later == 0 &&
         std::isfinite(s.tool_x) && flat_height(s) == flat_height(s);
}
bool same_flat_run(const CellContext& s, const CellContext& c) {
  return s.direction == c.direction && s.tool_y == c.tool_y && flat_height(s) == flat_height(c) && s.z == c.z &&
         s.attr == c.attr && s.nc_line == c.nc_line && s.nx == c.nx && s.coord == c.coord;
}

// 1 when the step's window has a row of rows first..last of the lane (of
// lanes row_step).
inline bool lane_rows_in(const StepBrief& b, int32_t first, int32_t last, int32_t lane, int32_t row_step) {
  const int32_t a = std::max(first, b.iy0), e = std::min(last, b.iy1);
  return a <= e && (e - a >= row_step - 1 || lane_row(a, lane, row_step) <= e);
}

// The end (one past) of the run of such steps from step i of a batch, or i
// when step i starts none; each step of it with rows in rows first..last of
// the lane (of lanes row_step).
int32_t flat_run_end(const StepBrief* briefs, int32_t i, int32_t count, int32_t first, int32_t last, int32_t lane,
                     int32_t row_step) {
  if (!(briefs[i].flat & kFlatRunStep) || !lane_rows_in(briefs[i], first, last, lane, row_step)) return i;
  int32_t j = i + 1;
  while (j < count && (briefs[j].flat & kFlatRunJoins) && lane_rows_in(briefs[j], first, last, lane, row_step)) ++j;
  return j;
}

// The cut side of a row's sides seen (mask not 0), as side_of_mask has it.
inline int32_t side_of_row_mask(int32_t mask) { return (mask & (mask - 1)) ? 0 : __builtin_ctz(mask); }

// Rows first..last (every row_step-th) of steps steps[0..n) of such a run,
// moving right (+X) or left; their stamps in r follow first_stamp. run and
// lead: the steps' parts; first_side: per step, the side of its lowest row
// that cut; flat_prev: as for flat_run_rows. Returns the sides seen (bit v:
// a row of a step cut with side value v).
template <bool Right>
__attribute__((target("avx2"), always_inline)) inline int32_t flat_run_rows_way(
    int32_t first_row, int32_t last_row, const CellContext* steps, const FlatRunStep* run,
    const FlatRunLead* lead, int8_t* first_side, int32_t n, FlatReach& r, int32_t row_step, uint64_t first_stamp,
    const CellContext* flat_prev) {
  const CellContext& c0 = steps[0];
  const Envelope& t = g_env;
  const double* coord = c0.coord;
  const double side_r2 = t.side_r2;
  const double tool_y = c0.tool_y;
  const double to_col = 1.0 / coord[1];
  const int32_t nx = c0.nx;
  const uint8_t code = t.cut_color_code;
  const float flat = flat_height(c0);
  float* const z0 = c0.z;
  uint8_t* const attr0 = c0.attr;
  int32_t* const line0 = c0.nc_line;
  RowReach* const kept_rows = r.rows.data();
  const int32_t kept_first = r.first;
  int32_t sides_seen = 0;
  RowReach* kept_at = kept_rows + (first_row - kept_first) / row_step;
  for (int32_t row = first_row; row <= last_row; row += row_step, ++kept_at) {
    const double ty = tool_y - coord[row];
    const double dy2 = ty * ty;
    if (dy2 > side_r2) continue;
    RowReach& kept = *kept_at;
    // The reach of the last step whose reach was found (exact, a seed).
    RowReach exact = kept;
    int32_t exact_step = -1;
    int32_t last_step = -1;  // the last step with the row in its window
    float* const z = z0 + static_cast<int64_t>(row) * nx;
    uint8_t* const attr = attr0 + static_cast<int64_t>(row) * nx;
    int32_t* const line = line0 ? line0 + static_cast<int64_t>(row) * nx : nullptr;
    // Columns klo..khi: handled by the run's steps so far (from what the
    // step before the run handled, none of it above the run's height).
    int32_t klo = 0, khi = -1;
    if (flat_prev) flat_handled(*flat_prev, side_r2, to_col, row, klo, khi);
    for (int32_t s = 0; s < n; ++s) {
      const FlatRunLead& e = lead[s];
      if (row < e.row_lo || row > e.row_hi) continue;
      last_step = s;
      const double tool_x = e.tool_x;
      auto inside = [&](int32_t k) {
        const double tx = tool_x - coord[k];
        return tx * tx + dy2 <= side_r2;
      };
      int32_t row_mask = 0;
      auto cells = [&](int32_t a, int32_t b) {
        const FlatRunStep& p = run[s];
        for (int32_t k = a; k <= b; ++k) {
          if (!(z[k] > flat)) continue;
          int32_t side = 1;
          if (!p.move_zero) {
            const double row_cross = p.move_x * ty;
            const double cross = p.side_per_row ? row_cross : row_cross - p.move_y * (tool_x - coord[k]);
            side = cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0;
          }
          z[k] = flat;
          attr[k] = static_cast<uint8_t>((attr[k] & 0x80u) |
                                         (side == 1 ? 0x30 : side == 2 ? 0x10 : side == 3 ? 0x20 : 0) | code);
          if (line) line[k] = p.line_value;
          row_mask |= 1 << side;
        }
      };
      // The leading end: the step's parts start within the stretch (or next
      // to it) on its trailing side, so that only cells beyond its leading
      // end can be new; of the disc's, those within reach from the end on.
      bool led = false;
      if (Right && klo <= khi && e.parts_start >= klo && e.joins <= khi) {
        int32_t hi = khi;
        if (e.strip_end > hi) cells(hi + 1, e.strip_end), hi = e.strip_end;
        led = true;
        int32_t k = hi + 1;
        if (e.disc_start > k) {
          led = false;
        } else if (k <= e.disc_end) {
          if (inside(k)) {
            do cells(k, k);
            while (++k <= e.disc_end && inside(k));
            hi = k - 1;
          } else if (!(coord[k] >= tool_x)) {
            led = false;  // the reach may lie beyond the cell
          }
        }
        if (led) khi = hi;
      } else if (!Right && klo <= khi && e.parts_start <= khi && e.joins >= klo) {
        int32_t lo = klo;
        if (e.strip_end < lo) cells(e.strip_end, lo - 1), lo = e.strip_end;
        led = true;
        int32_t k = lo - 1;
        if (e.disc_start < k) {
          led = false;
        } else if (k >= e.disc_end) {
          if (inside(k)) {
            do cells(k, k);
            while (--k >= e.disc_end && inside(k));
            lo = k + 1;
          } else if (!(coord[k] <= tool_x)) {
            led = false;
          }
        }
        if (led) klo = lo;
      }
      if (!led) {
        // The step's cells within reach found in full; those of the stretch
        // are left out.
        const FlatParts& fp = run[s].parts;
        int32_t reach_lo = 0, reach_hi = -1;
        row_reach(steps[s], dy2, side_r2, to_col, exact.stamp != 0 ? &exact : nullptr, reach_lo, reach_hi);
        exact.lo = reach_lo, exact.hi = reach_hi, exact.stamp = first_stamp + static_cast<uint64_t>(s);
        exact_step = s;
        const int32_t lo = std::max(fp.disc_lo, reach_lo), hi = std::min(fp.disc_hi, reach_hi);
        outside_of(fp.strip_lo, fp.strip_hi, klo, khi, cells);
        outside_of(lo, hi, klo, khi, cells);
        // The stretch grows by the parts that join it; a part apart from it
        // starts a new one.
        auto join = [&](int32_t a, int32_t b) {
          if (a > b) return;
          if (klo > khi || a > khi + 1 || b < klo - 1) {
            klo = a, khi = b;
          } else {
            klo = std::min(klo, a), khi = std::max(khi, b);
          }
        };
        join(fp.strip_lo, fp.strip_hi);
        join(lo, hi);
      }
      if (row_mask) {
        const int32_t side = side_of_row_mask(row_mask);
        sides_seen |= 1 << side;
        if (first_side[s] < 0) first_side[s] = static_cast<int8_t>(side);
      }
    }
    // The row keeps the reach of the last step over it, as when the steps
    // cut in turn.
    if (last_step < 0) continue;
    if (exact_step != last_step) {
      int32_t reach_lo = 0, reach_hi = -1;
      row_reach(steps[last_step], dy2, side_r2, to_col, exact.stamp != 0 ? &exact : nullptr, reach_lo, reach_hi);
      exact.lo = reach_lo, exact.hi = reach_hi;
    }
    kept.lo = exact.lo, kept.hi = exact.hi, kept.stamp = first_stamp + static_cast<uint64_t>(last_step);
  }
  return sides_seen;
}

// Steps of a run whose rows may go whole. Their columns are taken forward
// (the run's direction; negated for a run moving left), and each step's cells
// of a row are one stretch, from its back (the far end of its path-line
// strip, or the disc's first column without a strip) to its front: the
// strip's end (`floor`) or the last cell of its disc (dlo..dhi, which follows
// the strip) within reach from the axis on. Within the disc a cell lies ahead
// of the axis, so the cells within reach are a stretch from dlo; and a cell
// within reach of a disc is within reach of the discs after it, whose axes
// lie between it and the axis before: the fronts never move back while the
// windows do not. Then, with every step's stretch not empty and meeting the
// one before, the cells of a row are one stretch from the first step's back
// to the last step's front, and a cell of it is cut by the first step whose
// front reaches it, as when the steps cut in turn. Where that rests on cells
// within reach (a step without a strip has its first disc cell; a step's
// back lies within reach of the step before), the farthest such cell from
// its axis (`need`) settles it for each row at once. The steps' columns
// forward: WholeStep.

// The forward columns of a step with parts fp.
WholeStep whole_columns(const FlatParts& fp, bool right) {
  const bool strip = fp.strip_lo <= fp.strip_hi;
  WholeStep w;
  if (right) {
    w.dlo = fp.disc_lo, w.dhi = fp.disc_hi;
    w.back = strip ? fp.strip_lo : fp.disc_lo;
    w.floor = strip ? fp.strip_hi : fp.disc_lo - 1;
  } else {
    w.dlo = -fp.disc_hi, w.dhi = -fp.disc_lo;
    w.back = strip ? -fp.strip_hi : -fp.disc_hi;
    w.floor = strip ? -fp.strip_lo : -fp.disc_hi - 1;
  }
  return w;
}

// Step p (of context c) as a step of such steps, but for what it must share
// with the first of them (the sign of its X motion, its NC line and its rows
// of the lane); false when it cannot be one. need: the distance its cells
// must lie within, -1 for none.
bool whole_own(const CellContext& c, const FlatRunStep& p, bool right, double& need) {
  const FlatParts& fp = p.parts;
  need = -1.0;
  if (p.move_zero || !p.side_per_row || !(p.move_x > 0.0 || p.move_x < 0.0)) return false;
  const bool strip = fp.strip_lo <= fp.strip_hi, disc = fp.disc_lo <= fp.disc_hi;
  if (!strip && !disc) return false;
  const double* coord = c.coord;
  const WholeStep w = whole_columns(fp, right);
  if (disc) {
    if (w.dlo != w.floor + 1) return false;
    // The disc's first column lies ahead of the axis, or behind it by less
    // than the next column lies ahead (the axis's column as the division by
    // the pitch rounds it).
    const double first_x = p.tool_x - coord[right ? w.dlo : -w.dlo];
    if (!(right ? first_x <= 0.0 : first_x >= 0.0) && w.dhi > w.dlo) {
      const double next_x = p.tool_x - coord[right ? w.dlo + 1 : -w.dlo - 1];
      if (!(right ? next_x <= 0.0 : next_x >= 0.0) || !(std::fabs(next_x) >= std::fabs(first_x))) return false;
    }
  }
  if (!strip) need = std::fabs(p.tool_x - coord[right ? w.dlo : -w.dlo]);
  return true;
}

// A step (w, its axis at x) after the step before it (v, at x_before) of
// such steps, on the columns at coord. need: as for whole_own.
bool whole_pair(const double* coord, double x_before, double x, bool right, const WholeStep& v, const WholeStep& w,
                double& need) {
  need = -1.0;
  if (!(right ? x >= x_before : x <= x_before) || w.back < v.back || w.floor < v.floor) return false;
  const bool disc = w.dlo <= w.dhi, disc_before = v.dlo <= v.dhi;
  if (disc_before && (disc ? w.dhi < v.dhi : w.floor < v.dhi)) return false;
  // The disc's first column no farther from this axis than from the one
  // before (the columns past it lie ahead of both).
  if (disc) {
    const double first = coord[right ? w.dlo : -w.dlo];
    if (!(std::fabs(x_before - first) >= std::fabs(x - first))) return false;
  }
  if (w.back <= v.floor + 1) return true;
  // The column behind this step's back must lie within reach of the step
  // before.
  const int32_t j = w.back - 1;
  if (!disc_before || j > v.dhi) return false;
  need = std::fabs(x_before - coord[right ? j : -j]);
  return true;
}

// 1 when a cell of lo..hi lies above h (a NaN cell does not).
__attribute__((target("avx2"), always_inline)) inline bool any_above(const float* z, int32_t lo, int32_t hi, float h) {
  const __m256 vh = _mm256_set1_ps(h);
  int32_t k = lo;
  for (; k + 7 <= hi; k += 8)
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(z + k), vh, _CMP_GT_OQ))) return true;
  for (; k <= hi; ++k)
    if (z[k] > h) return true;
  return false;
}

// Cells lo..hi of a row lowered to the flat height where above it, eight at
// a time in one pass, with the attribute and NC line of lower_run_body.
// Returns 1 when a cell was cut.
__attribute__((target("avx2"), always_inline)) inline int32_t lower_flat_row(float* z, uint8_t* attr, int32_t* line,
                                                                            int32_t lo, int32_t hi, float flat,
                                                                            uint8_t bits, int32_t line_value) {
  const __m256 vf = _mm256_set1_ps(flat);
  const __m256i vl = _mm256_set1_epi32(line_value);
  const __m128i vbits = _mm_set1_epi8(static_cast<char>(bits)), v80 = _mm_set1_epi8(static_cast<char>(0x80));
  int32_t cut = 0;
  int32_t k = lo;
  for (; k + 7 <= hi; k += 8) {
    const __m256 zc = _mm256_loadu_ps(z + k);
    const __m256 m = _mm256_cmp_ps(zc, vf, _CMP_GT_OQ);
    if (!_mm256_movemask_ps(m)) continue;
    cut = 1;
    _mm256_storeu_ps(z + k, _mm256_blendv_ps(zc, vf, m));
    const __m256i mi = _mm256_castps_si256(m);
    const __m128i m16 = _mm_packs_epi32(_mm256_castsi256_si128(mi), _mm256_extracti128_si256(mi, 1));
    const __m128i m8 = _mm_packs_epi16(m16, m16);
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(attr + k));
    const __m128i cut_a = _mm_or_si128(_mm_and_si128(a, v80), vbits);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(attr + k), _mm_blendv_epi8(a, cut_a, m8));
    if (line) {
      const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + k), _mm256_blendv_epi8(l, vl, mi));
    }
  }
  for (; k <= hi; ++k) {
    if (!(z[k] > flat)) continue;
    cut = 1;
    z[k] = flat;
    attr[k] = static_cast<uint8_t>((attr[k] & 0x80u) | bits);
    if (line) line[k] = line_value;
  }
  return cut;
}

// The rows of such steps (w, need as whole_step and whole_pair have them):
// each row's stretch lowered at once; a step's findings taken from the cells
// above the flat height that it is the first to reach, only while some step
// has cut nothing yet. A row where the steps' cells are not settled so (a
// cell `need` away out of reach, or the steps' sides of the row differ where
// a product rounds to a zero) goes step by step. Returns the sides seen, with
// first_side per step as flat_run_rows_way has them; the rows keep the last
// step's reach.
template <bool Right>
__attribute__((target("avx2"), always_inline)) inline int32_t flat_run_rows_whole(
    int32_t first_row, int32_t last_row, const CellContext* steps, const FlatRunStep* run, const FlatRunLead* lead,
    const WholeStep* w, double need, int8_t* first_side, int32_t n, FlatReach& r, int32_t row_step,
    uint64_t first_stamp) {
  const CellContext& c0 = steps[0];
  const Envelope& t = g_env;
  const double* coord = c0.coord;
  const double side_r2 = t.side_r2;
  const double tool_y = c0.tool_y;
  const double to_col = 1.0 / coord[1];
  const int32_t nx = c0.nx;
  const uint8_t code = t.cut_color_code;
  const float flat = flat_height(c0);
  const int32_t line_value = c0.line_value;
  float* const z0 = c0.z;
  uint8_t* const attr0 = c0.attr;
  int32_t* const line0 = c0.nc_line;
  RowReach* const kept_rows = r.rows.data();
  const int32_t kept_first = r.first;
  // The least and the most X motion: the side of a row is the sign of
  // move_x * ty, monotone in move_x, so the two settle it for every step.
  double move_lo = run[0].move_x, move_hi = run[0].move_x;
  for (int32_t s = 1; s < n; ++s) move_lo = std::min(move_lo, run[s].move_x), move_hi = std::max(move_hi, run[s].move_x);
  auto side_of = [](double cross) { return cross < 0.0 ? 2 : cross > 0.0 ? 3 : 0; };
  // The steps that have cut nothing so far, in step order.
  thread_local std::vector<int32_t> open_store;
  open_store.resize(n);
  int32_t* const open = open_store.data();
  int32_t open_count = n;
  for (int32_t s = 0; s < n; ++s) open[s] = s;
  const int32_t run_back = w[0].back;
  int32_t sides_seen = 0;
  RowReach* kept_at = kept_rows + (first_row - kept_first) / row_step;
  for (int32_t row = first_row; row <= last_row; row += row_step, ++kept_at) {
    const double ty = tool_y - coord[row];
    const double dy2 = ty * ty;
    if (dy2 > side_r2) continue;
    const int32_t side = side_of(move_lo * ty);
    if (side != side_of(move_hi * ty) || (need >= 0.0 && !(need * need + dy2 <= side_r2))) {
      sides_seen |= flat_run_rows_way<Right>(row, row, steps, run, lead, first_side, n, r, row_step, first_stamp,
                                             nullptr);
      continue;
    }
    const double rest = side_r2 - dy2;
    const double reach = rest > 0.0 ? std::sqrt(rest) : 0.0;
    // The front of step s in this row, forward.
    auto front = [&](int32_t s) {
      const WholeStep& e = w[s];
      const double tool_x = run[s].tool_x;
      auto inside = [&](int32_t kf) {
        const double tx = tool_x - coord[Right ? kf : -kf];
        return tx * tx + dy2 <= side_r2;
      };
      if (e.dlo > e.dhi || !inside(e.dlo)) return e.floor;
      const int32_t guess = Right ? floor_index((tool_x + reach) * to_col) : -ceil_index((tool_x - reach) * to_col);
      int32_t k = std::clamp(guess, e.dlo, e.dhi);
      while (k > e.dlo && !inside(k)) --k;
      while (k < e.dhi && inside(k + 1)) ++k;
      return k;
    };
    // Forward columns a..b as the row's columns.
    auto cols = [](int32_t a, int32_t b, int32_t& lo, int32_t& hi) {
      lo = Right ? a : -b;
      hi = Right ? b : -a;
    };
    const int32_t run_front = front(n - 1);
    int32_t lo, hi;
    cols(run_back, run_front, lo, hi);
    float* const z = z0 + static_cast<int64_t>(row) * nx;
    // The open steps that cut here: each takes the cells past the front of
    // the step before it up to its own (read before the row is lowered).
    // Where there are many, the cells from the first one's to the last one's
    // are looked at first.
    bool open_cut = open_count > 0 && open_count <= 16;
    // No cell of the row's stretch lies above the flat height (as over cut
    // ground): the row is left as it is.
    bool none_above = false;
    if (open_count > 16) {
      const int32_t first_open = open[0], last_open = open[open_count - 1];
      int32_t a, b;
      cols(first_open == 0 ? run_back : front(first_open - 1) + 1, last_open == n - 1 ? run_front : front(last_open),
           a, b);
      open_cut = any_above(z, a, b, flat);
      none_above = !open_cut && first_open == 0 && last_open == n - 1;
    }
    if (open_cut) {
      int32_t kept_open = 0;
      int32_t known = -1, known_front = 0;  // the last front found
      for (int32_t i = 0; i < open_count; ++i) {
        const int32_t s = open[i];
        const int32_t before = s == 0 ? run_back - 1 : known == s - 1 ? known_front : front(s - 1);
        const int32_t own = s == n - 1 ? run_front : front(s);
        known = s, known_front = own;
        int32_t a, b;
        cols(before + 1, own, a, b);
        if (own > before && any_above(z, a, b, flat))
          first_side[s] = static_cast<int8_t>(side);
        else
          open[kept_open++] = s;
      }
      open_count = kept_open;
    }
    uint8_t* const attr = attr0 + static_cast<int64_t>(row) * nx;
    const uint8_t bits = static_cast<uint8_t>((side == 2 ? 0x10 : side == 3 ? 0x20 : 0) | code);
    if (!none_above && lower_flat_row(z, attr, line0 ? line0 + static_cast<int64_t>(row) * nx : nullptr, lo, hi,
                                      flat, bits, line_value))
      sides_seen |= 1 << side;
    // The row keeps the reach of the last step over it, as when the steps
    // cut in turn.
    RowReach& kept = *kept_at;
    int32_t reach_lo = 0, reach_hi = -1;
    row_reach(steps[n - 1], dy2, side_r2, to_col, kept.stamp != 0 ? &kept : nullptr, reach_lo, reach_hi);
    kept.lo = reach_lo, kept.hi = reach_hi, kept.stamp = first_stamp + static_cast<uint64_t>(n - 1);
  }
  return sides_seen;
}

// What the leading end of step p of a run moving right (or left) reads,
// but for its rows.
inline void flat_run_lead(const FlatRunStep& p, bool right, FlatRunLead& e) {
  const FlatParts& fp = p.parts;
  const bool strip = fp.strip_lo <= fp.strip_hi, disc = fp.disc_lo <= fp.disc_hi;
  e.tool_x = p.tool_x;
  if (right) {
    e.parts_start = std::min(strip ? fp.strip_lo : INT32_MAX, disc ? fp.disc_lo : INT32_MAX);
    e.joins = strip ? fp.strip_lo - 1 : INT32_MIN;
    e.strip_end = strip ? fp.strip_hi : INT32_MIN;
    e.disc_start = disc ? fp.disc_lo : INT32_MIN;
    e.disc_end = disc ? fp.disc_hi : INT32_MIN;
  } else {
    e.parts_start = std::max(strip ? fp.strip_hi : INT32_MIN, disc ? fp.disc_hi : INT32_MIN);
    e.joins = strip ? fp.strip_hi + 1 : INT32_MAX;
    e.strip_end = strip ? fp.strip_lo : INT32_MAX;
    e.disc_start = disc ? fp.disc_hi : INT32_MAX;
    e.disc_end = disc ? fp.disc_lo : INT32_MAX;
  }
}

// The run's rows of rows first..last of the lane (of lanes row_step), with
// the findings of its steps; lines and briefs: the steps'; base: the batch's
// index of steps[0]; flat_prev: the flat step before the first one that this
// one need not cut after (StepLines::flat_before), or null.
__attribute__((target("avx2"), always_inline)) inline void flat_run_rows(int32_t first, int32_t last, int32_t lane,
                                                                         BandFindings& f, const CellContext* steps,
                                                                         const StepLines* lines,
                                                                         const StepBrief* briefs, int32_t n,
                                                                         FlatReach& r, int32_t row_step,
                                                                         int32_t base, uint64_t first_stamp,
                                                                         const CellContext* flat_prev) {
  thread_local std::vector<FlatRunStep> run_store;
  thread_local std::vector<FlatRunLead> lead_store;
  thread_local std::vector<WholeStep> whole_store;
  thread_local std::vector<double> need_store;
  thread_local std::vector<int8_t> side_store;
  // Grown only: the records are all written below.
  if (run_store.size() < static_cast<size_t>(n)) {
    run_store.resize(n);
    lead_store.resize(n);
    whole_store.resize(n);
    need_store.resize(2 * static_cast<size_t>(n));
  }
  side_store.assign(n, -1);
  FlatRunStep* const run = run_store.data();
  FlatRunLead* const lead = lead_store.data();
  WholeStep* const whole = whole_store.data();
  double* const own_need = need_store.data();
  double* const after_need = own_need + n;
  int8_t* const first_side = side_store.data();
  const bool right = steps[0].direction == 1;
  // The steps' records as their lines have them, with the lane's rows (the
  // same for the steps of one row span).
  int32_t span_from = INT32_MIN, span_row = 0;
  for (int32_t s = 0; s < n; ++s) {
    const FlatStepPlan& pl = lines[s].flat;
    const FlatRunStep& p = run[s] = pl.run;
    own_need[s] = pl.own_need;
    after_need[s] = pl.after_need;
    whole[s] = whole_columns(p.parts, right);
    FlatRunLead& e = lead[s];
    flat_run_lead(p, right, e);
    const int32_t from = std::max(first, briefs[s].iy0);
    if (from != span_from) span_from = from, span_row = lane_row(from, lane, row_step);
    e.row_lo = span_row;
    e.row_hi = std::min(last, briefs[s].iy1);
  }
  // The run in pieces, in step order: the steps that may go whole (at least
  // a few in a row) and the ones between them, which go step by step. A
  // cell is cut by the first step that reaches it either way, and each
  // piece's rows keep the reach of its last step.
  constexpr int32_t kWholeLeast = 8;
  // The steps from s0 that may go whole (their end), with their need: each
  // of them may go whole with the sign of the first one's X motion, its NC
  // line and its rows, and after the one before it.
  auto whole_end = [&](int32_t s0, double& need) {
    need = -1.0;
    const FlatRunStep& p0 = run[s0];
    int32_t s = s0;
    for (; s < n; ++s) {
      const FlatRunStep& p = run[s];
      if (!p.whole_own || (p.move_x > 0.0) != (p0.move_x > 0.0) || p.line_value != p0.line_value ||
          lead[s].row_lo != lead[s0].row_lo || lead[s].row_hi != lead[s0].row_hi)
        break;
      need = std::max(need, own_need[s]);
      if (s == s0) continue;
      if (!p.whole_after) break;
      need = std::max(need, after_need[s]);
    }
    return s;
  };
  int32_t sides_seen = 0;
  for (int32_t s0 = 0; s0 < n;) {
    double need = -1.0;
    int32_t s1 = whole_end(s0, need);
    if (s1 - s0 >= kWholeLeast) {
      const int32_t rows_lo = lead[s0].row_lo, rows_hi = lead[s0].row_hi;
      sides_seen |= right ? flat_run_rows_whole<true>(rows_lo, rows_hi, steps + s0, run + s0, lead + s0, whole + s0,
                                                      need, first_side + s0, s1 - s0, r, row_step, first_stamp + s0)
                          : flat_run_rows_whole<false>(rows_lo, rows_hi, steps + s0, run + s0, lead + s0, whole + s0,
                                                       need, first_side + s0, s1 - s0, r, row_step, first_stamp + s0);
    } else {
      // Step by step up to the next steps that may go whole.
      for (s1 = s0 + 1; s1 < n; ++s1) {
        double later = -1.0;
        if (whole_end(s1, later) - s1 >= kWholeLeast) break;
      }
      int32_t rows_lo = INT32_MAX, rows_hi = INT32_MIN;
      for (int32_t s = s0; s < s1; ++s) rows_lo = std::min(rows_lo, lead[s].row_lo), rows_hi = std::max(rows_hi, lead[s].row_hi);
      sides_seen |= right ? flat_run_rows_way<true>(rows_lo, rows_hi, steps + s0, run + s0, lead + s0, first_side + s0,
                                                    s1 - s0, r, row_step, first_stamp + s0, s0 == 0 ? flat_prev : nullptr)
                          : flat_run_rows_way<false>(rows_lo, rows_hi, steps + s0, run + s0, lead + s0, first_side + s0,
                                                     s1 - s0, r, row_step, first_stamp + s0, s0 == 0 ? flat_prev : nullptr);
    }
    s0 = s1;
  }
  // The cut side folds the rows' sides in step order: past the first, the
  // order of the others does not change it.
  int32_t first_cut = -1;
  for (int32_t s = 0; s < n; ++s) {
    if (first_side[s] < 0) continue;
    if (first_cut < 0) first_cut = first_side[s];
    note_step_cut(f, base + s);
  }
  if (first_cut >= 0) {
    f.cut = 1;
    f.cut_side = combine_cut_side(f.cut_side, first_cut);
    for (int32_t v = 0; v < 4; ++v)
      if (sides_seen & (1 << v)) f.cut_side = combine_cut_side(f.cut_side, v);
  }
}

// Flattened: the callbacks of the stretch helpers are inlined too (a call
// per row and step costs a frame set-up of its own).
template <int Shape>
__attribute__((target("avx2"), flatten)) void shape_rows_avx2(int32_t first_row, int32_t last_row, BandFindings& f,
                                                     const CellContext& c, const StepLines* lines,
                                                     int32_t row_step = 1) {
  rows_body<Shape>(first_row, last_row, f, c, lines, row_step);
}

// Consecutive steps of one shape in a batch, rows first..last of each, in one
// call: of every row_step-th row from a row of the lane's (lane_row).
template <int Shape>
__attribute__((target("avx2"), flatten)) void batch_rows_avx2(int32_t first, int32_t last, BandFindings& f,
                                                     const CellContext* steps, const StepLines* lines,
                                                     const StepBrief* briefs, int32_t count, int32_t base,
                                                     int32_t lane, int32_t row_step) {
  // Flat steps keep the cells of each row within their reach for the next.
  thread_local FlatReach reach;
  thread_local uint64_t stamps = 0;
  if (Shape == RUN_FLAT) {
    const size_t rows = static_cast<size_t>((last - first) / row_step + 1);
    if (reach.rows.size() < rows) reach.rows.resize(rows);
    reach.first = first;
    reach.before = 0;
    reach.before_step = nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    const CellContext& c = steps[i];
    const int32_t a = lane_row(std::max(first, c.iy0), lane, row_step), b = std::min(last, c.iy1);
    if (a > b) {
      if (Shape == RUN_FLAT) reach.before = 0;
      continue;
    }
    if (Shape == RUN_FLAT) {
      // A run along X at one Y and height: its rows all at once.
      const int32_t j = flat_run_end(briefs, i, count, first, last, lane, row_step);
      if (j - i >= 2) {
        flat_run_rows(first, last, lane, f, steps + i, lines + i, briefs + i, j - i, reach, row_step, base + i,
                      stamps + 1, lines[i].flat_before);
        stamps += static_cast<uint64_t>(j - i);
        reach.now = stamps;
        reach.before = stamps;
        reach.before_step = &steps[j - 1];
        i = j - 1;
        continue;
      }
    }
    const int32_t cut = f.cut;
    f.cut = 0;
    if (Shape == RUN_FLAT) {
      reach.now = ++stamps;
      if (c.nx > 1)
        flat_rows_kept(a, b, f, c, lines[i], reach, row_step);
      else
        rows_body<Shape>(a, b, f, c, &lines[i], row_step);
      reach.before = reach.now;
      reach.before_step = &c;
    } else {
      rows_body<Shape>(a, b, f, c, &lines[i], row_step);
    }
    if (f.cut) note_step_cut(f, base + i);
    f.cut |= cut;
  }
}
#endif

// No watched cell of a displayed run lies in rows first..last of the step's
// window (the rows passes would leave its finding out).
bool no_watched_cell_in(const CellContext& c, int32_t first_row, int32_t last_row) {
  const int64_t watched = c.batch ? -1 : c.watched_cell;
  return watched < 0 || watched / c.nx < first_row || watched / c.nx > last_row || watched % c.nx < c.ix0 ||
         watched % c.nx > c.ix1;
}

template <int Kind, bool Contact>
void cut_rows_impl(int32_t first_row, int32_t last_row, BandFindings& f, const CellContext& c,
                   const StepLines* lines = nullptr, int32_t row_step = 1) {
  const Envelope& t = g_env;
  const int32_t stride = c.stride > 0 ? c.stride : 1;
  // A half-row is passed over when none of its cells lies above the lowest
  // envelope height along it: nothing there is cut, and where only the
  // cutting part can meet the work (no contact search) nothing else can be
  // found either. The envelope never falls outward, so that height is the
  // one at the half-row's first cell (nearest the axis; on the path line and
  // on a swept side the distance the cells use), less what the monotone test
  // forgives.
  const bool skip_idle = Kind == CUTTER_BAND && !Contact && t.monotone && c.outer_clear;
  auto idle = [&](int32_t row, int32_t start, int32_t stop, int32_t step, bool path, double ty, bool swept) {
    const int32_t lo = step < 0 ? stop : start, hi = step < 0 ? start : stop;
    if (lo > hi) return true;
    const double tx = c.tool_x - c.coord[start];
    const double r2 = path ? ty * ty : swept ? tx * tx : tx * tx + ty * ty;
    if (r2 > t.side_r2) return true;
    double e = bottom_corner_side(t, r2, -1.0, c.tip_z, c.corner_centre_z);
    if (e < c.bottom_z) e = c.bottom_z;
    e -= 1e-5 * (1.0 + std::fabs(e - c.tip_z)) + 1e-6 * (1.0 + std::fabs(e));
    return static_cast<double>(highest(c.z + static_cast<int64_t>(row) * c.nx + lo, hi - lo + 1)) <= e;
  };
  const int shape = Kind == CUTTER_BAND && !Contact ? (lines ? lines->shape : run_shape_of(t, c)) : -1;
  if (shape >= 0) {
    if (no_watched_cell_in(c, first_row, last_row)) {
#ifdef VOXMIL_AVX2_CLONES
      if (g_use_avx2) {
        if (shape == RUN_BALL)
          shape_rows_avx2<RUN_BALL>(first_row, last_row, f, c, lines, row_step);
        else
          shape_rows_avx2<RUN_FLAT>(first_row, last_row, f, c, lines, row_step);
      } else
#endif
      if (shape == RUN_BALL)
        shape_rows<RUN_BALL>(first_row, last_row, f, c, lines, row_step);
      else
        shape_rows<RUN_FLAT>(first_row, last_row, f, c, lines, row_step);
      return;
    }
  }
  for (int32_t row = first_row; row <= last_row; row += row_step) {
    RowFrame rf;
    rf.row = row;
    rf.weight = c.cell_area;
    bool edge_row = row == 0 || row == c.last_row;
    if (edge_row) rf.weight *= 0.5;
    int32_t disp_row = edge_row ? row : (row / stride) * stride;
    rf.node_row = disp_row == row;
    rf.ty = c.tool_y - c.coord[row];
    rf.dy2 = rf.ty * rf.ty;
    rf.same_side = (c.direction == 2 && rf.ty >= 0.0) || (c.direction == -2 && rf.ty <= 0.0);
    if (c.left_present &&
        !(skip_idle && idle(row, c.left_start, c.ix0, -1, c.direction == 1, rf.ty, rf.same_side)))
      cut_half_row<Kind, Contact>(rf, c.left_start, c.ix0, -1, c.direction == 1, f, c);
    if (c.right_present &&
        !(skip_idle && idle(row, c.right_start, c.ix1, +1, c.direction == -1, rf.ty, rf.same_side)))
      cut_half_row<Kind, Contact>(rf, c.right_start, c.ix1, +1, c.direction == -1, f, c);
    // Without volumes the sums stay zero and are not read (steps of a batch
    // share no row sums).
    if (c.sum_volume) {
      g_row_volume[row - c.iy0] = rf.volume;
      g_row_moment[row - c.iy0] = rf.moment;
    }
  }
}

}  // namespace

void use_vector_passes(bool on) { g_use_avx2 = on && g_has_avx2; }

double cutting_part_height(double r2, double r, double tip_z, double centre_z) {
  if (g_env.shape == 9) return radius_mill_cutting(g_env, r2, tip_z, centre_z);
  return bottom_corner_side(g_env, r2, r, tip_z, centre_z);
}

double outer_part_height(double r2, double tip_z) {
  double e = 0.0;
  // Far off the axis in both directions: the square holder never answers.
  if (outer_height(g_env, r2, 1e300, 1e300, tip_z, e) != ZONE_NONE) return e;
  return tip_z + std::sqrt(r2) * g_env.side_slope + g_env.side_offset;
}

float highest_height(const float* z, int32_t n) { return highest(z, n); }

double lowest_outer_height(const Envelope& t) {
  double low = 1e300;
  if (t.neck_r2 > t.side_r2) {
    // Each piece of the neck is linear in the radius: its ends over the whole
    // neck bound it from below.
    const double ends[2] = {std::sqrt(t.side_r2 > 0.0 ? t.side_r2 : 0.0), std::sqrt(t.neck_r2)};
    for (double r : ends) {
      if (t.length_type == 3) {
        low = std::min(low, t.neck_length + (r - t.cutting_radius) * t.taper_slope);
        low = std::min(low, t.neck_length + t.taper_length + (r - t.taper_end_radius) * t.neck_slope);
      } else {
        low = std::min(low, t.neck_length + (r - t.cutting_radius) * t.neck_slope);
      }
    }
  }
  if (t.arbor_defined && t.envelope_r2 > t.neck_r2) {
    // Steps and tapers between them: never below the lowest step.
    const int n = std::min(t.arbor_steps, kMaxProfile - 1);
    for (int k = 0; k <= n; ++k) low = std::min(low, t.profile_height[k]);
  }
  if (t.square_holder) {
    const int n = std::min(t.holder_steps, kMaxHolder);
    for (int j = 0; j < n; ++j) low = std::min(low, t.holder_bottom[j]);
  }
  return low;
}

void cut_rows(int kind, int32_t first_row, int32_t last_row, BandFindings& f) {
  cut_rows(kind, first_row, last_row, f, g_ctx);
}

namespace {

// The last step cut by cut_step_rows, as its rows passes took it.
struct PreviousStep {
  bool valid = false;
  int shape = -1;
  CellContext c;
  Envelope env;
};
PreviousStep g_previous_step;

bool same_envelope(const Envelope& a, const Envelope& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void forget_previous_step() { g_previous_step.valid = false; }

void cut_step_rows(int32_t first_row, int32_t last_row, BandFindings& f, bool follows) {
  const CellContext& c = g_ctx;
  const Envelope& t = g_env;
  PreviousStep& p = g_previous_step;
  StepLines lines;
  lines.shape = run_shape_of(t, c);
  // The rows passes take the step when nothing asks for the cell loops
  // (as cut_rows_impl decides).
  const bool rows_pass = lines.shape >= 0 && !c.contact_check && no_watched_cell_in(c, first_row, last_row);
  if (rows_pass && follows && p.valid && p.shape == lines.shape && p.c.z == c.z && p.c.attr == c.attr &&
      p.c.nx == c.nx && p.c.ny == c.ny && p.c.coord == c.coord && same_envelope(p.env, t)) {
    if (lines.shape == RUN_BALL) {
      lines.before = neighbour_line(t, c, &p.c, p.shape, false);
    } else if (lines.shape == RUN_FLAT && p.c.bottom_z == c.bottom_z && (p.c.batch || p.c.watched_cell < 0) &&
               flat_height(p.c) <= flat_height(c)) {
      lines.flat_before = &p.c;
    }
  }
  if (c.contact_check)
    cut_rows_impl<CUTTER_BAND, true>(first_row, last_row, f, c, &lines);
  else
    cut_rows_impl<CUTTER_BAND, false>(first_row, last_row, f, c, &lines);
  p.valid = rows_pass;
  if (rows_pass) {
    p.shape = lines.shape;
    p.c = c;
    std::memcpy(static_cast<void*>(&p.env), &t, sizeof t);  // byte for byte, as same_envelope compares
  }
}

namespace {

// The columns every row of ball step c keeps after both neighbours' lines,
// where both run along the rows, as the rows passes would clip them (at any
// row: the row term is a zero).
void settle_row_columns(const CellContext& c, StepLines& l) {
  l.cols_known = 0;
  if (l.shape != RUN_BALL || c.nx <= 1) return;
  if ((l.before.on && l.before.dy != 0.0) || (l.after.on && l.after.dy != 0.0)) return;
  int32_t lo = c.ix0, hi = c.ix1;
  const double to_col = 1.0 / c.coord[1];
  clip_by_neighbour(l.before, c.coord, c.coord[c.iy0], to_col, lo, hi);
  clip_by_neighbour(l.after, c.coord, c.coord[c.iy0], to_col, lo, hi);
  l.cols_lo = lo;
  l.cols_hi = hi;
  l.cols_known = 1;
}

}  // namespace

#ifdef VOXMIL_AVX2_CLONES
namespace {

// The record of flat step c (that a flat run along X may hold) for the runs
// of a batch; before_plan: the record of the step before it where both are
// of one run, else null.
void make_flat_plan(const CellContext& c, FlatStepPlan& pl, const FlatStepPlan* before_plan) {
  FlatRunStep& p = pl.run;
  p.tool_x = c.tool_x;
  p.move_x = c.move_x;
  p.move_y = c.move_y;
  p.parts = flat_parts(c);
  p.line_value = c.line_value;
  p.move_zero = c.move_zero != 0;
  p.side_per_row = !p.move_zero && p.move_y == 0.0;
  const bool right = c.direction == 1;
  p.whole_own = whole_own(c, p, right, pl.own_need);
  p.whole_after = false;
  pl.after_need = -1.0;
  if (p.whole_own && before_plan && before_plan->run.whole_own)
    p.whole_after = whole_pair(c.coord, before_plan->run.tool_x, p.tool_x, right,
                               whole_columns(before_plan->run.parts, right), whole_columns(p.parts, right),
                               pl.after_need);
}

}  // namespace
#endif

void batch_lines(const CellContext* steps, int32_t first, int32_t last, int32_t count, StepLines* lines,
                 StepBrief* briefs) {
  const Envelope& t = g_env;
  if (first > last) return;
  int prev = first > 0 ? run_shape_of(t, steps[first - 1]) : -1;
  int shape = run_shape_of(t, steps[first]);
#ifdef VOXMIL_AVX2_CLONES
  // Whether the step before may be a step of a flat run along X (which only
  // the vector passes cut so), and its record where this call made it (the
  // call for the segment before may be making its own now).
  bool flat_before_run = first > 0 && flat_run_step(steps[first - 1]);
  const FlatStepPlan* before_plan = nullptr;
  FlatStepPlan made_before;
#endif
  for (int32_t i = first; i <= last; ++i) {
    const int next = i + 1 < count ? run_shape_of(t, steps[i + 1]) : -1;
    const CellContext& c = steps[i];
    StepLines& l = lines[i];
    StepBrief& b = briefs[i];
    b.iy0 = c.iy0;
    b.iy1 = c.iy1;
    b.pass = static_cast<int8_t>(!c.contact_check && (c.batch || c.watched_cell < 0) && c.nx > 1 ? shape : -1);
    b.flat = 0;
#ifdef VOXMIL_AVX2_CLONES
    const bool flat_run = flat_run_step(c);
    const bool joins = flat_run && flat_before_run && same_flat_run(c, steps[i - 1]);
    b.flat = static_cast<uint8_t>((flat_run ? kFlatRunStep : 0) | (joins ? kFlatRunJoins : 0));
    flat_before_run = flat_run;
    if (flat_run && shape == RUN_FLAT) {
      if (joins && !before_plan) {
        make_flat_plan(steps[i - 1], made_before, nullptr);
        before_plan = &made_before;
      }
      make_flat_plan(c, l.flat, joins ? before_plan : nullptr);
      before_plan = &l.flat;
    } else {
      before_plan = nullptr;
    }
#endif
    l.shape = shape;
    l.flat_before = nullptr;
    if (shape == RUN_BALL) {
      l.before = l.after = Neighbour();
      l.cols_known = 0;
    }
    if (shape == RUN_BALL && i > 0) l.before = neighbour_line(t, c, &steps[i - 1], prev, false);
    if (shape == RUN_FLAT && i > 0 && prev == RUN_FLAT) {
      // Every cell the step before handled lies at or below its flat height,
      // which is not below this one's: nothing there is left to cut.
      const CellContext& p = steps[i - 1];
      if (p.bottom_z == c.bottom_z && (p.batch || p.watched_cell < 0) && flat_height(p) <= flat_height(c))
        l.flat_before = &p;
    }
    // The last step of a batch has no step after it: its rows clip as they
    // go.
    if (shape == RUN_BALL && i + 1 < count) {
      l.after = neighbour_line(t, c, &steps[i + 1], next, true);
      settle_row_columns(c, l);
    }
    prev = shape;
    shape = next;
  }
}

void cut_batch_rows(int32_t first, int32_t last, BandFindings& f, const CellContext* steps, const StepLines* lines,
                    const StepBrief* briefs, int32_t count, int32_t lane, int32_t lanes, int32_t step_base) {
  if (first > last) return;
  if (lanes < 1) lanes = 1;
  for (int32_t i = 0; i < count;) {
#ifdef VOXMIL_AVX2_CLONES
    // The row pass of a step without a watched cell in reach or a contact
    // search, as cut_rows_impl would take it.
    const int shape = g_use_avx2 ? briefs[i].pass : -1;
    if (shape >= 0) {
      int32_t j = i + 1;
      while (j < count && briefs[j].pass == shape) ++j;
      if (shape == RUN_BALL)
        batch_rows_avx2<RUN_BALL>(first, last, f, steps + i, lines + i, briefs + i, j - i, step_base + i, lane,
                                  lanes);
      else
        batch_rows_avx2<RUN_FLAT>(first, last, f, steps + i, lines + i, briefs + i, j - i, step_base + i, lane,
                                  lanes);
      i = j;
      continue;
    }
#endif
    const CellContext& c = steps[i];
    const int32_t a = lane_row(std::max(first, c.iy0), lane, lanes), b = std::min(last, c.iy1);
    if (a <= b) {
      const int32_t cut = f.cut;
      f.cut = 0;
      if (c.contact_check)
        cut_rows_impl<CUTTER_BAND, true>(a, b, f, c, nullptr, lanes);
      else
        cut_rows_impl<CUTTER_BAND, false>(a, b, f, c, &lines[i], lanes);
      if (f.cut) note_step_cut(f, step_base + i);
      f.cut |= cut;
    }
    ++i;
  }
}

void cut_rows(int kind, int32_t first_row, int32_t last_row, BandFindings& f, const CellContext& c) {
  if (first_row > last_row) return;
  if (kind == CUTTER_RADIUS_MILL) {
    if (c.contact_check)
      cut_rows_impl<CUTTER_RADIUS_MILL, true>(first_row, last_row, f, c);
    else
      cut_rows_impl<CUTTER_RADIUS_MILL, false>(first_row, last_row, f, c);
  } else if (c.contact_check) {
    cut_rows_impl<CUTTER_BAND, true>(first_row, last_row, f, c);
  } else {
    cut_rows_impl<CUTTER_BAND, false>(first_row, last_row, f, c);
  }
}

}  // namespace engine

namespace engine {

int32_t envelope_is_monotone(const Envelope& t) {
  if (t.shape == 9) return 0;
  auto height = [&](double r2) {
    if (r2 <= t.side_r2) return bottom_corner_side(t, r2, -1.0, 0.0, t.corner_centre_height);
    double e = 0.0;
    if (outer_height(t, r2, 0.0, 0.0, 0.0, e) == ZONE_NONE) return 1e300;
    return e;
  };
  std::vector<double> radii;
  const double outer = std::sqrt(t.envelope_r2 > 0.0 ? t.envelope_r2 : 0.0);
  const int samples = 256;
  for (int i = 0; i <= samples; ++i) radii.push_back(outer * i / samples);
  auto edge = [&](double r2) {
    if (!(r2 > 0.0) || r2 > t.envelope_r2) return;
    double r = std::sqrt(r2);
    radii.push_back(r * (1.0 - 1e-9));
    radii.push_back(r);
    radii.push_back(r * (1.0 + 1e-9));
  };
  edge(t.bottom_r2);
  edge(t.flat_r2);
  edge(t.corner_end_r2);
  edge(t.side_r2);
  edge(t.neck_r2);
  edge(t.taper_end_r2);
  for (int k = 0; k < kMaxProfile; ++k) edge(t.profile_r2[k]);
  std::sort(radii.begin(), radii.end());
  double prev = -1e300;
  for (double r : radii) {
    double r2 = r * r;
    if (r2 > t.envelope_r2) break;
    double e = height(r2);
    // Heights are stored as floats: a fall below float resolution is no fall.
    if (e < prev - 1e-6 * (1.0 + std::fabs(prev))) return 0;
    if (e > prev) prev = e;
  }
  return 1;
}

}  // namespace engine
