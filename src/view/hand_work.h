// Working the model by hand with the mouse: the brush and the spatula paint
// and scrape the paint mark; welding adds material, the grinder and sanding
// paper remove it. Each call works the cells from the last stroke cell to
// the cell under the cursor, redraws them and adds a point to g_hand_stroke
// (view/mouse_view.h).
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The height the current grinder stroke grinds to; kGrinderFloorUnset until
// the stroke's first cell fixes it. The mouse-mode handling resets it when a
// grinder stroke begins.
constexpr float kGrinderFloorUnset = 999999.0f;
extern float g_grinder_floor;

enum HandToolKind : int32_t { HAND_WELDING = 1, HAND_GRINDER = 2, HAND_PAPER = 3 };

// What the strokes ask of the window side; null hooks do nothing.
struct HandWorkHooks {
  // Sounds from memory, asynchronous; loop 1 plays until the mouse-mode
  // handling stops it.
  void (*play_sound)(const char* name, int32_t loop) = nullptr;
  void (*enable_paint_all)() = nullptr;    // the menu item CMD_PAINT_ALL
  void (*set_grinder_cursor)() = nullptr;
  // 1 once the spatula's press has been taken (the drag is under way).
  int32_t (*spatula_dragging)() = nullptr;
  // The cell under the cursor; null: the view's pick_cell_under_cursor.
  int32_t (*pick_cell)(WindowHandle window, int32_t* column, int32_t* row) = nullptr;
};
extern HandWorkHooks g_hand_work_hooks;

// Without a window (headless) the cells change but nothing is drawn.
// Brush (mouse mode 6) or spatula (mode 7); width in millimetres.
void brush_stroke(WindowHandle window, double width);
// Welding (amount > 0), grinder or paper (amount < 0: the depth).
void hand_tool_stroke(WindowHandle window, int32_t kind, double amount, double width);

void reset_hand_work();
