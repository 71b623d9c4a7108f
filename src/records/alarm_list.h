// The state of the alarm list "alarm.txt" that the interpreter, the tables
// and the engine read; nc/alarm_list.h writes the list.
#pragma once

#include <cstdint>
#include <cstdio>

extern FILE* g_alarm_list_file;     // "alarm.txt" while open
extern int32_t g_over_offset_flag;  // an over-offset was found in this run
// The command line's option that keeps the lists from being opened.
extern int32_t g_lists_no_open;
