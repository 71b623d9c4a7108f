// The radius-mill and scribing cutters.
#include "engine/radius_cutters.h"

#include <cmath>

#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/engine_internal.h"
#include "engine/engine_links.h"

using namespace engine;

void cut_radius_mill_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                          int32_t last_col, int32_t last_row, double pitch, double cell_area,
                          int32_t display_mode, int32_t step_no, int32_t direction, double dx,
                          double dy, double dz) {
  // The envelope does not rise outward: the window of a level line's step
  // is not cut short behind the axis, and every cell in it takes the lowest
  // envelope over the segment the axis swept (the lowest circle may pass
  // over a cell between two step positions, and over cells behind the
  // previous one). Arc steps keep their positions, as for every tool: their
  // chords would cut inside the arc.
  const int32_t type = link_motion_type();
  const bool swept = (type == 0 || type == 1) && dz == 0.0 && (dx != 0.0 || dy != 0.0);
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
