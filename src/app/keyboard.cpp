// The main window's keys. Commands are posted, so that they run after the key
// handler has returned; view keys change the view and re-render at once.
#include "app/keyboard.h"
#include "app/mouse_modes.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/command_handlers.h"
#include "records/commands.h"
#include "app/companion_windows.h"
#include "app/control_point.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "app/command_line.h"
#include "engine/cutter.h"
#include "nc/nc_input.h"
#include "ncout/editor_link.h"
#include "ncout/program_launch.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "app/nc_commands.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/png_export.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_view.h"
#include "view/view_state.h"
#include "workmodel/reference_models.h"
#include "view/mouse_view.h"
#include "workmodel/work_grid.h"


int32_t g_zoom_box_active = 0;
int32_t g_ctrl_held = 0;
int32_t g_difference_display = 0;

namespace {

// Cursor resource of the zoom box (the mouse code shows it until the box's
// first corner too).
constexpr int32_t kZoomBoxCursor = 250;
// Virtual keys of the main keyboard's punctuation the keys use.
constexpr int kVkOemPlus = 0xBB, kVkOemMinus = 0xBD, kVkOemAt = 0xC0, kVkOemSlash = 0xBF;

// Accelerator table 109: Alt+"?" and Alt+"/" open the version dialog ("?"
// is the shifted "/" key; the keypad's "/" counts too).
const AccelTable kMainAccelerators = {{
    {FVIRTKEY | FALT, kVkOemSlash, CMD_VERSION},
    {FVIRTKEY | FALT | FSHIFT, kVkOemSlash, CMD_VERSION},
    {FVIRTKEY | FALT, VK_DIVIDE, CMD_VERSION},
}};

// A render that an auto-repeated key left to the next key of the same run.
bool g_render_deferred = false;

bool work_exists() { return g_work_grid.state > 0; }

bool ctrl_down() { return g_ctrl_held != 0 || (get_key_state(VK_CONTROL) & 0x8000) != 0; }

// Ctrl held, the main window in front and a user there: the keys that open
// things on the desktop.
bool desktop_ctrl(WindowHandle window) {
  return ctrl_down() && get_foreground_window() == window && !g_batch_mode;
}

bool view_drag_active() { return g_mouse_drag.view != 0; }

// A run holds the thread (not paused): only keys that change nothing the run
// is using are taken.
bool run_holds_thread() { return run_commands_on_stack() > 0 && g_run_paused != 1; }

bool key_allowed_during_run(int32_t c, int vk) {
  if (vk >= VK_F1 && vk <= VK_F4) return true;  // the tables in the editors
  if (vk == g_settings.define.escape_key) return true;  // acts only while paused
  switch (c) {
    case 'G': case 'E': case 'X':
    case 'F': case 'R': case 'W': case 'S': case 'M': case '@':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case 'U': case 'D':
      return true;
    default:
      return false;
  }
}

// Keys whose auto-repeat means "more of the same": view turns and zooms.
// Any other key acts once per press.
bool repeats(int32_t c) {
  switch (c) {
    case '5': case '6': case '7': case 'U': case 'D': case 'W': case 'S':
      return true;
    default:
      return false;
  }
}

// Another key-down of the same key waits in the queue (auto-repeat faster
// than a frame).
bool same_key_queued(WindowHandle window, int vk) {
  Msg next;
  if (!peek_message(&next, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE)) return false;
  return next.message == WM_KEYDOWN && static_cast<int>(next.wparam) == vk;
}

void post_command(WindowHandle window, uint32_t id) { post_message(window, WM_COMMAND, make_wparam(id, 0), 0); }

void wait_cursor() {
  g_render_request = 1;
  set_cursor_id(CURSOR_WAIT);
}

double wrap_degrees(double a) {
  if (!std::isfinite(a)) return 0.0;
  a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  return a >= 360.0 ? 0.0 : a;
}

// Saved across a render made with other display settings (key P, and the
// full-detail question of the copy keys).
struct DisplaySnapshot {
  int32_t mesh_mode;
  float optimize_dots;
  DisplayLattice lattice;
  GridRange range;
  DrawnRangeSteps steps;
};
DisplaySnapshot take_display() {
  return {g_mesh_mode, g_optimize_dots, g_display_lattice, g_drawn_range, g_drawn_range_steps};
}
void restore_display(const DisplaySnapshot& s) {
  g_mesh_mode = s.mesh_mode;
  g_optimize_dots = s.optimize_dots;
  g_display_lattice = s.lattice;
  g_drawn_range = s.range;
  g_drawn_range_steps = s.steps;
}

// The common end of the view keys. `defer` (an auto-repeat with more of the
// same key queued) leaves the render to the last key of the run.
void view_tail(WindowHandle window, bool projected, bool defer) {
  if (defer) {
    if (g_render_request) g_render_deferred = true;
    g_render_request = 0;
    update_cursor();
    return;
  }
  if (g_render_deferred) g_render_request = 1;
  g_render_deferred = false;
  if (g_render_request) {
    if (work_exists() && !projected) project_grid();
    invalidate_rect(window, &g_view_target.view_rect, true);
    update_window(window);
  }
  update_cursor();
}

// Keys 1-4, 8, 9, 0, U, D: nothing when the view already stands there (Ctrl
// forces the re-render).
void view_preset(WindowHandle window, double a, double b, bool defer) {
  if (g_view.angle_a == static_cast<float>(a) && g_view.angle_b == static_cast<float>(b) && !ctrl_down()) {
    g_render_request = 0;
  } else {
    g_view.angle_a = static_cast<float>(a);
    g_view.angle_b = static_cast<float>(b);
    reorient_view(window);
  }
  view_tail(window, false, defer);
}

void turn_view(WindowHandle window, double delta, bool defer) {
  g_view.angle_a = static_cast<float>(wrap_degrees(g_view.angle_a + delta));
  reorient_view(window);
  view_tail(window, false, defer);
}

// U and D step the tilt by 10 and snap 80 and 10 to 85 and 5, so that both
// ends of the range are reached.
double tilt_step(double b, int dir) {
  double t = b + 10.0 * dir;
  if (dir < 0) {
    t = std::max(t, 0.0);
    if (t == 80.0) t = 85.0;
  } else {
    t = std::min(t, 90.0);
    if (t == 10.0) t = 5.0;
  }
  return t;
}

Point cursor_in_client(WindowHandle window) { return screen_to_client(window, get_cursor_pos()); }

void zoom_in(WindowHandle window, bool defer) {
  int32_t column = -1, row = 0;
  const int32_t picked = pick_cell_under_cursor(window, &column, &row);
  const double rate = g_settings.define.expand_rate > 0 ? g_settings.define.expand_rate : 1.0;
  g_view.zoom *= rate;
  update_display_stride(1);
  if (picked) set_view_centre_to_cell(column, row);
  else set_view_centre_to_cursor_point();
  const Rect& v = g_view_target.view_rect;
  const Point p = cursor_in_client(window);
  const double mx = v.width() / 2.0 / rate, my = v.height() / 2.0 / rate;
  if (p.x > v.left + mx && p.x < v.right - mx && p.y > v.top + my && p.y < v.bottom - my) g_view_zoomed_in = 1;
  view_tail(window, false, defer);
}

void zoom_out(WindowHandle window, bool defer) {
  int32_t column = -1, row = 0;
  const int32_t picked = pick_cell_under_cursor(window, &column, &row);
  const double rate = g_settings.define.expand_rate > 0 ? g_settings.define.expand_rate : 1.0;
  g_view.zoom /= rate;
  update_display_stride(1);
  if (picked) set_view_centre_to_cell(column, row);
  view_tail(window, false, defer);
}

// The status cells, the tool image and the axis triad after the control
// point moved (keys I and J).
void redraw_tool_overlays(WindowHandle window) {
  begin_window_drawing(window);
  draw_tool_position_cells(1);
  const Rect& v = g_view_target.view_rect;
  bit_blt(g_paint.dc, v.left, v.top, v.width(), v.height(), g_view_target.offscreen, v.left, v.top);
  if (g_tool_display && work_exists()) {
    const double cp[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    project_tool_mesh(cp);
    draw_tool_on_view(g_paint.dc);
  }
  draw_axis_triad(g_paint.dc);
  end_window_drawing(window);
}

void swap_control_point(WindowHandle window, double* other) {
  std::swap(g_control_point.x, other[0]);
  std::swap(g_control_point.y, other[1]);
  std::swap(g_control_point.z, other[2]);
  redraw_tool_overlays(window);
}

// The basic model in memory for the difference keys; false when it cannot be.
bool basic_model_ready(WindowHandle window) {
  if (g_basic_model_path.empty()) return false;
  if (g_basic_grid && g_basic_grid_cells == g_work_grid.cell_count) return true;
  return load_reference_model(window, g_basic_model_path.c_str(), &g_basic_grid) != 0;
}

void difference_key(WindowHandle window, int32_t c) {
  if (!basic_model_ready(window)) return;
  const int32_t side = c == 'L' ? 1 : c == '+' ? 2 : 3;
  if (g_difference_mode == 1) {
    g_difference_display = g_difference_display == side ? 0 : side;
    set_cursor_id(CURSOR_WAIT);
    redraw_view_area(window);
    update_cursor();
    return;
  }
  begin_window_drawing(window);
  draw_difference_lines(g_paint.dc, side == 1 ? 0 : side == 2 ? 1 : -1);
  end_window_drawing(window);
  g_difference_display = side;
}

std::string folder_file(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

std::string current_folder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string editor_or_default(const std::string& editor) {
  return editor.empty() ? g_settings.exec_editor.exec_program : editor;
}

void open_in_editor(WindowHandle window, const std::string& editor, const std::string& file) {
  if (file.empty()) return;
  open_file_with_program(window, editor_or_default(editor), file);
}

void f1_key(WindowHandle window) {
  if (desktop_ctrl(window)) {
    message_box(window,
                lang_text("Please reboot VOXMIL for reflection of setting after edit",
                          "編集後、設定を反映するにはVOXMILを再起動して下さい。"),
                lang_text("Editing INI-FILE", "初期設定ファイルの編集"), MB_OK | MB_TOPMOST);
    open_in_editor(window, g_settings.exec_editor.exec_ini_editor, g_ini_path);
    return;
  }
  open_with_desktop(help_index_path());
}

void f2_key(WindowHandle window) {
  if (desktop_ctrl(window)) {
    std::string def = folder_file(current_folder(), "verify_form.def");
    if (!file_exists(def.c_str())) def = folder_file(g_program_dir, "verify_form.def");
    open_in_editor(window, g_settings.exec_editor.exec_def_editor, def);
    return;
  }
  const std::string& editor = g_settings.exec_editor.exec_ttl_editor;
  if (!g_tool_table.atl_path.empty()) open_in_editor(window, editor, g_tool_table.atl_path);
  open_in_editor(window, editor, g_tool_table.path);
}

// Key X: another copy of the program, with [ExecSelf] EXEC_OPTION as its
// arguments (split at blanks; no shell sees them).
void start_second_instance() {
  std::vector<std::string> argv{own_program_path()};
  std::istringstream words(g_settings.exec_self.exec_option);
  for (std::string w; words >> w;) argv.push_back(w);
  spawn_program(argv);
}

// The full-detail question of the copy keys: when the display is thinned
// and the user wants it, the off-screen image is rendered in full detail
// first; the display settings come back afterwards.
void render_detail_if_asked(WindowHandle window) {
  if (g_display_lattice.stride <= 1 || g_mesh_mode) return;
  if (!ask_detail_display(window)) return;
  const DisplaySnapshot saved = take_display();
  g_mesh_mode = 0;
  update_display_stride(0);
  project_grid();
  render_offscreen_image();
  restore_display(saved);
}

void copy_view_to_clipboard(WindowHandle window) {
  render_detail_if_asked(window);
  clipboard_put_image(compose_view_image());
  update_cursor();
}

void save_tmp_png(WindowHandle window) {
  render_detail_if_asked(window);
  const Surface image = compose_view_image();
  Surface copy = image;
  DeviceContext dc = make_dc(&copy);
  const std::string path = folder_file(current_folder(), "tmp.png");
  if (save_window_area_png(path.c_str(), dc, 0, 0, copy.width, copy.height)) {
    open_with_desktop(path);
  } else {
    message_box(window, png_last_error().c_str(), "VOXMILNC", MB_OK | MB_ICONWARNING | MB_TOPMOST);
  }
  update_cursor();
}

void undo_work(WindowHandle window) {
  swap_work_backup();
  complete_work_resize(0);
  g_work_grid.cell_area = g_work_grid.pitch * g_work_grid.pitch;
  update_display_stride(1);
  update_drawn_range_steps();
  project_grid();
  redraw_full_view(window);
  begin_window_drawing(window);
  draw_work_extent_cells();
  end_window_drawing(window);
  update_cursor();
}

void full_detail_key(WindowHandle window) {
  const DisplaySnapshot saved = take_display();
  g_mesh_mode = 0;
  if (get_key_state(VK_SHIFT) & 0x8000) {
    update_display_stride(0);
  } else {
    g_optimize_dots = 1.0f;
    update_display_stride(1);
  }
  project_grid();
  view_tail(window, true, false);
  restore_display(saved);
}

void tool_display_key(WindowHandle window) {
  g_tool_display = g_tool_display ? 0 : 1;
  if (g_tool_display) {
    select_current_tool(g_spindle_tool, 1, 0.0);
    select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
  }
  update_menu_checks(g_main_menu);
  view_tail(window, false, false);
}

void zoom_box_key(WindowHandle window) {
  g_zoom_box_active = 1;
  const Rect& v = g_view_target.view_rect;
  const Point a = client_to_screen(window, Point{v.left, v.top});
  const Point b = client_to_screen(window, Point{v.right, v.bottom});
  const Rect screen{a.x, a.y, b.x, b.y};
  clip_cursor(&screen);
  set_cursor_id(kZoomBoxCursor);
  hide_companion_windows();
}

}  // namespace

int32_t key_character(int vk) {
  if (vk >= 'A' && vk <= 'Z') return vk;
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return '0' + (vk - VK_NUMPAD0);
  if (vk == VK_ADD || vk == kVkOemPlus) return '+';
  if (vk == VK_SUBTRACT || vk == kVkOemMinus) return '-';
  if (vk == kVkOemAt) return '@';
  return 0;
}

std::string help_index_path() {
  const std::string here = folder_file(current_folder(), "HELP/index.htm");
  if (file_exists(here.c_str())) return here;
  return folder_file(g_program_dir, "HELP/index.htm");
}

std::string own_program_path() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "voxmil";
  buf[n] = 0;
  return buf;
}

Surface compose_view_image() {
  const Rect v = intersect_rects(g_view_target.view_rect, g_view_target.surface.bounds());
  if (v.empty()) return Surface{};
  // The tool and the triad go on a copy: the off-screen image stays the
  // render, so that moving the tool later restores clean pixels.
  Surface whole = g_view_target.surface;
  DeviceContext dc = make_dc(&whole);
  select_clip_rect(dc, &v);
  if (g_tool_display && work_exists()) {
    const double cp[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    project_tool_mesh(cp);
    draw_tool_on_view(dc);
  }
  draw_axis_triad(dc);
  Surface out(v.width(), v.height());
  for (int32_t y = 0; y < v.height(); ++y)
    std::copy(whole.row(v.top + y) + v.left, whole.row(v.top + y) + v.right, out.row(y));
  return out;
}

int32_t handle_main_key_down(WindowHandle window, int vk, int64_t lparam) {
  if (g_zoom_box_active) return 0;
  if (vk == VK_CONTROL) {
    if (g_mouse_mode != MOUSE_LIGHT) {
      g_ctrl_held = 1;
      if (view_drag_active() && g_mouse_mode == MOUSE_VIEW_ROTATE) {
        g_mouse_mode = MOUSE_VIEW_ZOOM;
        update_cursor();
      }
    }
    return 0;
  }
  if (view_drag_active()) return 0;
  g_view_changed_only = 0;
  set_focus(window);
  const int32_t c = key_character(vk);
  if (run_holds_thread() && !key_allowed_during_run(c, vk)) return 0;
  const bool repeated = (lparam & 0x40000000) != 0;
  if (repeated && !repeats(c)) return 0;
  // A repeat with more of the same key queued changes the view but leaves
  // the render to the last one: the queue never holds a render per key.
  const bool defer = repeated && same_key_queued(window, vk);
  const bool work = work_exists();
  const bool backup = g_settings.dmf_data.backup_enabled != 0;
  // Selected by the NC command (a name on the command line that names no
  // program is not a selection).
  const bool nc_selected = g_nc_selected != 0;

  switch (vk) {
    case VK_F1: f1_key(window); return 0;
    case VK_F2: f2_key(window); return 0;
    case VK_F3: open_in_editor(window, g_settings.exec_editor.exec_ctl_editor, g_controller.path); return 0;
    case VK_F4: open_in_editor(window, g_settings.exec_editor.exec_mtl_editor, g_machine.path); return 0;
    case VK_F5: if (nc_selected) post_command(window, CMD_RUN_RESULT); return 0;
    case VK_F6: if (nc_selected) post_command(window, CMD_RUN_TOOL_TIP_PATH); return 0;
    case VK_F7: if (nc_selected) post_command(window, CMD_FAST_RUN_RESULT); return 0;
    case VK_F8: if (g_sim_plugins.count >= 1 && nc_selected) post_command(window, CMD_SIMULATOR_PLUGIN); return 0;
    case VK_F9: if (g_sim_plugins.count >= 2 && nc_selected) post_command(window, CMD_SIMULATOR_PLUGIN + 1); return 0;
    default:
      break;
  }
  // The ESCAPE KEY of the settings (Esc, Break or Pause) stops a paused run.
  if (vk == g_settings.define.escape_key) {
    key_stop_paused_run(window);
    return 0;
  }

  switch (c) {
    case 'Z':
      if (work) zoom_box_key(window);
      return 0;
    case 'G':
      key_resume_paused_run(window);
      return 0;
    case 'L': case '+': case '-':
      difference_key(window, c);
      return 0;
    case 'E': post_command(window, CMD_EDIT_NC); return 0;
    case 'Y':
      if (!g_mesh_mode) post_command(window, g_color_mode == 0 ? CMD_COLOR_MODE_CUT : CMD_COLOR_MODE_PEN);
      return 0;
    case 'N':
      if (g_optimize_dots > 1.0f) post_command(window, CMD_OPTIMIZE_DRAWING);
      return 0;
    case 'H': post_command(window, CMD_MESH_MODE); return 0;
    case 'X': start_second_instance(); return 0;
    case 'B':
      wait_cursor();
      g_render_request = 0;
      if (backup && work) save_work_backup();
      update_cursor();
      return 0;
    case 'C':
      wait_cursor();
      g_render_request = 0;
      if (desktop_ctrl(window) && work) copy_view_to_clipboard(window);
      else if (backup && work) undo_work(window);
      else update_cursor();
      return 0;
    case 'F':
      wait_cursor();
      if (!work) { g_render_request = 0; update_cursor(); return 0; }
      set_view_centre_to_model_middle();
      fit_view_to_window();
      view_tail(window, false, defer);
      return 0;
    case 'R':
      wait_cursor();
      g_view.angle_a = g_view.start_angle_a;
      g_view.angle_b = g_view.start_angle_b;
      update_view_rotation();
      if (work) {
        set_view_centre_to_model_middle();
        fit_view_to_window();
      }
      view_tail(window, false, defer);
      return 0;
    case '1': wait_cursor(); view_preset(window, 225, g_view.angle_b, defer); return 0;
    case '2': wait_cursor(); view_preset(window, 135, g_view.angle_b, defer); return 0;
    case '3': wait_cursor(); view_preset(window, 45, g_view.angle_b, defer); return 0;
    case '4': wait_cursor(); view_preset(window, 315, g_view.angle_b, defer); return 0;
    case '5': wait_cursor(); turn_view(window, -15, defer); return 0;
    case '6': wait_cursor(); turn_view(window, 15, defer); return 0;
    case '7': wait_cursor(); turn_view(window, 180, defer); return 0;
    case '8': wait_cursor(); view_preset(window, 0, 90, defer); return 0;
    case '9': wait_cursor(); view_preset(window, 270, 90, defer); return 0;
    case '0': wait_cursor(); view_preset(window, 0, 0, defer); return 0;
    case 'U': wait_cursor(); view_preset(window, g_view.angle_a, tilt_step(g_view.angle_b, -1), defer); return 0;
    case 'D': wait_cursor(); view_preset(window, g_view.angle_a, tilt_step(g_view.angle_b, +1), defer); return 0;
    case 'W':
      wait_cursor();
      if (work) zoom_in(window, defer);
      else { g_render_request = 0; update_cursor(); }
      return 0;
    case 'S':
      wait_cursor();
      if (work) zoom_out(window, defer);
      else { g_render_request = 0; update_cursor(); }
      return 0;
    case 'M':
      wait_cursor();
      if (!work) { g_render_request = 0; update_cursor(); return 0; }
      {
        int32_t column = -1, row = 0;
        if (pick_cell_under_cursor(window, &column, &row)) set_view_centre_to_cell(column, row);
        else set_view_centre_to_cursor_point();
      }
      view_tail(window, false, defer);
      return 0;
    case '@':
      wait_cursor();
      if (!work) { g_render_request = 0; update_cursor(); return 0; }
      g_view.perspective = g_view.perspective ? 0 : 1;
      view_tail(window, false, defer);
      return 0;
    case 'I':
      wait_cursor();
      g_render_request = 0;
      if (g_tool_display && work) swap_control_point(window, last_run_stop_position());
      update_cursor();
      return 0;
    case 'J':
      wait_cursor();
      g_render_request = 0;
      if (g_tool_display && g_interference_record.tool >= 0) swap_control_point(window, g_interference_record.position);
      update_cursor();
      return 0;
    case 'T':
      wait_cursor();
      tool_display_key(window);
      return 0;
    case 'P':
      wait_cursor();
      if (desktop_ctrl(window) && work) {
        g_render_request = 0;
        save_tmp_png(window);
      } else if (work) {
        full_detail_key(window);
      } else {
        g_render_request = 0;
        update_cursor();
      }
      return 0;
    default:
      g_render_request = 0;
      update_cursor();
      return 0;
  }
}

bool handle_key_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult* result) {
  if (message == WM_KEYDOWN) {
    *result = handle_main_key_down(window, static_cast<int>(wparam), lparam);
    return true;
  }
  if (message == WM_KEYUP) {
    if (static_cast<int>(wparam) == VK_CONTROL) {
      g_ctrl_held = 0;
      if (view_drag_active()) {
        if (g_mouse_mode == MOUSE_VIEW_ZOOM) {
          g_mouse_mode = MOUSE_VIEW_ROTATE;
          update_cursor();
        }
      } else if (g_mouse_mode > 10 && g_mouse_mode != MOUSE_LIGHT) {
        g_mouse_mode = MOUSE_VIEW_ROTATE;
      }
    }
    *result = 0;
    return true;
  }
  return false;
}

void wire_keyboard_hooks() {
  register_accelerators(MAIN_MENU_ID, &kMainAccelerators);
  // The difference lines the render keeps in the image follow the sides the
  // keys chose.
  g_render_hooks.draw_difference_lines = [](DeviceContext& dc) {
    if (g_difference_display <= 0) return;
    draw_difference_lines(dc, g_difference_display == 1 ? 0 : g_difference_display == 2 ? 1 : -1);
  };
}

void reset_keyboard_state() {
  g_zoom_box_active = 0;
  g_ctrl_held = 0;
  g_difference_display = 0;
  g_render_deferred = false;
}
