/*
 * Turns a running count of work into per mille of a total and shows it in a small dialog or, in
 * batch mode, in the owner window's title. A run calls begin, then adds to the counter and calls
 * update as it goes, then end; all of them share g_progress. Adding only changes the counter, and
 * nothing is drawn until an update. The _for_run variants choose the total from the selected NC
 * reader and skip updates when that reader cannot count its blocks.
 */
#include "plugins/progress.h"

#include <sys/stat.h>

#include <climits>

#include "platform/program_state.h"
#include "records/nc_program.h"
#include "platform/c_locale.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "plugins/plugins.h"
#include "settings/settings.h"

ProgressState g_progress;
// Outlives reset_progress, which clears only g_progress, so hooks are installed once.
ProgressHooks g_progress_hooks;

namespace {

constexpr size_t kBatchTitleBytes = 24;

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_text(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[n] is the first byte dropped; while it is a continuation byte the cut would fall inside a
  // character, so n steps back to that character's lead byte. One ASCII letter and eight 3-byte
  // characters make 25 bytes: byte 24 ends the last character, so the cut moves back to 22.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Takes tenths of a percent: 505 gives " 50.5%", padded to keep the number's width steady.
std::string percent_text(int per_mille) {
  char buf[32];
  c_snprintf(buf, sizeof buf, "%5.1f%c", per_mille * 0.1, '%');
  return buf;
}

// The buffer fits exactly: 24 title bytes, the colon, five for the number, the percent sign and
// the NUL make 32. Raising kBatchTitleBytes means enlarging it.
void set_batch_title(int per_mille) {
  char buf[32];
  c_snprintf(buf, sizeof buf, "%s:%5.1f%c", g_progress.title.c_str(), per_mille * 0.1, '%');
  g_progress.text = buf;
  set_window_text(g_progress.window, buf);
}

// Lets a desktop title change reach the screen before the work goes on.
void settle() {
  for (int i = 0; i < 10; ++i) platform_sleep(1);
}

// Rounds to the nearest per mille: 1 of 3 gives 333, 2 of 3 gives 667. The result is not capped,
// so a counter beyond the total yields more than 1000.
int compute_per_mille() {
  return static_cast<int>(static_cast<double>(g_progress.counter) * g_progress.scale + 0.5);
}

uint32_t file_size_total(const char* path) {
  struct stat st {};
  // A file that cannot be measured keeps the indicator at 0.
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return UINT32_MAX;
  return st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
}

// Returns -1 when the reader kind names no loaded plug-in module; callers then treat the run as
// using the built-in reader.
int selected_reader_slot() {
  int slot = g_nc_reader_kind;
  if (slot < 0 || slot >= g_reader_plugins.count || slot >= PLUGIN_SLOTS || !g_reader_plugins.modules[slot]) return -1;
  return slot;
}

// A missing entry or a count of zero or less comes back as 0, which progress_begin raises to 1.
uint32_t reader_total(const char* path) {
  int slot = selected_reader_slot();
  if (slot < 0 || !g_reader_plugins.totalblock[slot]) return 0;
  int total = 0;
  reinterpret_cast<vx_read_total_block_fn>(g_reader_plugins.totalblock[slot])(path ? path : "", &total);
  return total > 0 ? static_cast<uint32_t>(total) : 0;
}

// With composition on, the origin moves right and down by half the frame width before conversion
// to screen coordinates.
Point dialog_place(WindowHandle owner) {
  Point p = g_progress_hooks.view_origin ? g_progress_hooks.view_origin() : Point{0, 0};
  if (g_progress_hooks.dwm_composition && g_progress_hooks.dwm_composition()) {
    unsigned half = static_cast<unsigned>(g_progress_hooks.frame_width ? g_progress_hooks.frame_width() : 0) / 2;
    p.x += static_cast<int>(half);
    p.y += static_cast<int>(half);
  }
  return client_to_screen(owner, p);
}

// The window manager draws the title in a font of its own, often wider than
// the dialog's: the window grows until the whole title fits beside the
// frame's buttons, the bar taking the room and the number keeping the right
// end.
void widen_for_title(WindowHandle dialog, const std::string& title) {
  const int extra = caption_width_need(title) - get_client_rect(dialog).width();
  if (extra <= 0) return;
  const Rect outer = get_window_rect(dialog);
  set_window_pos(dialog, nullptr, 0, 0, outer.width() + extra, outer.height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id : {IDC_PROGRESS_BAR, IDC_PROGRESS_TEXT}) {
    WindowHandle control = get_dlg_item(dialog, id);
    if (!control) continue;
    const Rect r = get_window_rect(control);
    // Window rectangles are in screen coordinates but move_window wants the dialog's client
    // coordinates. With 40 pixels extra, the bar grows by 40 and the number shifts right by 40.
    const Point at = screen_to_client(dialog, Point{r.left, r.top});
    if (id == IDC_PROGRESS_BAR) move_window(control, at.x, at.y, r.width() + extra, r.height(), false);
    else move_window(control, at.x + extra, at.y, r.width(), r.height(), false);
  }
}

// A reader plug-in that cannot count its motions gives no indicator.
bool run_without_indicator() {
  int slot = selected_reader_slot();
  return slot >= 0 && !g_reader_plugins.totalblock[slot];
}

void dialog_update(WindowHandle dialog) {
  ProgressState& p = g_progress;
  p.per_mille = compute_per_mille();
  if (p.per_mille == 0 && p.shown_once == 0) {
    p.text = percent_text(0);
    set_dlg_item_text(dialog, IDC_PROGRESS_TEXT, p.text.c_str());
    send_dlg_item_message(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 10, 0);
    send_dlg_item_message(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    p.shown_once = 1;
  } else if (p.per_mille > p.shown) {
    // Reached only when the value rises above the last one shown, so the bar does not move back
    // and repeated values cost no redraw.
    send_dlg_item_message(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WParam>(p.per_mille), 0);
    p.text = percent_text(p.per_mille);
    set_dlg_item_text(dialog, IDC_PROGRESS_TEXT, p.text.c_str());
    p.shown = p.per_mille;
  } else {
    return;
  }
  // The run does not pump messages: show the change now.
  invalidate_rect(dialog, nullptr, false);
  update_window(dialog);
}

void batch_update() {
  ProgressState& p = g_progress;
  p.per_mille = compute_per_mille();
  if (p.per_mille == 0 && p.shown_once == 0) {
    set_batch_title(0);
    p.shown_once = 1;
    return;
  }
  if (p.per_mille <= p.shown) return;
  // With a negative g_os_code each rise is written at once, without the pacing below.
  if (g_os_code < 0) {
    set_batch_title(p.per_mille);
    p.shown = p.per_mille;
    return;
  }
  p.steps += 1;
  // Besides a full batch, a jump of more than 200 per mille or reaching 1000 forces a refresh, so
  // the end of the work is not held back by the pacing.
  bool due = p.steps == p.batch || p.per_mille - p.shown > 200 || p.per_mille >= 1000;
  if (!due) {
    p.shown = p.per_mille;
    return;
  }
  set_batch_title(p.per_mille);
  settle();
  p.steps = 0;
  int32_t now = platform_clock_ms();
  // Subtracting as unsigned keeps the difference right when the millisecond clock wraps. The floor
  // of 1 below prevents a division by zero.
  int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(p.last_clock));
  if (elapsed < 1) elapsed = 1;
  // 64-bit: fast stretches multiply the batch by up to 700 per refresh.
  int64_t next = static_cast<int64_t>(p.batch) * 700 / elapsed;
  p.batch = next < 1 ? 1 : (next > INT_MAX ? INT_MAX : static_cast<int>(next));
  p.last_clock = now;
  p.shown = p.per_mille;
}

}  // namespace

void progress_begin(WindowHandle owner, int kind, uint32_t count, const char* path, const char* title_ja,
                    const char* title_en) {
  ProgressState& p = g_progress;
  if (!g_batch_mode && is_window(p.window)) destroy_window(p.window);  // one indicator at a time
  uint32_t total;
  switch (kind) {
    case PROGRESS_COUNT: total = count; break;
    case PROGRESS_READER_BLOCKS: total = reader_total(path); break;
    case PROGRESS_MEMORY_PROGRAM:
      total = g_program_index.main_bytes > 0 ? static_cast<uint32_t>(g_program_index.main_bytes) : 0;
      break;
    // Any other kind, including the 0 used by progress_begin_for_run, measures the file in bytes,
    // so the counter must then advance in bytes.
    default: total = file_size_total(path); break;
  }
  // At least 1, so the scale never divides by zero.
  p.total = total < 2 ? 1 : total;
  p.scale = 1000.0 / p.total;
  p.shown_once = 0;
  p.counter = 0;
  p.per_mille = 0;
  p.active = true;
  const char* chosen = g_language_english ? (title_en ? title_en : "") : (title_ja ? title_ja : "");
  if (g_batch_mode) {
    // In batch mode the window belongs to the caller, which is why nothing here destroys it.
    p.window = owner;
    const std::string& name = g_settings.define.progress_name;
    p.title = cut_text(name.empty() ? std::string(chosen) : name, kBatchTitleBytes);
    set_window_text(owner, p.title.c_str());
    settle();
    p.shown = 0;
    p.steps = 0;
    p.batch = 1;
    p.last_clock = platform_clock_ms();
    return;
  }
  p.place = dialog_place(owner);
  p.title = chosen;
  // The total must be set before this call, because WM_INITDIALOG derives the scale from it and
  // also resets the last shown value.
  p.window = create_dialog(IDD_PROGRESS, owner, progress_dialog_proc, 0);
  if (!p.window) return;
  set_window_pos(p.window, nullptr, p.place.x, p.place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  set_window_text(p.window, chosen);
  widen_for_title(p.window, chosen);
  // Shown without taking the activation: the run keeps its window.
  show_window(p.window, SW_SHOWNA);
}

// Hands n back, so a call can wrap an expression whose value is still needed.
uint32_t progress_add(uint32_t n) {
  g_progress.counter += n;
  return n;
}

void progress_increment() { g_progress.counter += 1; }
uint32_t progress_get() { return g_progress.counter; }

void progress_update() {
  if (g_batch_mode) {
    if (is_window(g_progress.window)) batch_update();
    return;
  }
  // Sent rather than posted, so dialog_update has drawn the change before the run continues.
  if (is_window(g_progress.window)) send_message(g_progress.window, WM_COMMAND, 1, 0);
}

void progress_end() {
  g_progress.active = false;
  // The owner's title keeps its last text, and the window handle stays set.
  if (g_batch_mode) return;
  if (is_window(g_progress.window)) destroy_window(g_progress.window);
  g_progress.window = nullptr;
}

void progress_reposition(WindowHandle owner) {
  if (g_batch_mode || !is_window(g_progress.window) || !g_progress.active) return;
  g_progress.place = dialog_place(owner);
  set_window_pos(g_progress.window, nullptr, g_progress.place.x, g_progress.place.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  show_window(g_progress.window, SW_SHOWNA);
}

// The update and end variants look up the reader again, so the selection must stay the same from
// begin to end.
void progress_begin_for_run(WindowHandle owner, const char* nc_path, const char* title_ja, const char* title_en) {
  int kind = 0;
  if (selected_reader_slot() >= 0) {
    if (run_without_indicator()) {
      // Batch mode goes on with the file size as total so that the title is still set, though
      // progress_update_for_run will not change it.
      if (!g_batch_mode) return;
      kind = 0;
    } else {
      kind = PROGRESS_READER_BLOCKS;
    }
  } else {
    // Without the hook, a non-empty program index counts as running from memory.
    bool memory = g_progress_hooks.run_from_memory ? g_progress_hooks.run_from_memory() != 0
                                                   : g_program_index.count > 0;
    kind = memory ? PROGRESS_MEMORY_PROGRAM : 0;
  }
  progress_begin(owner, kind, 0, nc_path, title_ja, title_en);
}

void progress_update_for_run() {
  if (!run_without_indicator()) progress_update();
}

void progress_end_for_run() {
  if (!run_without_indicator()) progress_end();
}

int64_t progress_dialog_proc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // 1001, not 1000: the bar's last step stays visible below 100 %.
      send_dlg_item_message(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 1001);
      send_dlg_item_message(dialog, IDC_PROGRESS_BAR, PBM_SETSTEP, 1, 0);
      g_progress.shown = 0;
      g_progress.scale = 1000.0 / g_progress.total;
      return 0;
    case WM_COMMAND:
      if (loword(wparam) == 1) {
        dialog_update(dialog);
        return 1;
      }
      if (loword(wparam) == 2) {
        end_dialog(dialog, 0);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void reset_progress() {
  // Must come before the state is cleared, which would lose the handle; in batch mode the window
  // is the owner's and is left alone.
  if (is_window(g_progress.window) && !g_batch_mode) destroy_window(g_progress.window);
  g_progress = ProgressState{};
}
