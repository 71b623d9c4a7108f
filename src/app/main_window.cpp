#include "app/main_window.h"

#include "app/batch_job.h"
#include "app/command_line.h"
#include "app/command_handlers.h"
#include "app/commands.h"
#include "app/edit_commands.h"
#include "app/environment.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "app/window_helpers.h"
#include "app/work_commands.h"
#include "common/message_pump.h"
#include "platform/menu.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "view/render.h"
#include "view/view_state.h"

WindowHandle g_main_window = nullptr;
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

namespace {

// The status column's width and the top row's height of the status layout.
constexpr int kViewLeft = 140;
constexpr int kViewTop = 15;
// The one-shot start-up job timer (TimerId 7 of the run loop).
constexpr uint64_t kStartupTimer = 7;

void set_view_area_from_client(WindowHandle window) {
  Rect client = get_client_rect(window);
  set_view_rect({kViewLeft, kViewTop, client.right, client.bottom});
}

LResult on_create(WindowHandle window) {
  g_main_menu = get_menu(window);
  load_message_file(g_main_menu);
  init_plugin_modules(window, g_main_menu, g_language_english);
  update_menu_checks(g_main_menu);
  // Main font: the command line's height, else 13 (the headless text
  // metrics have no internal leading).
  g_main_font_height = g_command_line.font_height > 0 ? g_command_line.font_height : 13;
  Rect screen = get_screen_rect();
  init_view_target(screen.right - screen.left, screen.bottom - screen.top);
  set_view_area_from_client(window);
  update_view_rotation();
  g_nc_output_path = "voxmil";
  for (uint32_t& c : g_custom_colors) c = 0xFFFFFF;
  if (!g_batch_mode) {
    g_pump_enabled = g_os_code >= 24 ? 1 : 0;
    g_mouse_popup_menu = create_popup_menu();
    static const uint32_t items[][2] = {{MOUSE_CMD_VIEW, 228},     {MOUSE_CMD_MEASURE, 154},
                                        {MOUSE_CMD_WATCH_LEVEL, 264}, {MOUSE_CMD_WELDING, 155},
                                        {MOUSE_CMD_GRINDER, 150}, {MOUSE_CMD_LIGHT, 260},
                                        {MOUSE_CMD_NC_SEARCH, 149}, {MOUSE_CMD_WATCH_CELL, 270},
                                        {MOUSE_CMD_BRUSH, 151},     {MOUSE_CMD_HERA, 152},
                                        {MOUSE_CMD_PAPER, 153}};
    for (size_t i = 0; i < sizeof items / sizeof items[0]; ++i) {
      if (i) append_menu(g_mouse_popup_menu, MF_SEPARATOR, 0, nullptr);
      uint32_t flags = MF_BITMAP | (items[i][0] == MOUSE_CMD_LIGHT ? MF_MENUBARBREAK : 0);
      append_menu(g_mouse_popup_menu, flags, items[i][0], nullptr);
      MenuItem* item = find_menu_item(g_mouse_popup_menu, items[i][0], MF_BYCOMMAND);
      if (item) item->bitmap = static_cast<int>(items[i][1]);
    }
  } else {
    g_pump_enabled = 0;
  }
  g_window_ready = 1;
  return 0;
}

LResult on_destroy() {
  if (!g_batch_mode) save_settings(g_main_window);
  free_plugin_modules();
  free_print_setup();
  post_quit_message(0);
  return 0;
}

void start_startup_timer(WindowHandle window, uint32_t ms) {
  if (!g_startup_pending) return;
  g_startup_pending = 0;
  set_timer(window, kStartupTimer, ms, nullptr);
}

LResult on_command(WindowHandle window, uint32_t id, LParam arg, WParam wparam) {
  switch (id) {
    case CMD_EXIT:
      close_main_window(window);
      return 0;
    case CMD_LOAD_WORK:
      return load_work_command(window, arg);
    case CMD_SELECT_NC:
    case CMD_SELECT_NC_DEFINE_WORK:
      return select_nc_command(window, arg);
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
      return on_destroy();
    case WM_PAINT:
      if (is_iconic(window) || g_batch_mode) {
        end_paint(window, begin_paint(window));
      } else {
        paint_main_view(window);
        update_main_title(window);
      }
      if (!g_batch_mode) start_startup_timer(window, 10);
      return 0;
    case WM_SIZE:
      if (g_batch_mode) {
        start_startup_timer(window, 100);
        return 0;
      }
      if (wparam != SIZE_MINIMIZED) set_view_area_from_client(window);
      return 0;
    case WM_TIMER:
      if (wparam == kStartupTimer) {
        kill_timer(window, kStartupTimer);
        run_batch_job();
        return 0;
      }
      {
        LResult result = 0;
        if (handle_timer_message(window, wparam, lparam, &result)) return result;
      }
      return def_window_proc(window, message, wparam, lparam);
    case WM_CLOSE:
      close_main_window(window);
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
}
