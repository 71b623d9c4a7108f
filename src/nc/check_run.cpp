// The check run: drives the motion generator over the whole program and
// gathers extents, lengths and the machining-time estimate.
#include "nc/check_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/control_point.h"
#include "common/arc_extents.h"
#include "plugins/progress.h"
#include "records/check_modes.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/nurbs.h"
#include "nc/preread.h"
#include "nc/transform.h"
#include "nc/alarm_list.h"
#include "nc/plugin_tools.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

CheckRunResult g_check_result;
uint8_t g_code_used_d[1000] = {};
uint8_t g_code_used_h[1000] = {};
std::vector<uint8_t> g_tool_used;
ToolSlotStats g_tool_slot_stats;
TimeSegment g_time_segment;

namespace {

constexpr double kPi = 3.14159265358979323846;

double rapid_feedrate() { return g_check_modes.rapid_feedrate; }

ToolSlot& current_slot() { return g_tool_slot_stats.slot[g_tool_slot_stats.count]; }

double norm3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Dominant axis of a travel: X when not smaller than Y and Z, else Y when
// not smaller than Z, else Z.
int dominant_axis(const double d[3]) {
  const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  if (ax >= ay && ax >= az) return 0;
  if (ay >= az) return 1;
  return 2;
}

void add_rapid_time(double t) {
  g_check_result.time1 += t;
  g_check_result.timer += t;
  current_slot().time += t;
}

bool tool_defined(int32_t n) {
  return is_tool_number(n) && static_cast<size_t>(n) < g_tool_table.tools.size() && g_tool_table.tools[n].defined;
}

// A new spindle tool: the tool-change time, and a new slot once the current
// one has booked time. The machine stops for the change, so the feed
// segment of the old tool ends here and is booked to it. The last slot is
// shared once the table is full.
void change_spindle_tool(int32_t n) {
  flush_pending_segment();
  g_spindle_tool = n;
  select_current_tool(n, 0, 0.0);
  if (current_slot().time > 0 && g_tool_slot_stats.count < TOOL_SLOT_MAX) {
    g_tool_slot_stats.count++;
    current_slot() = ToolSlot{};
  }
  current_slot().tool = n;
  g_check_result.time1 += g_machine.tool_change_time;
  g_check_result.timer += g_machine.tool_change_time;
}

void check_tool_change() {
  const int32_t pending = block_tool_request();
  if (pending == 0) return;
  const bool m06 = g_block_m_code == 6;
  const bool t_in_block = g_nc_modal.t_word != 0;
  const int32_t atc = g_machine.atc_type;
  const bool plugin = g_nc_reader_kind >= 0;
  if (tool_defined(pending)) {
    if (atc == ATC_WAIT2 && m06 && t_in_block) {
      change_spindle_tool(g_next_tool);
      g_next_tool = pending;
    } else if (atc == ATC_DIRECT || m06 || plugin) {
      g_next_tool = pending;
      change_spindle_tool(pending);
    } else if (pending != g_next_tool) {
      g_next_tool = pending;
    }
  }
  g_pending_tool = 0;
  current_slot().tool = g_spindle_tool;
}

// A point of the tool move into the extents, in machine coordinates.
void to_machine(const double p[3], double z_shift, double out[3]) {
  const int32_t normal = g_grid_axes.axis[2];
  for (int a = 0; a < 3; a++) out[a] = g_work_origin[a] + p[a];
  if (normal >= 0 && normal < 3) out[normal] -= z_shift;
}

void extend(double mx[3], double mn[3], const double hi[3], const double lo[3]) {
  for (int a = 0; a < 3; a++) {
    mx[a] = std::max(mx[a], hi[a]);
    mn[a] = std::min(mn[a], lo[a]);
  }
}

// The box the motion adds: hi/lo in machine coordinates; false when none.
bool motion_box(double hi[3], double lo[3]) {
  const double zs = g_current_tool.z_shift;
  const NcMotion& m = g_motion;
  const ToolMove& t = g_tool_move;
  if (m.type == MOTION_CW || m.type == MOTION_CCW) {
    if (!(m.length > 0)) return false;
    double bmin[3], bmax[3];
    extend_box_for_arc(g_plane_axes.first, g_plane_axes.second, g_plane_axes.normal, m.type, t.from, t.to, t.centre,
                       std::fabs(m.start_radius), m.sweep, bmin, bmax);
    to_machine(bmax, zs, hi);
    to_machine(bmin, zs, lo);
    return true;
  }
  if (m.type == MOTION_NURBS) {
    const double shift = zs - (g_nc_modal.length_comp != 0 ? g_nc_modal.tool_length : 0.0);
    bool any = false;
    for (int32_t i = 0; i < g_nurbs.point_count && i < static_cast<int32_t>(g_nurbs.x.size()); i++) {
      const double p[3] = {g_nurbs.x[i], g_nurbs.y[i], g_nurbs.z[i]};
      double q[3];
      to_machine(p, shift, q);
      if (!any) {
        std::copy(q, q + 3, hi);
        std::copy(q, q + 3, lo);
        any = true;
      } else {
        extend(hi, lo, q, q);
      }
    }
    return any;
  }
  to_machine(t.to, zs, hi);
  std::copy(hi, hi + 3, lo);
  return true;
}

void book_segment_lengths(const TimeSegment& s) {
  CheckRunResult& r = g_check_result;
  r.len2 += s.length;
  if (s.feed >= rapid_feedrate()) {
    r.lenr += s.length;
  } else {
    r.lenf += s.length;
    current_slot().cut_length += s.length;
  }
  current_slot().length += s.length;
}

void book_pending(double exit) {
  TimeSegment& s = g_time_segment;
  book_segment_lengths(s);
  book_segment_time(s.type, s.length, s.entry, s.feed, exit);
}

void start_segment(double length, double feed) {
  TimeSegment& s = g_time_segment;
  for (int a = 0; a < 3; a++) s.start[a] = g_tool_move.from[a];
  s.feed = feed;
  s.length = length;
  s.count = 1;
}

void gather_rapid() {
  flush_pending_segment();
  const ToolMove& t = g_tool_move;
  double d[3];
  for (int a = 0; a < 3; a++) d[a] = t.to[a] - t.from[a];
  const double len = norm3(d);
  if (len == 0) return;
  g_check_result.len1 += len;
  g_check_result.lenr += len;
  const int ax = dominant_axis(d);
  const double time =
      compute_move_time(std::fabs(d[ax]), 0, g_machine.rapid[ax] / 60.0, 0, g_machine.rapid_acceleration[ax]);
  add_rapid_time(time);
  current_slot().length += len;
}

// False when the move has no length: nothing else of it is gathered.
bool gather_feed_move() {
  const NcMotion& m = g_motion;
  const ToolMove& t = g_tool_move;
  const double zero[3] = {0, 0, 0};
  if (m.type == MOTION_LINE) {
    double d[3];
    for (int a = 0; a < 3; a++) d[a] = t.to[a] - t.from[a];
    const double len = norm3(d);
    if (!(len > 0)) return false;
    accumulate_feed_move(len, d, d);
  } else if (m.type == MOTION_CW || m.type == MOTION_CCW) {
    const int32_t n = g_plane_axes.normal;
    const double dn = t.to[n] - t.from[n];
    const double len = std::sqrt(m.length * m.length + dn * dn);
    if (len > 0.0001) {
      accumulate_feed_move(len, zero, zero);
    } else if (len > 0) {
      // A tiny arc joins the segment like a line.
      double d[3];
      for (int a = 0; a < 3; a++) d[a] = t.to[a] - t.from[a];
      accumulate_feed_move(len, d, d);
    } else {
      return false;
    }
  } else if (m.type == MOTION_NURBS) {
    const double len = measure_nurbs_length();
    if (!(len > 0)) return false;
    accumulate_feed_move(len, zero, zero);
  } else {
    return false;
  }
  if (m.feed > 0) {
    CheckRunResult& r = g_check_result;
    r.maxf = std::max(r.maxf, m.feed);
    r.minf = std::min(r.minf, m.feed);
    if (m.feed < rapid_feedrate()) r.maxf2 = std::max(r.maxf2, m.feed);
  }
  return true;
}

// Cycles that dwell at the bottom: a feed down the tool axis adds the dwell.
void gather_cycle_dwell() {
  const int32_t c = g_nc_modal.cycle_code;
  if (c != 76 && c != 82 && c != 88 && c != 89) return;
  if (g_motion.type != MOTION_LINE) return;
  const int32_t n = g_plane_axes.normal;
  if (!(g_tool_move.to[n] < g_tool_move.from[n])) return;
  const double d = g_nc_modal.dwell;
  g_check_result.time2 += d;
  g_check_result.timef += d;
  current_slot().time += d;
}

void gather_motion() {
  NcModalState& M = g_nc_modal;
  CheckRunResult& r = g_check_result;
  if (M.dwell_in_block) {
    flush_pending_segment();
    const double d = M.dwell;
    if (g_motion.type == MOTION_RAPID) {
      r.time1 += d;
      r.timer += d;
    } else {
      r.time2 += d;
      r.timef += d;
    }
    current_slot().time += d;
    return;
  }
  if (M.d_number > 0 && M.d_number < 1000) g_code_used_d[M.d_number] = 1;
  if (M.h_number > 0 && M.h_number < 1000) g_code_used_h[M.h_number] = 1;
  if (M.t_word >= 0 && static_cast<size_t>(M.t_word) < g_tool_used.size() && M.t_word > 0)
    g_tool_used[M.t_word] = 1;

  if (g_motion.type == MOTION_RAPID) {
    gather_rapid();
    const ToolMove& t = g_tool_move;
    if (t.to[0] == t.from[0] && t.to[1] == t.from[1] && t.to[2] == t.from[2]) return;
  } else {
    if (!gather_feed_move()) return;
    gather_cycle_dwell();
  }
  double hi[3], lo[3];
  if (!motion_box(hi, lo)) return;
  extend(r.max, r.min, hi, lo);
  if (g_motion.type >= MOTION_LINE && g_motion.feed < rapid_feedrate()) extend(r.max2, r.min2, hi, lo);
}

// Steps 3 to 6 of a motion: whether it is counted at all.
bool motion_counts() {
  NcModalState& M = g_nc_modal;
  const bool look_ahead = g_nc_config.pre_read && preread_block_is_real();
  // As in the run loop, a block that moves nothing ("T2 M06", a lone "M06")
  // changes the tool too: left to the next moving block, the change would
  // lose its M06 there and only prepare the tool.
  const bool real_motion = g_motion_handed_out && !g_block_no_motion && !look_ahead;
  while (begin_due_tool_request(real_motion)) {
    // The held block's T word is one of the program's tools, as it would
    // have been on a block counted in its place.
    const int32_t t = g_nc_modal.t_word;
    if (t > 0 && static_cast<size_t>(t) < g_tool_used.size()) g_tool_used[t] = 1;
    if (g_spindle_speed != 0) g_check_result.maxs = std::max<double>(g_check_result.maxs, g_spindle_speed);
    check_tool_change();
    end_held_tool_request();
  }
  if (!look_ahead) check_tool_change();
  if (!g_motion_handed_out || M.start_code_state == 0 || g_block_no_motion) return false;
  if (look_ahead) return false;
  if (M.last_g == 92 || M.last_g == 68) return false;
  if (g_rotation_state == 2) {
    const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
    if ((!arc && g_motion.type != MOTION_NURBS && !M.moved) || (arc && !(g_motion.length > 0))) return false;
  }
  return !hold_kept_length(true);
}

}  // namespace

bool hold_kept_length(bool motion_onto_tool_move) {
  NcModalState& M = g_nc_modal;
  if (M.g49_keep == 1) {
    if (M.last_tool_length != 0) {
      const int32_t n = g_grid_axes.axis[2] >= 0 && g_grid_axes.axis[2] < 3 ? g_grid_axes.axis[2] : 2;
      const double l = M.last_tool_length;
      g_motion.start[n] = (motion_onto_tool_move ? g_tool_move.from[n] : g_motion.start[n]) + l;
      g_motion.end[n] = (motion_onto_tool_move ? g_tool_move.to[n] : g_motion.end[n]) + l;
      if (motion_onto_tool_move) {
        g_tool_move.from[n] += l;
        g_tool_move.to[n] += l;
      } else {
        // The runs make the tool move from the motion only when they walk
        // it: the one in hand is still the last block's, which already holds
        // the length. The held block's own goes from there to its shifted
        // end, so the next move starts where the length left the tool.
        apply_motion_transform();
      }
      M.last_tool_length = 0;
    }
    return true;
  }
  if (M.g49_keep == 2) M.g49_keep = 0;
  return false;
}

double compute_move_time(double length, double vs, double vm, double ve, double g) {
  const double a = g * 9800.0;
  if (vs == 0) vs = 10.0;
  if (vm == 0) vm = 10.0;
  if (ve == 0) ve = 10.0;
  if (!(a > 0)) return vm > 0 ? length / vm : 0.0;
  const double ta = (vm - vs) / a, td = (vm - ve) / a;
  const double sa = (vs + vm) * ta / 2, sd = (vm + ve) * td / 2;
  if (sa + sd < length) return (length - sa - sd) / vm + td + ta;
  const double vp = std::sqrt(ve * ve / 2 + vs * vs / 2 + a * length);
  return (vp - ve) / a + (vp - vs) / a;
}

void book_segment_time(int32_t type, double length, double entry, double feed, double exit) {
  const TimeSegment& s = g_time_segment;
  double t;
  if (s.count == 1 && type == MOTION_LINE && length > 0) {
    double d[3];
    for (int a = 0; a < 3; a++) d[a] = s.end[a] - s.start[a];
    const int ax = dominant_axis(d);
    const double dd = std::fabs(d[ax]);
    const double r = dd / length;
    t = compute_move_time(dd, r * entry / 60, r * feed / 60, r * exit / 60, g_machine.acceleration[ax]);
  } else {
    t = compute_move_time(length, entry / 60, feed / 60, exit / 60, g_machine.acceleration[0]);
  }
  CheckRunResult& res = g_check_result;
  res.time2 += t;
  if (feed >= rapid_feedrate())
    res.timer += t;
  else
    res.timef += t;
  current_slot().time += t;
}

void accumulate_feed_move(double length, const double ds[3], const double de[3]) {
  TimeSegment& s = g_time_segment;
  double feed = g_motion.feed;
  const int32_t c = g_nc_modal.cycle_code;
  if (g_nc_modal.rigid_tap && (c == 74 || c == 84)) feed = g_nc_modal.tap_feed * g_nc_modal.tap_speed;

  if (s.length == 0) {
    start_segment(length, feed);
  } else {
    const double n1 = norm3(ds), n2 = norm3(s.last_dir);
    double angle = 0;
    if (n1 > 0 && n2 > 0) {
      double c = (ds[0] * s.last_dir[0] + ds[1] * s.last_dir[1] + ds[2] * s.last_dir[2]) / (n1 * n2);
      c = std::clamp(c, -1.0, 1.0);
      angle = std::acos(c) * 180.0 / kPi;
    }
    if (n1 == 0 || n2 == 0 || angle > g_controller.smooth_angle) {
      book_pending(0);
      s.entry = 0;
      start_segment(length, feed);
    } else if (feed == s.feed) {
      s.length += length;
      s.count++;
    } else {
      if (s.feed <= feed) {
        book_pending(s.feed);
        s.entry = s.feed;
      } else {
        book_pending(feed);
        s.entry = feed;
      }
      start_segment(length, feed);
    }
  }
  for (int a = 0; a < 3; a++) s.last_dir[a] = de[a];
  s.type = g_motion.type;
  for (int a = 0; a < 3; a++) s.end[a] = g_tool_move.to[a];
}

void flush_pending_segment() {
  if (g_time_segment.length > 0) book_pending(0);
  reset_pending_segment();
}

void reset_pending_segment() { g_time_segment = TimeSegment{}; }

void reset_check_result() {
  g_check_result = CheckRunResult{};
  reset_pending_segment();
  std::memset(g_code_used_d, 0, sizeof g_code_used_d);
  std::memset(g_code_used_h, 0, sizeof g_code_used_h);
  std::memset(g_code_used_g, 0, sizeof g_code_used_g);
  std::memset(g_code_used_m, 0, sizeof g_code_used_m);
  const int32_t last = std::max<int32_t>(tool_array_last(), g_settings.define.max_magazine);
  g_tool_used.assign(static_cast<size_t>(std::max<int32_t>(last, 0)) + 1, 0);
  g_tool_slot_stats = ToolSlotStats{};
  g_tool_slot_stats.slot[1].tool = g_spindle_tool;
}

void run_data_check(WindowHandle owner) {
  // 1. The tools in force before the run come back at its end.
  g_check_running = 1;
  const int32_t spindle_before = g_spindle_tool;
  const int32_t next_before = g_next_tool;
  // The check moves no tool: the control point stays where the user left it.
  const Vector control_before = g_control_point;

  // 2, 3. Sums, extremes and flags.
  reset_check_result();
  const bool progress = g_settings.define.progress_bar != 0;

  // 4. Open the program and reset the interpreter.
  const int32_t reader = g_nc_reader_kind;
  const bool plugin = reader >= 0 && reader < PLUGIN_SLOTS;
  const bool opened = plugin || open_nc_program(g_nc_path.c_str()) != 0;
  if (g_nc_config_auto) load_nc_config();
  if (g_nc_config.run_type_memory && !plugin) load_program_index();
  reset_interpreter();
  if (plugin) start_plugin_reader();
  if (progress) progress_begin_for_run(owner, g_nc_path.c_str(), "データチェック", "Check Data");

  // 5. Every motion of the program.
  bool used_nurbs = false;
  while (opened && g_program_end < 2) {
    next_motion();
    if (g_nc_alarm > 0) break;
    if (g_spindle_speed != 0) g_check_result.maxs = std::max<double>(g_check_result.maxs, g_spindle_speed);
    if (!motion_counts()) continue;
    apply_transforms_to_motion();
    if (g_nc_alarm > 0) break;
    if (g_motion.type == MOTION_NURBS) {
      apply_transforms_to_points();
      used_nurbs = true;
    }
    if (progress && g_subprogram_level == 0) progress_update_for_run();
    g_control_point = Vector{g_tool_move.to[0], g_tool_move.to[1], g_tool_move.to[2]};
    gather_motion();
  }

  // 6. End of the run.
  if (opened && g_nc_modal.start_code_state == 0 && g_nc_alarm == 0) g_nc_alarm = NC_ALARM_NO_START;
  close_nc_input();
  if (!(g_current_tool.temporary && g_current_tool.number == 0)) {
    g_spindle_tool = spindle_before;
    g_next_tool = next_before;
    select_current_tool(spindle_before, 0, 0.0);
  }
  flush_pending_segment();
  if (used_nurbs) free_nurbs_buffers();
  g_check_result.line_count = g_nc_line;
  if (progress) {
    if (g_subprogram_level > 0) g_subprogram_level = 0;
    progress_end_for_run();
  }
  close_alarm_list();
  g_control_point = control_before;
  g_check_running = 0;
}
