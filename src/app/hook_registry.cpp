// The register of hook entries: every function pointer through which one
// module calls another that it may not include. The static assertions fail
// the build when a hook record grows an entry that is not listed here, and
// the start-up test fails when a hook declared in a header is missing here.
#include <string>

#include "app/dialogs/offset_dialogs.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/wiring.h"
#include "plugins/progress.h"
#include "engine/alarms.h"
#include "view/hand_work.h"
#include "engine/tool_length_report.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/rapid_moves.h"
#include "nc/alarm_list.h"
#include "ncout/program_launch.h"
#include "ncout/verify_report.h"
#include "settings/settings_hooks.h"
#include "tables/table_hooks.h"
#include "view/colors.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_window.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_offset.h"
#include "workmodel/height_queries.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_grid.h"

// Takes a snapshot of which cross-module function pointers are set, as a list of printable names
// with a set flag, and keeps beside it the few names that may stay empty, each with its reason.
// The first function reads the global hooks and changes none of them, so its result means
// something only after the modules have been wired. The second returns fixed text that does not
// depend on the state of the hooks. The two lists are tied together by name alone, so the spelling
// in one must match what the macros build in the other.
std::vector<HookEntry> hook_entries() {
  std::vector<HookEntry> out;
// The argument is turned into text as written, so the reported name is the variable's own name and
// follows a rename by itself. The flag is worked out at this moment; a hook set later does not
// change an entry already made.
#define HOOK(h) out.push_back({#h, h != nullptr})
// Joins the record variable and the member with a dot: g_view_hooks and cursor_world_point give
// "g_view_hooks.cursor_world_point". A member that is removed or renamed in its record stops the
// build here, because the macro also reads it.
#define FIELD(record, f) out.push_back({std::string(#record) + "." #f, record.f != nullptr})
  // A single pointer belongs to no record, so no size assertion counts it. A new one needs its own
  // HOOK line.
  HOOK(g_run_command_hook);  // app/main_window.h
  // CtlRewriteHooks (app/dialogs/offset_dialogs.h)
  static_assert(sizeof(CtlRewriteHooks) == 2 * sizeof(void*), "list every entry of CtlRewriteHooks");
  FIELD(g_ctl_rewrite_hooks, tool_offsets);
  FIELD(g_ctl_rewrite_hooks, work_offsets);
  // ToolDisplayHooks (app/dialogs/tool_display_dialog.h)
  static_assert(sizeof(ToolDisplayHooks) == 6 * sizeof(void*), "list every entry of ToolDisplayHooks");
  FIELD(g_tool_display_hooks, refresh_main_window);
  FIELD(g_tool_display_hooks, tool_change_sound);
  FIELD(g_tool_display_hooks, table_change_sound);
  FIELD(g_tool_display_hooks, update_title);
  FIELD(g_tool_display_hooks, menu_checks);
  FIELD(g_tool_display_hooks, main_window_busy);
  HOOK(g_work_pitch_changed_hook);  // app/dialogs/work_definition_dialogs.h
  HOOK(g_run_optimize_dialog);  // app/run_loop.h
  // ProgressHooks (plugins/progress.h)
  static_assert(sizeof(ProgressHooks) == 4 * sizeof(void*), "list every entry of ProgressHooks");
  FIELD(g_progress_hooks, view_origin);
  FIELD(g_progress_hooks, frame_width);
  FIELD(g_progress_hooks, dwm_composition);
  FIELD(g_progress_hooks, run_from_memory);
  // InterferenceLogHooks (engine/alarms.h)
  static_assert(sizeof(InterferenceLogHooks) == 1 * sizeof(void*), "list every entry of InterferenceLogHooks");
  // Even a record of one pointer goes through FIELD and an assertion, so a second member cannot be
  // added without the build stopping here.
  FIELD(g_interference_log_hooks, refresh_tool_display);
  // HandWorkHooks (view/hand_work.h)
  static_assert(sizeof(HandWorkHooks) == 5 * sizeof(void*), "list every entry of HandWorkHooks");
  FIELD(g_hand_work_hooks, play_sound);
  FIELD(g_hand_work_hooks, enable_paint_all);
  FIELD(g_hand_work_hooks, set_grinder_cursor);
  FIELD(g_hand_work_hooks, spatula_dragging);
  FIELD(g_hand_work_hooks, pick_cell);
  HOOK(g_length_report_tool_name);  // engine/tool_length_report.h
  // NcMotionHooks (nc/motion.h)
  static_assert(sizeof(NcMotionHooks) == 14 * sizeof(void*), "list every entry of NcMotionHooks");
  // The assertion measures the type, while the entries read the variable, here g_nc_hooks of type
  // NcMotionHooks. With 8-byte pointers the record takes 112 bytes; a fifteenth pointer makes it
  // 120 and the build stops. Raising the count alone would satisfy the compiler but leave the new
  // pointer out of the list, so add its FIELD line in the same change.
  FIELD(g_nc_hooks, comp_end_of_program);
  FIELD(g_nc_hooks, apply_transforms_to_motion);
  FIELD(g_nc_hooks, scale_axis_value);
  FIELD(g_nc_hooks, comp_start_up);
  FIELD(g_nc_hooks, comp_active);
  FIELD(g_nc_hooks, comp_cancel);
  FIELD(g_nc_hooks, refret_first_leg);
  FIELD(g_nc_hooks, refret_second_leg);
  FIELD(g_nc_hooks, next_motion_preread);
  FIELD(g_nc_hooks, preread_has_pending_blocks);
  FIELD(g_nc_hooks, reset_preread);
  FIELD(g_nc_hooks, restore_program_arc);
  FIELD(g_nc_hooks, reset_transforms);
  FIELD(g_nc_hooks, read_nurbs_block);
  // NcToolServices (nc/nc_config.h)
  static_assert(sizeof(NcToolServices) == 4 * sizeof(void*), "list every entry of NcToolServices");
  FIELD(g_nc_tool_services, find_tool_by_name);
  FIELD(g_nc_tool_services, current_tool_diameter);
  FIELD(g_nc_tool_services, current_tool_length);
  FIELD(g_nc_tool_services, reset_tool_zero);
  // NcInputHooks (nc/nc_input.h)
  static_assert(sizeof(NcInputHooks) == 6 * sizeof(void*), "list every entry of NcInputHooks");
  FIELD(g_nc_input_hooks, comment_hook);
  FIELD(g_nc_input_hooks, reset_comment_hooks);
  FIELD(g_nc_input_hooks, move_editor_cursor);
  FIELD(g_nc_input_hooks, jump_editor_to_line);
  FIELD(g_nc_input_hooks, editor_found);
  FIELD(g_nc_input_hooks, read_plugin_path);
  HOOK(g_rapid_inputs_hook);  // nc/rapid_moves.h
  HOOK(g_open_list_with_shell);  // nc/alarm_list.h
  HOOK(g_hook_close_interference_log);  // nc/nc_modal.h
  // May be reported as unset in a normal run; the reason stands in allowed_empty_hooks.
  HOOK(g_spawn_hook);  // ncout/program_launch.h
  HOOK(g_open_report_with_shell);  // ncout/verify_report.h
  // SettingsHooks (settings/settings_hooks.h)
  static_assert(sizeof(SettingsHooks) == 4 * sizeof(void*), "list every entry of SettingsHooks");
  FIELD(g_settings_hooks, alloc_tool_arrays);
  FIELD(g_settings_hooks, set_editor_kind);
  FIELD(g_settings_hooks, set_basic_model_path);
  FIELD(g_settings_hooks, get_window_placement);
  // TableHooks (tables/table_hooks.h)
  static_assert(sizeof(TableHooks) == 10 * sizeof(void*), "list every entry of TableHooks");
  FIELD(g_table_hooks, reset_program_memory);
  FIELD(g_table_hooks, alloc_program_memory);
  FIELD(g_table_hooks, select_plane_axes);
  FIELD(g_table_hooks, reset_interpreter_tables);
  FIELD(g_table_hooks, sync_get_name);
  FIELD(g_table_hooks, update_tool_display);
  FIELD(g_table_hooks, rebuild_tool_meshes);
  FIELD(g_table_hooks, tool_table_read);
  FIELD(g_table_hooks, clear_tool_display_option);
  FIELD(g_table_hooks, command_line_tool);
  // ColorHooks (view/colors.h)
  static_assert(sizeof(ColorHooks) == 3 * sizeof(void*), "list every entry of ColorHooks");
  FIELD(g_color_hooks, repeat_timer_running);
  // Three records have a member called mouse_mode: this one, g_mouse_view_hooks and
  // g_status_hooks. They are separate pointers, each to be set on its own, and the record prefix
  // keeps their names apart in the list.
  FIELD(g_color_hooks, mouse_mode);
  FIELD(g_color_hooks, main_font);
  // ColorChooserHooks (view/colors.h)
  static_assert(sizeof(ColorChooserHooks) == 2 * sizeof(void*), "list every entry of ColorChooserHooks");
  FIELD(g_color_chooser_hooks, choose_color);
  FIELD(g_color_chooser_hooks, custom_colors);
  // MouseViewHooks (view/mouse_view.h)
  static_assert(sizeof(MouseViewHooks) == 4 * sizeof(void*), "list every entry of MouseViewHooks");
  FIELD(g_mouse_view_hooks, mouse_mode);
  FIELD(g_mouse_view_hooks, play_touch_sound);
  FIELD(g_mouse_view_hooks, play_work_set_sound);
  FIELD(g_mouse_view_hooks, measure_button_held);
  // RenderHooks (view/render.h)
  static_assert(sizeof(RenderHooks) == 4 * sizeof(void*), "list every entry of RenderHooks");
  // Set by wire_keyboard_hooks, so it reads as empty until that has run. A set pointer does not
  // mean that lines are drawn: the function returns at once while g_difference_display is 0. After
  // key "-" the display value is 3 and the function passes -1 on as the side.
  FIELD(g_render_hooks, draw_difference_lines);
  FIELD(g_render_hooks, draw_tool_on_view);
  FIELD(g_render_hooks, draw_axis_triad);
  FIELD(g_render_hooks, play_tool_change_sound);
  // StatusHooks (view/status_panels.h)
  static_assert(sizeof(StatusHooks) == 8 * sizeof(void*), "list every entry of StatusHooks");
  FIELD(g_status_hooks, point_count);
  FIELD(g_status_hooks, measure);
  FIELD(g_status_hooks, mouse_mode);
  FIELD(g_status_hooks, external_wait);
  FIELD(g_status_hooks, pause_blink);
  FIELD(g_status_hooks, picked_nc_line);
  FIELD(g_status_hooks, shown_block_text);
  FIELD(g_status_hooks, searched_motion);
  // ToolWindowHooks (view/tool_window.h)
  static_assert(sizeof(ToolWindowHooks) == 2 * sizeof(void*), "list every entry of ToolWindowHooks");
  FIELD(g_tool_window_hooks, window);
  // The one record member that may stay empty; its neighbour window has no such exemption.
  FIELD(g_tool_window_hooks, paint_dc);
  // ViewHooks (view/view_state.h)
  static_assert(sizeof(ViewHooks) == 2 * sizeof(void*), "list every entry of ViewHooks");
  FIELD(g_view_hooks, pick_cell_under_cursor);
  FIELD(g_view_hooks, cursor_world_point);
  // From here on the entries are single pointers again, listed without a prefix and uncounted by
  // any assertion. None of them is among the allowed empty ones.
  HOOK(g_hook_apply_rotary_transform);  // workmodel/dmf_file.h
  HOOK(g_hook_rotary_axis);  // workmodel/dmf_file.h
  HOOK(g_hook_offset_escape);  // workmodel/grid_offset.h
  HOOK(g_hook_query_tool);  // workmodel/height_queries.h
  HOOK(g_hook_reference_plugin_module);  // workmodel/reference_models.h
  HOOK(g_hook_reference_plugin_size);  // workmodel/reference_models.h
  HOOK(g_hook_reference_plugin_load);  // workmodel/reference_models.h
  HOOK(g_hook_show_stl_check);  // workmodel/stl_import.h
  HOOK(g_hook_set_view_centre_to_model_middle);  // workmodel/work_grid.h
  HOOK(g_hook_clear_watched_cell);  // workmodel/work_grid.h
  HOOK(g_hook_update_display_stride);  // workmodel/work_grid.h
  HOOK(g_hook_renew_projection);  // workmodel/work_grid.h
#undef HOOK
#undef FIELD
  // Unset hooks are in the result too, with a false flag, so its length and order are the same
  // whatever has been wired.
  return out;
}

// Each row pairs a hook name with the reason it may be empty. Record members need the full dotted
// form, as in "g_tool_window_hooks.paint_dc"; the bare member name would match no entry of
// hook_entries.
const std::vector<AllowedEmptyHook>& allowed_empty_hooks() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers that hold it.
  static const std::vector<AllowedEmptyHook> list = {
      {"g_run_command_hook", "test seam: unset, the run commands go to the run loops"},
      {"g_spawn_hook", "test seam: unset, programs are started for real"},
      {"g_tool_window_hooks.paint_dc", "test seam: unset, the painter draws on the window's own surface"},
  };
  return list;
}
