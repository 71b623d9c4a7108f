// Shared pieces of the normal loop, the fast loop and the pause handlers.
#pragma once

#include <climits>
#include <cstdint>

#include "app/sounds.h"
#include "nc/motion.h"
#include "platform/handles.h"

namespace run_detail {
// The run's drawing (run_loop_display.cpp); each does nothing in batch mode.
void begin_run_drawing(WindowHandle window);
void end_run_drawing();
void show_block_status();
void show_stop_mode_status();
void show_position_cells(int32_t force);
void show_work_extents();
void show_title();
// The cut's redraw of one step; on the desktop it is held for the next
// frame, and done before the window is shown or drawn on otherwise.
void redraw_cut(const double* point);
// Whether the cut's redraws are held for the next frame now.
bool redraws_held();
// The held redraws drawn now.
void flush_held_redraws();
// The held redraws drawn when the next pump of messages may show the window.
void flush_held_redraws_for_pump();
void move_tool_to(const double* point);
void draw_tool_full(const double* point);
void draw_path(int32_t mode);
void render_full(WindowHandle window);
void refresh_tool_display();
void repaint_companions_for_tab();
// The reader plug-in selected for the program gives the start point.
bool reader_gives_start_point();
// The tool change a block with a pending tool makes, by the machine's ATC
// TYPE and the block's M06: the tool to mount (-1 none); *prepared when the
// block only prepared a new next tool. g_next_tool and g_pending_tool follow.
int32_t take_tool_change(bool* prepared);
void show_menus_for_run(WindowHandle window, bool running);
void show_cursor();
void open_length_report();
void open_list(const char* path);
void play_loop(const SoundImage& sound);
void play_once(const SoundImage& sound);
void play_async(const SoundImage& sound);
void stop_sounds();
bool sound_on();
bool sync_mode_on();
bool escape_key_down(WindowHandle window);
// Presses of the escape and stop keys made while no run looked (before a run
// starts, while it is paused: Esc that closed a dialog, Ctrl of a shortcut)
// are not meant for the run.
void forget_run_key_presses();
void show_block();
// The escape key's stop: the run ends after this step (exit code -1 in a run-and-quit job).
void escape_stop();
double move_pitch();
// A move's steps as the walk counts them: at least 1 (also for a NaN), and
// in 64 bits, so that a long move at a fine pitch keeps every step. Beyond
// 10^15 a walk would never end; it stops growing there.
inline int64_t step_count_of(double steps) {
  if (!(steps >= 1.0)) return 1;
  if (steps > 1e15) return static_cast<int64_t>(1e15);
  return static_cast<int64_t>(steps);
}
// The engine and the outputs tell only the first step from later ones.
inline int32_t step_number_of(int64_t i) { return i > INT32_MAX ? INT32_MAX : static_cast<int32_t>(i); }
// The length a move is stepped over: a line's straight length; an arc's
// helix length (its plane length with the rise along the plane's normal, or
// along the rotated arc normal while a rotation is active). d is to - from.
double move_length(bool line, const double d[3], const ToolMove& tm);
// The steps of the normal loop over a line of that length (at least one).
int64_t line_step_count(double length);
// One step to g_control_point (already set); 1 leaves the walk.
// same_move: the step follows the walk's step before it on the same move.
int32_t cut_one_step(WindowHandle window, bool fast, int64_t i, int64_t n, const double* step_vec,
                     bool same_move = false);
// What the run does after step i of n to point has been cut; 1 leaves the
// walk.
int32_t finish_one_step(WindowHandle window, bool fast, int64_t i, int64_t n, const double* point);
// The step walk of g_tool_move in n steps; 1 ends the run.
int32_t walk_steps(WindowHandle window, bool fast, int64_t n);
// The NURBS walk of g_nurbs; 1 ends the run.
int32_t walk_nurbs(WindowHandle window, bool fast);
// Fast loop: the move cut whole. 0 taken, -1 to be stepped, 1 the run ends.
int32_t cut_move_whole(WindowHandle window);
// The tool in the spindle has cut nothing where it stands yet (the run's
// start, a tool change): the whole-move cutter leaves the cells behind a
// move's start to the move before it, so that move is cut by steps.
extern bool g_tool_new_at_start;
// Leaves the block loop through the pause path (the block held).
void enter_pause(WindowHandle window, bool fast);
}  // namespace run_detail
