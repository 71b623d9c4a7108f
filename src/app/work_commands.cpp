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
#include "app/commands.h"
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

std::string g_image_path;

// The commands themselves live with their families (nc_commands.cpp,
// work_file_commands.cpp); these are the entries the window procedure and
// the start-up job call.
LResult load_work_command(WindowHandle window, LParam batch_argument) {
  return run_load_work(window, CMD_LOAD_WORK, batch_argument);
}

LResult select_nc_command(WindowHandle window, LParam batch_argument) {
  return select_nc_program(window, CMD_SELECT_NC, batch_argument);
}

LResult select_nc_command(WindowHandle window, uint32_t id, LParam batch_argument) {
  return select_nc_program(window, id, batch_argument);
}

LResult verify_report_command(WindowHandle window, LParam silent) { return run_verify_report(window, silent); }

LResult save_work_command(WindowHandle window, LParam save_kind) { return run_save_work(window, save_kind); }

LResult save_image_command(WindowHandle, LParam) {
  if (g_image_path.empty() || !g_work_grid.allocated) return 0;
  // The image shows the whole work in full detail, whatever the window
  // looks like (a batch job's window is never shown).
  int saved_batch = g_batch_mode;
  g_batch_mode = 0;
  const int32_t w = 800, h = 600;
  init_view_target(w, h);
  set_view_rect({0, 0, w, h});
  g_view.origin[0] = w / 2 + 0.5;
  g_view.origin[1] = h / 2 + 0.5;
  update_view_rotation();
  set_view_centre_to_model_middle();
  fit_view_to_window();
  update_display_stride(0);
  project_grid();
  render_offscreen_image();
  save_window_area_png(g_image_path.c_str(), g_view_target.offscreen, 0, 0, w, h);
  g_batch_mode = saved_batch;
  return 0;
}
