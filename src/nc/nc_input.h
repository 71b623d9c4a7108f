// NC program input: delivers the program to the block interpreter one line at
// a time from the main file, an in-memory subprogram or a subprogram file;
// applies the text replacement, the character check and the optional block
// skip; keeps the subprogram stack and the in-memory program index; answers
// the run loop's stop check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "records/nc_program.h"
#include "records/run_state.h"

// The block buffer: a whole line, up to the bound of every text line the
// program reads, with room for an appended line end and the terminator. A
// line is one block however long it is: a long comment stays a comment.
constexpr int32_t NC_BLOCK_CHARS = static_cast<int32_t>(TEXT_LINE_MAX_BYTES);
constexpr int32_t NC_BLOCK_BUFFER = NC_BLOCK_CHARS + 5;
constexpr int32_t NC_MAX_SUBPROGRAM_LEVEL = 4;
constexpr int32_t NC_PROGRAM_INDEX_MAX = 1000;
// Bytes of program text RUN TYPE MEMORY holds (its offsets are 32-bit).
constexpr int64_t NC_PROGRAM_TEXT_MAX = 0x7FFFFFF0;
constexpr int32_t NC_SUBPROGRAM_NAME_MAX = 31;

extern char g_block_text[NC_BLOCK_BUFFER];  // current block, always ends in "\n" + 0
extern int32_t g_block_length;              // length after replacement
extern FILE* g_nc_file;                     // main NC file
extern std::string g_nc_folder;             // folder of the NC file with its trailing separator
extern std::string g_nc_path;               // the selected NC program
extern int32_t g_nc_line;                   // lines read from the main file
extern int32_t g_editor_line;               // line last reached in the editor's file
extern int32_t g_subprogram_level;          // 0 main, 1..4 nested subprograms
extern int32_t g_block_no_motion;           // the block carries nothing to cut
extern int32_t g_check_running;             // 1 while the check run drives the generator
extern int32_t g_check_char_position;       // 1-based position of a CODE CHECK finding
extern char g_check_char_found;             // the offending character
// Run-loop state the input reads (defined by the run loop, app/run_loop_state.cpp).
extern int32_t g_run_paused;                // the block in g_block_text is held
extern int32_t g_pause_requested;           // one-shot stop request

struct SubprogramLevel {
  int32_t from_memory = 0;          // 1 reads the in-memory program
  int32_t program_index_entry = 0;  // g_program_index entry (memory levels)
  int32_t byte_offset = 0;          // next line, from the entry's start (memory levels)
  int32_t line_counter = 0;         // line number shown for the level
  FILE* file = nullptr;             // subprogram file (file levels)
  char name[NC_SUBPROGRAM_NAME_MAX + 1] = {};  // what the call from this level opened
};
extern SubprogramLevel g_subprogram_stack[NC_MAX_SUBPROGRAM_LEVEL + 1];

// Stop modes of g_controller.stop_option.
enum StopMode : int32_t {
  STOP_NONE = 0,
  STOP_NORMAL = 1,
  STOP_M01 = 2,
  STOP_SINGLE = 3,
  STOP_DEFINE = 4,
};

// Puts the next line into g_block_text; 1 when there is a block, 0 when none
// (end of the program, or an alarm in g_nc_alarm). A line longer than
// NC_BLOCK_CHARS characters (its line end counted) is read as several
// blocks, each counted as a line; a line that the text replacement makes
// longer than the buffer raises NC_ALARM_LINE_TOO_LONG. A subprogram file
// that ends returns to its caller, whose next line is read in its place.
int32_t read_next_block();
// Loads the program into g_program_index (RUN TYPE MEMORY).
void load_program_index();
// Entry of g_program_index with that O number, -1 when none.
int32_t find_subprogram(int32_t o_number);
// Subprogram stack operations; each returns 1 when a level was entered/left.
int32_t push_memory_subprogram(int32_t o_number);
int32_t push_file_subprogram(const char* name);
int32_t pop_subprogram();
// Text replacement of the controller table over a line (length updated).
// Returns 0 when the result would not fit the capacity (the line is left as is).
int32_t apply_replace_table(int32_t& length, char* line, int32_t capacity);
// The same into out, for a line of any length; false when nothing matched.
bool replaced_text(const char* line, int32_t length, std::string& out);
// CODE CHECK over a line; 1 when it raised alarm 4 or 5.
int32_t check_block_characters(const char* line, int32_t& position);
// 1 when g_block_text is switched off by the optional block skip.
int32_t is_skipped_block();
// Stop check of the run loop.
int32_t is_stop_block(const char* line);
int32_t is_stop_block_current();
// The line of the block is_stop_block_current looks at: with PRE READ the
// buffered line shown, which lies behind the line last read.
int32_t stop_block_line();
// Opens the main program for a run (g_nc_path), sets g_nc_folder; 1 on success.
int32_t open_nc_program(const char* path);
// Closes the main program and every subprogram file still open; level 0.
void close_nc_program();
// Ends the program's input: the reader plug-in's CLOSE when one reads the
// program, then close_nc_program.
void close_nc_input();
// Frees the in-memory program and clears the stack (controller-table reader).
void reset_program_memory();
// Steps the pre-read line buffer (g_preread_lines) and moves the editor.
void preread_next_line();

// What the reader plug-in's path entry writes for one motion.
struct PluginPathInputs {
  int32_t line = 0;
  int32_t motion = 0;          // 0..3, or 1000 + n: tool change to tool n
  double unused[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};   // program coordinates
  double centre[3] = {0, 0, 0};
  int32_t plane = 17;
  double feed = 0;
  int32_t status = 0;          // 0 when the plug-in has no more motions
};
extern PluginPathInputs g_plugin_path;

// Services of other modules the input calls; null ones do nothing.
struct NcInputHooks {
  void (*move_editor_cursor)(int32_t line) = nullptr;
  void (*jump_editor_to_line)(int32_t line) = nullptr;
  int32_t (*editor_found)() = nullptr;       // 1 while an outside editor is linked
  // Reader plug-in: one motion into the plug-in path record; returns its status
  // (0 when no more motions) and its line.
  int32_t (*read_plugin_path)(int32_t& line) = nullptr;
  // The NC-communication plug-in's line hooks, for every comment the
  // built-in reader meets (they read the whole of g_block_text), and the
  // reset of their states at every interpreter reset.
  void (*comment_hook)() = nullptr;
  void (*reset_comment_hooks)() = nullptr;
};
extern NcInputHooks g_nc_input_hooks;
