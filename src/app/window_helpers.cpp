/*
 * Answers small questions for the window code: whether the cursor lies in a rectangle, what
 * adjustment a frame takes, and what the caption should say. The caption is built afresh from
 * shared state each time update_main_title is called, and nothing here watches that state. Code
 * that changes the NC path, the work, the colour mode, the check modes or the pause state must
 * therefore ask for a new caption afterwards.
 */
#include "app/window_helpers.h"

#include "app/command_line.h"
#include "app/message_file.h"
#include "app/run_loop.h"
#include "common/file_helpers.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "nc/alarm_list.h"
#include "nc/nc_input.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

int32_t g_rotating_cursor = 0;

namespace {

// Longest caption: the names that go into it are long only by mistake.
constexpr size_t kMaxTitle = 1000;

bool in_range(int32_t c, int32_t lo, int32_t hi) { return c >= lo && c <= hi; }

bool paused_run() { return g_run_paused == 1 && g_run_mode > 0; }

}  // namespace

int is_cursor_in_rect(const Rect& r) {
  // The right and bottom edges lie outside: a rectangle from 10 to 20 holds 10 to 19. Touching
  // rectangles thus never both claim the cursor. g_cursor_pos must be current.
  return g_cursor_pos.x >= r.left && g_cursor_pos.x < r.right && g_cursor_pos.y >= r.top &&
                 g_cursor_pos.y < r.bottom
             ? 1
             : 0;
}

void stop_repeat_timer(WindowHandle window, uint64_t timer_id) {
  set_class_cursor(window, 0);
  kill_timer(window, timer_id);
  g_rotating_cursor = 0;
}

void get_frame_adjustment(int32_t c, int32_t w, int32_t* a, int32_t* b) {
  // The ranges include both ends. For c = 75 the pair is 2 and 7 whatever w is; for c = 50 and w =
  // 2 it is 2 and 6; for c = 65 and w = 6 it is -3 and -9.
  if (in_range(c, 70, 99) || in_range(c, 170, 199) || in_range(c, 270, 299)) {
    *a = 2;
    *b = 7;
  } else if (!in_range(c, 60, 69) && !in_range(c, 160, 169) && !in_range(c, 260, 269)) {
    *a = 4 - w;
    *b = 12 - 3 * w;
  } else if (w > 4) {
    *a = 3 - w;
    *b = 9 - 3 * w;
  } else {
    *a = 0;
    *b = 0;
  }
}

std::string format_main_title() {
  const bool en = g_language_english != 0;
  std::string t = g_machine.name;
  // A run paused for an outside signal gives up the file names, and shows the awaited M code only
  // in the blink's on phase.
  const bool outside_wait = paused_run() && g_external_wait;
  if (!outside_wait) {
    t += " - ";
    t += g_nc_path.empty() ? (en ? "Not Selected" : "NCデータ未選択") : get_file_name_part(g_nc_path, 1);
    if (!g_work_load_path.empty()) t += "/" + get_file_name_part(g_work_load_path, 1);
    t += "(" + get_file_name_part(g_tool_table.path, 0) + "," + get_file_name_part(g_controller.path, 0) + "," +
         get_file_name_part(g_machine.path, 0) + ")";
    if (g_work_grid.state > 0) {
      t += g_color_mode == 0 ? (en ? " Pen Color" : " ペン色") : (en ? " Cut Color" : " 方向色");
      // Shows the points left out, so a stride of 3 reads as 2.
      if (g_display_lattice.stride > 1)
        t += (en ? "/Skip:" : "/粗さ:") + std::to_string(g_display_lattice.stride - 1);
      if (paused_run() && g_pause_blink) {
        t += " --- ";
        if (g_over_offset_flag) t += "OFFSET ALARM";
        else if (g_interference_log.state) t += en ? "INTERFERENCE" : "干渉";
        else t += en ? "STOP" : "停止中";
        t += "! (G or ESC)";
      }
    }
  } else if (g_pause_blink) {
    const WaitMCodes& w = g_controller.wait_m_code;
    // The entry may be negative or beyond the table; then no code is added.
    if (g_external_wait_entry >= 0 && g_external_wait_entry < w.count)
      t += " - M" + std::to_string(w.entries[g_external_wait_entry].m_code);
  }
  const CheckModes& c = g_check_modes;
  t += en ? "Check-" : " 干渉チェック-";
  t += c.rapid == 0 ? 'N' : c.rapid == 1 ? 'Y' : 'S';
  t += c.arbor == 0 ? 'N' : c.arbor == 1 ? 'O' : c.arbor == 2 ? 'C' : c.arbor == 3 ? 'Y' : 'S';
  t += c.height == 0 ? 'N' : c.height == 1 ? 'O' : c.height == 2 ? 'Y' : 'S';
  t += c.chip_w == 0 ? 'N' : c.chip_w == 1 ? 'O' : c.chip_w == 2 ? 'Y' : 'S';
  if (t.size() > kMaxTitle) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If one of three bytes starts at 999,
    // the cut moves back from 1000 to 999 and drops it whole.
    size_t n = kMaxTitle;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;  // keep whole characters
    t.resize(n);
  }
  return t;
}

void update_main_title(WindowHandle window) {
  // A run waiting for a partner in step with other instances keeps its caption.
  if (g_external_wait && g_settings.sync.sync_mode != 0) return;
  set_window_text(window, format_main_title().c_str());
}
