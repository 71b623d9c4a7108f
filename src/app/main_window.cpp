#include "app/control_point.h"
#include "app/main_window.h"

#include "platform/dialog_common.h"
#include "app/mouse_modes.h"

#include "app/batch_job.h"
#include "app/command_line.h"
#include "app/command_handlers.h"
#include "records/commands.h"
#include "view/mouse_view.h"
#include "app/companion_windows.h"
#include "app/edit_commands.h"
#include "app/environment.h"
#include "app/menus.h"
#include "app/nc_commands.h"
#include "app/run_loop.h"
#include "app/message_file.h"
#include "app/sounds.h"
#include "app/window_helpers.h"
#include "app/wiring.h"
#include "app/work_commands.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "nc/nc_input.h"
#include "ncout/editor_link.h"
#include "platform/clock.h"
#include "platform/menu.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/tool_view.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

InstanceHandle g_instance = nullptr;
MenuHandle g_main_menu = nullptr;
std::string g_window_class_name = "VOXMIL";
int32_t g_window_ready = 0;
int32_t g_exit_code = 0;
int32_t g_main_font_height = 13;
int32_t g_mouse_mode = MOUSE_VIEW_ROTATE;
int32_t g_file_given = 0;
std::string g_nc_output_path;
uint32_t g_custom_colors[16] = {};
MenuHandle g_mouse_popup_menu = nullptr;
int32_t g_wheel_support = 0;
uint32_t g_wheel_message = 0;
int32_t g_wheel_scroll_lines = 0;
int32_t g_dwm_capable = 0, g_dwm_composition = 0;
CommandHandler g_run_command_hook = nullptr;
int32_t g_frame_width = 0;
int32_t g_frame_adjust[2] = {0, 0};
Rect g_client_rect{};
int32_t g_view_last_width = 0, g_view_last_height = 0;
int32_t g_resize_settling = 0;
uint32_t g_resize_tick = 0;
uint32_t g_unhandled_command_count = 0;
uint32_t g_last_unhandled_command = 0;

namespace {

// The status column's width and the top row's height of the status layout.
constexpr int kViewLeft = 140;
constexpr int kViewTop = 15;
// The one-shot start-up job timer (TimerId 7 of the run loop).
constexpr uint64_t kStartupTimer = 7;
// The render once resizing has stopped (TimerId 6 of the run loop).

// Alt+"/" and Alt+"?" (Shift+"/") open the version dialog.
const AccelTable kMainAccelerators = {{{FVIRTKEY | FALT, VK_DIVIDE, CMD_VERSION},
                                       {FVIRTKEY | FALT | FSHIFT, VK_DIVIDE, CMD_VERSION}}};
const bool kAcceleratorsRegistered = [] {
  register_accelerators(109, &kMainAccelerators);
  return true;
}();

// The view was last painted with a work in it.
int32_t g_view_has_work = 0;

// The view area: right of the status column, below the top row, to the
// client's right and bottom; the screen centre of the view follows its middle.
void set_view_area_from_client(WindowHandle window) {
  g_client_rect = get_client_rect(window);
  set_view_rect({kViewLeft, kViewTop, g_client_rect.right, g_client_rect.bottom});
  // A window larger than the desktop it was made on gets a larger image.
  grow_view_target(g_client_rect.width(), g_client_rect.height());
}

void set_view_centre_from_area() {
  const Rect& r = g_view_target.view_rect;
  g_view.origin[0] = (r.left + r.right) / 2 + 0.5;
  g_view.origin[1] = (r.top + r.bottom) / 2 + 0.5;
}

void measure_frame(WindowHandle window) {
  Rect outer = get_window_rect(window), client = get_client_rect(window);
  g_frame_width = (outer.width() - client.width()) / 2;
  if (g_dwm_composition) get_frame_adjustment(g_os_code, g_frame_width, &g_frame_adjust[0], &g_frame_adjust[1]);
}

void on_size(WindowHandle window, WParam kind) {
  measure_frame(window);
  if (kind == SIZE_MINIMIZED) {
    // The view area keeps its place while the window is minimized: a run
    // that goes on meanwhile (a paused one resumed by its command or by a
    // partner program) keeps drawing the cut and its path into the image,
    // which is then still right when the window comes back at the same size.
    g_view_last_width = g_view_target.view_rect.width();
    g_view_last_height = g_view_target.view_rect.height();
    return;
  }
  set_view_area_from_client(window);
  const int32_t w = g_view_target.view_rect.width(), h = g_view_target.view_rect.height();
  if (w == g_view_last_width && h == g_view_last_height) {
    // Back from minimized at the same size: the image is still right.
    g_status_redraw = 1;
  } else {
    set_view_centre_from_area();
    if (g_work_grid.state != WORK_NONE) {
      if (g_update_on_resize) fit_view_to_window();
      note_resize(window);
    }
  }
  g_view_last_width = g_view_last_height = 0;
  if (g_settings.define.progress_bar) progress_reposition(window);
}

LResult on_create(WindowHandle window) {
  g_main_menu = get_menu(window);
  load_message_file(g_main_menu);
  set_common_dialog_language(g_language_english ? "en" : "ja");
  init_plugin_modules(window, g_main_menu, g_language_english);
  update_menu_checks(g_main_menu);
  // Main font: the command line's height, else 13, made taller by half its
  // internal leading when the face has any, so the glyphs keep their size.
  g_main_font_height = g_command_line.font_height > 0 ? g_command_line.font_height : 13;
  g_main_font = create_font(g_main_font_height);
  if (g_command_line.font_height <= 0) {
    const int32_t leading = font_internal_leading(g_main_font);
    if (leading > 0) {
      g_main_font_height = 13 + leading / 2;
      g_main_font = create_font(g_main_font_height);
    }
  }
  Rect screen = get_screen_rect();
  init_view_target(screen.right - screen.left, screen.bottom - screen.top);
  set_view_area_from_client(window);
  set_view_centre_from_area();
  fill_rect(g_view_target.offscreen, g_view_target.view_rect, g_gdi.brush_background);
  update_view_rotation();
  g_nc_output_path = "voxmil";
  for (uint32_t& c : g_custom_colors) c = 0xFFFFFF;
  if (!g_batch_mode) {
    g_pump_enabled = g_os_code >= 24 ? 1 : 0;
    g_pump_dispatch_ime_new = g_settings.define.ime_version_new;
    measure_frame(window);
    // A main window made again in the same process (the program's tests)
    // replaces the popup of the one before.
    if (g_mouse_popup_menu) destroy_menu(g_mouse_popup_menu);
    g_mouse_popup_menu = create_popup_menu();
    static const uint32_t items[][2] = {{MOUSE_CMD_VIEW, 228},     {MOUSE_CMD_MEASURE, 154},
                                        {MOUSE_CMD_WATCH_LEVEL, 264}, {MOUSE_CMD_WELDING, 155},
                                        {MOUSE_CMD_GRINDER, 150}, {MOUSE_CMD_LIGHT, 260},
                                        {MOUSE_CMD_NC_SEARCH, 149}, {MOUSE_CMD_WATCH_CELL, 270},
                                        {MOUSE_CMD_BRUSH, 151},     {MOUSE_CMD_HERA, 152},
                                        {MOUSE_CMD_PAPER, 153}};
    for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) {
      if (i) append_menu(g_mouse_popup_menu, MF_SEPARATOR, 0, nullptr);
      uint32_t flags = MF_BITMAP | (items[i][0] == MOUSE_CMD_LIGHT ? uint32_t{MF_MENUBARBREAK} : 0u);
      append_menu(g_mouse_popup_menu, flags, items[i][0], nullptr);
      MenuItem* item = find_menu_item(g_mouse_popup_menu, items[i][0], MF_BYCOMMAND);
      if (item) item->bitmap = static_cast<int>(items[i][1]);
    }
    create_companion_windows(window);
  } else {
    g_pump_enabled = 0;
  }
  g_window_ready = 1;
  return 0;
}

LResult on_destroy(WindowHandle window) {
  if (!g_batch_mode) {
    save_settings(window);
    free_tool_mesh();
  }
  if (g_settings.exec_editor.close_end && g_editor.launched) close_editor(g_editor.kind);
  free_plugin_modules();
  g_main_font.reset();
  free_print_setup();
  post_quit_message(0);
  return 0;
}

void start_startup_timer(WindowHandle window, uint32_t ms) {
  if (!g_startup_pending) return;
  g_startup_pending = 0;
  set_timer(window, kStartupTimer, ms, nullptr);
}

// A close while a run is on the stack: the run's stop request must hold
// through the steps that would forget it, so the run ends at its next step
// and the window then closes.
void close_under_run(WindowHandle window) {
  if (run_commands_on_stack() > 0 && g_run_mode != RUN_IDLE) g_run_close_requested = 1;
  close_main_window(window);
}

LResult on_command(WindowHandle window, uint32_t id, LParam arg, WParam wparam) {
  // The menu grays them during a run; a shortcut, a dropped file or a
  // message sent by another program must not get past that either.
  if (g_run_mode != 0 && is_run_grayed_command(id)) return 0;
  switch (id) {
    case CMD_EXIT:
      close_under_run(window);
      return 0;
    case CMD_LOAD_WORK:
      return load_work_command(window, arg);
    case CMD_SELECT_NC:
    case CMD_SELECT_NC_DEFINE_WORK:
      return select_nc_command(window, id, arg);
    case CMD_VERIFY_REPORT:
      return verify_report_command(window, arg);
    case CMD_SAVE_WORK:
      return save_work_command(window, arg);
    case CMD_RUN_CUT:
    case CMD_RUN_SKIP:
    case CMD_RUN_RESULT:
    case CMD_RUN_TOOL_TIP_PATH:
    case CMD_RUN_COMMAND_PATH:
    case CMD_RUN_OPTIMIZE:
    case CMD_FAST_RUN_SKIP:
    case CMD_FAST_RUN_RESULT:
      return dispatch_run_command(window, id, arg);
    default: {
      LResult result = 0;
      if (handle_view_command(window, id, arg, &result) || handle_nc_table_command(window, id, arg, &result) ||
          handle_work_file_command(window, id, arg, &result) ||
          handle_work_edit_command(window, id, arg, &result) || handle_mouse_command(window, id, arg, &result))
        return result;
      ++g_unhandled_command_count;
      g_last_unhandled_command = id;
      return def_window_proc(window, WM_COMMAND, wparam, arg);
    }
  }
}

}  // namespace

LResult main_window_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_CREATE:
      return on_create(window);
    case WM_DESTROY:
      return on_destroy(window);
    case WM_PAINT:
      if (is_iconic(window) || g_batch_mode) {
        end_paint(window, begin_paint(window));
      } else {
        // The first paint after a work appeared where the view showed none
        // sets the view up for it, whichever command made the work.
        if (g_work_grid.state != WORK_NONE && !g_view_has_work && !g_run_mode) {
          update_view_rotation();
          set_view_centre_to_model_middle();
          fit_view_to_window();  // the lattice's stride follows the zoom
          project_grid();
          g_render_request = 1;
          g_status_redraw = 1;
        }
        g_view_has_work = g_work_grid.state != WORK_NONE;
        paint_main_view(window);
        if (!g_resize_settling) update_main_title(window);
      }
      if (g_window_ready == 1 && !g_batch_mode) reload_changed_tables(window);
      if (!g_batch_mode) start_startup_timer(window, 10);
      return 0;
    case WM_SIZE:
      if (g_batch_mode) {
        start_startup_timer(window, 100);
        return 0;
      }
      on_size(window, wparam);
      if (wparam != SIZE_MINIMIZED) place_companion_windows(window);
      return 0;
    case WM_MOVE:
      if (!is_iconic(window)) measure_frame(window);
      place_companion_windows(window);
      return 0;
    case WM_ACTIVATE:
      if (g_window_ready == 1 && !g_file_given && (loword(wparam) == WA_ACTIVE || loword(wparam) == WA_CLICKACTIVE))
        reload_changed_tables(window);
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (g_window_ready == 1 && !g_file_given) reload_changed_tables(window);
      return def_window_proc(window, message, wparam, lparam);
    case WM_MENUSELECT:
      stop_repeat_timer(window, g_repeat_timer_id);
      return 0;
    case WM_TIMER:
      if (wparam == kStartupTimer) {
        kill_timer(window, kStartupTimer);
        run_batch_job();
        return 0;
      }
      if (handle_table_watch_timer(window, wparam)) return 0;
      {
        LResult result = 0;
        if (handle_timer_message(window, wparam, lparam, &result)) return result;
      }
      return def_window_proc(window, message, wparam, lparam);
    case WM_CLOSE:
      close_under_run(window);
      return 0;
    case WM_COMMAND:
      return on_command(window, loword(wparam), lparam, wparam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
      LResult result = 0;
      if (handle_key_message(window, message, wparam, lparam, &result)) return result;
      return def_window_proc(window, message, wparam, lparam);
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_CAPTURECHANGED:
    case WM_SETCURSOR: {
      LResult result = 0;
      if (handle_mouse_message(window, message, wparam, lparam, &result)) return result;
      return def_window_proc(window, message, wparam, lparam);
    }
    case WM_DROPFILES: {
      // During a run (going, paused or held for a wait file) every command a
      // drop would send is refused; the drop is refused whole, before it
      // stores a name the refused command would have used (the program's
      // path and title, the work's save preset).
      if (g_run_mode != RUN_IDLE) return 0;
      LResult result = 0;
      if (handle_drop_files(window, wparam, &result)) return result;
      return def_window_proc(window, message, wparam, lparam);
    }
    default:
      return def_window_proc(window, message, wparam, lparam);
  }
}

void redraw_full_view(WindowHandle window) {
  g_render_request = 1;
  invalidate_rect(window, nullptr, true);
  update_window(window);
}

void redraw_view_area(WindowHandle window) {
  g_view_changed_only = 1;
  g_render_request = 1;
  invalidate_rect(window, &g_view_target.view_rect, true);
  update_window(window);
}

void show_work_in_view(WindowHandle window) {
  if (g_batch_mode || !window) return;
  if (g_work_grid.state != WORK_NONE) {
    update_view_rotation();
    set_view_centre_to_model_middle();
    fit_view_to_window();  // the lattice's stride follows the zoom
    project_grid();
    g_view_has_work = 1;
  }
  g_status_redraw = 1;
  redraw_full_view(window);
}

void play_work_set_sound() {
  if (g_settings.define.sound) play_sound_async(g_sound_workset);
}

void refresh_view_overlays(WindowHandle window) {
  if (g_batch_mode) return;
  begin_window_drawing(window);
  const Rect& v = g_view_target.view_rect;
  bit_blt(g_paint.dc, v.left, v.top, v.width(), v.height(), g_view_target.offscreen, v.left, v.top);
  if (g_tool_display && g_work_grid.state != WORK_NONE) {
    const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    project_tool_mesh(p);
    draw_tool_on_view(g_paint.dc);
  }
  draw_axis_triad(g_paint.dc);
  end_window_drawing(window);
}

void reset_main_window_state() {
  g_main_window = nullptr;
  g_main_menu = nullptr;
  g_window_ready = 0;
  g_exit_code = 0;
  g_main_font_height = 13;
  g_mouse_mode = MOUSE_VIEW_ROTATE;
  g_file_given = 0;
  g_nc_output_path.clear();
  g_mouse_popup_menu = nullptr;
  g_wheel_support = 0;
  g_run_command_hook = nullptr;
  g_frame_width = 0;
  g_client_rect = Rect{};
  g_view_last_width = g_view_last_height = 0;
  g_resize_settling = 0;
  g_view_has_work = 0;
  g_unhandled_command_count = 0;
  g_last_unhandled_command = 0;
  g_main_font.reset();
}
