// The run state words: the run loops own them; the engine and the NC input read them.
#include "app/run_loop.h"
#include "nc/nc_input.h"

int32_t g_run_paused = 0;
int32_t g_run_mode = 0;
int32_t g_pause_requested = 0;
// The NURBS walk tests this after its spans; nonzero makes it return 1, ending the run.
int32_t g_run_stop_requested = 0;
int32_t g_run_close_requested = 0;
int32_t g_external_wait = 0;
int32_t g_external_wait_entry = -1;
int32_t g_opt_g92_pending = 0;
int32_t g_run_to_batch_log = 0;
int32_t g_run_cut_short = 0;
int32_t g_sync_display_count = 0;
int32_t g_end_alarm_code = 0;
int32_t g_tool_limit_hit = 0;
double g_stop_position[3] = {0.0, 0.0, 0.0};

double g_step_position[3] = {0.0, 0.0, 0.0};
// The NURBS walk copies the previous point here before each step, so it trails g_control_point by
// one step.
double g_step_start_point[3] = {0.0, 0.0, 0.0};
int32_t g_optimize_run = 0;
int32_t g_fast_run = 0;
int32_t g_paint_state = 0;
int32_t g_watched_cell_cut = 0;
// Set when the feed to a curve's start has exactly zero X and Y travel, and cleared before the
// curve is sampled.
int32_t g_plunge_move = 0;
int32_t g_overload_cut_side = 0;
int32_t g_step_kind = 0;
WatchedCell g_watched_cell;
PeakFilter g_peak_filter;

double g_cut_from[3] = {0.0, 0.0, 0.0};
double g_cut_to[3] = {0.0, 0.0, 0.0};
double g_move_length = 0.0;
// Length over step count, set anew for each NURBS chord: 10 in 4 steps gives 2.5.
double g_step_length = 0.0;
double g_arc_step_angle = 0.0;
double g_removal_per_length = 0.0;
double g_moment_per_length = 0.0;
double g_removal_rate = 0.0;

uint64_t g_pause_timer_id = 0;
int32_t g_pause_blink = 0;
int32_t g_pause_monitor_busy = 0;

