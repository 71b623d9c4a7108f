// Shared pieces of the edit, output and simulator-run command files.
#pragma once

#include "app/sounds.h"
#include "platform/window.h"

extern int32_t g_choosing_basic_model;  // 1 while the basic model's open dialog is up

namespace editcmd {
// The busy cursor, outside batch mode.
void busy();
// Invalidate the client area with erase, then update.
void repaint(WindowHandle window);
void clear_basic_model(bool batch);
void enable_difference_paint();
// A clear message for refused input: a box, or a batch-log line in a job.
void refuse(WindowHandle window, const char* en, const char* ja, const char* caption);
}  // namespace editcmd

LResult print_command(WindowHandle window);
LResult save_view_image_command(WindowHandle window, LParam batch_argument);
LResult write_nc_command(WindowHandle window);
