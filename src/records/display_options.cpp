/*
 * Sets the view's drawing switches at start-up and again in reset_display_options. The defaults
 * are written out in both places and must be changed together, or a reset would differ from a
 * fresh start.
 */
#include "records/display_options.h"

int32_t g_optimize_drawing = 1;
float g_optimize_dots = 3.0f;
int32_t g_mesh_mode = 0;
int32_t g_color_mode = 0;
int32_t g_tool_top_color_mode = 1;
int32_t g_path_start = 0;
int32_t g_path_result = 1;
int32_t g_tool_display = 1;
int32_t g_construction_point = 0;
int32_t g_boundary_box = 1;
int32_t g_basic_axis = 1;
int32_t g_update_on_resize = 0;
int32_t g_difference_mode = 0;

void reset_display_options() {
  g_optimize_drawing = 1;
  g_optimize_dots = 3.0f;
  g_mesh_mode = 0;
  g_color_mode = 0;
  g_tool_top_color_mode = 1;
  g_path_start = 0;
  g_path_result = 1;
  g_tool_display = 1;
  g_construction_point = 0;
  g_boundary_box = 1;
  g_basic_axis = 1;
  g_update_on_resize = 0;
  g_difference_mode = 0;
}
