// Run-loop values the engine reads and writes. The run loop owns them
// (app/run_loop_state.cpp).
#pragma once

#include <cstdint>

enum RunMode : int32_t {
  RUN_IDLE = 0,
  RUN_CUT = 1,
  RUN_SKIP = 2,
  RUN_RESULT = 3,
  RUN_TOOL_TIP_PATH = 4,
  RUN_COMMAND_PATH = 5,
};
extern int32_t g_run_mode;  // RunMode: 0 idle, above 0 a run is going

enum StepKind : int32_t {
  STEP_AIR_RAPID = 0,
  STEP_CUTTING = 1,
  STEP_AIR_FEED = 2,
  STEP_ALARM = 4,
};

extern double g_step_position[3];     // that point less the grid origin in X and Y
extern double g_step_start_point[3];  // the control point at the start of the step
extern int32_t g_optimize_run;        // an optimize run is under way
extern int32_t g_fast_run;            // a fast run is under way
extern int32_t g_run_cut_short;       // the last run-and-quit run could not go on to its program's end
extern int32_t g_paint_state;         // 0 none, 1 whole work painted, 2 per-cell marks
extern int32_t g_watched_cell_cut;    // the watched cell was cut
extern int32_t g_plunge_move;         // the line moves along Z only
extern int32_t g_overload_cut_side;   // cut side of the last tool-limit hit
extern int32_t g_step_kind;           // StepKind of the last step
extern int32_t g_tool_limit_hit;      // a tool limit of type 1 or 2 was exceeded

// The cells an alarm step hit (the cells the arbor, a rapid move or the
// non-cutting centre took, the cells a weld raised). The partial redraw of
// an alarm step gives the alarm colour to the display cells lying wholly on
// them, so the red stays on the hit and not on the box around it.
void clear_step_hit_cells();
void note_step_hit_cell(int64_t index);
bool step_hit_cell(int64_t index);
bool step_hit_cells_empty();

struct WatchedCell {
  int64_t index = -1;       // cell index; none when outside the grid
  float height = 0.0f;      // the cell's height at the pick
  int32_t level_only = 0;   // 1 in the watch-level mode
};
extern WatchedCell g_watched_cell;

struct PeakFilter {
  int32_t active = 0;
  double min_removed_height = 0.0;
  double reach = 0.0;
  double factor = 1.0;
};
extern PeakFilter g_peak_filter;

// Removal of the last step per unit of path length, and its moment.
extern double g_removal_per_length;
extern double g_moment_per_length;
