// Reference models on the work lattice: the basic model (the part as
// designed) and a merge model, from DMF, STL or a model-loader plug-in;
// merging, difference paint, widening of marks, and the difference probe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"

struct DeviceContext;

extern int32_t g_loading_merge_model;  // 1 while a merge model is loaded
extern int32_t g_merge_direction;      // 1 higher wins, -1 lower wins
extern std::string g_basic_model_path;
extern std::string g_merge_model_path;
extern int32_t g_reference_file_kind;  // 1 DMF, 2-4 STL, 6-8 plug-in modules 0-2
extern int32_t g_difference_pen;       // chosen pen of the last paint (99 paint mark)
extern uint8_t g_difference_pen_code;

// 1 loaded into *grid (the basic grid or a new merge grid); 0 failed with
// the grid of that kind freed.
int load_reference_model(WindowHandle window, const char* path, float** grid);

void merge_model(int sign);

int paint_differences(DeviceContext* dc, int32_t* flags);
void mark_difference_cell(uint8_t& byte);
void unmark_difference_cell(uint8_t& byte);
void emphasize_pen_paint(int pen, double width);
void emphasize_difference_marks(int pen, double width, const int32_t* flags);

// The picked cell (column, row) of the probe; set by the view's pick.
extern int32_t g_probe_cell[2];

int probe_difference_in_memory(float& diff, float& distance, double work_point[3], double basic_point[3]);
int probe_difference(float& diff, float& distance, double work_point[3], double basic_point[3]);

// Loading a model through a model-loader plug-in module (kinds 6-8); by
// default the modules of g_load_plugins (tests put their own). Returns the
// module index 0-2 whose suffix list holds the extension, or -1.
extern int (*g_hook_reference_plugin_module)(const char* path);
// Fills max and min corners and the pitch (0 in; 0 out means the work pitch).
extern void (*g_hook_reference_plugin_size)(int module, const char* path, double max[3], double min[3],
                                            double& pitch);
extern void (*g_hook_reference_plugin_load)(int module, const char* path, double pitch, int nx, int ny,
                                            float* heights, uint8_t* attributes);

// The merge and difference commands.
int run_merge_command(WindowHandle window);
int run_difference_command(WindowHandle window, DeviceContext* dc);

void reset_reference_models();
