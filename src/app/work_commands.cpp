#include <algorithm>
#include "app/work_commands.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/control_point.h"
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

namespace {

bool ends_with_ci(const std::string& s, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// A missing file: a line in the batch log in a job without a user, else a box.
void report_missing(WindowHandle window, const std::string& path, const char* en, const char* ja) {
  if (g_batch_mode || g_batch_run_mode > 4) {
    open_batch_log();
    write_batch_log_entry(path.c_str());
    if (g_batch_log) {
      std::fputs(lang_text(en, ja), g_batch_log);
      std::fputs("\n", g_batch_log);
    }
    close_batch_log();
    return;
  }
  message_box(window, (path + "\n" + lang_text(en + 3, ja + 3)).c_str(), "VOXMILNC", MB_OK | MB_ICONEXCLAMATION);
}

// A new uncut block from g_work_box at the pitch in force.
int make_block_work() {
  WorkGrid& g = g_work_grid;
  const WorkBox& b = g_work_box;
  if (!(b.max_x > b.min_x && b.max_y > b.min_y && b.max_z > b.min_z)) return 0;
  if (g_settings.define.pitch_work <= 0) g_settings.define.pitch_work = 0.5;
  choose_work_pitch();
  if (!(g.pitch > 0)) return 0;
  g.origin_x = b.min_x;
  g.origin_y = b.min_y;
  g.bottom_z = b.min_z;
  g.top_z = b.max_z;
  g.nx = static_cast<int32_t>(std::floor((b.max_x - b.min_x) / g.pitch + 1e-9)) + 1;
  g.ny = static_cast<int32_t>(std::floor((b.max_y - b.min_y) / g.pitch + 1e-9)) + 1;
  if (checked_cell_count(g.nx, g.ny) < 0) return 0;
  derive_work_lattice();
  if (!alloc_work_grids(1)) {
    report_work_memory_over();
    return 0;
  }
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  // A new block starts with no attributes and no NC lines; the layers may
  // still hold what a former work left in them.
  clear_nc_line_grid();
  clear_attribute_grids();
  save_work_backup();
  return 1;
}

// A block that fits the program's cutting extents, measured by a check run.
// 0 when the check run raised an NC alarm (reported) or no block could be made.
int make_work_from_program(WindowHandle window) {
  g_check_run_mode = 1;
  run_data_check(window);
  g_check_run_mode = 0;
  const CheckRunResult& r = g_check_result;
  WorkBox& b = g_work_box;
  b = WorkBox{r.min2[0], r.min2[1], r.min2[2], r.max2[0], r.max2[1], r.max2[2]};
  g_control_point = Vector{g_nc_modal.start_point[0], g_nc_modal.start_point[1], g_nc_modal.start_point[2]};
  reset_work_origin();
  const float* margin = g_settings.define.work_margin;
  if (r.min2[0] > r.max2[0] || r.min2[1] > r.max2[1]) {
    // Only rapid moves: a 10 mm block 5 mm below the lowest point.
    b = WorkBox{r.min[0], r.min[1], r.min[2] - 15, r.max[0], r.max[1], r.min[2] - 5};
  } else {
    b.min_x -= margin[0];
    b.max_x += margin[0];
    b.min_y -= margin[1];
    b.max_y += margin[1];
  }
  if (g_nc_alarm > 0) {
    if (g_batch_mode || g_batch_run_mode > 4) {
      open_batch_log();
      write_batch_log_entry(g_nc_path.c_str());
      report_alarm(window, 1, g_nc_path.c_str(), 100 + g_nc_alarm);
      if (g_batch_log) std::fputs("\n", g_batch_log);
      close_batch_log();
    } else {
      report_alarm(window, 0, g_nc_path.c_str(), 100 + g_nc_alarm);
    }
    return 0;
  }
  choose_work_pitch();
  WorkGrid& g = g_work_grid;
  if (!(g.pitch > 0) || !(b.max_x >= b.min_x) || !(b.max_y >= b.min_y)) return 0;
  g.cell_area = g.pitch * g.pitch;
  select_current_tool(g_spindle_tool, 0, g.pitch);
  g.nx = std::max(2, static_cast<int32_t>((b.max_x - b.min_x) / g.pitch + 1.5));
  g.ny = std::max(2, static_cast<int32_t>((b.max_y - b.min_y) / g.pitch + 1.5));
  if (checked_cell_count(g.nx, g.ny) < 0) return 0;
  g.origin_x = b.min_x;
  g.origin_y = b.min_y;
  g.bottom_z = b.min_z - 10;
  g.top_z = b.max_z + margin[2];
  derive_work_lattice();
  b.min_z = g.bottom_z;
  b.max_x = g.max_x;
  b.max_y = g.max_y;
  if (!alloc_work_grids(1)) {
    report_work_memory_over();
    return 0;
  }
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  save_work_backup();
  enable_work_menus(g_main_menu);
  return 1;
}

}  // namespace

LResult load_work_command(WindowHandle window, LParam) {
  CommandLineRequest& cl = g_command_line;
  if (cl.work_given && cl.work_box_given) {
    cl.work_box_given = 0;
    g_work_file_probe = 1;
    if (make_block_work()) enable_work_menus(g_main_menu);
    return 0;
  }
  if (g_work_load_path.empty()) return 0;
  FILE* probe = platform_fopen(g_work_load_path.c_str(), "rb");
  g_work_file_probe = probe ? 1 : 0;
  if (!probe) {
    report_missing(window, g_work_load_path, " - The Work data does not exist.", " - 被切削材データが存在しません");
    return 1;
  }
  std::fclose(probe);
  const char* path = g_work_load_path.c_str();
  const int loaded = ends_with_ci(g_work_load_path, ".STL") ? import_stl_work(window, path) : load_dmf_work(path);
  if (loaded) enable_work_menus(g_main_menu);
  return 0;
}

LResult select_nc_command(WindowHandle window, LParam) {
  g_nc_alarm = 0;
  FILE* probe = g_nc_path.empty() ? nullptr : platform_fopen(g_nc_path.c_str(), "rb");
  if (!probe) {
    g_nc_alarm = 101;
    report_missing(window, g_nc_path, " - The NC data does not exist.", " - NCデータが存在しません");
    if (g_batch_run_mode > 4 || g_command_line.verify_report > 4) send_message(window, WM_DESTROY, 0, 0);
    g_batch_run_mode = -1;
    return 1;
  }
  std::fclose(probe);
  // A job without a user gets the block that fits the program when it
  // brought no work of its own.
  if (g_work_grid.state == WORK_NONE && (g_batch_run_mode == 1 || g_batch_mode || g_quit_after_batch_run) &&
      !make_work_from_program(window) && g_nc_alarm > 0)
    return 0;
  if (g_main_menu) {
    for (uint32_t id : {CMD_VERIFY_REPORT, CMD_EDIT_NC, CMD_RUN_CUT, CMD_RUN_SKIP, CMD_RUN_RESULT, CMD_FAST_RUN_SKIP,
                        CMD_FAST_RUN_RESULT, CMD_RUN_TOOL_TIP_PATH, CMD_RUN_COMMAND_PATH, CMD_RUN_OPTIMIZE})
      enable_menu_item(g_main_menu, id, MF_ENABLED);
  }
  return 0;
}

LResult verify_report_command(WindowHandle window, LParam silent) {
  if (g_nc_path.empty()) return 0;
  g_check_run_mode = 1;
  run_data_check(window);
  g_check_run_mode = 0;
  if (g_nc_alarm == 0) write_verify_report(window, static_cast<int32_t>(silent));
  return 0;
}

LResult save_work_command(WindowHandle window, LParam kind) {
  if (g_work_save_path.empty() || g_work_grid.state == WORK_NONE && !g_work_grid.allocated) return 0;
  const char* path = g_work_save_path.c_str();
  int result = 0;
  switch (kind) {
    case 2:
    case 3:
    case 4:
    case 5:
      result = export_work_mesh(path, static_cast<int>(kind));
      break;
    case 6:
      result = export_work_elevation_grid(path);
      break;
    default:
      result = save_dmf(path);
      if (result != 1) report_dmf_save_result(result);
      break;
  }
  (void)window;
  return 0;
}
