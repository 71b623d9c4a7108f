// The two companion windows beside the main window: the command menu (a
// column of buttons standing for keys) and the tool display. Both sit inside
// the main window's lower right corner, the tool display left of the menu.
#pragma once

#include <cstdint>

#include "platform/handles.h"

extern WindowHandle g_command_menu_window;  // lives from the main window's creation to exit
extern WindowHandle g_tool_dialog;          // made and destroyed by its command; null when not shown
extern int32_t g_command_menu_size[2];      // outer width and height
extern int32_t g_tool_dialog_size[2];       // taken the first time the tool display is made
extern int32_t g_frame_width;               // half of (outer width - client width) of the main window
extern int32_t g_frame_adjust[2];           // placement corrections under desktop composition

// Start-up (the main window's creation, outside batch mode): the command menu
// is made (shown when [Save] VIEW_P is set) and, when [Save] VIEW_T is set,
// the tool display; both are placed.
void create_companion_windows(WindowHandle main_window);
// A main window of the default size is made wide enough for the status
// column, the tool display and the command menu side by side, as far as the
// screen holds it, and moved onto the screen where it would pass its right
// or bottom edge. Where the screen is narrower, the menu stays above the
// tool display.
void widen_for_companions(WindowHandle main_window);
// Places the shown companions after the main window moved or was resized.
void place_companion_windows(WindowHandle main_window);
// The Display menu's two entries: show or hide the command menu, make or
// destroy the tool display (by the check mark of their entry).
void toggle_command_menu(WindowHandle main_window);
void toggle_tool_dialog(WindowHandle main_window);
// Key Z hides both while the zoom box is drawn.
void hide_companion_windows();
// Asks the tool display to repaint (0 everything, 1 the current tool, 2 the
// magazine) when it is shown.
void repaint_tool_dialog(int32_t part);
// The painter's and the tool display's calls into the shell.
void wire_companion_window_hooks();
// Forgets the windows (tests).
void reset_companion_windows();
