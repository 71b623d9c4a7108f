// A main window of the window model that hands its mouse messages, popup
// commands and timers to the shell's mouse handling, on a small shaped work,
// with a fake clock. Commands of other areas are only recorded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../view/shaped_work.h"
#include "app/command_handlers.h"
#include "records/commands.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/main_window.h"
#include "app/mouse_modes.h"
#include "app/window_helpers.h"
#include "view/hand_work.h"
#include "platform/clock.h"
#include "platform/gdi_window.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/partial_redraw.h"
#include "view/status_panels.h"

namespace mousetest {

// Milliseconds of the fake clock. Time stands still unless a test adds to it, so timer tests do
// not depend on how fast they run.
inline int32_t g_now = 1000;
inline int32_t fake_clock() { return g_now; }
inline std::vector<uint32_t> g_commands;  // WM_COMMAND ids no mouse handler took

// A handler that returns true has put the message's result in r. A command nobody takes is
// recorded and ends here with 0, while other untaken messages, timers included, go on to
// def_window_proc.
inline LResult proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  LResult r = 0;
  switch (m) {
    case WM_PAINT:
      paint_main_view(w);
      return 0;
    case WM_COMMAND:
      if (handle_mouse_command(w, loword(wp), lp, &r)) return r;
      g_commands.push_back(loword(wp));
      return 0;
    case WM_TIMER:
      if (handle_timer_message(w, wp, lp, &r)) return r;
      break;
    default:
      if (handle_mouse_message(w, m, wp, lp, &r)) return r;
  }
  return def_window_proc(w, m, wp, lp);
}

// The screen point of a grid node.
inline Point node(int32_t c, int32_t r) {
  // The grid is stored row by row, and g_screen_grid holds all x values before all y values. Node
  // (12, 9) thus has its x at 9 * nx + 12 and its y cell_count entries later. The indices are not
  // range checked.
  const size_t i = static_cast<size_t>(r) * g_work_grid.nx + c;
  return {g_screen_grid[i], g_screen_grid[g_work_grid.cell_count + i]};
}

class MouseTest : public ::testing::Test {
 protected:
  WindowHandle w_ = nullptr;
  Rect client_{};

  void SetUp() override {
    g_now = 1000;
    set_clock_source_for_test(fake_clock);
    reset_window_system();
    reset_key_state();
    reset_settings();
    reset_display_options();
    reset_render_state();
    reset_mouse_view();
    reset_mouse_modes();
    reset_hand_work();
    reset_control_point();
    reset_status_panels();
    g_commands.clear();
    g_batch_mode = 0;
    g_mouse_mode = MOUSE_VIEW_ROTATE;
    g_controller.unit = 1000;
    g_boundary_box = 0;  // each drag step renders (the box preview has its own tests)
    g_controller.stop_option = 1;
    WindowClass wc;
    wc.name = "MouseTest";
    wc.proc = proc;
    register_class(wc);
    w_ = create_window("MouseTest", "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 820, 640, nullptr, nullptr,
                       nullptr);
    ASSERT_NE(w_, nullptr);
    g_main_window = w_;
    client_ = get_client_rect(w_);
    set_default_status_layout();
    ASSERT_TRUE(view_fixture::make_shaped_work(60, 40, 1.0));
    view_fixture::set_up_view(client_.width(), client_.height(), 315, 45, 0, 1);
    set_view_rect({140, 15, client_.right, client_.bottom});
    // The origin is the middle of the view rectangle, the same pixel as cx() and cy(), plus half a
    // pixel. With a right edge of 800 it would be 470.5.
    g_view.origin[0] = (140 + client_.right) / 2 + 0.5;
    g_view.origin[1] = (15 + client_.bottom) / 2 + 0.5;
    fit_view_to_window();
    // Must follow the fit, because node() reads the screen points computed here.
    project_grid();
    g_render_hooks.draw_axis_triad = nullptr;
    g_render_hooks.draw_tool_on_view = nullptr;
    wire_mouse_hooks();
    g_mouse_popup_menu = create_popup_menu();
    append_menu(g_mouse_popup_menu, 0, MOUSE_CMD_MEASURE, "m");
    // Draws the first image before the test body starts, so later pixel comparisons have a
    // finished picture to compare with.
    g_render_request = 1;
    redraw_view_area(w_);
    pump();
  }

  void TearDown() override {
    set_popup_menu_responder(nullptr);
    // The surface is released while w_ is still a window, before the window system is reset.
    release_window_surface(w_);
    reset_window_system();
    reset_key_state();
    reset_mouse_modes();
    reset_hand_work();
    reset_mouse_view();
    reset_render_state();
    reset_work_grid();
    g_main_window = nullptr;
    g_mouse_popup_menu = nullptr;
    g_batch_mode = 0;
    set_clock_source_for_test(nullptr);
  }

  int32_t cx() const { return (140 + client_.right) / 2; }
  int32_t cy() const { return (15 + client_.bottom) / 2; }

  // The cursor is placed in screen coordinates, whereas send() packs client coordinates into the
  // message.
  void at(int x, int y) { set_cursor_pos(client_to_screen(w_, Point{x, y})); }
  void send(uint32_t m, int x, int y, WParam wp = 0) { send_message(w_, m, wp, make_lparam(x, y)); }
  void press(int x, int y) {
    at(x, y);
    // Cursor and key state change before the message goes out, so a handler that polls them sees
    // the same state as the message tells.
    set_key_down(VK_LBUTTON, true);
    send(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  }
  void move(int x, int y) {
    at(x, y);
    // No button flag is passed here: during a drag the held button shows only in the key state set
    // by press().
    send(WM_MOUSEMOVE, x, y);
  }
  void release(int x, int y) {
    at(x, y);
    set_key_down(VK_LBUTTON, false);
    send(WM_LBUTTONUP, x, y);
  }
  void click(int x, int y) {
    press(x, y);
    release(x, y);
  }
  void right_press(int x, int y) {
    at(x, y);
    set_key_down(VK_RBUTTON, true);
    send(WM_RBUTTONDOWN, x, y, MK_RBUTTON);
  }
  void right_release(int x, int y) {
    at(x, y);
    set_key_down(VK_RBUTTON, false);
    send(WM_RBUTTONUP, x, y);
  }
  void wheel(int16_t delta) {
    // The delta travels in the high word. Going through uint16_t stops the sign from spreading:
    // -120 becomes 0xFF88 and then 0xFF880000.
    send_message(w_, WM_MOUSEWHEEL, static_cast<WParam>(static_cast<uint16_t>(delta)) << 16, 0);
  }
  // Dispatches whatever is due now (posted messages, paints, timers).
  void pump() {
    Msg m;
    // The guard ends the loop after 10000 messages, so a window that keeps producing new ones
    // cannot hang the test.
    for (int guard = 0; guard < 10000 && peek_message(&m, nullptr, 0, 0, PM_REMOVE); ++guard) dispatch_message(&m);
  }
  void advance(int32_t ms) {
    // The clock moves in one jump, so handlers run by the pump see the final time and none in
    // between.
    g_now += ms;
    pump();
  }
  static Point centre_of(const StatusRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  double height_sum() const {
    double s = 0;
    for (size_t i = 0; i < g_work_grid.cell_count; ++i) s += g_work_grid.z[i];
    return s;
  }
  int paint_cells() const {
    int n = 0;
    // Counts cells by the lowest attribute bit, the paint bit, whatever the other bits hold: 3
    // adds one, 2 adds nothing.
    for (size_t i = 0; i < g_work_grid.cell_count; ++i) n += g_work_grid.attr[i] & 1;
    return n;
  }
};

}  // namespace mousetest
