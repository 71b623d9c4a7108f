// NC data, table-file and colour commands, files dropped on the main window,
// and the watcher that reads a table again when its file changed on disk.
#include "app/nc_commands.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/batch_log.h"
#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/command_links.h"
#include "records/commands.h"
#include "app/control_point.h"
#include "app/dialogs/file_dialogs.h"
#include "app/edit_commands.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "app/sounds.h"
#include "app/window_helpers.h"
#include "app/work_commands.h"
#include "common/file_helpers.h"
#include "engine/alarms.h"
#include "records/run_state.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "ncout/editor_link.h"
#include "nc/plugin_tools.h"
#include "ncout/verify_report.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

int32_t g_nc_selected = 0;
int32_t g_work_dropped = 0;

namespace {

constexpr const char* kCaption = "VOXMILNC";

bool ends_with_ci(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// A job that ends the program by itself: a run-and-quit or a report that ends it.
bool job_ends_program() { return g_batch_run_mode > 4 || g_command_line.verify_report >= 5; }

void batch_log_line(const std::string& subject, const char* en, const char* ja) {
  open_batch_log();
  write_batch_log_entry(subject.c_str());
  if (g_batch_log) std::fputs(lang_text(en, ja), g_batch_log);
  close_batch_log();
}

void work_set_sound() {
  if (!g_settings.define.sound) return;
  play_sound_async(g_sound_workset);
  platform_sleep(0);
}

void tool_change_sound() {
  if (!g_settings.define.sound) return;
  play_sound_async(g_sound_toolchg);
  platform_sleep(0);
}

void set_busy_cursor() {
  if (!g_batch_mode) set_cursor(g_gdi.cursor_wait);
}

// The tool display window, when it is shown, repaints for the new tool.
void repaint_tool_display() { link_repaint_tool_display(); }

// The tool at the control point and the axis triad over the view.
void draw_tool_on_view(WindowHandle window) {
  if (g_batch_mode || !g_work_grid.allocated || !g_tool_display) return;
  begin_window_drawing(window);
  link_move_tool_image(g_control_point);
  if (g_render_hooks.draw_axis_triad) g_render_hooks.draw_axis_triad();
  end_window_drawing(window);
}

void reselect_spindle_tool() {
  select_current_tool(g_spindle_tool, 1, 0.0);
  select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
}

// The data-exchange plug-in shows the machine's name in the status panels.
void redraw_status_if_exchange(WindowHandle window) {
  if (!g_sync_plugin.module || g_batch_mode) return;
  begin_window_drawing(window);
  draw_status_panels();
  end_window_drawing(window);
}

int32_t classify_reader(const std::string& path) {
  const ReaderPlugins& r = g_reader_plugins;
  for (int s = 0; s < PLUGIN_SLOTS; ++s)
    if (matches_plugin_extension(r.modules[s], path.c_str(), r.suffixes[s])) return s;
  return -1;
}

// A file that opens for reading and is not a folder.
bool opens_as_file(const std::string& path) {
  return !path.empty() && !is_directory(path.c_str()) && can_open_for_reading(path);
}

// Whether the first bytes of a file hold a NUL: no NC program or table does.
bool looks_binary(const std::string& path) {
  FILE* f = platform_fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return std::memchr(buf, 0, n) != nullptr;
}

void show_box(WindowHandle window, const std::string& text, const std::string& caption) {
  message_box(window, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
}

// ---------------------------------------------------------------- select NC

// The command line's name: as given, resolved against the NC folder, with
// ".NC" added, then beside the program. 1 when g_nc_path now names a file
// that opens; 0 when the user refused the program-side file; -1 when
// nothing opens. The name stays as typed where it opens as it is, so the
// batch log quotes what the job named.
int resolve_named_program(WindowHandle window) {
  const std::string named = g_nc_path;
  if (opens_as_file(named)) return 1;
  std::string p = resolve_table_path(g_settings.nc_data.target_nc_dir, named);
  if (opens_as_file(p)) {
    g_nc_path = p;
    return 1;
  }
  if (g_nc_reader_kind >= 0) return -1;
  if (opens_as_file(named + ".NC")) {
    g_nc_path = named + ".NC";
    return 1;
  }
  for (const std::string& candidate : {g_program_dir + named, g_program_dir + named + ".NC"}) {
    if (!opens_as_file(candidate)) continue;
    int answer = IDYES;
    if (!g_batch_mode)
      answer = message_box(window,
                           lang_text("Is the one of the program side folder acceptable?",
                                     "プログラム側ディレクトリのものでもよいですか？"),
                           named.c_str(), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return 0;
    g_nc_path = candidate;
    return 1;
  }
  return -1;
}

// Step 4 of the selection: the line state and the tools of the last program.
void reset_line_state(WindowHandle window) {
  g_editor_line = 0;
  link_clear_picked_line();
  g_nc_line = 0;
  if (g_current_tool.temporary) {
    g_current_tool.temporary = 0;
    read_tool_table();
    repaint_tool_display();
  }
  g_tool_zero_defined_for_run = 0;
  g_keep_temporary_tool = 0;
  if (g_nccom_plugin.module && g_nccom_enabled) {
    nccom_hooks_for_file();
    draw_tool_on_view(window);
  }
}

void enable_run_commands() {
  if (!g_main_menu) return;
  for (uint32_t id : {CMD_VERIFY_REPORT, CMD_EDIT_NC, CMD_RUN_CUT, CMD_RUN_SKIP, CMD_RUN_RESULT, CMD_FAST_RUN_SKIP,
                      CMD_FAST_RUN_RESULT, CMD_RUN_OPTIMIZE, CMD_RUN_TOOL_TIP_PATH, CMD_RUN_COMMAND_PATH})
    enable_menu_item(g_main_menu, id, MF_ENABLED);
  for (int s = 0; s < PLUGIN_SLOTS; ++s)
    if (g_sim_plugins.modules[s]) enable_menu_item(g_main_menu, CMD_PLUGIN_SIM_FIRST + s, MF_ENABLED);
}

// The alarm of a check run: a line of its own in the batch log for a job
// without a user, and for a job the command line asked for that would
// otherwise end (or go on) with nobody told: asked_for_run, the check run
// that makes the work from the program, counts any run the command line
// asked for; the report's own check run, a run-and-quit or a report that
// ends the program.
void report_check_alarm(WindowHandle window, bool asked_for_run) {
  const bool job = asked_for_run ? g_batch_run_mode > 0 || g_command_line.verify_report >= 5 : job_ends_program();
  if (g_batch_mode || job) {
    open_batch_log();
    write_batch_log_entry(g_nc_path.c_str());
    report_alarm(window, 1, g_nc_path.c_str(), 100 + g_nc_alarm);
    end_batch_log_line();
  } else {
    report_alarm(window, 0, g_nc_path.c_str(), 100 + g_nc_alarm);
  }
}

void fill_view_background(WindowHandle window) {
  if (g_batch_mode) return;
  redraw_view_area(window);
}

// Step 9: a block that fits the program's cutting extents, from a check run.
// 1 made; 0 an alarm (reported) or the memory refused it (reported).
int make_work_from_program(WindowHandle window) {
  set_busy_cursor();
  enable_work_menus(g_main_menu);
  g_check_run_mode = 1;
  run_data_check(window);
  const CheckRunResult& r = g_check_result;
  WorkBox b{r.min2[0], r.min2[1], r.min2[2], r.max2[0], r.max2[1], r.max2[2]};
  const NcModalState& m = g_nc_modal;
  g_control_point = Vector{m.start_point[0], m.start_point[1], m.start_point[2]};
  g_check_run_mode = 0;
  reset_work_origin();
  const float* margin = g_settings.define.work_margin;
  const bool no_cut = r.min2[0] > r.max2[0] || r.min2[1] > r.max2[1];
  if (no_cut) {
    // Only rapid moves: a 10 mm block 5 mm below the lowest point.
    b = WorkBox{r.min[0], r.min[1], r.min[2] - 15.0, r.max[0], r.max[1], r.min[2] - 5.0};
  } else {
    b.min_x -= margin[0];
    b.max_x += margin[0];
    b.min_y -= margin[1];
    b.max_y += margin[1];
  }
  if (g_nc_alarm > 0) {
    report_check_alarm(window, true);
    return 0;
  }
  // Extents that are not numbers (a program without any move) make no block.
  if (!(b.max_x >= b.min_x) || !(b.max_y >= b.min_y) || !std::isfinite(b.min_z) || !std::isfinite(b.max_z)) {
    if (!g_batch_mode)
      show_box(window,
               lang_text("The NC data has no moves to fit a work to.", "NCデータに被切削材を合わせる移動がありません"),
               g_nc_path);
    return 0;
  }
  g_work_box = b;
  WorkGrid& g = g_work_grid;
  const double previous_pitch = g.pitch;
  // A pitch never read falls back to half a millimetre.
  if (!(g_settings.define.pitch_work > 0)) g_settings.define.pitch_work = 0.5;
  choose_work_pitch();
  const double nx = std::trunc((b.max_x - b.min_x) / g.pitch + 1.5);
  const double ny = std::trunc((b.max_y - b.min_y) / g.pitch + 1.5);
  // Refused before anything is freed: the work in memory stays.
  if (!(nx < 2147483647.0 && ny < 2147483647.0) ||
      !work_size_fits_memory(std::max<int64_t>(2, static_cast<int64_t>(nx)),
                             std::max<int64_t>(2, static_cast<int64_t>(ny)))) {
    g.pitch = previous_pitch;
    report_work_memory_over();
    fill_view_background(window);
    return 0;
  }
  g.cell_area = g.pitch * g.pitch;
  select_current_tool(g_spindle_tool, 0, g.pitch);
  g.nx = std::max(2, static_cast<int32_t>(nx));
  g.ny = std::max(2, static_cast<int32_t>(ny));
  // The cutting moves' lowest point lies 10 mm above the bottom.
  if (!no_cut) b.min_z -= 10.0;
  g.origin_x = b.min_x;
  g.origin_y = b.min_y;
  g.bottom_z = b.min_z;
  derive_work_lattice();
  b.max_x = g.max_x;
  b.max_y = g.max_y;
  g.top_z = b.max_z + margin[2];
  g_work_box = b;
  g_difference_display = 0;
  if (!alloc_work_grids(1)) {
    report_work_memory_over();
    fill_view_background(window);
    return 0;
  }
  link_clear_hand_stroke();
  g.allocated = 1;
  g_paint_state = 0;
  g.state = WORK_NONE;
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  save_work_backup();
  link_set_stop_position(g_control_point);
  if (!g_batch_mode) {
    update_view_rotation();
    fit_view_to_window();
    project_grid();
    redraw_full_view(window);
  }
  work_set_sound();
  update_menu_checks(g_main_menu);
  return 1;
}

}  // namespace

LResult select_nc_program(WindowHandle window, uint32_t id, LParam) {
  CommandLineRequest& cl = g_command_line;
  const bool named = cl.nc_given != 0;
  // 1. The user's own pattern of the dialog, read each time.
  std::string pattern;
  get_private_profile_string("NCdata", "Target_NCfile", "*.NC", pattern, g_ini_path.c_str());
  if (pattern.empty()) pattern = "*.NC";
  bool chosen = false;
  if (!named && !g_file_given) {
    // 2. The open dialog.
    std::string path;
    if (choose_nc_file(window, g_settings.nc_data.target_nc_dir, pattern, path) == 1) {
      // A reader plug-in may read any bytes; the built-in reader reads text.
      if (!opens_as_file(path) || (classify_reader(path) < 0 && looks_binary(path))) {
        show_box(window, lang_text("The NC data cannot be read.", "NCデータを読み込めません"), path);
        reset_line_state(window);
        return 0;
      }
      g_nc_path = path;
      g_nc_reader_kind = classify_reader(path);
      chosen = true;
    }
  } else {
    // 3. The name is already stored.
    g_nc_reader_kind = classify_reader(g_nc_path);
    if (g_file_given == 1) set_foreground_window(window);
    if (named) {
      g_nc_alarm = 0;
      const int found = resolve_named_program(window);
      if (found != 1) {
        if (found < 0) {
          g_nc_alarm = 101;
          if (!job_ends_program() && !g_batch_mode)
            message_box(window, lang_text("The NC data does not exist.", "NCデータが存在しません"), g_nc_path.c_str(),
                        MB_OK | MB_ICONEXCLAMATION);
          else
            batch_log_line(g_nc_path, " - The NC data does not exist.\n", " - NCデータが存在しません\n");
          if (job_ends_program()) {
            send_message(window, WM_DESTROY, 0, 0);
          } else if (!g_batch_mode) {
            // Reported: a program that was never found is not the selection.
            // (A job keeps the name: its later steps log it.)
            g_nc_path.clear();
            update_main_title(window);
          }
        }
        g_file_given = 0;
        g_batch_run_mode = -1;
        return 1;
      }
    }
  }
  // 4. The line state.
  reset_line_state(window);
  // 5. Nothing chosen: done.
  if (!chosen && !named && g_file_given != 1) return 0;
  // 6. The run commands, the title and the block status.
  enable_run_commands();
  g_file_given = 0;
  g_nc_selected = g_nc_selected ? 2 : 1;
  if (!g_batch_mode) {
    update_main_title(window);
    g_block_status_mode = BLOCK_STATUS_PROGRAM;
    link_draw_block_status();
  }
  // 7. The program in memory.
  if (g_controller.run_type_memory) {
    g_nc_config.run_type_memory = g_controller.run_type_memory;
    g_program_index.file_time = 0;
    load_program_index();
  }
  // 8. Whether a work is made from the program.
  bool make = false;
  const bool have_work = g_work_grid.allocated && g_work_grid.state != WORK_NONE;
  if (cl.work_given || g_work_dropped) {
    make = false;
  } else if (g_batch_run_mode <= 0 && !job_ends_program()) {
    if (g_batch_mode) {
      // A job without a user gets the block that fits its program when it
      // brought no work of its own.
      make = !have_work;
    } else if (id == CMD_SELECT_NC_DEFINE_WORK) {
      if (have_work) {
        const int answer = message_box(window, lang_text("Do you update the work?", "被切削材を更新してよいですね？"),
                                       g_nc_path.c_str(), MB_YESNO | MB_ICONQUESTION);
        g_work_load_path.clear();
        make = answer == IDYES;
      } else {
        make = true;
      }
    } else if (!have_work) {
      const int answer =
          message_box(window, lang_text("Is the most suitable work set?", "最適な被切削材をセットしますか？"),
                      g_nc_path.c_str(), MB_YESNO | MB_ICONQUESTION);
      if (answer == IDYES)
        make = true;
      else
        message_box(window, lang_text("Please Load Work.", "被切削材をLOADして下さい"), g_nc_path.c_str(),
                    MB_OK | MB_ICONINFORMATION);
    } else if (g_nc_selected == 2) {
      clear_nc_line_grid();
    }
  } else if (g_batch_run_mode > 0) {
    // A job that runs the program brought no work: it gets the fitting one.
    make = !have_work;
    if (g_batch_run_mode == 1) g_batch_run_mode = -1;
  }
  // 9. The work from the program's extents.
  if (make && !make_work_from_program(window)) return 0;
  // 11. The program in the outside editor.
  if (!g_batch_mode && g_settings.exec_editor.select_open) send_message(window, WM_COMMAND, CMD_EDIT_NC, 0);
  return 0;
}

LResult run_verify_report(WindowHandle window, LParam silent) {
  if (g_nc_path.empty()) return 0;
  set_busy_cursor();
  g_check_run_mode = 1;
  run_data_check(window);
  if (g_nc_alarm > 0) {
    g_check_run_mode = 0;
    report_check_alarm(window, false);
    return 0;
  }
  const NcModalState& m = g_nc_modal;
  g_control_point = Vector{m.start_point[0], m.start_point[1], m.start_point[2]};
  for (int a = 0; a < 3; ++a) g_work_origin[a] = m.run_start_origin[a];
  write_verify_report(window, static_cast<int32_t>(silent));
  g_check_run_mode = 0;
  return 0;
}

// ---------------------------------------------------------------- tables

namespace {

// The table file a drop hands to its command.
std::string s_dropped_table;

// A table the readers are given must be text; a refused one leaves the
// table in force and says why.
bool accept_table_file(WindowHandle window, const std::string& path) {
  std::string why;
  if (table_file_is_readable_text(path, &why)) return true;
  if (g_batch_mode)
    batch_log_line(path, (" - " + why + "\n").c_str(), (" - " + why + "\n").c_str());
  else
    show_box(window, why, path);
  return false;
}

void after_tool_table(WindowHandle window) {
  update_main_title(window);
  tool_change_sound();
  repaint_tool_display();
  draw_tool_on_view(window);
}

void after_controller_table(WindowHandle window) {
  work_set_sound();
  if (g_batch_mode) return;
  invalidate_rect(window, nullptr, true);
  update_window(window);
}

void after_machine_table(WindowHandle window) {
  reselect_spindle_tool();
  redraw_status_if_exchange(window);
  update_main_title(window);
  work_set_sound();
  repaint_tool_display();
  draw_tool_on_view(window);
}

LResult select_table(WindowHandle window, uint32_t id) {
  TableSettings& t = g_settings.table;
  std::string* table_path = id == CMD_SELECT_TTL   ? &g_tool_table.path
                            : id == CMD_SELECT_CTL ? &g_controller.path
                                                   : &g_machine.path;
  std::string* folder = id == CMD_SELECT_TTL   ? &t.target_ttl_dir
                        : id == CMD_SELECT_CTL ? &t.target_ctl_dir
                                               : &t.target_mtl_dir;
  const int32_t kind = id == CMD_SELECT_TTL ? 0 : id == CMD_SELECT_CTL ? 1 : 4;
  std::string path = *table_path;
  if (g_file_given) {
    if (!s_dropped_table.empty()) path = s_dropped_table;
    s_dropped_table.clear();
    set_foreground_window(window);
  } else if (choose_open_file(window, kind, *folder, path) != 1) {
    return 0;
  }
  g_file_given = 0;
  if (!accept_table_file(window, path)) return 0;
  const std::string before = *table_path;
  *table_path = path;
  int32_t read = 0;
  if (id == CMD_SELECT_TTL)
    read = read_tool_table();
  else if (id == CMD_SELECT_CTL)
    read = read_controller_table();
  else
    read = read_machine_table();
  if (read != 1) {
    // The tables in force stay, and so does the file they came from.
    *table_path = before;
    if (id == CMD_SELECT_TTL)
      g_tool_table.status = before.empty() ? 0 : 1;
    else if (id == CMD_SELECT_CTL)
      g_controller.status = before.empty() ? 0 : 1;
    else
      g_machine.status = before.empty() ? 0 : 1;
    show_box(window, lang_text("The table file cannot be read.", "設定ファイルを読み込めません"), path);
    return 0;
  }
  if (id == CMD_SELECT_TTL)
    after_tool_table(window);
  else if (id == CMD_SELECT_CTL)
    after_controller_table(window);
  else
    after_machine_table(window);
  return 0;
}

void after_colour_change(WindowHandle window) {
  if (!g_batch_mode) redraw_view_area(window);
  update_cursor();
  work_set_sound();
}

LResult colour_settings(WindowHandle window) {
  register_color_dialog_template();
  if (dialog_box(218, window, color_settings_proc, 0) == 1) after_colour_change(window);
  return 0;
}

}  // namespace

bool table_file_is_readable_text(const std::string& path, std::string* why) {
  auto refuse = [&](const char* en, const char* ja) {
    if (why) *why = lang_text(en, ja);
    return false;
  };
  if (is_directory(path.c_str()))
    return refuse("This is a folder, not a table file.", "フォルダーは設定ファイルではありません");
  if (!opens_as_file(path)) return refuse("The table file cannot be read.", "設定ファイルを読み込めません");
  if (get_file_size(path.c_str()) == 0) return refuse("The table file is empty.", "設定ファイルが空です");
  FILE* f = platform_fopen(path.c_str(), "rb");
  if (!f) return refuse("The table file cannot be read.", "設定ファイルを読み込めません");
  char buf[65536];
  bool nul = false;
  size_t n;
  while (!nul && (n = std::fread(buf, 1, sizeof buf, f)) > 0) nul = std::memchr(buf, 0, n) != nullptr;
  std::fclose(f);
  if (nul)
    return refuse("The file is not a table (it is not text).", "設定ファイルではありません（テキストではありません）");
  return true;
}

bool handle_nc_table_command(WindowHandle window, uint32_t id, LParam arg, LResult* result) {
  switch (id) {
    case CMD_EDIT_NC:
      if (g_nc_selected && g_nc_reader_kind < 0) launch_editor(window);
      *result = 0;
      return true;
    case CMD_SELECT_TTL:
    case CMD_SELECT_CTL:
    case CMD_SELECT_MTL:
      *result = select_table(window, id);
      return true;
    case CMD_COLOR_SETTINGS:
      *result = colour_settings(window);
      return true;
    default:
      (void)arg;
      return false;
  }
}

// ---------------------------------------------------------------- dropped files

namespace {

bool is_work_file(const std::string& f) {
  if (ends_with_ci(f, ".DMF") || ends_with_ci(f, ".DMFZ") || ends_with_ci(f, ".STL")) return true;
  const LoadPlugins& l = g_load_plugins;
  for (int s = 0; s < PLUGIN_SLOTS; ++s)
    if (matches_plugin_extension(l.modules[s], f.c_str(), l.suffixes[s])) return true;
  return false;
}

bool is_known_kind(const std::string& f) {
  return ends_with_ci(f, ".TTL") || ends_with_ci(f, ".CTL") || ends_with_ci(f, ".MTL") || ends_with_ci(f, ".CTC") ||
         is_work_file(f);
}

// The first name of the drop that `match` takes.
template <typename Match>
const std::string* first_of(const std::vector<std::string>& names, Match match) {
  for (const std::string& n : names)
    if (match(n)) return &n;
  return nullptr;
}

void drop_table(WindowHandle window, const std::string& file, std::string& table_path, uint32_t command) {
  // The command reads it and keeps the former file when it does not read.
  (void)table_path;
  s_dropped_table = file;
  g_file_given = 1;
  send_message(window, WM_COMMAND, command, 0);
  g_file_given = 0;
}

}  // namespace

bool handle_drop_files(WindowHandle window, WParam drop, LResult* result) {
  *result = 0;
  const DropFiles* d = reinterpret_cast<const DropFiles*>(drop);
  if (!d) return true;
  // The names as the user means them: shortcuts resolved, folders refused.
  std::vector<std::string> names;
  std::string refused;
  for (std::string name : d->paths) {
    if (ends_with_ci(name, ".lnk")) resolve_shortcut(name);
    if (is_directory(name.c_str())) {
      refused += name + "\n";
      continue;
    }
    names.push_back(name);
  }
  if (!refused.empty())
    show_box(window,
             refused + lang_text("A folder cannot be opened; drop the files in it instead.",
                                 "フォルダーは開けません。中のファイルをドロップしてください。"),
             kCaption);
  if (const std::string* f = first_of(names, [](const std::string& n) { return ends_with_ci(n, ".MTL"); }))
    drop_table(window, *f, g_machine.path, CMD_SELECT_MTL);
  if (const std::string* f = first_of(names, [](const std::string& n) { return ends_with_ci(n, ".CTL"); }))
    drop_table(window, *f, g_controller.path, CMD_SELECT_CTL);
  if (const std::string* f = first_of(names, [](const std::string& n) { return ends_with_ci(n, ".TTL"); }))
    drop_table(window, *f, g_tool_table.path, CMD_SELECT_TTL);
  if (const std::string* f = first_of(names, [](const std::string& n) { return ends_with_ci(n, ".CTC"); })) {
    if (read_color_file(f->c_str()))
      apply_color_set();
    else
      show_box(window, lang_text("The colour file cannot be read.", "色設定ファイルを読み込めません"), *f);
    after_colour_change(window);
  }
  if (const std::string* f = first_of(names, is_work_file)) {
    const bool basic = (get_async_key_state(VK_CONTROL) & 0x8000) &&
                       (ends_with_ci(*f, ".DMF") || ends_with_ci(*f, ".DMFZ") || ends_with_ci(*f, ".STL"));
    if (basic) {
      if (g_work_grid.allocated) {
        g_basic_model_path = *f;
        g_file_given = 1;
        send_message(window, WM_COMMAND, CMD_SET_BASIC_MODEL, 0);
        g_file_given = 0;
      }
    } else {
      g_work_load_path = *f;
      g_file_given = 1;
      send_message(window, WM_COMMAND, CMD_LOAD_WORK, 0);
      g_file_given = 0;
      g_work_dropped = g_work_grid.allocated ? 1 : 0;
    }
  }
  if (const std::string* f = first_of(names, [](const std::string& n) { return !is_known_kind(n); })) {
    if (!opens_as_file(*f) || (classify_reader(*f) < 0 && looks_binary(*f))) {
      show_box(window,
               lang_text("The file is not NC data, a table or a work file.",
                         "NCデータ・設定ファイル・被切削材ファイルのいずれでもありません"),
               *f);
    } else {
      g_nc_path = *f;
      g_file_given = 1;
      send_message(window, WM_COMMAND, CMD_SELECT_NC, 0);
      g_file_given = 0;
    }
  }
  g_work_dropped = 0;
  return true;
}

// ---------------------------------------------------------------- the watcher

namespace {

// What a look saw of a changed table file: the change is taken when the next
// look sees the same size and time (the writer has finished).
struct Sighting {
  int64_t time = 0, size = -1;
  bool pending = false;
};

struct WatchState {
  Sighting ttl, atl, ctl, mtl;
} g_watch;

// 1 take it now, 0 nothing to do, -1 changed but still being written.
int changed_and_settled(const std::string& path, int64_t stored_time, Sighting& seen) {
  const int64_t time = get_file_time_ns(path.c_str());
  const int64_t size = get_file_size(path.c_str());
  if (time == 0 || time == stored_time) {
    seen = Sighting{};
    return 0;
  }
  if (seen.pending && seen.time == time && seen.size == size) {
    seen = Sighting{};
    return 1;
  }
  seen = Sighting{time, size, true};
  return -1;
}

void announce(const char* en, const char* ja) {
  if (g_batch_mode) return;
  message_box(g_main_window, lang_text(en, ja), kCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

// Announces and reads a changed table. One that does not read keeps the one
// in force and is told once: its file time is taken, so the same content
// is not tried (and reported) again.
bool reread(const std::string& path, int64_t& stored_time, int32_t (*reader)(), int32_t& status, const char* en,
            const char* ja) {
  std::string why;
  const int64_t time = get_file_time_ns(path.c_str());
  if (!table_file_is_readable_text(path, &why)) {
    stored_time = time;
    if (!g_batch_mode) show_box(g_main_window, why, path);
    return false;
  }
  announce(en, ja);
  if (reader() != 1) {
    stored_time = time;
    status = 1;  // the tables in force are still the ones read before
    if (!g_batch_mode)
      show_box(g_main_window, lang_text("The table file cannot be read.", "設定ファイルを読み込めません"), path);
    return false;
  }
  return true;
}

void after_arbor_table(WindowHandle window) {
  update_main_title(window);
  tool_change_sound();
  repaint_tool_display();
}

// One table the watcher looks at: its file, the time its reader stored, its
// status, what the watcher last saw of it, how it is read and what follows.
struct WatchedTable {
  const std::string& path;
  int64_t& stored_time;
  int32_t& status;
  Sighting& seen;
  int32_t (*reader)();
  void (*after)(WindowHandle window);
  const char* changed_en;
  const char* changed_ja;
  const char* missing_en;  // null: a missing file is not told
  const char* missing_ja;
};

}  // namespace

void reload_changed_tables(WindowHandle window) {
  // The watcher acts only in the start-up folder.
  std::string start = g_current_dir;
  while (start.size() > 1 && is_path_separator(start.back())) start.pop_back();
  const std::string here = get_current_dir();
  if (start.empty() || strcasecmp(here.c_str(), start.c_str()) != 0) return;
  if (g_window_ready == 2) return;
  g_window_ready = 2;
  bool pending = false;
  ToolTable& t = g_tool_table;
  ControllerTable& c = g_controller;
  MachineTable& m = g_machine;
  int32_t arbor_status = 1;  // a failed arbor read leaves the tool table's status alone
  // In the order the user is told: tool, arbor, controller, machine table.
  const WatchedTable tables[] = {
      {t.path, t.file_time, t.status, g_watch.ttl, read_tool_table, after_tool_table,
       "Because the TTL-file has been update, it reads.", "工具設定ファイルが更新されているので読み込みます。",
       "The TTL-file is not found.", "工具設定ファイルが見つかりません。"},
      {t.atl_path, t.atl_file_time, t.atl_status == 1 ? arbor_status : t.atl_status, g_watch.atl, read_tool_table,
       after_arbor_table, "Because the ATL-file has been update, it reads.",
       "アーバー定義ファイルが更新されているので読み込みます。", nullptr, nullptr},
      {c.path, c.file_time, c.status, g_watch.ctl, read_controller_table, after_controller_table,
       "Because the CTL-file has been update, it reads.",
       "コントローラー定義ファイルが更新されているので読み込みます。", "The CTL-file is not found.",
       "コントローラー定義ファイルが見つかりません。"},
      {m.path, m.file_time, m.status, g_watch.mtl, read_machine_table, after_machine_table,
       "Because the MTL-file has been update, it reads.", "機械定義ファイルが更新されているので読み込みます。",
       "The MTL-file is not found.", "機械定義ファイルが見つかりません。"},
  };
  for (const WatchedTable& w : tables) {
    if (w.status == 1 && !w.path.empty()) {
      const int change = changed_and_settled(w.path, w.stored_time, w.seen);
      pending |= change < 0;
      if (change > 0 && reread(w.path, w.stored_time, w.reader, w.status, w.changed_en, w.changed_ja)) w.after(window);
    } else if (w.status == -1 && w.missing_en && !g_batch_mode && !job_ends_program()) {
      // A job without a user says a missing table itself, as a line of its
      // log, and leaves its status for that.
      // Told once: status 0 stops watching the table until a reader sets it.
      announce(w.missing_en, w.missing_ja);
      w.status = 0;
    }
  }
  // A change still being written is looked at again soon.
  if (window && is_window(window)) {
    if (pending)
      set_timer(window, TIMER_TABLE_WATCH, TABLE_WATCH_PERIOD_MS, nullptr);
    else if (has_timer(window, TIMER_TABLE_WATCH))
      kill_timer(window, TIMER_TABLE_WATCH);
  }
  g_window_ready = 1;
}

bool handle_table_watch_timer(WindowHandle window, WParam id) {
  if (id != TIMER_TABLE_WATCH) return false;
  if (g_window_ready == 1 && !g_file_given) reload_changed_tables(window);
  return true;
}

void reset_nc_commands() {
  g_nc_selected = 0;
  g_work_dropped = 0;
  g_watch = WatchState{};
}

void wire_nc_command_hooks() {
  g_nc_input_hooks.read_plugin_path = read_plugin_path;
  g_nc_input_hooks.comment_hook = nccom_hooks_for_line;
  g_nc_input_hooks.reset_comment_hooks = reset_nccom_hook_states;
}
