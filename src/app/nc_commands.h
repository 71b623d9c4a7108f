// The NC data, table-file and colour commands, the files dropped on the main
// window, the table watcher, and the reader plug-in's path entry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

extern int32_t g_nc_selected;   // 0 none, 1 selected, 2 selected again
extern int32_t g_work_dropped;  // a work file came in the same drop as the program

// The watcher's own timer: a table that changed is read once its size and
// time held still from one look to the next, so a look is due soon after a
// change was seen even when no paint or activation comes.
constexpr uint64_t TIMER_TABLE_WATCH = 21;
constexpr uint32_t TABLE_WATCH_PERIOD_MS = 500;

// CMD_SELECT_NC and CMD_SELECT_NC_DEFINE_WORK, CMD_VERIFY_REPORT.
LResult select_nc_program(WindowHandle window, uint32_t id, LParam batch_argument);
LResult run_verify_report(WindowHandle window, LParam silent);

// Reads a table again when its file changed on disk (from WM_ACTIVATE,
// WM_PAINT and WM_WINDOWPOSCHANGED while g_window_ready is 1, and from the
// watcher's timer). Acts only while the current folder is the start-up one.
void reload_changed_tables(WindowHandle window);
// The WM_TIMER line of the main window: true when `id` was the watcher's.
bool handle_table_watch_timer(WindowHandle window, WParam id);

// A table file the readers may be given: a regular file without NUL bytes
// (a table is text). False with a message for the user otherwise.
bool table_file_is_readable_text(const std::string& path, std::string* why);

// ---- The reader plug-in's path (VXREADPATH of the selected reader slot).
// What the entry writes besides g_plugin_path: the buffer the simulation
// plug-ins get unchanged and the module's path colour of the motion.
extern char g_plugin_pass_through[800];
extern int32_t g_plugin_path_colour;
// The status display's copies that the skip variant writes instead of the
// motion record: motion code and end point.
struct PluginSkipMotion {
  int32_t motion = 0;
  double end[3] = {0, 0, 0};
};
extern PluginSkipMotion g_plugin_skip_motion;
// One motion into g_plugin_path; returns the entry's status (0: the program
// has ended) and its line. 0 when no reader is selected or it has no PATH.
int32_t read_plugin_path(int32_t& line);
// The same, the motion code and end point going to g_plugin_skip_motion:
// advances the plug-in to a picked line without interpreting.
int32_t read_plugin_path_skip(int32_t& line);

// Back to the start state (tests).
void reset_nc_commands();
