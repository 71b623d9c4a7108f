// The main menu (resource 109) and its states.
#pragma once

#include "platform/menu.h"

constexpr int MAIN_MENU_ID = 109;

// Makes menu resource 109 known to load_menu.
void register_main_menu();

// Check marks and dependent states from the settings; derives
// g_stop_on_check.
void update_menu_checks(MenuHandle menu);
// Enables the work commands once a work exists.
void enable_work_menus(MenuHandle menu);
// Gray and enable again the commands that must not run during a run.
void disable_menus_during_run(WindowHandle window, MenuHandle menu);
void enable_menus_after_run(WindowHandle window, MenuHandle menu);
// A command of that set: it changes the program, the work or the tables a
// run is reading, and is refused while a run is under way or paused.
bool is_run_grayed_command(uint32_t id);
