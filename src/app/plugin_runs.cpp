// Simulator plug-in runs: the NC program goes through the interpreter as in
// a result run, and every move (or the steps of the moves the module wants
// stepped) goes to the module, which cuts the work grid it was handed. The
// run never pauses and reads no keys.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/edit_commands.h"
#include "app/edit_commands_internal.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/mouse_modes.h"
#include "app/nc_commands.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "app/sounds.h"
#include "app/instance_sync.h"
#include "app/window_helpers.h"
#include "common/message_pump.h"
#include "engine/alarms.h"
#include "engine/cutter.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/nurbs.h"
#include "nc/plugin_tools.h"
#include "platform/message_box.h"
#include "plugins/plugins.h"
#include "plugins/vxsim.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"

// Feeds an NC program, motion by motion, to a simulator module that cuts the application's own
// height grid in place. start_simulator_plugin_run hands over the grid and the tool, then loops
// over the interpreter's motions. change_tool acts on a block's tool request before run_move
// decides whether the motion goes whole, in straight steps or as curve samples. All three ways end
// in cut(), the one place where the module's cutting entry is called. The motion travels in the
// shared g_motion and g_tool_move, so apply_motion_transform has to run before a target is read.
// The slot's parameter, path type, work, start and tool entries are called in that order before
// the first cut.
int32_t g_sim_plugin_index = 0;
// The last result word the module gave. Above 0 the run goes on, 0 ends the cutting without an
// alarm, and a negative word is reported as an alarm with its sign removed, so -7 becomes code 7.
int32_t g_sim_ok = 0;
// What the module accepts as a whole arc: [0] arcs at all, [1] arcs whose plane normal is not Z,
// [2] arcs whose start and end differ along the normal. Arcs that fail the test are cut as
// straight steps.
int32_t g_sim_path_types[3] = {1, 1, 1};

namespace {

// The cast is unchecked: F has to be the exact signature of the entry, or the call is undefined.
template <typename F>
F entry(PluginEntry e) {
  return reinterpret_cast<F>(e);
}

// State of one run, passed by reference through the helpers; k is the module's slot and indexes
// every entry table in g_sim_plugins.
struct SimRun {
  WindowHandle window = nullptr;
  int32_t k = 0;
  char pass_through[VX_PASS_THROUGH_SIZE] = {};
  bool ended = false;  // a result word of 0 or below ended the cutting
};

// The tool, holder and arbor of the current tool, to the module.
void hand_over_tool(SimRun& r, bool derive) {
  const SimPlugins& sp = g_sim_plugins;
  CurrentTool& t = g_current_tool;
  // Each of the three entries is optional. The module gets pointers to locals, so what it writes
  // there does not reach the current tool.
  if (sp.gettool[r.k]) {
    int32_t code = 0;
    float sizes[2] = {0, 0}, angle = 0, extras[2] = {0, 0};
    tool_to_fields(t.tool, code, sizes, angle, extras);
    int type = code, pen = t.pen;
    float diameter = t.tool.diameter, edge = t.tool.edge_width, f_height = t.tool.f_height;
    float bottom = t.tool.bottom_angle, flute = t.tool.flute_length, shift = t.z_shift;
    entry<vx_sim_get_tool_fn>(sp.gettool[r.k])(&type, &diameter, &sizes[0], &edge, &f_height, &bottom, &extras[0],
                                               &extras[1], &flute, &shift, &pen);
    if (derive) derive_tool_geometry(t.tool);
  }
  if (sp.gettoollen[r.k]) {
    float slot[3] = {0, 0, 0};
    holder_to_fields(t.length, slot);
    int type = t.length.type;
    float protrusion = t.length.protrusion, neck = t.length.neck_length, taper = t.length.taper_length;
    entry<vx_sim_get_tool_len_fn>(sp.gettoollen[r.k])(&type, &protrusion, &neck, &taper, slot);
  }
  if (sp.getarbor[r.k]) {
    // The whole record is copied because its diameter and height arrays are passed directly, and
    // the entry takes writable pointers.
    ArborRecord a = t.arbor;
    int defined = a.defined, kind = a.kind, steps = a.steps;
    int flags[10];
    for (int i = 0; i < 10; ++i) flags[i] = a.taper_flag[i];
    entry<vx_sim_get_arbor_fn>(sp.getarbor[r.k])(&defined, &kind, &steps, a.diameter, a.height, flags);
  }
}

// One hand-over to VXSIMCUTWORK. false when the result word ends the run.
bool cut(SimRun& r, int motion, const double from[3], const double to[3], const double centre[3]) {
  int line = g_motion.line, plane = g_plane_code;
  double f[3] = {from[0], from[1], from[2]}, t[3] = {to[0], to[1], to[2]}, c[3] = {centre[0], centre[1], centre[2]};
  double feed = g_motion.feed;
  // Starts at 1, so a module that leaves the word alone counts as having succeeded.
  int ok = 1;
  // The reader plug-in's data for this motion, as it gave it.
  std::memcpy(r.pass_through, g_plugin_pass_through, sizeof r.pass_through);
  // The pass-through bytes are copied afresh for each call, so every step of a stepped move gets
  // the reader's data even if the module wrote into its buffer.
  entry<vx_sim_cut_work_fn>(g_sim_plugins.cutwork[r.k])(&line, &motion, f, t, c, &plane, &feed, r.pass_through, &ok);
  g_sim_ok = ok;
  if (ok > 0) return true;
  r.ended = true;
  return false;
}

// The move in n straight steps, as the result run steps it.
bool cut_in_steps(SimRun& r, double length) {
  const ToolMove& tm = g_tool_move;
  const PlaneAxes& ax = g_plane_axes;
  const double pitch = run_detail::move_pitch();
  // With a length of 10 and a pitch of 4, step_count_of gets 2.5 + 0.99 = 3.49; the 0.99 is there
  // so that a started pitch counts as a step.
  const int64_t n = run_detail::step_count_of(length / pitch + 0.99);
  const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
  double rise = 0.0, angle_step = 0.0, base[3];
  if (arc) {
    // The part of the move that runs along the arc's normal, as a dot product. It is 0 for a flat
    // arc and the climb for a helical one.
    for (int a = 0; a < 3; ++a) rise += (tm.to[a] - tm.from[a]) * tm.arc_normal[a];
    arc_centre_at_level_of(tm.centre, tm.from, tm.arc_normal, base);
    // Counter-clockwise turns positive, and a negative plane code flips the direction: a clockwise
    // arc there gives -1 * -1 = +1. A sweep of 1.2 in 4 steps then advances 0.3 radians a step.
    const double sign = (g_motion.type == MOTION_CCW ? 1.0 : -1.0) * (g_plane_code < 0 ? -1.0 : 1.0);
    angle_step = sign * g_motion.sweep / n;
  }
  const double zero[3] = {0, 0, 0};
  double prev[3] = {tm.from[0], tm.from[1], tm.from[2]};
  for (int64_t i = 1; i <= n; ++i) {
    double p[3];
    // The last step takes the target itself, not a computed point, so rounding leaves no gap
    // before the next move.
    if (i == n) {
      for (int a = 0; a < 3; ++a) p[a] = tm.to[a];
    } else if (!arc) {
      for (int a = 0; a < 3; ++a) p[a] = tm.from[a] + i * (tm.to[a] - tm.from[a]) / n;
    } else {
      const double t = static_cast<double>(i) / n, ang = i * angle_step;
      // Start and end radius may differ slightly, so the radius is blended over the steps: from 10
      // to 10.02 it is 10.01 halfway.
      const double rad = (1.0 - t) * std::fabs(g_motion.start_radius) + t * std::fabs(g_motion.end_radius);
      // In this state the arc is built from its own direction, binormal and normal vectors, as its
      // plane need not follow two machine axes. Otherwise the point is worked out on the plane's
      // axes.
      if (g_rotation_state == 2) {
        arc_point_in_plane(base, g_motion.start_dir, tm.arc_binormal, tm.arc_normal, rad, std::cos(ang),
                           std::sin(ang), i * rise / n, p);
      } else {
        // The unit start direction is turned by ang in the plane: (1, 0) turned by a quarter turn
        // gives (0, 1). The third axis advances evenly from start to end.
        const double d1 = g_motion.start_dir[ax.first], d2 = g_motion.start_dir[ax.second];
        p[ax.first] = tm.centre[ax.first] + rad * (std::cos(ang) * d1 - std::sin(ang) * d2);
        p[ax.second] = tm.centre[ax.second] + rad * (std::sin(ang) * d1 + std::cos(ang) * d2);
        p[ax.normal] = tm.from[ax.normal] + i * (tm.to[ax.normal] - tm.from[ax.normal]) / n;
      }
    }
    for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a];
    g_control_point = Vector{p[0], p[1], p[2]};
    // X and Y are relative to the grid's origin while Z stays absolute: with origin_x at -50, a
    // point at X 10 becomes 60.
    g_step_position[0] = p[0] - g_work_grid.origin_x;
    g_step_position[1] = p[1] - g_work_grid.origin_y;
    g_step_position[2] = p[2];
    // Each step is given as a plain line with a zero centre, whatever the block's motion was, so a
    // stepped rapid reaches the module as MOTION_LINE too.
    if (!cut(r, MOTION_LINE, prev, p, zero)) return false;
    for (int a = 0; a < 3; ++a) prev[a] = p[a];
  }
  return true;
}

// The curve sampled at the move pitch, each sample a segment.
bool cut_nurbs(SimRun& r) {
  // A setting of 0 or below means a pitch of 1.0; a positive one is raised to PITCH_MIN, which
  // limits the number of samples.
  const double pitch = g_settings.define.pitch_move > 0 ? std::max(g_settings.define.pitch_move, PITCH_MIN) : 1.0;
  const double zero[3] = {0, 0, 0};
  double prev[3] = {g_tool_move.from[0], g_tool_move.from[1], g_tool_move.from[2]};
  const int32_t first = nurbs_first_span(), last = nurbs_last_span();
  for (int32_t k = first; k <= last; ++k) {
    if (!nurbs_span_is_used(k)) continue;
    const double t0 = g_nurbs.knots[k], t1 = g_nurbs.knots[k + 1];
    const int64_t n = run_detail::step_count_of(measure_nurbs_span(k) / pitch + 1.0);
    for (int64_t s = 1; s <= n; ++s) {
      double p[3];
      // The last sample uses the span's end knot exactly, so that the next span starts where this
      // one stopped.
      nurbs_point(k, s == n ? t1 : t0 + s * (t1 - t0) / n, p);
      // A sample is a programmed point. It goes through g_motion.end and the transform like a
      // block's end point, and the cut uses the result in g_tool_move.to. This overwrites
      // g_motion.end, and prev keeps the segment's start separately.
      for (int a = 0; a < 3; ++a) g_motion.end[a] = p[a];
      apply_motion_transform();
      if (g_nc_alarm > 0) return false;
      const double* q = g_tool_move.to;
      g_control_point = Vector{q[0], q[1], q[2]};
      const double to[3] = {q[0], q[1], q[2]};
      if (!cut(r, MOTION_LINE, prev, to, zero)) return false;
      for (int a = 0; a < 3; ++a) prev[a] = to[a];
    }
  }
  g_motion.type = 0;
  return true;
}

// A tool change of the block (ATC TYPE and M06 as in the result run, without
// sounds, report lines or traces), then the tool to the module again.
void change_tool(SimRun& r) {
  bool prepared = false;
  const int32_t tool = run_detail::take_tool_change(&prepared);
  // A negative number means the block changes no tool. A tool that was only prepared refreshes the
  // display but is not handed to the module.
  if (tool >= 0) {
    g_spindle_tool = tool;
    select_current_tool(tool, 1, 0.0);
    select_current_tool(tool, 0, g_work_grid.pitch);
    hand_over_tool(r, false);
    if (!g_batch_mode) run_detail::render_full(r.window);
  }
  if ((tool >= 0 || prepared) && !g_batch_mode) run_detail::refresh_tool_display();
}

// The move of a block. false ends the run.
bool run_move(SimRun& r) {
  // The checks below read g_tool_move, which this call fills; an alarm it raises ends the run
  // before anything is cut.
  apply_motion_transform();
  if (g_nc_alarm > 0) return false;
  if (g_pump_enabled) pump_messages();
  const ToolMove& tm = g_tool_move;
  const double d[3] = {tm.to[0] - tm.from[0], tm.to[1] - tm.from[1], tm.to[2] - tm.from[2]};
  const int32_t type = g_motion.type;
  const bool arc = type == MOTION_CW || type == MOTION_CCW;
  const bool line = type == MOTION_RAPID || type == MOTION_LINE;
  if (arc && g_motion.length == 0.0 && g_motion.sweep == 0.0) return true;
  // Only a line with exactly no X and Y travel counts as a plunge, a stricter test than the 0.1
  // limit used for stepping below.
  g_plunge_move = line && d[0] == 0.0 && d[1] == 0.0 && d[2] != 0.0;
  g_control_point = Vector{tm.to[0], tm.to[1], tm.to[2]};
  if (!g_batch_mode && g_path_result) run_detail::draw_path(RUN_RESULT);
  if (type == MOTION_NURBS) return cut_nurbs(r);
  if (!line && !arc) return true;
  const double length = run_detail::move_length(line, d, tm);
  g_move_length = length;
  // Moves below half an increment are not cut, but the run goes on and the control point already
  // stands at their end.
  if (length < g_controller.half_increment) return true;
  if (line) {
    // Nearly vertical lines are stepped: the module gets no slanted plunges.
    if (std::fabs(d[0]) > 0.1 || std::fabs(d[1]) > 0.1) return cut(r, type, tm.from, tm.to, tm.centre);
    // Both X and Y travel are within 0.1 here: (0.05, 0, -20) is stepped, while (0.2, 0, -20) went
    // whole. Short flat moves such as (0.08, 0, 0) come this way as well.
    return cut_in_steps(r, length);
  }
  const int32_t nrm = g_plane_axes.normal;
  // An arc in a plane with normal Z does not consult [1]. If it also descends from Z 0 to Z -5 it
  // needs [0] and [2], so flags of 1, 1, 0 make it stepped.
  const bool whole = g_sim_path_types[0] && (nrm == 2 || g_sim_path_types[1]) &&
                     (tm.from[nrm] == tm.to[nrm] || g_sim_path_types[2]);
  if (!whole) return cut_in_steps(r, length);
  for (int a = 0; a < 3; ++a) g_step_start_point[a] = tm.from[a];
  g_control_point = Vector{tm.to[0], tm.to[1], tm.to[2]};
  return cut(r, type, tm.from, tm.to, tm.centre);
}

// Compares every height with the first and marks the work as shaped at the first difference. A
// grid that is level everywhere keeps its state, even if it was cut down evenly.
void mark_shaped_when_cut() {
  WorkGrid& g = g_work_grid;
  if (!g.z || g.cell_count == 0) return;
  for (size_t i = 1; i < g.cell_count; ++i)
    if (g.z[i] != g.z[0]) {
      g.state = WORK_SHAPED;
      return;
    }
}

}  // namespace

// Returns 0 in every case. Without a work, a valid slot, or a module with both the work and the
// cutting entry, it leaves before changing anything; the module's other entries are optional.
LResult start_simulator_plugin_run(WindowHandle window, int32_t slot) {
  WorkGrid& g = g_work_grid;
  SimPlugins& sp = g_sim_plugins;
  if (g.state <= WORK_NONE || !g.z || slot < 0 || slot >= PLUGIN_SLOTS || !sp.modules[slot] || !sp.getwork[slot] ||
      !sp.cutwork[slot])
    return 0;
  SimRun r;
  r.window = window;
  r.k = slot;
  g_sim_plugin_index = slot;

  // A run-and-quit job logs the run and its alarms on one line.
  if (g_batch_run_mode > 4) {
    open_batch_log();
    write_batch_log_entry(g_nc_path.c_str());
    g_run_to_batch_log = 1;
  } else {
    g_run_to_batch_log = 0;
  }
  // Cleared only after the test above has read it, as that test chooses between the batch log and
  // the normal report.
  g_batch_run_mode = -1;
  g_run_mode = RUN_RESULT;
  // For exits before the motion loop: the run mode set above has to go back to idle, or the
  // application would still count as running.
  auto give_up = [] {
    g_run_mode = RUN_IDLE;
    update_cursor();
    return 0;
  };

  g_sim_ok = 1;
  if (sp.parameter[slot]) {
    int ok = 1;
    entry<vx_sim_parameter_fn>(sp.parameter[slot])(&ok);
    g_sim_ok = ok;
    // Only 0 refuses the run during the set-up, whereas cut() stops at any word of 0 or below.
    if (ok == 0) return give_up();
  }
  // Set again for each run, so that a module without a path type entry does not inherit an earlier
  // module's answers.
  g_sim_path_types[0] = g_sim_path_types[1] = g_sim_path_types[2] = 1;
  if (sp.pathtype[slot])
    entry<vx_sim_path_type_fn>(sp.pathtype[slot])(&g_sim_path_types[0], &g_sim_path_types[1], &g_sim_path_types[2]);
  if (!g_batch_mode) {
    stop_repeat_timer(window, g_repeat_timer_id);
    g_repeat_timer_id = 0;
  }
  // Has to come before the work entry: the module gets the grid's own buffers and may write to
  // them, and a refused result is undone from this backup.
  save_work_backup();
  editcmd::busy();
  {
    double max_corner[3] = {g.max_x, g.max_y, g.top_z};
    double origin[2] = {g.origin_x, g.origin_y};
    double pitch = g.pitch;
    int nx = g.nx, ny = g.ny, ok = 1;
    entry<vx_sim_get_work_fn>(sp.getwork[slot])(max_corner, origin, &pitch, &nx, &ny, g.z, g.attr, g.nc_line, &ok);
    g_sim_ok = ok;
    if (ok == 0) return give_up();
    // A module that adopts the grid may shrink it in place; a lattice that
    // does not fit the buffers it was handed is refused.
    const int64_t cells = checked_cell_count(nx, ny);
    // The buffers are not enlarged. For a grid of 100 x 100, 50 x 200 still fits its 10000 cells
    // and 101 x 100 does not. The range check below reads that many heights, so it depends on this
    // test coming first.
    const bool fits = nx >= 2 && ny >= 2 && cells >= 0 && static_cast<size_t>(cells) <= g.cell_count;
    // The lattice and heights handed back lie where a work's may: no work
    // is cut that could not be saved and loaded again.
    const bool in_range = fits && lattice_in_range(origin[0], origin[1], nx, ny, pitch) &&
                          heights_in_range(g.z, static_cast<size_t>(cells));
    if (!in_range) {
      // The swap brings back the work from before the hand-over. Saving again then replaces the
      // refused grid that the swap left in the backup.
      swap_work_backup();
      save_work_backup();
      if (!fits)
        editcmd::refuse(window, "The plug-in returned a work that does not fit.", "プラグインの結果が不正です",
                        "Plug-in");
      else
        editcmd::refuse(window, "The plug-in returned a pitch, origin or heights out of range.",
                        "プラグインの結果のピッチ、原点または高さが範囲外です", "Plug-in");
      return give_up();
    }
    // The new lattice is stored before complete_work_resize, which follows up the change; an
    // unchanged lattice skips both.
    if (nx != g.nx || ny != g.ny || pitch != g.pitch || origin[0] != g.origin_x || origin[1] != g.origin_y) {
      g.nx = nx;
      g.ny = ny;
      g.pitch = pitch;
      g.origin_x = origin[0];
      g.origin_y = origin[1];
      complete_work_resize(0);
    }
  }
  if (sp.start[slot]) {
    int ok = 1;
    entry<vx_sim_start_fn>(sp.start[slot])(&ok);
    g_sim_ok = ok;
    if (ok == 0) {
      // Once the start entry has been called, the module's end entry is called on every way out,
      // here and where the program cannot be opened.
      if (sp.end[slot]) entry<vx_sim_end_fn>(sp.end[slot])();
      return give_up();
    }
  }
  hand_over_tool(r, true);

  reset_interpreter();
  if (g_settings.dmf_data.share_mode) g_sync_display_count = 0;
  if (g_settings.sync.sync_mode == SYNC_MODE_SYNC && g_sync_block) clear_sync_block();
  // A reader plug-in makes the motions itself; otherwise the file is read.
  const bool plugin_reader = g_nc_reader_kind >= 0 && g_nc_reader_kind < PLUGIN_SLOTS;
  if (plugin_reader) {
    start_plugin_reader();
  } else if (!open_nc_program(g_nc_path.c_str())) {
    if (sp.end[slot]) entry<vx_sim_end_fn>(sp.end[slot])();
    editcmd::refuse(window, ("Cannot open the NC program: " + g_nc_path).c_str(),
                    ("NCプログラムを開けません: " + g_nc_path).c_str(), "VOXMIL");
    return give_up();
  }
  if (!g_batch_mode) {
    set_foreground_window(window);
    set_focus(window);
    run_detail::show_menus_for_run(window, true);
    run_detail::begin_run_drawing(window);
  }
  // Kept because an alarm puts the control point and work origin back to where the run began.
  const Vector start_point = g_control_point;
  const double start_origin[3] = {g_work_origin[0], g_work_origin[1], g_work_origin[2]};
  g_sim_ok = 1;
  // Nothing of an earlier reader's run reaches this one.
  std::memset(g_plugin_pass_through, 0, sizeof g_plugin_pass_through);

  while (g_program_end < 2 && !r.ended) {
    next_motion();
    if (g_nc_alarm > 0) {
      g_run_stop_requested = 1;
      break;
    }
    // The tool change precedes the move of the same block, so that the move is cut with the new
    // tool.
    if (block_tool_request() != 0) change_tool(r);
    if (!g_motion_handed_out || g_nc_modal.start_code_state == 0 || g_block_no_motion) continue;
    // G92 sets coordinates; the values in its block are no travel and must not be cut.
    if (g_nc_modal.last_g == 92) continue;
    if (hold_kept_length(false)) continue;
    if (!run_move(r)) break;
  }

  // End of the run.
  if (sp.end[slot]) entry<vx_sim_end_fn>(sp.end[slot])();
  close_nc_input();
  mark_shaped_when_cut();
  // A result word of 0 is a normal end. The flag is taken before alarm 3 can be set further down,
  // so that alarm does not change which branch runs here or how the tool is drawn.
  const bool alarm = g_sim_ok < 0 || g_nc_alarm > 0;
  if (!alarm) {
    g_interference_record = InterferenceRecord{};
    run_detail::refresh_tool_display();
  } else {
    g_interference_record = InterferenceRecord{};
    g_interference_record.tool = g_spindle_tool;
    g_interference_record.min_radius = g_interference_record.max_radius = 0;
    // The record takes the position where the alarm arose, so it has to be filled before the
    // control point returns to the start.
    g_interference_record.position[0] = g_control_point.x;
    g_interference_record.position[1] = g_control_point.y;
    g_interference_record.position[2] = g_control_point.z;
    g_control_point = start_point;
    for (int a = 0; a < 3; ++a) g_work_origin[a] = start_origin[a];
  }
  if (g_sim_ok < 0) report_alarm(window, g_run_to_batch_log, g_nc_path.c_str(), -g_sim_ok);
  g_end_alarm_code = 0;
  g_run_mode = RUN_IDLE;
  g_run_stop_requested = 0;
  // The program ended without its start code having been seen and no other alarm stands, so alarm
  // 3 is raised and reported as 103.
  if (g_nc_modal.start_code_state == 0 && g_nc_alarm <= 0) g_nc_alarm = 3;
  if (g_nc_alarm > 0) {
    play_alarm_sound();
    run_detail::refresh_tool_display();
    // The offset of 100 separates NC alarms from the module's codes, which are reported without
    // it. Both reports can appear for one run.
    report_alarm(window, g_run_to_batch_log, g_nc_path.c_str(), 100 + g_nc_alarm);
  }
  if (!g_batch_mode) {
    run_detail::show_stop_mode_status();
    run_detail::show_block_status();
    run_detail::show_position_cells(1);
    const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    // After an alarm the control point has jumped back to the start, so the tool is drawn in full
    // there and not moved from its last place.
    if (alarm) run_detail::draw_tool_full(p);
    else run_detail::move_tool_to(p);
    run_detail::end_run_drawing();
    g_render_request = 1;
    project_grid();
    editcmd::repaint(window);
  }
  run_detail::show_menus_for_run(window, false);
  update_cursor();
  return 0;
}
