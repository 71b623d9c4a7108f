// The alarm list "alarm.txt": over-offset corners of radius compensation,
// and the closing of the alarm list at run end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "records/alarm_list.h"

// Writes one over-offset entry (opens the list with its header at the first
// entry when CHECK RADIUS OFFSET asks for a list). radius is the signed
// compensation radius, line the main program's line, block the block text.
void write_alarm_list_entry(double radius, int32_t line, const char* block);
// Clears the over-offset flag, closes the list and, outside batch mode with
// CHECK RADIUS OFFSET OPEN, opens it with the desktop.
void close_alarm_list();
// Puts the list written so far in place (a write error keeps the old list
// and shows "Write protect") and forgets it; 1 when it is in place. Nothing
// is opened with the desktop.
int32_t end_alarm_list_file();
// Hook: how a finished list is opened for the user (the wiring: xdg-open).
extern void (*g_open_list_with_shell)(const char* path);
