// Every command a user can reach must reach a handler: a menu item, popup
// entry or accelerator whose identifier no area takes silently does nothing.
// The program is started headless as start-up starts it, the real menu tree
// (with the items plug-ins insert), the mouse popup and the accelerator table
// are walked, and each identifier is sent as the menu would send it. Then
// every handled command runs once in a session with a work and a selected
// program, with every dialog and box cancelled, and once answered with OK.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "samples_folder.h"
#include "startup_wait.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/companion_windows.h"
#include "app/keyboard.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/mouse_modes.h"
#include "app/nc_commands.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "app/work_commands.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "nc/plugin_tools.h"
#include "ncout/program_launch.h"
#include "platform/dialog.h"
#include "platform/dialog_common.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "records/display_options.h"
#include "view/colors.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"

namespace {

// Plug-ins as far as the menu sees them: a module in every slot that names
// its item. No entry but the item text is there, so nothing calls into them.
int g_fake_module = 0;
void fake_item_text(int*, char* text) { std::strcpy(text, "Plug-in"); }

void install_fake_plugins() {
  for (int s = 0; s < PLUGIN_SLOTS; ++s) {
    g_sim_plugins.modules[s] = &g_fake_module;
    g_sim_plugins.menuitem[s] = reinterpret_cast<PluginEntry>(fake_item_text);
    g_mod_plugins.modules[s] = &g_fake_module;
    g_mod_plugins.menuitem[s] = reinterpret_cast<PluginEntry>(fake_item_text);
  }
  g_sim_plugins.count = g_mod_plugins.count = PLUGIN_SLOTS;
  g_nccom_plugin.module = &g_fake_module;
}

void collect_menu_ids(MenuHandle menu, std::vector<uint32_t>& ids) {
  for (int i = 0; i < get_menu_item_count(menu); ++i) {
    if (MenuHandle sub = get_sub_menu(menu, i)) {
      collect_menu_ids(sub, ids);
      continue;
    }
    const int id = get_menu_item_id(menu, i);
    if (id > 0 && !(get_menu_state(menu, static_cast<uint32_t>(i), MF_BYPOSITION) & MF_SEPARATOR))
      ids.push_back(static_cast<uint32_t>(id));
  }
}

// What the user can send: the main menu, the mouse popup, the accelerators;
// each once, in menu order, the exit last.
std::vector<uint32_t> reachable_commands() {
  std::vector<uint32_t> ids;
  collect_menu_ids(g_main_menu, ids);
  if (g_mouse_popup_menu) collect_menu_ids(g_mouse_popup_menu, ids);
  if (const AccelTable* accel = load_accelerators(MAIN_MENU_ID))
    for (const Accel& a : accel->entries) ids.push_back(a.command);
  std::vector<uint32_t> unique;
  for (uint32_t id : ids)
    if (std::find(unique.begin(), unique.end(), id) == unique.end() && id != CMD_EXIT) unique.push_back(id);
  if (std::find(ids.begin(), ids.end(), uint32_t(CMD_EXIT)) != ids.end()) unique.push_back(CMD_EXIT);
  return unique;
}

using startup_wait::pump;
using startup_wait::wait_for_startup_job;

enum class Answer { cancel, ok };

// The file an open dialog shows first: the first name, in order, of its
// folder that the chosen filter takes.
std::string first_offered_file(const FileDialogRequest& r) {
  const std::string folder = r.initial_dir.empty() ? "." : r.initial_dir;
  const size_t filter = static_cast<size_t>(std::max(1, r.filter_index) - 1);
  if (filter >= r.filters.size()) return {};
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error))
    if (e.is_regular_file() && matches_file_patterns(e.path().filename().string(), r.filters[filter].patterns))
      names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

// Cancel: the negative button of every box, Escape in every dialog, no
// file, colour or printer chosen. OK: the first button, Enter, and the name
// the file dialog offers (saved into the session's folder).
void install_responders(Answer answer, const std::string& dir, int* boxes) {
  set_message_box_responder([answer, boxes](const MessageBoxRecord& r) {
    ++*boxes;
    // A box that keeps coming back would hang the user too: it is answered
    // negatively after a while and the test fails on the count.
    const bool give_up = *boxes > 50;
    if (answer == Answer::ok && !give_up) return message_box_default_answer(r.style);
    switch (r.style & MB_BUTTONS_MASK) {
      case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return int(IDCANCEL);
      case MB_YESNO: return int(IDNO);
      default: return int(IDOK);
    }
  });
  set_dialog_script(0, [answer](DialogDriver& d) {
    if (answer == Answer::ok) d.press_ok();
    else d.press_cancel();
  });
  set_file_dialog_responder([answer, dir](const FileDialogRequest& r) {
    FileDialogAnswer a;
    if (answer == Answer::cancel) return a;
    a.ok = true;
    a.path = r.file_name;
    if (!r.save && a.path.empty()) a.path = first_offered_file(r);
    if (r.save) {
      const size_t slash = r.file_name.find_last_of("/\\");
      std::string name = slash == std::string::npos ? r.file_name : r.file_name.substr(slash + 1);
      a.path = dir + "/" + (name.empty() ? "smoke" : name);
    }
    return a;
  });
  // No program is started for real: the launch fails or seems to succeed.
  g_spawn_hook = answer == Answer::ok ? +[](const std::vector<std::string>&) { return 1; }
                                      : +[](const std::vector<std::string>&) { return 0; };
  set_colour_responder([answer](ColourRequest&) { return answer == Answer::ok; });
  set_print_responder([answer](PrintSetup&) { return answer == Answer::ok; });
}

class CommandCoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_coverage", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    reset_all();
  }
  void TearDown() override {
    end_session();
    samples_folder::leave(dir_, old_cwd_);
  }

  static void reset_all() {
    startup_wait::reset_for_a_new_start();
    reset_keyboard_state();
    reset_companion_windows();
    reset_display_options();
    reset_view_state();
    reset_mouse_modes();
    reset_nc_commands();
    reset_work_file_commands();
    reset_progress();
    reset_plugins();
    clear_message_box_log();
    set_message_box_responder(nullptr);
    clear_dialog_scripts();
    clear_dialog_log();
    clear_common_dialogs();
    set_popup_menu_responder(nullptr);
    g_spawn_hook = nullptr;
    g_nccom_enabled = 1;
    g_language_english = 0;
    g_pump_enabled = 0;
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }

  // Start-up as win_main does it, up to the message loop, and the start-up
  // job of the command line done.
  void start_session(const char* command_line) {
    reset_all();
    startup_wait::read_like_startup(command_line);
    create_gdi_resources(nullptr);
    install_fake_plugins();
    register_main_window_class(nullptr);
    ASSERT_EQ(create_main_window(nullptr, SW_SHOWNORMAL), 1);
    started_ = true;
    ASSERT_TRUE(wait_for_startup_job());
  }

  void end_session() {
    if (!started_) return;
    started_ = false;
    if (g_main_window && is_window(g_main_window)) destroy_window(g_main_window);
    pump();
    delete_gdi_resources();
    free_tool_arrays();
    free_work_grids();
    free_basic_grid();
    reset_all();
  }

  std::string dir_;
  std::string old_cwd_;
  bool started_ = false;
};

TEST_F(CommandCoverageTest, EveryMenuPopupAndAcceleratorCommandReachesAHandler) {
  start_session("");
  const std::vector<uint32_t> ids = reachable_commands();
  // The walk saw the whole tree: the plug-in items and the popup are in it.
  for (uint32_t id : {uint32_t(CMD_RUN_OPTIMIZE), uint32_t(CMD_DATA_LEVEL_4), uint32_t(CMD_VERSION),
                      uint32_t(CMD_SIMULATOR_PLUGIN + 2), uint32_t(CMD_MODIFIER_PLUGIN + 2),
                      uint32_t(CMD_NC_COMM_PLUGIN_TOGGLE), uint32_t(MOUSE_CMD_PAPER), uint32_t(CMD_EXIT)})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " is not in the walked menus";
  int boxes = 0;
  install_responders(Answer::cancel, dir_, &boxes);
  std::vector<uint32_t> falling_through;
  for (uint32_t id : ids) {
    ASSERT_TRUE(is_window(g_main_window)) << "the window is gone before " << id;
    const uint32_t before = g_unhandled_command_count;
    send_message(g_main_window, WM_COMMAND, id, 0);
    pump();
    if (g_unhandled_command_count != before) falling_through.push_back(id);
  }
  EXPECT_TRUE(falling_through.empty()) << [&] {
    std::string s = "left to the default procedure:";
    for (uint32_t id : falling_through) s += " " + std::to_string(id);
    return s;
  }();
  EXPECT_FALSE(is_window(g_main_window)) << "the exit command left the window open";
}

// Each handled command once, in its own session with a work and a program
// selected: with every answer "cancel", then every answer "OK" with what the
// dialogs offer. The window must survive (but for the exit), the command
// must come back, and no box may keep coming back.
TEST_F(CommandCoverageTest, EveryCommandRunsOnceCancelledAndConfirmed) {
  // A program that runs to its end without an alarm, and a work file for
  // the load dialogs to offer.
  std::ofstream("smoke.nc") << "%\nO1\nG90 G54 G17\nT1 M06\nS8000 M03\nG00 X0 Y0 Z10.\nG43 H01 Z5.\n"
                               "G01 Z-1. F300.\nX20. Y10.\nG02 X30. Y20. R10.\nG00 Z10.\nM30\n%\n";
  const char* kSession = "-D(80,60,0,-10,-10,-10) smoke.nc";
  start_session(kSession);
  const std::vector<uint32_t> ids = reachable_commands();
  ASSERT_NE(g_work_grid.state, WORK_NONE);
  ASSERT_EQ(save_dmf("smoke.dmf"), 1);
  end_session();
  for (Answer answer : {Answer::cancel, Answer::ok}) {
    for (uint32_t id : ids) {
        SCOPED_TRACE(std::string(answer == Answer::ok ? "OK, command " : "cancel, command ") + std::to_string(id));
      start_session(kSession);
      ASSERT_NE(g_work_grid.state, WORK_NONE);
      ASSERT_NE(g_nc_selected, 0);
      int boxes = 0;
      install_responders(answer, dir_, &boxes);
      send_message(g_main_window, WM_COMMAND, id, 0);
      pump();
      EXPECT_LE(boxes, 50) << "boxes keep coming back";
      EXPECT_EQ(run_commands_on_stack(), 0);
      EXPECT_EQ(g_unhandled_command_count, 0u) << "left to the default procedure with a work";
      EXPECT_EQ(is_window(g_main_window), id != CMD_EXIT) << "the window is gone, or the exit left it open";
      end_session();
    }
  }
  // And as a user goes on: all of them in one session, confirmed and then
  // cancelled, each finding what the ones before left (modes set, runs made,
  // files read); in English, whose texts are other paths.
  ASSERT_EQ(std::system("cp lang/voxmil.mes voxmil.mes"), 0);
  start_session(kSession);
  EXPECT_EQ(g_language_english, 1);
  int boxes = 0;
  for (Answer answer : {Answer::ok, Answer::cancel}) {
    install_responders(answer, dir_, &boxes);
    for (uint32_t id : ids) {
      if (id == CMD_EXIT) continue;
      SCOPED_TRACE("in one session, command " + std::to_string(id));
      boxes = 0;
      send_message(g_main_window, WM_COMMAND, id, 0);
      pump();
      EXPECT_LE(boxes, 50) << "boxes keep coming back";
      ASSERT_TRUE(is_window(g_main_window)) << "the window is gone";
    }
  }
  EXPECT_EQ(run_commands_on_stack(), 0);
}

}  // namespace
