// The modeless tool display: the current tool large on the left, the
// magazine as eleven pots around the next tool on the right, turned with
// clicks, the arrows (with auto-repeat) and the wheel.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "platform/window.h"

constexpr int IDD_TOOL_DISPLAY = 214;
// The picture area: a client-sized surface under the buttons that the
// painter draws on; its mouse input goes to the dialog procedure.
constexpr int IDC_TOOL_SURFACE = 1018;

// The repaint the main window asks for before it sends WM_PAINT: 0
// everything, 1 the current tool, 2 the magazine.
extern int32_t g_tool_dialog_repaint;
extern Rect g_tool_arrow_rects[2];  // 0 "<<", 1 ">>"

// What the dialog asks of the shell; unset entries are skipped.
struct ToolDisplayHooks {
  void (*refresh_main_window)() = nullptr;  // after the current tool or table changed
  void (*tool_change_sound)() = nullptr;   // a tool brought into the spindle: played to its end
  void (*table_change_sound)() = nullptr;  // a tool table read by "Change": played on
  void (*update_title)() = nullptr;         // a new tool table was read
  void (*menu_checks)() = nullptr;          // VIEW_T changed
  int32_t (*main_window_busy)() = nullptr;
};
extern ToolDisplayHooks g_tool_display_hooks;

void register_tool_display_template();
int64_t tool_display_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
// Built hidden; the owner shows it.
WindowHandle create_tool_display_dialog(WindowHandle owner);
// The picture area of a tool display (null for another window).
WindowHandle tool_display_surface(WindowHandle dialog);
// The "<<" (0) and ">>" (1) strips, raised or pressed.
void draw_tool_arrow(int arrow, bool pressed);

// The next tool moved by `steps` pots, wrapping within 1..pot count.
int32_t step_tool_number(int32_t tool, int32_t steps, int32_t pot_count);
