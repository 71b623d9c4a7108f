// What a run shows while it runs: the status cells, the partial redraw of the
// cut, the tool image, the paths and the full render, all drawn straight into
// the main window's surface between begin and end of the run's drawing.
// Nothing is drawn in batch mode.
#include <array>
#include <string>
#include <vector>

#include "app/companion_windows.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "app/window_helpers.h"
#include "engine/tool_length_report.h"
#include "platform/clock.h"
#include "nc/nc_input.h"
#include "ncout/program_launch.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_view.h"
#include "view/tool_window.h"
#include "workmodel/work_grid.h"

int32_t g_run_redraw_count = 0;
std::vector<const SoundImage*> g_run_sound_trace;

namespace run_detail {

namespace {

// The window's drawing context for one drawer. A paint in between (messages
// are pumped during a run) ends the window drawing it found, so the run takes
// it up again before it draws; drawing begun here outside a running loop
// (a pause, a stop, the run's end) is ended again when the drawer is done.
class WindowDc {
 public:
  WindowDc() {
    if (g_batch_mode || !g_main_window) return;
    if (!g_paint.active) {
      begin_window_drawing(g_main_window);
      began_ = true;
    }
    ok_ = g_paint.active;
  }
  ~WindowDc() {
    if (began_ && (g_run_mode == RUN_IDLE || g_run_paused)) end_window_drawing(g_main_window);
  }
  explicit operator bool() const { return ok_; }

 private:
  bool began_ = false, ok_ = false;
};

}  // namespace

void begin_run_drawing(WindowHandle window) {
  if (g_batch_mode || !window) return;
  begin_window_drawing(window);
}

void end_run_drawing() {
  if (g_batch_mode || !g_main_window) return;
  if (g_paint.active) draw_axis_triad(g_paint.dc);
  end_window_drawing(g_main_window);
}

void show_block_status() {
  if (WindowDc dc{}) draw_block_status();
}

void show_stop_mode_status() {
  if (WindowDc dc{}) draw_stop_mode_status();
}

void show_position_cells(int32_t force) {
  if (WindowDc dc{}) draw_tool_position_cells(force);
}

void show_work_extents() {
  if (WindowDc dc{}) draw_work_extent_cells();
}

void show_title() {
  if (!g_batch_mode && g_main_window) update_main_title(g_main_window);
}

void redraw_cut(const double* point) {
  WindowDc dc;
  if (!dc) return;
  ++g_run_redraw_count;
  redraw_dirty_region(g_view_target.offscreen, g_tool_display ? 1 : 0);
  if (g_tool_display) move_tool_image(g_paint.dc, g_view_target.offscreen, point);
}

void move_tool_to(const double* point) {
  if (!g_tool_display) return;
  WindowDc dc;
  if (!dc) return;
  move_tool_image(g_paint.dc, g_view_target.offscreen, point);
}

void draw_tool_full(const double* point) {
  if (!g_tool_display || g_work_grid.state == WORK_NONE) return;
  WindowDc dc;
  if (!dc) return;
  // The tool the run left on screen (where it stopped) goes first, so the
  // view shows one tool, at the point it is drawn at now.
  move_tool_image(g_paint.dc, g_view_target.offscreen, point);
}

void draw_path(int32_t mode) {
  WindowDc dc;
  if (!dc) return;
  const std::array<Pen, 3>* pens = &g_gdi.pen_cut_path;
  if (mode == RUN_TOOL_TIP_PATH) {
    pens = &g_gdi.pen_top_path;
    // A reader plug-in with path colours draws with its own pens.
    const int32_t c = g_nc_reader_kind;
    if (c >= 0 && c <= 9 && static_cast<size_t>(c) < g_gdi.plugin_path_pens.size()) pens = &g_gdi.plugin_path_pens[c];
  } else if (mode == RUN_COMMAND_PATH) {
    pens = &g_gdi.pen_control_path;
  }
  draw_block_path((*pens)[0], (*pens)[1], (*pens)[2]);
  if (mode <= RUN_SKIP) select_pen(g_paint.dc, g_gdi.pen_null);
}

void render_full(WindowHandle window) {
  if (g_batch_mode || !window) return;
  project_grid();
  redraw_full_view(window);
}

// TAB during a run: the companion windows are painted again too, each given
// a moment to show before the run goes on.
void repaint_companions_for_tab() {
  if (g_batch_mode) return;
  for (auto [shown, w] : {std::pair{g_settings.save.view_p != 0, g_command_menu_window},
                          std::pair{g_settings.save.view_t != 0, g_tool_dialog}}) {
    if (!shown || !is_window(w)) continue;
    invalidate_rect(w, nullptr, false);
    update_window(w);
    platform_sleep(100);
  }
}

void refresh_tool_display() {
  if (g_batch_mode) return;
  if (g_settings.save.view_t) paint_tool_window(1);
}

void show_menus_for_run(WindowHandle window, bool running) {
  if (g_batch_mode || !window) return;
  if (running) disable_menus_during_run(window, g_main_menu);
  else enable_menus_after_run(window, g_main_menu);
}

void show_cursor() {
  if (!g_batch_mode) update_cursor();
}

void open_length_report() {
  const OutputDataSettings& o = g_settings.output_data;
  open_with_desktop(length_report_path(o.naming_mode_length, o.target_length_dir, g_nc_path));
}

void open_list(const char* path) { open_with_desktop(path); }

// Sounds: each start of a looping sound is recorded for the tests.
void play_loop(const SoundImage& sound) {
  g_run_sound_trace.push_back(&sound);
  play_sound_loop(sound);
}
void play_once(const SoundImage& sound) {
  g_run_sound_trace.push_back(&sound);
  play_sound_sync(sound);
}
void play_async(const SoundImage& sound) {
  g_run_sound_trace.push_back(&sound);
  play_sound_async(sound);
}
void stop_sounds() { stop_sound(); }

}  // namespace run_detail
