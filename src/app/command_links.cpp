/*
 * Each function forwards to run_detail or writes one global directly, so its callers need only
 * command_links.h and not the headers included below.
 */
#include "app/command_links.h"

#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "settings/settings.h"
#include "view/mouse_view.h"

void link_repaint_tool_display() {
  run_detail::refresh_tool_display();
}

void link_move_tool_image(const Vector& p) {
  const double point[3] = {p.x, p.y, p.z};
  run_detail::move_tool_to(point);
}

void link_draw_block_status() {
  run_detail::show_block_status();
}

void link_set_stop_position(const Vector& p) {
  g_stop_position[0] = p.x;
  g_stop_position[1] = p.y;
  g_stop_position[2] = p.z;
}

// Zeroing the count is enough to empty the stroke.
void link_clear_hand_stroke() { g_hand_stroke.count = 0; }
void link_clear_picked_line() { g_picked_nc_line = 0; }
