// The keys' side of the runs, apart from the command identifiers the rest of
// the keyboard uses (the run header names the run commands its own way).
#include "app/keyboard.h"
#include "app/run_loop.h"
#include "nc/nc_input.h"

void key_resume_paused_run(WindowHandle window) {
  if (g_run_paused == 1 && !g_external_wait) go_key_pressed(window);
}

void key_stop_paused_run(WindowHandle window) {
  if (g_run_paused == 1 && !g_external_wait) stop_paused_run(window, 0);
}

double* last_run_stop_position() { return g_stop_position; }
