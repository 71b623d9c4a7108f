// Driving the main window's queue in tests the way the message loop does,
// and waiting for the start-up job by what it waits on (its timer), never
// for a length of time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "samples_folder.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "ini/ini_settings.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

namespace startup_wait {

// The program's state as a fresh process has it, before a session starts;
// plug-ins come from no folder.
inline void reset_for_a_new_start() {
  samples_folder::reset_program_state();
  reset_status_panels();
  g_plugin_dir = "/nonexistent-voxmil-plugins";
}

// What is due now, as the main loop takes it.
inline void pump() {
  Msg m;
  for (int i = 0; i < 10000 && peek_message(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    translate_message(&m);
    dispatch_message(&m);
  }
}

// The message loop until the start-up job has run, however long the machine
// takes: the first paint arms the job's timer and its tick runs the job.
// Fails when the job can no longer come.
inline ::testing::AssertionResult wait_for_startup_job() {
  constexpr uint64_t kStartupTimer = 7;  // the run loop's TIMER_STARTUP
  while (g_startup_pending || has_timer(g_main_window, kStartupTimer)) {
    Msg m;
    if (get_message(&m, nullptr, 0, 0) != 1) return ::testing::AssertionFailure() << "the start-up job never ran";
    translate_message(&m);
    dispatch_message(&m);
  }
  pump();
  return ::testing::AssertionSuccess();
}

// What start-up reads for `command_line` before it makes the main window:
// the command line, the INI settings, the tables and the spindle tool.
inline void read_like_startup(const char* command_line) {
  wire_program();
  parse_command_line(command_line);
  read_ini_settings();
  read_tool_table();
  read_controller_table();
  read_machine_table();
  reselect_spindle_tool(0);
}

// Start-up as win_main does it for `command_line`, up to the message loop
// (without the progress window); false when the main window was not made.
inline bool start_main_window(const char* command_line) {
  read_like_startup(command_line);
  g_settings.define.progress_bar = 0;
  create_gdi_resources(nullptr);
  register_main_window_class(nullptr);
  return create_main_window(nullptr, SW_SHOWNORMAL) == 1;
}

}  // namespace startup_wait
