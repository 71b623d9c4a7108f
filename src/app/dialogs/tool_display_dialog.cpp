/*
 * Turns mouse and button input into changes of the next tool and the spindle tool, and asks the
 * tool window painter to redraw what changed. WM_INITDIALOG must come first: it subclasses the
 * picture surface and computes the rectangles used for hit tests. Input on the surface is passed
 * to the dialog procedure, which steps g_next_tool around the pots; a click on the centre pot then
 * brings that tool into the spindle. An arrow held down is repeated by a timer, with its state in
 * g_repeat until the button is released or the mouse leaves the arrow.
 */
#include "app/dialogs/tool_display_dialog.h"

#include <cstdlib>
#include <string>

#include "app/dialogs/file_dialogs.h"
#include "app/command_line.h"
#include "app/message_file.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "ncout/editor_link.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "platform/gdi_window.h"
#include "view/colors.h"
#include "view/tool_window.h"

int32_t g_tool_dialog_repaint = 0;
Rect g_tool_arrow_rects[2];
ToolDisplayHooks g_tool_display_hooks;

namespace {

constexpr int IDC_FIRST = 1016, IDC_EDITOR = 1015, IDC_CHANGE = 1017;
constexpr uint64_t kRepeatTimer = 5;

const DialogControlTemplate kControls[] = {
    // First, so that the buttons lie above it; sized to the client area at
    // WM_INITDIALOG.
    {ControlKind::Custom, IDC_TOOL_SURFACE, 0, 0, 520, 116, "", nullptr, 0},
    {ControlKind::PushButton, IDC_FIRST, 4, 4, 30, 12, "先頭", "1-st", WS_TABSTOP},
    {ControlKind::PushButton, IDC_EDITOR, 38, 4, 30, 12, "編集", "Editor", WS_TABSTOP},
    {ControlKind::PushButton, IDC_CHANGE, 72, 4, 30, 12, "変更", "Change", WS_TABSTOP},
};

// Direction 0 means that no arrow is held, which painting, the timer and the mouse handlers test.
// The ticks count timer messages since the press and decide when repeating starts.
struct RepeatState {
  int32_t direction = 0;  // 1 forward, -1 backward
  int32_t ticks = 0;
};
RepeatState g_repeat;

// At least 1, so that a table without pots still gives a range to wrap in.
int32_t pots() { return g_tool_table.pot_count > 0 ? g_tool_table.pot_count : 1; }
bool temporary_tool() { return g_current_tool.temporary != 0; }

// The edges do not count: with left 10 and right 20, x hits from 11 to 19.
bool strictly_inside(const Rect& r, int x, int y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }

// For a client area of 1040 by 232, w is 95, the five columns start at 942, 847, 752, 657 and 562,
// the upper row ends at 97 and the lower one begins at 135. Pots 0 to 4 run from right to left
// above, 10 to 6 from right to left below. Pot 5 stands alone to their left, 92 high and centred
// on the middle line.
void compute_layout(WindowHandle dialog) {
  const Rect c = get_client_rect(dialog);
  const int L = c.left, T = c.top, R = c.right, B = c.bottom;
  g_tool_window_rect = {L + 5, T + 5, L + 2 * (B - T) / 3 - 5, B - 5};
  const int w = R / 11 + 1;
  auto col = [&](int m) { return R - w - 3 - m * w; };
  const int upper_bottom = B / 2 - B / 12, lower_top = B / 2 + B / 12;
  for (int m = 0; m < 5; ++m) {
    g_pot_rects[m] = {col(m), 5, col(m) + w - 2, upper_bottom};
    g_pot_rects[10 - m] = {col(m), lower_top, col(m) + w - 2, B - 5};
  }
  const int h = upper_bottom - 5;
  g_pot_rects[5] = {col(4) - w, B / 2 - h / 2, col(4) - 2, B / 2 - h / 2 + h};
  g_tool_arrow_rects[0] = {col(4) + 4, upper_bottom + 3, col(4) + w - 6, lower_top - 2};
  g_tool_arrow_rects[1] = {col(3) + 4, upper_bottom + 3, col(3) + w - 6, lower_top - 2};
  // The three buttons share the gap between the rows with the arrows, under
  // the three outer columns, so that they cover no picture.
  const int ids[3] = {IDC_FIRST, IDC_EDITOR, IDC_CHANGE};
  for (int m = 2, i = 0; m >= 0; --m, ++i)
    if (WindowHandle b = get_dlg_item(dialog, ids[i]))
      move_window(b, col(m) + 2, upper_bottom + 3, w - 6, lower_top - upper_bottom - 5, false);
}

void paint_magazine() { paint_tool_window(2); }

WindowProc g_surface_base_proc = nullptr;

// Clicks, moves and the wheel on the picture area are the dialog's: the
// area lies at the client origin, so the coordinates stay as they are.
LResult surface_proc(WindowHandle w, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
      if (WindowHandle dialog = get_parent(w)) return send_message(dialog, message, wparam, lparam);
      return 0;
    default:
      return g_surface_base_proc ? g_surface_base_proc(w, message, wparam, lparam) : def_window_proc(w, message, wparam, lparam);
  }
}

void attach_surface(WindowHandle dialog) {
  WindowHandle surface = get_dlg_item(dialog, IDC_TOOL_SURFACE);
  if (!surface) return;
  const Rect c = get_client_rect(dialog);
  move_window(surface, 0, 0, c.width(), c.height(), false);
  WindowProc old = set_window_proc(surface, surface_proc);
  // Kept only if it is another procedure: storing surface_proc itself would make its default
  // branch call itself without end.
  if (old != surface_proc) g_surface_base_proc = old;
}

void set_next(int32_t tool) {
  g_next_tool = tool;
  g_pending_tool = tool;
  paint_magazine();
}

// Goes pot by pot with a repaint and a pause after each, so that the magazine is seen turning. The
// thread is blocked meanwhile: five steps at 100 ms take at least half a second. Zero steps do
// nothing.
void turn(int32_t steps, uint32_t pause_ms) {
  const int32_t one = steps > 0 ? 1 : -1;
  for (int32_t s = 0; s != steps; s += one) {
    set_next(step_tool_number(g_next_tool, one, pots()));
    platform_sleep(pause_ms);
  }
}

void stop_repeat(WindowHandle dialog) {
  kill_timer(dialog, kRepeatTimer);
  // Cleared as well as the timer, because a WM_TIMER already queued may still arrive; direction 0
  // makes the handler ignore it.
  g_repeat = RepeatState{};
  draw_tool_arrow(0, false);
  draw_tool_arrow(1, false);
}

void make_next_tool_current() {
  if (g_run_paused == 1 || g_next_tool == g_spindle_tool) return;
  // The tool number is used directly as the index into the table, so its range is checked before
  // the entry is read. A pot without a defined tool leaves the spindle as it is.
  if (g_next_tool < 1 || g_next_tool >= static_cast<int32_t>(g_tool_table.tools.size()) ||
      !g_tool_table.tools[g_next_tool].defined)
    return;
  g_spindle_tool = g_next_tool;
  select_current_tool(g_spindle_tool, 1, 0.0);
  select_current_tool(g_spindle_tool, 0, g_settings.define.pitch_work);
  if (g_settings.define.sound && g_tool_display_hooks.tool_change_sound) g_tool_display_hooks.tool_change_sound();
  // The selection comes before both repaints, so that they can show the new tool.
  paint_tool_window(1);
  if (g_tool_display_hooks.refresh_main_window) g_tool_display_hooks.refresh_main_window();
}

void left_button_down(WindowHandle dialog, int x, int y) {
  if (temporary_tool()) return;
  if (strictly_inside(g_tool_window_rect, x, y)) {
    // Each click on the large picture moves to the next of three zoom steps: 0, 1, 2, then 0
    // again.
    g_tool_view_zoom = (g_tool_view_zoom + 1) % 3;
    paint_tool_window(1);
    return;
  }
  const Rect& centre = g_pot_rects[TOOL_WINDOW_READY_POT];
  if (!strictly_inside(centre, x, y)) {
    for (int m = 0; m < 5; ++m) {
      const Rect& upper = g_pot_rects[m];
      if (x <= upper.left || x >= upper.right) continue;
      // The distance from the centre: 1 for the column beside it (m 4), 5 for the outermost (m 0).
      // Upper pots turn backward and lower ones forward. With tool 3 next of 20, the outermost
      // upper pot steps through 2, 1, 20 and 19 to 18.
      const int k = 5 - m;
      if (y < upper.bottom) {
        turn(-k, 100);
        return;
      }
      if (y > g_pot_rects[10 - m].top) {
        turn(k, 100);
        return;
      }
      break;  // the gap between the rows holds the arrows
    }
  }
  for (int a = 0; a < 2; ++a)
    if (strictly_inside(g_tool_arrow_rects[a], x, y)) {
      g_repeat.direction = a == 1 ? 1 : -1;
      g_repeat.ticks = 0;
      draw_tool_arrow(a, true);
      // The first step is made at the press itself, so that a short click moves exactly one pot;
      // the timer only adds the repeats.
      set_next(step_tool_number(g_next_tool, g_repeat.direction, pots()));
      set_timer(dialog, kRepeatTimer, 10, nullptr);
      return;
    }
  if (strictly_inside(centre, x, y)) make_next_tool_current();
}

bool busy() { return g_tool_display_hooks.main_window_busy && g_tool_display_hooks.main_window_busy(); }

}  // namespace

// Works on a zero-based number, because the remainder wraps to 0. From tool 1 of 20, one step back
// gives -1 % 20 = -1, which is raised to 19 and returned as 20. A pot count below 1 is taken as 1,
// which avoids a division by zero.
int32_t step_tool_number(int32_t tool, int32_t steps, int32_t pot_count) {
  if (pot_count < 1) pot_count = 1;
  int32_t t = (tool - 1 + steps) % pot_count;
  if (t < 0) t += pot_count;
  return t + 1;
}

// The template is static, so the address handed over stays valid after the return.
void register_tool_display_template() {
  // Wide enough that the dimension and arbor columns end before the centre
  // pot: the pots take the right six elevenths.
  static const DialogTemplate t = {IDD_TOOL_DISPLAY, 0, 0, 520, 116, "工具表示", nullptr,
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, kControls,
                                   sizeof kControls / sizeof kControls[0]};
  register_dialog_template(&t);
}

int64_t tool_display_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG:
      g_tool_view_zoom = 0;
      g_repeat = RepeatState{};
      g_tool_dialog_repaint = 0;
      attach_surface(dialog);
      compute_layout(dialog);
      return 1;
    case WM_PAINT:
      // Validated first, because the painter need not go through a paint DC of this dialog; an
      // area left invalid would bring WM_PAINT again and again.
      validate_rect(dialog, nullptr);
      // While an arrow is held, set_next paints the magazine itself, and a full repaint here would
      // draw the pressed arrow raised.
      if (g_repeat.direction != 0) return 1;
      if (g_tool_dialog_repaint == 0) {
        paint_tool_window(3);
        draw_tool_arrow(0, false);
        draw_tool_arrow(1, false);
      } else {
        // A partial request holds for one paint only; the reset to 0 makes the next one complete
        // again.
        paint_tool_window(g_tool_dialog_repaint);
        g_tool_dialog_repaint = 0;
      }
      return 1;
    case WM_CLOSE:
      // Cleared before the hook runs, so that the menu can be updated from the new value.
      g_settings.save.view_t = 0;
      if (g_tool_display_hooks.menu_checks) g_tool_display_hooks.menu_checks();
      end_dialog(dialog, 0);
      return 1;
    case WM_LBUTTONDOWN:
      // The cast to int16_t keeps the sign of coordinates left of or above the client area.
      left_button_down(dialog, static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF));
      return 1;
    case WM_TIMER:
      if (wparam != kRepeatTimer || g_repeat.direction == 0) return 0;
      // Ticks 0 to 4 come at 10 ms and only measure the delay. Tick 5 slows the timer to 50 ms,
      // and from tick 6 on each one moves a pot.
      if (g_repeat.ticks == 5) set_timer(dialog, kRepeatTimer, 50, nullptr);
      if (g_repeat.ticks > 5) set_next(step_tool_number(g_next_tool, g_repeat.direction, pots()));
      // Falls back to 200, not 0, so that the count stays bounded without passing through the
      // starting delay again.
      if (++g_repeat.ticks > 1000) g_repeat.ticks = 200;
      return 1;
    case WM_LBUTTONUP:
      if (g_repeat.direction != 0) stop_repeat(dialog);
      return 1;
    case WM_MOUSEMOVE: {
      if (temporary_tool()) return 1;
      const int x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
      if (g_repeat.direction != 0) {
        // The release may happen over another window and never arrive here, so leaving the arrow
        // also ends the repeat.
        if (!strictly_inside(g_tool_arrow_rects[g_repeat.direction > 0 ? 1 : 0], x, y)) stop_repeat(dialog);
      } else if (get_foreground_window() != dialog && !busy()) {
        // Wheel messages go to the window with the focus, so hovering is enough to turn the
        // magazine by wheel.
        set_focus(dialog);
      }
      return 1;
    }
    case WM_MOUSEWHEEL: {
      if (temporary_tool() || busy()) return 1;
      const int delta = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
      // One step for each full notch, and at least one for a finer movement: 240 gives 2, -120
      // gives -1, -30 gives -1.
      const int steps = std::abs(delta) >= WHEEL_DELTA ? delta / WHEEL_DELTA : (delta < 0 ? -1 : 1);
      g_next_tool = step_tool_number(g_next_tool, steps, pots());
      paint_magazine();
      return 1;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      if (id == IDCANCEL) return tool_display_dialog_proc(dialog, WM_CLOSE, 0, 0);  // the frame's close box
      if (id == IDC_FIRST && !temporary_tool()) {
        // Takes the shorter way round to tool 1. With 20 pots, tool 15 goes 20 - 15 + 1 = 6 steps
        // forward over 20, and tool 5 goes 4 steps back.
        if (g_next_tool > 1) turn(pots() - g_next_tool < g_next_tool ? pots() - g_next_tool + 1 : 1 - g_next_tool, 50);
        // Set separately, because turn is not called when tool 1 is already next.
        g_pending_tool = 1;
        return 1;
      }
      if (id == IDC_EDITOR && !temporary_tool()) {
        const std::string& editor = g_settings.exec_editor.exec_program;
        if (!g_tool_table.atl_path.empty()) open_file_with_program(dialog, editor, g_tool_table.atl_path);
        if (!g_tool_table.path.empty()) open_file_with_program(dialog, editor, g_tool_table.path);
        return 1;
      }
      if (id == IDC_CHANGE) {
        // Local copies, so that leaving the file box without a choice changes neither the stored
        // folder nor the table path.
        std::string folder = g_settings.table.target_ttl_dir, path;
        if (choose_open_file(dialog, 0, folder, path) != 1) return 1;
        g_settings.table.target_ttl_dir = folder;
        // Must be set before read_tool_table, which is given no path.
        g_tool_table.path = path;
        read_tool_table();
        if (g_tool_display_hooks.update_title) g_tool_display_hooks.update_title();
        if (g_settings.define.sound && g_tool_display_hooks.table_change_sound)
          g_tool_display_hooks.table_change_sound();
        invalidate_rect(dialog, nullptr, true);
        if (g_tool_display_hooks.refresh_main_window) g_tool_display_hooks.refresh_main_window();
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

WindowHandle tool_display_surface(WindowHandle dialog) {
  if (!is_dialog(dialog) || dialog_template_of(dialog) != IDD_TOOL_DISPLAY) return nullptr;
  return get_dlg_item(dialog, IDC_TOOL_SURFACE);
}

// Draws into the DC of a paint in progress if the hook supplies one, otherwise into a window DC of
// its own. Batch mode and a missing window draw nothing.
void draw_tool_arrow(int arrow, bool pressed) {
  if (g_batch_mode == 1 || arrow < 0 || arrow > 1) return;
  DeviceContext* dc = g_tool_window_hooks.paint_dc ? g_tool_window_hooks.paint_dc() : nullptr;
  DeviceContext own;
  if (!dc) {
    WindowHandle w = g_tool_window_hooks.window ? g_tool_window_hooks.window() : nullptr;
    if (!w) return;
    own = get_window_dc(w);
    dc = &own;
  }
  if (g_color_hooks.main_font) select_font(*dc, g_color_hooks.main_font());
  // The tab before the arrow text makes draw_status_text centre it in the strip.
  draw_status_text(*dc, g_tool_arrow_rects[arrow], arrow == 0 ? "\t<<\t" : "\t>>\t", pressed ? SBT_SUNKEN : SBT_POPOUT);
}

WindowHandle create_tool_display_dialog(WindowHandle owner) {
  register_tool_display_template();
  return create_dialog(IDD_TOOL_DISPLAY, owner, tool_display_dialog_proc, 0);
}
