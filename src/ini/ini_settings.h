// The INI reader and writer: they fill every subsystem's record from the
// settings file and write them back, so they sit above all of them.
#pragma once

#include <cstdio>
#include <string>

#include "platform/handles.h"
#include "records/colors.h"

// Reads the INI once at start-up (after the plug-ins and the command line,
// before the tables).
void read_ini_settings();

// The whole settings state back to its initial values, for tests.
void reset_settings();

void parse_initial_size(const char* text);   // into g_work_box
void parse_initial_size2(const char* text);  // into g_settings.dmf_data.initial_size2
std::string format_initial_size();
std::string format_initial_size2();

// "%d" when the value is integral, else "%f" with trailing zeros (and a
// bare trailing point) removed; always in the "C" locale.
std::string format_ini_number(double value);

// The write-back at exit (not in batch mode).
void save_settings(WindowHandle main_window);
// "(%d,%d,%d)" under key of [Define].
void write_color_setting(const char* key, COLORREF color);

// Returns 1 when a thinned-out display may be drawn in full detail:
// DISPLAY GUIDANCE DETAIL, or YES and the user agrees.
int ask_detail_display(WindowHandle owner);

// The settings in force, section by section as "KEY = value" lines.
void write_settings_report(FILE* out);
