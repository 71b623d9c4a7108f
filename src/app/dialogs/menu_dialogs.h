// The command menu (a modeless column of buttons standing for keys of the
// main window) and the version / environment dialog.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

constexpr int IDD_VERSION = 103;
constexpr int IDD_COMMAND_MENU = 226;

// The version and edition the version dialog shows after the product title.
extern const char* const kProgramEdition;

void register_menu_dialog_templates();
int64_t command_menu_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t version_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// The command menu, owned by the main window (which receives its keys);
// built hidden.
WindowHandle create_command_menu(WindowHandle owner);
// Ends with the id of the button that closed it (IDOK or IDCANCEL).
int64_t show_version_dialog(WindowHandle owner);

// "%d" of a KB figure with thousands separators.
std::string format_kb(double kb);
