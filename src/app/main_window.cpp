#include "app/main_window.h"

#include "app/commands.h"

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

LResult main_window_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  return def_window_proc(window, message, wparam, lparam);
}

void redraw_full_view(WindowHandle) {}
void redraw_view_area(WindowHandle) {}
void reset_main_window_state() {}
