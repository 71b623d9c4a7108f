// Drives the motion generator over a program the way the run loop does, and
// formats motions in the stable form the golden lists use. Shared by the
// interpreter tests, the nc_motions driver and the bench.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/control_point.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/preread.h"
#include "nc/alarm_list.h"
#include "platform/c_locale.h"

struct NcRunResult {
  int32_t opened = 0;
  int32_t alarm = 0;          // g_nc_alarm that ended the run, 0 none
  int32_t alarm_line = 0;
  int32_t motions = 0;        // motions handed out that move or are arcs
  int32_t calls = 0;          // next_motion calls
};

// Calls each motion that moves (or is an arc or a NURBS block).
inline NcRunResult run_nc_program(const char* path, const std::function<void(const NcMotion&)>& each,
                                  int64_t max_calls = 100000000) {
  NcRunResult r;
  g_control_point = Vector{0, 0, 0};
  if (!open_nc_program(path)) return r;
  r.opened = 1;
  if (g_nc_config_auto) load_nc_config();
  if (g_nc_config.run_type_memory) load_program_index();
  reset_interpreter();
  g_run_mode = 1;
  for (int64_t i = 0; i < max_calls; i++) {
    next_motion();
    r.calls++;
    if (g_nc_alarm) {
      r.alarm = g_nc_alarm;
      r.alarm_line = g_subprogram_level == 0 ? g_nc_line : g_subprogram_stack[g_subprogram_level].line_counter;
      break;
    }
    // With PRE READ a held or look-ahead block is not cut.
    const bool look_ahead = g_nc_config.pre_read && preread_block_is_real();
    if (g_motion_handed_out && !g_block_no_motion && !look_ahead) {
      apply_motion_transform();
      const NcMotion& m = g_motion;
      bool arc = m.type == MOTION_CW || m.type == MOTION_CCW;
      bool moves = m.end[0] != m.start[0] || m.end[1] != m.start[1] || m.end[2] != m.start[2];
      if ((arc && m.sweep > 0) || moves || m.type == MOTION_NURBS) {
        r.motions++;
        if (each) each(m);
      }
      g_control_point = Vector{m.end[0], m.end[1], m.end[2]};
    }
    if (g_program_end == 2) break;
  }
  g_run_mode = 0;
  close_nc_program();
  close_alarm_list();
  return r;
}

inline const char* motion_type_name(int32_t type) {
  switch (type) {
    case MOTION_RAPID: return "G00";
    case MOTION_LINE: return "G01";
    case MOTION_CW: return "G02";
    case MOTION_CCW: return "G03";
    case MOTION_NURBS: return "NURBS";
    default: return "?";
  }
}

// Negative zero prints as 0.0000 so lists do not depend on the sign of a zero.
inline double tidy(double v) { return std::fabs(v) < 0.00005 ? 0.0 : v; }

inline std::string format_motion(const NcMotion& m) {
  char buf[512];
  int n = c_snprintf(buf, sizeof buf, "%d %s S(%.4f,%.4f,%.4f) E(%.4f,%.4f,%.4f)", m.line, motion_type_name(m.type),
                     tidy(m.start[0]), tidy(m.start[1]), tidy(m.start[2]), tidy(m.end[0]), tidy(m.end[1]),
                     tidy(m.end[2]));
  if (m.type == MOTION_CW || m.type == MOTION_CCW) {
    n += c_snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " C(%.4f,%.4f,%.4f) R(%.4f,%.4f) W%.4f",
                    tidy(m.centre[0]), tidy(m.centre[1]), tidy(m.centre[2]), tidy(m.start_radius),
                    tidy(m.end_radius), tidy(m.sweep));
  }
  c_snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " F%.4f", tidy(m.feed));
  return buf;
}
