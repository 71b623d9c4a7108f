#include "app/companion_windows.h"

#include <algorithm>

#include "app/dialogs/menu_dialogs.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/environment.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/window_helpers.h"
#include "engine/alarms.h"
#include "app/run_loop.h"
#include "platform/backend.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "view/status_panels.h"
#include "view/tool_window.h"


WindowHandle g_command_menu_window = nullptr;
WindowHandle g_tool_dialog = nullptr;
int32_t g_command_menu_size[2] = {0, 0};
int32_t g_tool_dialog_size[2] = {0, 0};

namespace {

bool alive(WindowHandle w) { return w && is_window(w); }

void measure_frame(WindowHandle main_window) {
  const Rect outer = get_window_rect(main_window), client = get_client_rect(main_window);
  g_frame_width = (outer.width() - client.width()) / 2;
  if (g_dwm_composition) get_frame_adjustment(g_os_code, g_frame_width, &g_frame_adjust[0], &g_frame_adjust[1]);
}

void remember_size(WindowHandle w, int32_t size[2]) {
  const Rect r = get_window_rect(w);
  size[0] = r.width();
  size[1] = r.height();
}

// A companion wider (taller) than the main window R would start left of
// (above) it, and off the screen for a main window at the screen's edge: it
// is kept at R's inner left (top) edge and on the screen instead.
Point kept_inside(const Rect& r, int x, int y) {
  const Rect screen = get_screen_rect();
  return {std::max({x, r.left + g_frame_width, screen.left}), std::max({y, r.top + g_frame_width, screen.top})};
}

// Moved into place, shown and painted at once.
void show_at(WindowHandle w, const Rect& r, int x, int y) {
  const Point p = kept_inside(r, x, y);
  set_window_pos(w, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
  show_window(w, SW_SHOW);
  send_message(w, WM_PAINT, 0, 0);
}

void place_command_menu(const Rect& r) {
  if (!alive(g_command_menu_window)) return;
  show_at(g_command_menu_window, r, r.right - g_frame_width - g_command_menu_size[0] + g_frame_adjust[0],
          r.bottom - g_frame_width - g_command_menu_size[1] + g_frame_adjust[0]);
}

void place_tool_dialog(const Rect& r) {
  if (!alive(g_tool_dialog)) return;
  show_at(g_tool_dialog, r,
          r.right - g_frame_width - g_command_menu_size[0] - g_tool_dialog_size[0] + g_frame_adjust[1],
          r.bottom - g_frame_width - g_tool_dialog_size[1] + g_frame_adjust[0]);
  // In a main window too narrow for both side by side the tool display,
  // kept inside it, reaches under the menu: the menu's buttons stay on top.
  if (alive(g_command_menu_window) && is_window_visible(g_command_menu_window))
    bring_window_to_top(g_command_menu_window);
}

void make_tool_dialog(WindowHandle main_window) {
  if (alive(g_tool_dialog)) destroy_window(g_tool_dialog);
  g_tool_dialog = create_tool_display_dialog(main_window);
  if (!g_tool_dialog) return;
  if (g_tool_dialog_size[0] == 0 && g_tool_dialog_size[1] == 0) remember_size(g_tool_dialog, g_tool_dialog_size);
}

WindowHandle tool_window() { return alive(g_tool_dialog) ? g_tool_dialog : nullptr; }

// The painter draws on the tool display's picture area, a client-sized
// surface under its buttons.
DeviceContext* tool_paint_dc() {
  static DeviceContext dc;
  WindowHandle surface = alive(g_tool_dialog) ? tool_display_surface(g_tool_dialog) : nullptr;
  if (!surface) return nullptr;
  dc = get_window_dc(surface);
  return &dc;
}

void refresh_main_window() {
  if (!alive(g_main_window)) return;
  invalidate_rect(g_main_window, nullptr, false);
  update_window(g_main_window);
}

}  // namespace

void create_companion_windows(WindowHandle main_window) {
  if (g_batch_mode || !alive(main_window)) return;
  measure_frame(main_window);
  g_command_menu_window = create_command_menu(main_window);
  if (g_command_menu_window) remember_size(g_command_menu_window, g_command_menu_size);
  if (g_settings.save.view_t) make_tool_dialog(main_window);
  place_companion_windows(main_window);
}

void widen_for_companions(WindowHandle main_window) {
  // The model without a desktop keeps its own default size, the one its
  // pictures are made at.
  if (backend_kind() != BACKEND_DESKTOP) return;
  if (g_batch_mode || !alive(main_window) || is_iconic(main_window) || is_zoomed(main_window)) return;
  measure_frame(main_window);
  const Rect r = get_window_rect(main_window), screen = get_screen_rect();
  // Both companions are placed from the main window's right edge inward
  // (the tool display leaves the menu's room even while the menu is
  // hidden); the leftmost must not pass the status column's right edge.
  int32_t companions = 0;
  if (g_settings.save.view_t && alive(g_tool_dialog))
    companions = g_command_menu_size[0] + g_tool_dialog_size[0] - g_frame_adjust[1];
  else if (g_settings.save.view_p && alive(g_command_menu_window))
    companions = g_command_menu_size[0] - g_frame_adjust[0];
  if (companions <= 0) return;
  const int32_t panel_right = client_to_screen(main_window, Point{g_status_layout.left_panel.right, 0}).x;
  const int32_t need = std::min(panel_right - r.left + companions + g_frame_width, screen.width());
  const int32_t width = std::max(need, r.width());
  // The menu stands in the window's lower right corner: with the window on
  // the screen, so is the menu.
  const int32_t x = std::max(screen.left, std::min(r.left, screen.right - width));
  const int32_t y = std::max(screen.top, std::min(r.top, screen.bottom - r.height()));
  if (width == r.width() && x == r.left && y == r.top) return;
  set_window_pos(main_window, nullptr, x, y, width, r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void place_companion_windows(WindowHandle main_window) {
  if (g_batch_mode || !alive(main_window) || is_iconic(main_window)) return;
  measure_frame(main_window);
  const Rect r = get_window_rect(main_window);
  if (g_settings.save.view_p) place_command_menu(r);
  if (g_settings.save.view_t) place_tool_dialog(r);
}

void toggle_command_menu(WindowHandle main_window) {
  if (!alive(g_command_menu_window)) {
    g_command_menu_window = create_command_menu(main_window);
    if (!g_command_menu_window) return;
    remember_size(g_command_menu_window, g_command_menu_size);
  }
  const Rect r = get_window_rect(main_window);
  const Point p = kept_inside(r, r.right - g_frame_width - g_command_menu_size[0] + g_frame_adjust[0],
                              r.bottom - g_frame_width - g_command_menu_size[1] + g_frame_adjust[0]);
  const int x = p.x, y = p.y;
  if (g_settings.save.view_p) {
    g_settings.save.view_p = 0;
    set_window_pos(g_command_menu_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
  } else {
    g_settings.save.view_p = 1;
    set_window_pos(g_command_menu_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  update_menu_checks(g_main_menu);
  set_focus(main_window);
}

void toggle_tool_dialog(WindowHandle main_window) {
  if (g_settings.save.view_t) {
    if (alive(g_tool_dialog)) destroy_window(g_tool_dialog);
    g_tool_dialog = nullptr;
    g_settings.save.view_t = 0;
    update_menu_checks(g_main_menu);
    return;
  }
  make_tool_dialog(main_window);
  if (!g_tool_dialog) return;
  measure_frame(main_window);
  place_tool_dialog(get_window_rect(main_window));
  g_settings.save.view_t = 1;
  update_menu_checks(g_main_menu);
}

void hide_companion_windows() {
  for (WindowHandle w : {g_command_menu_window, g_tool_dialog})
    if (alive(w) && is_window_visible(w)) show_window(w, SW_HIDE);
}

void repaint_tool_dialog(int32_t part) {
  if (!alive(g_tool_dialog) || !is_window_visible(g_tool_dialog)) return;
  g_tool_dialog_repaint = part;
  send_message(g_tool_dialog, WM_PAINT, 0, 0);
}

void wire_companion_window_hooks() {
  g_tool_window_hooks.window = tool_window;
  g_tool_window_hooks.paint_dc = tool_paint_dc;
  g_tool_display_hooks.refresh_main_window = refresh_main_window;
  g_tool_display_hooks.update_title = [] {
    if (alive(g_main_window)) update_main_title(g_main_window);
  };
  // A tool display that closed itself stays hidden until its command makes
  // a new one.
  g_tool_display_hooks.menu_checks = [] { update_menu_checks(g_main_menu); };
  g_tool_display_hooks.main_window_busy = [] { return (run_commands_on_stack() > 0 || g_window_ready == 2) ? 1 : 0; };
  if (!g_interference_log_hooks.refresh_tool_display)
    g_interference_log_hooks.refresh_tool_display = [] { repaint_tool_dialog(0); };
}

void reset_companion_windows() {
  g_command_menu_window = nullptr;
  g_tool_dialog = nullptr;
  g_command_menu_size[0] = g_command_menu_size[1] = 0;
  g_tool_dialog_size[0] = g_tool_dialog_size[1] = 0;
  g_frame_width = 0;
  g_frame_adjust[0] = g_frame_adjust[1] = 0;
}
