// The main window procedure hands each message family to the module that owns
// it. Every handler returns true when it took the message and stores what the
// window procedure returns in *result; false lets the next one (and finally
// the default procedure) have it.
#pragma once

#include <cstdint>

#include "platform/window.h"

// View and display commands (Display and Options menus).
bool handle_view_command(WindowHandle window, uint32_t id, LParam batch_argument, LResult* result);
// NC data, table-file and colour commands.
bool handle_nc_table_command(WindowHandle window, uint32_t id, LParam batch_argument, LResult* result);
// Work load, define and save commands.
bool handle_work_file_command(WindowHandle window, uint32_t id, LParam batch_argument, LResult* result);
// Work edit, paint and output commands, and the simulator plug-in runs.
bool handle_work_edit_command(WindowHandle window, uint32_t id, LParam batch_argument, LResult* result);
// Mouse-mode commands of the right-click popup and the mouse messages.
bool handle_mouse_command(WindowHandle window, uint32_t id, LParam batch_argument, LResult* result);
bool handle_mouse_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult* result);
// WM_KEYDOWN, WM_KEYUP, WM_CHAR.
bool handle_key_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult* result);
// WM_TIMER for the jog, rotation, light, wheel-settle and resize timers.
bool handle_timer_message(WindowHandle window, WParam id, LParam lparam, LResult* result);
// WM_DROPFILES.
bool handle_drop_files(WindowHandle window, WParam drop, LResult* result);

// Each area fills the hooks that lower layers call up through; the one wiring
// routine of start-up calls them all.
void wire_view_command_hooks();
void wire_nc_command_hooks();
void wire_work_file_hooks();
void wire_work_edit_hooks();
void wire_mouse_hooks();
void wire_keyboard_hooks();
