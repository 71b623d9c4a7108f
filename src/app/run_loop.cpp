// The normal and the fast run loop: block by block through the interpreter,
// each move walked in interpolation steps (or, in the fast loop, cut whole
// where it can be), each step handed to the engine.
#include "app/run_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/instance_sync.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/mouse_modes.h"
#include "app/run_loop_internal.h"
#include "app/window_helpers.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/tool_length_report.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/preread.h"
#include "nc/alarm_list.h"
#include "ncout/editor_link.h"
#include "nc/plugin_tools.h"
#include "ncout/cut_data.h"
#include "ncout/opt_nc.h"
#include "platform/c_locale.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/status_panels.h"
#include "workmodel/dmf_file.h"
#include "workmodel/screen_points.h"
#include "workmodel/work_grid.h"

namespace run_detail {

bool sound_on() { return g_settings.define.sound != 0 && g_run_mode < RUN_RESULT; }

bool sync_mode_on() { return g_settings.sync.sync_mode != SYNC_MODE_OFF; }

// A key counts when it is down now or was pressed since the last look: a tap
// shorter than one step of the run would otherwise slip between two looks.
bool key_down_or_tapped(int vk) { return (get_async_key_state(vk) & 0x8001) != 0; }

void forget_run_key_presses() {
  get_async_key_state(g_settings.define.escape_key);
  get_async_key_state(g_settings.define.stop_key);
}

// The escape key counts only without a SYNC MODE and while the main window is in front.
bool escape_key_down(WindowHandle window) {
  if (sync_mode_on()) return false;
  if (get_foreground_window() != window) return false;
  return key_down_or_tapped(g_settings.define.escape_key);
}

// The line of the running block within its own file.
int32_t running_file_line() {
  return g_subprogram_level == 0 ? g_nc_line : g_subprogram_stack[g_subprogram_level].line_counter;
}

void show_block() {
  g_editor_line = running_file_line();
  if (g_batch_mode) return;
  if (g_run_mode < RUN_RESULT) g_block_status_mode = BLOCK_STATUS_RUN;
  show_block_status();
}

void escape_stop() {
  stop_sounds();
  g_run_stop_requested = 1;
  if (g_quit_after_batch_run) g_exit_code = -1;
}

double move_pitch() {
  const double p = g_settings.define.pitch_move;
  // An automatic move pitch follows the work pitch and its factor below the
  // range the settings allow; steps finer than the finest cell add nothing.
  return p > 0.0 ? std::max(p, PITCH_MIN) : (g_work_grid.pitch > 0.0 ? g_work_grid.pitch : 1.0);
}

int64_t line_step_count(double length) {
  int64_t n = step_count_of(std::ceil(length / move_pitch() - 1e-12));
  // A scribing tool steps at most half its diameter.
  if (g_current_tool.tool.shape == TOOL_KEGAKI && g_current_tool.tool.diameter > 0.0f) {
    const int64_t least = step_count_of(2.0 * length / g_current_tool.tool.diameter + 0.99);
    if (n < least) n = least;
  }
  return n;
}

double move_length(bool line, const double d[3], const ToolMove& tm) {
  if (line) return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  double rise = 0.0;
  if (g_rotation_state == 2) {
    for (int a = 0; a < 3; ++a) rise += d[a] * tm.arc_normal[a];
  } else {
    rise = d[g_plane_axes.normal];
  }
  return std::sqrt(rise * rise + g_motion.length * g_motion.length);
}

}  // namespace run_detail

using namespace run_detail;

namespace {

struct RunFrame {
  WindowHandle window = nullptr;
  bool fast = false;
  bool ended_alarm_kind = false;  // set at the end: the last kind was STEP_ALARM
};

// Loop control inside a block.
enum class Flow { kNextBlock, kEndRun, kPause };

// The block's M code as the optimized NC takes it: its subprograms and
// cycles are written out in place, so their calls and returns are not.
int32_t output_m_code() { return g_block_m_call ? -1 : g_block_m_code; }

bool block_has_words() { return output_m_code() >= 0 || g_spindle_speed != 0 || g_nc_modal.t_word != 0; }

// The block's T word and M code (and, with speed, its S word) as a line of
// the optimized NC.
void write_block_words(bool speed) {
  if (g_settings.optimize.opt_nc <= 0) return;
  flush_opt_nc();
  if (!g_opt_nc_file) return;
  if (g_nc_modal.t_word != 0) c_fprintf(g_opt_nc_file, "T%02d", g_nc_modal.t_word);
  if (output_m_code() >= 0) c_fprintf(g_opt_nc_file, "M%02d", output_m_code());
  if (speed && g_spindle_speed != 0) c_fprintf(g_opt_nc_file, "S%d", g_spindle_speed);
  std::fputs("\n", g_opt_nc_file);
}


// The no-cut and cut rules of the step kind, with their looping sounds.
void judge_step_kind(bool cut_or_contact, bool rapid_move, int32_t removed_cut, bool contact_only_opt) {
  const StepResult& s = g_step_result;
  if (!cut_or_contact) {
    const int32_t want = rapid_move ? STEP_AIR_RAPID : STEP_AIR_FEED;
    if (g_step_kind != want) {
      if (g_step_kind == STEP_CUTTING && sound_on()) play_loop(g_sound_aircut1);
      g_step_kind = want;
    }
    return;
  }
  bool alarm = false;
  if (g_check_modes.rapid >= 1 && (rapid_move || g_motion.feed >= g_check_modes.rapid_feedrate) &&
      !(g_optimize_run && contact_only_opt))
    alarm = true;
  if (g_check_modes.spindle >= 1 && g_spindle_dir == 0 && removed_cut) alarm = true;
  if (s.arbor_hit || s.taper_hit || s.attachment_hit || s.over_length_hit || s.over_chip_hit || g_tool_limit_hit)
    alarm = true;
  if (alarm) {
    g_step_kind = STEP_ALARM;
  } else if (g_step_kind != STEP_CUTTING) {
    if (sound_on()) play_loop(g_sound_cutting1);
    g_step_kind = STEP_CUTTING;
  }
}

void redraw_step(const double* point) {
  if (g_batch_mode) return;
  redraw_cut(point);
}

void move_tool_image_to(const double* point) {
  if (g_batch_mode || !g_tool_display || g_run_mode >= RUN_RESULT) return;
  move_tool_to(point);
}

// Tool limit record of the spindle tool against this step's removal.
void check_tool_limit(const double* point) {
  const int32_t t = g_spindle_tool;
  if (t < 0 || static_cast<size_t>(t) >= g_tool_table.limits.size()) return;
  const ToolLimitRecord& lim = g_tool_table.limits[t];
  const int32_t side = g_step_result.cut_side;
  if (lim.type == 0 || side < 0 || side > 3 || !(lim.value[side] > 0.0f)) return;
  double compared = g_removal_per_length;
  bool exceeded;
  if (lim.type == 1 || lim.type == 11) {
    exceeded = lim.value[side] < g_removal_per_length;
  } else {
    g_removal_rate = g_motion.feed * g_removal_per_length / 60.0;
    compared = g_removal_rate;
    exceeded = g_removal_rate > lim.value[side];
  }
  if (!exceeded) return;
  if (lim.type == 1 || lim.type == 2) {
    g_tool_limit_hit = 1;
    g_interference_record.tool = t;
    for (int a = 0; a < 3; ++a) g_interference_record.position[a] = point[a];
    g_overload_cut_side = side;
    return;
  }
  if (!g_limit_trace.file) open_limit_trace(t);
  if (!g_limit_trace.file) return;
  c_fprintf(g_limit_trace.file, "%d:X%fY%fZ%f:%f", g_nc_line, point[0], point[1], point[2], compared);
  std::fputs(side == 1 ? "(V)\n" : side == 2 ? "(U)\n" : side == 3 ? "(D)\n" : "(A)\n", g_limit_trace.file);
  g_limit_trace.line_count++;
}

}  // namespace

namespace run_detail {

// One interpolation step to the control point already set; i of n.
// Returns 1 when the walk must be left (interference stop or escape).
int32_t cut_one_step(WindowHandle window, bool fast, int64_t i, int64_t n, const double* step_vec, bool same_move) {
  WorkGrid& g = g_work_grid;
  const double point[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
  g_step_position[0] = point[0] - g.origin_x;
  g_step_position[1] = point[1] - g.origin_y;
  g_step_position[2] = point[2];
  const int32_t pump_stamp = g_pump_stamp;
  if (g_pump_enabled) {
    flush_held_redraws_for_pump();
    pump_messages();
  }
  // No message was taken: nothing but the cutter changed the work since the
  // step before.
  g_step_follows_previous = g_pump_stamp == pump_stamp ? 1 : 0;
  g_step_of_same_move = same_move && g_step_follows_previous ? 1 : 0;
  const int32_t mode = g_run_mode;
  if (mode == RUN_RESULT) {
    cut_tool_step(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, g.cell_area, RUN_RESULT, 0,
                  step_vec[0], step_vec[1], step_vec[2]);
  } else {
    show_position_cells(i == 1);
    // The steps' redraws wait for the next frame: so can the cells' points.
    g_points_left_for_later = redraws_held() ? 1 : 0;
    cut_tool_step(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, g.cell_area, mode,
                  step_number_of(i), step_vec[0], step_vec[1], step_vec[2]);
    g_points_left_for_later = 0;
  }
  return finish_one_step(window, fast, i, n, point);
}

// What the run does after step i of n to point has been cut.
// Returns 1 when the walk must be left (interference stop or escape).
int32_t finish_one_step(WindowHandle window, bool fast, int64_t i, int64_t n, const double* point) {
  const int32_t mode = g_run_mode;
  const StepResult& s = g_step_result;
  if (g_step_length > 0.0) {
    g_removal_per_length = s.removed_volume / g_step_length;
    g_moment_per_length = s.removed_moment / g_step_length;
  }
  // A scribing tool cuts where it marked the work, wherever the tip stands
  // (written as an escape, its feed would scribe nothing), and nowhere
  // else: it sets no cut or contact of its own, so those are another
  // tool's, or another program's.
  const bool scriber = g_current_tool.tool.shape == TOOL_KEGAKI;
  const bool cut = scriber ? s.scribed != 0 : s.cut != 0;
  const bool contact = !scriber && s.contact;
  if (!fast) {
    if (g_optimize_run)
      // Each sample of a curve is a move of its own.
      output_nc_block((cut || contact) ? 1 : 0, g_motion.type == MOTION_NURBS ? 1 : step_number_of(i));
    else if (g_motion.type > 0 && s.cut)
      check_tool_limit(point);
  }
  // The spindle check looks at what the cutters lowered, which a scriber
  // never reports.
  judge_step_kind(cut || contact, g_motion.type == MOTION_RAPID, scriber ? 0 : s.cut, contact && !cut);
  bool redraw = false;
  if (mode == RUN_CUT) redraw = g_step_kind == STEP_CUTTING || g_step_kind == STEP_ALARM;
  if (mode == RUN_SKIP) redraw = i == n || g_step_kind == STEP_ALARM;
  if (redraw) redraw_step(point);
  if (g_step_kind == STEP_ALARM) {
    if (!fast) {
      if (!g_interference_log.file) open_interference2_log();
      if (g_interference_log.file && g_interference_log.detailed) {
        write_interference2_line();
        if (g_interference_log.file)
          c_fprintf(g_interference_log.file, "%lld/%lld:X%fY%fZ%f\n", static_cast<long long>(i),
                    static_cast<long long>(n), point[0], point[1], point[2]);
      }
    }
    if (decide_interference_stop()) return 1;
  }
  if (!fast || mode == RUN_SKIP) {
    if (mode <= RUN_SKIP && escape_key_down(window)) {
      escape_stop();
      return 1;
    }
    // A close of the window asked the run to end; only a step that polled
    // no escape key is forgotten.
    if (mode <= RUN_SKIP && !g_run_close_requested) g_run_stop_requested = 0;
  }
  return 0;
}

// The step walk of a line or arc in n steps (the step geometry of the normal loop).
// Returns 1 when the run must end.
int32_t walk_steps(WindowHandle window, bool fast, int64_t n) {
  const ToolMove& tm = g_tool_move;
  const PlaneAxes& ax = g_plane_axes;
  const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
  double line_step[3] = {(tm.to[0] - tm.from[0]) / n, (tm.to[1] - tm.from[1]) / n, (tm.to[2] - tm.from[2]) / n};
  const bool rotated = g_rotation_state == 2;
  double rise = 0.0, base[3];
  if (arc) {
    for (int a = 0; a < 3; ++a) rise += (tm.to[a] - tm.from[a]) * tm.arc_normal[a];
    arc_centre_at_level_of(tm.centre, tm.from, tm.arc_normal, base);
    // Counter-clockwise is positive about the plane normal; a reversed plane sense swaps the two.
    const double sign = (g_motion.type == MOTION_CCW ? 1.0 : -1.0) * (g_plane_code < 0 ? -1.0 : 1.0);
    g_arc_step_angle = sign * g_motion.sweep / n;
  }
  double prev[3] = {tm.from[0], tm.from[1], tm.from[2]};
  const double pitch = move_pitch();
  const bool spiral = arc && std::fabs(std::fabs(g_motion.start_radius) - std::fabs(g_motion.end_radius)) > 1e-9;
  // A result run's line whose steps report nothing to the run (no message
  // is taken between them, nothing is written for them): the engine takes
  // its steps after the first for as long as each joins the queue as the
  // one before it did, and the run does what follows a step once, for the
  // last one taken (a step that reports nothing leaves the same state each
  // time).
  const bool hand_over = !arc && !fast && g_run_mode == RUN_RESULT && !g_pump_enabled && !g_optimize_run;
  bool leave = false;
  for (int64_t i = 1; i <= n && !leave; ++i) {
    if (hand_over && i > 1) {
      WorkGrid& g = g_work_grid;
      const int64_t next = queue_line_steps(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch,
                                            g.cell_area, tm.from, line_step, tm.to, i, n);
      if (next > i) {
        for (int a = 0; a < 3; ++a) prev[a] = next - 1 == n ? tm.to[a] : tm.from[a] + (next - 1) * line_step[a];
        if (finish_one_step(window, fast, next - 1, n, prev)) break;
        i = next;
        if (i > n) break;
      }
    }
    for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a];
    double p[3];
    if (i == n) {
      for (int a = 0; a < 3; ++a) p[a] = tm.to[a];
    } else if (!arc) {
      for (int a = 0; a < 3; ++a) p[a] = tm.from[a] + i * line_step[a];
    } else {
      const double t = static_cast<double>(i) / n;
      const double ang = i * g_arc_step_angle;
      const double r = (1.0 - t) * std::fabs(g_motion.start_radius) + t * std::fabs(g_motion.end_radius);
      if (rotated) {
        arc_point_in_plane(base, g_motion.start_dir, tm.arc_binormal, tm.arc_normal, r, std::cos(ang),
                           std::sin(ang), i * rise / n, p);
      } else {
        const double d1 = g_motion.start_dir[ax.first], d2 = g_motion.start_dir[ax.second];
        p[ax.first] = tm.centre[ax.first] + r * (std::cos(ang) * d1 - std::sin(ang) * d2);
        p[ax.second] = tm.centre[ax.second] + r * (std::sin(ang) * d1 + std::cos(ang) * d2);
        p[ax.normal] = tm.from[ax.normal] + i * (tm.to[ax.normal] - tm.from[ax.normal]) / n;
      }
    }
    const double vec[3] = {p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]};
    // An arc step is cut as the straight move between its points. Where that
    // move is longer than the pitch (the first step of an arc that starts
    // off the tool, as a compensation cancelled on an arc does, or a step on
    // the wide end of an arc whose radius changes) it is cut in pieces of at
    // most the pitch along that line, so every cell the tool passes over is
    // reached.
    int64_t pieces = 1;
    if (arc && pitch > 0.0 && (spiral || i == 1)) {
      const double chord = std::sqrt(vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2]);
      if (chord > pitch * (1.0 + 1e-9)) pieces = step_count_of(std::ceil(chord / pitch - 1e-9));
    }
    const double whole_step = g_step_length;
    if (pieces > 1) g_step_length = std::sqrt(vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2]) / pieces;
    for (int64_t k = 1; k <= pieces && !leave; ++k) {
      double q[3];
      for (int a = 0; a < 3; ++a) q[a] = k == pieces ? p[a] : prev[a] + vec[a] * k / pieces;
      if (k > 1)
        for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a] + vec[a] * (k - 1) / pieces;
      const double piece[3] = {vec[0] / pieces, vec[1] / pieces, vec[2] / pieces};
      g_control_point = Vector{q[0], q[1], q[2]};
      if (cut_one_step(window, fast, i, n, pieces > 1 ? piece : vec, i > 1 || k > 1)) leave = true;
    }
    g_step_length = whole_step;
    for (int a = 0; a < 3; ++a) prev[a] = p[a];
  }
  if (g_run_stop_requested) return 1;
  if (g_step_kind == STEP_ALARM && decide_interference_stop()) return 1;
  return 0;
}

bool reader_gives_start_point() {
  const int slot = g_nc_reader_kind;
  return slot >= 0 && slot < PLUGIN_SLOTS && slot < g_reader_plugins.count && g_reader_plugins.modules[slot] &&
         g_reader_plugins.startpoint[slot];
}

int32_t take_tool_change(bool* prepared) {
  const int32_t pending = block_tool_request();
  const auto defined = [](int32_t t) {
    return t >= 0 && static_cast<size_t>(t) < g_tool_table.tools.size() && g_tool_table.tools[t].defined;
  };
  const bool m06 = g_block_m_code == 6;
  const int32_t atc = g_machine.atc_type;
  int32_t mount = -1;
  *prepared = false;
  if (atc == ATC_WAIT2 && m06 && g_nc_modal.t_word != 0) {
    // The tool waiting in the changer goes in; the new one waits.
    if (defined(pending)) {
      if (defined(g_next_tool)) mount = g_next_tool;
      g_next_tool = pending;
    }
  } else if (atc == ATC_DIRECT || m06 || g_nc_reader_kind >= 0) {
    if (defined(pending)) {
      g_next_tool = pending;
      mount = pending;
    }
  } else if (defined(pending) && pending != g_next_tool) {
    g_next_tool = pending;
    *prepared = true;
  }
  g_pending_tool = 0;
  return mount;
}

}  // namespace run_detail

namespace {

// Tool change by the machine's ATC TYPE and the block.
void change_tool(const RunFrame& f) {
  // The held steps show the outgoing tool.
  flush_held_redraws();
  bool prepared = false;
  const int32_t tool = take_tool_change(&prepared);
  if (tool >= 0) {
    if (!f.fast) {
      if (g_optimize_run && (g_settings.optimize.cut_data == 1 || g_settings.optimize.cut_data == 2))
        write_cut_data_tool_line(tool);
      if (static_cast<size_t>(tool) < g_tool_table.limits.size() && g_tool_table.limits[tool].type > 10) {
        if (!g_limit_trace.file) open_limit_trace(tool);
        if (g_limit_trace.file) c_fprintf(g_limit_trace.file, "T%02d\n", tool);
      }
      write_tool_length_line(0, 0);
    }
    if (sound_on()) {
      refresh_tool_display();
      stop_sounds();
      play_once(g_sound_toolchg);
      play_loop(g_sound_aircut1);
    }
    g_step_kind = STEP_AIR_RAPID;
    g_spindle_tool = tool;
    g_tool_new_at_start = true;
    if (g_optimize_run) note_opt_nc_tool_change();
    select_current_tool(tool, 1, 0.0);
    select_current_tool(tool, 0, g_work_grid.pitch);
  }
  if ((tool >= 0 || prepared) && !g_batch_mode) {
    refresh_tool_display();
    set_focus(f.window);
  }
}

// The words of the blocks compensation read ahead, due at the motion just
// handed out (or, without one to cut, once it holds nothing back): the
// optimized NC writes each block's words where the run reaches it, and the
// tool changes there.
void serve_held_blocks(const RunFrame& f, bool real_motion) {
  while (begin_due_tool_request(real_motion)) {
    if (g_optimize_run && !f.fast && block_has_words()) write_block_words(true);
    if (block_tool_request() != 0) change_tool(f);
    end_held_tool_request();
  }
}

// The move of a block (step 11 of the loop). kEndRun ends the run.
Flow run_move(RunFrame& f) {
  apply_motion_transform();
  // A motion beyond the range is not walked.
  if (g_nc_alarm > 0) {
    g_run_stop_requested = 1;
    return Flow::kEndRun;
  }
  if (g_settings.define.progress_bar && g_subprogram_level == 0) progress_update_for_run();
  if (g_pump_enabled) {
    flush_held_redraws_for_pump();
    pump_messages();
  }
  ToolMove& tm = g_tool_move;
  const double d[3] = {tm.to[0] - tm.from[0], tm.to[1] - tm.from[1], tm.to[2] - tm.from[2]};
  const int32_t type = g_motion.type;
  const bool arc = type == MOTION_CW || type == MOTION_CCW;
  const bool line = type == MOTION_RAPID || type == MOTION_LINE;

  if (g_optimize_run && block_has_words()) write_block_words(true);
  if (line && d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0 && !g_nc_modal.machine_coordinates && g_refret_phase != 2) {
    if (!f.fast || g_run_mode == RUN_SKIP) move_tool_image_to(tm.to);
    return Flow::kNextBlock;
  }
  if (arc && g_motion.length == 0.0 && g_motion.sweep == 0.0) return Flow::kNextBlock;
  g_plunge_move = line && d[0] == 0.0 && d[1] == 0.0 && d[2] != 0.0;

  g_control_point = Vector{tm.to[0], tm.to[1], tm.to[2]};
  g_tool_length_needs.tool_ran = 1;
  if (g_nc_alarm > 0) {
    g_run_stop_requested = 1;
    return Flow::kEndRun;
  }
  const int32_t mode = g_run_mode;
  if (mode >= RUN_TOOL_TIP_PATH) {
    draw_path(mode);
    if (type == MOTION_NURBS) g_motion.type = 0;
    return Flow::kNextBlock;
  }
  if (!g_batch_mode &&
      (((mode == RUN_CUT || mode == RUN_SKIP) && g_path_start) || (mode == RUN_RESULT && g_path_result)))
    draw_path(mode);
  if (type == MOTION_NURBS) return walk_nurbs(f.window, f.fast) ? Flow::kEndRun : Flow::kNextBlock;
  if (type >= 4) return Flow::kNextBlock;
  if (g_settings.define.ignore_g00 && type == MOTION_RAPID) return Flow::kNextBlock;

  const double lift = g_work_origin[2] - g_current_tool.z_shift;
  for (int a = 0; a < 3; ++a) {
    g_cut_from[a] = tm.from[a];
    g_cut_to[a] = tm.to[a];
  }
  g_cut_from[2] += lift;
  g_cut_to[2] += lift;

  const bool scribing = g_current_tool.tool.shape == TOOL_KEGAKI;
  const bool xy_plane = g_plane_axes.normal == 2;
  const double top = g_work_grid.top_z;
  const bool above = (g_plunge_move && d[2] > 0.0) ||
                     ((line || (arc && xy_plane)) && g_cut_from[2] > top && g_cut_to[2] > top && !scribing);
  if (f.fast && mode == RUN_SKIP) show_position_cells(1);
  if (above) {
    if (!f.fast && mode != RUN_RESULT) show_position_cells(1);
    if (g_optimize_run) output_nc_block(0, 1);
    g_step_result.cut = 0;
    judge_step_kind(false, type == MOTION_RAPID, 0, false);
    move_tool_image_to(tm.to);
    return Flow::kNextBlock;
  }

  const double length = run_detail::move_length(line, d, tm);
  g_move_length = length;
  if (length < g_controller.half_increment) return Flow::kNextBlock;

  g_peak_filter.active = 0;
  if (f.fast) {
    const int32_t took = cut_move_whole(f.window);
    if (took == 1) return Flow::kEndRun;
    if (took == 0) return Flow::kNextBlock;
  }
  const double pitch = move_pitch();
  int64_t n;
  // A scribing tool takes the steps of the normal loop in the fast one too.
  if (f.fast && !scribing) {
    n = g_plunge_move ? 1 : step_count_of(length / pitch + 0.99);
  } else {
    n = run_detail::line_step_count(length);
  }
  g_step_length = length / n;
  if (!f.fast && n == 1 && !g_plunge_move && g_settings.optimize.peak_filter &&
      g_current_tool.tool.shape != TOOL_TAPER_BALL && g_step_length > 0.2 * pitch) {
    g_peak_filter.active = 1;
    g_peak_filter.min_removed_height = 5.0 * g_step_length;
    g_peak_filter.reach = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    g_peak_filter.factor = g_work_grid.cell_area > 0.0 ? g_peak_filter.reach * g_peak_filter.reach / g_work_grid.cell_area : 1.0;
  }
  return walk_steps(f.window, f.fast, n) ? Flow::kEndRun : Flow::kNextBlock;
}

int32_t alarm_code_at_end(bool alarm_kind) {
  const StepResult& s = g_step_result;
  if (!alarm_kind && g_nc_alarm <= 0) return 0;
  if (g_nc_alarm > 0) return 100 + g_nc_alarm;
  if (s.taper_hit) return 5;
  if (s.attachment_hit) return 8;
  if (s.arbor_hit) return 2;
  if (s.over_length_hit) return 3;
  if (s.over_chip_hit) return 4;
  if (g_check_modes.spindle >= 1 && g_run_mode == RUN_CUT && g_spindle_dir == 0 && s.cut) return 9;
  // A rapid, feed or tool-limit alarm is announced by its own sound.
  if (g_settings.define.sound) play_async(g_sound_pokin);
  if (g_tool_limit_hit) return 7;
  return g_motion.type == MOTION_RAPID ? 1 : 6;
}

// End of the run, in its fixed order. Returns 0.
int32_t end_run(RunFrame& f) {
  const bool stopped = g_run_stop_requested != 0;
  const bool alarm_kind = g_step_kind == STEP_ALARM;
  if (g_settings.sync.sync_mode == SYNC_MODE_SYNC && g_sync_block) {
    set_own_sync_slot(SYNC_SLOT_ARRIVED);
    set_sync_control(SYNC_CONTROL_STOP);
  }
  g_run_paused = 0;
  g_refret_phase = 0;
  close_nc_input();
  // Result mode queues steps with or without bands: the work is whole before
  // anything shows or saves it.
  flush_cut_steps();
  if (!f.fast && g_cut_band_count > 0) stop_cutter_threads();
  show_block();
  show_stop_mode_status();

  const int32_t mode = g_run_mode;
  const bool path_mode = mode >= RUN_TOOL_TIP_PATH;
  if (stopped) g_stop_position[0] = g_control_point.x, g_stop_position[1] = g_control_point.y,
               g_stop_position[2] = g_control_point.z;
  if (stopped || alarm_kind || path_mode || g_nc_alarm > 0) {
    g_control_point = Vector{g_nc_modal.start_point[0], g_nc_modal.start_point[1], g_nc_modal.start_point[2]};
    for (int a = 0; a < 3; ++a) g_work_origin[a] = g_nc_modal.run_start_origin[a];
  } else if (g_interference_record.tool >= 0) {
    if (g_optimize_run) {
      g_control_point = Vector{g_nc_modal.start_point[0], g_nc_modal.start_point[1], g_nc_modal.start_point[2]};
      for (int a = 0; a < 3; ++a) g_work_origin[a] = g_nc_modal.run_start_origin[a];
    }
    g_interference_record.tool = -1;
    refresh_tool_display();
  }
  if (!g_batch_mode) {
    show_position_cells(1);
    if (g_tool_display) {
      const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
      if (alarm_kind || stopped || g_nc_alarm > 0)
        draw_tool_full(p);
      else
        move_tool_to(p);
    }
    end_run_drawing();
  }
  g_end_alarm_code = 0;
  // A run cut short before its program's start code has said why already.
  if (g_nc_modal.start_code_state == 0 && !g_run_cut_short) g_nc_alarm = NC_ALARM_NO_START;

  int32_t code = 0;
  if (!alarm_kind && g_nc_alarm <= 0) {
    if (!stopped && sound_on()) {
      stop_sounds();
      play_once(g_sound_toolchg);
    }
  } else {
    code = alarm_code_at_end(alarm_kind);
    g_step_kind = STEP_AIR_RAPID;
    refresh_tool_display();
    if (g_settings.define.sound) play_alarm_sound();
    if (mode < RUN_RESULT || (path_mode && g_nc_alarm > 0))
      report_alarm(f.window, g_run_to_batch_log, g_nc_path.c_str(), code);
  }
  g_end_alarm_code = code;
  if (g_settings.define.progress_bar) progress_end_for_run();
  g_subprogram_level = 0;
  g_step_kind = STEP_AIR_RAPID;
  if (mode == RUN_RESULT) {
    if (!g_batch_mode) {
      g_run_mode = RUN_IDLE;
      render_full(f.window);
      if (g_tool_display && g_interference_record.tool >= 0) draw_tool_full(g_interference_record.position);
    }
    report_alarm(f.window, g_run_to_batch_log, g_nc_path.c_str(), code);
  }
  if (!f.fast) {
    write_tool_length_line(stopped ? 1 : 0, code);
    if (g_length_report_file && mode < RUN_TOOL_TIP_PATH) {
      close_tool_length_report();
      if (!g_run_to_batch_log && !g_command_line.no_open_reports)
        open_length_report();
    }
    if (g_optimize_run && g_run_cut_short) {
      discard_nc_outputs();
    } else if (g_optimize_run) {
      close_nc_outputs();
      const ExecEditorSettings& e = g_settings.exec_editor;
      if (!g_run_to_batch_log && !g_batch_mode) {
        if (g_settings.optimize.opt_nc == 2 && !g_opt_nc_path.empty())
          open_file_with_program(f.window, e.exec_program, g_opt_nc_path);
        if ((g_settings.optimize.cut_data == 2 || g_settings.optimize.cut_data == 4) && !g_cut_data_path.empty())
          open_file_with_program(f.window, e.exec_mon_editor, g_cut_data_path);
      }
    }
    if (g_limit_trace.file) {
      const int32_t lines = g_limit_trace.line_count;
      const int32_t trace_mode = g_limit_trace.mode;
      close_limit_trace();
      if (lines > 0 && !g_command_line.no_open_lists)
        open_list(trace_mode == 1 ? "limitp.txt" : "limitsp.txt");
    }
  }
  close_limit_trace();  // a trace refused in this run is tried again in the next
  close_alarm_list();
  close_interference_list();
  if (g_settings.sync.sync_mode == SYNC_MODE_MAPFILE && !g_optimize_run && g_mapfile_view) set_mapfile_state(2);
  show_cursor();
  // The cut changed the work's extents; the panel shows them again.
  show_work_extents();
  show_menus_for_run(f.window, false);
  g_run_mode = RUN_IDLE;
  g_run_stop_requested = 0;
  g_run_close_requested = 0;
  g_optimize_run = 0;
  if (f.fast) {
    g_fast_run = 0;
    compute_search_radii();
  }
  return 0;
}

// A run-and-quit run that cannot go on to its program's end: its line says
// why and the job fails; the work cut so far is not its result.
Flow cut_short(RunFrame& f, const char* en, const char* jp) {
  output_alarm_message(f.window, 1, g_nc_path.c_str(), en, jp);
  g_run_cut_short = 1;
  g_run_stop_requested = 1;
  return Flow::kEndRun;
}

// A SYNC hold met by a run that cannot pause: waits until the control byte
// leaves the hold. False when it did not within the partner wait.
bool wait_out_sync_hold() {
  return poll_until([] { return sync_control() != SYNC_CONTROL_HOLD; }, PARTNER_WAIT_MS);
}

// A stop block in a run-and-quit run: nobody is there to resume it, so the
// run goes on and its line says where it would have stopped.
void note_stop_passed(const RunFrame& f) {
  output_alarm_message_at(f.window, 1, g_nc_path.c_str(), stop_block_line(), "Stop block: the run went on",
                          "停止ブロック: 続行しました");
}

// The pause points of the loop head (modes 1 to 3). kEndRun on a SYNC stop.
Flow serve_pause_points(RunFrame& f) {
  bool asked = false;
  if (!g_batch_mode && !sync_mode_on() && !g_run_to_batch_log &&
      key_down_or_tapped(g_settings.define.stop_key)) {
    g_pause_requested = 1;
    asked = true;
  }
  if (!g_optimize_run && !g_run_to_batch_log) {
    // CHECK RADIUS OFFSET=STOP: the block just cut could not be joined.
    if (g_controller.check_radius_offset.stop && g_over_offset_flag) {
      g_pause_requested = 1;
      asked = true;
    }
    if (g_interference_log.state != 0 || g_watched_cell_cut) {
      g_watched_cell_cut = 0;
      g_pause_requested = 1;
      asked = true;
    }
    if (!asked) {
      // A wait code that compensation read ahead waits after the motion
      // handed out with it, as the block's own would.
      const int32_t entry = find_wait_entry(g_block_m_code >= 0 ? g_block_m_code : g_read_ahead_m_code);
      if (entry >= 0 && create_wait_file(entry)) {
        g_external_wait = 1;
        g_external_wait_entry = entry;
        g_pause_requested = 1;
      }
    }
  }
  if (g_settings.sync.sync_mode == SYNC_MODE_SYNC && g_sync_block) {
    // A run-and-quit run has no pause to wait in: it waits at the block, and
    // not for ever.
    const int32_t r = g_run_to_batch_log ? sync_wait_at_block_within(PARTNER_WAIT_MS) : sync_wait_at_block();
    if (r == SYNC_HOLD) {
      if (!g_run_to_batch_log) {
        g_pause_requested = 1;
      } else if (!wait_out_sync_hold()) {
        return cut_short(f, "SYNC: the hold was not released; the run was stopped",
                         "SYNC: 一時停止が解除されないため加工を中止しました");
      }
    }
    if (r == SYNC_NO_PARTNER)
      return cut_short(f, "SYNC: the other instances did not arrive; the run was stopped",
                       "SYNC: 他のインスタンスが到着しないため加工を中止しました");
    if (r == SYNC_STOP) {
      if (g_run_to_batch_log)
        return cut_short(f, "SYNC: another instance stopped the run", "SYNC: 他のインスタンスが加工を中止しました");
      g_run_stop_requested = 1;
      return Flow::kEndRun;
    }
  } else if (g_settings.sync.sync_mode == SYNC_MODE_MAPFILE && g_mapfile_view && !g_optimize_run) {
    const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    mapfile_publish_block(g_nc_line, p);
    if (g_run_to_batch_log) {
      if (!mapfile_wait_for_partner(PARTNER_WAIT_MS))
        return cut_short(f, "MAPFILE: no partner cleared the record; the run was stopped",
                         "MAPFILE: 相手プログラムが応答しないため加工を中止しました");
    } else {
      g_external_wait = 1;
      g_pause_requested = 1;
    }
  }
  return Flow::kNextBlock;
}

// Fresh start of a run. 0 when the command must return with nothing started.
bool start_fresh(RunFrame& f, int32_t command) {
  forget_run_key_presses();
  g_tool_new_at_start = true;
  // A flick's rotation would go on turning the view under the run.
  if (!g_batch_mode) {
    stop_repeat_timer(f.window, g_repeat_timer_id);
    g_repeat_timer_id = 0;
  }
  g_hide_rapid_paths = (get_async_key_state(VK_SHIFT) & 0x8000) ? 1 : 0;
  if (g_batch_run_mode > 4) {
    open_batch_log();
    write_batch_log_entry(g_nc_path.c_str());
    g_run_to_batch_log = 1;
  } else {
    g_run_to_batch_log = 0;
  }
  g_batch_run_mode = -1;
  g_run_cut_short = 0;
  g_optimize_run = 0;
  g_tool_limit_hit = 0;
  compute_search_radii();
  g_step_kind = STEP_CUTTING;
  const bool progress = g_settings.define.progress_bar != 0;
  int32_t mode = RUN_IDLE;
  switch (command) {
    case CMD_RUN_CUT:
    case CMD_RUN_SKIP:
    case CMD_RUN_RESULT:
      if (progress) progress_begin_for_run(f.window, g_nc_path.c_str(), "加工中", "Cutting");
      save_work_backup();
      mode = command - 32773;
      break;
    case CMD_RUN_OPTIMIZE:
      if (!g_batch_mode && g_run_optimize_dialog && !g_run_optimize_dialog(f.window)) return false;
      if (progress) progress_begin_for_run(f.window, g_nc_path.c_str(), "最適化中", "Optimizing");
      g_opt_g92_pending = 1;
      save_work_backup();
      mode = RUN_RESULT;
      g_optimize_run = 1;
      compute_search_radii();
      break;
    case CMD_RUN_TOOL_TIP_PATH:
      if (progress) progress_begin_for_run(f.window, g_nc_path.c_str(), "工具先端パス表示", "Drawing Path");
      mode = RUN_TOOL_TIP_PATH;
      break;
    case CMD_RUN_COMMAND_PATH:
      if (progress) progress_begin_for_run(f.window, g_nc_path.c_str(), "指令点パス表示", "Drawing Path");
      mode = RUN_COMMAND_PATH;
      break;
    case CMD_FAST_RUN_SKIP:
    case CMD_FAST_RUN_RESULT:
      if (progress) progress_begin_for_run(f.window, g_nc_path.c_str(), "加工状況", "Cutting");
      save_work_backup();
      mode = command - 32879;
      break;
    default:
      return false;
  }
  g_run_mode = mode;
  if (!f.fast && mode < RUN_TOOL_TIP_PATH && length_report_wanted()) open_tool_length_report();
  if (g_nc_config_auto) load_nc_config();
  // A reader plug-in makes the motions itself; otherwise the file is read.
  const bool plugin_reader = g_nc_reader_kind >= 0 && g_nc_reader_kind < PLUGIN_SLOTS;
  if (!f.fast && g_nc_config.run_type_memory && !plugin_reader) load_program_index();
  if (!plugin_reader && !open_nc_program(g_nc_path.c_str())) {
    if (progress) progress_end_for_run();
    g_run_mode = RUN_IDLE;
    g_optimize_run = 0;
    close_tool_length_report();
    const std::string text = (g_language_english ? "Cannot open the NC program: " : "NCプログラムを開けません: ") + g_nc_path;
    if (g_run_to_batch_log)
      output_alarm_message(f.window, 1, g_nc_path.c_str(), "Cannot open the NC program", "NCプログラムを開けません");
    else if (!g_batch_mode)
      message_box(f.window, text.c_str(), "VOXMIL", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  reset_interpreter();
  if (plugin_reader) start_plugin_reader();
  if (!f.fast && g_cut_band_count > 0) start_cutter_threads();
  if (g_settings.dmf_data.share_mode) g_sync_display_count = 0;
  if (g_settings.sync.sync_mode == SYNC_MODE_SYNC && g_sync_block) clear_sync_block();
  if (g_optimize_run) open_nc_outputs();
  if (!f.fast) {
    close_limit_trace();
    open_limit_trace(g_spindle_tool);
  }
  return true;
}

int32_t run_loop(WindowHandle window, int32_t command, bool fast) {
  WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE) return 0;
  RunFrame f;
  f.window = window;
  f.fast = fast;
  show_cursor();
  const bool resuming = g_run_paused == 1 && g_run_mode > RUN_IDLE;
  if (fast && !resuming) g_fast_run = 1;
  set_cutter_model(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.cell_area);
  if (fast && !resuming) compute_search_radii();
  if (resuming) {
    // The outside editor shows the block the run goes on from. A paused
    // result run shows the program's name in the status row, which puts the
    // editor line back to 1: the held block's line is taken afresh.
    g_editor_line = running_file_line();
    if (g_editor.found && !g_run_to_batch_log) jump_editor_to_line(g_editor.kind, g_editor_line, progress_get());
    if (command == CMD_RUN_OPTIMIZE) g_run_mode = RUN_RESULT;
    else if (command >= static_cast<int32_t>(CMD_FAST_RUN_SKIP)) g_run_mode = command - 32879;
    else g_run_mode = command - 32773;
  } else if (!start_fresh(f, command)) {
    if (fast) {
      g_fast_run = 0;
      compute_search_radii();
    }
    return 0;
  }
  if (!g_batch_mode && !sync_mode_on()) {
    set_foreground_window(window);
    set_focus(window);
  }
  // Grayed from the start to the end of the run, through its pauses.
  if (!resuming) show_menus_for_run(window, true);
  if (!g_batch_mode || fast) begin_run_drawing(window);
  if (g_program_end >= 2) return end_run(f);

  bool held = resuming;
  for (;;) {
    if (held) {
      held = false;
      next_motion();
      if (g_run_mode < RUN_RESULT) show_block();
      if (!sync_mode_on()) show_title();
    } else {
      const int32_t mode = g_run_mode;
      if (mode >= RUN_RESULT && escape_key_down(window)) {
        escape_stop();
        return end_run(f);
      }
      if (mode <= RUN_RESULT) {
        if (!g_batch_mode && get_foreground_window() == window && (get_async_key_state(VK_TAB) & 0x8000)) {
          render_full(window);
          if (!g_run_close_requested) g_run_stop_requested = 0;
          repaint_companions_for_tab();
        }
        const int32_t every = g_settings.dmf_data.sync_display;
        if (every > 0 && mode <= RUN_SKIP && ++g_sync_display_count >= every) {
          g_sync_display_count = 0;
          render_full(window);
        }
        if (serve_pause_points(f) == Flow::kEndRun) return end_run(f);
      }
      bool read = true;
      if (!g_pause_requested && (g_nc_config.stop_option == STOP_NONE || motion_work_pending())) read = false;
      if (g_optimize_run || (g_nc_config.pre_read && preread_has_pending_blocks())) read = false;
      bool have_block = true;
      if (read) {
        if (!read_next_block()) {
          have_block = false;
        } else {
          g_run_paused = 1;
          const bool pause_asked = g_pause_requested != 0;
          if (is_stop_block_current()) {
            if (!g_run_to_batch_log) {
              enter_pause(window, fast);
              return 0;
            }
            if (!pause_asked) note_stop_passed(f);
          }
        }
      }
      if (have_block) {
        next_motion();
        if (mode < RUN_RESULT) show_block();
      }
      if (!have_block && g_nc_alarm <= 0) {
        if (g_program_end >= 2) return end_run(f);
        continue;
      }
    }
    if (g_nc_alarm > 0) {
      g_run_stop_requested = 1;
      return end_run(f);
    }
    g_step_result.cut_side = -1;
    const bool look_ahead = g_nc_config.pre_read && preread_block_is_real();
    // The words (and tool changes) of blocks that compensation read ahead
    // come before the first motion of their block or a later one.
    const bool real_motion = g_motion_handed_out && !g_block_no_motion && !look_ahead;
    serve_held_blocks(f, real_motion);
    // A tool change is served also for a block that moves nothing (a "T2 M06" line).
    if (block_tool_request() != 0 && !look_ahead) change_tool(f);
    // A G92 block writes its own line below.
    if (g_optimize_run && !f.fast && !look_ahead && g_nc_modal.last_g != 92) write_output_work_system();
    if (g_motion_handed_out && g_nc_modal.start_code_state != 0 && !g_block_no_motion && !look_ahead) {
      // G92 and G68 blocks set coordinates and are not walked; an optimizing
      // run writes the G92 line.
      const int32_t kind = g_nc_modal.last_g;
      if (kind == 92 && g_optimize_run && !f.fast) {
        g_opt_g92_pending = 0;
        write_output_g92();
      }
      // A reader plug-in that gives the start point sets the coordinates
      // itself: its G92 goes out before its first motion.
      if (g_opt_g92_pending && g_optimize_run && !f.fast && reader_gives_start_point()) {
        g_opt_g92_pending = 0;
        write_output_g92();
      }
      const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
      const bool skip = kind == 92 || kind == 68 ||
                        (g_rotation_state == 2 &&
                         ((!arc && g_motion.type != MOTION_NURBS && !g_nc_modal.moved) ||
                          (arc && !(g_motion.length > 0))));
      // A block that is not walked still hands its words to the optimized
      // NC (an M30 after a rotation that stays in force).
      if (skip && g_optimize_run && block_has_words()) write_block_words(true);
      if (!skip && !hold_kept_length(false) && run_move(f) == Flow::kEndRun) return end_run(f);
    }
    if (g_interference_log.state) write_interference_summary();
    if (g_program_end >= 2) {
      // Words read after the last motion (an M30 inside the contour).
      serve_held_blocks(f, false);
      return end_run(f);
    }
  }
}

}  // namespace


int32_t (*g_run_optimize_dialog)(WindowHandle window) = nullptr;

int32_t run_normal(WindowHandle window, int32_t command_id) { return run_loop(window, command_id, false); }
int32_t run_fast(WindowHandle window, int32_t command_id) { return run_loop(window, command_id, true); }

int32_t run_command(WindowHandle window, int32_t command_id) {
  if (command_id == CMD_FAST_RUN_SKIP || command_id == CMD_FAST_RUN_RESULT) return run_fast(window, command_id);
  return run_normal(window, command_id);
}
