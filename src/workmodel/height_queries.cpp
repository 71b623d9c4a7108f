// Height queries of the NC side on the work grid.
#include "workmodel/height_queries.h"

#include <algorithm>
#include <cmath>

#include "records/check_modes.h"
#include "records/nc_frame.h"
#include "records/run_state.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "workmodel/work_grid.h"

namespace {

// Answers height questions from a snapshot: each query fills a QueryTool through the hook, works
// out which lattice nodes matter and then reads the grid without changing it. The snapshot keeps
// tool changes from mixing into a running query. Step counts are clamped here because the profile
// walks index by them: arbor steps of at most 10 keep index n + 1 inside the 12 profile entries,
// and holder steps of at most 6 fit the 7 holder entries. Tests or other callers can supply a
// different tool by replacing the hook.
void copy_current_tool(QueryTool& t) {
  const CurrentTool& c = g_current_tool;
  t.shape = c.tool.shape;
  t.bottom_r2 = c.bottom_r2;
  t.corner_end_r2 = c.corner_end_r2;
  t.side_r2 = c.side_r2;
  t.neck_r2 = c.neck_r2;
  t.envelope_r2 = c.envelope_r2;
  t.bottom_slope = c.bottom_slope;
  t.flat_radius = c.flat_radius;
  t.oval_a = c.oval_a;
  t.oval_b2 = c.oval_b2;
  t.corner_r = c.corner_r;
  t.corner_centre_offset = c.corner_centre_offset;
  t.corner_centre_height = c.corner_centre_height;
  t.side_slope = c.side_slope;
  t.side_offset = c.side_offset;
  t.cutting_radius = c.cutting_radius;
  t.outer_radius = c.outer_radius;
  t.check_radius = c.check_radius;
  t.length_type = c.length.type;
  t.neck_length = c.length.neck_length;
  t.taper_length = c.length.taper_length;
  t.neck_slope = c.neck_slope;
  t.taper_slope = c.taper_slope;
  t.taper_end_radius = c.taper_end_radius;
  t.taper_end_r2 = c.taper_end_r2;
  t.search_offset = c.tool_search_offset;
  t.z_shift = c.z_shift;
  t.arbor_defined = c.arbor.defined;
  t.arbor_kind = c.arbor.kind;
  t.arbor_steps = std::clamp<int32_t>(c.arbor.steps, 0, std::min<int32_t>(ARBOR_MAX_STEPS, 10));
  for (int k = 0; k < 12 && k < TOOL_PROFILE_ENTRIES; ++k) {
    t.arbor_taper_flag[k] = k < ARBOR_MAX_STEPS ? c.arbor.taper_flag[k] : 0;
    t.profile_height[k] = c.profile_height[k];
    t.profile_radius[k] = c.profile_radius[k];
    t.profile_r2[k] = c.profile_r2[k];
  }
  t.square_holder = c.square_holder;
  t.holder_steps = std::clamp<int32_t>(c.attachment.steps, 0, std::min<int32_t>(MTL_MAX_ATTACHMENT_STEPS, 6));
  for (int j = 0; j < 7 && j < TOOL_HOLDER_ENTRIES; ++j) {
    t.holder_bottom[j] = c.holder_bottom[j];
    t.holder_half_width[j] = c.holder_half_width[j];
  }
  t.holder_max_half_width = c.holder_max_half_width;
}

}  // namespace

void (*g_hook_query_tool)(QueryTool& out) = copy_current_tool;

namespace {

// The start value for searches of a maximum; it comes back when nothing was hit.
constexpr double kFarBelow = -9999999.0;

QueryTool current_tool() {
  QueryTool t;
  // With a null hook the query runs on a QueryTool as its own defaults leave it.
  if (g_hook_query_tool) g_hook_query_tool(t);
  return t;
}

int arbor_check_on() { return g_check_modes.arbor != 0; }

// Program X, Y, Z to the grid's lattice frame (Z: the grid's heights).
void to_lattice(const double p[3], double out[3]) {
  // In this frame node col, row lies at col * pitch, row * pitch, so window limits follow by
  // dividing by the pitch. Z is passed through without the work origin; callers add that
  // themselves.
  const WorkGrid& g = g_work_grid;
  out[0] = p[0] + g_work_origin[0] - g.origin_x;
  out[1] = p[1] + g_work_origin[1] - g.origin_y;
  out[2] = p[2];
}

// The radius of the window the tool can touch.
double window_radius(const QueryTool& t, int arbor_check) {
  // With the arbor check a square holder decides first, then the round envelope; without either,
  // or without the check, the larger of the check and outer radii applies. For the square holder
  // half its width is enough, since the window is itself square.
  if (arbor_check) {
    if (t.square_holder && t.holder_steps > 0) return t.holder_max_half_width;
    if (t.arbor_defined) return std::sqrt(std::max(0.0, t.envelope_r2));
  }
  return std::max(t.check_radius, t.outer_radius);
}

// The arbor's step profile at squared radius r2, read as the cutters read it.
double arbor_height(const QueryTool& t, double r2) {
  const double* H = t.profile_height;
  const double* R = t.profile_radius;
  const double* R2 = t.profile_r2;
  int n = std::min(t.arbor_steps, 10);
  if (t.arbor_kind == 2) {
    for (int k = 1; k <= n + 1; ++k) {
      if (r2 <= R2[k]) {
        if (k == 1) return H[0];
        if (t.arbor_taper_flag[k - 2]) {
          double span = R[k] - R[k - 1];
          // Two equal radii would divide by zero, so the step then counts as fully climbed.
          double f = span > 0.0 ? (std::sqrt(r2) - R[k - 1]) / span : 1.0;
          return H[k - 2] + (H[k - 1] - H[k - 2]) * f;
        }
        return H[k - 1];
      }
    }
  } else if (t.arbor_kind == 1 && r2 <= R2[0]) {
    return H[0];
  } else {
    for (int k = 1; k <= n; ++k) {
      if (r2 <= R2[k]) {
        double e = H[k - 1];
        if (t.arbor_kind == 1) {
          double span = R[k] - R[k - 1];
          double f = span > 0.0 ? (std::sqrt(r2) - R[k - 1]) / span : 1.0;
          e += (H[k] - H[k - 1]) * f;
        }
        return e;
      }
    }
  }
  return H[n];
}

}  // namespace

// Gives the height of the tool's underside above its tip at squared distance d2. The zones are
// tested from the centre outward, so each test may rely on the inner ones having failed: bottom,
// corner, side, then neck, arbor and square holder if the check is on. False means the tool has
// nothing at that distance, and height is then left unset.
bool query_tool_profile(const QueryTool& t, double d2, double dx, double dy, int arbor_check,
                        double& height) {
  double d = std::sqrt(d2);
  if (d2 <= t.bottom_r2) {
    if (t.shape == 6) {
      // The guard keeps the root's argument positive; from the oval's edge outward the height
      // stays at oval_a.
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
      // For a positive corner radius this is the lower arc of a circle about the corner centre.
      // With centre height 3, radius 3 and offset 5, a distance of 6.8 gives u = 1.8 and 3 - 2.4 =
      // 0.6; from u = 3 on the height is the centre's.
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
    // Length type 3 has two sections: the taper starts at the cutting radius, and beyond
    // taper_end_r2 the neck slope carries on from the taper's end.
    if (t.length_type == 3 && d2 > t.taper_end_r2)
      height = t.neck_length + t.taper_length + (d - t.taper_end_radius) * t.neck_slope;
    else if (t.length_type == 3)
      height = t.neck_length + (d - t.cutting_radius) * t.taper_slope;
    else
      height = t.neck_length + (d - t.cutting_radius) * t.neck_slope;
    return true;
  }
  if (t.arbor_defined && d2 <= t.envelope_r2) {
    height = arbor_height(t, d2);
    return true;
  }
  if (!t.square_holder) return false;
  // The square holder is judged by dx and dy separately, not by d2, because its corners reach
  // further than its half-width.
  if (std::fabs(dx) > t.holder_max_half_width || std::fabs(dy) > t.holder_max_half_width) return false;
  // The first step that covers both distances wins, so inner steps must come first in the tables.
  for (int j = 1; j <= t.holder_steps && j < 7; ++j) {
    if (std::fabs(dx) <= t.holder_half_width[j] && std::fabs(dy) <= t.holder_half_width[j]) {
      height = t.holder_bottom[j - 1];
      return true;
    }
  }
  return false;
}

// Finds the lowest tip height, not below z0, at which the tool touches no cell in its window. Each
// cell under the tool demands at least cell - h: a cell at 12 where the profile is 0.6 above the
// tip lifts the tip to 11.4. x and y are in the lattice frame.
static float drop_height(const QueryTool& t, int arbor_check, double x, double y, double z0) {
  const WorkGrid& g = g_work_grid;
  if (!g.z || g.nx < 1 || g.ny < 1 || !(g.pitch > 0)) return static_cast<float>(z0);
  const double p = g.pitch;
  double rw = window_radius(t, arbor_check);
  double fc0 = std::ceil((x - rw) / p), fc1 = std::trunc((x + rw) / p);
  double fr0 = std::ceil((y - rw) / p), fr1 = std::trunc((y + rw) / p);
  // Tested while still double, before the conversion to int32_t; the negated form also turns away
  // a value that is not a number.
  if (!(fc0 < g.nx) || fc1 < 0 || !(fr0 < g.ny) || fr1 < 0) return static_cast<float>(z0);
  int32_t c0 = static_cast<int32_t>(std::max(0.0, fc0));
  int32_t c1 = static_cast<int32_t>(std::min<double>(g.last_col, fc1));
  int32_t r0 = static_cast<int32_t>(std::max(0.0, fr0));
  int32_t r1 = static_cast<int32_t>(std::min<double>(g.last_row, fr1));
  // The centre column may lie off the lattice while the window overlaps it:
  // both walks start inside it.
  double fcc = std::trunc(x / p);
  // Clamped to one node outside on either side, so that the conversion cannot overflow and a walk
  // on the far side of the lattice simply finds no columns.
  int32_t cc = static_cast<int32_t>(std::clamp(fcc, -1.0, static_cast<double>(g.nx)));
  int32_t down_from = std::min(cc, c1);
  int32_t up_from = std::max(cc + 1, c0);
  const bool square = t.square_holder != 0;
  const double limit = arbor_check ? t.envelope_r2 : t.side_r2;
  float H = static_cast<float>(z0);

  auto visit = [&](int32_t col, double dy, const float* row, float start) -> bool {
    float cell = row[col];
    // A cell no higher than the tip at the start of the row cannot lift it where the profile lies
    // at or above the tip, so the distance and profile work is spared.
    if (!(cell > start)) return true;
    double dx = x - col * p;
    // search_offset brings cells nearer, so the tool acts that much wider; distances that become
    // negative count as the centre. dx and dy keep their true values for the square holder.
    double d = std::sqrt(dx * dx + dy * dy) - t.search_offset;
    double d2 = d <= 0 ? 0 : d * d;
    // Each walk goes away from the centre column, so the first cell past the limit ends it. A
    // square holder is exempt because its corners can lie outside the round limit.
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
    // Runs from the centre column down, and the second loop from the next column up, so no column
    // is visited twice.
    for (int32_t col = down_from; col >= c0; --col)
      if (!visit(col, dy, line, start)) break;
    start = H;
    for (int32_t col = up_from; col <= c1; ++col)
      if (!visit(col, dy, line, start)) break;
  }
  return H;
}

// The point is taken as lattice coordinates and goes in unconverted, unlike the ends of a move in
// the two queries below.
float get_tool_drop_height(const double point[3], double z0) {
  return drop_height(current_tool(), arbor_check_on(), point[0], point[1], z0);
}

// Searches the whole rectangle spanned by the two points, not just the line between them, and
// allows nothing for the tool's radius. The hit is the first in row order, neither the highest nor
// the nearest to the start, and is returned in program coordinates. On 0, out is not written.
int find_cell_above_height(const double from[3], const double to[3], double z, double out[2]) {
  const WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE || !g.z || g_run_mode > 3 || !(g.pitch > 0)) return 0;
  double a[3], b[3];
  to_lattice(from, a);
  to_lattice(to, b);
  QueryTool t = current_tool();
  // Brings the program height into the grid's frame and narrows it to float, the type of the cells
  // it is compared with.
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

// A move along one axis is sampled with the tool's real profile. A slanting move takes the highest
// cell in its rectangle widened by the tool's window, with no profile applied, so cells well off
// the path count too. With no grid, or a slanting move whose window misses it, the higher end of
// the move is returned.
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
    // A move of 10 with a pitch of 0.3 gives n = 33 and so 34 samples about 0.303 apart. At least
    // one step is kept, so a move of no length still tests its point, and the upper bound limits
    // the work for a tiny pitch.
    int64_t n = static_cast<int64_t>(std::clamp(steps, 1.0, 1e7));
    float best = static_cast<float>(kFarBelow);
    for (int64_t i = 0; i <= n; ++i) {
      // The last sample takes the end point itself, so rounding in the interpolation cannot stop
      // short of it.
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
