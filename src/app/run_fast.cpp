// The fast loop's whole-move cutting: horizontal lines, every line of a ball
// tool and non-helical arcs go to the whole-block cutter in one call.
#include <cmath>

#include "app/control_point.h"
#include "app/command_line.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "common/message_pump.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/fast_cutter.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "records/display_options.h"
#include "workmodel/work_grid.h"

namespace run_detail {

bool g_tool_new_at_start = true;

int32_t cut_move_whole(WindowHandle window) {
  const ToolMove& tm = g_tool_move;
  if (g_tool_new_at_start) {
    g_tool_new_at_start = false;
    return -1;
  }
  const int32_t type = g_motion.type;
  const bool ball = g_current_tool.tool.shape == TOOL_BALL;
  // A scribing tool marks the work at a depth below the surface it had
  // before the run, step by step as in the normal run: no closed form sweeps
  // it.
  if (g_current_tool.tool.shape == TOOL_KEGAKI) return -1;
  bool whole = false;
  if (type == MOTION_RAPID || type == MOTION_LINE) {
    whole = !g_plunge_move && (tm.from[2] == tm.to[2] || ball);
  } else if (type == MOTION_CW || type == MOTION_CCW) {
    const int32_t nrm = g_plane_axes.normal;
    whole = (nrm == 2 || ball) && tm.from[nrm] == tm.to[nrm];
  }
  if (!whole) return -1;
  WorkGrid& g = g_work_grid;
  for (int a = 0; a < 3; ++a) g_step_start_point[a] = tm.from[a];
  g_control_point = Vector{tm.to[0], tm.to[1], tm.to[2]};
  g_step_position[0] = tm.to[0] - g.origin_x;
  g_step_position[1] = tm.to[1] - g.origin_y;
  g_step_position[2] = tm.to[2];
  if (g_pump_enabled) pump_messages();
  // In result mode nothing but an alarm is read of a block here, and the
  // cut flag only for the sounds: without them a block may wait for the
  // bands with the blocks after it.
  g_blocks_may_wait = g_run_mode == RUN_RESULT && (g_batch_mode || !sound_on()) ? 1 : 0;
  if (cut_whole_block(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, g_run_mode) < 0)
    return -1;
  // The whole-move cutter reports no contact: the kind follows the cut flag alone.
  const StepResult& s = g_step_result;
  const bool rapid = type == MOTION_RAPID;
  if (!s.cut) {
    const int32_t want = rapid ? STEP_AIR_RAPID : STEP_AIR_FEED;
    if (g_step_kind != want) {
      if (g_step_kind == STEP_CUTTING && sound_on()) play_loop(g_sound_aircut1);
      g_step_kind = want;
    }
  } else {
    const bool alarm = (g_check_modes.rapid >= 1 && (rapid || g_motion.feed >= g_check_modes.rapid_feedrate)) ||
                       (g_check_modes.spindle >= 1 && g_spindle_dir == 0) || s.arbor_hit || s.taper_hit ||
                       s.attachment_hit || s.over_length_hit || s.over_chip_hit;
    if (alarm) {
      g_step_kind = STEP_ALARM;
    } else if (g_step_kind != STEP_CUTTING) {
      if (sound_on()) play_loop(g_sound_cutting1);
      g_step_kind = STEP_CUTTING;
    }
  }
  if (g_run_mode == RUN_SKIP && !g_batch_mode) {
    redraw_cut(tm.to);
  }
  if (g_step_kind == STEP_ALARM && decide_interference_stop()) return 1;
  if (g_run_mode == RUN_SKIP && escape_key_down(window)) {
    escape_stop();
    return 1;
  }
  if (g_interference_log.state) write_interference_summary();
  return 0;
}

}  // namespace run_detail
