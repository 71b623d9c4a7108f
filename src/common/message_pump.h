// Keeping the window alive inside long loops (runs, grid offset, STL import).
#pragma once

#include <cstdint>

// Clock (platform_clock_ms) of the last pass that took a message; 0 at start.
extern int32_t g_pump_stamp;

// At most one message per 3 s of clock: takes one message of any window and
// dispatches it, except WM_TIMER, which is dropped; a quit request is put
// back for the main loop. Called only while the window's pump flag is set.
void pump_messages();
// Whether the next pump_messages may show the windows or change them: it
// brings a frame to the screen, or it dispatches a message (a window
// procedure may paint). Drawing held back for the screen must be done first.
bool pump_will_show_windows();

// [Define] IME VERSION is not OLD (set with the pump flag): a message the pump
// takes is dispatched only then (and from OS build 19041 on), else dropped.
extern int g_pump_dispatch_ime_new;

// The pump flag of the main window (1 outside batch mode from OS code 24 on).
extern int g_pump_enabled;
// Sets the flag as the main window's creation does, from g_batch_mode and
// g_os_code.
void init_pump_flag();

void reset_message_pump();
