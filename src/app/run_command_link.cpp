// The main window hands the run commands to the run loops. Kept apart from
// the dispatcher because the run loop's header names the run commands too.
#include "app/main_window.h"
#include "app/run_loop.h"

LResult dispatch_run_command(WindowHandle window, uint32_t id, LParam) {
  return run_command(window, static_cast<int32_t>(id));
}
