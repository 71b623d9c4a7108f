// The cutting and path runs: one long loop over the NC program's blocks on the
// user-interface thread, entered from the main window's run command. A pause
// leaves the handler with the block held and the pause monitor timer running;
// the same command arriving again continues the run.
#pragma once

#include <cstdint>

#include "records/commands.h"   // the run commands (CMD_RUN_CUT, ...)
#include "records/run_state.h"  // g_step_position, g_step_start_point, g_optimize_run, g_fast_run, ...
#include "platform/handles.h"

// Run state words (g_run_mode, g_run_paused and g_pause_requested are
// declared with the NC input, which reads them: nc/nc_input.h).
extern int32_t g_run_stop_requested;   // end the run after the current step
extern int32_t g_run_close_requested;  // the window was closed under the run: its stop request holds
extern int32_t g_external_wait;        // the pause waits for a wait file or MAPFILE partner
extern int32_t g_external_wait_entry;  // WAIT M-CODE entry of the wait file
extern int32_t g_opt_g92_pending;      // an optimizing run has not written its first G92 yet
extern int32_t g_run_to_batch_log;     // a run-and-quit batch job: problems go to the batch log
extern int32_t g_sync_display_count;   // blocks since the last [DMFdata] SYNC DISPLAY render
// g_hide_rapid_paths (Shift held at the start): view/partial_redraw.h.
extern int32_t g_end_alarm_code;       // alarm code the end of the run reports (0 none)
extern int32_t g_tool_limit_hit;       // a tool limit of type 1 or 2 was exceeded
extern double g_stop_position[3];      // control point where the last run was stopped

// Per-move and per-step values.
extern double g_cut_from[3];
extern double g_cut_to[3];
extern double g_move_length;
extern double g_step_length;
extern double g_arc_step_angle;
extern double g_removal_rate;

// The main window's timers.
enum TimerId : int32_t {
  TIMER_JOG = 1,
  TIMER_ROTATE_VIEW = 2,
  TIMER_ROTATE_LIGHT = 3,
  TIMER_WHEEL_SETTLE = 4,
  TIMER_PAUSE_MONITOR = 5,
  TIMER_RESIZE_SETTLE = 6,
  TIMER_STARTUP = 7,
};
extern uint64_t g_pause_timer_id;       // running pause monitor, 0 none
extern int32_t g_pause_blink;           // toggled by the pause monitor
extern int32_t g_pause_monitor_busy;    // re-entry guard

// The handler of the run commands 32774-32778, 32831, 32881, 32882. Starts a
// run, or continues a paused one (g_run_paused 1). Returns 0 in every case.
// Returns at once without a work.
int32_t run_command(WindowHandle window, int32_t command_id);
// The normal loop (commands 32774-32778, 32831) and the fast loop (32881, 32882).
int32_t run_normal(WindowHandle window, int32_t command_id);
int32_t run_fast(WindowHandle window, int32_t command_id);

// Pause, resume and stop (run_control.cpp).
// Posts the run command again to the main window (G key, GO cell, pause monitor).
void resume_paused_run(WindowHandle window);
// The G key and the GO cell: acts only while paused and not waiting for an outside party.
void go_key_pressed(WindowHandle window);
// The escape key while paused (external waits excepted); from_cell 1: the ESC
// cell, which stops even an external wait.
void stop_paused_run(WindowHandle window, int32_t from_cell);
// The TIMER_PAUSE_MONITOR tick.
void pause_monitor_tick(WindowHandle window);

// Per-step redraws of the runs since start-up, and every sound the runs
// started, in order (tests read them).
#include <vector>
struct SoundImage;
extern int32_t g_run_redraw_count;
extern std::vector<const SoundImage*> g_run_sound_trace;

// The optimize dialog of CMD_RUN_OPTIMIZE outside batch mode: 1 OK, 0 cancel.
// Unset, the run goes on as after OK.
extern int32_t (*g_run_optimize_dialog)(WindowHandle window);

// Module reset for tests: every run state word back to idle, timers forgotten.
void reset_run_loop();
