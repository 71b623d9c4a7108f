// The current motion (g_motion, g_tool_move) walked in steps of at most a
// given length, as the test drivers and the benches cut it: each step goes to
// step(prev, point, index) with index counting from 1.
#pragma once

#include <algorithm>
#include <cmath>

#include "app/control_point.h"
#include "engine/cutter.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "workmodel/work_grid.h"

// True when the motion just handed out moves the tool (an arc that sweeps, a
// line that goes somewhere); sets g_plunge_move for it.
inline bool handed_motion_moves() {
  const double* f = g_tool_move.from;
  const double* t = g_tool_move.to;
  const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
  const bool moves = f[0] != t[0] || f[1] != t[1] || f[2] != t[2];
  if (!((arc && g_motion.sweep > 0) || (!arc && moves))) return false;
  g_plunge_move = !arc && f[0] == t[0] && f[1] == t[1] && f[2] != t[2];
  return true;
}

// One engine step of the work grid to point p (program coordinates) from prev.
inline void cut_grid_step(const double* prev, const double* p, int step_no) {
  WorkGrid& g = g_work_grid;
  g_control_point = {p[0], p[1], p[2]};
  for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a];
  g_step_position[0] = p[0] - g.origin_x;
  g_step_position[1] = p[1] - g.origin_y;
  g_step_position[2] = p[2];
  cut_tool_step(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, g.cell_area, 3, step_no,
                p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]);
}

template <class Step>
void walk_motion_steps(double step_len, Step&& step) {
  const double* from = g_tool_move.from;
  const double* to = g_tool_move.to;
  if (g_motion.type == 2 || g_motion.type == 3) {
    const PlaneAxes& ax = g_plane_axes;
    const double sweep = g_motion.sweep;
    const double r0 = g_motion.start_radius, r1 = g_motion.end_radius;
    const double length = std::fabs(sweep) * 0.5 * (std::fabs(r0) + std::fabs(r1)) +
                          std::fabs(to[ax.normal] - from[ax.normal]);
    const int n = std::max(1, static_cast<int>(std::ceil(length / step_len)));
    // Counter-clockwise is positive about the plane normal; a reversed plane
    // sense swaps the two.
    const double sign = (g_motion.type == 3 ? 1.0 : -1.0) * (g_plane_code < 0 ? -1.0 : 1.0);
    const double d1 = g_motion.start_dir[ax.first], d2 = g_motion.start_dir[ax.second];
    double prev[3] = {from[0], from[1], from[2]};
    for (int i = 1; i <= n; ++i) {
      double p[3];
      if (i == n) {
        for (int a = 0; a < 3; ++a) p[a] = to[a];
      } else {
        const double t = static_cast<double>(i) / n;
        const double ang = sign * sweep * t;
        const double r = (1 - t) * std::fabs(r0) + t * std::fabs(r1);
        p[ax.first] = g_tool_move.centre[ax.first] + r * (std::cos(ang) * d1 - std::sin(ang) * d2);
        p[ax.second] = g_tool_move.centre[ax.second] + r * (std::sin(ang) * d1 + std::cos(ang) * d2);
        p[ax.normal] = from[ax.normal] + (to[ax.normal] - from[ax.normal]) * t;
      }
      step(static_cast<const double*>(prev), static_cast<const double*>(p), i);
      for (int a = 0; a < 3; ++a) prev[a] = p[a];
    }
    return;
  }
  const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length == 0.0) return;
  const int n = std::max(1, static_cast<int>(std::ceil(length / step_len)));
  double prev[3] = {from[0], from[1], from[2]};
  for (int i = 1; i <= n; ++i) {
    double p[3];
    for (int a = 0; a < 3; ++a) p[a] = i == n ? to[a] : from[a] + d[a] * i / n;
    step(static_cast<const double*>(prev), static_cast<const double*>(p), i);
    for (int a = 0; a < 3; ++a) prev[a] = p[a];
  }
}
