// The mouse in the main window. Everything runs on the UI thread from the
// window procedure; the desktop backend only queues the messages and keeps
// the cursor position and the button state current.
#include "app/mouse_modes.h"
#include "app/companion_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_handlers.h"
#include "records/commands.h"
#include "app/control_point.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/command_line.h"
#include "app/sounds.h"
#include "app/window_helpers.h"
#include "view/hand_work.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "ncout/editor_link.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/gdi_window.h"
#include "platform/menu.h"
#include "app/nc_commands.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_grid.h"

// Of the run control (run_loop.h, whose run-command constants clash with
// the command vocabulary of commands.h).
extern int32_t g_external_wait;
void go_key_pressed(WindowHandle window);
void stop_paused_run(WindowHandle window, int32_t from_cell);
// Timer identifiers of the main window. They differ so that a jog, a turning view and the wheel
// can each be stopped without touching the others.
enum : int32_t { TIMER_JOG = 1, TIMER_ROTATE_VIEW = 2, TIMER_ROTATE_LIGHT = 3, TIMER_WHEEL_SETTLE = 4 };

// What the held button is doing. A press sets one of the flags, moves act on it and the release
// clears it.
MouseDrag g_mouse_drag;
// The zoom rectangle in client coordinates. While started is 0 the moves only show the start
// cursor.
BoxZoom g_box_zoom;
// The code is 0 for no jog, otherwise 2 * row + 1 for minus and 2 * row + 2 for plus, so 1 to 6.
JogState g_jog;
// Zero means that no settle timer runs; on_mouse_wheel starts one only then.
uint64_t g_wheel_timer_id = 0;
uint32_t g_last_wheel_tick = 0;
uint32_t g_button_up_tick = 0;
// The small dialog opened by a right click on the origin mark, valid while g_info_box_open is 1.
WindowHandle g_info_box = nullptr;
int32_t g_info_box_open = 0;
// The program line found by the last NC search, handed to the status panel through a hook.
std::string g_shown_block_text;

namespace {

// Cursor resources of the modes and the held tools.
enum : int32_t {
  CUR_NC_SEARCH = 240,  // also brush, spatula and the watch modes in the popup
  CUR_GRINDER = 241,
  CUR_VIEW_ZOOM = 243,
  CUR_HERA_DOWN = 244,
  CUR_VIEW_PAN = 245,
  CUR_PAPER = 246,
  CUR_VIEW_ROTATE = 247,
  CUR_MEASURE = 248,
  CUR_WELDING = 249,
  CUR_BOX_START = 250,
  CUR_BOX_LEFT_UP = 251,
  CUR_BOX_RIGHT_DOWN = 252,
  CUR_BOX_RIGHT_UP = 253,
  CUR_BOX_LEFT_DOWN = 254,
  CUR_BRUSH_DOWN = 255,
  CUR_LIGHT = 257,
  CUR_WATCH_LEVEL = 265,
  CUR_WATCH_CELL = 266,
};

// Distance (|dx| + |dy|) within which a right click hits the work-origin mark.
constexpr int32_t kOriginMarkReach = 20;
// A release this soon after the last turning step keeps the view turning.
constexpr uint32_t kFlickMs = 75;
// The tick of the last step of this view drag that turned the view: steps
// too small to turn it (the hand coming to rest) do not keep a flick alive.
uint32_t g_last_turn_tick = 0;
// Whether this drag has turned the view at all. The tick above outlives a drag, so alone it could
// make a quick click after a turn look like a flick.
bool g_drag_turned = false;

Rect to_rect(const StatusRect& r) { return {r.left, r.top, r.right, r.bottom}; }
bool in_cell(const StatusRect& r) { return is_cursor_in_rect(to_rect(r)) == 1; }
bool sound_on() { return g_settings.define.sound != 0; }
bool has_work() { return g_work_grid.state > 0; }
// The view modes are numbered above 10 and the hand tools and picks below it; the light lies
// outside both groups for this test.
bool view_mode(int32_t m) { return m > 10 && m != MOUSE_LIGHT; }
// The high bit tells that the key is down; the low bit is the toggle state and must not count.
bool key_down(int vk) { return (get_key_state(vk) & 0x8000) != 0; }
// A setting, not a key: with it on, the buttons and Ctrl held at the moment decide between
// turning, moving and zooming.
bool move_switch_down() { return g_settings.mouse.move_switch == 1; }
Point client_cursor(WindowHandle w) { return screen_to_client(w, get_cursor_pos()); }

// The drags that end in stroke_release, in contrast to those of the view and the light.
bool hand_or_pick_held() {
  const MouseDrag& d = g_mouse_drag;
  return d.measure || d.watch || d.welding || d.grinder || d.paper || d.brush || d.hera;
}

bool anything_held() { return g_mouse_drag.view || g_mouse_drag.light || hand_or_pick_held(); }

// Only the left and top edges are tested, since the status cells lie to the left and above.
bool in_view_area(Point p) {
  const Rect& v = g_view_target.view_rect;
  return p.x > v.left && p.y > v.top;
}

// Only the capture this window holds is given back: another window that
// took it keeps it.
void release_own_capture(WindowHandle w) {
  if (get_capture() == w) release_capture();
}

// Drawing on the window outside WM_PAINT, kept inside the view area.
struct ViewDrawing {
  // The destructor ends the drawing, so begin and end stay paired on every way out. g_paint.dc is
  // usable only between the two.
  explicit ViewDrawing(WindowHandle w) : window(w) {
    begin_window_drawing(w);
    select_clip_rect(g_paint.dc, &g_view_target.view_rect);
  }
  ~ViewDrawing() { end_window_drawing(window); }
  WindowHandle window;
};

// The update makes the window paint at once, so the new image is on screen before the caller goes
// on.
void repaint_view(WindowHandle w) {
  invalidate_rect(w, &g_view_target.view_rect, true);
  update_window(w);
}

void draw_box_preview(WindowHandle w) {
  if (!g_boundary_box || g_batch_mode) return;
  ViewDrawing d(w);
  draw_work_boundary_box(g_paint.dc);
}

void draw_light_preview(WindowHandle w, int32_t wide) {
  if (g_batch_mode) return;
  ViewDrawing d(w);
  draw_light_vector(g_paint.dc, wide);
}

void status_cells(WindowHandle w, void (*draw)()) {
  if (g_batch_mode) return;
  begin_window_drawing(w);
  draw();
  end_window_drawing(w);
}

// The drawing function takes no argument and reads the mode from the global, which therefore has
// to be set first. In batch mode it is set although nothing is drawn.
void show_block_status(WindowHandle w, int32_t mode) {
  g_block_status_mode = mode;
  status_cells(w, draw_block_status);
}

// Post a command of another area, as a press on its cell does.
void post_command(WindowHandle w, uint32_t id) { post_message(w, WM_COMMAND, make_wparam(id, 0), 0); }

// The command is posted, not called: it runs after this mouse message has ended, and the pressed
// look is drawn before it starts. A view still turning from a flick is stopped first.
void press_and_post(WindowHandle w, const StatusRect& cell, const char* en, const char* ja, uint32_t id) {
  stop_repeat_timer(w, g_repeat_timer_id);
  draw_status_button(w, cell, lang_text(en, ja), true);
  post_command(w, id);
}

const SoundImage* sound_by_name(const char* name) {
  struct Named {
    const char* name;
    const SoundImage* image;
  };
  static const Named table[] = {
      {"hera1.wav", &g_sound_hera1},     {"hera2.wav", &g_sound_hera2},   {"hake.wav", &g_sound_hake},
      {"welding.wav", &g_sound_welding}, {"paper.wav", &g_sound_paper},   {"grinder1.wav", &g_sound_grinder1},
      {"grinder2.wav", &g_sound_grinder2}, {"touch.wav", &g_sound_touch}, {"workset.wav", &g_sound_workset},
  };
  if (!name) return nullptr;
  for (const Named& n : table)
    if (std::strcmp(n.name, name) == 0) return n.image;
  return nullptr;
}

// Also serves as the sound hook of the hand tools. Sound switched off or an unknown name makes it
// do nothing.
void play_named(const char* name, int32_t loop) {
  if (!sound_on()) return;
  const SoundImage* s = sound_by_name(name);
  if (!s) return;
  if (loop) play_sound_loop(*s);
  else play_sound_async(*s);
}

// ------------------------------------------------------------- popup

bool popup_mode(uint32_t id, int32_t* mode) {
  // An identifier that is not in the popup leaves *mode untouched and returns false, which is how
  // handle_mouse_command passes on commands that are not its own.
  switch (id) {
    case MOUSE_CMD_MEASURE: *mode = MOUSE_MEASURE; return true;
    case MOUSE_CMD_WELDING: *mode = MOUSE_WELDING; return true;
    case MOUSE_CMD_GRINDER: *mode = MOUSE_GRINDER; return true;
    case MOUSE_CMD_PAPER: *mode = MOUSE_PAPER; return true;
    case MOUSE_CMD_NC_SEARCH: *mode = MOUSE_NC_SEARCH; return true;
    case MOUSE_CMD_BRUSH: *mode = MOUSE_BRUSH; return true;
    case MOUSE_CMD_HERA: *mode = MOUSE_HERA; return true;
    case MOUSE_CMD_WATCH_LEVEL: *mode = MOUSE_WATCH_LEVEL; return true;
    case MOUSE_CMD_WATCH_CELL: *mode = MOUSE_WATCH_CELL; return true;
    case MOUSE_CMD_VIEW: *mode = MOUSE_VIEW_ROTATE; return true;
    case MOUSE_CMD_LIGHT: *mode = MOUSE_LIGHT; return true;
    default: return false;
  }
}

// ------------------------------------------------------------- NC search

// Line n (from 1) of the program as the built-in reader reads it (pieces of
// at most 255 characters count as lines), and the characters before it.
bool read_program_line(int32_t n, std::string* text, long* offset) {
  // Binary mode keeps the carriage returns, so the counted characters match positions in the file.
  // In text mode on Windows the offset would fall short by one for each line before the one
  // sought.
  FILE* f = std::fopen(g_nc_path.c_str(), "rb");
  if (!f) return false;
  char buf[256];
  long before = 0;
  bool found = false;
  for (int32_t i = 1; std::fgets(buf, sizeof buf, f); ++i) {
    // The test comes before the sum, so the line itself is not counted. For n = 3 after "G90\r\n"
    // and "G0X1\r\n" the offset is 5 + 6 = 11.
    if (i == n) {
      *text = buf;
      found = true;
      break;
    }
    before += static_cast<long>(std::strlen(buf));
  }
  std::fclose(f);
  *offset = before;
  // Past the end of the file the result is false and the offset is the number of characters read.
  // If the file does not open, the caller's offset keeps its value.
  return found;
}

// Gives the blinking its pace: the sound takes its own time, and without sound a tenth of a second
// passes instead.
void blink_pause(bool sound) {
  if (sound) play_sound_sync(g_sound_pi);
  else platform_sleep(100);
}

// Shows the program line that cut the picked spot. The pick leaves the line number in
// g_picked_nc_line; the text is then fetched, the editor moved to that line and the status row
// blinked. All waits are on the UI thread, so the window stands still meanwhile.
void nc_search(WindowHandle w) {
  set_cursor_id(CUR_NC_SEARCH);
  // The reference model is loaded only when a search first needs it; afterwards g_basic_grid is
  // set and the load is skipped.
  if (!g_basic_grid && !g_basic_model_path.empty()) load_reference_model(w, g_basic_model_path.c_str(), &g_basic_grid);
  pick_point_on_model(w);
  if (g_nc_path.empty()) return;
  if (!g_work_grid.allocated) {
    show_block_status(w, BLOCK_STATUS_PROGRAM);
    return;
  }
  // Three cases: the special value means that nothing was picked, 0 that the spot belongs to no
  // line, and any other number is a line whose sign only changes the blinking.
  const int32_t n = g_picked_nc_line;
  if (n == NO_PICKED_NC_LINE) {
    show_block_status(w, BLOCK_STATUS_DASH);
    return;
  }
  if (n == 0) {
    show_block_status(w, BLOCK_STATUS_PROGRAM);
    return;
  }
  const int32_t line = n < 0 ? -n : n;
  long offset = 0;
  // The run's own file stays as it is: the line is read through a second
  // handle, so a paused run goes on exactly where it was.
  if (g_nc_reader_kind < 0) {
    std::string text;
    if (read_program_line(line, &text, &offset)) g_shown_block_text = text;
    else g_shown_block_text.clear();
    // The offset is of use only to an editor plug-in with a jump2 entry; otherwise 0 is passed on
    // with the line.
    if (!g_editor_plugin.jump2) offset = 0;
  } else {
    // With a reader plug-in the text is not read here; the status panel takes the motion where the
    // skip stopped.
    advance_reader_plugin_to_line(line);
  }
  const bool sound = sound_on();
  if (sound) play_sound_sync(g_sound_pi);
  if (g_editor.found) jump_editor_to_line(g_editor.kind, line, static_cast<int32_t>(offset));
  show_block_status(w, BLOCK_STATUS_SEARCH);
  platform_sleep(100);
  if (n < 0) platform_sleep(100);
  // A positive number blinks twice; a negative one is shown for another tenth of a second and
  // blinks once.
  for (int k = 0; k < (n > 0 ? 2 : 1); ++k) {
    show_block_status(w, BLOCK_STATUS_EMPTY);
    blink_pause(sound);
    show_block_status(w, BLOCK_STATUS_SEARCH);
  }
}

// ------------------------------------------------------------- cells

void data_exchange(WindowHandle w, bool get) {
  // The get and put entries share one signature, so one call serves both directions. A missing
  // entry or a plug-in result of 0 leaves the button without any reaction.
  const PluginEntry entry = get ? g_sync_plugin.get : g_sync_plugin.put;
  if (!entry || g_sync_plugin.result == 0) return;
  const StatusRect& cell = get ? g_status_layout.get_button : g_status_layout.put_button;
  const char* text = get ? "\tGET" : "\tPUT";
  draw_status_button(w, cell, text, true);
  static float exchange[200 * 3];
  // Row r of the buffer is work offset r + 1, three floats to a row: exchange[5] is axis 2 of
  // g_work_offsets[2].
  if (!get)
    for (int r = 0; r < 200; ++r)
      for (int k = 0; k < 3; ++k) exchange[r * 3 + k] = static_cast<float>(g_work_offsets[r + 1][k]);
  int changed = 0;
  ToolOffsetMemory& o = g_tool_offsets;
  // The tool offsets go as pointers to element 1 of the program's own tables, so the plug-in works
  // on them directly. The work offsets need the buffer because the plug-in takes floats.
  reinterpret_cast<vx_sync_exchange_fn>(entry)(&o.d_geometry[1], &o.d_wear[1], &o.h_geometry[1], &o.h_wear[1],
                                                exchange, &changed);
  if (get) {
    for (int r = 0; r < 200; ++r)
      for (int k = 0; k < 3; ++k) g_work_offsets[r + 1][k] = exchange[r * 3 + k];
    // The values in memory are taken over in either case; the flag only decides whether the table
    // file is rewritten.
    if (changed != 0) {
      rewrite_ctl_tool_offsets(0);
      rewrite_ctl_tool_offsets(1);
      rewrite_ctl_work_offsets();
    }
  }
  // Keeps the button visibly pressed even when the exchange is very quick.
  platform_sleep(100);
  draw_status_button(w, cell, text, false);
}

// Each button is a toggle that falls back to STOP_NORMAL. From STOP_NORMAL a press on M01 gives
// STOP_M01 and a second press gives STOP_NORMAL again. The posted command is the one of the
// resulting state, not of the button.
void set_stop_option(WindowHandle w, int32_t mode) {
  int32_t& s = g_controller.stop_option;
  if (mode == STOP_NONE) s = s == STOP_NONE ? STOP_NORMAL : STOP_NONE;
  else s = s == mode ? STOP_NORMAL : mode;
  post_command(w, CMD_STOP_NONE + static_cast<uint32_t>(s));
}

// Rows 0 and 1 are x and y, any other row is z. The pointer goes straight to the control point, so
// writing through it moves the tool.
double* control_axis(int32_t row) {
  return row == 0 ? &g_control_point.x : row == 1 ? &g_control_point.y : &g_control_point.z;
}

// Goes through whole controller units so that repeated jogs do not gather rounding errors: at 1000
// units, a count of 12346 comes back as 12.346. A unit of 0 or less counts as 1000.
double round_to_increment(double v) {
  const double unit = g_controller.unit > 0 ? g_controller.unit : 1000;
  return static_cast<double>(to_controller_units(v)) / unit;
}

// The jog buttons: true when the click fell on their columns (a press on a
// row border moves nothing).
bool jog_press(WindowHandle w) {
  const StatusLayout& L = g_status_layout;
  const Point p = g_cursor_pos;
  // The first row stands for the columns of all three; plus lies to the left of minus.
  if (!(p.x >= L.jog_plus[0].left && p.x < L.jog_minus[0].right)) return false;
  bool inside_rows = false;
  for (int r = 0; r < 3; ++r)
    if (p.y >= L.jog_plus[r].top && p.y < L.jog_plus[r].bottom) inside_rows = true;
  if (!inside_rows) return false;
  // Left of the plus column's right edge means plus, everything further right minus.
  const int32_t dir = p.x < L.jog_plus[0].right ? 1 : -1;
  // One press moves the axis by a single increment, 0.001 at 1000 units.
  const double unit = g_controller.unit > 0 ? g_controller.unit : 1000;
  for (int r = 0; r < 3; ++r) {
    if (!(p.y > L.jog_plus[r].top && p.y < L.jog_plus[r].bottom)) continue;
    double* axis = control_axis(r);
    *axis = round_to_increment(*axis + dir / unit);
    draw_status_button(w, dir > 0 ? L.jog_plus[r] : L.jog_minus[r], dir > 0 ? "\t+" : "\t-", true);
    // Minus on row 1 gives 3 and plus on row 2 gives 6. The release recognises a jog by this code
    // being other than 0.
    g_jog.code = 2 * r + (dir > 0 ? 2 : 1);
  }
  if (!g_batch_mode) {
    begin_window_drawing(w);
    draw_tool_position_cells(1);
    end_window_drawing(w);
  }
  // Half a second passes before the jog repeats, so a short click makes one step. A press on a
  // border leaves the code at 0 and starts no timer.
  if (g_jog.code != 0) g_jog.timer_id = set_timer(w, TIMER_JOG, 500, nullptr);
  return true;
}

// The cells of the left column and the top row; true when one took the click.
bool status_cell_press(WindowHandle w) {
  // The first cell that matches takes the click. True also means that the view must not see it,
  // even where the cell has nothing to do at the moment.
  const StatusLayout& L = g_status_layout;
  if (in_cell(L.controller_name)) {
    stop_repeat_timer(w, g_repeat_timer_id);
    open_file_with_program(w, g_settings.exec_editor.exec_ctl_editor, g_controller.path);
    return true;
  }
  if (in_cell(L.control_point_button)) {
    press_and_post(w, L.control_point_button, "\tControl Point", "\t制御点座標値", CMD_CONTROL_POINT);
    return true;
  }
  if (in_cell(L.d_code_button)) {
    press_and_post(w, L.d_code_button, "\tD-Code", "\t径補正値", CMD_D_CODES);
    return true;
  }
  if (in_cell(L.h_code_button)) {
    press_and_post(w, L.h_code_button, "\tH-Code", "\t長補正値", CMD_H_CODES);
    return true;
  }
  if (in_cell(L.workpiece_button)) {
    press_and_post(w, L.workpiece_button, "\tWorkpiece", "\tﾜｰｸ座標", CMD_WORK_COORDINATES);
    return true;
  }
  for (int r = 0; r < 3; ++r)
    if (in_cell(L.jog_letter[r]) || in_cell(L.jog_value[r])) {
      // Flips between 0 and 1. The row that names the coordinate system is drawn again together
      // with the values.
      g_tool_position_program_coords = 1 - g_tool_position_program_coords;
      if (!g_batch_mode) {
        begin_window_drawing(w);
        draw_pen_status_row();
        draw_tool_position_cells(1);
        end_window_drawing(w);
      }
      return true;
    }
  // Only rows 2 to 4 switch the coordinates of the picked point.
  for (int r = 2; r <= 4; ++r)
    if (in_cell(L.measure_label[r]) || in_cell(L.measure_value[r])) {
      g_picked_point_work_coords = 1 - g_picked_point_work_coords;
      if (!g_batch_mode) {
        begin_window_drawing(w);
        draw_paint_status_row();
        draw_picked_point_cells();
        end_window_drawing(w);
      }
      return true;
    }
  if (in_cell(L.get_button)) {
    data_exchange(w, true);
    return true;
  }
  if (in_cell(L.put_button)) {
    data_exchange(w, false);
    return true;
  }
  if (in_cell(L.stop_none)) return set_stop_option(w, STOP_NONE), true;
  if (in_cell(L.stop_m01)) return set_stop_option(w, STOP_M01), true;
  if (in_cell(L.stop_single)) return set_stop_option(w, STOP_SINGLE), true;
  if (in_cell(L.stop_define)) return set_stop_option(w, STOP_DEFINE), true;
  if (in_cell(L.stop_go)) {
    // Go works only on a paused run that is not waiting for something external. Otherwise the
    // click is taken and ignored.
    if (g_run_paused && g_run_mode > 0 && !g_external_wait) go_key_pressed(w);
    return true;
  }
  if (in_cell(L.stop_esc)) {
    // The 1 tells the run control that the stop came from the cell.
    if (g_run_paused && g_run_mode > 0) stop_paused_run(w, 1);
    return true;
  }
  // The NC file names span two cells in the top 15 pixels, tested as one strip.
  const Point p = g_cursor_pos;
  if (p.x >= L.top_first.left && p.x < L.top_second.right && p.y >= 0 && p.y < 15) {
    post_command(w, CMD_EDIT_NC);
    return true;
  }
  // One row with two meanings: its label leads to defining the work and its value to the pitch.
  if (p.y >= L.work_label[0].top && p.y < L.work_label[0].bottom && p.x >= L.work_label[0].left &&
      p.x < L.work_value[0].right) {
    stop_repeat_timer(w, g_repeat_timer_id);
    if (p.x < L.work_label[0].right) {
      draw_status_button(w, L.work_label[0], lang_text("\tWork\t", "\t被切削材\t"), true);
      post_command(w, CMD_DEFINE_WORK_2POINTS);
    } else {
      char text[64];
      std::snprintf(text, sizeof text, lang_text("\tPitch:%5.3f\t", "\t精度:%5.3f\t"), g_work_grid.pitch);
      draw_status_button(w, L.work_value[0], text, true);
      post_command(w, CMD_PITCH);
    }
    return true;
  }
  // Last, because a jog is the one cell action that goes on while the button is held.
  return jog_press(w);
}

// ------------------------------------------------------------- view area press

void redecide_view_mode_at_press() {
  // The right button goes before Ctrl, and Ctrl before plain turning. Without the move switch and
  // without Ctrl the chosen mode stays as it is.
  if (key_down(VK_RBUTTON) && g_mouse_drag.right_button && move_switch_down()) g_mouse_mode = MOUSE_VIEW_PAN;
  else if (key_down(VK_CONTROL) && g_ctrl_held) g_mouse_mode = MOUSE_VIEW_ZOOM;
  else if (move_switch_down()) g_mouse_mode = MOUSE_VIEW_ROTATE;
}

// Starts what the current mode does at a press; on_lbutton_down has already taken the capture and
// made sure that there is a work. The flag set here decides how moves and the release are handled.
void view_area_press(WindowHandle w) {
  const HandToolSettings& h = g_settings.define.hand_tools;
  MouseDrag& d = g_mouse_drag;
  const int32_t mode = g_mouse_mode;
  // A flick needs a turning step of this drag, not one of the last.
  if (view_mode(mode) || mode == MOUSE_LIGHT) g_drag_steps = 0;
  g_drag_turned = false;
  if (view_mode(mode)) {
    redecide_view_mode_at_press();
    set_mode_cursor();
    // The box is shown from the press on, before the first move.
    draw_box_preview(w);
    d.view = 1;
    return;
  }
  switch (mode) {
    case MOUSE_LIGHT:
      set_mode_cursor();
      draw_light_preview(w, 1);
      d.light = 1;
      break;
    case MOUSE_MEASURE:
      set_mode_cursor();
      d.measure = 1;
      // Picks at once, so a click without a move already measures.
      pick_point_on_model(w);
      break;
    case MOUSE_WATCH_LEVEL:
      set_cursor_id(CUR_WATCH_LEVEL);
      d.watch = 1;
      pick_point_on_model(w);
      break;
    case MOUSE_WATCH_CELL:
      set_cursor_id(CUR_WATCH_CELL);
      // 1 watches the level and 2 the cell; a right click during the drag swaps them.
      d.watch = 2;
      pick_point_on_model(w);
      break;
    case MOUSE_WELDING:
      set_mode_cursor();
      hand_tool_stroke(w, HAND_WELDING, h.welding_height, h.welding_width);
      d.welding = 1;
      break;
    case MOUSE_GRINDER:
      set_mode_cursor();
      // The floor belongs to one stroke. Unset here, the new stroke does not start from the one
      // before.
      g_grinder_floor = kGrinderFloorUnset;
      play_named("grinder1.wav", 1);
      // A negative height takes material away where welding adds it. The stroke has a sound hook
      // of its own, so the loop is asked for again after it.
      hand_tool_stroke(w, HAND_GRINDER, -h.grinder_depth, h.grinder_width);
      play_named("grinder1.wav", 1);
      d.grinder = 1;
      break;
    case MOUSE_PAPER:
      set_mode_cursor();
      // Nothing is sanded at the press itself; the first stroke comes with the first move.
      d.paper = 1;
      break;
    case MOUSE_BRUSH:
      d.brush = 1;
      set_cursor_id(CUR_BRUSH_DOWN);
      brush_stroke(w, h.brush_width);
      break;
    case MOUSE_HERA:
      set_cursor_id(CUR_HERA_DOWN);
      brush_stroke(w, h.hera_width);
      d.hera = 1;
      break;
    case MOUSE_NC_SEARCH:
      // A search holds nothing, so no flag is set and the release only gives the capture back.
      nc_search(w);
      break;
    default:
      break;
  }
}

void on_lbutton_down(WindowHandle w) {
  MouseDrag& d = g_mouse_drag;
  // A click while the origin dialog is open only closes it and does nothing in the view.
  if (g_info_box_open) {
    if (is_window(g_info_box)) destroy_window(g_info_box);
    g_info_box = nullptr;
    g_info_box_open = 0;
    return;
  }
  // Set when the popup menu opens, so that the click which closes the menu does not also work on
  // the model.
  if (d.swallow_next_click) {
    d.swallow_next_click = 0;
    return;
  }
  if (g_zoom_box_active) {
    // The first corner stays; a further press while the box is open is ignored.
    if (g_box_zoom.started) return;
    set_cursor_id(CUR_BOX_START);
    g_box_zoom.start = g_box_zoom.end = client_cursor(w);
    g_box_zoom.started = 1;
    return;
  }
  // Cleared before the cells are tried. A code left from an earlier jog would make the release of
  // any other click end as a jog.
  g_jog.step = 1.0;
  g_jog.code = 0;
  // Taken before the cells too, so the release arrives here even when the cursor has left the
  // window, and a jog cannot run on.
  set_capture(w);
  // The cell tests and the jog read this position, so it has to be set before they are called.
  g_cursor_pos = client_cursor(w);
  if (status_cell_press(w)) return;
  if (!in_view_area(g_cursor_pos)) return;
  // A press in the view stops a view or light that is still turning, with or without a work.
  stop_repeat_timer(w, g_repeat_timer_id);
  if (!has_work()) return;
  view_area_press(w);
}

// ------------------------------------------------------------- moves

void zoom_box_move(WindowHandle w) {
  BoxZoom& b = g_box_zoom;
  if (!b.started) {
    set_cursor_id(CUR_BOX_START);
    return;
  }
  const Point old_end = b.end;
  b.end = client_cursor(w);
  if (!g_batch_mode) {
    begin_window_drawing(w);
    DeviceContext& dc = g_paint.dc;
    // The old box is wiped by copying its bounds back from the off-screen image, one pixel wider
    // on each side. Corners at x 100 and 140 give x = 99 and width 43, so 99 to 141.
    const int32_t x = std::min(b.start.x, old_end.x) - 1, y = std::min(b.start.y, old_end.y) - 1;
    const int32_t cw = std::abs(old_end.x - b.start.x) + 3, ch = std::abs(old_end.y - b.start.y) + 3;
    bit_blt(dc, x, y, cw, ch, g_view_target.offscreen, x, y);
    const Point box[5] = {b.start, {b.end.x, b.start.y}, b.end, {b.start.x, b.end.y}, b.start};
    const int32_t old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
    const Pen old = select_pen(dc, g_gdi.pen_red_dot);
    polyline(dc, box, 5);
    select_pen(dc, old);
    set_bk_mode(dc, old_mode);
    // The off-screen image holds neither the tool nor the triad, so where the copy wiped them they
    // are drawn again.
    if (g_tool_display && has_work() && g_render_hooks.draw_tool_on_view) g_render_hooks.draw_tool_on_view();
    if (g_render_hooks.draw_axis_triad) g_render_hooks.draw_axis_triad();
    end_window_drawing(w);
  }
  // The cursor points the way the box is drawn; an end level with the start counts as right or
  // down.
  const bool right = b.end.x >= b.start.x, down = b.end.y >= b.start.y;
  set_cursor_id(right ? (down ? CUR_BOX_RIGHT_DOWN : CUR_BOX_RIGHT_UP) : (down ? CUR_BOX_LEFT_DOWN : CUR_BOX_LEFT_UP));
}

bool release_is_queued(WindowHandle w) {
  Msg m;
  // Only looks: the release stays in the queue and is handled in its turn.
  return peek_message(&m, w, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE);
}

// Declared early because a move that finds the button already up ends the drag through the normal
// release.
void on_lbutton_up(WindowHandle w);

void view_drag_move(WindowHandle w) {
  if (!key_down(VK_LBUTTON)) {
    g_mouse_mode = MOUSE_VIEW_ROTATE;
    set_mode_cursor();
    // The release was lost (taken by another window or a modal loop): the
    // drag ends here, or capture and the drag flag would stay for good.
    if (!release_is_queued(w)) on_lbutton_up(w);
    return;
  }
  // With the move switch every step decides anew from the keys. Without it Ctrl only turns
  // rotating into zooming and back, so a panning mode chosen by a right click survives.
  const bool ms = move_switch_down();
  const int32_t mode_before = g_mouse_mode;
  if (key_down(VK_RBUTTON) && g_mouse_drag.right_button) {
    if (ms) g_mouse_mode = MOUSE_VIEW_PAN;
  } else if (key_down(VK_CONTROL)) {
    if (ms || g_mouse_mode == MOUSE_VIEW_ROTATE) g_mouse_mode = MOUSE_VIEW_ZOOM;
  } else if (ms || g_mouse_mode == MOUSE_VIEW_ZOOM) {
    g_mouse_mode = MOUSE_VIEW_ROTATE;
  }
  if (g_mouse_mode != mode_before) set_mode_cursor();
  // drag_view changes g_view in place; the copy is the only way to tell afterwards whether the
  // step had any effect.
  const ViewState before_step = g_view;
  drag_view(w);
  // A step too small to turn or move the view changes nothing on screen.
  const ViewState& v = g_view;
  const bool turned = v.angle_a != before_step.angle_a || v.angle_b != before_step.angle_b;
  g_drag_turned = g_drag_turned || turned;
  if (turned) g_last_turn_tick = g_last_mouse_tick;
  const bool changed = v.angle_a != before_step.angle_a || v.angle_b != before_step.angle_b ||
                       v.zoom != before_step.zoom || v.centre[0] != before_step.centre[0] ||
                       v.centre[1] != before_step.centre[1] || v.centre[2] != before_step.centre[2];
  // With the boundary box on, a step draws only the old image and the moving box, which is quick.
  // The work itself is rendered at the release.
  if (g_boundary_box) {
    refresh_view_overlays(w);
    draw_box_preview(w);
  } else if (changed) {
    project_grid();
    repaint_view(w);
  }
  set_mode_cursor();
}

void light_drag_move(WindowHandle w) {
  // A release still in the queue will end the drag itself; ending it here as well would run the
  // release twice.
  if (!key_down(VK_LBUTTON) && !release_is_queued(w)) {
    on_lbutton_up(w);
    return;
  }
  // The light's vector follows the mouse over the old image; settle_render shows the work in the
  // new light at the end.
  drag_light_direction(w);
  refresh_view_overlays(w);
  draw_light_preview(w, 1);
}

// The window under the mouse gets the keyboard. The tool dialog is tried first because it can lie
// over the main window; an unchanged focus is not set again.
void focus_follows_mouse(WindowHandle w) {
  WindowHandle dialog = g_tool_dialog;
  const Point screen = get_cursor_pos();
  if (dialog && is_window(dialog) && is_window_visible(dialog)) {
    const Rect r = get_window_rect(dialog);
    if (screen.x > r.left && screen.x < r.right && screen.y > r.top && screen.y < r.bottom) {
      if (get_focus() != dialog) set_focus(dialog);
      return;
    }
  }
  if (get_focus() != w) set_focus(w);
  // Over the view the cursor shows what a click would do.
  if (!g_rotating_cursor && !g_zoom_box_active) {
    const Point p = client_cursor(w);
    set_cursor_id(in_view_area(p) && has_work() ? mode_cursor(g_mouse_mode) : CURSOR_ARROW);
  }
}

bool newer_move_queued(WindowHandle w) {
  Msg m;
  return peek_message(&m, w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE);
}

void on_mouse_move(WindowHandle w) {
  // Moves are coalesced as the desktop does: each step reads the cursor as
  // it is now, so an older queued move would only repeat the work.
  if (newer_move_queued(w)) return;
  MouseDrag& d = g_mouse_drag;
  const HandToolSettings& h = g_settings.define.hand_tools;
  // No return here: the zoom box has no drag flag, so the tests below simply find nothing held.
  if (g_zoom_box_active) zoom_box_move(w);
  if (d.view) {
    view_drag_move(w);
    return;
  }
  if (d.light) light_drag_move(w);
  // The same rule as for the view and the light: without it a lost release would leave the tool
  // working with no button down.
  if (hand_or_pick_held() && !key_down(VK_LBUTTON) && !release_is_queued(w)) {
    on_lbutton_up(w);
    return;
  }
  if (d.measure) {
    set_mode_cursor();
    pick_point_on_model(w);
  }
  if (d.welding) {
    set_mode_cursor();
    hand_tool_stroke(w, HAND_WELDING, h.welding_height, h.welding_width);
  }
  if (d.grinder) {
    // The loop is asked for again after each step, as at the press, because the stroke can play a
    // sound of its own.
    hand_tool_stroke(w, HAND_GRINDER, -h.grinder_depth, h.grinder_width);
    play_named("grinder1.wav", 1);
    set_mode_cursor();
  }
  if (d.paper) {
    set_mode_cursor();
    hand_tool_stroke(w, HAND_PAPER, -h.paper_depth, h.paper_width);
  }
  if (d.brush || d.hera) {
    set_cursor_id(d.brush ? CUR_BRUSH_DOWN : CUR_HERA_DOWN);
    brush_stroke(w, d.brush ? h.brush_width : h.hera_width);
    if (sound_on()) stop_sound();
  }
  // Until the wheel has settled, the focus and the cursor are left alone.
  if (!anything_held() && !d.wheel_pending) focus_follows_mouse(w);
}

// ------------------------------------------------------------- releases

void zoom_box_release(WindowHandle w) {
  BoxZoom& b = g_box_zoom;
  set_cursor_id(CURSOR_WAIT);
  b.end = client_cursor(w);
  const int32_t bw = std::abs(b.end.x - b.start.x), bh = std::abs(b.end.y - b.start.y);
  // A box under 5 pixels in one direction is not taken. It stays open and follows the mouse until
  // a later release, and the divisions below never meet a zero.
  if (bw < 5 || bh < 5) return;
  const Point c{(b.start.x + b.end.x) / 2, (b.start.y + b.end.y) / 2};
  g_cursor_pos = c;
  // The point and the cell are found before the zoom changes, since both belong to the image the
  // box was drawn on.
  screen_to_world(c.x, c.y, g_cursor_world_point);
  int32_t column, row;
  const int32_t found = pick_grid_cell(c.x, c.y, &column, &row);
  const Rect& v = g_view_target.view_rect;
  const int32_t W = v.width(), H = v.height();
  // The smaller factor wins, so the whole box stays visible. A view of 800 x 600 and a box of 200
  // x 100 give 4 and 6, and the zoom is multiplied by 4.
  if (W / bw < H / bh) g_view.zoom *= static_cast<double>(W) / bw;
  else g_view.zoom *= static_cast<double>(H) / bh;
  update_display_stride(1);
  b.started = 0;
  g_zoom_box_active = 0;
  g_view_changed_only = 1;
  g_render_request = 1;
  // A box centre on the work makes that cell the new centre; beside the work the point computed
  // above is used.
  if (found && column >= 0) set_view_centre_to_cell(column, row);
  else set_view_centre_to_cursor_point();
  g_view_zoomed_in = 1;
  project_grid();
  repaint_view(w);
  // The cursor may move over the whole screen again.
  clip_cursor(nullptr);
  // The companion windows come back if the settings want them; showing them can take the keyboard,
  // so the focus returns to the main window.
  if (g_settings.save.view_p)
    if (WindowHandle m = g_command_menu_window; m && is_window(m)) {
      show_window(m, SW_SHOW);
      set_focus(w);
    }
  if (g_settings.save.view_t)
    if (WindowHandle t = g_tool_dialog; t && is_window(t)) {
      show_window(t, SW_SHOW);
      set_focus(w);
    }
  update_cursor();
}

// The difference is unsigned, so it stays right when the tick counter wraps: released at 10 after
// a last tick of 0xFFFFFFF0, it is 26.
bool flick(uint32_t up_tick) { return g_drag_steps != 0 && up_tick - g_last_mouse_tick < kFlickMs; }

// The render that ends a drag whose steps left the old image on screen.
void settle_render(WindowHandle w) {
  // Without a changed view the overlays are enough and the costly projection is saved.
  if (!g_view_changed_only) {
    refresh_view_overlays(w);
    return;
  }
  // The wheel has its own settling timer, so no second render is made here.
  if (g_mouse_drag.wheel_pending) return;
  set_cursor_id(CURSOR_WAIT);
  g_view_zoomed_out = g_view_zoomed_in = g_view_moved = 0;
  project_grid();
  repaint_view(w);
}

void view_drag_release(WindowHandle w) {
  g_button_up_tick = get_tick_count();
  // Without the box each step has already painted the view, so there is nothing to settle.
  if (g_boundary_box) settle_render(w);
  // Cleared before the capture is given back. Giving it back can bring WM_CAPTURECHANGED, whose
  // handler would end a drag still marked as held a second time.
  g_mouse_drag.view = 0;
  // Zooming and panning last for one drag; the next begins with turning.
  g_mouse_mode = MOUSE_VIEW_ROTATE;
  release_own_capture(w);
  update_cursor();
  // A last turning step 60 ms before the release lets the view go on turning; one 80 ms before it
  // does not. The measure is the step that turned, not the last move.
  if (g_drag_turned && g_drag_steps != 0 && g_button_up_tick - g_last_turn_tick < kFlickMs) {
    g_rotating_cursor = 1;
    set_class_cursor(w, CURSOR_ROTATE);
    // The light uses the same timer variable, so either turning is stopped by the same call at the
    // next press.
    g_repeat_timer_id = set_timer(w, TIMER_ROTATE_VIEW, 10, nullptr);
  }
}

void light_drag_release(WindowHandle w) {
  g_button_up_tick = get_tick_count();
  settle_render(w);
  g_mouse_drag.light = 0;
  g_mouse_mode = MOUSE_LIGHT;
  release_own_capture(w);
  // The light has no record of turning steps, so the last mouse step counts.
  if (flick(g_button_up_tick)) {
    // The next tick renders the view again and draws the vector anew.
    set_class_cursor(w, CURSOR_REPEAT);
    g_rotating_cursor = 1;
    g_repeat_timer_id = set_timer(w, TIMER_ROTATE_LIGHT, 10, nullptr);
  } else {
    update_cursor();
  }
}

void jog_release(WindowHandle w) {
  kill_timer(w, TIMER_JOG);
  // Zero before the capture goes, so on_capture_changed does not end the jog twice. The code keeps
  // its value until the next press clears it.
  g_jog.timer_id = 0;
  release_own_capture(w);
  const StatusLayout& L = g_status_layout;
  // All six buttons are drawn raised, so the pressed one need not be worked out from the code.
  for (int r = 0; r < 3; ++r) {
    draw_status_button(w, L.jog_minus[r], "\t-", false);
    draw_status_button(w, L.jog_plus[r], "\t+", false);
  }
  // The jog moved the control point; the tool is drawn again at its new place.
  if (has_work()) refresh_view_overlays(w);
}

// Ends every release that is no zoom box, view, light or jog, including clicks on cells and NC
// searches, which only need the capture given back.
void stroke_release(WindowHandle w) {
  MouseDrag& d = g_mouse_drag;
  HandStroke& st = g_hand_stroke;
  // Cuts the line after the last point, so the next stroke is not joined to this one. The count
  // may exceed the array, hence the limit to its last element.
  if (st.count > 0) st.points[std::min(st.count, HAND_STROKE_POINTS) - 1].joined = 0;
  if (sound_on()) {
    // Chosen before the flags are cleared, as they tell which tool was held. Measuring has no
    // closing sound and just stops what is playing.
    const SoundImage* closing = d.welding ? &g_sound_weldoku
                                : d.grinder ? &g_sound_grindoff
                                : d.paper   ? &g_sound_paperoku
                                : d.brush   ? &g_sound_kanoku
                                : d.hera    ? &g_sound_heraoku
                                            : nullptr;
    if (closing) stop_sound_and_close(*closing);
    else stop_sound();
  }
  // Cleared before the capture is released, for the same reason as in view_drag_release.
  d.measure = d.welding = d.grinder = d.paper = d.brush = d.hera = 0;
  g_grinder_floor = kGrinderFloorUnset;
  release_own_capture(w);
  update_cursor();
  // The cursor shows the mode again with the next move.
  const Point p = client_cursor(w);
  set_cursor_pos(get_cursor_pos());
  post_message(w, WM_MOUSEMOVE, 0, make_lparam(p.x, p.y));
}

void on_lbutton_up(WindowHandle w) {
  MouseDrag& d = g_mouse_drag;
  // Watching ends first and then goes the common way through stroke_release.
  if (d.watch > 0) d.watch = 0;
  // The zoom box goes first because it works without a drag flag; the jog is known by its code
  // alone.
  if (g_zoom_box_active) zoom_box_release(w);
  else if (d.view) view_drag_release(w);
  else if (d.light) light_drag_release(w);
  else if (g_jog.code != 0) jog_release(w);
  else stroke_release(w);
}

// ------------------------------------------------------------- right button

// Where the basic axes mark the work origin on the screen. The point is kept
// from the last time they were shown, so that a click there without a work
// still finds the mark (and does nothing).
Point g_origin_mark{-100000, -100000};

Point origin_mark() {
  const WorkGrid& g = g_work_grid;
  // Without a work, or with the axes hidden, the last known position is returned unchanged.
  if (has_work() && g_basic_axis) {
    int32_t x, y;
    // The grid's corner is taken off x and y only; z goes in as it is.
    project_point_long(g_work_origin[0] - g.origin_x, g_work_origin[1] - g.origin_y, g_work_origin[2], &x, &y);
    g_origin_mark = {x, y};
  }
  return g_origin_mark;
}

// The popup's items are pictures of the tools; a desktop that shows them as
// text rows takes these names, in the user's language.
void label_popup_items() {
  struct Name {
    uint32_t id;
    const char *en, *ja;
  };
  static const Name names[] = {
      {MOUSE_CMD_VIEW, "View", "視点"},           {MOUSE_CMD_MEASURE, "Measure", "計測"},
      {MOUSE_CMD_WATCH_LEVEL, "Watch Level", "監視(高さ)"}, {MOUSE_CMD_WELDING, "Welding", "溶接"},
      {MOUSE_CMD_GRINDER, "Grinder", "グラインダー"}, {MOUSE_CMD_LIGHT, "Light", "光源"},
      {MOUSE_CMD_NC_SEARCH, "NC Search", "NC検索"}, {MOUSE_CMD_WATCH_CELL, "Watch Cell", "監視(セル)"},
      {MOUSE_CMD_BRUSH, "Brush", "刷毛"},         {MOUSE_CMD_HERA, "Spatula", "へら"},
      {MOUSE_CMD_PAPER, "Paper", "紙やすり"},
  };
  // Only items without a text are filled, so calling this before each popup is harmless.
  for (const Name& n : names)
    if (MenuItem* it = find_menu_item(g_mouse_popup_menu, n.id, MF_BYCOMMAND))
      if (it->text.empty()) it->text = lang_text(n.en, n.ja);
}

void on_rbutton_down(WindowHandle w) {
  MouseDrag& d = g_mouse_drag;
  // While a watch is held by the left button, the right one swaps level and cell and does nothing
  // else.
  if (d.watch > 0) {
    if (d.watch == 1) {
      d.watch = 2;
      g_watched_cell.level_only = 0;
      set_cursor_id(CUR_WATCH_CELL);
    } else {
      d.watch = 1;
      g_watched_cell.level_only = 1;
      set_cursor_id(CUR_WATCH_LEVEL);
    }
    return;
  }
  d.right_button = 1;
  // With the switch the right button means panning while held. Without it, each press toggles
  // between turning and panning, and the release changes nothing.
  if (move_switch_down()) {
    if (d.view && view_mode(g_mouse_mode)) {
      g_mouse_mode = MOUSE_VIEW_PAN;
      set_mode_cursor();
      return;
    }
  } else if (d.view) {
    g_mouse_mode = g_mouse_mode == MOUSE_VIEW_ROTATE ? MOUSE_VIEW_PAN : MOUSE_VIEW_ROTATE;
    set_mode_cursor();
    return;
  }
  // The left button holds the light: no popup over a drag.
  if (d.light) return;
  if (g_info_box_open) {
    if (is_window(g_info_box)) destroy_window(g_info_box);
    g_info_box = nullptr;
    g_info_box_open = 0;
  }
  const Point p = client_cursor(w);
  const Point mark = origin_mark();
  // 12 across and 7 down make 19 and hit the mark; 10 and 10 make 20 and miss it.
  if (std::abs(p.x - mark.x) + std::abs(p.y - mark.y) < kOriginMarkReach) {
    if (!has_work()) return;
    g_info_box = create_control_basis_point_dialog(w);
    if (g_info_box) {
      const Point s = get_cursor_pos();
      // Moved to the cursor while still hidden, so it does not flash at another place first.
      set_window_pos(g_info_box, nullptr, s.x, s.y, 0, 0, SWP_NOSIZE | SWP_HIDEWINDOW);
      show_window(g_info_box, SW_SHOW);
      g_info_box_open = 1;
    }
    return;
  }
  if (!in_view_area(p) || !g_mouse_popup_menu) return;
  // The menu takes the mouse, so the release of a held tool might not arrive; the tools are
  // dropped beforehand.
  d.hera = d.brush = d.watch = d.measure = d.paper = d.grinder = d.welding = 0;
  // handle_mouse_command takes this back when an item is chosen, since then the next click is a
  // real one.
  d.swallow_next_click = 1;
  label_popup_items();
  const Point s = get_cursor_pos();
  track_popup_menu(g_mouse_popup_menu, 0, s.x, s.y, w);
}

void on_rbutton_up(WindowHandle w) {
  MouseDrag& d = g_mouse_drag;
  d.right_button = 0;
  // The origin dialog lives only while the right button is held.
  if (g_info_box_open) {
    if (is_window(g_info_box)) destroy_window(g_info_box);
    g_info_box = nullptr;
    g_info_box_open = 0;
    return;
  }
  // Within a view drag the mode falls back to what the keys still held ask for: zooming with Ctrl,
  // otherwise turning if the move switch is on.
  if (d.view) {
    if (g_ctrl_held) {
      g_mouse_mode = MOUSE_VIEW_ZOOM;
      set_mode_cursor();
    } else if (move_switch_down()) {
      g_mouse_mode = MOUSE_VIEW_ROTATE;
      set_mode_cursor();
    }
  } else if (view_mode(g_mouse_mode) && move_switch_down()) {
    g_mouse_mode = MOUSE_VIEW_ROTATE;
  }
}

// ------------------------------------------------------------- wheel

int32_t wheel_notches(int16_t delta) {
  int32_t n;
  // A delta up to 120 either way is one notch, so fine wheels still move the view; 360 gives 3 and
  // -240 gives -2.
  if (std::abs(delta) <= WHEEL_DELTA) n = delta > 0 ? 1 : -1;
  else n = delta / WHEEL_DELTA;
  return g_settings.mouse.wheel_zoom_reverse ? -n : n;
}

void on_mouse_wheel(WindowHandle w, WParam wparam) {
  // The high word is signed: 0xFF88 has to become -120, not 65416.
  const int16_t delta = static_cast<int16_t>(hiword(wparam));
  const int32_t n = wheel_notches(delta);
  if (has_work()) {
    wheel_zoom(w, static_cast<int16_t>(n));
    if (g_boundary_box) {
      refresh_view_overlays(w);
      draw_box_preview(w);
    }
  }
  g_last_wheel_tick = get_tick_count();
  // One timer serves a whole series of notches, while the tick above is renewed at each. The
  // pending mark holds back settle_render and the focus change.
  if (g_wheel_timer_id == 0) {
    g_mouse_drag.wheel_pending = 1;
    g_wheel_timer_id = set_timer(w, TIMER_WHEEL_SETTLE, 100, nullptr);
  }
}

// A lost capture ends what the held button was doing.
void on_capture_changed(WindowHandle w, LParam lparam) {
  const WindowHandle to = reinterpret_cast<WindowHandle>(static_cast<intptr_t>(lparam));
  // Taking the capture again by the same window is no loss.
  if (to == w) return;
  // A jog sets no drag flag, so it is checked on its own. The timer is part of the test because
  // the code outlives the jog.
  if (g_jog.timer_id && g_jog.code != 0) jog_release(w);
  if (anything_held()) on_lbutton_up(w);
}

}  // namespace

// The reader plug-in is advanced to the picked line with its skip entry;
// while a run is paused its position is rebuilt afterwards, motion by
// motion, up to the run's own line.
void advance_reader_plugin_to_line(int32_t line) {
  const int32_t slot = g_nc_reader_kind;
  // The built-in reader has a negative kind and ends here, as does a slot without a loaded module.
  if (slot < 0 || slot >= PLUGIN_SLOTS || !g_reader_plugins.modules[slot]) return;
  const auto open = reinterpret_cast<vx_read_open_fn>(g_reader_plugins.open[slot]);
  const auto close = reinterpret_cast<vx_read_close_fn>(g_reader_plugins.close[slot]);
  const bool paused = g_run_paused != 0;
  // The paused run has the file open in the plug-in, so it is closed before the search opens it
  // from the start.
  if (paused && close) close();
  if (open) open(g_nc_path.c_str());
  // Each loop is bounded by the line count: a module that never reaches the
  // line (or never reports an end) cannot hold the window.
  int32_t at = 0;
  // The call moves the position in at; the loop ends at the line, at a result of 0 or after as
  // many calls as there are lines.
  for (int32_t k = 0; k < line && at != line; ++k)
    if (read_plugin_path_skip(at) == 0) break;
  if (close) close();
  if (!paused) return;
  if (open) open(g_nc_path.c_str());
  at = 0;
  // The normal read is used here, not the skip, so that the plug-in passes through the same
  // motions as the run did.
  for (int32_t k = 0; k < g_nc_line && at != g_nc_line; ++k)
    if (read_plugin_path(at) == 0) break;
}


// ------------------------------------------------------------- public

int32_t mode_cursor(int32_t mode) {
  // Picks and strokes that share a cursor in the idle state get their own while held, set at the
  // press.
  switch (mode) {
    case MOUSE_MEASURE: return CUR_MEASURE;
    case MOUSE_WELDING: return CUR_WELDING;
    case MOUSE_GRINDER: return CUR_GRINDER;
    case MOUSE_PAPER: return CUR_PAPER;
    case MOUSE_NC_SEARCH:
    case MOUSE_BRUSH:
    case MOUSE_HERA:
    case MOUSE_WATCH_LEVEL:
    case MOUSE_WATCH_CELL: return CUR_NC_SEARCH;
    case MOUSE_VIEW_ROTATE: return CUR_VIEW_ROTATE;
    case MOUSE_VIEW_ZOOM: return CUR_VIEW_ZOOM;
    case MOUSE_VIEW_PAN: return CUR_VIEW_PAN;
    case MOUSE_LIGHT: return CUR_LIGHT;
    default: return CURSOR_ARROW;
  }
}

void set_mode_cursor() { set_cursor_id(mode_cursor(g_mouse_mode)); }

void draw_status_button(WindowHandle window, const StatusRect& cell, const std::string& text, bool pressed) {
  if (g_batch_mode || !window) return;
  begin_window_drawing(window);
  // Without a surface nothing is drawn, but begin and end stay paired.
  if (g_paint.dc.surface) draw_status_cell(g_paint.dc, cell, text, pressed ? SBT_SUNKEN : SBT_POPOUT);
  end_window_drawing(window);
}

bool handle_mouse_command(WindowHandle window, uint32_t id, LParam, LResult* result) {
  int32_t mode;
  if (!popup_mode(id, &mode)) return false;
  g_mouse_mode = mode;
  set_mode_cursor();
  // The menu was closed by choosing an item, so the next click counts again.
  g_mouse_drag.swallow_next_click = 0;
  if (mode < 10) {
    // A new tool starts with an empty stroke; with Ctrl held the points collected so far are kept.
    if (!key_down(VK_CONTROL)) g_hand_stroke.count = 0;
    if (mode == MOUSE_WATCH_LEVEL) g_watched_cell.level_only = 1;
    if (mode == MOUSE_WATCH_CELL) g_watched_cell.level_only = 0;
    status_cells(window, draw_picked_point_cells);
  }
  *result = 0;
  return true;
}

bool handle_mouse_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult* result) {
  *result = 0;
  // True means that the message is finished here. WM_CAPTURECHANGED belongs to the set because a
  // drag must also end when another window takes the mouse.
  switch (message) {
    case WM_MOUSEMOVE: on_mouse_move(window); return true;
    // The window takes no double clicks: the second press of one is a press.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: on_lbutton_down(window); return true;
    case WM_LBUTTONUP: on_lbutton_up(window); return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: on_rbutton_down(window); return true;
    case WM_RBUTTONUP: on_rbutton_up(window); return true;
    case WM_MOUSEWHEEL: on_mouse_wheel(window, wparam); return true;
    case WM_CAPTURECHANGED: on_capture_changed(window, lparam); return true;
    default: return false;
  }
}

void wire_mouse_hooks() {
  // Gives the view, hand-work, status and colour modules access to the mouse state without their
  // knowing this one. It has to run before they need an answer.
  g_mouse_view_hooks.mouse_mode = [] { return g_mouse_mode; };
  g_mouse_view_hooks.play_touch_sound = [] { play_sound_async(g_sound_touch); };
  g_mouse_view_hooks.play_work_set_sound = [] { play_sound_async(g_sound_workset); };
  g_mouse_view_hooks.measure_button_held = [] { return g_mouse_drag.measure != 0; };
  g_hand_work_hooks.play_sound = play_named;
  g_hand_work_hooks.enable_paint_all = [] {
    if (g_main_menu) enable_menu_item(g_main_menu, CMD_PAINT_ALL, MF_BYCOMMAND | MF_ENABLED);
  };
  g_hand_work_hooks.set_grinder_cursor = [] { set_cursor_id(CUR_GRINDER); };
  g_hand_work_hooks.spatula_dragging = [] { return g_mouse_drag.hera; };
  g_hand_work_hooks.pick_cell = pick_cell_under_cursor;
  g_status_hooks.mouse_mode = [] { return g_mouse_mode; };
  g_status_hooks.shown_block_text = [] { return g_shown_block_text.c_str(); };
  // With a reader plug-in the search shows the motion the skip entry stopped at.
  g_status_hooks.searched_motion = []() -> const NcSearchMotion* {
    // Static, since the caller gets its address; the next call overwrites the contents.
    static NcSearchMotion m;
    m.type = g_plugin_skip_motion.motion;
    for (int a = 0; a < 3; ++a) m.point[a] = g_plugin_skip_motion.end[a];
    return &m;
  };
  g_color_hooks.mouse_mode = [] { return g_mouse_mode; };
  g_color_hooks.repeat_timer_running = [] { return g_rotating_cursor != 0; };
}

void reset_mouse_modes() {
  // Only the variables are reset. Timers, capture and an open dialog are not touched, so none
  // should be active.
  g_mouse_drag = MouseDrag{};
  g_zoom_box_active = 0;
  g_box_zoom = BoxZoom{};
  g_ctrl_held = 0;
  g_jog = JogState{};
  g_wheel_timer_id = 0;
  g_last_wheel_tick = g_button_up_tick = 0;
  g_repeat_timer_id = 0;
  g_info_box = nullptr;
  g_info_box_open = 0;
  g_shown_block_text.clear();
  g_resize_tick = 0;
  g_resize_settling = 0;
  g_rotating_cursor = 0;
  // Far outside any screen, so no click is within reach of the mark until it has been projected
  // once.
  g_origin_mark = Point{-100000, -100000};
}
