// The work and NC commands a start-up job sends: load or make the work,
// select the NC program, write the verify report, save the work and the
// view image. Each returns what WM_COMMAND returns (1 when the named file
// is missing).
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

extern std::string g_image_path;  // the save-image dialog's name: a loaded work's name proposes it

// The work file kind of the last load: 1 DMF or DMFZ, 2-4 the STL kinds,
// 101 a ".DME" file (binary little-endian STL), 6-8 loader plug-in slot 0-2.
extern int32_t g_work_file_kind;
// The save kind: 1 DMF, 2 STL text, 3 STL binary little-endian, 4 STL binary
// big-endian, 5 VRML facets, 6 VRML elevation grid, 7-9 saver plug-in 0-2.
extern int32_t g_work_save_kind;
// The control point a model-loader plug-in asked for: mode 0 box top,
// 1 current, 2 the point.
extern int32_t g_loader_start_mode;
extern double g_loader_start_point[3];

LResult load_work_command(WindowHandle window, LParam batch_argument);
LResult select_nc_command(WindowHandle window, LParam batch_argument);
// CMD_SELECT_NC or CMD_SELECT_NC_DEFINE_WORK.
LResult select_nc_command(WindowHandle window, uint32_t id, LParam batch_argument);
LResult verify_report_command(WindowHandle window, LParam silent);
LResult save_work_command(WindowHandle window, LParam save_kind);
// The load commands (CMD_LOAD_WORK, _ROTARY, _REVERSE) and the save.
LResult run_load_work(WindowHandle window, uint32_t id, LParam batch_argument);
LResult run_save_work(WindowHandle window, LParam save_kind);
void reset_work_file_commands();  // tests
