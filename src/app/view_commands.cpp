// The Display, Options and Help commands: how the work is shown and how runs
// behave, without changing the work. Each handler that changes a checked
// state ends with the menu's check marks brought up to date.
#include "app/command_handlers.h"

#include "records/commands.h"
#include "view/mouse_view.h"
#include "app/companion_windows.h"
#include "app/control_point.h"
#include "app/dialogs/menu_dialogs.h"
#include "app/dialogs/offset_dialogs.h"
#include "app/dialogs/paint_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/keyboard.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "app/sounds.h"
#include "app/window_helpers.h"
#include "plugins/progress.h"
#include "records/check_modes.h"
#include "nc/plugin_tools.h"
#include "ncout/program_launch.h"
#include "platform/c_locale.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_view.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

// The copy of the control point that its dialog edits.
double g_control_point_edit[3] = {0.0, 0.0, 0.0};

namespace {

// The guard for handlers that redraw the work: without one they still change their setting, which
// then holds for the next work.
bool work_exists() { return g_work_grid.state > 0; }

void checks() { update_menu_checks(g_main_menu); }

// Any value other than 0 counts as on and goes to 0, so a flag that passes through here ends as
// exactly 0 or 1.
void toggle(int32_t& flag) { flag = flag ? 0 : 1; }

void play_work_set_sound() {
  if (g_settings.define.sound) play_sound_async(g_sound_workset);
}

// A status cell drawn raised again after its dialog.
void raise_cell(WindowHandle window, const StatusRect& cell, const std::string& text) {
  // g_paint.dc is used only between begin_window_drawing and end_window_drawing. The small drawing
  // helpers below do not open this pair themselves, so their callers must.
  begin_window_drawing(window);
  draw_status_cell(g_paint.dc, cell, text, SBT_POPOUT);
  end_window_drawing(window);
}

// Copies the finished render to the same place on the window, which wipes out what was drawn over
// it there, such as the axes or the tool, at no cost of a new render.
void blit_view_from_offscreen() {
  const Rect& v = g_view_target.view_rect;
  bit_blt(g_paint.dc, v.left, v.top, v.width(), v.height(), g_view_target.offscreen, v.left, v.top);
}

void draw_tool_at_control_point() {
  // Does nothing when the tool is hidden or there is no work, so callers need not test for either.
  if (!g_tool_display || !work_exists()) return;
  const double cp[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
  // The mesh is projected for the new position first, because draw_tool_on_view is given no
  // position of its own.
  project_tool_mesh(cp);
  draw_tool_on_view(g_paint.dc);
}

void mesh_mode(WindowHandle window) {
  toggle(g_mesh_mode);
  if (work_exists()) {
    set_cursor_id(CURSOR_WAIT);
    redraw_view_area(window);
    update_cursor();
  }
  checks();
}

void optimize_drawing(WindowHandle window) {
  toggle(g_optimize_drawing);
  if (work_exists()) {
    set_cursor_id(CURSOR_WAIT);
    // The stride and the steps of the drawn range follow the flag just switched, so they are
    // brought up to date before the grid is projected and redrawn.
    update_display_stride(1);
    update_drawn_range_steps();
    project_grid();
    redraw_view_area(window);
    update_cursor();
  }
  checks();
}

// The axes are drawn on the window only: turning them off shows the render
// again without rendering.
void basic_axis(WindowHandle window) {
  begin_window_drawing(window);
  if (g_basic_axis) {
    g_basic_axis = 0;
    blit_view_from_offscreen();
  } else {
    g_basic_axis = 1;
    // Keeps the axes inside the view, so that they cannot run over the status panels around it.
    select_clip_rect(g_paint.dc, &g_view_target.view_rect);
    draw_basic_axes(g_paint.dc);
  }
  end_window_drawing(window);
  checks();
}

void progress_bar() {
  toggle(g_settings.define.progress_bar);
  // A bar that is showing when the setting goes off is ended here.
  if (!g_settings.define.progress_bar) progress_end();
  checks();
}

// Switching off must still end a looping sound, which the play forms no
// longer do once the setting is off.
void sound() {
  switch_sounds(g_settings.define.sound ? 0 : 1);
  checks();
}

void color_mode(WindowHandle window, int32_t mode) {
  // Choosing the mode already in use costs no new render.
  if (g_color_mode == mode) return;
  set_cursor_id(CURSOR_WAIT);
  g_color_mode = mode;
  // The brushes must match the new mode before the view is redrawn with them.
  rebuild_color_mode_brushes();
  if (work_exists()) {
    redraw_view_area(window);
    update_cursor();
    play_work_set_sound();
  } else {
    update_cursor();
  }
  checks();
  // Without a work the work commands stay grayed; the pen-colour command
  // follows the mode once there is one.
  if (work_exists()) enable_work_menus(g_main_menu);
  // The caption names the colour mode once a work exists, so it is renewed after the mode has
  // changed.
  update_main_title(window);
}

void difference_always(WindowHandle window) {
  // Only the change from 0 to 1 does anything, and the view is redrawn only if a difference is
  // being displayed.
  if (g_difference_mode != 0) return;
  g_difference_mode = 1;
  checks();
  if (g_difference_display > 0) redraw_view_area(window);
}

// A new pitch applies at once while there is no work yet.
void take_pitch_without_work() {
  g_work_grid.pitch = g_settings.define.pitch_work;
  // The cell area is the square of the pitch and must change together with it: a pitch of 0.5
  // gives 0.25. The tool is then selected again, since its selection takes the pitch too.
  g_work_grid.cell_area = g_work_grid.pitch * g_work_grid.pitch;
  select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
}

void show_pitch_cell(WindowHandle window) {
  char text[258];
  // The cell shows the pitch of the grid and not that of the settings, with three decimals: 0.5
  // appears as 0.500.
  c_snprintf(text, sizeof text, lang_text("\tPitch:%5.3f\t", "\t精度:%5.3f\t"), g_work_grid.pitch);
  raise_cell(window, g_status_layout.work_value[0], text);
}

// "Detail" of the work definition dialogs confirmed the pitch dialog.
void work_definition_pitch_changed() {
  if (!work_exists()) take_pitch_without_work();
  // The hook is called without a window, so the main window is used, and only if it is there.
  if (g_main_window && is_window(g_main_window)) show_pitch_cell(g_main_window);
}

void pitch(WindowHandle window) {
  if (show_pitch_dialog(window) == 1) {
    Settings& s = g_settings;
    if (!work_exists()) {
      // An existing work keeps the pitch it was made with. If the grid has 0.5 and the dialog sets
      // 0.2, only the setting changes; the user is told so, and the cell goes on showing 0.500.
      take_pitch_without_work();
    } else if (s.define.pitch_work != g_work_grid.pitch) {
      message_box(window,
                  lang_text("Work pitch is reflected, When redefining work.", "被切削材の精度は、再定義時に反映されます。"),
                  "VOXMILNC", MB_OK | MB_TOPMOST);
    }
  }
  // Drawn after a cancelled dialog as well, because the cell has to be raised again however the
  // dialog ended.
  show_pitch_cell(window);
}

void control_point(WindowHandle window) {
  // The dialog works on a copy, so cancelling it leaves the control point as it was.
  g_control_point_edit[0] = g_control_point.x;
  g_control_point_edit[1] = g_control_point.y;
  g_control_point_edit[2] = g_control_point.z;
  if (show_control_point_dialog(window, g_control_point_edit) == 1) {
    g_control_point = {g_control_point_edit[0], g_control_point_edit[1], g_control_point_edit[2]};
    set_cursor_id(CURSOR_WAIT);
    begin_window_drawing(window);
    draw_tool_position_cells(1);
    // The order is that of the layers: the bare render wipes out the tool at its old position,
    // then the tool is drawn at the new one, and the axis triad comes last, on top of both.
    blit_view_from_offscreen();
    draw_tool_at_control_point();
    draw_axis_triad(g_paint.dc);
    end_window_drawing(window);
    update_cursor();
  }
  raise_cell(window, g_status_layout.control_point_button, lang_text("\tControl Point", "\t制御点座標値"));
}

void offset_codes(WindowHandle window, int32_t kind) {
  // Set before the dialog opens, so that the kind is already known while it runs. Kind 0 stands
  // for the D codes; the other value used here, 1, stands for the H codes.
  g_dh_dialog_kind = kind;
  show_dh_code_dialog(window, kind);
  if (kind == 0) raise_cell(window, g_status_layout.d_code_button, lang_text("\tD-Code", "\t径補正値"));
  else raise_cell(window, g_status_layout.h_code_button, lang_text("\tH-Code", "\t長補正値"));
}

void discoloration(WindowHandle window) {
  if (show_discoloration_dialog(window) != 1) return;
  const DiscolorationSettings& d = g_settings.define.discoloration;
  // Levels in the wrong order span no range, so the view is left as it is. Equal levels pass and
  // are drawn.
  if (d.upper_level < d.lower_level) return;
  redraw_view_area(window);
  update_cursor();
  play_work_set_sound();
}

void stop_mode(WindowHandle window, uint32_t id) {
  // The option is the distance of the menu id from CMD_STOP_NONE, which itself gives 0. The stop
  // commands' ids must therefore keep the order of the option values.
  g_controller.stop_option = static_cast<int32_t>(id - CMD_STOP_NONE);
  begin_window_drawing(window);
  draw_stop_mode_status();
  end_window_drawing(window);
  checks();
}

// The check-mode entries: which field and the value it takes.
struct CheckEntry {
  uint32_t id;
  // A pointer to the member lets one table and one loop serve all four checks.
  int32_t CheckModes::*field;
  int32_t value;
};
// The same word does not mean the same number in each check: abort is 1 for rapid, 3 for arbor and
// 2 for height and chip. format_main_title turns these numbers into letters, so a change here must
// be made there too.
constexpr CheckEntry kCheckEntries[] = {
    {CMD_RAPID_CHECK_OFF, &CheckModes::rapid, 0},      {CMD_RAPID_CHECK_ABORT, &CheckModes::rapid, 1},
    {CMD_RAPID_CHECK_PAUSE, &CheckModes::rapid, 2},    {CMD_ARBOR_CHECK_OFF, &CheckModes::arbor, 0},
    {CMD_ARBOR_CHECK_OUTPUT, &CheckModes::arbor, 1},   {CMD_ARBOR_CHECK_CUT, &CheckModes::arbor, 2},
    {CMD_ARBOR_CHECK_ABORT, &CheckModes::arbor, 3},    {CMD_ARBOR_CHECK_PAUSE, &CheckModes::arbor, 4},
    {CMD_HEIGHT_CHECK_OFF, &CheckModes::height, 0},    {CMD_HEIGHT_CHECK_OUTPUT, &CheckModes::height, 1},
    {CMD_HEIGHT_CHECK_ABORT, &CheckModes::height, 2},  {CMD_HEIGHT_CHECK_PAUSE, &CheckModes::height, 3},
    {CMD_CHIP_CHECK_OFF, &CheckModes::chip_w, 0},      {CMD_CHIP_CHECK_OUTPUT, &CheckModes::chip_w, 1},
    {CMD_CHIP_CHECK_ABORT, &CheckModes::chip_w, 2},    {CMD_CHIP_CHECK_PAUSE, &CheckModes::chip_w, 3},
};

// Takes the ids that handle_view_command does not know itself; false means that the table does not
// hold the id either. The title is renewed because it shows the check letters.
bool check_mode(WindowHandle window, uint32_t id) {
  for (const CheckEntry& e : kCheckEntries) {
    if (e.id != id) continue;
    g_check_modes.*e.field = e.value;
    checks();
    update_main_title(window);
    return true;
  }
  return false;
}

// The data-keeping levels: which layers the next work keeps. Without the
// NC-line layer the NC-search mouse mode cannot stay; without the backup the
// removed volume cannot be computed.
void data_level(uint32_t id) {
  // The level packs two choices: 0 keeps both layers, 1 only the backup, 2 only the NC lines and 3
  // neither. This needs the four command ids to be consecutive.
  const int level = static_cast<int>(id - CMD_DATA_LEVEL_1);  // 0..3
  DmfDataSettings& d = g_settings.dmf_data;
  d.backup_enabled = level < 2 ? 1 : 0;
  d.nc_search_enabled = level % 2 == 0 ? 1 : 0;
  if (!d.nc_search_enabled) g_mouse_mode = MOUSE_VIEW_ROTATE;
  // The volume command follows the backup setting at once, whether or not a work exists.
  enable_menu_item(g_main_menu, CMD_CUTTING_VOLUME, d.backup_enabled ? MF_ENABLED : MF_GRAYED);
  checks();
}

void nc_comm_toggle(WindowHandle window) {
  toggle(g_nccom_enabled);
  checks();
  if (g_nccom_enabled) {
    nccom_hooks_for_file();
  } else {
    // Switching off goes back to the program's own tool table by reading it again, and forgets the
    // given file before the title is formed.
    read_tool_table();
    g_file_given = 0;
    update_main_title(window);
  }
  // The tools may differ after either change, so the tool dialog is repainted, and so is the tool
  // image if one is displayed on a work.
  repaint_tool_dialog(0);
  if (work_exists() && g_tool_display) {
    begin_window_drawing(window);
    const double cp[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    move_tool_image(g_paint.dc, g_view_target.offscreen, cp);
    draw_axis_triad(g_paint.dc);
    end_window_drawing(window);
  }
}

}  // namespace

// True means that the command was dealt with here. Most cases either switch a flag and renew the
// check marks, or hand over to a helper above that does its own redrawing.
bool handle_view_command(WindowHandle window, uint32_t id, LParam, LResult* result) {
  *result = 0;
  switch (id) {
    case CMD_PATH_START: toggle(g_path_start); checks(); return true;
    case CMD_PATH_RESULT: toggle(g_path_result); checks(); return true;
    case CMD_CONSTRUCTION_POINT: toggle(g_construction_point); checks(); return true;
    case CMD_BOUNDARY_BOX: toggle(g_boundary_box); checks(); return true;
    case CMD_MESH_MODE: mesh_mode(window); return true;
    case CMD_OPTIMIZE_DRAWING: optimize_drawing(window); return true;
    case CMD_BASIC_AXIS: basic_axis(window); return true;
    case CMD_PROGRESS_BAR: progress_bar(); return true;
    case CMD_SOUND: sound(); return true;
    // Posted as a key press, so the menu and the T key share one path. The switch happens only
    // after this handler has returned, so no check marks are renewed here.
    case CMD_TOOL_DISPLAY: post_message(window, WM_KEYDOWN, 'T', 0); return true;
    case CMD_COLOR_MODE_PEN: color_mode(window, 0); return true;
    case CMD_COLOR_MODE_CUT: color_mode(window, 1); return true;
    case CMD_DIFFERENCE_TMP:
      // Leaving the lasting mode only changes the flag and the check marks; the picture on the
      // screen is not redrawn.
      if (g_difference_mode != 0) {
        g_difference_mode = 0;
        checks();
      }
      return true;
    case CMD_DIFFERENCE_ALWAYS: difference_always(window); return true;
    case CMD_COMMAND_MENU: toggle_command_menu(window); return true;
    case CMD_TOOL_DIALOG: toggle_tool_dialog(window); return true;
    case CMD_PITCH: pitch(window); return true;
    case CMD_CONTROL_POINT: control_point(window); return true;
    case CMD_D_CODES: offset_codes(window, 0); return true;
    case CMD_H_CODES: offset_codes(window, 1); return true;
    case CMD_WORK_COORDINATES:
      show_work_coordinate_dialog(window);
      raise_cell(window, g_status_layout.workpiece_button, lang_text("\tWorkpiece", "\tﾜｰｸ座標"));
      return true;
    case CMD_RESIZE_WORK: show_resize_work_dialog(window); return true;
    case CMD_TOOL_PARAMETER: show_tool_parameter_dialog(window); return true;
    case CMD_INITIAL_CONDITION: show_initial_condition_dialog(window); return true;
    case CMD_EXPAND_RATE: show_expand_rate_dialog(window); return true;
    case CMD_OPTIONAL_BLOCK_SKIP: show_optional_block_skip_dialog(window); return true;
    case CMD_VERSION: show_version_dialog(window); return true;
    case CMD_DISCOLORATION: discoloration(window); return true;
    case CMD_STOP_NONE: case CMD_STOP_NORMAL: case CMD_STOP_M01: case CMD_STOP_SINGLE: case CMD_STOP_DEFINE:
      stop_mode(window, id);
      return true;
    case CMD_SAVE_LEVEL_1: case CMD_SAVE_LEVEL_2: case CMD_SAVE_LEVEL_3:
      // Save levels count from 1, unlike the data levels below, which count from 0; hence the base
      // one below the first id.
      g_settings.dmf_data.save_level = static_cast<int32_t>(id - (CMD_SAVE_LEVEL_1 - 1));
      checks();
      return true;
    case CMD_DATA_LEVEL_1: case CMD_DATA_LEVEL_2: case CMD_DATA_LEVEL_3: case CMD_DATA_LEVEL_4:
      data_level(id);
      return true;
    case CMD_NC_COMM_PLUGIN_TOGGLE: nc_comm_toggle(window); return true;
    case CMD_HELP: open_with_desktop(help_index_path()); return true;
    default:
      return check_mode(window, id);
  }
}

void wire_view_command_hooks() {
  wire_companion_window_hooks();
  // Until this has run, confirming a pitch inside the work definition dialogs does not reach the
  // pitch cell or the grid through this handler.
  g_work_pitch_changed_hook = work_definition_pitch_changed;
}
