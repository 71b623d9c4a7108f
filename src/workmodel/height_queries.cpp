// Height queries of the NC side on the work grid.
#include "workmodel/height_queries.h"

#include <algorithm>
#include <cmath>

#include "engine/check_modes.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

void (*g_hook_query_tool)(QueryTool& out) = nullptr;

namespace {

constexpr double kFarBelow = -9999999.0;

QueryTool current_tool() {
  QueryTool t;
  if (g_hook_query_tool) g_hook_query_tool(t);
  return t;
}

int arbor_check_on() { return g_check_modes.arbor != 0; }

// Program X, Y, Z to the grid's lattice frame (Z: the grid's heights).
void to_lattice(const double p[3], double out[3]) {
  const WorkGrid& g = g_work_grid;
  out[0] = p[0] + g_work_origin[0] - g.origin_x;
  out[1] = p[1] + g_work_origin[1] - g.origin_y;
  out[2] = p[2];
}

// The radius of the window the tool can touch.
double window_radius(const QueryTool& t, int arbor_check) {
  if (arbor_check) {
    if (t.square_holder && t.holder_steps > 0) {
      double w = 0;
      for (int i = 0; i < t.holder_steps && i < 8; ++i) w = std::max(w, t.step_half_width[i]);
      return w;
    }
    if (t.arbor_steps > 0) {
      int last = std::min(t.arbor_steps, 16) - 1;
      // A tapered last step of ARBOR3 reaches one step further.
      if (t.arbor_kind == 3 && t.arbor_taper[last] && last + 1 < 16) ++last;
      return std::sqrt(std::max(0.0, t.arbor_r2[last]));
    }
  }
  return std::max(t.check_radius, t.outer_radius);
}

// Height of the arbor's step profile at squared radius d2; false outside it.
bool arbor_height(const QueryTool& t, double d2, double& h) {
  int n = std::min(t.arbor_steps, 16);
  for (int i = 0; i < n; ++i) {
    if (d2 > t.arbor_r2[i]) continue;
    bool linear = t.arbor_kind == 2 || (t.arbor_kind == 3 && i > 0 && t.arbor_taper[i - 1]);
    if (!linear || i == 0) {
      h = t.arbor_height[i];
      return true;
    }
    // Rising linearly from the previous step's radius to this one's.
    double r0 = std::sqrt(t.arbor_r2[i - 1]), r1 = std::sqrt(t.arbor_r2[i]);
    double d = std::sqrt(d2);
    double f = r1 > r0 ? (d - r0) / (r1 - r0) : 1.0;
    h = t.arbor_height[i - 1] + (t.arbor_height[i] - t.arbor_height[i - 1]) * f;
    return true;
  }
  return false;
}

}  // namespace

bool query_tool_profile(const QueryTool& t, double d2, double dx, double dy, int arbor_check,
                        double& height) {
  double d = std::sqrt(d2);
  if (d2 <= t.bottom_r2) {
    if (t.shape == 6) {
      height = (t.oval_b2 > 0 && d2 < t.oval_b2) ? t.oval_a * (1 - std::sqrt(1 - d2 / t.oval_b2)) : t.oval_a;
    } else if (t.bottom_slope == 0) {
      height = 0;
    } else if (t.flat_radius > 0) {
      height = d <= t.flat_radius ? 0 : (d - t.flat_radius) * t.bottom_slope;
    } else {
      height = d * t.bottom_slope;
    }
    return true;
  }
  if (d2 <= t.corner_end_r2) {
    double c = t.corner_centre_height, r = t.corner_r, o = t.corner_centre_offset;
    if (r > 0) {
      double u = d - o;
      height = u < r ? c - std::sqrt(std::max(0.0, r * r - u * u)) : c;
    } else {
      double u = r - d + o;
      height = u < r ? c - r + std::sqrt(std::max(0.0, r * r - u * u)) : c - r;
    }
    return true;
  }
  if (d2 <= t.side_r2) {
    height = d * t.side_slope + t.side_offset;
    return true;
  }
  if (!arbor_check) return false;
  if (d2 <= t.neck_r2) {
    if (t.neck_height) {
      height = t.neck_height(d2);
      return true;
    }
    height = d * t.side_slope + t.side_offset;
    return true;
  }
  if (t.square_holder) {
    for (int i = 0; i < t.holder_steps && i < 8; ++i) {
      if (std::fabs(dx) <= t.step_half_width[i] && std::fabs(dy) <= t.step_half_width[i]) {
        height = t.step_height[i];
        return true;
      }
    }
    return false;
  }
  return arbor_height(t, d2, height);
}

static float drop_height(const QueryTool& t, int arbor_check, double x, double y, double z0) {
  const WorkGrid& g = g_work_grid;
  if (!g.z || g.nx < 1 || g.ny < 1 || !(g.pitch > 0)) return static_cast<float>(z0);
  const double p = g.pitch;
  double rw = window_radius(t, arbor_check);
  double fc0 = std::ceil((x - rw) / p), fc1 = std::trunc((x + rw) / p);
  double fr0 = std::ceil((y - rw) / p), fr1 = std::trunc((y + rw) / p);
  if (!(fc0 < g.nx) || fc1 < 0 || !(fr0 < g.ny) || fr1 < 0) return static_cast<float>(z0);
  int32_t c0 = static_cast<int32_t>(std::max(0.0, fc0));
  int32_t c1 = static_cast<int32_t>(std::min<double>(g.last_col, fc1));
  int32_t r0 = static_cast<int32_t>(std::max(0.0, fr0));
  int32_t r1 = static_cast<int32_t>(std::min<double>(g.last_row, fr1));
  // The centre column may lie off the lattice while the window overlaps it:
  // both walks start inside it.
  double fcc = std::trunc(x / p);
  int32_t cc = static_cast<int32_t>(std::clamp(fcc, -1.0, static_cast<double>(g.nx)));
  int32_t down_from = std::min(cc, c1);
  int32_t up_from = std::max(cc + 1, c0);
  const bool square = t.square_holder != 0;
  const double limit = arbor_check ? t.envelope_r2 : t.side_r2;
  float H = static_cast<float>(z0);

  auto visit = [&](int32_t col, double dy, const float* row, float start) -> bool {
    float cell = row[col];
    if (!(cell > start)) return true;
    double dx = x - col * p;
    double d = std::sqrt(dx * dx + dy * dy) - t.search_offset;
    double d2 = d <= 0 ? 0 : d * d;
    if (d2 > limit && !(arbor_check && square)) return false;  // further cells are further away
    double h;
    if (!query_tool_profile(t, d2, dx, dy, arbor_check, h)) return true;
    if (H + h < cell) H = static_cast<float>(cell - h);
    return true;
  };
  for (int32_t row = r0; row <= r1; ++row) {
    const float* line = g.z + static_cast<size_t>(row) * g.nx;
    double dy = y - row * p;
    float start = H;
    for (int32_t col = down_from; col >= c0; --col)
      if (!visit(col, dy, line, start)) break;
    start = H;
    for (int32_t col = up_from; col <= c1; ++col)
      if (!visit(col, dy, line, start)) break;
  }
  return H;
}

float get_tool_drop_height(const double point[3], double z0) {
  return drop_height(current_tool(), arbor_check_on(), point[0], point[1], z0);
}

int find_cell_above_height(const double from[3], const double to[3], double z, double out[2]) {
  const WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE || !g.z || g_run_mode > 3 || !(g.pitch > 0)) return 0;
  double a[3], b[3];
  to_lattice(from, a);
  to_lattice(to, b);
  QueryTool t = current_tool();
  float threshold = static_cast<float>(z + g_work_origin[2] - t.z_shift);
  const double p = g.pitch;
  double fc0 = std::ceil(std::min(a[0], b[0]) / p), fc1 = std::trunc(std::max(a[0], b[0]) / p);
  double fr0 = std::ceil(std::min(a[1], b[1]) / p), fr1 = std::trunc(std::max(a[1], b[1]) / p);
  if (!(fc0 < g.nx) || fc1 < 0 || !(fr0 < g.ny) || fr1 < 0) return 0;
  int32_t c0 = static_cast<int32_t>(std::max(0.0, fc0));
  int32_t c1 = static_cast<int32_t>(std::min<double>(g.last_col, fc1));
  int32_t r0 = static_cast<int32_t>(std::max(0.0, fr0));
  int32_t r1 = static_cast<int32_t>(std::min<double>(g.last_row, fr1));
  if (r0 > r1) return 0;
  for (int32_t row = r0; row <= r1; ++row) {
    const float* line = g.z + static_cast<size_t>(row) * g.nx;
    for (int32_t col = c0; col <= c1; ++col) {
      if (line[col] > threshold) {
        out[0] = g.origin_x + col * p - g_work_origin[0];
        out[1] = g.origin_y + row * p - g_work_origin[1];
        return 1;
      }
    }
  }
  return 0;
}

float get_max_height_along_move(const double from[3], const double to[3]) {
  const WorkGrid& g = g_work_grid;
  double a[3], b[3];
  to_lattice(from, a);
  to_lattice(to, b);
  QueryTool t = current_tool();
  int arbor = arbor_check_on();
  // End heights in the grid's frame, as find_cell_above_height compares them.
  double za = from[2] + g_work_origin[2] - t.z_shift;
  double zb = to[2] + g_work_origin[2] - t.z_shift;
  if (!g.z || !(g.pitch > 0)) return static_cast<float>(std::max(za, zb));
  if (a[0] == b[0] || a[1] == b[1]) {
    double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    double pm = g_settings.define.pitch_move;
    double steps = pm > 0 ? std::trunc(len / pm) : 1;
    int64_t n = static_cast<int64_t>(std::clamp(steps, 1.0, 1e7));
    float best = static_cast<float>(kFarBelow);
    for (int64_t i = 0; i <= n; ++i) {
      double x = i == n ? b[0] : a[0] + (b[0] - a[0]) * i / n;
      double y = i == n ? b[1] : a[1] + (b[1] - a[1]) * i / n;
      best = std::max(best, drop_height(t, arbor, x, y, kFarBelow));
    }
    return best;
  }
  const double p = g.pitch;
  double rw = window_radius(t, arbor);
  double fc0 = std::ceil((std::min(a[0], b[0]) - rw) / p), fc1 = std::trunc((std::max(a[0], b[0]) + rw) / p);
  double fr0 = std::ceil((std::min(a[1], b[1]) - rw) / p), fr1 = std::trunc((std::max(a[1], b[1]) + rw) / p);
  if (!(fc0 < g.nx) || fc1 < 0 || !(fr0 < g.ny) || fr1 < 0) return static_cast<float>(std::max(za, zb));
  int32_t c0 = static_cast<int32_t>(std::max(0.0, fc0));
  int32_t c1 = static_cast<int32_t>(std::min<double>(g.last_col, fc1));
  int32_t r0 = static_cast<int32_t>(std::max(0.0, fr0));
  int32_t r1 = static_cast<int32_t>(std::min<double>(g.last_row, fr1));
  float best = static_cast<float>(kFarBelow);
  for (int32_t row = r0; row <= r1; ++row) {
    const float* line = g.z + static_cast<size_t>(row) * g.nx;
    for (int32_t col = c0; col <= c1; ++col) best = std::max(best, line[col]);
  }
  return best;
}
