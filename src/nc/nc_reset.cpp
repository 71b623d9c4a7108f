// The interpreter reset before every run, check run and path display, and
// the texts of the NC alarms.
#include <cstring>

#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_internal.h"
#include "nc/nc_modal.h"
#include "nc/alarm_list.h"
#include "records/alarm_list.h"
#include "records/interference.h"

// Null until something outside installs a handler, so reset_interpreter tests it before calling.
void (*g_hook_close_interference_log)() = nullptr;

void reset_interpreter() {
  nc_wire_hooks();
  // A reload has to finish before the plane, return level and decimal mode are taken from C
  // further down. C refers to g_nc_config itself and is no copy.
  if (g_nc_config_auto) load_nc_config();
  const NcConfig& C = g_nc_config;
  NcModalState& M = g_nc_modal;

  g_plane_code = C.initial_plane;
  select_plane_axes();

  // A run starts from a fresh state; the G52 rows and the G92 shift go with it.
  M = NcModalState{};
  // These globals live outside NcModalState, so the assignment above does not reach them. A new
  // run-state global needs its own line here, or its value leaks into the next run.
  g_rotation_state = 0;
  g_spindle_dir = 0;
  g_pending_tool = 0;
  forget_held_tool_requests();
  g_nc_alarm = 0;
  g_program_end = 0;
  g_editor_line = 0;
  g_nc_line = 0;
  g_motion.type = MOTION_RAPID;
  g_motion.line = 0;
  g_motion.feed = 0;
  g_motion.sweep = g_motion.length = 0;
  reset_motion_generator();
  if (g_nc_hooks.reset_preread) g_nc_hooks.reset_preread();
  if (g_nc_hooks.reset_transforms) g_nc_hooks.reset_transforms();
  if (g_nc_input_hooks.reset_comment_hooks) g_nc_input_hooks.reset_comment_hooks();
  // Configured modal values must be set after M was replaced by a fresh state, which would wipe
  // them.
  M.return_level = C.return_level;

  // Comes before the loop below, which copies g_work_origin into run_start_origin.
  reset_work_origin();

  if (g_nc_tool_services.reset_tool_zero) g_nc_tool_services.reset_tool_zero();

  M.heidenhain_cycle = M.cycle_code = 80;
  M.decimal_mode = C.decimal_point;
  // In state 0 the preread generator swallows blocks until it meets an EOR line. A blank EOR
  // character or a selected reader plug-in (kind 0 or above) starts in state 1, so nothing waits
  // for a start line.
  M.start_code_state = (C.eor == ' ' || g_nc_reader_kind >= 0) ? 1 : 0;

  // Start, end and programmed position all begin at the control point, so the first block travels
  // from there and an axis it leaves out does not move.
  double cp[3] = {control_point_axis(0), control_point_axis(1), control_point_axis(2)};
  for (int32_t a = 0; a < 3; a++) {
    g_motion.end[a] = cp[a];
    g_motion.start[a] = cp[a];
    g_tool_move.to[a] = cp[a];
    g_tool_move.from[a] = cp[a];
    M.programmed_position[a] = cp[a];
    M.start_point[a] = cp[a];
    M.run_start_origin[a] = g_work_origin[a];
  }
  g_over_offset_flag = 0;
  // Nothing of an earlier run's interferences carries over: no log, no
  // state that would pause this run at its first block.
  if (g_hook_close_interference_log) g_hook_close_interference_log();
  g_interference_log.state = 0;
  end_alarm_list_file();
}

// Returns string literals, which the caller must not free. A code without a text gives an empty
// string, not null.
const char* nc_alarm_text(int32_t code, int32_t english) {
  switch (code) {
    case NC_ALARM_RADIUS:
      return english ? "G02/G03 IJK Error - Invalid IJK Value." : "G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる";
    case NC_ALARM_FEED_ZERO:
      return english ? "Zero Feedrate!" : "送り速度が0です!";
    case NC_ALARM_NO_START:
      return english ? "Start Code is Not Found !" : "開始コードが見つかりません!";
    case NC_ALARM_CHARACTER:
      return english ? "Invalid Character!" : "不正文字検出!";
    case NC_ALARM_DOUBLE_POINT:
      return english ? "Double decimal points!" : "小数点重複!";
    case NC_ALARM_REVERSE_ARC:
      return english ? "Over Offset - Reverse Arc!" : "過剰オフセット - 円弧が反転!";
    case NC_ALARM_OVER_OFFSET:
      return english ? "Over Offset - Alarm" : "過剰オフセット - アラーム";
    case NC_ALARM_LINE_TOO_LONG:
      // Both texts below spell out the number, so a changed bound stops the build until they are
      // edited too.
      static_assert(NC_BLOCK_CHARS == 1048576, "the message names the bound");
      return english ? "Line too long (more than 1048576 characters)!" : "1行が1048576文字を超えています!";
    case NC_ALARM_BAD_NUMBER:
      return english ? "Number out of range!" : "番号が範囲外です!";
    case NC_ALARM_SUBPROGRAM:
      return english ? "Subprogram nesting too deep!" : "サブプログラムの多重度超過!";
    case NC_ALARM_QUEUE_FULL:
      return english ? "Too many queued moves!" : "待ち移動が多すぎます!";
    case NC_ALARM_POSITION:
      return english ? "Position out of range!" : "位置が範囲外です!";
    default:
      return "";
  }
}
