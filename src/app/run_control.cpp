// Pause, resume and stop of a run. A paused run has left the command handler
// with its block held; the pause monitor timer watches the outside waits and
// the run continues when its command is posted again.
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/instance_sync.h"
#include "app/main_window.h"
#include "app/mouse_modes.h"
#include "app/window_helpers.h"
#include "app/batch_job.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "plugins/progress.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/tool_length_report.h"
#include "nc/nc_input.h"
#include "nc/nurbs.h"
#include "nc/alarm_list.h"
#include "ncout/editor_link.h"
#include "ncout/opt_nc.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "view/status_panels.h"

using namespace run_detail;

namespace {

// Each timer message ends up in pause_monitor_tick; the timer's own id and time arguments are not
// needed. The tick or go_key_pressed calls resume_paused_run, which posts the run's command, and
// run_loop then goes on from the held block.
void pause_timer_proc(WindowHandle window, uint32_t, uint64_t, uint32_t) { pause_monitor_tick(window); }

}  // namespace

namespace run_detail {

// Runs after run_loop has set g_run_paused, just before it returns to the message loop, so the
// timer started here is what keeps watching the waits.
void enter_pause(WindowHandle window, bool fast) {
  // Result mode may hold steps for the bands: the paused work must be whole.
  flush_cut_steps();
  show_block();
  if (!g_batch_mode) {
    end_run_drawing();
    begin_run_drawing(window);
    show_block_status();
    end_run_drawing();
  }
  if (g_settings.sync.sync_mode != SYNC_MODE_MAPFILE && !g_batch_mode) {
    show_menus_for_run(window, true);
    // A fast run outside result mode has redrawn its cuts on the way and needs just the tool;
    // result mode draws no steps, so the whole view is rendered.
    if (!fast || g_run_mode == RUN_RESULT) {
      render_full(window);
    } else {
      const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
      draw_tool_full(p);
    }
    show_cursor();
  }
  g_pause_blink = 0;
  // Leaving the kind at STEP_AIR_RAPID makes the next cutting step count as a change, and
  // judge_step_kind then starts the cutting sound again.
  if (g_step_kind != STEP_AIR_RAPID && sound_on()) {
    if (g_step_kind == STEP_CUTTING) play_loop(g_sound_aircut1);
    g_step_kind = STEP_AIR_RAPID;
  }
  uint32_t period = 500;
  // Without an outside wait the tick comes every 500 ms, which is also the blink rate; a wait file
  // is looked for every 100 ms.
  if (g_external_wait) period = g_settings.sync.sync_mode == SYNC_MODE_MAPFILE ? 0 : 100;
  g_pause_timer_id = set_timer(window, TIMER_PAUSE_MONITOR, period, pause_timer_proc);
}

}  // namespace run_detail

// g_run_paused stays 1, which is how run_loop tells a resume from a fresh start. The command id
// carries the mode: a fast run in mode 2 posts 32881, and run_loop subtracts 32879 to get 2 back.
void resume_paused_run(WindowHandle window) {
  stop_repeat_timer(window, g_repeat_timer_id);
  kill_timer(window, TIMER_PAUSE_MONITOR);
  g_pause_timer_id = 0;
  // A stop key tapped during the pause would otherwise be found at the next block and pause the
  // run again.
  run_detail::forget_run_key_presses();
  if (g_run_mode > RUN_IDLE)
    post_message(window, WM_COMMAND, static_cast<WParam>((g_fast_run ? 32879 : 32773) + g_run_mode), 0);
}

void go_key_pressed(WindowHandle window) {
  if (!g_run_paused || g_run_mode == RUN_IDLE || g_external_wait) return;
  // These marks are pause reasons in serve_pause_points; left set, they would stop the run again
  // at the next block.
  g_interference_log.state = 0;
  for (uint8_t& flag : g_interference_log.flags) flag = 0;
  g_over_offset_flag = 0;
  // Here only the shared control byte changes; the monitor tick sees that it has left the hold and
  // resumes the run.
  if (g_settings.sync.sync_mode == SYNC_MODE_SYNC && g_sync_block && g_sync_block[sync_own_slot()] == SYNC_SLOT_PASSED) {
    set_sync_control(SYNC_CONTROL_RUN);
    return;
  }
  draw_status_button(window, g_status_layout.stop_go, "\tGO", true);
  resume_paused_run(window);
  g_repeat_timer_id = 0;
}

// The loop has already returned, so the closing work of end_run is done here. During an outside
// wait only a call with from_cell set gets through.
void stop_paused_run(WindowHandle window, int32_t from_cell) {
  if (!g_run_paused || g_run_mode == RUN_IDLE) return;
  if (g_external_wait && !from_cell) return;
  close_alarm_list();
  close_interference_list();
  if (g_settings.sync.sync_mode == SYNC_MODE_SYNC && g_sync_block) {
    set_sync_control(SYNC_CONTROL_STOP);
    return;
  }
  stop_sounds();
  stop_repeat_timer(window, g_repeat_timer_id);
  kill_timer(window, TIMER_PAUSE_MONITOR);
  g_pause_timer_id = 0;
  g_repeat_timer_id = 0;
  draw_status_button(window, g_status_layout.stop_esc, "\tESC", true);
  g_external_wait = 0;
  close_nc_input();
  if (g_nurbs.allocated) free_nurbs_buffers();
  if (g_settings.define.progress_bar) progress_end_for_run();
  g_subprogram_level = 0;
  if (g_editor.found) move_editor_cursor(g_editor.kind, 1);
  g_run_paused = 0;
  if (!g_batch_mode) {
    show_title();
    show_menus_for_run(window, false);
    g_block_status_mode = BLOCK_STATUS_PROGRAM;
    show_block_status();
    show_stop_mode_status();
  }
  // The tests from here on read g_fast_run, g_optimize_run and g_run_mode, so those are cleared
  // only after them.
  if (!g_fast_run && g_cut_band_count > 0) stop_cutter_threads();
  if (g_optimize_run) close_nc_outputs();
  close_limit_trace();
  if (!g_fast_run) {
    write_tool_length_line(1, 0);
    if (g_length_report_file && g_run_mode < RUN_TOOL_TIP_PATH) {
      close_tool_length_report();
      if (!g_run_to_batch_log && !g_command_line.no_open_reports)
        open_length_report();
    }
  }
  if (g_quit_after_batch_run) g_exit_code = -1;
  g_run_mode = RUN_IDLE;
  g_run_stop_requested = 0;
  g_optimize_run = 0;
  if (g_fast_run) {
    g_fast_run = 0;
    compute_search_radii();
  }
  finish_report_after_run();
}

void pause_monitor_tick(WindowHandle window) {
  // A wheel zoom waiting for its render or a view drag keeps the window as it is.
  if (g_mouse_drag.wheel_pending || g_mouse_drag.view) return;
  // A tick already queued when the timer was killed finds the id 0 and does nothing; the busy flag
  // keeps a nested tick out.
  if (g_pause_timer_id == 0 || g_pause_monitor_busy) return;
  g_pause_monitor_busy = 1;
  const int32_t sync = g_settings.sync.sync_mode;
  if (sync == SYNC_MODE_OFF && !g_batch_mode) {
    set_focus(window);
    g_pause_blink = 1 - g_pause_blink;
    show_stop_mode_status();
    show_title();
  }
  if (g_external_wait) {
    bool go_on = false;
    if (sync == SYNC_MODE_MAPFILE && g_mapfile_view)
      go_on = mapfile_state() == 0;
    else
      go_on = !wait_file_exists(g_external_wait_entry);
    if (go_on) {
      // Left set, this would make go_key_pressed ignore the key at a later ordinary pause.
      g_external_wait = 0;
      resume_paused_run(window);
    }
  } else if (sync == SYNC_MODE_SYNC && g_sync_block) {
    if (sync_control() != SYNC_CONTROL_HOLD) resume_paused_run(window);
  }
  g_pause_monitor_busy = 0;
}

void reset_run_loop() {
  g_run_paused = g_run_mode = g_pause_requested = 0;
  g_run_stop_requested = g_run_close_requested = g_external_wait = 0;
  // Entry 0 is a valid wait entry, so none is -1.
  g_external_wait_entry = -1;
  g_opt_g92_pending = g_run_to_batch_log = g_run_cut_short = g_sync_display_count = 0;
  g_end_alarm_code = g_tool_limit_hit = 0;
  g_optimize_run = g_fast_run = 0;
  // Starting from STEP_CUTTING makes a first step in air count as a change, which starts the air
  // sound.
  g_step_kind = STEP_CUTTING;
  g_pause_timer_id = 0;
  g_pause_blink = g_pause_monitor_busy = 0;
}
