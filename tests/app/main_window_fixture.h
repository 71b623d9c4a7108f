// The main window as start-up makes it, in a temporary copy of the samples,
// for the keyboard, display-command and companion-window suites. Paints of
// the main window are counted, so that a test can tell a re-render apart.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "samples_folder.h"
#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/companion_windows.h"
#include "app/keyboard.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "nc/nc_input.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/render.h"
#include "view/shaped_work.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

namespace app_fixture {

inline int g_main_paints = 0;
inline std::vector<uint32_t> g_run_commands;

inline LResult counting_proc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (message == WM_PAINT && g_render_request) ++g_main_paints;
  return main_window_proc(w, message, wp, lp);
}

inline LResult record_run(WindowHandle, uint32_t id, LParam) {
  g_run_commands.push_back(id);
  return 0;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Settings a test wants before the window is made (VIEW_P, VIEW_T).
  virtual void before_window() {}

  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_keys", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    reset_all();
    read_ini_settings();
    read_tool_table();
    create_gdi_resources(nullptr);
    g_batch_mode = 0;
    wire_view_command_hooks();
    wire_keyboard_hooks();
    before_window();
    register_main_menu();
    WindowClass wc;
    wc.name = g_window_class_name;
    wc.proc = counting_proc;
    ASSERT_EQ(register_class(wc), 1);
    window_ = create_window(g_window_class_name.c_str(), "", WS_OVERLAPPEDWINDOW, 100, 80, 900, 640, nullptr,
                            load_menu(MAIN_MENU_ID, false), nullptr, WS_EX_ACCEPTFILES);
    ASSERT_NE(window_, nullptr);
    g_main_window = window_;
    show_window(window_, SW_SHOWNORMAL);
    set_foreground_window(window_);
    set_focus(window_);
    pump();
  }

  void TearDown() override {
    reset_all();
    delete_gdi_resources();
    samples_folder::leave(dir_, old_cwd_);
  }

  static void reset_all() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    reset_keyboard_state();
    reset_companion_windows();
    reset_display_options();
    reset_view_state();
    reset_key_state();
    reset_clipboard();
    reset_progress();  // a progress window of an earlier suite is gone with its windows
    g_nc_path.clear();
    clear_message_box_log();
    clear_dialog_scripts();
    clear_dialog_log();
    g_language_english = 0;
    g_pump_enabled = 0;
    g_plugin_dir = "/nonexistent-voxmil-plugins";
    g_run_command_hook = record_run;
    g_run_commands.clear();
    g_main_paints = 0;
  }

  // A shaped work in the window's view, rendered once.
  void make_work() {
    ASSERT_TRUE(view_fixture::make_shaped_work(60, 40, 1.0));
    // The view's screen centre as the window's sizing sets it.
    const Rect& v = g_view_target.view_rect;
    g_view.origin[0] = (v.left + v.right) / 2 + 0.5;
    g_view.origin[1] = (v.top + v.bottom) / 2 + 0.5;
    g_view.angle_a = 315;
    g_view.angle_b = 45;
    update_view_rotation();
    set_view_centre_to_model_middle();
    fit_view_to_window();
    project_grid();
    redraw_full_view(window_);
    pump();
    g_main_paints = 0;
  }

  // Everything that is due, as the main loop would take it.
  void pump() {
    Msg m;
    for (int i = 0; i < 10000 && peek_message(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
      translate_message(&m);
      dispatch_message(&m);
    }
  }

  void key(int vk, bool repeat = false) {
    send_message(window_, WM_KEYDOWN, static_cast<WParam>(vk), repeat ? 0x40000001 : 1);
  }

  // The command a key posted (0 when none), taken from the queue.
  uint32_t posted_command() {
    Msg m;
    uint32_t id = 0;
    while (peek_message(&m, window_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) id = loword(m.wparam);
    return id;
  }

  bool checked(uint32_t id) { return get_menu_state(g_main_menu, id, MF_BYCOMMAND) & MF_CHECKED; }
  bool grayed(uint32_t id) { return get_menu_state(g_main_menu, id, MF_BYCOMMAND) & MF_GRAYED; }

  WindowHandle window_ = nullptr;
  std::string dir_;
  std::string old_cwd_;
};

}  // namespace app_fixture
