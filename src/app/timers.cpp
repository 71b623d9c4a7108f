// The main window's timers that carry a mouse action on: the held jog
// button, the flick rotation of the view or the light, and the settle
// renders after the wheel and after resizing. The pause monitor and the
// start-up job have their own handlers (run_control.cpp, main_window.cpp).
#include <algorithm>

#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/main_window.h"
#include "app/mouse_modes.h"
#include "app/run_loop.h"
#include "app/window_helpers.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/gdi_window.h"
#include "tables/controller_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/view_state.h"

uint64_t g_repeat_timer_id = 0;

namespace {

// A tilt or light elevation that reaches its limit swings back.
double swing(double value, double step, double lo, double hi) {
  double v = value + step;
  // A step past either end is clamped and the sign of g_drag_steps turned, so the next tick moves
  // back: at 89 with limits 0 and 90, a step of 2.5 gives 90 and the tick after it 87.5.
  if (v > hi || v < lo) {
    v = std::clamp(v, lo, hi);
    g_drag_steps = -g_drag_steps;
  } else if (v == hi || v == lo) {
    // Landing exactly on a limit turns the motion too; otherwise the next tick would only be
    // clamped to the same value and the motion would stand still for one tick.
    g_drag_steps = -g_drag_steps;
  }
  return v;
}

// Works by whole turns, so steps larger than one turn are taken as well: 359 + 2.5 gives 1.5, and
// 1 - 2.5 gives 358.5.
double wrap_360(double a) {
  while (a >= 360.0) a -= 360.0;
  while (a < 0.0) a += 360.0;
  return a;
}

void repaint_view(WindowHandle w) {
  // Only the view's rectangle is repainted, and at once, so callers set the render flags and the
  // projection before they come here.
  invalidate_rect(w, &g_view_target.view_rect, true);
  update_window(w);
}

void jog_tick(WindowHandle w) {
  // is_cursor_in_rect tests g_cursor_pos, so the position is read afresh before the buttons are
  // compared.
  g_cursor_pos = screen_to_client(w, get_cursor_pos());
  g_jog.timer_id = set_timer(w, TIMER_JOG, 1, nullptr);
  const StatusLayout& L = g_status_layout;
  // Row r has code 2r+1 for minus and 2r+2 for plus, so y minus is 3 and y plus is 4; 0 means that
  // the cursor is on none of them.
  int32_t on = 0;
  for (int r = 0; r < 3; ++r) {
    const StatusRect& m = L.jog_minus[r];
    const StatusRect& p = L.jog_plus[r];
    if (is_cursor_in_rect({m.left, m.top, m.right, m.bottom})) on = 2 * r + 1;
    if (is_cursor_in_rect({p.left, p.top, p.right, p.bottom})) on = 2 * r + 2;
  }
  if (g_jog.code > 0 && on == g_jog.code) {
    // The jog speeds up while the button is held: the step grows by a half at each tick until it
    // reaches 1000.
    if (g_jog.step < 1000.0) g_jog.step += 0.5;
    // Undoes the button code: 4 gives row 1, the y axis, and being even it moves in the plus
    // direction.
    const int32_t row = (g_jog.code - 1) / 2;
    const int32_t sign = g_jog.code % 2 == 0 ? 1 : -1;
    const double unit = g_controller.unit > 0 ? g_controller.unit : 1000;
    double* axis = row == 0 ? &g_control_point.x : row == 1 ? &g_control_point.y : &g_control_point.z;
    // The step is cut to a whole number first, so 12.5 with a unit of 1000 moves the axis by
    // 0.012.
    const double moved = *axis + sign * static_cast<int32_t>(g_jog.step) / unit;
    *axis = static_cast<double>(to_controller_units(moved)) / unit;
    if (!g_batch_mode) {
      begin_window_drawing(w);
      draw_tool_position_cells(1);
      end_window_drawing(w);
    }
  } else if (g_jog.code > 0) {
    // Once the cursor has left the button, -1 fails both tests above, so later ticks neither move
    // the axis nor redraw the buttons.
    g_jog.code = -1;
    for (int r = 0; r < 3; ++r) {
      draw_status_button(w, L.jog_minus[r], "\t-", false);
      draw_status_button(w, L.jog_plus[r], "\t+", false);
    }
  }
}

void wheel_settle_tick(WindowHandle w) {
  const uint32_t rest = g_boundary_box ? 500 : 200;
  // A tick that comes too soon leaves the timer running, so the full render waits until the wheel
  // has rested.
  if (get_tick_count() - g_last_wheel_tick <= rest) return;
  kill_timer(w, TIMER_WHEEL_SETTLE);
  g_wheel_timer_id = 0;
  g_last_wheel_tick = 0;
  g_mouse_drag.wheel_pending = 0;
  g_view_zoomed_in = g_view_zoomed_out = g_view_moved = 0;
  g_view_changed_only = 1;
  g_render_request = 1;
  project_grid();
  // With the boundary box on and a view drag under way nothing is repainted here; the render
  // request stays set.
  if (!g_boundary_box) {
    repaint_view(w);
  } else if (!g_mouse_drag.view) {
    set_cursor_id(CURSOR_WAIT);
    repaint_view(w);
    update_cursor();
  }
}

void resize_settle_tick(WindowHandle w) {
  const uint32_t now = get_tick_count();
  if (now - g_resize_tick <= 350) return;
  set_cursor_id(CURSOR_WAIT);
  kill_timer(w, TIMER_RESIZE_SETTLE);
  g_resize_tick = now;
  g_render_request = 1;
  project_grid();
  // Lets note_resize start the timer again for the next resize.
  g_resize_settling = 0;
  g_status_redraw = 1;
  invalidate_rect(w, nullptr, true);
  update_window(w);
  update_cursor();
}

}  // namespace

void rotate_view_tick(WindowHandle w) {
  ViewState& v = g_view;
  const double step = g_drag_steps * 2.5;
  // Axis 1 turns round without end, while the tilt swings between 0 and 90 degrees. Two drag steps
  // make 5 degrees a tick.
  if (g_drag_axis == 1) v.angle_a = static_cast<float>(wrap_360(v.angle_a + step));
  else v.angle_b = static_cast<float>(swing(v.angle_b, step, 0.0, 90.0));
  g_view_changed_only = 1;
  g_render_request = 1;
  g_view_zoomed_in = 0;
  update_view_rotation();
  project_grid();
  repaint_view(w);
}

void rotate_light_tick(WindowHandle w) {
  ViewState& v = g_view;
  const double step = g_drag_steps * 2.5;
  if (g_drag_axis == 1) v.light_azimuth = wrap_360(v.light_azimuth + step);
  else v.light_elevation = swing(v.light_elevation, step, -90.0, 90.0);
  g_view_changed_only = 1;
  g_render_request = 1;
  // Turning the light does not move the grid on the screen, so it is projected again only when a
  // zoom is still marked.
  if (g_view_zoomed_in || g_view_zoomed_out) project_grid();
  g_view_zoomed_in = g_view_zoomed_out = 0;
  update_light_direction(g_drag_axis == 1 ? 1 : 2);
  repaint_view(w);
  // The light vector goes straight onto the window, so it has to follow the repaint, which would
  // cover it.
  if (!g_batch_mode) {
    begin_window_drawing(w);
    select_clip_rect(g_paint.dc, &g_view_target.view_rect);
    draw_light_vector(g_paint.dc, 0);
    end_window_drawing(w);
  }
}

void note_resize(WindowHandle window) {
  // Every call pushes the settle time on, but only the first one of a resize starts the timer.
  g_resize_tick = get_tick_count();
  if (g_resize_settling) return;
  g_resize_settling = 1;
  set_timer(window, TIMER_RESIZE_SETTLE, 50, nullptr);
}

// False tells the caller that the timer is not one of these; the result is 0 in either case.
bool handle_timer_message(WindowHandle window, WParam id, LParam, LResult* result) {
  *result = 0;
  switch (id) {
    case TIMER_JOG: jog_tick(window); return true;
    case TIMER_ROTATE_VIEW: rotate_view_tick(window); return true;
    case TIMER_ROTATE_LIGHT: rotate_light_tick(window); return true;
    case TIMER_WHEEL_SETTLE: wheel_settle_tick(window); return true;
    case TIMER_RESIZE_SETTLE: resize_settle_tick(window); return true;
    case TIMER_PAUSE_MONITOR: pause_monitor_tick(window); return true;
    default: return false;
  }
}
