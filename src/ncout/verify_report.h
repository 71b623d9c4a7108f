// The verify report: what a check run found, written into a text file laid
// out by the user's template "verify_form.def", whose "$" placeholders are
// replaced by the results. Without a template a short fixed report is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/handles.h"

// Writes the report after a check run without an NC alarm; unless silent,
// opens it for the user afterwards. The report is written beside its target
// and renamed into place, so a failed write never replaces a good report.
void write_verify_report(WindowHandle owner, int32_t silent);

// The report's path by [OUTPUTdata] NAMING MODE(VERIFY).
std::string make_verify_file_name();

// Each index first..last whose flag is 1, as "%02d" joined by ","; "None"
// when there is none.
void write_code_list(FILE* file, int32_t first, int32_t last, const uint8_t* flags);
// " %02d:%02d:%02d" (hours below 100) or " %d:%02d:%02d".
void write_hms(FILE* file, long long seconds);

// Copies one template line to out with its placeholders replaced.
void expand_verify_line(FILE* out, const char* line);

// How a finished report is opened for the user (default: the desktop).
extern void (*g_open_report_with_shell)(const char* path);
