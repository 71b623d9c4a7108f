// Tools from plug-ins: the NC-communication plug-in ("vxnccom") and the
// reader plug-ins hand over a tool, holder and arbor as flat value lists;
// they become tool 0 of the tool table (the temporary tool) and the current
// tool. Also the conversions between tool records and those lists.
#pragma once

#include <cstdint>

#include "tables/tool_table.h"

extern int32_t g_nccom_enabled;  // the NC-communication plug-in is in use (menu toggle)

// States of the three line hooks (tool, holder, arbor): 2 = not called again
// in this run, above 0 = the last call found data.
struct NccomHookStates {
  int32_t tool = 0, holder = 0, arbor = 0;
};
extern NccomHookStates g_nccom_states;

// Entry types of the NC-communication and reader plug-ins' tool entries.
using NccomToolFn = void (*)(const char* text, int32_t* shape, float* diameter, float* sizes, float* edge_width,
                             float* f_height, float* bottom_angle, float* angles, float* extras,
                             float* flute_length, char* name, float* shift, int32_t* pen, int32_t* state);
using NccomHolderFn = void (*)(const char* text, int32_t* type, float* protrusion, float* neck_length,
                               float* taper_length, float* slot, int32_t* state);
using NccomArborFn = void (*)(const char* text, int32_t* defined, int32_t* kind, int32_t* steps, float* diameter,
                              float* height, int32_t* taper_flag, int32_t* state);
using ReaderToolFn = void (*)(int32_t* shape, float* diameter, float* sizes, float* edge_width, float* f_height,
                              float* bottom_angle, float* angles, float* extras, float* flute_length, char* name,
                              float* shift, int32_t* pen);
using ReaderHolderFn = void (*)(int32_t* type, float* protrusion, float* neck_length, float* taper_length,
                                float* slot);
using ReaderArborFn = void (*)(int32_t* defined, int32_t* kind, int32_t* steps, float* diameter, float* height,
                               int32_t* taper_flag);
using ReaderStartPointFn = void (*)(double* point);
using ReaderOpenFn = void (*)(const char* path);

// For every comment of the built-in reader: the line hooks with g_block_text.
void nccom_hooks_for_line();
// When a program is selected: the file hooks with g_nc_path.
void nccom_hooks_for_file();
// At the start of a run or check run with a reader plug-in selected.
void start_plugin_reader();
// The line hooks may be called again (reset_interpreter).
void reset_nccom_hook_states();

void tool_from_plugin_spec(ToolRecord& tool, const float sizes[2], float bottom, const float angles[2],
                           const float extras[2]);
void tool_to_fields(const ToolRecord& tool, int32_t& code, float sizes[2], float& angle, float extras[2]);
void holder_from_fields(ToolLengthRecord& holder, const float slot[3]);
void holder_to_fields(const ToolLengthRecord& holder, float slot[3]);
void derive_tool_geometry(ToolRecord& tool);
