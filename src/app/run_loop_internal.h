// Shared pieces of the normal loop, the fast loop and the pause handlers.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace run_detail {
void call(void (*f)());
void call2(void (*fn)(WindowHandle), WindowHandle w);
void play(const char* name, int32_t loop);
bool sound_on();
bool sync_mode_on();
bool escape_key_down(WindowHandle window);
void show_block();
// The escape key's stop: the run ends after this step (exit code -1 in a run-and-quit job).
void escape_stop();
void close_nc_input();
double move_pitch();
// One step to g_control_point (already set); 1 leaves the walk.
int32_t cut_one_step(WindowHandle window, bool fast, int32_t i, int32_t n, const double* step_vec);
// The step walk of g_tool_move in n steps; 1 ends the run.
int32_t walk_steps(WindowHandle window, bool fast, int32_t n);
// The NURBS walk of g_nurbs; 1 ends the run.
int32_t walk_nurbs(WindowHandle window, bool fast);
// Fast loop: the move cut whole. 0 taken, -1 to be stepped, 1 the run ends.
int32_t cut_move_whole(WindowHandle window);
// Leaves the block loop through the pause path (the block held).
void enter_pause(WindowHandle window, bool fast);
}  // namespace run_detail
