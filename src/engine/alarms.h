// Alarm texts of the engine and the interpreter, the stop-or-pause decision
// after an interference, and the interference logs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/handles.h"
#include "records/interference.h"

// Picks the message of an alarm code and shows it or logs it. Codes not in
// the table show nothing.
void report_alarm(WindowHandle hwnd, int32_t to_log, const char* text, int32_t code);
// to_log 0: a topmost box with the message as caption; 1: a batch-log entry
// "(line) - message". The message is never used as a format.
void output_alarm_message(WindowHandle hwnd, int32_t to_log, const char* text, const char* message_en,
                          const char* message_jp);
// The same for the block of a line other than the one last read.
void output_alarm_message_at(WindowHandle hwnd, int32_t to_log, const char* text, int32_t line,
                             const char* message_en, const char* message_jp);

int32_t must_stop_for_interference();
// 1: the run must stop now; 0: it runs to the end of the block and pauses.
int32_t decide_interference_stop();

void open_interference2_log();
void write_interference2_line();
void write_interference_summary();
// Run start and the closing of the lists: flags cleared, file closed.
void close_interference_log();
// Puts the log written so far in place (a write error keeps the old log and
// shows "Write protect") and forgets it; 1 when it is in place.
int32_t end_interference_file();
// Clears the interference hit flags and closes the interference log,
// opening it with the desktop outside batch mode.
void close_interference_list();

// What the summary log asks of the shell at the end of a block: a repaint of
// the tool display window (when [Save] VIEW_T shows it). The system alert
// sound (when [Define] SOUND is on) comes from the sound service directly.
// Unset hooks do nothing.
struct InterferenceLogHooks {
  void (*refresh_tool_display)() = nullptr;  // outside batch mode: paint now, then mark for redraw
};
extern InterferenceLogHooks g_interference_log_hooks;

// Summary names in flag order.
const char* interference_flag_name(int32_t flag);

// The alarm code a run ends with after an alarm step, from this step's
// findings: taper 5, attachment 8, arbor 2, over-length 3, over-chip 4,
// spindle stop 9, else 1 for a rapid move and 6 for other moves.
int32_t step_alarm_code();
