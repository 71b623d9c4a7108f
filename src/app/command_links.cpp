#include "app/command_links.h"

#include "app/run_loop.h"
#include "settings/settings.h"
#include "view/mouse_view.h"

void link_repaint_tool_display() {
  if (g_settings.save.view_t && g_run_loop_hooks.refresh_tool_display) g_run_loop_hooks.refresh_tool_display();
}

void link_move_tool_image(const Vector& p) {
  const double point[3] = {p.x, p.y, p.z};
  if (g_run_loop_hooks.move_tool_image) g_run_loop_hooks.move_tool_image(point);
}

void link_draw_block_status() {
  if (g_run_loop_hooks.draw_block_status) g_run_loop_hooks.draw_block_status();
}

void link_set_stop_position(const Vector& p) {
  g_stop_position[0] = p.x;
  g_stop_position[1] = p.y;
  g_stop_position[2] = p.z;
}

void link_clear_hand_stroke() { g_hand_stroke.count = 0; }
void link_clear_picked_line() { g_picked_nc_line = 0; }
