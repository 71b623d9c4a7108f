// The main menu (resource 109) and its states.
#pragma once

#include "platform/menu.h"

constexpr int MAIN_MENU_ID = 109;

// Makes menu resource 109 known to load_menu.
void register_main_menu();
