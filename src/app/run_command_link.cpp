// The main window hands the run commands to the run loops. Kept apart from
// the dispatcher because the run loop's header names the run commands too.
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/menus.h"
#include "app/window_helpers.h"
#include "view/render.h"

LResult dispatch_run_command(WindowHandle window, uint32_t id, LParam) {
  return run_command(window, static_cast<int32_t>(id));
}

void wire_run_loop_hooks() {
  g_run_loop_hooks.update_main_title = [] {
    if (g_main_window) update_main_title(g_main_window);
  };
  g_run_loop_hooks.disable_menus_during_run = [](WindowHandle window) {
    disable_menus_during_run(window, g_main_menu);
  };
  g_run_loop_hooks.enable_menus_after_run = [](WindowHandle window) { enable_menus_after_run(window, g_main_menu); };
  g_run_loop_hooks.full_render = [](WindowHandle window) {
    project_grid();
    redraw_full_view(window);
  };
}
