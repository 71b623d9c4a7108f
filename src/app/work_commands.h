// The work and NC commands a start-up job sends: load or make the work,
// select the NC program, write the verify report, save the work and the
// view image. Each returns what WM_COMMAND returns (1 when the named file
// is missing).
#pragma once

#include <string>

#include "platform/window.h"

extern std::string g_image_path;  // the PNG of the view (-W on the command line)

LResult load_work_command(WindowHandle window, LParam batch_argument);
LResult select_nc_command(WindowHandle window, LParam batch_argument);
LResult verify_report_command(WindowHandle window, LParam silent);
LResult save_work_command(WindowHandle window, LParam save_kind);
