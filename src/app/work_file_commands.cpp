// The work commands that make and save a work: load from a file or through
// a model-loader plug-in (plain, swung about an axis, turned over), a block
// by two corners or about the work origin, and the save and exports.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/command_links.h"
#include "records/commands.h"
#include "app/control_point.h"
#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/dialogs/work_dialogs.h"
#include "app/edit_commands.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "app/sounds.h"
#include "app/window_helpers.h"
#include "app/work_commands.h"
#include "common/file_helpers.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_edits.h"
#include "workmodel/mesh_export.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

int32_t g_work_file_kind = 0;
int32_t g_work_save_kind = 1;
int32_t g_loader_start_mode = 0;
double g_loader_start_point[3] = {0, 0, 0};

namespace {

constexpr const char* kCaption = "VOXMILNC";

bool ends_with_ci(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

bool is_dmf_name(const std::string& s) { return ends_with_ci(s, ".DMF") || ends_with_ci(s, ".DMFZ"); }

void set_busy_cursor() {
  if (!g_batch_mode) set_cursor(g_gdi.cursor_wait);
}

void work_set_sound() {
  if (!g_settings.define.sound) return;
  play_sound_async(g_sound_workset);
  platform_sleep(0);
}

void show_box(WindowHandle window, const char* text, const char* caption) {
  if (g_batch_mode) {
    work_message_box(text, caption);
    return;
  }
  message_box(window, text, caption, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
}

void clear_view_area(WindowHandle window) {
  if (!g_batch_mode) redraw_view_area(window);
}

// The pitch for a new work; a setting never read falls back to half a
// millimetre. Returns the pitch of the work in memory, for a refusal.
double choose_pitch() {
  const double previous = g_work_grid.pitch;
  if (!(g_settings.define.pitch_work > 0)) g_settings.define.pitch_work = 0.5;
  choose_work_pitch();
  return previous;
}

// Lattice from the box: sizes, origin and the extents written back. false
// (nothing allocated, the work untouched: `previous_pitch` is its pitch)
// when the lattice cannot be held.
bool lattice_from_box(WindowHandle window, double previous_pitch) {
  WorkGrid& g = g_work_grid;
  WorkBox& b = g_work_box;
  auto refuse = [&] {
    g.pitch = previous_pitch;
    report_work_memory_over();
    clear_view_area(window);
    return false;
  };
  if (!(g.pitch > 0) || !std::isfinite(b.min_x) || !std::isfinite(b.max_x) || !std::isfinite(b.min_y) ||
      !std::isfinite(b.max_y))
    return refuse();
  // A work lies where positions and heights may lie: a block beyond the
  // range would be saved and then refused on load.
  for (double v : {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z}) {
    if (std::fabs(v) <= DMF_HEIGHT_LIMIT) continue;
    g.pitch = previous_pitch;
    show_box(window,
             lang_text("The work box reaches beyond the range of positions and heights (99999 mm).",
                       "被切削材の直方体が位置と高さの範囲（99999 mm）を超えます。"),
             "Work Size");
    clear_view_area(window);
    return false;
  }
  // A pitch no work file holds (a MINIMUM PITCH(WORK) beyond the range
  // makes the automatic choice one).
  if (!pitch_in_range(g.pitch)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  lang_text("The work pitch %g mm is not from %g to %g mm.",
                            "被切削材のピッチ %g mm が %g から %g mm の範囲外です。"),
                  g.pitch, PITCH_MIN, PITCH_MAX);
    g.pitch = previous_pitch;
    show_box(window, text, "Work Size");
    clear_view_area(window);
    return false;
  }
  const double nx = std::trunc((b.max_x - b.min_x) / g.pitch + 1.5);
  const double ny = std::trunc((b.max_y - b.min_y) / g.pitch + 1.5);
  if (!(nx < 2147483647.0 && ny < 2147483647.0) ||
      !work_size_fits_memory(std::max<int64_t>(2, static_cast<int64_t>(nx)),
                             std::max<int64_t>(2, static_cast<int64_t>(ny))))
    return refuse();  // before anything is freed: the work in memory stays
  g.cell_area = g.pitch * g.pitch;
  select_current_tool(g_spindle_tool, 0, g.pitch);
  g.nx = std::max(2, static_cast<int32_t>(nx));
  g.ny = std::max(2, static_cast<int32_t>(ny));
  g.origin_x = b.min_x;
  g.origin_y = b.min_y;
  g.bottom_z = b.min_z;
  g.top_z = b.max_z;
  derive_work_lattice();
  b.max_x = g.max_x;
  b.max_y = g.max_y;
  return true;
}

bool allocate_block(WindowHandle window) {
  // The basic model's lines belong to the old lattice: none are drawn over
  // a new one.
  g_difference_display = 0;
  if (alloc_work_grids(1)) return true;
  report_work_memory_over();
  clear_view_area(window);
  return false;
}

void new_block_completion() {
  link_clear_hand_stroke();
  g_work_grid.allocated = 1;
  g_paint_state = 0;
  g_work_grid.state = WORK_NONE;
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  save_work_backup();
}

void set_control_point_by_mode(int32_t mode, const Vector& point) {
  const WorkGrid& g = g_work_grid;
  if (mode == 0) {
    g_control_point = Vector{g.origin_x, g.origin_y, g.top_z};
  } else if (mode == 1) {
    if (g_control_point.z < g.top_z) g_control_point.z = g.top_z;
  } else {
    g_control_point = point;
  }
}

void stop_position_at_control_point() { link_set_stop_position(g_control_point); }

void show_new_work(WindowHandle window) {
  if (g_batch_mode) return;
  update_view_rotation();
  fit_view_to_window();
  project_grid();
  redraw_full_view(window);
}

void clear_basic_model() {
  g_basic_model_path.clear();
  free_basic_grid();
  if (!g_batch_mode && g_main_menu) enable_menu_item(g_main_menu, CMD_DIFFERENCE_PENKI, MF_GRAYED);
}

void write_new_control_point_mode(int32_t mode) {
  const char* text = mode == 1 ? "CURRENT" : mode == 2 ? "SPECIFY" : "BOX-TOP";
  write_private_profile_string("Define", "NEW CONTROL POINT", text, g_ini_path.c_str());
}

// ---------------------------------------------------------------- load

// The end step of every load: the one-load requests go, the image name.
LResult end_load(LResult r) {
  g_rotary.enabled = 0;
  g_turn_over_on_load = 0;
  // Only a proposal for the save-image dialog: no image is ever written
  // under it unless the user takes it there (a job's picture is named by -W).
  if (!g_work_load_path.empty() && !g_batch_mode) g_image_path = get_file_name_part(g_work_load_path, 0);
  update_cursor();
  return r;
}

int32_t loader_slot_of(const std::string& path) {
  const LoadPlugins& l = g_load_plugins;
  for (int s = 0; s < PLUGIN_SLOTS; ++s)
    if (matches_plugin_extension(l.modules[s], path.c_str(), l.suffixes[s])) return s;
  return -1;
}

// A name from the command line: as resolved against the work folder, else
// beside the program (asked). 1 found, 0 refused, -1 nothing opens.
int resolve_named_work(WindowHandle window, std::string& path) {
  const std::string named = path;
  if (!is_directory(named.c_str()) && can_open_for_reading(named)) return 1;
  std::string p = resolve_table_path(g_settings.dmf_data.target_dmf_dir, named);
  if (!is_directory(p.c_str()) && can_open_for_reading(p)) {
    path = p;
    return 1;
  }
  const std::string side = g_program_dir + named;
  if (!is_directory(side.c_str()) && can_open_for_reading(side)) {
    int answer = IDYES;
    if (!g_batch_mode)
      answer = message_box(window,
                           lang_text("Is the one of the program side folder acceptable?",
                                     "プログラム側ディレクトリのものでもよいですか？"),
                           side.c_str(), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return 0;
    path = side;
    return 1;
  }
  return -1;
}

// Heights and attributes from a model-loader plug-in. 1 loaded.
int load_through_plugin(WindowHandle window, int32_t slot, const std::string& path) {
  const LoadPlugins& l = g_load_plugins;
  int go = 1;
  if (l.parameter[slot]) reinterpret_cast<vx_parameter_fn>(l.parameter[slot])(&go);
  if (go != 1) return 0;
  set_busy_cursor();
  int mode = 0;
  double point[3] = {0, 0, 0};
  if (l.startpoint[slot]) reinterpret_cast<vx_load_start_point_fn>(l.startpoint[slot])(&mode, point);
  g_loader_start_mode = mode;
  std::copy(point, point + 3, g_loader_start_point);
  double mx[3] = {0, 0, 0}, mn[3] = {0, 0, 0}, pitch = 0;
  reinterpret_cast<vx_load_get_work_size_fn>(l.getworksize[slot])(path.c_str(), mx, mn, &pitch);
  // 0 leaves the pitch to the settings; any other pitch is one a work holds.
  if (pitch != 0 && !pitch_in_range(pitch)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  lang_text("The loader plug-in gave a pitch that is not a number from %g to %g mm.",
                            "読込プラグインのピッチが %g から %g mm の数ではありません"),
                  PITCH_MIN, PITCH_MAX);
    show_box(window, text, "Warning");
    return 0;
  }
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(mx[a]) || !std::isfinite(mn[a]) || mx[a] < mn[a]) {
      show_box(window,
               lang_text("The loader plug-in gave no usable work size.", "読込プラグインの被切削材サイズが不正です"),
               "Warning");
      return 0;
    }
  }
  WorkGrid& g = g_work_grid;
  const double previous_pitch = g.pitch;
  g_work_box = WorkBox{mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]};
  // The bottom the work file keeps, whether the module gives the pitch or not.
  g.lowest_z = mn[2];
  if (pitch == 0) {
    choose_pitch();
  } else {
    g_settings.define.pitch_work = pitch;
    g.pitch = pitch;
    if (g_settings.define.pitch_move_auto)
      g_settings.define.pitch_move =
          (g_settings.define.pitch_move_factor != 0 ? g_settings.define.pitch_move_factor : 1.0) * pitch;
  }
  if (!lattice_from_box(window, previous_pitch) || !allocate_block(window)) return 0;
  g.allocated = 1;
  std::fill(g.attr, g.attr + g.cell_count, 0);
  std::vector<int32_t> scratch_lines;
  int32_t* lines = g.nc_line;
  if (!lines) {
    scratch_lines.assign(g.cell_count, 0);
    lines = scratch_lines.data();
  }
  int nx = g.nx, ny = g.ny;
  double p = g.pitch;
  reinterpret_cast<vx_load_load_work_fn>(l.loadwork[slot])(path.c_str(), &p, &nx, &ny, g.z, g.attr, lines);
  if (nx != g.nx || ny != g.ny) {
    // The plug-in filled a lattice other than the one it was given.
    free_work_grids();
    show_box(window,
             lang_text("The loader plug-in changed the work size.", "読込プラグインが被切削材サイズを変えました"),
             "Warning");
    return 0;
  }
  // Heights a work file cannot hold would be saved and then refused on load.
  if (!heights_in_range(g.z, g.cell_count)) {
    free_work_grids();
    show_box(window,
             lang_text("The loader plug-in gave heights that are not finite numbers or are out of range.",
                       "読込プラグインの高さが有限の数でないか範囲外です"),
             "Warning");
    return 0;
  }
  g.state = g_settings.dmf_data.share_mode ? WORK_SHAPED : WORK_UNIFORM;
  double top = -999999.0;
  for (size_t i = 0; i < g.cell_count; ++i) top = std::max(top, static_cast<double>(g.z[i]));
  g.top_z = top;
  for (size_t i = 0; i < g.cell_count && g.state != WORK_SHAPED; ++i)
    if (g.z[i] != static_cast<float>(top) || g.attr[i] != 0) g.state = WORK_SHAPED;
  g_work_box.max_z = g.top_z;
  init_new_work();
  if (g_rotary.enabled) {
    const char* tmp = "###furitmp###.dmf";
    if (save_dmf(tmp) == 1) {
      const int ok = load_dmf_work_rotary(tmp);
      platform_remove(tmp);
      if (!ok) return 0;
    } else {
      platform_remove(tmp);
      show_box(window, "Write Error", "Disk Over?");
    }
  }
  set_control_point_by_mode(g_loader_start_mode,
                            Vector{g_loader_start_point[0], g_loader_start_point[1], g_loader_start_point[2]});
  stop_position_at_control_point();
  reset_work_origin();
  return 1;
}

// A ".DME" file: binary little-endian STL, its kind not detected.
int load_dme(WindowHandle window, const std::string& path) {
  if (!scan_stl_extents(window, STL_BINARY_LE, path.c_str())) return 0;
  WorkGrid& g = g_work_grid;
  if (!work_size_fits_memory(g.nx, g.ny) || !alloc_work_grids(1)) {
    report_work_memory_over();
    return 0;
  }
  g.allocated = 1;
  if (!calculate_stl_z_values(window, STL_BINARY_LE, path.c_str())) {
    free_work_grids();
    return 0;
  }
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  return 1;
}

LResult load_work(WindowHandle window, uint32_t id) {
  CommandLineRequest& cl = g_command_line;
  if (id == CMD_LOAD_WORK_ROTARY) g_rotary.enabled = 1;
  if (id == CMD_LOAD_WORK_REVERSE) g_turn_over_on_load = 1;
  const bool named = cl.work_given != 0;
  std::string path = g_work_load_path;
  bool block = false;
  const bool through_dialog = !g_file_given && !named;

  if (through_dialog) {
    // 2. The open dialog.
    if (choose_open_file(window, 2, g_settings.dmf_data.target_dmf_dir, path) != 1) {
      if (!g_batch_mode) update_window(window);
      update_menu_checks(g_main_menu);
      return end_load(0);
    }
    if (is_dmf_name(path)) g_work_file_kind = 1;
    if (g_rotary.enabled) {
      if (show_rotary_method_dialog(window, g_work_file_kind) != 1) {
        g_rotary.enabled = 0;
        return 0;
      }
      set_rotary_angle(g_rotary.angle);
      clear_basic_model();
    } else if (g_turn_over_on_load) {
      if (show_reverse_setting_dialog(window, g_work_file_kind) != 1) {
        g_turn_over_on_load = 0;
        return 0;
      }
      clear_basic_model();
    }
  } else if (named && cl.work_box_given) {
    // 3. The command line's box.
    cl.work_box_given = 0;
    path.clear();
    block = true;
  } else if (path.empty()) {
    block = true;
  } else {
    if (g_file_given == 1) set_foreground_window(window);
    if (named) {
      const int found = resolve_named_work(window, path);
      g_work_file_probe = found == 1 ? 1 : 0;
      if (found == 0) {
        g_file_given = 0;
        return 1;
      }
      if (found < 0) {
        g_file_given = 0;
        const bool edit_job = cl.offset_code || cl.merge_rule || cl.move_mode || cl.rotate_case || cl.paint_action ||
                              cl.pen_to_clear || cl.modifier_plugin || cl.difference_paint;
        if (!g_batch_mode && g_batch_run_mode <= 4 && cl.verify_report < 5 && !edit_job) {
          message_box(window, lang_text("The Work data does not exist.", "被切削材データが存在しません"), path.c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
        } else {
          open_batch_log();
          write_batch_log_entry(path.c_str());
          if (g_batch_log)
            std::fputs(lang_text(" - The Work data does not exist.\n", " - 被切削材データが存在しません\n"),
                       g_batch_log);
          close_batch_log();
        }
        return 1;
      }
    } else if (is_directory(path.c_str()) || !can_open_for_reading(path)) {
      g_file_given = 0;
      show_box(window, lang_text("The Work data does not exist.", "被切削材データが存在しません"), path.c_str());
      return end_load(0);
    }
  }

  // 4. The kind of the file.
  int32_t kind = 0;
  if (!block) {
    const int32_t slot = loader_slot_of(path);
    if (is_dmf_name(path))
      kind = 1;
    else if (slot >= 0)
      kind = 6 + slot;
    else if (ends_with_ci(path, ".DME"))
      kind = 101;
    else
      kind = 2;
    g_work_file_kind = kind;
    g_dmf_read_path = path;
  }
  // 5. The folder of the file is where the next dialog opens.
  if (!block) g_settings.dmf_data.target_dmf_dir = get_drive_dir_part(path);
  g_file_given = 0;
  set_busy_cursor();

  // 6. and 7. Read by kind, or the block from the work box.
  g_difference_display = 0;
  int loaded = 0;
  if (block) {
    const double previous_pitch = choose_pitch();
    if (!lattice_from_box(window, previous_pitch) || !allocate_block(window)) return end_load(0);
    new_block_completion();
    if (!cl.control_point_given)
      set_control_point_by_mode(g_settings.define.new_control_point_d, g_settings.define.specified_point_d);
    loaded = 1;
  } else if (kind == 1) {
    loaded = g_rotary.enabled ? load_dmf_work_rotary(path.c_str()) : load_dmf_work(path.c_str());
    if (loaded) {
      g_settings.define.pitch_work = g_work_grid.pitch;
      if (g_settings.define.pitch_move_auto)
        g_settings.define.pitch_move =
            (g_settings.define.pitch_move_factor != 0 ? g_settings.define.pitch_move_factor : 1.0) * g_work_grid.pitch;
    }
  } else if (kind >= 6 && kind <= 8) {
    loaded = load_through_plugin(window, kind - 6, path);
  } else if (kind == 101) {
    loaded = load_dme(window, path);
  } else {
    loaded = import_stl_work(window, path.c_str());
    if (loaded) g_work_file_kind = detect_stl_kind(path.c_str());
  }
  if (!loaded) {
    clear_view_area(window);
    return end_load(0);
  }
  if (!block) {
    g_work_load_path = path;
    // Through the dialog the loaded work becomes the basic model, unless
    // the settings or the command line named one.
    if (through_dialog && !g_rotary.enabled && !g_turn_over_on_load && !g_settings.dmf_data.basic_model_set) {
      g_basic_model_path = path;
      free_basic_grid();
    }
  }
  enable_work_menus(g_main_menu);

  // 8. Completion.
  const bool stl_turned_itself = kind >= 2 && kind <= 4;
  if (!block && g_turn_over_on_load && !stl_turned_itself) {
    turn_work_over(g_turn_over_mode);
    if (g_settings.define.sound) play_sound_sync(g_sound_press);
  }
  if (!block && kind < 6 && !cl.control_point_given)
    set_control_point_by_mode(g_settings.define.new_control_point_d, g_settings.define.specified_point_d);
  cl.control_point_given = 0;
  g_paint_state = 0;
  g_work_grid.allocated = 1;
  // The backup holds the work as read and turned, before any filter, so
  // that C brings back what the file held. The STL import took its own at
  // that point and filtered after it.
  if (!block && !stl_turned_itself) save_work_backup();
  if (!block && kind > 1 && !stl_turned_itself && g_settings.dmf_data.stl_filter) fill_grid_cracks();
  if (!block && kind == 1 && g_settings.dmf_data.bottom_filter) apply_bottom_filter();
  link_clear_hand_stroke();
  stop_position_at_control_point();
  reset_work_origin();
  if (!g_batch_mode) {
    show_new_work(window);
    if (id == CMD_LOAD_WORK || id == CMD_LOAD_WORK_ROTARY) work_set_sound();
    update_menu_checks(g_main_menu);
  }
  return end_load(0);
}

// ---------------------------------------------------------------- define

// The status panel's work cell, raised again (a click on it drew it pressed).
void redraw_work_cell(WindowHandle window) {
  if (g_batch_mode || !window) return;
  const StatusRect& r = g_status_layout.work_label[0];
  begin_window_drawing(window);
  draw_status_cell(g_paint.dc, r, lang_text("\tWork\t", "\t被切削材\t"), SBT_POPOUT);
  end_window_drawing(window);
}

LResult define_work_2points(WindowHandle window) {
  if (show_work_by_2points_dialog(window) != 1) {
    redraw_work_cell(window);
    return 0;
  }
  const WorkBox& b = g_work_box;
  const double lo[3] = {b.min_x, b.min_y, b.min_z}, hi[3] = {b.max_x, b.max_y, b.max_z};
  static const char* const en[3] = {"The maximum and the minimum of X value are reversed.",
                                    "The maximum and the minimum of Y value are reversed.",
                                    "The maximum and the minimum of Z value are reversed."};
  static const char* const ja[3] = {"X値の最大最小が逆転しています", "Y値の最大最小が逆転しています",
                                    "Z値の最大最小が逆転しています"};
  for (int a = 0; a < 3; ++a) {
    if (!(hi[a] > lo[a])) {
      show_box(window, lang_text(en[a], ja[a]), kCaption);
      redraw_work_cell(window);
      return 0;
    }
  }
  set_busy_cursor();
  const double previous_pitch = choose_pitch();
  if (!lattice_from_box(window, previous_pitch) || !allocate_block(window)) {
    redraw_work_cell(window);
    return 0;
  }
  enable_work_menus(g_main_menu);
  new_block_completion();
  set_control_point_by_mode(g_settings.define.new_control_point, g_settings.define.specified_point);
  write_new_control_point_mode(g_settings.define.new_control_point);
  stop_position_at_control_point();
  g_work_load_path.clear();
  reset_work_origin();
  show_new_work(window);
  work_set_sound();
  update_menu_checks(g_main_menu);
  redraw_work_cell(window);
  return 0;
}

LResult define_work_origin(WindowHandle window) {
  if (show_work_by_origin_dialog(window) != 1) return 0;
  set_busy_cursor();
  const double previous_pitch = choose_pitch();
  WorkGrid& g = g_work_grid;
  const InitialSize2& s = g_settings.dmf_data.initial_size2;
  const double pitch = g.pitch;
  double base[3];
  for (int a = 0; a < 3; ++a) {
    base[a] = s.align[a] < 0 ? 0.0 : s.align[a] == 0 ? -s.size[a] / 2 : s.align[a] == 1 ? -s.size[a] : g.bottom_z;
    base[a] += g_work_offsets[0][a];
    if (g_work_system > 0 && g_work_system < CTL_WORK_OFFSET_ROWS) base[a] += g_work_offsets[g_work_system][a];
  }
  const double nx = std::trunc((s.margin[0] + s.margin[1] + s.size[0]) / pitch + 1.5);
  const double ny = std::trunc((s.margin[2] + s.margin[3] + s.size[1]) / pitch + 1.5);
  if (!(pitch > 0) || !(nx < 2147483647.0 && ny < 2147483647.0) ||
      !work_size_fits_memory(std::max<int64_t>(2, static_cast<int64_t>(nx)),
                             std::max<int64_t>(2, static_cast<int64_t>(ny)))) {
    g.pitch = previous_pitch;
    report_work_memory_over();
    clear_view_area(window);
    return 0;
  }
  g.cell_area = pitch * pitch;
  select_current_tool(g_spindle_tool, 0, pitch);
  g.nx = std::max(2, static_cast<int32_t>(nx));
  g.ny = std::max(2, static_cast<int32_t>(ny));
  g.origin_x = base[0] - s.margin[0];
  g.origin_y = base[1] - s.margin[2];
  g.bottom_z = base[2] - s.margin[4];
  derive_work_lattice();
  g.top_z = g.bottom_z + s.margin[4] + s.size[2] + s.margin[5];
  if (!allocate_block(window)) return 0;
  enable_work_menus(g_main_menu);
  g_work_box = WorkBox{g.origin_x, g.origin_y, g.bottom_z, g.max_x, g.max_y, g.top_z};
  new_block_completion();
  set_control_point_by_mode(g_settings.define.new_control_point, g_settings.define.specified_point);
  write_new_control_point_mode(g_settings.define.new_control_point);
  stop_position_at_control_point();
  g_work_load_path.clear();
  show_new_work(window);
  work_set_sound();
  return 0;
}

// ---------------------------------------------------------------- save

// The model-saver plug-in of slot `slot`. interactive: a missing basic
// model is told.
void save_through_plugin(WindowHandle window, int32_t slot, const std::string& path, bool interactive) {
  const SavePlugins& p = g_save_plugins;
  if (slot < 0 || slot >= PLUGIN_SLOTS) return;
  if (!p.modules[slot] || !p.savework[slot]) {
    // The command line took the name's ending before the module refused at
    // its start: nothing can write the file, which the user must learn.
    show_box(window,
             lang_text("The saver plug-in of this file ending refused to start: nothing is saved.",
                       "この拡張子の保存プラグインは開始を拒否しました。保存しません。"),
             "Plug-in");
    return;
  }
  int go = 1;
  if (p.parameter[slot]) reinterpret_cast<vx_parameter_fn>(p.parameter[slot])(&go);
  if (go == 0) return;
  if (p.getbasicmodel[slot]) {
    if (!g_basic_model_path.empty() && load_reference_model(window, g_basic_model_path.c_str(), &g_basic_grid) &&
        g_main_menu)
      enable_menu_item(g_main_menu, CMD_DIFFERENCE_PENKI, MF_ENABLED);
    reinterpret_cast<vx_get_basic_model_fn>(p.getbasicmodel[slot])(g_basic_grid);
    if (!g_basic_grid) {
      if (interactive) show_box(window, "Please select!", "Basic Model");
      return;
    }
  }
  if (p.getsavelevel[slot]) {
    int level = g_settings.dmf_data.save_level;
    reinterpret_cast<vx_save_get_save_level_fn>(p.getsavelevel[slot])(&level);
    g_settings.dmf_data.save_level = level;
  }
  WorkGrid& g = g_work_grid;
  double mx[3] = {g.max_x, g.max_y, g.top_z}, mn[3] = {g.origin_x, g.origin_y, g.bottom_z}, pitch = g.pitch;
  int nx = g.nx, ny = g.ny;
  std::vector<int32_t> scratch;
  int32_t* lines = g.nc_line;
  if (!lines) {
    scratch.assign(g.cell_count, 0);
    lines = scratch.data();
  }
  reinterpret_cast<vx_save_save_work_fn>(p.savework[slot])(path.c_str(), mx, mn, &pitch, &nx, &ny, g.z, g.attr, lines);
}

// The ending of the filter chosen for a save, for a name given without one.
std::string save_kind_ending(int32_t kind) {
  if (kind == 1) return ".DMF";
  if (kind >= 2 && kind <= 4) return ".STL";
  if (kind == 5 || kind == 6) return ".WRL";
  const int slot = kind - 7;
  if (slot >= 0 && slot < PLUGIN_SLOTS) {
    std::string s = g_save_plugins.suffixes[slot];
    return s.substr(0, s.find(';'));
  }
  return {};
}

bool has_extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

LResult save_work(WindowHandle window, LParam argument) {
  if (!g_work_grid.allocated) return 0;
  const int32_t k = static_cast<int32_t>(argument);
  if (k > 0) {
    // The batch form.
    set_busy_cursor();
    std::string path = g_work_save_path;
    if (path.empty()) return 0;
    if (path.find_first_of("/\\") == std::string::npos) path = join_path(g_settings.dmf_data.work_file_dir, path);
    if (ends_with_ci(path, ".STL")) {
      g_work_save_kind = k;
      export_work_mesh(path.c_str(), k);  // a failed write is told by the writer
    } else if (ends_with_ci(path, ".WRL")) {
      g_work_save_kind = k;
      if (k == 6)
        export_work_elevation_grid(path.c_str());  // a failed write is told by the writer
      else
        export_work_mesh(path.c_str(), k);
    } else if (k > 6) {
      save_through_plugin(window, k - 7, path, false);
    } else {
      // save_dmf writes a ".DMFZ" name compressed.
      const int r = save_dmf(path.c_str());
      report_dmf_save_result(r);
    }
    return 0;
  }
  // Interactive.
  if (!g_work_load_path.empty()) g_work_save_path = get_file_name_part(g_work_load_path, 0);
  std::string path = g_work_save_path;
  if (choose_save_file(window, 1, g_settings.dmf_data.target_dmf_dir, path) != 1) return 0;
  if (!has_extension(path)) path += save_kind_ending(g_work_save_kind);
  g_work_save_path = path;
  set_busy_cursor();
  switch (g_work_save_kind) {
    case 1:
      // The name's ending decides, as in the batch form: a ".DMFZ" name is
      // written compressed, so that the file loads back under its name.
      report_dmf_save_result(save_dmf(path.c_str()));
      break;
    case 6:
      export_work_elevation_grid(path.c_str());  // a failed write is told by the writer
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      export_work_mesh(path.c_str(), g_work_save_kind);  // a failed write is told by the writer
      break;
    default:
      save_through_plugin(window, g_work_save_kind - 7, path, true);
      break;
  }
  update_cursor();
  return 0;
}

}  // namespace

LResult run_load_work(WindowHandle window, uint32_t id, LParam) { return load_work(window, id); }
LResult run_save_work(WindowHandle window, LParam argument) { return save_work(window, argument); }

bool handle_work_file_command(WindowHandle window, uint32_t id, LParam arg, LResult* result) {
  switch (id) {
    case CMD_LOAD_WORK_ROTARY:
    case CMD_LOAD_WORK_REVERSE:
      *result = load_work(window, id);
      return true;
    case CMD_DEFINE_WORK_2POINTS:
      *result = define_work_2points(window);
      return true;
    case CMD_DEFINE_WORK_ORIGIN:
      *result = define_work_origin(window);
      return true;
    default:
      (void)arg;
      return false;
  }
}

namespace {
int32_t rotary_axis() { return g_rotary.axis; }
}  // namespace

// The rotary load of a work file turns it with the STL import's transform.
void wire_work_file_hooks() {
  g_hook_apply_rotary_transform = apply_rotary_transform;
  g_hook_rotary_axis = rotary_axis;
}

void reset_work_file_commands() {
  g_work_file_kind = 0;
  g_work_save_kind = 1;
  g_loader_start_mode = 0;
  g_loader_start_point[0] = g_loader_start_point[1] = g_loader_start_point[2] = 0;
}
