// The work edit and paint commands: a dialog (or the batch argument), the
// model operation on the work grid, the sounds and the redraw. Output
// commands are in output_commands.cpp, simulator runs in plugin_runs.cpp.
#include "app/edit_commands.h"
#include "app/keyboard.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "app/batch_log.h"
#include "app/command_handlers.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/paint_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/work_dialogs.h"
#include "app/edit_commands_internal.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/sounds.h"
#include "workmodel/cutting_volume.h"
#include "workmodel/dmf_file.h"
#include "plugins/progress.h"
#include "records/run_state.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace editcmd {

void busy() {
  if (!g_batch_mode) set_cursor_id(CURSOR_WAIT);
}

// Callers start a sound before this and close it right after, so the drawing has to happen inside
// update_window and not at some later paint message.
void repaint(WindowHandle window) {
  invalidate_rect(window, nullptr, true);
  update_window(window);
}

void play_async(const SoundImage& s) {
  play_sound_async(s);
  std::this_thread::yield();
}

// One paint-mode sound: synchronous over a uniform block, looped while a
// shaped work is being drawn (the loop is stopped by the closing sound).
void play_for_state(const SoundImage& s) {
  if (g_work_grid.state == WORK_SHAPED) play_sound_loop(s);
  else play_sound_sync(s);
}

// The path is cleared together with the grid because difference_command reloads the model whenever
// the grid is null and the path is not empty; freeing the grid alone would bring the old model
// back. A batch run leaves the menu item as it is.
void clear_basic_model(bool batch) {
  g_basic_model_path.clear();
  free_basic_grid();
  if (!batch && g_main_menu) enable_menu_item(g_main_menu, CMD_DIFFERENCE_PENKI, MF_GRAYED);
}

void enable_difference_paint() {
  if (g_main_menu) enable_menu_item(g_main_menu, CMD_DIFFERENCE_PENKI, MF_ENABLED);
}

void refuse(WindowHandle window, const char* en, const char* ja, const char* caption) {
  if (!g_batch_mode) {
    message_box(window, lang_text(en, ja), caption, MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  // A job without a user: one line in the batch log.
  const bool was_open = g_batch_log != nullptr;
  // The log is opened and closed here only if nobody holds it yet. Inside a BatchLogScope it is
  // already open and stays open for the messages that follow.
  if (!was_open) open_batch_log();
  work_message_box(lang_text(en, ja), caption);
  if (!was_open) close_batch_log();
}

}  // namespace editcmd

using namespace editcmd;

namespace {

// In a job without a user the messages of a refused model go to the batch
// log: it is held open around the command when the job has not opened it.
class BatchLogScope {
 public:
  // opened_ records whether this scope did the opening. A nested scope, or one entered while the
  // job already has its log open, gets false and leaves the closing to the owner.
  BatchLogScope() : opened_(g_batch_mode && !g_batch_log) {
    if (opened_) open_batch_log();
  }
  ~BatchLogScope() {
    if (opened_) close_batch_log();
  }
  // A copy would carry the same opened_ and close the log a second time.
  BatchLogScope(const BatchLogScope&) = delete;
  BatchLogScope& operator=(const BatchLogScope&) = delete;

 private:
  bool opened_;
};

// Both tests are needed by callers that go on to read the cells: the state must be past WORK_NONE
// and the height array must exist.
bool have_work() { return g_work_grid.state > WORK_NONE && g_work_grid.z; }

// ---------------------------------------------------------------- merge
LResult merge_command(WindowHandle window, LParam rule) {
  BatchLogScope log;
  g_loading_merge_model = 1;
  if (rule != 0) {
    if (load_reference_model(window, g_merge_model_path.c_str(), &g_merge_grid)) {
      // The backup is taken only after the model has loaded, so a failed load leaves the previous
      // backup in place.
      save_work_backup();
      merge_model(static_cast<int>(rule));
    }
  } else if (choose_open_file(window, 2, g_settings.dmf_data.target_dmf_dir, g_merge_model_path) &&
             show_merge_work_dialog(window) == 1 &&
             load_reference_model(window, g_merge_model_path.c_str(), &g_merge_grid)) {
    save_work_backup();
    merge_model(g_merge_direction);
    // The merge grid is released before the redraw. Setting the pointer to null makes the common
    // free at the end of the function harmless, since freeing null does nothing.
    std::free(g_merge_grid);
    g_merge_grid = nullptr;
    project_grid();
    redraw_full_view(window);
  }
  std::free(g_merge_grid);
  g_merge_grid = nullptr;
  g_loading_merge_model = 0;
  return 0;
}

// ---------------------------------------------------------------- rotate, mirror
// The quarter turns exchange the sides; the cell count stays, so the layers
// stay and only the line buffers follow.
bool exchange_sides_after_turn() {
  WorkGrid& g = g_work_grid;
  if (g_rotate_case != ROTATE_PLUS_90 && g_rotate_case != ROTATE_MINUS_90) return true;
  // The order matters: the swapped counts go into derive_work_lattice, and the far corner is then
  // computed from last_col and last_row. With origin_x 10, last_col 199 and pitch 0.5, max_x
  // becomes 109.5. The work box repeats the corner and must be kept equal to it.
  std::swap(g.nx, g.ny);
  derive_work_lattice();
  g.max_x = g.origin_x + g.last_col * g.pitch;
  g.max_y = g.origin_y + g.last_row * g.pitch;
  g_work_box.max_x = g.max_x;
  g_work_box.max_y = g.max_y;
  // A false return means the line buffers could not be provided. The sides are already exchanged
  // by then and the coordinates are not filled, so callers report the memory problem and draw
  // nothing of the work.
  if (!ensure_work_line_buffers()) return false;
  fill_work_coords();
  return true;
}

void report_memory_over_and_clear_view(WindowHandle window) {
  report_work_memory_over();
  if (g_batch_mode) return;
  begin_window_drawing(window);
  fill_rect(g_paint.dc, g_view_target.view_rect, g_gdi.brush_background);
  end_window_drawing(window);
}

// A positive rotate_case is the batch form, which takes the case from the argument and skips the
// dialog and all drawing. In both forms the backup is saved before the cells are turned and the
// sides exchanged, so it still describes the old lattice.
LResult rotate_command(WindowHandle window, LParam rotate_case) {
  if (!g_work_grid.z) return 0;
  if (rotate_case > 0) {
    g_rotate_case = static_cast<int32_t>(rotate_case);
    clear_basic_model(true);
    save_work_backup();
    if (rotate_mirror_work() && !exchange_sides_after_turn()) report_work_memory_over();
    return 0;
  }
  if (show_rotation_mirror_dialog(window) != 1) return 0;
  busy();
  clear_basic_model(false);
  save_work_backup();
  if (!rotate_mirror_work()) return 0;
  // A quarter turn changes the outline of the work, so the difference lines are dropped and the
  // display stride, rotation and fit are worked out again. The other cases keep nx and ny and need
  // only the new centre and projection below.
  if (g_rotate_case == ROTATE_PLUS_90 || g_rotate_case == ROTATE_MINUS_90) {
    g_difference_display = 0;
    if (!exchange_sides_after_turn()) {
      report_memory_over_and_clear_view(window);
      return 0;
    }
    update_display_stride(1);
    update_view_rotation();
    fit_view_to_window();
  }
  set_view_centre_to_model_middle();
  project_grid();
  redraw_full_view(window);
  return 0;
}

// ---------------------------------------------------------------- move
// A move must leave the work at coordinates the lattice can hold.
bool move_stays_finite() {
  // In mode 1 the delta is added to the origin; in other modes the target is the new origin and
  // its z is where the lowest point shall lie. With lowest_z 5 and a target z of 20, dz is 15, and
  // top_z and bottom_z are both tested with that shift.
  const WorkGrid& g = g_work_grid;
  double ox, oy, dz;
  if (g_move_mode == 1) {
    ox = g.origin_x + g_move_delta[0];
    oy = g.origin_y + g_move_delta[1];
    dz = g_move_delta[2];
  } else {
    ox = g_move_target[0];
    oy = g_move_target[1];
    dz = g_move_target[2] - g.lowest_z;
  }
  const double limit = 1e7;
  // The bound is exclusive and also applies to the far corner, so a large work can be refused
  // although its origin alone would pass.
  auto ok = [limit](double v) { return std::isfinite(v) && std::fabs(v) < limit; };
  return ok(ox) && ok(oy) && ok(ox + g.last_col * g.pitch) && ok(oy + g.last_row * g.pitch) &&
         ok(g.top_z + dz) && ok(g.bottom_z + dz);
}

LResult move_command(WindowHandle window, LParam mode) {
  if (!g_work_grid.z) return 0;
  const bool batch = mode > 0;
  if (batch) g_move_mode = static_cast<int32_t>(mode);
  else if (show_move_work_dialog(window) != 1) return 0;
  // This test comes before the basic model is cleared and the backup saved, so a refused move
  // leaves the work, the model and the backup untouched. Only the move parameters have changed.
  if (!move_stays_finite()) {
    refuse(window, "The work cannot be moved there.", "その位置には移動できません", "Move");
    return 0;
  }
  busy();
  clear_basic_model(batch);
  save_work_backup();
  move_work();
  // A batch move stops here, so its backup still holds the work as it was before the move, unlike
  // the interactive form below.
  if (batch) return 0;
  // The backup then holds the moved work: "C" does not undo a move.
  save_work_backup();
  project_grid();
  redraw_full_view(window);
  return 0;
}

// ---------------------------------------------------------------- offset
LResult offset_command(WindowHandle window, LParam code) {
  WorkGrid& g = g_work_grid;
  if (!g.z) return 0;
  // A positive code sets the offset parameters through apply_offset_code in place of the dialog.
  // Either way the radius is read from the settings afterwards, so it must not be fetched earlier.
  if (code > 0) apply_offset_code(static_cast<int>(code));
  else if (show_work_offset_dialog(window) != 1) return 0;
  const float r = g_settings.define.offset_value;
  if (r == 0) return 0;
  // A flat offset has an effect only on a shaped work; on a uniform block the command ends without
  // a message.
  if (g.state != WORK_SHAPED && g_offset_shape == OFFSET_FLAT) return 0;
  // A rolling offset wider than the work has no cell to take its shape from.
  const double span = std::max(g.max_x - g.origin_x, g.max_y - g.origin_y);
  // The span is the longer side, and the sign of r does not matter: on a work of 100 by 60, both
  // 120 and -120 are refused, while 80 passes. A vertical offset is exempt from this limit but
  // must still be finite.
  if (!std::isfinite(r) || (g_offset_shape != OFFSET_VERTICAL && std::fabs(r) > span)) {
    refuse(window, "The offset is larger than the work.", "オフセット量が被切削材より大きいです", "Offset");
    return 0;
  }
  busy();
  // The state is kept from before the operation, so the sound choice below goes by the work the
  // user started with even if the offset changes the state.
  const int32_t state = g.state;
  run_offset_command();
  if (g_batch_mode || code > 0) return 0;
  set_view_centre_to_model_middle();
  project_grid();
  g_render_request = 1;
  // A positive radius gets the welding sounds and a negative one the grinding sounds. The closing
  // sound after the repaint must belong to the same pair.
  const SoundImage& sound = r > 0 ? g_sound_welding : g_sound_grinder2;
  if (state == WORK_SHAPED) play_sound_loop(sound);
  else play_sound_sync(sound);
  repaint(window);
  stop_sound_and_close(r > 0 ? g_sound_weldoku : g_sound_grindoff);
  return 0;
}

// ---------------------------------------------------------------- XYZ cut
LResult xyz_cut_command(WindowHandle window) {
  WorkGrid& g = g_work_grid;
  if (!g.z) return 0;
  if (show_xyz_cut_dialog(window) != 1) return 0;
  const double* b = g_crop_box;
  const bool crop = b[0] > g.origin_x || b[1] > g.origin_y || b[2] < g.max_x || b[3] < g.max_y;
  if (crop) {
    // At least one cell must remain inside the work.
    const double x1 = std::max(b[0], g.origin_x), x2 = std::min(b[2], g.max_x);
    const double y1 = std::max(b[1], g.origin_y), y2 = std::min(b[3], g.max_y);
    // The box is first cut down to the work, so one lying beside it gives a negative width and is
    // refused. The factor 0.9 lets a box of exactly one pitch pass despite rounding: at pitch 0.5
    // a width of 0.45 is enough and 0.3 is not. The negated comparison also refuses a NaN.
    if (!(x2 - x1 >= g.pitch * 0.9) || !(y2 - y1 >= g.pitch * 0.9)) {
      refuse(window, "The cut area is outside the work.", "切り取り範囲が被切削材の外です", "XYZ Cut");
      return 0;
    }
    busy();
    save_work_backup();
    if (!crop_work(b[0], b[1], b[2], b[3])) return 0;
    // The crop can change the number of cells, so the display stride is chosen again before the
    // projection.
    update_display_stride(1);
  } else if (g_clip_upper_z < g.top_z || (g_clip_mode == 1 && g_clip_upper_z == g.top_z) ||
             g_clip_lower_z != static_cast<float>(g.lowest_z)) {
    // Equal limits are refused as well as reversed ones, and so is a NaN, because only a true
    // "greater than" passes.
    if (!(g_clip_upper_z > g_clip_lower_z)) {
      refuse(window, "The cut leaves nothing of the work.", "被切削材が残りません", "XYZ Cut");
      return 0;
    }
    busy();
    save_work_backup();
    clip_work_heights();
  } else {
    // Neither the sides nor the heights are affected, so the command ends before any backup, sound
    // or redraw.
    return 0;
  }
  project_grid();
  g_render_request = 1;
  play_sound_sync(g_sound_grinder2);
  repaint(window);
  stop_sound_and_close(g_sound_grindoff);
  return 0;
}

// ---------------------------------------------------------------- thin, modifier
void redraw_after_resize(WindowHandle window) {
  if (g_batch_mode) return;
  update_display_stride(1);
  update_drawn_range_steps();
  g_render_request = 1;
  project_grid();
  repaint(window);
}

LResult thin_command(WindowHandle window) {
  if (!g_work_grid.z) return 0;
  if (show_thin_dialog(window) != 1) return 0;
  // The backup must come first, because thinning replaces the lattice. complete_work_resize then
  // finishes the change, just as it does after a modifier plug-in.
  save_work_backup();
  thin_work_grid();
  complete_work_resize(1);
  redraw_after_resize(window);
  return 0;
}

// The module works directly on the live height, attribute and NC line arrays, so the backup saved
// beforehand is the only way back. Its results are accepted only after the lattice and the heights
// have been checked; otherwise the backup is restored.
LResult modifier_command(WindowHandle window, int slot) {
  WorkGrid& g = g_work_grid;
  ModPlugins& m = g_mod_plugins;
  if (g.state <= WORK_NONE || !g.z || slot < 0 || slot >= PLUGIN_SLOTS || !m.modules[slot] || !m.modwork[slot])
    return 0;
  if (m.parameter[slot]) {
    // The parameter entry is optional. It receives go as 1 and cancels the command by setting it
    // to 0, before any backup is made.
    int go = 1;
    reinterpret_cast<vx_parameter_fn>(m.parameter[slot])(&go);
    if (!go) return 0;
  }
  // Exporting getbasicmodel marks a module that needs a basic model. The entry is called even if
  // no model could be loaded, and then receives a null grid; modwork itself is not called in that
  // case.
  const bool wants_basic = m.getbasicmodel[slot] != nullptr;
  if (wants_basic) {
    if (!g_basic_model_path.empty() && load_reference_model(window, g_basic_model_path.c_str(), &g_basic_grid))
      enable_difference_paint();
    reinterpret_cast<vx_get_basic_model_fn>(m.getbasicmodel[slot])(g_basic_grid);
  }
  busy();
  save_work_backup();
  if (wants_basic && !g_basic_grid) {
    refuse(window, "Please select!", "Please select!", "Basic Model");
  } else {
    // The corners, pitch and counts are handed over as local copies. Of these only nx, ny and
    // pitch are read back, so changes a module makes to the origin or the far corner have no
    // effect on the grid.
    double max_corner[3] = {g.max_x, g.max_y, g.top_z};
    double origin[3] = {g.origin_x, g.origin_y, g.bottom_z};
    double pitch = g.pitch;
    int nx = g.nx, ny = g.ny, result = 0;
    reinterpret_cast<vx_mod_mod_work_fn>(m.modwork[slot])(max_corner, origin, &pitch, &nx, &ny, g.z, g.attr,
                                                         g.nc_line, &result);
    // The module may shrink the lattice in place; anything that does not fit
    // the buffers it was handed is not taken.
    const int64_t cells = checked_cell_count(nx, ny);
    // The result needs at least 2 by 2 cells and no more cells than before; the shape may differ.
    // From 400 by 300 (120000 cells), 200 by 150 and 600 by 200 both fit, while 500 by 300 does
    // not. The pitch must be positive and finite.
    const bool fits = !(cells < 4 || nx < 2 || ny < 2 || static_cast<size_t>(cells) > static_cast<size_t>(g.nx) * g.ny ||
                        !(pitch > 0) || !std::isfinite(pitch));
    // A pitch or heights a work file cannot hold would be saved and then
    // refused on load, as the readers refuse them.
    const bool lattice_ok = fits && lattice_in_range(g.origin_x, g.origin_y, nx, ny, pitch);
    // The heights are scanned only once the count is known to fit; with a larger count the scan
    // would run past the end of the array.
    const bool heights_ok = lattice_ok && heights_in_range(g.z, static_cast<size_t>(cells));
    if (!heights_ok) {
      // The swap brings the old work back but leaves the module's result in the backup. Saving
      // again overwrites that, so a later undo cannot bring the refused result back.
      swap_work_backup();
      save_work_backup();
      if (!fits)
        refuse(window, "The plug-in returned a work that does not fit.", "プラグインの結果が不正です", "Plug-in");
      else if (!lattice_ok)
        refuse(window, "The plug-in returned a pitch, origin or heights out of range.",
               "プラグインの結果のピッチ、原点または高さが範囲外です", "Plug-in");
      else
        refuse(window, "The plug-in returned heights that are not finite numbers or are out of range.",
               "プラグインの結果の高さが有限の数でないか範囲外です", "Plug-in");
    } else {
      // g keeps the old lattice until every check has passed. The fields that depend on these
      // three are left to complete_work_resize below.
      g.nx = nx;
      g.ny = ny;
      g.pitch = pitch;
    }
  }
  complete_work_resize(1);
  redraw_after_resize(window);
  return 0;
}

// ---------------------------------------------------------------- paint
LResult paint_all_command(WindowHandle window, bool paint) {
  WorkGrid& g = g_work_grid;
  if (!have_work()) return 0;
  g_paint_state = paint ? 1 : 0;
  busy();
  // Only the CELL_PAINT bit is set or cleared; the other attribute bits of a cell stay as they
  // are.
  for (size_t i = 0; i < g.cell_count; ++i)
    g.attr[i] = paint ? (g.attr[i] | CELL_PAINT) : (g.attr[i] & ~CELL_PAINT);
  if (g_batch_mode) return 0;
  g_render_request = 1;
  if (paint) {
    play_for_state(g_sound_hake);
    project_grid();
    repaint(window);
    stop_sound_and_close(g_sound_kanoku);
  } else {
    // Removing paint has two opening sounds: the first plays to its end, and the second then
    // accompanies the redraw, looped if the work is shaped.
    play_sound_sync(g_sound_hera1);
    play_for_state(g_sound_hera2);
    project_grid();
    repaint(window);
    stop_sound_and_close(g_sound_heraoku);
  }
  return 0;
}

// Paint leaves the lattice alone, so the stride and range steps of redraw_after_resize are not
// needed here.
void redraw_after_paint(WindowHandle window) {
  if (g_batch_mode) return;
  g_render_request = 1;
  project_grid();
  repaint(window);
}

LResult clear_pen_command(WindowHandle window, LParam pen) {
  WorkGrid& g = g_work_grid;
  if (!g.z) return 0;
  if (pen > 0) g_pen_to_clear = static_cast<int32_t>(pen);
  else if (show_clear_penki_dialog(window) != 1) return 0;
  // Pens 1 to 7 name a single pen and 8 means all of them. A value outside this range, from the
  // argument or the dialog, ends the command with no change.
  if (g_pen_to_clear < 1 || g_pen_to_clear > 8) return 0;
  busy();
  for (size_t i = 0; i < g.cell_count; ++i) {
    const int cell_pen = (g.attr[i] >> CELL_PEN_SHIFT) & 7;
    // The mask 0xF1 clears bits 1 to 3 and keeps the rest, so an attribute of 0x37 becomes 0x31. A
    // cell's pen number is at most 7, so 8 can never match one and needs its own test.
    if (g_pen_to_clear == 8 || cell_pen == g_pen_to_clear) g.attr[i] &= 0xF1;
  }
  redraw_after_paint(window);
  return 0;
}

LResult emphasis_command(WindowHandle window, LParam pen) {
  if (!g_work_grid.z) return 0;
  // The argument replaces only the pen; the width comes from g_emphasis_width in both forms.
  if (pen > 0) g_emphasis_pen = static_cast<int32_t>(pen);
  else if (show_emphasis_pen_dialog(window) != 1) return 0;
  busy();
  save_work_backup();
  emphasize_pen_paint(g_emphasis_pen, g_emphasis_width);
  redraw_after_paint(window);
  return 0;
}

// ---------------------------------------------------------------- volume, basic model, difference
LResult cutting_volume_command(WindowHandle window) {
  if (!have_work()) return 0;
  // The volume is computed before the dialog opens, so that the dialog finds the figures of the
  // current work.
  compute_cutting_volume();
  show_cutting_volume_dialog(window);
  return 0;
}

LResult set_basic_model_command(WindowHandle window) {
  g_choosing_basic_model = 1;
  // A file given beforehand skips the open dialog, with its path already in g_basic_model_path.
  // The flag is consumed on the next line, so the following call asks the user again.
  int32_t chosen = g_file_given ? 1 : choose_open_file(window, 5, g_settings.dmf_data.target_dmf_dir, g_basic_model_path);
  g_file_given = 0;
  g_choosing_basic_model = 0;
  if (chosen != 1) return 0;
  g_settings.dmf_data.basic_model_set = 0;
  busy();
  // An empty path is accepted and loads nothing. If a load fails, the command ends without
  // enabling the difference menu item.
  if (!g_basic_model_path.empty()) {
    if (!load_reference_model(window, g_basic_model_path.c_str(), &g_basic_grid)) return 0;
    enable_difference_paint();
  }
  // Difference lines already on the view were drawn against the earlier model, so the view is
  // redrawn.
  if (g_difference_mode == 1 && g_difference_display > 0) redraw_view_area(window);
  return 0;
}

LResult difference_command(WindowHandle window) {
  WorkGrid& g = g_work_grid;
  if (!g.z) return 0;
  if (!g_command_line.difference_paint && show_difference_penki_dialog(window) != 1) return 0;
  BatchLogScope log;
  // The model is loaded only when it is first needed: a path may be known while the grid is still
  // null. A failed load ends the command here, and the message below is for the case where no
  // model was chosen at all.
  if (!g_basic_grid && !g_basic_model_path.empty() &&
      !load_reference_model(window, g_basic_model_path.c_str(), &g_basic_grid))
    return 0;
  if (!g_basic_grid) {
    refuse(window, "Please select!", "Please select!", "Basic Model");
    return 0;
  }
  const bool draw = !g_batch_mode;
  // Drawing is opened before the comparison because paint_differences draws into g_paint.dc as it
  // goes. In a batch run it gets a null device and only marks cells, and the matching
  // end_window_drawing is skipped too.
  if (draw) begin_window_drawing(window);
  busy();
  save_work_backup();
  const DifferenceSettings& s = g_settings.define.difference;
  const bool progress = g_settings.define.progress_bar && s.direction == 1 && draw;
  // The progress total is a 32-bit number, so a larger cell count is capped and not wrapped. The
  // same flag guards progress_end, which keeps the two calls paired.
  if (progress)
    progress_begin(window, PROGRESS_COUNT, static_cast<uint32_t>(std::min<size_t>(g.cell_count, 0xFFFFFFFF)),
                   nullptr, "差分計算中", "Checking of Difference");
  // One flag per cell, zero at the start. paint_differences receives the array first and
  // emphasize_difference_marks uses it afterwards, so the two calls cannot be exchanged.
  std::vector<int32_t> flags(g.cell_count);
  paint_differences(draw ? &g_paint.dc : nullptr, flags.data());
  if (progress) progress_end();
  // In colour mode the pen is forced into 1 to 7, so a setting of 0 gives 1 and 9 gives 7. Without
  // colour mode 99 is passed, which lies outside the pen range.
  if (s.offset > 0) emphasize_difference_marks(s.color_mode ? std::clamp(s.pen, 1, 7) : 99, s.offset, flags.data());
  if (!draw) return 0;
  update_cursor();
  end_window_drawing(window);
  g_view_changed_only = 1;
  g_render_request = 1;
  project_grid();
  // Only the view rectangle is invalidated, so the rest of the client area is not repainted.
  invalidate_rect(window, &g_view_target.view_rect, true);
  update_window(window);
  return 0;
}

}  // namespace

int32_t g_choosing_basic_model = 0;

// True means the id belongs to this group, even if the command was cancelled or refused; false
// leaves the id to the caller. The argument reaches only the commands that have a batch form,
// where a nonzero value replaces their dialog.
bool handle_work_edit_command(WindowHandle window, uint32_t id, LParam arg, LResult* result) {
  *result = 0;
  switch (id) {
    case CMD_MERGE_WORK: *result = merge_command(window, arg); return true;
    case CMD_ROTATE_MIRROR_WORK: *result = rotate_command(window, arg); return true;
    case CMD_MOVE_WORK: *result = move_command(window, arg); return true;
    case CMD_OFFSET_WORK: *result = offset_command(window, arg); return true;
    case CMD_XYZ_CUT: *result = xyz_cut_command(window); return true;
    case CMD_THIN_WORK: *result = thin_command(window); return true;
    // The three ids are consecutive, so the distance from the first one is the plug-in slot:
    // CMD_MODIFIER_PLUGIN + 2 runs slot 2. The simulator ids below work the same way.
    case CMD_MODIFIER_PLUGIN:
    case CMD_MODIFIER_PLUGIN + 1:
    case CMD_MODIFIER_PLUGIN + 2:
      *result = modifier_command(window, static_cast<int>(id - CMD_MODIFIER_PLUGIN));
      return true;
    case CMD_PAINT_ALL: *result = paint_all_command(window, true); return true;
    case CMD_REMOVE_PAINT: *result = paint_all_command(window, false); return true;
    case CMD_CLEAR_PEN_COLOR: *result = clear_pen_command(window, arg); return true;
    case CMD_EMPHASIS_PEN: *result = emphasis_command(window, arg); return true;
    case CMD_CUTTING_VOLUME: *result = cutting_volume_command(window); return true;
    case CMD_SET_BASIC_MODEL: *result = set_basic_model_command(window); return true;
    case CMD_DIFFERENCE_PENKI: *result = difference_command(window); return true;
    case CMD_PRINT: *result = print_command(window); return true;
    case CMD_SAVE_IMAGE: *result = save_view_image_command(window, arg); return true;
    case CMD_WRITE_NC: *result = write_nc_command(window); return true;
    case CMD_SIMULATOR_PLUGIN:
    case CMD_SIMULATOR_PLUGIN + 1:
    case CMD_SIMULATOR_PLUGIN + 2:
      *result = start_simulator_plugin_run(window, static_cast<int32_t>(id - CMD_SIMULATOR_PLUGIN));
      return true;
    default:
      return false;
  }
}

void wire_work_edit_hooks() {}

// Only the flags of these commands and the printer set-up are reset; the work, its backup and the
// basic model are left alone.
void reset_work_edit_commands() {
  g_difference_display = 0;
  g_choosing_basic_model = 0;
  free_print_setup();
}
