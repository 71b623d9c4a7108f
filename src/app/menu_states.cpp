/*
 * Turns the program's settings and mode variables into check marks and grayed states of the main
 * menu. Nothing is kept here: update_menu_checks reads the globals afresh, and enable_work_menus
 * opens the commands that need a work. The same list of command identifiers drives the graying
 * around a run and is_run_grayed_command, so what looks grayed and what is refused agree.
 * update_menu_checks also derives g_stop_on_check, so it has to run after a change of the check
 * modes and not only for the look of the menu.
 */
#include "records/commands.h"
#include "app/menus.h"
#include "records/check_modes.h"
#include "nc/plugin_tools.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "records/display_options.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_grid.h"

namespace {

void check(MenuHandle m, uint32_t id, bool on) { check_menu_item(m, id, on ? MF_CHECKED : MF_UNCHECKED); }
void enable(MenuHandle m, uint32_t id, bool on) { enable_menu_item(m, id, on ? MF_ENABLED : MF_GRAYED); }

// Exactly one entry of a family checked: ids[value], or `fallback` for any
// other value.
void check_one(MenuHandle m, const uint32_t* ids, int count, int value, int fallback) {
  // With five entries and fallback 4, value 2 checks ids[2], while 7 or -1 checks ids[4].
  int pick = value >= 0 && value < count ? value : fallback;
  for (int i = 0; i < count; ++i) check(m, ids[i], i == pick);
}

// The modifier plug-ins are missing here because their number is known only at run time; both
// users of the list add them in a loop of their own.
constexpr uint32_t kRunGrayed[] = {
    CMD_SELECT_NC,        CMD_SELECT_NC_DEFINE_WORK, CMD_VERIFY_REPORT,       CMD_LOAD_WORK,
    CMD_LOAD_WORK_ROTARY, CMD_LOAD_WORK_REVERSE,     CMD_DEFINE_WORK_2POINTS, CMD_DEFINE_WORK_ORIGIN,
    CMD_MERGE_WORK,       CMD_ROTATE_MIRROR_WORK,    CMD_MOVE_WORK,           CMD_OFFSET_WORK,
    CMD_XYZ_CUT,          CMD_THIN_WORK,             CMD_SELECT_TTL,          CMD_SELECT_CTL,
    CMD_SELECT_MTL,
};

void set_run_graying(WindowHandle window, MenuHandle menu, bool on) {
  if (!menu) return;
  for (uint32_t id : kRunGrayed) enable(menu, id, on);
  // The settings-file menu as a whole (bar position 3).
  enable_menu_item(menu, 3, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  // At most three modifier entries are touched, however many plug-ins are loaded.
  for (int i = 0; i < g_mod_plugins.count && i < 3; ++i) enable(menu, CMD_MODIFIER_PLUGIN + i, on);
  // A change at the menu bar itself shows only once the bar is drawn again.
  if (window) draw_menu_bar(window);
}

}  // namespace

void update_menu_checks(MenuHandle m) {
  if (!m) return;
  const Settings& s = g_settings;
  check(m, CMD_SOUND, s.define.sound != 0);
  check(m, CMD_PATH_START, g_path_start != 0);
  check(m, CMD_PATH_RESULT, g_path_result != 0);
  check(m, CMD_CONSTRUCTION_POINT, g_construction_point != 0);
  check(m, CMD_BOUNDARY_BOX, g_boundary_box != 0);

  // The stop entries are cleared first, then one is set by its offset from CMD_STOP_NONE, so the
  // identifiers must stay in the order of the stop option's values.
  for (uint32_t id = CMD_STOP_NONE; id <= CMD_STOP_DEFINE; ++id) check(m, id, false);
  check(m, CMD_STOP_NONE + static_cast<uint32_t>(g_controller.stop_option), true);

  const CheckModes& c = g_check_modes;
  const uint32_t rapid[] = {CMD_RAPID_CHECK_OFF, CMD_RAPID_CHECK_ABORT, CMD_RAPID_CHECK_PAUSE};
  // A rapid mode outside 0 to 2 leaves the three marks as they were; the families below check
  // their last entry instead.
  if (c.rapid >= 0 && c.rapid <= 2) check_one(m, rapid, 3, c.rapid, c.rapid);
  const uint32_t arbor[] = {CMD_ARBOR_CHECK_OFF, CMD_ARBOR_CHECK_OUTPUT, CMD_ARBOR_CHECK_CUT, CMD_ARBOR_CHECK_ABORT,
                            CMD_ARBOR_CHECK_PAUSE};
  check_one(m, arbor, 5, c.arbor, 4);
  const uint32_t height[] = {CMD_HEIGHT_CHECK_OFF, CMD_HEIGHT_CHECK_OUTPUT, CMD_HEIGHT_CHECK_ABORT,
                             CMD_HEIGHT_CHECK_PAUSE};
  check_one(m, height, 4, c.height, 3);
  const uint32_t chip[] = {CMD_CHIP_CHECK_OFF, CMD_CHIP_CHECK_OUTPUT, CMD_CHIP_CHECK_ABORT, CMD_CHIP_CHECK_PAUSE};
  check_one(m, chip, 4, c.chip_w, 3);
  // Set when one of the five checks stands at its pausing value. The numbers are positions in the
  // arrays above, so reordering an array means changing them here too.
  g_stop_on_check = (c.rapid == 2 || c.arbor == 4 || c.height == 3 || c.chip_w == 3 || c.spindle == 2) ? 1 : 0;

  check(m, CMD_OPTIMIZE_DRAWING, g_optimize_drawing != 0);
  check(m, CMD_MESH_MODE, g_mesh_mode != 0);
  check(m, CMD_COLOR_MODE_PEN, g_color_mode == 0);
  check(m, CMD_COLOR_MODE_CUT, g_color_mode == 1);
  enable(m, CMD_COLOR_MODE_PEN, !g_mesh_mode);
  enable(m, CMD_COLOR_MODE_CUT, !g_mesh_mode);
  if (g_nccom_plugin.module) check(m, CMD_NC_COMM_PLUGIN_TOGGLE, g_nccom_enabled == 0);

  check(m, CMD_BASIC_AXIS, g_basic_axis != 0);
  check(m, CMD_COMMAND_MENU, s.save.view_p != 0);
  check(m, CMD_TOOL_DISPLAY, g_tool_display != 0);
  check(m, CMD_TOOL_DIALOG, s.save.view_t != 0);
  check(m, CMD_PROGRESS_BAR, s.define.progress_bar != 0);

  for (uint32_t id = CMD_SAVE_LEVEL_1; id <= CMD_SAVE_LEVEL_3; ++id) check(m, id, false);
  // Save level 2 gives CMD_SAVE_LEVEL_1 - 1 + 2, the second entry. Another level leaves all three
  // unchecked.
  if (s.dmf_data.save_level >= 1 && s.dmf_data.save_level <= 3)
    check(m, CMD_SAVE_LEVEL_1 - 1 + static_cast<uint32_t>(s.dmf_data.save_level), true);
  const bool backup = s.dmf_data.backup_enabled != 0, search = s.dmf_data.nc_search_enabled != 0;
  // Both on gives 0, backup alone 1, search alone 2 and neither 3, the index into the array below.
  const int level = backup && search ? 0 : backup ? 1 : search ? 2 : 3;
  const uint32_t data[] = {CMD_DATA_LEVEL_1, CMD_DATA_LEVEL_2, CMD_DATA_LEVEL_3, CMD_DATA_LEVEL_4};
  check_one(m, data, 4, level, level);
  if (g_work_grid.state > 0) {
    // The data level is chosen before the first work only.
    MenuHandle options = get_sub_menu(m, 5);
    if (options) enable_menu_item(options, 5, MF_BYPOSITION | MF_GRAYED);
  }
  check(m, CMD_DIFFERENCE_ALWAYS, g_difference_mode == 1);
  check(m, CMD_DIFFERENCE_TMP, g_difference_mode != 1);
}

void enable_work_menus(MenuHandle m) {
  if (!m) return;
  for (uint32_t id : {CMD_SAVE_WORK, CMD_MERGE_WORK, CMD_ROTATE_MIRROR_WORK, CMD_MOVE_WORK, CMD_OFFSET_WORK,
                      CMD_XYZ_CUT, CMD_THIN_WORK, CMD_PAINT_ALL, CMD_REMOVE_PAINT, CMD_EMPHASIS_PEN,
                      CMD_SET_BASIC_MODEL, CMD_PRINT, CMD_SAVE_IMAGE})
    enable(m, id, true);
  for (int i = 0; i < g_mod_plugins.count && i < 3; ++i) enable(m, CMD_MODIFIER_PLUGIN + i, true);
  // These two depend on a mode as well as on the work, so they can also be grayed here.
  enable(m, CMD_CLEAR_PEN_COLOR, g_color_mode == 0);
  enable(m, CMD_CUTTING_VOLUME, g_settings.dmf_data.backup_enabled != 0);
  if (!g_basic_model_path.empty()) enable(m, CMD_DIFFERENCE_PENKI, true);
}

// Reads the list and not the menu, so the answer holds without a menu and outside a run too.
bool is_run_grayed_command(uint32_t id) {
  for (uint32_t grayed : kRunGrayed)
    if (id == grayed) return true;
  for (int i = 0; i < g_mod_plugins.count && i < 3; ++i)
    if (id == static_cast<uint32_t>(CMD_MODIFIER_PLUGIN + i)) return true;
  return false;
}

void disable_menus_during_run(WindowHandle window, MenuHandle menu) { set_run_graying(window, menu, false); }
void enable_menus_after_run(WindowHandle window, MenuHandle menu) { set_run_graying(window, menu, true); }
