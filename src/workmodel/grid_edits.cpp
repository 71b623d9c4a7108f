// The geometric edits of the work. Each reads the backup (made equal to the
// work by the command's save_work_backup) as its unchanged source.
#include "workmodel/grid_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "records/run_state.h"
#include "settings/settings.h"
#include "records/view_state.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

// Rewrites the cells of the height grid in place, steered by these globals, the settings or
// arguments, and then brings extents, box and per-cell marks back in line. Shift, crop, rotation
// and move read a valid backup if there is one, else the work itself; the Z clip and turning over
// read the current work. The two run_ commands save the backup first, call the edits and then
// refresh the display through hooks that may be null. Edits called directly save nothing, so a
// caller that wants the old state back must save it beforehand.
float g_clip_upper_z = 0;
float g_clip_lower_z = 0;
int32_t g_clip_mode = 0;
int32_t g_clip_move_floor = 0;
double g_crop_box[4] = {0, 0, 0, 0};
int32_t g_rotate_case = ROTATE_PLUS_90;
int32_t g_move_mode = 1;
double g_move_delta[3] = {0, 0, 0};
double g_move_target[3] = {0, 0, 0};
int32_t g_turn_over_on_load = 0;
int32_t g_turn_over_mode = 1;
int32_t g_turn_keep_paint = 0;
int32_t g_turn_keep_pen = 0;
int32_t g_turn_keep_cut_side = 0;

namespace {

// The unchanged heights: the backup when it holds the work, else the work
// itself (for the edits that can run in place).
const float* source_heights() {
  // A backup that is not valid may hold some other state, so it is passed over even if its buffer
  // exists. Falling back to g.z works only for edits that never read a cell after another cell's
  // result was written over it.
  const float* b = work_backup_valid() ? work_backup_heights() : nullptr;
  return b ? b : g_work_grid.z;
}

const uint8_t* source_attributes() {
  const uint8_t* b = work_backup_valid() ? work_backup_attributes() : nullptr;
  return b ? b : g_work_grid.attr;
}

// A changed cell loses its attributes and its nc_line entry together. The nc_line layer is
// optional, hence the null test.
void clear_cell(size_t i) {
  WorkGrid& g = g_work_grid;
  g.attr[i] = 0;
  if (g.nc_line) g.nc_line[i] = 0;
}

// After a lowering edit: the top from the heights, and the bottom follows
// the lowest cell when it went below.
void settle_lowered_extents() {
  // Lowering can leave no cell at the old top_z, so the top is searched afresh. The bottom only
  // moves down: with lowest_z at -10, a cell now at -12 takes lowest_z and bottom_z to -12, while
  // cells that all stay above -10 leave both alone.
  WorkGrid& g = g_work_grid;
  double top = -99999999.9;
  for (size_t i = 0; i < g.cell_count; ++i) {
    top = std::max<double>(top, g.z[i]);
    if (g.z[i] < g.lowest_z) g.bottom_z = g.lowest_z = g.z[i];
  }
  g.top_z = top;
}

// Adds the offset to the source height, not to the work's current one. With marked_only the test
// reads the work's own attributes, and clear_cell then removes the mark of each shifted cell.
void shift_cells(bool marked_only) {
  WorkGrid& g = g_work_grid;
  if (!g.z) return;
  const float s = g_settings.define.offset_value;
  const float* src = source_heights();
  g_paint_state = 0;
  for (size_t i = 0; i < g.cell_count; ++i) {
    if (marked_only && !(g.attr[i] & CELL_PAINT)) continue;
    g.z[i] = src[i] + s;
    clear_cell(i);
    if (g.z[i] > g.top_z) g.top_z = g.z[i];
  }
  // The loop can only raise top_z, so a negative offset needs the full scan to bring it down.
  if (s < 0) settle_lowered_extents();
}

// The per-cell rule of the XYZ value cut and the limits it leaves.
void apply_z_limits() {
  // Works on the current heights so that it can also run after crop_work has packed the grid. With
  // U = 10, L = 0 and a bottom of -5, a cell at 12 becomes 10 in mode 0 but -5 in mode 1; a cell
  // at exactly 10 stays in mode 0 and drops in mode 1; a cell at -3 becomes 0 in both.
  WorkGrid& g = g_work_grid;
  const float U = g_clip_upper_z, L = g_clip_lower_z;
  // Narrowed to float because the z == b test compares it with float cells; a double could miss
  // cells that lie on the bottom.
  const float b = static_cast<float>(g.bottom_z);
  bool any_unchanged = false;
  for (size_t i = 0; i < g.cell_count; ++i) {
    float z = g.z[i];
    float v = z;
    if (g_clip_mode == 1 && z >= U) v = b;
    else if (g_clip_mode != 1 && z > U) v = U;
    else if ((g_clip_move_floor && z == b) || z < L) v = L;
    // In mode 1 a cell at or above U counts as changed even when it already equals the bottom, so
    // its marks are cleared as well.
    if (v == z && !(g_clip_mode == 1 && z >= U)) {
      any_unchanged = true;
      continue;
    }
    g.z[i] = v;
    clear_cell(i);
    // State 1 becomes 2 with the first cleared cell. After the loop the state falls to 0 if no
    // cell was left unchanged, since then no cell kept its attributes.
    if (g_paint_state == 1) g_paint_state = 2;
  }
  if (!any_unchanged) g_paint_state = 0;
  g.top_z = U;
  g.lowest_z = g.bottom_z = L;
}

// Z limits of the crop: nothing when they cut nothing.
bool limits_cut_nothing() {
  // The lower limit must match lowest_z exactly. A limit below the lowest cell changes no height
  // by the L test, but still has to reach lowest_z and bottom_z through apply_z_limits. In mode 1
  // a top equal to U counts as a cut, because such cells drop.
  const WorkGrid& g = g_work_grid;
  const float U = g_clip_upper_z, L = g_clip_lower_z;
  bool top_ok = g.top_z <= U && !(g_clip_mode == 1 && g.top_z == U);
  return top_ok && L == static_cast<float>(g.lowest_z);
}

int32_t lattice_index(double v, double origin) {
  // The added 0.1 absorbs rounding just below a node: with pitch 0.5, an offset of 1.4999 gives
  // 2.9998 + 0.1 and so node 3 instead of 2. An offset of 1.2 gives 2.5 and stays at node 2. The
  // result can lie off the lattice, so the caller clamps it.
  return static_cast<int32_t>(std::trunc((v - origin) / g_work_grid.pitch + 0.1));
}

}  // namespace

void shift_work_z() { shift_cells(false); }
void shift_marked_cells_z() { shift_cells(true); }

void clip_work_heights() {
  if (g_work_grid.z) apply_z_limits();
}

// Returns 0 with the work untouched when the clamped rectangle is too small. On success the kept
// nodes are packed to the front of the same buffers, the lattice and box shrink to them, and the Z
// limits are applied last.
int crop_work(double x1, double y1, double x2, double y2) {
  WorkGrid& g = g_work_grid;
  if (!g.z || !(g.pitch > 0)) return 0;
  int32_t c1 = std::clamp(lattice_index(x1, g.origin_x), 0, g.last_col);
  int32_t c2 = std::clamp(lattice_index(x2, g.origin_x), 0, g.last_col);
  int32_t r1 = std::clamp(lattice_index(y1, g.origin_y), 0, g.last_row);
  int32_t r2 = std::clamp(lattice_index(y2, g.origin_y), 0, g.last_row);
  // A rectangle of fewer than 2 x 2 nodes is no work.
  if (c2 - c1 < 1 || r2 - r1 < 1) return 0;
  if (c1 > 0) g_view.centre[0] -= x1 - g.origin_x;
  if (r1 > 0) g_view.centre[1] -= y1 - g.origin_y;
  const int32_t nnx = c2 - c1 + 1, nny = r2 - r1 + 1;
  const float* sz = source_heights();
  const uint8_t* sa = source_attributes();
  // Packing moves every row to an index at or below its source: forward
  // copies are safe in place.
  for (int32_t r = r1; r <= r2; ++r) {
    // With nx = 10, c1 = 2, c2 = 5 and r1 = 3, row 3 moves from index 32 to 0 and row 4 from 42 to
    // 4. The attributes come from the same source as the heights, but nc_line is packed from
    // itself.
    size_t from = static_cast<size_t>(r) * g.nx + c1, to = static_cast<size_t>(r - r1) * nnx;
    std::memmove(g.z + to, sz + from, sizeof(float) * nnx);
    std::memmove(g.attr + to, sa + from, nnx);
    if (g.nc_line) std::memmove(g.nc_line + to, g.nc_line + from, sizeof(int32_t) * nnx);
  }
  // Origin and sides change only after the copy, which still needs the old g.nx. The new origin is
  // the node c1, r1, not the requested corner.
  g.origin_x = g.origin_x + c1 * g.pitch;
  g.origin_y = g.origin_y + r1 * g.pitch;
  g.nx = nnx;
  g.ny = nny;
  derive_work_lattice();
  g_work_box.min_x = g.origin_x;
  g_work_box.min_y = g.origin_y;
  g_work_box.max_x = g.max_x;
  g_work_box.max_y = g.max_y;
  // The highest cell may have been cropped away, and limits_cut_nothing compares top_z with U, so
  // the top is renewed before that test.
  double top = -9999999.0;
  for (size_t i = 0; i < g.cell_count; ++i) top = std::max<double>(top, g.z[i]);
  g.top_z = top;
  if (!limits_cut_nothing()) apply_z_limits();
  return 1;
}

// For quarter turns this leaves nx and ny as they were; run_rotate_command exchanges them
// afterwards.
int rotate_mirror_work() {
  WorkGrid& g = g_work_grid;
  if (!g.z) return 0;
  const int k = g_rotate_case;
  if (k < 1 || k > 5) return 0;
  std::vector<float> zc;
  std::vector<uint8_t> ac;
  const float* sz = work_backup_valid() ? work_backup_heights() : nullptr;
  const uint8_t* sa = work_backup_valid() ? work_backup_attributes() : nullptr;
  if (!sz || !sa) {
    // A turn writes cells that are still to be read, so without a valid backup it needs a full
    // copy and cannot fall back on the work as source_heights does.
    zc.assign(g.z, g.z + g.cell_count);
    ac.assign(g.attr, g.attr + g.cell_count);
    sz = zc.data();
    sa = ac.data();
  }
  const size_t nx = g.nx, ny = g.ny;
  for (size_t i = 0; i < ny; ++i)
    for (size_t j = 0; j < nx; ++j) {
      size_t d;
      switch (k) {
        // Source row i, column j goes to row j, column ny - 1 - i of a grid that is ny wide. With
        // nx = 3 and ny = 2, the cell i = 0, j = 2 lands at 2 * 2 + 1 = 5.
        case 1: d = j * ny + (ny - 1 - i); break;
        case 2: d = (ny - 1 - i) * nx + (nx - 1 - j); break;
        case 3: d = (nx - 1 - j) * ny + i; break;
        case 4: d = i * nx + (nx - 1 - j); break;
        default: d = (ny - 1 - i) * nx + j; break;
      }
      g.z[d] = sz[i * nx + j];
      g.attr[d] = sa[i * nx + j];
    }
  double ox = g.origin_x, oy = g.origin_y;
  switch (k) {
    // The turn is about the coordinate zero, not the middle of the work: x, y becomes -y, x, so
    // the new left edge is the old max_y negated.
    case 1: ox = -g.max_y; oy = g.origin_x; break;
    case 2: ox = -g.max_x; oy = -g.max_y; break;
    case 3: ox = g.origin_y; oy = -g.max_x; break;
    case 4: ox = -g.max_x; break;
    default: oy = -g.max_y; break;
  }
  g.origin_x = g_work_box.min_x = ox;
  g.origin_y = g_work_box.min_y = oy;
  // After a quarter turn these still use the old sides; the command sets them again once nx and ny
  // are exchanged.
  g.max_x = g_work_box.max_x = ox + g.last_col * g.pitch;
  g.max_y = g_work_box.max_y = oy + g.last_row * g.pitch;
  clear_nc_line_grid();
  return 1;
}

void move_work() {
  WorkGrid& g = g_work_grid;
  if (!g.z) return;
  const float* src = source_heights();
  if (g_move_mode == 1) {
    const double dz = g_move_delta[2];
    g.origin_x += g_move_delta[0];
    g.origin_y += g_move_delta[1];
    g.bottom_z += dz;
    g.top_z += dz;
    for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = static_cast<float>(src[i] + dz);
    g.lowest_z += dz;
  } else {
    const double tz = g_move_target[2];
    g.origin_x = g_move_target[0];
    g.origin_y = g_move_target[1];
    g.bottom_z = tz;
    // Heights and top are measured from the old lowest_z, so lowest_z itself is replaced last.
    // With a lowest of -20, a top of 5 and a target of 0, the top becomes 25.
    g.top_z = tz - g.lowest_z + g.top_z;
    for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = static_cast<float>(tz + src[i] - g.lowest_z);
    g.lowest_z = tz;
  }
  g.max_x = g.origin_x + (g.nx - 1) * g.pitch;
  g.max_y = g.origin_y + (g.ny - 1) * g.pitch;
  g_work_box = {g.origin_x, g.origin_y, g.bottom_z, g.max_x, g.max_y, g.top_z};
}

// Reads the work, not the backup, because the backup buffers serve as the target of the turn
// before the result is copied back.
int turn_work_over(int32_t mode) {
  WorkGrid& g = g_work_grid;
  if (!g.z || (mode != 1 && mode != 2)) return 0;
  float m = -999999.0f;
  for (size_t i = 0; i < g.cell_count; ++i) m = std::max(m, g.z[i]);
  // Subtracting from d flips the heights and puts the highest cell 10 above the bottom. With a
  // bottom of -50 and a highest cell of 0, d is -40: the cell at 0 goes to -40 and one at -50 to
  // 10.
  const float d = static_cast<float>(g.bottom_z + m + 10);
  const uint8_t keep = static_cast<uint8_t>((g_turn_keep_paint ? CELL_PAINT : 0) |
                                            (g_turn_keep_pen ? CELL_PEN_MASK : 0) |
                                            (g_turn_keep_cut_side ? CELL_CUT_DIR_MASK : 0));
  std::vector<float> zt;
  std::vector<uint8_t> at;
  float* sz = work_backup_heights();
  uint8_t* sa = work_backup_attributes();
  if (!sz || !sa) {
    zt.resize(g.cell_count);
    at.resize(g.cell_count);
    sz = zt.data();
    sa = at.data();
  }
  const size_t nx = g.nx, ny = g.ny;
  for (size_t i = 0; i < ny; ++i)
    for (size_t j = 0; j < nx; ++j) {
      size_t d_idx = mode == 1 ? i * nx + (nx - 1 - j) : (ny - 1 - i) * nx + j;
      float h = d - g.z[i * nx + j];
      sz[d_idx] = h;
      sa[d_idx] = g.attr[i * nx + j] & keep;
      if (h > g.top_z) g.top_z = h;
    }
  std::memcpy(g.z, sz, sizeof(float) * g.cell_count);
  std::memcpy(g.attr, sa, g.cell_count);
  clear_nc_line_grid();
  // The scratch held something else now: the backup is no longer the work.
  if (!zt.size()) invalidate_work_backup();
  return 1;
}

void run_value_cut_command() {
  WorkGrid& g = g_work_grid;
  if (!g.z) return;
  const double* b = g_crop_box;
  // The comparison is exact, so the whole-lattice path needs a box filled from these same four
  // values; other boxes go through crop_work.
  bool whole = b[0] == g.origin_x && b[1] == g.origin_y && b[2] == g.max_x && b[3] == g.max_y;
  if (whole) {
    if (limits_cut_nothing() && g.top_z <= g_clip_upper_z) return;
    save_work_backup();
    clip_work_heights();
  } else {
    save_work_backup();
    crop_work(b[0], b[1], b[2], b[3]);
    if (g_hook_update_display_stride) g_hook_update_display_stride(1);
  }
  if (g_hook_renew_projection) g_hook_renew_projection();
}

int run_rotate_command() {
  WorkGrid& g = g_work_grid;
  if (!g.z) return 0;
  // Done before the backup and the turn, so the basic grid is gone even if the turn is then
  // refused.
  free_basic_grid();
  save_work_backup();
  if (!rotate_mirror_work()) return 0;
  if (g_rotate_case == ROTATE_PLUS_90 || g_rotate_case == ROTATE_MINUS_90) {
    // Must follow the turn, which indexes with the old sides, and come before the lattice, box,
    // line buffers and coordinates are renewed from the new ones.
    std::swap(g.nx, g.ny);
    derive_work_lattice();
    g_work_box.max_x = g.max_x;
    g_work_box.max_y = g.max_y;
    // Same cell count: the layers stay, the line buffers follow the sides.
    if (!ensure_work_line_buffers()) {
      report_work_memory_over();
      return 0;
    }
    fill_work_coords();
    // The display's node layout follows the exchanged sides before projecting.
    if (g_hook_update_display_stride) g_hook_update_display_stride(1);
  }
  if (g_hook_renew_projection) g_hook_renew_projection();
  return 1;
}

void reset_grid_edits() {
  g_clip_upper_z = g_clip_lower_z = 0;
  g_clip_mode = g_clip_move_floor = 0;
  std::fill(g_crop_box, g_crop_box + 4, 0.0);
  g_rotate_case = ROTATE_PLUS_90;
  g_move_mode = 1;
  std::fill(g_move_delta, g_move_delta + 3, 0.0);
  std::fill(g_move_target, g_move_target + 3, 0.0);
  g_turn_over_on_load = 0;
  g_turn_over_mode = 1;
  g_turn_keep_paint = g_turn_keep_pen = g_turn_keep_cut_side = 0;
}
