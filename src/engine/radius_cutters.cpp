// The radius-mill and scribing cutters.
#include "engine/radius_cutters.h"

#include <cmath>

#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/engine_internal.h"
#include "engine/engine_links.h"

using namespace engine;

namespace {

// How the axis moved in a level step of an XY arc, from tool - step to tool.
enum class ArcStep { kStamp, kSegment, kArc };

// The arc of a level step of an XY arc into a. A step whose ends both lie
// on the block's arc (or, where its radius changes, on the spiral the step
// walk follows, its radius growing with the angle) follows that arc: where
// the radius changes, the circle through the step's ends and the spiral's
// point halfway between them. A step that does not (a piece of a longer
// step, the way onto an arc that starts off the tool) is cut along its
// line, as the walk moves it. A step turning more than a sixth of a circle
// or against the arc's sense keeps the step cut at its end.
ArcStep level_arc_step(double dx, double dy, ArcPath& a) {
  double c[2], rs, re, sweep, sd[2];
  if (!link_xy_arc(c, &rs, &re, &sweep, sd)) return ArcStep::kStamp;
  double tip[3];
  link_tool_tip(tip, 0.0);
  const double x1 = tip[0], y1 = tip[1], x0 = x1 - dx, y0 = y1 - dy;
  const double ax = x0 - c[0], ay = y0 - c[1], bx = x1 - c[0], by = y1 - c[1];
  const double r0 = std::sqrt(ax * ax + ay * ay), r1 = std::sqrt(bx * bx + by * by);
  if (r0 == 0.0 || r1 == 0.0) return ArcStep::kSegment;
  constexpr double kOnArc = 1e-6;  // mm, and in the cosine of the angle
  const bool spiral = std::fabs(rs - re) > 1e-9;
  auto on_arc = [&](double ux, double uy, double rho) {
    if (!spiral) return std::fabs(rho - rs) <= kOnArc;
    const double t = (rho - rs) / (re - rs);
    if (t < -kOnArc || t > 1.0 + kOnArc) return false;
    return std::fabs((ux * sd[0] + uy * sd[1]) / rho - std::cos(t * sweep)) <= kOnArc;
  };
  if (!on_arc(ax, ay, r0) || !on_arc(bx, by, r1)) return ArcStep::kSegment;
  const double cross = ax * by - ay * bx, dot = ax * bx + ay * by;
  const double turn = std::atan2(std::fabs(cross), dot);
  const bool cw = link_motion_type() == 2;
  if (turn > kArcFullTurn / 6.0 || (cross < 0.0) != cw) return ArcStep::kStamp;
  a.cw = cw;
  a.sx = x0, a.sy = y0, a.ex = x1, a.ey = y1;
  if (!spiral || std::fabs(r1 - r0) <= kOnArc * 1e-3) {
    a.cx = c[0], a.cy = c[1], a.r = 0.5 * (r0 + r1);
    a.sdx = ax / r0, a.sdy = ay / r0, a.edx = bx / r1, a.edy = by / r1, a.sweep = turn;
    return ArcStep::kArc;
  }
  // The spiral's point halfway, and the circle through it and the ends
  // (worked from the step's start, where the three lie close together).
  double mx = ax / r0 + bx / r1, my = ay / r0 + by / r1;
  const double ml = std::sqrt(mx * mx + my * my);
  if (ml == 0.0) return ArcStep::kStamp;
  const double rm = 0.5 * (r0 + r1);
  const double px = c[0] + rm * mx / ml - x0, py = c[1] + rm * my / ml - y0;
  const double d = 2.0 * (dx * py - dy * px);
  if (std::fabs(d) < 1e-12) return ArcStep::kSegment;
  const double p2 = px * px + py * py, q2 = dx * dx + dy * dy;
  const double ox = (py * q2 - dy * p2) / d, oy = (dx * p2 - px * q2) / d;
  const double ux = -ox, uy = -oy, vx = dx - ox, vy = dy - oy;  // the ends from the circle's centre
  const double r = std::sqrt(ux * ux + uy * uy);
  const double fit_cross = ux * vy - uy * vx;
  if (r == 0.0 || (fit_cross < 0.0) != cw) return ArcStep::kStamp;
  a.cx = x0 + ox, a.cy = y0 + oy, a.r = r;
  const double rv = std::sqrt(vx * vx + vy * vy);
  a.sdx = ux / r, a.sdy = uy / r, a.edx = vx / rv, a.edy = vy / rv;
  a.sweep = std::atan2(std::fabs(fit_cross), ux * vx + uy * vy);
  return ArcStep::kArc;
}

}  // namespace

void cut_radius_mill_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                          int32_t last_col, int32_t last_row, double pitch, double cell_area,
                          int32_t display_mode, int32_t step_no, int32_t direction, double dx,
                          double dy, double dz) {
  // The envelope does not rise outward: the window of a level step is not
  // cut short behind the axis, and every cell in it takes the lowest
  // envelope over the path the axis swept in the step, the segment of a
  // line or the piece of an arc (the lowest circle may pass over a cell
  // between two step positions, and over cells behind the previous one).
  const int32_t type = link_motion_type();
  const bool level = dz == 0.0 && (dx != 0.0 || dy != 0.0);
  g_ctx.swept_arc = 0;
  bool swept = level && (type == 0 || type == 1);
  if (level && (type == 2 || type == 3)) {
    const ArcStep along = level_arc_step(dx, dy, g_ctx.arc);
    swept = along != ArcStep::kStamp;
    g_ctx.swept_arc = along == ArcStep::kArc ? 1 : 0;
  }
  // prepare_step resets the results (also when the tip is above the work).
  if (!prepare_step(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, display_mode, step_no,
                    swept ? 0 : direction, dx, dy, false, swept))
    return;
  static BandFindings findings;
  begin_findings(findings);
  cut_rows(CUTTER_RADIUS_MILL, g_ctx.iy0, g_ctx.iy1, findings);
  merge_findings(findings);
  apply_marks(findings);
  finish_step(g_ctx.iy1 - g_ctx.iy0 + 1);
}

void cut_kegaki_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t display_mode, int32_t step_no) {
  // A rapid move scribes nothing and leaves the previous step's results to
  // the run loop, as if no step had been cut.
  if (link_motion_type() == 0 || link_feed_is_rapid()) return;
  // The scriber only writes the volumes; the other findings (hits, contact,
  // cut side) stay those of the previous step.
  g_step_result.removed_volume = 0.0;
  g_step_result.removed_moment = 0.0;
  if (display_mode == 1 || (display_mode == 2 && step_no == 1)) reset_dirty_box();
  load_envelope();
  load_run_context(display_mode);
  const float* ref = link_reference_heights(z);
  if (!ref) return;  // no heights from before the run: nothing to scribe against

  int32_t nx, ny;
  double pitch, cell_area;
  link_grid_sizes(&nx, &ny, &pitch, &cell_area);
  if (nx <= 0 || ny <= 0 || pitch <= 0.0) return;
  const int32_t last_col = nx - 1, last_row = ny - 1;
  double pos[3];
  link_tool_tip(pos, g_env.z_shift);
  const double rc = g_env.cutting_radius;
  int32_t ix0 = static_cast<int32_t>(std::ceil((pos[0] - rc) / pitch));
  int32_t ix1 = static_cast<int32_t>(std::floor((pos[0] + rc) / pitch));
  int32_t iy0 = static_cast<int32_t>(std::ceil((pos[1] - rc) / pitch));
  int32_t iy1 = static_cast<int32_t>(std::floor((pos[1] + rc) / pitch));
  if (ix0 >= nx || ix1 < 0 || iy0 >= ny || iy1 < 0) return;
  if (ix0 < 0) ix0 = 0;
  if (iy0 < 0) iy0 = 0;
  if (ix1 > last_col) ix1 = last_col;
  if (iy1 > last_row) iy1 = last_row;
  if (ix0 > ix1 || iy0 > iy1) return;

  set_cutter_model(z, attr, nc_line, nx, ny, last_col, last_row, cell_area);
  const double* coord = grid_coord(pitch, nx > ny ? nx : ny);
  g_ctx.coord = coord;
  g_ctx.display_mode = display_mode;
  const int32_t stride = g_ctx.stride > 0 ? g_ctx.stride : 1;
  const bool paint_only = g_env.pen == 0 && g_env.flute_length == 0.0;
  const float depth = static_cast<float>(g_env.flute_length);
  static BandFindings f;
  begin_findings(f);
  bool any_cut = false;
  double volume = 0.0;
  for (int32_t row = iy0; row <= iy1; ++row) {
    const bool edge_row = row == 0 || row == last_row;
    const double w = edge_row ? cell_area * 0.5 : cell_area;
    const bool node_row = edge_row || (row / stride) * stride == row;
    const double ty = pos[1] - coord[row];
    const double dy2 = ty * ty;
    bool inside_seen = false;
    double row_volume = 0.0;
    for (int32_t col = ix0; col <= ix1; ++col) {
      const double tx = pos[0] - coord[col];
      if (tx * tx + dy2 > g_env.envelope_r2) {
        if (inside_seen) break;
        continue;
      }
      inside_seen = true;
      const int64_t idx = static_cast<int64_t>(row) * nx + col;
      float target = static_cast<float>(ref[idx] - depth);
      if (target < g_ctx.bottom_z) target = g_ctx.bottom_z;
      const float zc = z[idx];
      if (zc < target) continue;
      if (paint_only)
        attr[idx] |= 0x01;
      else if (g_ctx.fast_run)
        attr[idx] = g_env.cut_color_code;
      else
        attr[idx] = static_cast<uint8_t>((attr[idx] & ~0x4Fu) | g_env.cut_color_code);
      if (nc_line) nc_line[idx] = g_ctx.line_value;
      any_cut = true;
      double v = (static_cast<double>(zc) - target) * w;
      if (col == 0 || col == last_col) v *= 0.5;
      row_volume += v;
      if (!g_ctx.batch) {
        if (idx == g_ctx.watched_cell && (!g_ctx.watched_level_only || zc == g_ctx.watched_height))
          f.watched_cut = 1;
        z[idx] = target;
        if (display_mode != 3)
          reproject_cell(f.changed, f.cells, idx, col, row, zc, target,
                         node_row && (col % stride == 0 || col == last_col));
      } else {
        z[idx] = target;
      }
    }
    volume += row_volume;
  }
  g_step_result.removed_volume = volume;
  g_step_result.scribed = any_cut ? 1 : 0;
  if (f.watched_cut) link_set_watched_cut();
  link_merge_changed_box(f);
  if (any_cut) link_mark_work_shaped();
}
