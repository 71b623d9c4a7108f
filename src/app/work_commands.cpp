/*
 * Thin entries that forward each work or NC command to the routine that carries it out and hand
 * its result back unchanged.
 */
#include <algorithm>
#include "app/work_commands.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/control_point.h"
#include "app/nc_commands.h"
#include "engine/alarms.h"
#include "tables/current_tool.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "ncout/verify_report.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "view/png_export.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/mesh_export.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

// Outside batch mode end_load overwrites this with the file name part of g_work_load_path whenever
// that path is not empty, even after a cancelled load.
std::string g_image_path;

// The commands themselves live with their families (nc_commands.cpp,
// work_file_commands.cpp); these are the entries the window procedure and
// the start-up job call.
LResult load_work_command(WindowHandle window, LParam batch_argument) {
  // run_load_work ignores batch_argument; the source comes from g_command_line, g_file_given and
  // g_work_load_path. This id requests neither rotation nor turning over, but a request already
  // set still applies.
  return run_load_work(window, CMD_LOAD_WORK, batch_argument);
}

// The id is fixed here; CMD_SELECT_NC_DEFINE_WORK needs the overload that takes one.
LResult select_nc_command(WindowHandle window, LParam batch_argument) {
  return select_nc_program(window, CMD_SELECT_NC, batch_argument);
}

LResult select_nc_command(WindowHandle window, uint32_t id, LParam batch_argument) {
  return select_nc_program(window, id, batch_argument);
}

LResult verify_report_command(WindowHandle window, LParam silent) { return run_verify_report(window, silent); }

LResult save_work_command(WindowHandle window, LParam save_kind) { return run_save_work(window, save_kind); }
