// The one wiring routine of the program, and the register of every hook it
// fills, which the start-up test reads to find entries left empty.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi.h"

// Fills every hook; start-up runs it before anything reads a setting.
void wire_program();

// The main window's font (its height from the command line, else 13); made
// at WM_CREATE, dropped at WM_DESTROY.
extern FontHandle g_main_font;

struct HookEntry {
  std::string name;  // "g_table_hooks.sync_get_name", "g_hook_rotary_axis"
  bool filled;
};
// Every hook entry of the program and whether it is filled now.
std::vector<HookEntry> hook_entries();

struct AllowedEmptyHook {
  const char* name;
  const char* reason;
};
// The entries that may stay empty after wire_program, each with its reason.
const std::vector<AllowedEmptyHook>& allowed_empty_hooks();
