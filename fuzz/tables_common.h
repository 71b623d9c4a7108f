// Start state of the table readers, as the table tests set it.
#pragma once

#include "app/command_line.h"
#include "app/message_file.h"
#include "records/check_modes.h"
#include "records/run_state.h"
#include "fuzz_util.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/table_hooks.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace fuzz {

// Puts the shared globals that a table reader harness starts from back to one fixed state, so that
// a run does not depend on the input before it. Resets come first, then the values set by hand.
inline void reset_tables() {
  reset_settings();
  reset_controller_table();
  reset_machine_table();
  reset_tool_table();
  reset_current_tool();
  reset_check_modes();
  // Replaces the whole set, so no hook installed earlier stays.
  g_table_hooks = TableHooks{};
  g_work_grid.pitch = 1.0;
  g_work_grid.cell_area = 1.0;
  g_fast_run = g_optimize_run = 0;
  alloc_tool_arrays(200);
  g_language_english = 1;
  g_batch_mode = 0;
  clear_message_box_log();
}

}  // namespace fuzz
