// The tool-length report: with a check in its OUTPUT value, one line per tool
// that ran, naming what that tool would have needed (stick-out, length under
// the neck, shank taper, flute length, tip width, centre height).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ToolRecord;

// The open report of the run; null when none is written (no check in its
// OUTPUT value, or the file could not be opened).
extern FILE* g_length_report_file;

// The display name of a tool (the tool table's name, else its type's name
// in the current language, as CP932 bytes). Filled by the wiring at start-up;
// the default gives the table's name or "Tool".
extern std::string (*g_length_report_tool_name)(const ToolRecord& tool);

// 1 when any check runs in its OUTPUT value.
int32_t length_report_wanted();

// The report's path for the naming mode (0 by the first OUTPUT check, 1 the
// fixed name, 2 from the NC program's path), the target folder and the NC
// program's path.
std::string length_report_path(int32_t naming, const std::string& folder, const std::string& nc_path);

// The run start: opens the report (appending or rewriting by the settings,
// creating a missing folder, no message) and writes the program's path as
// its first line. Leaves g_length_report_file null when no report is wanted
// or the file cannot be opened; never opens the NC program itself. 1 when
// the report is open.
int32_t open_tool_length_report();
void close_tool_length_report();

// Writes the line of the tool that has just finished and clears its needs.
// stopped_by_operator: the run was ended by the operator; alarm_code: the
// alarm that ended it (0 or less: none).
void write_tool_length_line(int32_t stopped_by_operator, int32_t alarm_code);

// The line itself (without the file), for the writer and the tests.
std::string format_tool_length_line(int32_t stopped_by_operator, int32_t alarm_code);

void reset_tool_length_report();
