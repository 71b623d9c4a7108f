// What the command line asked for: table and work files, values, a run, a
// verify report, work edits and a save. parse_command_line reads it once at
// start-up, after the plug-ins are loaded and before the INI is read; the
// batch driver (batch_job.h) carries the job out once the main window is up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/program_state.h"  // g_batch_mode

// Why a command line could not be read (the walk stopped there).
enum CommandLineFault : int32_t {
  CL_FAULT_NONE = 0,
  CL_FAULT_BRACKETS = 1,  // an unclosed bracket, or too few or too many values in it
  CL_FAULT_NUMBER = 2,    // a value that is not a finite number (in range)
  CL_FAULT_VALUE = 3,     // an option missing its value or name
  CL_FAULT_QUOTE = 4,     // a double quote never closed
  CL_FAULT_PITCH = 5,     // a pitch outside PITCH_MIN to PITCH_MAX
  CL_FAULT_BOX = 6,       // a -D box whose maximum corner lies below its minimum
  CL_FAULT_PLUGIN = 7,    // a simulator or work-modifier plug-in that is not loaded
};

struct CommandLineRequest {
  int32_t ini_given = 0;          // a bare ".INI" name or -I
  int32_t tool_table_given = 0;   // a bare ".TTL" name or -T
  int32_t tool_number = 0;        // -T name,n: the tool for the spindle; 0 none
  int32_t controller_given = 0;   // a bare ".CTL" name or -C
  int32_t machine_given = 0;      // a bare ".MTL" name or -M
  int32_t color_table_given = 0;  // a bare ".CTC" name or -IC
  std::string color_table_path;
  int32_t work_given = 0;           // a work is loaded (or made from a box) by the job
  int32_t work_box_given = 0;       // -D(x2,y2,z2,x1,y1,z1)
  int32_t control_point_given = 0;  // -S(x,y,z)
  int32_t nc_given = 0;             // an NC program was named (the name may be empty)
  int32_t verify_report = 0;        // -V: 0 none, 1 write, 5 write and end, 6 the same in batch mode
  int32_t verify_after_run = 0;     // -VA
  int32_t no_open_reports = 0;      // n suffix of -X3, -X4
  int32_t no_open_lists = 0;        // n suffix of -X5, -X6
  int32_t fast_run = 0;             // f suffix
  int32_t simulator = 0;            // s1..s3 suffix: simulator plug-in 1..3
  int32_t offset_code = 0;          // -XO: 1-3 ball, 11-12 vertical shift, 21-23 flat
  int32_t merge_rule = 0;           // -XA: 1 higher wins, -1 lower wins
  int32_t move_mode = 0;            // -XM: 1 translate by g_move_delta, 2 re-origin to g_move_target
  int32_t rotate_case = 0;          // -XR: 1 +90, 2 180, 3 -90, 4 mirror X, 5 mirror Y
  int32_t paint_action = 0;         // -XPP 1 paint all, -XPC 2 remove paint
  int32_t pen_to_clear = 0;         // -XP1C..-XP7C 1-7, -XPAC 8
  int32_t modifier_plugin = 0;      // -XVXMOD: work-modifier plug-in slot + 1
  int32_t difference_paint = 0;     // -XD
  int32_t save_kind = 0;            // -O: 1 DMF, 2 STL text, 3 STL binary, 4 STL big-endian,
                                    //     5 VRML, 6 VRML elevation grid, 7-9 saver plug-in 0-2
  int32_t window_rect_given = 0;    // -(x,y,w,h)
  int32_t ideal_processor = -1;     // -Gn; -1 none
  int32_t font_height = 0;          // -F n; 0 none
  int32_t fault = 0;                // CommandLineFault: the line could not be read; nothing is carried out
  int32_t fault_values = 0;         // the values the brackets of the faulty option take
  std::string fault_word;           // the words from the faulty option on, as typed
  std::string image_path;           // -W name: the picture of the job's view, ".png" appended
  // Shortcut arguments that were left out: told once the job runs, when the
  // language and the batch log are known.
  std::vector<std::string> unused_shortcuts;
};

extern CommandLineRequest g_command_line;
extern int32_t g_batch_run_mode;      // -1 none, 0-7 (above 4: run and quit)
extern int32_t g_quit_after_batch_run;
extern int32_t g_startup_pending;     // the command line asked for a start-up job

// File names the job loads and saves, as typed (the commands resolve them).
extern std::string g_work_load_path;
extern std::string g_work_save_path;

// Reads the argument part of the process command line (without the
// program's own name). Writes g_command_line, the job flags above, the
// settings' g_settings_command_line and the paths and values of the other
// modules that the options name. Nothing is opened except the probe-open of
// an NC program name; nothing is ever run. A line that cannot be read whole
// (see CommandLineFault) asks for no job but the batch job that reports it.
void parse_command_line(const char* text);

// Why the command line could not be read, in the current language; empty
// when it was read.
std::string command_line_fault_text();

// One work-file name at *cursor (quoted or up to the next blank) into
// destination, with ".DMF" appended when no work ending is there. *cursor is
// left on the name's last character (or its closing quote).
void parse_work_file_argument(const char** cursor, std::string& destination);

// A ".lnk" argument (a shortcut made on the other system): replaced by its
// target when that exists here, returns 1; else the path stays as it was and
// 0 is returned. Why it is left out is told on standard error, or, while the
// command line is read, kept in unused_shortcuts for tell_unused_shortcuts.
int resolve_shortcut(std::string& path);
// "The shortcut is not used: " and why, in the current language, for a
// shortcut that resolve_shortcut left out.
std::string unused_shortcut_text(const std::string& path);

// The process arguments joined back into one text, as the system hands a
// program its command line: blanks between them, and an argument with a
// blank (or an empty one) in double quotes.
std::string join_command_arguments(const std::vector<std::string>& args);

// Everything above back to its start values (tests).
void reset_command_line();
