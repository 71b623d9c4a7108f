// Reads and writes of other subsystems' records.
#include "engine/engine_links.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/program_state.h"
#include "common/control_point.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "records/alarm_list.h"
#include "platform/sound.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "records/display_lattice.h"
#include "records/view_state.h"
#include "workmodel/work_grid.h"
#include "workmodel/screen_points.h"
#include "records/check_modes.h"
#include "records/run_state.h"
#include "settings/batch_log.h"
#include "engine/alarms.h"

namespace engine {

int32_t link_motion_type() { return g_motion.type; }
int32_t link_tool_shape() { return g_current_tool.tool.shape; }
int32_t link_spindle_tool() { return g_spindle_tool; }
void link_control_point(double* out) {
  out[0] = g_control_point.x;
  out[1] = g_control_point.y;
  out[2] = g_control_point.z;
}
// The tip is the work origin plus the step position, axis by axis. X and Y are settled before the
// shift, and z_shift is then taken from the axis the grid uses as its third. An axis number
// outside 0..2 falls back to index 2, so the write stays inside pos.
void link_tool_tip(double* pos, double z_shift) {
  for (int i = 0; i < 3; ++i) pos[i] = g_work_origin[i] + g_step_position[i];
  pos[0] = settled(pos[0]);
  pos[1] = settled(pos[1]);
  int32_t z_axis = g_grid_axes.axis[2];
  pos[z_axis >= 0 && z_axis < 3 ? z_axis : 2] -= z_shift;
}
double link_top_z() { return g_work_grid.top_z; }
// The axis number is passed on as it stands, without the range test link_tool_tip makes, so
// whoever indexes with f.z_axis has to test it first.
void link_step_frame(StepFrame& f) {
  for (int i = 0; i < 3; ++i) f.work_origin[i] = g_work_origin[i];
  f.grid_x = g_work_grid.origin_x;
  f.grid_y = g_work_grid.origin_y;
  f.z_axis = g_grid_axes.axis[2];
}
// Start and control point keep the coordinates they come in, while g_step_position has the grid
// origin taken off X and Y but not Z: p[0] = 120 with origin_x = 100 gives 20. link_tool_tip and
// link_step_motion read what is stored here, so this has to run before them.
void link_set_step_points(const double* prev, const double* p) {
  for (int i = 0; i < 3; ++i) g_step_start_point[i] = prev[i];
  g_control_point = Vector{p[0], p[1], p[2]};
  g_step_position[0] = p[0] - g_work_grid.origin_x;
  g_step_position[1] = p[1] - g_work_grid.origin_y;
  g_step_position[2] = p[2];
}
// The zero flag comes from comparing the coordinates exactly, not from a tolerance on the
// differences, so even a very small motion counts as one.
void link_step_motion(double* x, double* y, int32_t* zero) {
  *x = g_control_point.x - g_step_start_point[0];
  *y = g_control_point.y - g_step_start_point[1];
  *zero = g_control_point.x == g_step_start_point[0] && g_control_point.y == g_step_start_point[1];
}
void link_mark_work_shaped() { g_work_grid.state = WORK_SHAPED; }
int32_t link_fast_run() { return g_fast_run; }
int32_t link_optimize_run() { return g_optimize_run; }
int32_t link_cell_line_value() {
  int32_t line = g_subprogram_level > 0 ? g_nc_line : g_motion.line;
  return g_motion_inserted ? -line : line;
}
void link_set_paint_alarm() { g_paint_state = 2; }
void link_set_watched_cut() { g_watched_cell_cut = 1; }
void link_reset_changed_box() { g_cut_dirty_box = ChangedBox(); }
void link_merge_changed_box(const BandFindings& f) {
  g_cut_dirty_box.add(f.changed);
  const ChangedCells& c = f.cells;
  // Without left cells the row and column bounds describe no rectangle, and they must not be used
  // as indices into coord below.
  if (c.empty()) return;
  leave_points_for_later(c.row0, c.row1, c.col0, c.col1);
  // The cells' points, before and after, lie in the image of the box the
  // cells span between the heights they had and took.
  const double* coord = g_ctx.coord;
  // Columns give X and rows give Y: with a pitch of 0.5, columns 10..20 span 5.0 to 10.0. The Z
  // range covers the heights before and after the cut, so both the old and the new points are
  // bounded.
  const double lo[3] = {coord[c.col0], coord[c.row0], c.z_lo}, hi[3] = {coord[c.col1], coord[c.row1], c.z_hi};
  int32_t b[4];
  // On success b holds two opposite corners in screen coordinates, and adding both stretches the
  // box over the whole image without projecting a single cell.
  if (project_box_bound(lo, hi, b)) {
    g_cut_dirty_box.add(b[0], b[1]);
    g_cut_dirty_box.add(b[2], b[3]);
    return;
  }
  // Where the corners do not bound the image the points are projected now,
  // as cell by cell (a cell not lowered keeps its point).
  const int32_t stride = g_ctx.stride > 0 ? g_ctx.stride : 1;
  // The walk covers the whole rectangle, including cells no cut lowered, because only the bounds
  // of the lowered cells are known here.
  for (int32_t row = c.row0; row <= c.row1; ++row) {
    // The last row and column are nodes even when the stride does not divide them: with stride 4
    // and last_row 10 the node rows are 0, 4, 8 and 10.
    const bool node_row = row == 0 || row == g_ctx.last_row || row % stride == 0;
    for (int32_t col = c.col0; col <= c.col1; ++col) {
      // The row is widened before the multiplication, so a large grid cannot overflow 32 bits.
      const int64_t idx = static_cast<int64_t>(row) * g_ctx.nx + col;
      // The height is read from the grid itself, so the bands must have finished writing these
      // cells before their findings are merged.
      reproject_cell_now(g_cut_dirty_box, idx, col, row, g_ctx.z[idx],
                         node_row && (col % stride == 0 || col == g_ctx.last_col));
    }
  }
}

// A node's old point is added to the box before project_point overwrites it; afterwards the place
// it left would be lost and the box would cover only the new one. Other cells add just their new
// point.
void reproject_cell_now(ChangedBox& box, int64_t idx, int32_t col, int32_t row, float new_z, bool node) {
  int16_t* sx = g_ctx.screen;
  // Cells without a screen point are passed over: either there is no array at all, or the index
  // lies beyond the points it holds.
  if (!sx || idx >= g_ctx.screen_count) return;
  // One array holds both halves, all X values first and then all Y values, so Y of cell i is at i
  // + screen_count.
  int16_t* sy = sx + g_ctx.screen_count;
  if (node) box.add(sx[idx], sy[idx]);
  project_point(g_ctx.coord[col], g_ctx.coord[row], new_z, &sx[idx], &sy[idx]);
  box.add(sx[idx], sy[idx]);
}

// copy_envelope runs one index over the tool's arrays and the envelope's, so a difference in size
// would read or write past the end of the shorter one.
static_assert(kMaxProfile == TOOL_PROFILE_ENTRIES, "arbor profile sizes differ");
static_assert(kMaxHolder == TOOL_HOLDER_ENTRIES, "holder sizes differ");

// The envelope fields of the current tool, in the engine's compact form.
static void copy_envelope(const CurrentTool& c, Envelope& t) {
  // A field of Envelope that is not copied here stays at the zero the callers fill in, and a
  // change of it in the tool goes unnoticed by their comparison. Only monotone and lowest_outer
  // are left out on purpose: the callers derive or carry them over.
  t.shape = c.tool.shape;
  t.diameter = c.tool.diameter;
  t.corner_radius = c.tool.corner_radius;
  t.bottom_r2 = c.bottom_r2;
  t.corner_end_r2 = c.corner_end_r2;
  t.side_r2 = c.side_r2;
  t.neck_r2 = c.neck_r2;
  t.envelope_r2 = c.envelope_r2;
  t.non_cutting_r2 = c.non_cutting_r2;
  t.bottom_slope = c.bottom_slope;
  t.flat_radius = c.flat_radius;
  t.flat_r2 = c.flat_r2;
  t.oval_a = c.oval_a;
  t.oval_b2 = c.oval_b2;
  t.corner_r = c.corner_r;
  t.corner_r2 = c.corner_r2;
  t.corner_centre_offset = c.corner_centre_offset;
  t.corner_centre_height = c.corner_centre_height;
  t.side_slope = c.side_slope;
  t.side_offset = c.side_offset;
  t.cutting_radius = c.cutting_radius;
  t.outer_radius = c.outer_radius;
  t.length_type = c.length.type;
  t.neck_length = c.length.neck_length;
  t.taper_length = c.length.taper_length;
  t.a_angle = c.length.a_angle;
  t.neck_slope = c.neck_slope;
  t.taper_slope = c.taper_slope;
  t.taper_end_radius = c.taper_end_radius;
  t.taper_end_r2 = c.taper_end_r2;
  t.neck_start_margin = c.neck_start_margin;
  t.neck_start_wide_r2 = c.neck_start_wide_r2;
  t.taper_end_margin = c.taper_end_margin;
  t.taper_end_wide_r2 = c.taper_end_wide_r2;
  t.arbor_defined = c.arbor.defined;
  t.arbor_kind = c.arbor.kind;
  // The count is clamped to 0..ARBOR_MAX_STEPS, so that loops over the steps stay within the
  // arrays whatever the tool record says: -1 becomes 0.
  t.arbor_steps = c.arbor.steps < 0 ? 0 : c.arbor.steps > ARBOR_MAX_STEPS ? ARBOR_MAX_STEPS : c.arbor.steps;
  for (int k = 0; k < kMaxProfile; ++k) {
    // The profile has more entries than there are steps with a taper flag; the entries beyond them
    // get 0 instead of a read past the flags.
    t.arbor_taper_flag[k] = k < ARBOR_MAX_STEPS ? c.arbor.taper_flag[k] : 0;
    t.profile_height[k] = c.profile_height[k];
    t.profile_radius[k] = c.profile_radius[k];
    t.profile_r2[k] = c.profile_r2[k];
  }
  t.square_holder = c.square_holder;
  // Clamped like the arbor's count, here to 0..MTL_MAX_ATTACHMENT_STEPS.
  t.holder_steps = c.attachment.steps < 0 ? 0
                   : c.attachment.steps > MTL_MAX_ATTACHMENT_STEPS ? MTL_MAX_ATTACHMENT_STEPS
                                                                  : c.attachment.steps;
  for (int j = 0; j < kMaxHolder; ++j) {
    t.holder_bottom[j] = c.holder_bottom[j];
    t.holder_half_width[j] = c.holder_half_width[j];
  }
  t.holder_max_half_width = c.holder_max_half_width;
  t.tool_search_offset = c.tool_search_offset;
  t.check_radius = c.check_radius;
  t.cut_color_code = c.cut_color_code;
  t.pen = c.pen;
  t.flute_length = c.tool.flute_length;
  t.edge_width = c.tool.edge_width;
  t.edge_width_r2 = c.edge_width_r2;
  t.f_height = c.tool.f_height;
  t.z_shift = c.z_shift;
}

namespace {

// The bytes of the current tool g_env was last taken from. Every step asks
// whether the tool changed: where its bytes did not, the envelope made of
// them (its only input) cannot have either, and a comparison of them costs a
// fraction of making the envelope anew. Bytes that differ while the
// envelope does not (a name, padding) only send the step the long way.
alignas(64) unsigned char g_env_source[sizeof(CurrentTool)];
// False until the first envelope is taken, so the zeroed bytes above cannot pass for a tool
// already loaded.
bool g_env_source_valid = false;

bool env_source_unchanged() {
  return g_env_source_valid && std::memcmp(g_env_source, static_cast<const void*>(&g_current_tool),
                                           sizeof g_env_source) == 0;
}

// To be called only once g_env agrees with the current tool: from then on load_envelope returns at
// once for these bytes, and a stale envelope would stay.
void note_env_source() {
  std::memcpy(g_env_source, static_cast<const void*>(&g_current_tool), sizeof g_env_source);
  g_env_source_valid = true;
}

}  // namespace

void forget_envelope_source() { g_env_source_valid = false; }

// Works in two stages: unchanged tool bytes end it at once, otherwise a fresh envelope is built
// and compared with g_env. The costlier monotone test runs only when that comparison finds a
// difference.
void load_envelope() {
  if (env_source_unchanged()) return;
  // Compared byte for byte with the last step's copy, so the padding is
  // zeroed and the copy is taken with memcpy.
  Envelope next;
  std::memset(static_cast<void*>(&next), 0, sizeof next);
  copy_envelope(g_current_tool, next);
  // The derived fields are carried over so that the comparison sees only what came from the tool;
  // left at zero they would nearly always count as a change.
  next.monotone = g_env.monotone;
  next.lowest_outer = g_env.lowest_outer;
  // Bytes are compared, not values, so 0.0 and -0.0 count as different. That costs only a needless
  // recomputation.
  if (std::memcmp(&next, &g_env, sizeof next) != 0) {
    next.monotone = envelope_is_monotone(next);
    std::memcpy(static_cast<void*>(&g_env), &next, sizeof next);
  }
  // Taken anew whenever the tool's bytes changed: an envelope left as reset
  // compares equal to a tool of the same values before it was ever taken.
  g_env.lowest_outer = lowest_outer_height(g_env);
  note_env_source();
}

// Asks without changing anything: neither g_env nor the noted bytes are updated. After a change
// that leaves the envelope equal, such as a name, each call takes the long way until load_envelope
// has run.
int32_t envelope_differs() {
  if (env_source_unchanged()) return 0;
  Envelope next;
  std::memset(static_cast<void*>(&next), 0, sizeof next);
  copy_envelope(g_current_tool, next);
  next.monotone = g_env.monotone;
  next.lowest_outer = g_env.lowest_outer;
  return std::memcmp(&next, &g_env, sizeof next) != 0;
}

// The spindle tool has a LIMIT record (volumes are summed for its check).
static int32_t spindle_has_limit() {
  int32_t n = g_spindle_tool;
  // A tool number outside the limits table, negative ones included, counts as having no LIMIT
  // record.
  if (n < 0 || n >= static_cast<int32_t>(g_tool_table.limits.size())) return 0;
  return g_tool_table.limits[n].type != 0;
}

// Needs g_env loaded and the step's points set beforehand, because the length type is read from
// the one and the XY motion from the other.
void load_run_context(int32_t display_mode) {
  CellContext& c = g_ctx;
  const CheckModes& m = g_check_modes;
  c.arbor_mode = m.arbor;
  c.rapid_mode = m.rapid;
  c.height_mode = m.height;
  c.chip_mode = m.chip_w;
  c.rapid_motion = link_motion_is_rapid() || link_feed_is_rapid();
  c.fast_run = g_fast_run;
  c.optimizing = g_optimize_run;
  c.sum_volume = g_optimize_run || spindle_has_limit();
  c.torque = g_settings.optimize.v_value == 1;
  c.peak_active = g_peak_filter.active;
  c.peak_min_height = g_peak_filter.min_removed_height;
  c.peak_reach = g_peak_filter.reach;
  c.peak_factor = g_peak_filter.factor;
  c.penki_marks = g_controller.check_radius_offset.penki && g_over_offset_flag;
  c.line_value = link_cell_line_value();
  c.batch = g_batch_mode;
  c.watched_cell = g_watched_cell.index;
  c.watched_level_only = g_watched_cell.level_only;
  c.watched_height = g_watched_cell.height;
  c.stride = g_display_lattice.stride > 0 ? g_display_lattice.stride : 1;
  c.bottom_z = static_cast<float>(g_work_grid.bottom_z);
  c.screen = g_screen_grid;
  // Reads c.batch and c.screen, so it has to stay below their assignments. Points are put off only
  // when that is asked for, outside batch mode, in a display mode other than 3 and with a screen
  // array present.
  c.points_later = g_points_left_for_later && !c.batch && display_mode != 3 && c.screen != nullptr;
  c.screen_count = static_cast<int64_t>(g_work_grid.cell_count);
  link_step_motion(&c.move_x, &c.move_y, &c.move_zero);
  const int32_t lt = g_env.length_type;
  c.length_needs = m.arbor == 1 && (lt == 2 || lt == 3 || lt == 12 || lt == 13);
}

void link_grid_sizes(int32_t* nx, int32_t* ny, double* pitch, double* cell_area) {
  *nx = g_work_grid.nx;
  *ny = g_work_grid.ny;
  *pitch = g_work_grid.pitch;
  *cell_area = g_work_grid.cell_area;
}
// The grid has two height layers, and the one not passed in is the reference. A pointer to
// anything else, such as an address inside a layer, gives nullptr.
const float* link_reference_heights(const float* current) {
  if (current == g_work_grid.z_a) return g_work_grid.z_b;
  if (current == g_work_grid.z_b) return g_work_grid.z_a;
  return nullptr;
}

int32_t link_motion_is_rapid() { return g_motion.type == 0; }
// The threshold itself counts as rapid: a feed equal to rapid_feedrate returns 1.
int32_t link_feed_is_rapid() { return g_motion.feed >= g_check_modes.rapid_feedrate; }
int32_t link_spindle_stopped() { return g_spindle_dir == 0; }
int32_t link_tool_limit_hit() { return g_tool_limit_hit; }
int32_t link_nc_line() { return g_nc_line; }
const char* link_block_text() { return g_block_text; }
int32_t link_subprogram_level() { return g_subprogram_level; }
// The file of the current level is what the call from the level above opened.
const char* link_subprogram_name() {
  // The name sits one entry below the level: at level 2 it is read from entry 1. Level 0 is the
  // main program and gives an empty name.
  int32_t level = g_subprogram_level;
  if (level <= 0 || level > NC_MAX_SUBPROGRAM_LEVEL) return "";
  return g_subprogram_stack[level - 1].name;
}
int32_t link_subprogram_line() {
  // Unlike the name, the line counter is read from the entry of the level itself, so level 0 is
  // valid here and reads entry 0.
  int32_t level = g_subprogram_level;
  if (level < 0 || level > NC_MAX_SUBPROGRAM_LEVEL) return 0;
  return g_subprogram_stack[level].line_counter;
}
int32_t link_g00_mode_unknown() { return g_controller.g00mode == 9; }
int32_t link_plunge_move() { return g_plunge_move; }
int32_t link_overload_cut_side() { return g_overload_cut_side; }
int32_t link_check_char_position() { return g_check_char_position; }
// Going through unsigned char keeps codes above 127 positive where char is signed: byte 0xE9 gives
// 233, not -23.
int32_t link_check_char_found() { return static_cast<unsigned char>(g_check_char_found); }
char link_start_char() { return static_cast<char>(g_controller.eor); }
// Without an open log the text is dropped, and a null text is written as an empty one.
void link_write_batch_log(const char* text) {
  // Alarm texts may name subprograms in CP932: the log stays UTF-8.
  if (g_batch_log) std::fputs(to_log_text(text ? text : "").c_str(), g_batch_log);
}
void link_step_kind_air() { g_step_kind = 0; }
void link_refresh_tool_display() {
  if (g_settings.save.view_t && g_interference_log_hooks.refresh_tool_display)
    g_interference_log_hooks.refresh_tool_display();
}
void link_alert_sound() {
  if (g_settings.define.sound) sound_play_alias("SystemHand", SOUND_SYNC);
}


}  // namespace engine

namespace engine {

int32_t link_xy_arc(double* centre, double* start_radius, double* end_radius, double* sweep, double* start_dir) {
  const NcMotion& g = g_motion;
  // Returns 0 with the outputs untouched for anything but a circular motion in the XY plane, so
  // the caller must test the result before reading them.
  if (g.type != MOTION_CW && g.type != MOTION_CCW) return 0;
  if (g_plane_axes.first != 0 || g_plane_axes.second != 1) return 0;
  // Goes from program to grid coordinates: a work origin of 50, a centre at 10 and a grid origin
  // of 20 give 40.
  centre[0] = settled(g_work_origin[0] + g_tool_move.centre[0] - g_work_grid.origin_x);
  centre[1] = settled(g_work_origin[1] + g_tool_move.centre[1] - g_work_grid.origin_y);
  *start_radius = std::fabs(g.start_radius);
  *end_radius = std::fabs(g.end_radius);
  *sweep = g.sweep;
  start_dir[0] = g.start_dir[0];
  start_dir[1] = g.start_dir[1];
  return 1;
}

// Besides filling m this rewrites g_motion: an arc with a negative start radius gets positive
// radii and reversed directions. A second call finds the radius positive and changes nothing.
void link_block_move(BlockMove& m, double z_shift) {
  NcMotion& g = g_motion;
  if ((g.type == MOTION_CW || g.type == MOTION_CCW) && g.start_radius < 0.0) {
    // Radius and direction change sign together, so their product, the offset from the centre,
    // stays the same: -5 times (1, 0) and 5 times (-1, 0) both give (-5, 0). The sign of the start
    // radius decides for both ends.
    g.start_radius = -g.start_radius;
    g.end_radius = -g.end_radius;
    for (int i = 0; i < 3; ++i) {
      g.start_dir[i] = -g.start_dir[i];
      g.end_dir[i] = -g.end_dir[i];
    }
  }
  m.type = g.type;
  m.plane_first = g_plane_axes.first;
  m.plane_second = g_plane_axes.second;
  m.plane_normal = g_plane_axes.normal;
  const double shift[2] = {g_work_origin[0] - g_work_grid.origin_x, g_work_origin[1] - g_work_grid.origin_y};
  auto to_grid = [&](const double* p, double* out) {
    out[0] = settled(p[0] + shift[0]);
    out[1] = settled(p[1] + shift[1]);
    // Z has no grid origin to take off, only the work origin and z_shift. It is rounded to float,
    // the type the cell heights are kept in.
    out[2] = static_cast<float>(g_work_origin[2] - z_shift + p[2]);
  };
  to_grid(g_tool_move.from, m.from);
  to_grid(g_tool_move.to, m.to);
  to_grid(g_tool_move.centre, m.centre);
  // The programmed points are kept beside the grid ones, without any shift or rounding.
  for (int i = 0; i < 3; ++i) {
    m.prog_from[i] = g_tool_move.from[i];
    m.prog_to[i] = g_tool_move.to[i];
    m.prog_centre[i] = g_tool_move.centre[i];
  }
  // Taken after the sign change above, so that radii and directions in m belong together.
  m.start_radius = g.start_radius;
  m.end_radius = g.end_radius;
  m.sweep = g.sweep;
  m.start_dir[0] = g.start_dir[0];
  m.start_dir[1] = g.start_dir[1];
  m.feed = g.feed;
}

}  // namespace engine
