// The NURBS walk: each used knot span sampled at the move pitch, each sample a step.
#include <cmath>

#include "app/control_point.h"
#include "app/command_line.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "engine/alarms.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nurbs.h"
#include "records/run_state.h"
#include "tables/controller_table.h"

namespace run_detail {

namespace {

// A curve that does not start where the tool stands: the tool feeds there
// in a straight line first, stepped as a line of the program (and written
// so by the optimizer), rather than jumping to the first sample in one
// step that cuts only where it ends. at is where the tool stands, and where
// it stands after. Returns 1 when the run must end.
int32_t walk_to_curve_start(WindowHandle window, bool fast, int32_t first, int32_t last, double at[3]) {
  int32_t k = first;
  while (k <= last && !nurbs_span_is_used(k)) ++k;
  if (k > last) return 0;
  const ToolMove stands = g_tool_move;
  for (int a = 0; a < 3; ++a) g_tool_move.to[a] = at[a];
  double p[3];
  nurbs_point(k, g_nurbs.knots[k], p);
  for (int a = 0; a < 3; ++a) g_motion.end[a] = p[a];
  apply_motion_transform();
  const ToolMove& tm = g_tool_move;
  const double d[3] = {tm.to[0] - tm.from[0], tm.to[1] - tm.from[1], tm.to[2] - tm.from[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (g_nc_alarm > 0 || length < g_controller.half_increment) {
    g_tool_move = stands;
    return g_nc_alarm > 0 ? 1 : 0;
  }
  g_motion.type = MOTION_LINE;
  g_plunge_move = d[0] == 0.0 && d[1] == 0.0;
  g_move_length = length;
  const int64_t n = line_step_count(length);
  g_step_length = length / n;
  g_control_point = Vector{tm.to[0], tm.to[1], tm.to[2]};
  const int32_t end = walk_steps(window, fast, n);
  for (int a = 0; a < 3; ++a) at[a] = tm.to[a];
  g_motion.type = MOTION_NURBS;
  g_plunge_move = 0;
  return end;
}

}  // namespace

int32_t walk_nurbs(WindowHandle window, bool fast) {
  const double pitch = move_pitch();
  const int32_t first = nurbs_first_span();
  const int32_t last = nurbs_last_span();
  double prev[3] = {g_tool_move.from[0], g_tool_move.from[1], g_tool_move.from[2]};
  if (walk_to_curve_start(window, fast, first, last, prev)) {
    g_motion.type = 0;
    return 1;
  }
  bool end_run = false;
  for (int32_t k = first; k <= last && !end_run; ++k) {
    if (!nurbs_span_is_used(k)) continue;
    const double t0 = g_nurbs.knots[k], t1 = g_nurbs.knots[k + 1];
    const int64_t n = step_count_of(measure_nurbs_span(k) / pitch + 1.0);
    for (int64_t s = 1; s <= n; ++s) {
      const double t = s == n ? t1 : t0 + s * (t1 - t0) / n;
      double p[3];
      nurbs_point(k, t, p);
      for (int a = 0; a < 3; ++a) g_motion.end[a] = p[a];
      apply_motion_transform();
      if (g_nc_alarm > 0) {
        end_run = true;
        break;
      }
      // Each chord from sample to sample is stepped as a line of the
      // program (which the optimized NC writes it as): one step when it is
      // within the move pitch, more where the samples lie further apart.
      const double q[3] = {g_tool_move.to[0], g_tool_move.to[1], g_tool_move.to[2]};
      const double d[3] = {q[0] - prev[0], q[1] - prev[1], q[2] - prev[2]};
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const int64_t m = line_step_count(len);
      g_step_length = len / m;
      // The last sample of the curve counts as the move's last step for the redraw.
      const bool last_sample = k == last && s == n;
      const double from[3] = {prev[0], prev[1], prev[2]};
      const double step[3] = {d[0] / m, d[1] / m, d[2] / m};
      g_motion.type = MOTION_LINE;
      for (int64_t j = 1; j <= m; ++j) {
        for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a];
        double at[3];
        for (int a = 0; a < 3; ++a) at[a] = j == m ? q[a] : from[a] + j * step[a];
        g_control_point = Vector{at[0], at[1], at[2]};
        const double vec[3] = {at[0] - prev[0], at[1] - prev[1], at[2] - prev[2]};
        for (int a = 0; a < 3; ++a) prev[a] = at[a];
        if (cut_one_step(window, fast, j, last_sample && j == m ? j : m + 1, vec)) {
          end_run = true;
          break;
        }
      }
      g_motion.type = MOTION_NURBS;
      if (end_run) break;
    }
  }
  g_motion.type = 0;
  if (end_run || g_run_stop_requested) return 1;
  if (g_step_kind == STEP_ALARM && decide_interference_stop()) return 1;
  return 0;
}

}  // namespace run_detail
