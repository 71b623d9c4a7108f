// The one place that connects the program: every hook through which a lower
// layer calls up into the shell (or into a module it must not include) is
// filled here, at start-up, headless and on the desktop alike. Calls that
// point down are plain calls in the callers and have no hook at all.
#include "app/wiring.h"

#include <cstring>

#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/dialogs/offset_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/sounds.h"
#include "settings/batch_log.h"
#include "plugins/progress.h"
#include "engine/alarms.h"
#include "view/hand_work.h"
#include "records/run_state.h"
#include "engine/tool_length_report.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/preread.h"
#include "nc/rapid_moves.h"
#include "nc/alarm_list.h"
#include "ncout/editor_link.h"
#include "ncout/program_launch.h"
#include "ncout/verify_report.h"
#include "platform/dialog_common.h"
#include "platform/files.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/controller_table.h"
#include "tables/table_hooks.h"
#include "view/colors.h"
#include "view/mouse_view.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_view.h"
#include "view/tool_window.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_offset.h"
#include "workmodel/height_queries.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_grid.h"

void nc_wire_hooks();           // nc/hook_wiring.cpp
void wire_editor_link_hooks();  // ncout/editor_link.cpp

namespace {

// ------------------------------------------------------------ tables, settings

int32_t command_line_tool() { return g_command_line.tool_number; }

// The placement the settings writer keeps in [Save]; none while minimized.
int32_t main_window_placement(WindowHandle window, WindowPlacementInfo& out) {
  if (!window || !is_window(window) || is_iconic(window)) return 0;
  // A maximized window keeps the rectangle it is restored to.
  Rect r = get_normal_window_rect(window);
  out.show_cmd = is_zoomed(window) ? SW_MAXIMIZE : SW_SHOWNORMAL;
  out.left = r.left;
  out.top = r.top;
  out.right = r.right;
  out.bottom = r.bottom;
  return 1;
}

// The in-memory program's index grows as it is loaded; a fresh table only
// drops what an earlier program left.
void alloc_program_memory() { g_program_index = ProgramIndex{}; }

// GETNAME of the data-exchange plug-in: its result word decides whether the
// GET and PUT cells are offered.
int32_t sync_get_name(const char* machine_name) {
  if (!g_sync_plugin.getname) return 0;
  int result = 1;
  reinterpret_cast<vx_sync_get_name_fn>(g_sync_plugin.getname)(machine_name, &result);
  g_sync_plugin.result = result;
  return 1;
}

void set_editor_kind(int32_t kind) { g_editor.kind = kind; }
void set_basic_model_path(const std::string& path) { g_basic_model_path = path; }

// ------------------------------------------------------------ progress

Point view_origin() { return Point{g_view_target.view_rect.left, g_view_target.view_rect.top}; }
int frame_width() { return g_frame_width; }
int dwm_composition() { return g_dwm_composition; }
int run_from_memory() { return g_nc_config.run_type_memory && g_program_index.count > 0 ? 1 : 0; }

// ------------------------------------------------------------ view

int32_t mouse_mode() { return g_mouse_mode; }
int32_t external_wait() { return g_external_wait; }
int32_t pause_blink() { return g_pause_blink; }
FontHandle main_font() { return g_main_font; }

bool choose_color(WindowHandle owner, COLORREF* color, COLORREF custom[16]) {
  ColourRequest request;
  request.owner = owner;
  request.colour = *color;
  request.full_open = true;
  std::memcpy(request.custom, custom, sizeof request.custom);
  if (!choose_colour(request)) return false;
  *color = request.colour;
  std::memcpy(custom, request.custom, sizeof request.custom);
  return true;
}
COLORREF* custom_colors() { return g_custom_colors; }

void play_tool_change_sound() { play_sound_sync(g_sound_toolchg); }
void play_touch_sound() { play_sound_async(g_sound_touch); }

// ------------------------------------------------------------ engine, outputs

void refresh_tool_display_now() {
  if (g_batch_mode) return;
  paint_tool_window(1);
}

void open_with_shell(const char* path) {
  if (path && *path) open_with_desktop(path);
}

void clear_watched_cell() { g_watched_cell = WatchedCell{}; }

// A tool in the tool-length report (a CP932 file): the name the tool display
// window shows, the table's name else the tool type's.
std::string length_report_tool_name(const ToolRecord& tool) {
  std::string name;
  get_tool_type_name(tool, name);
  return text_as_cp932(name);
}

void show_stl_check(int kind, const char* path) { draw_stl_wireframe(g_paint.dc, g_gdi.pen_red, kind, path); }

}  // namespace

FontHandle g_main_font;

void wire_program() {
  // Modules that connect their own parts (same layer) do it first.
  nc_wire_hooks();
  wire_editor_link_hooks();
  install_view_overlay_hooks();

  g_length_report_tool_name = length_report_tool_name;
  g_table_hooks.command_line_tool = command_line_tool;
  g_table_hooks.alloc_program_memory = alloc_program_memory;
  g_table_hooks.sync_get_name = sync_get_name;

  g_settings_hooks.get_window_placement = main_window_placement;
  g_settings_hooks.set_editor_kind = set_editor_kind;
  g_settings_hooks.set_basic_model_path = set_basic_model_path;

  g_progress_hooks.view_origin = view_origin;
  g_progress_hooks.frame_width = frame_width;
  g_progress_hooks.dwm_composition = dwm_composition;
  g_progress_hooks.run_from_memory = run_from_memory;

  g_status_hooks.mouse_mode = mouse_mode;
  g_status_hooks.external_wait = external_wait;
  g_status_hooks.pause_blink = pause_blink;

  g_mouse_view_hooks.mouse_mode = mouse_mode;
  g_mouse_view_hooks.play_touch_sound = play_touch_sound;
  g_mouse_view_hooks.play_work_set_sound = [] { play_work_set_sound(); };
  g_render_hooks.play_tool_change_sound = play_tool_change_sound;
  g_color_hooks.mouse_mode = mouse_mode;
  g_color_hooks.main_font = main_font;
  g_color_chooser_hooks.choose_color = choose_color;
  g_color_chooser_hooks.custom_colors = custom_colors;

  g_interference_log_hooks.refresh_tool_display = refresh_tool_display_now;
  g_hook_close_interference_log = close_interference_log;
  g_open_list_with_shell = open_with_shell;
  g_open_report_with_shell = open_with_shell;
  g_hook_clear_watched_cell = clear_watched_cell;
  g_hook_show_stl_check = show_stl_check;

  g_ctl_rewrite_hooks.tool_offsets = rewrite_ctl_tool_offsets;
  g_ctl_rewrite_hooks.work_offsets = rewrite_ctl_work_offsets;
  g_run_optimize_dialog = [](WindowHandle window) { return show_optimize_nc_dialog(window) == 1 ? 1 : 0; };

  // The command areas fill what their own lower layers call up through.
  wire_view_command_hooks();
  wire_nc_command_hooks();
  wire_work_file_hooks();
  wire_work_edit_hooks();
  wire_mouse_hooks();
  wire_keyboard_hooks();
  wire_sound_hooks();
  wire_batchfiles_hooks();
}
