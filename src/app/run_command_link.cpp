// The main window hands the run commands to the run loops. Kept apart from
// the dispatcher because the run loop's header names the run commands too.
#include "app/batch_job.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "nc/nc_input.h"
#include "app/menus.h"
#include "app/window_helpers.h"
#include "view/render.h"

namespace {
int g_run_depth = 0;        // run commands on the stack (a run pumps messages)
int g_close_after_run = 0;  // a close arrived while a run was on the stack
}  // namespace

int run_commands_on_stack() { return g_run_depth; }

LResult dispatch_run_command(WindowHandle window, uint32_t id, LParam) {
  ++g_run_depth;
  if (g_run_command_hook) g_run_command_hook(window, id, 0);
  else run_command(window, static_cast<int32_t>(id));
  --g_run_depth;
  // A report the job asked for after a run that paused follows its end.
  if (g_run_depth == 0) finish_report_after_run();
  if (g_run_depth == 0 && g_close_after_run) {
    g_close_after_run = 0;
    g_run_stop_requested = 0;  // that run is over
    close_main_window(window);
  }
  return 0;
}

void close_main_window(WindowHandle window) {
  // Destroying the window under a running loop frees what it still uses:
  // the run is asked to stop and the window closes once it has returned.
  if (g_run_depth > 0) {
    g_run_stop_requested = 1;
    g_close_after_run = 1;
    return;
  }
  // A paused run is ended first, as the stop key would end it.
  if (g_run_paused == 1 && g_run_mode > 0) stop_paused_run(window, 1);
  destroy_window(window);
}
