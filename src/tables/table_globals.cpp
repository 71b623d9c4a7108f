// The records of the table module, in one place so that every reader and
// the current tool share one definition order.
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/table_hooks.h"
#include "tables/tool_table.h"

ControllerTable g_controller;
ToolOffsetMemory g_tool_offsets;
double g_work_offsets[CTL_WORK_OFFSET_ROWS][3] = {};
ReplacePairs g_replace_pairs;
GridAxes g_grid_axes;
PlaneMap g_plane_map;

MachineTable g_machine;

ToolTable g_tool_table;
int32_t g_spindle_tool = 1;
int32_t g_next_tool = 1;
LimitTrace g_limit_trace;

CurrentTool g_current_tool;

TableHooks g_table_hooks;

// The INI reader sizes the tool arrays as soon as it knows MAX MAGAZINE.
#include "settings/settings_hooks.h"
namespace {
struct WireSettingsHooks {
  WireSettingsHooks() {
    if (!g_settings_hooks.alloc_tool_arrays) g_settings_hooks.alloc_tool_arrays = alloc_tool_arrays;
  }
} g_wire_settings_hooks;
}  // namespace
