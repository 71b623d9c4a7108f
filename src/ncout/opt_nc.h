// The optimized NC: during an optimize run every interpolation step comes
// here; steps of one move merge into one block, cutting steps get a feed
// from the tool's optimisation table, air moves become escapes or fast
// feeds, and every word equal to the last one written is left out. The same
// entry feeds the cutting data (cut_data.h), whose file is opened and closed
// here too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern FILE* g_opt_nc_file;        // the optimized NC (text mode) while open
extern std::string g_opt_nc_path;
extern FILE* g_cut_data_file;      // the cutting data, text or record form
extern std::string g_cut_data_path;

// The run loop's removed volume and moment of the step per length
// (g_removal_per_length, g_moment_per_length) are in app/run_loop.h.

struct OptNcState {
  int32_t last_plane = 17;     // plane of the last written plane word (negative: reversed)
  int32_t last_feed = -1;      // last written F
  int32_t last_motion = -1;    // 0 G00, 1 G01, 2 G02, 3 G03; -1 none
  int32_t last_kind = -1;      // 0 escape, 1 normal; -1 none
  int32_t last_line = 0;       // g_nc_line of the move whose motion word was last written
  int32_t last_x = 0, last_y = 0, last_z = 0;  // last written counts (X before MACHINE TYPE)
  // 1 once the axis' count above is where the program's machine stands: the
  // machine's position is not known before the first word of the axis, nor
  // after a change of the work system.
  int32_t last_known[3] = {0, 0, 0};
  int32_t pending_kind = -1;   // -1 nothing, 0 escape, 1 normal move
  int32_t pending_motion = -1; // 0 rapid, 1 line (NURBS too), 2, 3 arcs
  int32_t pending_cut = -1;    // 1 when the first step cut or touched the work
  int32_t pending_line = 0;
  int32_t pending_plane = 17;
  int32_t pending_feed = 0;
  double pending_from[3] = {0, 0, 0};
  double pending_to[3] = {0, 0, 0};
  double pending_centre[3] = {0, 0, 0};
  int32_t block_feed = 0;      // feed chosen for the current step
  double escape_width = 0;     // XY hop inside one line that is not escaped
  // 1 from a tool change to the first move after it; then the line of that
  // move, which starts where the new tool was mounted (0 once another line
  // moves), and 1 for a pending move of its steps.
  int32_t tool_changed = 0;
  int32_t change_line = 0;
  int32_t pending_after_change = 0;
  int32_t pending_one_line = 0;  // 1 while the pending move holds steps of its own line alone
  // The work system the written coordinates are in: its row (g_work_system),
  // origin (g_work_origin) and the G52 shift last written.
  int32_t work_system = 0;
  double work_origin[3] = {0, 0, 0};
  double local_shift[3] = {0, 0, 0};
};
extern OptNcState g_opt_nc;

// Entries of the run loop.
void open_nc_outputs();
void output_nc_block(int32_t cut, int32_t step);
// The run mounted another tool where the machine stands.
void note_opt_nc_tool_change();
void flush_opt_nc();
void write_output_g92();
// Before each block's move: when the program changed its work system (a row
// word or G52), the move still pending goes out in the old one and the words
// of the new one follow.
void write_output_work_system();
void close_nc_outputs();
// A run that could not go on to its program's end: the optimized NC and the
// cutting data written so far are no result, and the files they were to
// replace stay as they were.
void discard_nc_outputs();

// Internal steps, named for the tests.
void reset_opt_nc_state();
std::string make_opt_nc_file_name(int32_t automatic);
int32_t to_counts(double v);
// One address with a count, formatted by the controller's DECIMAL POINT and UNIT.
void write_nc_word(FILE* file, const char* address, int32_t count);
int32_t write_changed_axes(int32_t x, int32_t y, int32_t z);
void write_arc_centre_words();
void flush_opt_nc_move(int32_t final_flush);
int32_t compute_block_feed(int32_t kind);
int32_t lookup_optimized_feed();

// The file title of the NC path with everything from its first "." replaced
// by "." + suffix (shared by the optimized NC and the cutting data).
std::string output_name_from_title(const std::string& nc_path, const std::string& suffix);
