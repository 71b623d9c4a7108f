// Display switches of the view, set from [Define] and toggled by the menus.
#pragma once

#include <cstdint>

extern int32_t g_optimize_drawing;     // 1: thin the drawn lattice while the view moves
extern float g_optimize_dots;          // pixels per drawn cell when thinning, at least 1
extern int32_t g_mesh_mode;            // 1: the work as a wire mesh
extern int32_t g_color_mode;           // 0 cells coloured by pen, 1 by cutting direction
extern int32_t g_tool_top_color_mode;  // 1 TOOL-TOP COLOR, 0 the tool's pen colour
extern int32_t g_path_start;           // 1: the path is shown from the start of a run
extern int32_t g_path_result;          // 1: the path is shown with the result
extern int32_t g_tool_display;         // 1: the tool is drawn on the view
extern int32_t g_construction_point;   // 1: end-point markers
extern int32_t g_boundary_box;         // 1: the work's boundary box
extern int32_t g_basic_axis;           // 1: the basic axes
extern int32_t g_update_on_resize;     // 1: fit the model again when the window is resized
extern int32_t g_difference_mode;      // 1 difference display always, 0 temporary

void reset_display_options();
