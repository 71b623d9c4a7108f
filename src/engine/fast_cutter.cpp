// The whole-block cutter. Every case computes, per cell of its swept area, the
// height h of the surface the tool leaves, and lowers the cell when h is
// below it. Cells are visited in walks along a grid row (or column) that
// stop once they leave the swept area; where the surface rises along a walk,
// a cell that is not above the last computed height is passed unseen.
#include "engine/fast_cutter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/arc_extents.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/engine_internal.h"
#include "engine/engine_links.h"

using namespace engine;

double get_envelope_height(double tip_z, double corner_centre_z, double r, double r2) {
  if (r2 <= g_env.side_r2) return cutting_part_height(r2, r, tip_z, corner_centre_z);
  return outer_part_height(r2, tip_z);
}

double get_envelope_height_sq(double tip_z, double corner_centre_z, double r2) {
  return get_envelope_height(tip_z, corner_centre_z, std::sqrt(r2), r2);
}

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The most an arc's end radius may differ from its start radius for the
// closed forms, which take the start radius all along (mm).
constexpr double kRadiusChange = 0.001;

int32_t ceil_index(double v) {
  const double c = std::ceil(v);
  return c < -2e9 ? -2000000000 : c > 2e9 ? 2000000000 : static_cast<int32_t>(c);
}
// Upper bounds round down (not toward zero), as the stepped cutter's window
// does: a bound just left of the grid must not reach column 0.
int32_t floor_index(double v) {
  const double f = std::floor(v);
  return f < -2e9 ? -2000000000 : f > 2e9 ? 2000000000 : static_cast<int32_t>(f);
}

// Which cell-update extras a case applies.
enum CaseKind { KIND_LEVEL_LINE, KIND_RAMP, KIND_G17_ARC, KIND_VERTICAL_ARC };

struct FastCut {
  BlockMove m;
  double pitch = 1.0;
  double cr = 0.0, side_r2 = 0.0, R = 0.0, R2 = 0.0;
  double C = 0.0, CE = 0.0;  // corner centres above the start's and the end's tip
  int32_t display_mode = 3;
  int32_t kind = KIND_LEVEL_LINE;
  bool rapid_marks = false;  // line cases of a rapid move with the rapid check on
  bool reproject = false;
  bool shortcut = true;      // the envelope never falls outward
  // The run's and the grid's state as the block sees it: a block that waits
  // in the queue is cut with its own copy.
  CellContext c;
  // The run reads nothing of this block and it cannot stop the run: it may
  // wait in the queue with the blocks before it. With outer_level set, only
  // where no cell of its window lies above that height (the lowest its
  // neck, arbor or side can come), as nothing else of the tool could be an
  // alarm.
  bool may_wait = false;
  bool outer_check = false;
  double outer_level = 0.0;

  const double* coord() const { return c.coord; }

  // The fast-run cell update for a cell whose surface height is h (r2: the
  // squared distance from the axis that gave it).
  void update(BandFindings& f, int32_t col, int32_t row, double h, double r2) const {
    const int64_t idx = static_cast<int64_t>(row) * c.nx + col;
    float* zp = c.z + idx;
    const float zc = *zp;
    // Nothing lies below the work's bottom.
    if (h < c.bottom_z) h = c.bottom_z;
    if (!(h < zc)) return;
    if (!c.batch && idx == c.watched_cell && (!c.watched_level_only || zc == c.watched_height)) f.watched_cut = 1;
    const float hf = static_cast<float>(h);
    *zp = hf;
    if (reproject) {
      const bool node_row = row == 0 || row == c.last_row || row % c.stride == 0;
      reproject_cell(f.changed, f.cells, idx, col, row, zc, hf,
                     node_row && (col % c.stride == 0 || col == c.last_col));
    }
    uint8_t a = g_env.cut_color_code;
    if (c.nc_line) c.nc_line[idx] = c.line_value;
    if (c.penki_marks) f.marks.push_back(idx);
    if (rapid_marks) f.marks.push_back(idx);
    f.cut = 1;
    if ((kind == KIND_LEVEL_LINE || kind == KIND_G17_ARC) && r2 > side_r2) {
      if (c.arbor_mode < 3) {
        a |= 0x01;
      } else {
        f.marks.push_back(idx);
        if (r2 <= g_env.neck_r2)
          f.taper_hit = 1;
        else if (r2 <= g_env.envelope_r2)
          f.arbor_hit = 1;
        f.alarm_paint = 1;
        // The record takes the nearest and farthest cell; kept per piece of
        // the block and merged in line order, as the cells come in one pass.
        f.touched = 1;
        const double r = std::sqrt(r2);
        if (r < f.min_radius) {
          f.min_radius = r;
          f.min_height = h - m.to[2];
        }
        if (r > f.max_radius) {
          f.max_radius = r;
          f.max_height = h - m.to[2];
        }
      }
    }
    c.attr[idx] = a;
  }
};

// Cell index of along-axis index a and across index b for a walk along
// axis (0 X: along a row, 1 Y: along a column).
inline void cell_of(int32_t axis, int32_t a, int32_t b, int32_t& col, int32_t& row) {
  if (axis == 0) {
    col = a;
    row = b;
  } else {
    col = b;
    row = a;
  }
}

// Runs line(b, findings) for every line b0..b1 of a case (rows with axis 0,
// columns with axis 1; lo..hi the window across them), split over the bands
// for a large block, or queued with the blocks before it where the block may
// wait. Each line's walk reads and writes only its own cells, so neither the
// split nor the batch changes anything in the result.
template <class Line>
void for_lines(FastCut& fc, int32_t axis, int32_t b0, int32_t b1, int32_t lo, int32_t hi, Line& line) {
  if (b0 > b1) return;
  const int64_t width = hi >= lo ? static_cast<int64_t>(hi) - lo + 1 : 1;
  bool wait = fc.may_wait;
  if (wait && fc.outer_check) {
    // The heights only fall while blocks wait: the ones read now bound the
    // ones the block will meet.
    settle_heights();
    const CellContext& c = fc.c;
    wait = axis == 0 ? window_not_above(c.z, c.nx, lo, hi, b0, b1, fc.outer_level)
                     : window_not_above(c.z, c.nx, b0, b1, lo, hi, fc.outer_level);
  }
  if (wait) {
    QueuedBlock q;
    q.first = b0;
    q.last = b1;
    q.width = width;
    q.line = std::move(line);
    queue_block(std::move(q), axis, fc.pitch);
    return;
  }
  // Cut now: after every block queued before it.
  flush_cut_steps();
  cut_lines(
      b0, b1, static_cast<int64_t>(b1 - b0 + 1) * width,
      [](void* p, int32_t first, int32_t last, BandFindings& f) {
        Line& l = *static_cast<Line*>(p);
        for (int32_t b = first; b <= last; ++b) l(b, f);
      },
      &line);
}

// The window radius of level moves (the widest part of the tool that can
// reach below the top).
double level_window_radius(double start_z) {
  const Envelope& t = g_env;
  const int32_t arbor = g_check_modes.arbor;
  if (arbor < 2) return t.cutting_radius;
  if (t.arbor_defined) {
    const double top = link_top_z();
    for (int32_t k = t.arbor_steps; k >= 1; --k) {
      if (start_z + t.profile_height[k - 1] < top) {
        if (t.arbor_kind == 2 && t.arbor_taper_flag[k - 1]) return t.profile_radius[k + 1];
        return t.profile_radius[k];
      }
    }
  }
  return t.outer_radius;
}

// Level line along one grid axis (X-parallel: axis 0, Y-parallel: axis 1).
void cut_level_axis_line(FastCut& fc, int32_t axis) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const int32_t last_a = axis == 0 ? c.last_col : c.last_row;
  const int32_t last_b = axis == 0 ? c.last_row : c.last_col;
  const double sa = fc.m.from[axis], ea = fc.m.to[axis], sb = fc.m.from[1 - axis];
  const double T = fc.m.from[2], C = fc.C, R = fc.R, R2 = fc.R2, p = fc.pitch;
  int32_t b0 = ceil_index((sb - R) / p), b1 = floor_index((sb + R) / p);
  if (b0 > last_b || b1 < 0) return;
  if (b0 < 0) b0 = 0;
  if (b1 > last_b) b1 = last_b;
  const bool forward = sa < ea;
  int32_t a0, a1;
  if (forward) {
    a0 = ceil_index(sa / p);
    a1 = floor_index((ea + R) / p);
    if (a0 < 0) a0 = 0;
    if (a1 > last_a) a1 = last_a;
  } else {
    a0 = floor_index(sa / p);
    a1 = ceil_index((ea - R) / p);
    if (a0 > last_a) a0 = last_a;
    if (a1 < 0) a1 = 0;
  }
  const int32_t step = forward ? 1 : -1;
  auto line = [=](int32_t b, BandFindings& f) {
    const double dy = sb - coord[b];
    const double dy2 = dy * dy;
    if (dy2 > R2) return;
    const double h0 = get_envelope_height(T, C, std::fabs(dy), dy2);
    bool computed = false;
    double h_prev = h0;
    for (int32_t a = a0; forward ? a <= a1 : a >= a1; a += step) {
      int32_t col, row;
      cell_of(axis, a, b, col, row);
      const float zc = c.z[static_cast<int64_t>(row) * c.nx + col];
      if (fc.shortcut && zc <= h_prev) continue;
      const double x = coord[a];
      double h, r2;
      if (forward ? x <= ea : x >= ea) {
        h = h0;
        r2 = dy2;
      } else {
        const double d2 = (x - ea) * (x - ea) + dy2;
        if (d2 > R2) {
          if (computed) break;
          continue;
        }
        h = get_envelope_height_sq(T, C, d2);
        r2 = d2;
      }
      computed = true;
      h_prev = h;
      fc.update(f, col, row, h, r2);
    }
  };
  for_lines(fc, axis, b0, b1, std::min(a0, a1), std::max(a0, a1), line);
}

// Level line in any other direction.
void cut_level_oblique_line(FastCut& fc) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const double sx = fc.m.from[0], sy = fc.m.from[1], ex = fc.m.to[0], ey = fc.m.to[1];
  const double ux = ex - sx, uy = ey - sy;
  const double L = std::sqrt(ux * ux + uy * uy);
  if (L < 0.0001) return;
  const double R = fc.R, R2 = fc.R2, p = fc.pitch, L2 = L * L;
  const double nx_ = -uy / L, ny_ = ux / L;
  const double side_x[2] = {sx + R * nx_, sx - R * nx_}, side_y[2] = {sy + R * ny_, sy - R * ny_};
  double x_lo, x_hi, y_lo, y_hi;
  if (ex < sx) {
    x_lo = ex - R;
    x_hi = std::max(side_x[0], side_x[1]);
  } else {
    x_lo = std::min(side_x[0], side_x[1]);
    x_hi = ex + R;
  }
  if (ey < sy) {
    y_lo = ey - R;
    y_hi = std::max(side_y[0], side_y[1]);
  } else {
    y_lo = std::min(side_y[0], side_y[1]);
    y_hi = ey + R;
  }
  int32_t c0 = ceil_index(x_lo / p), c1 = floor_index(x_hi / p);
  int32_t r0 = ceil_index(y_lo / p), r1 = floor_index(y_hi / p);
  if (c0 > c.last_col || c1 < 0 || r0 > c.last_row || r1 < 0) return;
  c0 = std::max(c0, 0);
  r0 = std::max(r0, 0);
  c1 = std::min(c1, c.last_col);
  r1 = std::min(r1, c.last_row);
  const float start_z = static_cast<float>(fc.m.from[2]);
  const double T = fc.m.to[2], C = fc.C, t_end = (L + R) / L;
  auto line = [=](int32_t row, BandFindings& f) {
    const double y = coord[row];
    const float* zrow = c.z + static_cast<int64_t>(row) * c.nx;
    bool computed = false;
    for (int32_t col = c0; col <= c1; ++col) {
      if (!(zrow[col] > start_z)) continue;
      const double x = coord[col];
      const double t = ((x - sx) * ux + (y - sy) * uy) / L2;
      if (t <= 0.0) continue;
      double h, r2;
      bool inside;
      if (t <= 1.0) {
        const double d = std::fabs((x - sx) * uy - (y - sy) * ux) / L;
        inside = d <= R;
        r2 = d * d;
        h = inside ? get_envelope_height(T, C, d, r2) : 0.0;
      } else if (t <= t_end) {
        r2 = (x - ex) * (x - ex) + (y - ey) * (y - ey);
        inside = r2 <= R2;
        h = inside ? get_envelope_height_sq(T, C, r2) : 0.0;
      } else {
        inside = false;
        r2 = h = 0.0;
      }
      if (!inside) {
        if (computed) break;
        continue;
      }
      computed = true;
      fc.update(f, col, row, h, r2);
    }
  };
  for_lines(fc, 0, r0, r1, c0, c1, line);
}

// A ramp in a vertical plane through a grid axis (XZ: axis 0, YZ: axis 1),
// the tool taken as a ball. Returns -1 for a move without horizontal motion.
int32_t cut_axis_ramp(FastCut& fc, int32_t axis) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const int32_t last_a = axis == 0 ? c.last_col : c.last_row;
  const int32_t last_b = axis == 0 ? c.last_row : c.last_col;
  const double sa = fc.m.from[axis], ea = fc.m.to[axis], sb = fc.m.from[1 - axis];
  const double sz = fc.m.from[2], ez = fc.m.to[2];
  const double cr = fc.cr, p = fc.pitch, CE = fc.CE;
  if (sa == ea || sz == ez) return -1;
  const double k = std::fabs(sa - ea) / std::fabs(sz - ez);
  int32_t b0 = ceil_index((sb - cr) / p), b1 = floor_index((sb + cr) / p);
  if (b0 > last_b || b1 < 0) return 0;
  b0 = std::max(b0, 0);
  b1 = std::min(b1, last_b);
  const bool descending = ez < sz, forward = ea > sa;
  const int32_t a_lo = std::max(0, ceil_index((std::min(sa, ea) - cr) / p));
  const int32_t a_hi = std::min(last_a, floor_index((std::max(sa, ea) + cr) / p));
  auto line = [=](int32_t b, BandFindings& f) {
    const double dy = sb - coord[b];
    const double dy2 = dy * dy;
    if (dy2 > fc.side_r2) return;
    const double w = std::sqrt(fc.side_r2 - dy2);
    const double s2 = g_env.corner_r2 - dy2;
    const double q = w / std::sqrt(1.0 + k * k);
    const double B = sz + cr - q * k;
    // Cells of the row: the end sphere, or the line the cylinder leaves.
    auto sphere = [&](double x, double& h) {
      const double v = s2 - (x - ea) * (x - ea);
      if (v < 0.0) return false;
      h = CE - std::sqrt(v);
      return true;
    };
    // One walk from a to the bound, with its rule for the surface.
    auto walk = [&](int32_t a_from, int32_t a_to, int32_t step, double h_start, auto&& surface) {
      if (step > 0) {
        a_from = std::max(a_from, 0);
        a_to = std::min(a_to, last_a);
      } else {
        a_from = std::min(a_from, last_a);
        a_to = std::max(a_to, 0);
      }
      bool computed = false;
      double h_prev = h_start;
      for (int32_t a = a_from; step > 0 ? a <= a_to : a >= a_to; a += step) {
        int32_t col, row;
        cell_of(axis, a, b, col, row);
        const float zc = c.z[static_cast<int64_t>(row) * c.nx + col];
        if (fc.shortcut && zc <= h_prev) continue;
        double h;
        if (!surface(coord[a], h)) {
          if (computed) break;
          continue;
        }
        computed = true;
        h_prev = h;
        fc.update(f, col, row, h, 0.0);
      }
    };
    const int32_t end_cell = floor_index(ea / p);
    if (descending) {
      int32_t first, last;
      if (!forward) {
        first = ceil_index((ea - w) / p);
        last = floor_index((sa + q) / p);
        walk(end_cell, first, -1, CE - w, [&](double x, double& h) { return sphere(x, h); });
        walk(end_cell + 1, last, +1, CE - w, [&](double x, double& h) {
          if (x <= ea + q) return sphere(x, h);
          h = B - (sa + q - x) / k;
          return true;
        });
      } else {
        first = ceil_index((sa - q) / p);
        last = floor_index((ea + w) / p);
        walk(end_cell, first, -1, CE - w, [&](double x, double& h) {
          if (x >= ea - q) return sphere(x, h);
          h = B - (x - (sa - q)) / k;
          return true;
        });
        walk(end_cell + 1, last, +1, CE - w, [&](double x, double& h) { return sphere(x, h); });
      }
    } else if (forward) {
      walk(ceil_index((sa + q) / p), floor_index((ea + w) / p), +1, B, [&](double x, double& h) {
        if (x < ea + q) {
          h = B + (x - (sa + q)) / k;
          return true;
        }
        return sphere(x, h);
      });
    } else {
      walk(floor_index((sa - q) / p), ceil_index((ea - w) / p), -1, B, [&](double x, double& h) {
        if (x > ea - q) {
          h = B + ((sa - q) - x) / k;
          return true;
        }
        return sphere(x, h);
      });
    }
  };
  for_lines(fc, axis, b0, b1, a_lo, a_hi, line);
  return 0;
}

// A ramp in any other direction, the tool taken as a ball: a tube between
// the two balls, its ends cut at the balls' silhouettes.
void cut_general_ramp(FastCut& fc) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const double sx = fc.m.from[0], sy = fc.m.from[1], sz = fc.m.from[2];
  const double ex = fc.m.to[0], ey = fc.m.to[1], ez = fc.m.to[2];
  const double cr = fc.cr, p = fc.pitch, side_r2 = fc.side_r2;
  int32_t c0 = ceil_index((std::min(sx, ex) - cr) / p), c1 = floor_index((std::max(sx, ex) + cr) / p);
  int32_t r0 = ceil_index((std::min(sy, ey) - cr) / p), r1 = floor_index((std::max(sy, ey) + cr) / p);
  if (c0 > c.last_col || c1 < 0 || r0 > c.last_row || r1 < 0) return;
  c0 = std::max(c0, 0);
  r0 = std::max(r0, 0);
  c1 = std::min(c1, c.last_col);
  r1 = std::min(r1, c.last_row);
  const double ux = ex - sx, uy = ey - sy, uz = ez - sz;
  const double L2 = ux * ux + uy * uy, L = std::sqrt(L2), L3 = std::sqrt(uz * uz + L2);
  const double auz = std::fabs(uz);
  const double a = (auz * cr / L3) / L, b = L3 * cr / L, tmax = (L + cr) / L;
  const double CS = fc.C, CE = fc.CE;
  const bool descending = ez < sz;
  const double corner_r2 = g_env.corner_r2;
  enum Rule { PASS, OUTSIDE, TUBE, SPHERE };
  // Every rule that computes a height holds only within the cutting radius
  // of the move's XY segment (the ellipses lie inside the end discs, the
  // sphere test is the end disc, the tube lies within the radius of the
  // path line): a row's cells outside that capsule are passed or outside,
  // so its walk need not look at them. Two pitches more leave the rounding
  // of t and d on the safe side.
  const double reach = std::max(cr, std::sqrt(side_r2 > 0.0 ? side_r2 : 0.0)) + 2.0 * p;
  auto capsule = [=](double y, double& lo, double& hi) {
    lo = 1e300;
    hi = -1e300;
    const double ends[2][2] = {{sx, sy}, {ex, ey}};
    for (const auto& e : ends) {
      const double v = reach * reach - (y - e[1]) * (y - e[1]);
      if (v < 0.0) continue;
      const double w = std::sqrt(v);
      lo = std::min(lo, e[0] - w);
      hi = std::max(hi, e[0] + w);
    }
    // The strip within reach of the path line, between the lines t = 0 and
    // t = 1 (neither ux nor uy is 0 here).
    double s0 = sx + ((y - sy) * ux - reach * L) / uy, s1 = sx + ((y - sy) * ux + reach * L) / uy;
    double t0 = sx - (y - sy) * uy / ux, t1 = sx + (L2 - (y - sy) * uy) / ux;
    if (s0 > s1) std::swap(s0, s1);
    if (t0 > t1) std::swap(t0, t1);
    const double a0 = std::max(s0, t0), a1 = std::min(s1, t1);
    if (a0 <= a1) {
      lo = std::min(lo, a0);
      hi = std::max(hi, a1);
    }
  };
  auto line = [=](int32_t row, BandFindings& f) {
    const double y = coord[row];
    const float* zrow = c.z + static_cast<int64_t>(row) * c.nx;
    bool computed = false;
    double lo, hi;
    capsule(y, lo, hi);
    if (!(lo <= hi)) return;
    const int32_t first = std::max(c0, ceil_index(lo / p)), last = std::min(c1, floor_index(hi / p));
    for (int32_t col = first; col <= last; ++col) {
      const double x = coord[col];
      const double t = ((x - sx) * ux + (y - sy) * uy) / L2;
      // Most cells of the box are decided by t and d alone: the other terms
      // are worked out only where a rule reads them (the same values).
      if (descending ? t < -a : t <= 0.0) continue;
      // Beyond the end ball (the last row of the tables below).
      if (descending ? !(t < 1.0 - a) && !(t < 1.0) && !(t <= tmax) : !(t <= a) && !(t < 1.0 + a) && !(t < tmax)) {
        if (computed) break;
        continue;
      }
      const double d = std::fabs((sx - x) * uy - (sy - y) * ux) / L;
      const double d2 = d * d;
      auto start_ell = [&] { return (1.0 - (t / a) * (t / a)) * side_r2; };
      auto end_ell = [&] { return (1.0 - ((t - 1.0) / a) * ((t - 1.0) / a)) * side_r2; };
      Rule rule;
      if (descending) {
        if (t < 1.0 - a) {
          rule = d > cr ? OUTSIDE : t >= 0.0 ? TUBE : d2 < start_ell() ? TUBE : PASS;
        } else if (t < 1.0) {
          if (d > cr)
            rule = OUTSIDE;
          else if (d2 <= end_ell())
            rule = SPHERE;
          else
            rule = (t >= 0.0 || d2 < start_ell()) ? TUBE : PASS;
        } else {
          rule = SPHERE;
        }
      } else {
        if (t <= a) {
          if (d > cr)
            rule = OUTSIDE;
          else if (d2 <= start_ell())
            rule = PASS;
          else
            rule = (t <= 1.0 || d2 < end_ell()) ? TUBE : SPHERE;
        } else if (t < 1.0 + a) {
          rule = d > cr ? OUTSIDE : (t >= 1.0 && !(d2 < end_ell())) ? SPHERE : TUBE;
        } else {
          rule = SPHERE;
        }
      }
      double h = 0.0;
      if (rule == SPHERE) {
        const double e2 = (x - ex) * (x - ex) + (y - ey) * (y - ey);
        if (e2 <= side_r2) {
          const double v = corner_r2 - e2;
          h = CE - std::sqrt(v > 0.0 ? v : 0.0);
        } else {
          rule = OUTSIDE;
        }
      } else if (rule == TUBE) {
        const double ct = descending ? CS - auz * t : CS + auz * t;
        // The root is at most 1, so the height is not below ct - b (rounded
        // the same way): a cell not above that keeps its height, unseen.
        if (!(ct - b < zrow[col])) {
          computed = true;
          continue;
        }
        const double v = 1.0 - d2 / side_r2;
        h = ct - b * std::sqrt(v > 0.0 ? v : 0.0);
      }
      if (rule == PASS) continue;
      if (rule == OUTSIDE) {
        if (computed) break;
        continue;
      }
      computed = true;
      fc.update(f, col, row, h, 0.0);
    }
  };
  for_lines(fc, 0, r0, r1, c0, c1, line);
}

// The window of a level XY arc: the tool's band along the arc, and the
// whole end disc (the band's box holds only the leading edge of it); with
// start_disc the whole start disc as well. False when it misses the grid.
bool g17_arc_window(const FastCut& fc, int32_t& c0, int32_t& c1, int32_t& r0, int32_t& r1,
                    bool start_disc = false) {
  const CellContext& c = fc.c;
  const BlockMove& m = fc.m;
  const double R = fc.R, p = fc.pitch, ex = m.to[0], ey = m.to[1];
  double lo[2] = {ex - R, ey - R}, hi[2] = {ex + R, ey + R};
  extend_box_for_tool_arc(m.type, m.from, m.to, m.centre, m.start_radius, m.sweep, R, lo, hi);
  lo[0] = std::min(lo[0], ex - R);
  lo[1] = std::min(lo[1], ey - R);
  hi[0] = std::max(hi[0], ex + R);
  hi[1] = std::max(hi[1], ey + R);
  if (start_disc) {
    lo[0] = std::min(lo[0], m.from[0] - R);
    lo[1] = std::min(lo[1], m.from[1] - R);
    hi[0] = std::max(hi[0], m.from[0] + R);
    hi[1] = std::max(hi[1], m.from[1] + R);
  }
  c0 = ceil_index(lo[0] / p);
  c1 = floor_index(hi[0] / p);
  r0 = ceil_index(lo[1] / p);
  r1 = floor_index(hi[1] / p);
  if (c0 > c.last_col || c1 < 0 || r0 > c.last_row || r1 < 0) return false;
  c0 = std::max(c0, 0);
  r0 = std::max(r0, 0);
  c1 = std::min(c1, c.last_col);
  r1 = std::min(r1, c.last_row);
  return true;
}

// The arc's start direction as a unit vector.
void g17_arc_start_dir(const BlockMove& m, double& sdx, double& sdy) {
  sdx = m.start_dir[0];
  sdy = m.start_dir[1];
  const double sl = std::sqrt(sdx * sdx + sdy * sdy);
  if (sl > 0.0) {
    sdx /= sl;
    sdy /= sl;
  } else {
    sdx = 1.0;
    sdy = 0.0;
  }
}

// A level line or XY arc of a radius mill. Its envelope does not rise
// outward: a cell is cut where the tool's lowest circle passes over it,
// which may lie anywhere in the tool's footprint along the move, behind the
// start as well. Each cell of the swept area takes the envelope at the
// radius where it is lowest over the distances the cell has from the axis
// during the move.
void cut_lowest_sweep(FastCut& fc) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const BlockMove& m = fc.m;
  const Envelope& t = g_env;
  const bool arc = m.type == 2 || m.type == 3;
  const double R = fc.R, R2 = fc.R2, p = fc.pitch;
  const double sx = m.from[0], sy = m.from[1], ex = m.to[0], ey = m.to[1];
  int32_t c0, c1, r0, r1;
  if (arc) {
    // The lowest circle passes over cells behind the start as well.
    if (m.from[2] > link_top_z() || !g17_arc_window(fc, c0, c1, r0, r1, true)) return;
  } else {
    if (std::hypot(ex - sx, ey - sy) < 0.0001) return;
    c0 = std::max(0, ceil_index((std::min(sx, ex) - R) / p));
    c1 = std::min(c.last_col, floor_index((std::max(sx, ex) + R) / p));
    r0 = std::max(0, ceil_index((std::min(sy, ey) - R) / p));
    r1 = std::min(c.last_row, floor_index((std::max(sy, ey) + R) / p));
    if (c0 > c1 || r0 > r1) return;
  }
  ArcPath path;
  if (arc) {
    g17_arc_start_dir(m, path.sdx, path.sdy);
    path.cx = m.centre[0], path.cy = m.centre[1], path.r = m.start_radius, path.sweep = m.sweep;
    path.cw = m.type == 2;
    path.sx = sx, path.sy = sy, path.ex = ex, path.ey = ey;
    const double el = std::hypot(ex - path.cx, ey - path.cy);
    if (el > 0.0) path.edx = (ex - path.cx) / el, path.edy = (ey - path.cy) / el;
  }
  const double T = m.to[2], C = fc.C;
  auto line = [=](int32_t row, BandFindings& f) {
    const double y = coord[row];
    bool computed = false;
    for (int32_t col = c0; col <= c1; ++col) {
      const double x = coord[col];
      double near2, far2;
      if (arc)
        arc_distances(x, y, path, near2, far2);
      else
        segment_distances(x, y, sx, sy, ex, ey, near2, far2);
      if (near2 > R2) {
        // The footprint along a line is convex: a row leaves it once.
        if (computed && !arc) break;
        continue;
      }
      computed = true;
      const double rl2 = lowest_swept_r2(t, near2, far2);
      fc.update(f, col, row, get_envelope_height(T, C, std::sqrt(rl2), rl2), rl2);
    }
  };
  for_lines(fc, 0, r0, r1, c0, c1, line);
}

// A level arc in the XY plane.
void cut_g17_arc(FastCut& fc) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const BlockMove& m = fc.m;
  if (m.from[2] > link_top_z()) return;
  const double R = fc.R, R2 = fc.R2, p = fc.pitch, r = m.start_radius;
  const double cx = m.centre[0], cy = m.centre[1], ex = m.to[0], ey = m.to[1];
  int32_t c0, c1, r0, r1;
  if (!g17_arc_window(fc, c0, c1, r0, r1)) return;
  double sdx, sdy;
  g17_arc_start_dir(m, sdx, sdy);
  const bool cw = m.type == 2;
  const double T = m.to[2], C = fc.C, sweep = m.sweep;
  const bool full_circle = sweep >= kTwoPi;
  // Surface height of a cell: 1 along the arc, 2 in the end disc, 0
  // outside the swept area.
  auto surface = [=](double x, double y, double& h, double& r2) {
    const double ux0 = x - cx, uy0 = y - cy;
    const double rho = std::sqrt(ux0 * ux0 + uy0 * uy0);
    const double delta = std::fabs(rho - r);
    if (delta > R) return 0;
    double ux = sdx, uy = sdy;
    if (rho > 0.0) {
      ux = ux0 / rho;
      uy = uy0 / rho;
    }
    double cosv = ux * sdx + uy * sdy;
    cosv = cosv < -1.0 ? -1.0 : cosv > 1.0 ? 1.0 : cosv;
    // Every angle lies within a full circle's sweep (an angle is at most
    // kTwoPi): no arc cosine is needed to place the cell along it.
    const bool along = full_circle && cosv == cosv;
    double theta = along ? 0.0 : std::acos(cosv);
    const double cross = uy * sdx - ux * sdy;
    if (!along && (cw ? cross > 0.0 : cross < 0.0)) theta = kTwoPi - theta;
    if (along || theta <= sweep) {
      r2 = delta * delta;
      h = get_envelope_height(T, C, delta, r2);
      return 1;
    }
    if (theta - sweep <= kTwoPi - theta) {
      r2 = (x - ex) * (x - ex) + (y - ey) * (y - ey);
      if (r2 > R2) return 0;
      h = get_envelope_height_sq(T, C, r2);
      return 2;
    }
    return 0;
  };
  auto line = [=](int32_t row, BandFindings& f) {
    const double y = coord[row];
    const double dy = y - cy;
    const double ady = std::fabs(dy);
    if (ady > r + R) return;
    const double h_low = ady <= r ? T : get_envelope_height(T, C, ady - r, (ady - r) * (ady - r));
    const float* zrow = c.z + static_cast<int64_t>(row) * c.nx;
    // Columns first..last in the walk's direction (step +1 or -1).
    auto walk = [&](int32_t first, int32_t last, int32_t step) {
      if (step > 0) {
        first = std::max(first, c0);
        last = std::min(last, c1);
      } else {
        first = std::min(first, c1);
        last = std::max(last, c0);
      }
      bool computed = false;
      double h_prev = h_low;
      for (int32_t col = first; step > 0 ? col <= last : col >= last; col += step) {
        if (fc.shortcut && zrow[col] <= h_prev) continue;
        const double x = coord[col];
        double h, r2;
        const int where = surface(x, y, h, r2);
        if (where == 0) {
          if (computed) break;
          continue;
        }
        computed = true;
        // The end disc's surface falls toward the end point: only cells past
        // it may raise the running height.
        if (where == 1 || (step > 0 ? x > ex : x < ex)) h_prev = h;
        fc.update(f, col, row, h, r2);
      }
    };
    const int32_t centre_col = floor_index(cx / p);
    if (ady <= r) {
      const double half = std::sqrt(r * r - dy * dy);
      const int32_t right = floor_index((cx + half) / p), left = ceil_index((cx - half) / p);
      // From each crossing of the path outward and toward the centre; the
      // inward walks meet at the centre's column.
      walk(right + 1, c1, +1);
      walk(right, centre_col + 1, -1);
      walk(left - 1, c0, -1);
      walk(left, centre_col, +1);
    } else {
      walk(centre_col + 1, c1, +1);
      walk(centre_col, c0, -1);
    }
  };
  for_lines(fc, 0, r0, r1, c0, c1, line);
}

// A G18 or G19 arc, the tool taken as a ball. Returns -1 for an arc that
// does not run monotonically along the plane's horizontal axis.
int32_t cut_vertical_arc(FastCut& fc) {
  const CellContext& c = fc.c;
  const double* coord = fc.coord();
  const BlockMove& m = fc.m;
  const int32_t h_axis = m.plane_normal == 1 ? 0 : 1;  // G18: X, G19: Y
  const int32_t n_axis = 1 - h_axis;
  double bmin[3], bmax[3];
  extend_box_for_arc(m.plane_first, m.plane_second, m.plane_normal, m.type, m.prog_from, m.prog_to, m.prog_centre,
                     m.start_radius, m.sweep, bmin, bmax);
  // Into the grid frame: the box's offsets are those of the points.
  const double shift_h = m.from[h_axis] - m.prog_from[h_axis];
  const double shift_z = m.from[2] - m.prog_from[2];
  const double xmin = bmin[h_axis] + shift_h, xmax = bmax[h_axis] + shift_h;
  const double zmin = bmin[2] + shift_z;
  if (zmin > link_top_z()) return 0;
  const double cr = fc.cr, p = fc.pitch, plane_b = m.from[n_axis];
  const int32_t last_a = h_axis == 0 ? c.last_col : c.last_row;
  const int32_t last_b = h_axis == 0 ? c.last_row : c.last_col;
  int32_t a0 = ceil_index((xmin - cr) / p), a1 = floor_index((xmax + cr) / p);
  int32_t b0 = ceil_index((plane_b - cr) / p), b1 = floor_index((plane_b + cr) / p);
  if (a0 > last_a || a1 < 0 || b0 > last_b || b1 < 0) return 0;
  a0 = std::max(a0, 0);
  b0 = std::max(b0, 0);
  a1 = std::min(a1, last_a);
  b1 = std::min(b1, last_b);
  // Orientation, in the program frame.
  const double ps = m.prog_from[h_axis], pe = m.prog_to[h_axis];
  const bool start_to_end = bmin[h_axis] == ps && bmax[h_axis] == pe;
  const bool end_to_start = bmin[h_axis] == pe && bmax[h_axis] == ps;
  if (!start_to_end && !end_to_start) return -1;
  const bool g02 = m.type == 2;
  bool over_top = start_to_end ? !g02 : g02;
  if (m.plane_normal == 0) over_top = !over_top;
  const double cch = g_env.corner_centre_height;
  const double cx = m.centre[h_axis], cz = m.centre[2], r = m.start_radius;
  // The end at xmin and the other, copied: a queued block's lines outlive
  // this call's motion.
  double lo_end[3], hi_end[3];
  std::copy(start_to_end ? m.from : m.to, (start_to_end ? m.from : m.to) + 3, lo_end);
  std::copy(start_to_end ? m.to : m.from, (start_to_end ? m.to : m.from) + 3, hi_end);
  auto handover = [=](const double* e, double w) {
    const double xe = e[h_axis], dxe = xe - cx;
    const double rho = std::sqrt(dxe * dxe + (e[2] - cz) * (e[2] - cz));
    if (dxe == 0.0 || rho == 0.0) return xe;
    return over_top ? xe - w * dxe / rho : xe + w * dxe / rho;
  };
  auto line = [=](int32_t b, BandFindings& f) {
    const double dy = plane_b - coord[b];
    if (std::fabs(dy) > cr) return;
    const double w2 = cr * cr - dy * dy, w = std::sqrt(w2);
    const double t1 = handover(lo_end, w), t2 = handover(hi_end, w);
    const double x_lo = lo_end[h_axis], x_hi = hi_end[h_axis];
    // The lowest height of each piece on this line: each root is at most
    // that of its largest argument, so no height of the piece lies below it
    // (rounded the same way). A cell not above it keeps its height, unseen.
    const double rr = over_top ? r - w : r + w;
    const double low_lo = (lo_end[2] + cch) - w, low_hi = (hi_end[2] + cch) - w;
    const double low_mid = over_top ? cz + cch : (cz + cch) - std::sqrt(rr * rr);
    for (int32_t a = std::max(a0, ceil_index((xmin - w) / p)); a <= a1; ++a) {
      const double x = coord[a];
      if (x >= xmax + w) break;
      int32_t col, row;
      cell_of(h_axis, a, b, col, row);
      const float zc = c.z[static_cast<int64_t>(row) * c.nx + col];
      double v, h;
      if (x < t1) {
        v = w2 - (x - x_lo) * (x - x_lo);
        if (v < 0.0 || !(low_lo < zc)) continue;
        h = (lo_end[2] + cch) - std::sqrt(v);
      } else if (x < t2) {
        v = rr * rr - (x - cx) * (x - cx);
        if (v < 0.0 || !(low_mid < zc)) continue;
        h = over_top ? (cz + cch) + std::sqrt(v) : (cz + cch) - std::sqrt(v);
      } else {
        v = w2 - (x - x_hi) * (x - x_hi);
        if (v < 0.0 || !(low_hi < zc)) continue;
        h = (hi_end[2] + cch) - std::sqrt(v);
      }
      fc.update(f, col, row, h, 0.0);
    }
  };
  for_lines(fc, h_axis, b0, b1, a0, a1, line);
  return 0;
}

// The ball model of ramps and vertical arcs sees no neck, arbor or holder:
// with the arbor check on, a move whose lowest tip brings one of them below
// the top is left to the stepped cutter, which checks them.
bool needs_holder_check(double lowest_tip_z) {
  const Envelope& t = g_env;
  if (g_check_modes.arbor < 2) return false;
  if (!(t.envelope_r2 > t.side_r2) && !t.square_holder) return false;
  double lowest = 1e300;
  if (t.length_type >= 2 && t.neck_r2 > t.side_r2) lowest = std::min(lowest, t.neck_length);
  if (t.arbor_defined) lowest = std::min(lowest, t.profile_height[0]);
  if (t.square_holder) lowest = std::min(lowest, t.holder_bottom[0]);
  if (lowest == 1e300) lowest = 0.0;  // an envelope wider than the cutting part, of unknown height
  return lowest_tip_z + lowest < link_top_z();
}

// Whether the block may wait in the queue: the run shows and reads nothing
// of it (result mode, no watched cell outside batch mode), it leaves no marks
// for after its cut, and nothing it cuts can be an alarm that stops or
// pauses the run there (a rapid cut with the rapid check, a cut with the
// spindle stopped, the neck, arbor or side of a level move in the material).
void decide_wait(FastCut& fc) {
  const CellContext& c = fc.c;
  fc.outer_check = false;
  fc.may_wait = g_blocks_may_wait && fc.display_mode == 3 && !fc.reproject && (c.batch || c.watched_cell < 0) && !c.penki_marks &&
                !fc.rapid_marks && !(c.rapid_mode >= 1 && c.rapid_motion) &&
                !(g_check_modes.spindle >= 1 && link_spindle_stopped());
  if (!fc.may_wait) return;
  if ((fc.kind == KIND_LEVEL_LINE || fc.kind == KIND_G17_ARC) && c.arbor_mode >= 3 && fc.R2 > fc.side_r2) {
    // Beyond the cutting part a level move's surface is the neck's or the
    // arbor's, or past them the side line (linear in the radius): none lies
    // below the lowest of these over the window's reach. A small margin
    // keeps the rounding of the computed heights on the safe side.
    const Envelope& t = g_env;
    const double T = fc.m.from[2];
    double low = t.lowest_outer;
    low = std::min(low, fc.cr * t.side_slope + t.side_offset);
    low = std::min(low, fc.R * t.side_slope + t.side_offset);
    const double level = T + low;
    if (!(level == level) || level > 1e200) {
      fc.may_wait = false;
      return;
    }
    fc.outer_check = true;
    fc.outer_level = level - 1e-6 * (1.0 + std::fabs(level));
  }
}

}  // namespace

int32_t cut_whole_block(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, int32_t last_col,
                        int32_t last_row, double pitch, int32_t display_mode) {
  // Steps still queued come first, and queued blocks of another grid or
  // tool.
  settle_queues_for_block(z, attr, nc_line, nx, ny, pitch);
  // Every result starts reset: a reader must not take the previous step's
  // contact or cut side for this block's.
  g_step_result = StepResult();
  if (display_mode == 2) reset_dirty_box();
  load_envelope();
  set_cutter_model(z, attr, nc_line, nx, ny, last_col, last_row, pitch * pitch);
  g_ctx.coord = grid_coord(pitch, nx > ny ? nx : ny);
  g_ctx.display_mode = display_mode;
  load_run_context(display_mode);
  if (g_ctx.stride < 1) g_ctx.stride = 1;

  static FastCut fc;
  fc.m = BlockMove();
  link_block_move(fc.m, g_env.z_shift);
  fc.pitch = pitch;
  fc.display_mode = display_mode;
  fc.reproject = display_mode == 2 && !g_ctx.batch && g_ctx.screen != nullptr;
  fc.shortcut = g_env.monotone != 0;
  fc.cr = g_env.cutting_radius;
  fc.side_r2 = g_env.side_r2;
  fc.C = fc.m.from[2] + g_env.corner_centre_height;
  fc.CE = fc.m.to[2] + g_env.corner_centre_height;
  fc.c = g_ctx;

  const BlockMove& m = fc.m;
  const double top = link_top_z();
  int32_t result = 0;
  if (m.type == 0 || m.type == 1) {
    fc.rapid_marks = g_check_modes.rapid > 0 && g_ctx.rapid_motion;
    if (!(m.from[2] > top && m.to[2] > top)) {
      const bool same_x = m.from[0] == m.to[0], same_y = m.from[1] == m.to[1];
      if (m.from[2] == m.to[2]) {
        fc.kind = KIND_LEVEL_LINE;
        fc.R = level_window_radius(m.from[2]);
        fc.R2 = fc.R * fc.R;
        decide_wait(fc);
        if (g_env.shape == 9)
          cut_lowest_sweep(fc);
        else if (same_y && !same_x)
          cut_level_axis_line(fc, 0);
        else if (same_x && !same_y)
          cut_level_axis_line(fc, 1);
        else
          cut_level_oblique_line(fc);
      } else {
        fc.kind = KIND_RAMP;
        fc.R = fc.cr;
        fc.R2 = fc.side_r2;
        decide_wait(fc);
        if ((same_x && same_y) || needs_holder_check(std::min(m.from[2], m.to[2])))
          result = -1;  // a plunge, or a tool whose upper parts must be checked: by steps
        else if (same_y)
          result = cut_axis_ramp(fc, 0);
        else if (same_x)
          result = cut_axis_ramp(fc, 1);
        else
          cut_general_ramp(fc);
      }
    }
  } else if (m.type == 2 || m.type == 3) {
    fc.rapid_marks = false;
    // Where a level arc starts off the tool (a modal G02/G03 without a
    // centre keeps the arc before it's centre and start direction), the walk
    // goes from the tool onto it first.
    const bool off_the_tool =
        m.plane_normal == 2 && std::hypot(m.centre[0] + m.start_radius * m.start_dir[0] - m.from[0],
                                          m.centre[1] + m.start_radius * m.start_dir[1] - m.from[1]) > kRadiusChange;
    if (std::fabs(m.end_radius - m.start_radius) > kRadiusChange || off_the_tool) {
      // An arc whose radius changes along it (compensation started or
      // cancelled on an arc): the closed forms sweep one radius. By steps.
      result = -1;
    } else if (m.plane_normal == 2) {
      fc.kind = KIND_G17_ARC;
      fc.R = level_window_radius(m.from[2]);
      fc.R2 = fc.R * fc.R;
      decide_wait(fc);
      if (g_env.shape == 9)
        cut_lowest_sweep(fc);
      else
        cut_g17_arc(fc);
    } else {
      fc.kind = KIND_VERTICAL_ARC;
      fc.R = fc.cr;
      fc.R2 = fc.side_r2;
      decide_wait(fc);
      const double lowest = std::min(std::min(m.from[2], m.to[2]), m.centre[2] - m.start_radius);
      result = needs_holder_check(lowest) ? -1 : cut_vertical_arc(fc);
    }
  }
  if (g_step_result.cut) link_mark_work_shaped();
  return result;
}
