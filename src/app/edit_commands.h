// Work edit, paint and output commands and the simulator plug-in runs: what
// other modules of the shell call besides the WM_COMMAND dispatch.
#pragma once

#include <cstdint>

#include "platform/print.h"
#include "platform/window.h"

// 1 while difference lines are drawn over the view; a quarter turn of the
// work and every new lattice (made, loaded, defined) drop them.
extern int32_t g_difference_display;

// The printer set-up made at the first print and kept for the later ones
// until the main window is destroyed.
extern PrinterSetup g_print_setup;
extern int32_t g_print_setup_made;
void free_print_setup();

// The simulator run: the module being run, the result word of its last
// entry, and which arcs it takes whole (any arc, other planes, helices).
extern int32_t g_sim_plugin_index;
extern int32_t g_sim_ok;
extern int32_t g_sim_path_types[3];

// The F8 and F9 keys run simulator module 0 and 1 through this, as the menu
// items do.
LResult start_simulator_plugin_run(WindowHandle window, int32_t slot);

// Renders the view once at full detail when the shown image is thinned out
// and the user agrees (or DISPLAY GUIDANCE says so); the display settings are
// back as before afterwards. 1 when it was rendered.
int32_t refresh_full_detail_before_output(WindowHandle window);

// Back to the start state (tests).
void reset_work_edit_commands();
