/*
 * Gives a run's shared variables their storage. Each is a weak symbol, so a strong definition in
 * another object file takes its place instead of clashing at link time.
 */
#include "engine/run_state.h"

#define VOXMIL_WEAK __attribute__((weak))

VOXMIL_WEAK double g_step_position[3] = {0.0, 0.0, 0.0};
VOXMIL_WEAK double g_step_start_point[3] = {0.0, 0.0, 0.0};
VOXMIL_WEAK int32_t g_optimize_run = 0;
VOXMIL_WEAK int32_t g_fast_run = 0;
VOXMIL_WEAK int32_t g_paint_state = 0;
VOXMIL_WEAK int32_t g_watched_cell_cut = 0;
VOXMIL_WEAK int32_t g_plunge_move = 0;
VOXMIL_WEAK int32_t g_overload_cut_side = 0;
VOXMIL_WEAK int32_t g_step_kind = 0;
VOXMIL_WEAK WatchedCell g_watched_cell;
VOXMIL_WEAK PeakFilter g_peak_filter;

