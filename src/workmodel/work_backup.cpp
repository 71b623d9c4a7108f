// The automatic pitch, the one-step backup behind the "C" key, and thinning.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"
#include "common/control_point.h"
#include "records/run_state.h"
#include "records/nc_frame.h"
#include "settings/settings.h"
#include "records/view_state.h"

namespace {

// The work variables saved beside the backup buffers.
struct WorkBackup {
  // Set as the last step of a save and cleared by invalidate_work_backup; the other fields mean
  // nothing while it is 0.
  int32_t valid = 0;  // the non-current buffers hold a saved work
  WorkRunState run;
  double max_x = 0, max_y = 0, top_z = 0;
  double origin_x = 0, origin_y = 0, bottom_z = 0;
  int32_t state = 0;
  int32_t nx = 0, ny = 0;
  double pitch = 0;
};

// Describes whichever layer pair g.z and g.attr do not point at, so it must change together with
// those pointers.
WorkBackup g_work_backup;

// Must stay in ascending order, because choose_work_pitch takes the first entry that fits.
const double kCandidatePitches[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.025, 0.05, 0.1,
                                    0.2,   0.25,  0.5,   1,    1.5,  2,     2.5,  3,
                                    4,     5,     6,     7,    8,    9,     10};

// Nodes along one side: max(2, trunc(d/p + 1.5)), in double so that no size wraps.
double node_count(double d, double p) { return std::max(2.0, std::trunc(d / p + 1.5)); }

// Gathers the globals that belong to a work but live outside the grid, so that save and swap
// handle the same set; a field added here also belongs in write_run_state.
WorkRunState read_run_state() {
  WorkRunState r;
  r.paint_state = g_paint_state;
  r.control_point[0] = g_control_point.x;
  r.control_point[1] = g_control_point.y;
  r.control_point[2] = g_control_point.z;
  for (int i = 0; i < 3; ++i) r.work_origin[i] = g_work_origin[i];
  return r;
}

void write_run_state(const WorkRunState& r) {
  g_paint_state = r.paint_state;
  g_control_point = {r.control_point[0], r.control_point[1], r.control_point[2]};
  for (int i = 0; i < 3; ++i) g_work_origin[i] = r.work_origin[i];
}

}  // namespace

// Picks the finest candidate whose node count stays within the limit. A 100 x 100 box with limit
// 20000 gives 201 x 201 = 40401 nodes at 0.5, too many, and 101 x 101 = 10201 at 1, so the pitch
// becomes 1.
void choose_work_pitch() {
  Settings& s = g_settings;
  if (s.define.pitch_work_auto) {
    double dx = g_work_box.max_x - g_work_box.min_x;
    double dy = g_work_box.max_y - g_work_box.min_y;
    int limit = s.define.auto_pitch_cells > 0 ? s.define.auto_pitch_cells : 20000;
    // If even the coarsest candidate exceeds the limit, pitch_work keeps the value it had.
    for (double p : kCandidatePitches) {
      if (node_count(dx, p) * node_count(dy, p) <= limit) {
        s.define.pitch_work = p;
        break;
      }
    }
    // The minimum is applied after the search, so it can only make the chosen pitch coarser.
    if (s.define.minimum_pitch_work > 0 && s.define.pitch_work <= s.define.minimum_pitch_work)
      s.define.pitch_work = s.define.minimum_pitch_work;
  }
  g_work_grid.pitch = s.define.pitch_work;
  // A factor of 0 counts as 1, which keeps the move pitch from becoming zero.
  if (s.define.pitch_move_auto) s.define.pitch_move = (s.define.pitch_move_factor != 0 ? s.define.pitch_move_factor : 1.0) * s.define.pitch_work;
}

int work_backup_valid() {
  const WorkGrid& g = g_work_grid;
  return g_settings.dmf_data.backup_enabled && g.z_b && g.attr_b && g_work_backup.valid;
}

void invalidate_work_backup() { g_work_backup.valid = 0; }

// Copies the current layers into the other pair and leaves g.z and g.attr where they are, so work
// continues in the same buffers. A previous backup is overwritten.
void save_work_backup() {
  WorkGrid& g = g_work_grid;
  if (!g_settings.dmf_data.backup_enabled || !g.z_a || !g.z_b || !g.attr_a || !g.attr_b) return;
  WorkBackup& b = g_work_backup;
  b.run = read_run_state();
  b.max_x = g.max_x;
  b.max_y = g.max_y;
  b.top_z = g.top_z;
  b.origin_x = g.origin_x;
  b.origin_y = g.origin_y;
  b.bottom_z = g.bottom_z;
  b.state = g.state;
  b.nx = g.nx;
  b.ny = g.ny;
  b.pitch = g.pitch;
  // Tens of millions of cells on a fine grid: copied by stretches on the
  // bands' threads.
  struct Copy {
    float* z_to;
    const float* z_from;
    uint8_t* attr_to;
    const uint8_t* attr_from;
  } copy = g.z == g.z_a ? Copy{g.z_b, g.z_a, g.attr_b, g.attr_a} : Copy{g.z_a, g.z_b, g.attr_a, g.attr_b};
  run_on_band_threads(
      static_cast<int64_t>(g.cell_count), kMinCellsPerThread,
      [](void* arg, int64_t first, int64_t end) {
        const Copy& c = *static_cast<const Copy*>(arg);
        std::memcpy(c.attr_to + first, c.attr_from + first, static_cast<size_t>(end - first));
        std::memcpy(c.z_to + first, c.z_from + first, static_cast<size_t>(end - first) * sizeof(float));
      },
      &copy);
  // The threads have been joined by now, so the flag never announces a half-copied backup.
  b.valid = 1;
}

// Exchanges the variables and flips the layer pointers without copying any cells. The live work
// becomes the backup, so a second call brings it back.
void swap_work_backup() {
  WorkGrid& g = g_work_grid;
  if (!work_backup_valid()) return;
  WorkBackup& b = g_work_backup;
  // Taken before the swaps, since the display stride and the view centre depend on what changed.
  int32_t old_nx = g.nx, old_ny = g.ny;
  double old_ox = g.origin_x, old_oy = g.origin_y;

  WorkRunState live = read_run_state();
  write_run_state(b.run);
  b.run = live;
  std::swap(b.max_x, g.max_x);
  std::swap(b.max_y, g.max_y);
  std::swap(b.top_z, g.top_z);
  std::swap(b.origin_x, g.origin_x);
  std::swap(b.origin_y, g.origin_y);
  std::swap(b.bottom_z, g.bottom_z);
  std::swap(b.state, g.state);
  std::swap(b.nx, g.nx);
  std::swap(b.ny, g.ny);
  std::swap(b.pitch, g.pitch);

  // These values are not in the backup and are derived again from the restored ones; the line
  // buffers and the clearing at the end rely on them.
  g.lowest_z = g.bottom_z;
  g.last_col = g.nx - 1;
  g.last_row = g.ny - 1;
  g.cell_count = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
  // Both sides share the cell capacity; the row buffers may be narrower than
  // the restored rows (a 3000 x 10 work behind a 10 x 3000 one).
  ensure_work_line_buffers();
  if (g.nx != old_nx || g.ny != old_ny) {
    if (g_hook_update_display_stride) g_hook_update_display_stride(1);
  }
  // The box follows the lattice back, as a crop moved it: the box written
  // out at exit is then the work's own.
  g_work_box.min_x = g.origin_x;
  g_work_box.min_y = g.origin_y;
  g_work_box.max_x = g.max_x;
  g_work_box.max_y = g.max_y;
  // The view centre follows the origin back (a crop and its undo cancel).
  if (g.origin_x != old_ox) g_view.centre[0] -= g.origin_x - old_ox;
  // If the origin goes from 20 back to 0, the centre rises by 20.
  if (g.origin_y != old_oy) g_view.centre[1] -= g.origin_y - old_oy;

  // Heights and attributes flip together, so testing g.z alone decides both.
  if (g.z == g.z_a) {
    g.z = g.z_b;
    g.attr = g.attr_b;
  } else {
    g.z = g.z_a;
    g.attr = g.attr_a;
  }
  // There is one line-number layer and no backup of it, so its entries would describe the work
  // just swapped out. The clearing needs the restored cell_count.
  clear_nc_line_grid();
}

// Keeps every k-th node, compacting the layers in place. Only the pitch, sizes and maximum corner
// are updated here; complete_work_resize derives the rest.
void thin_work_grid() {
  WorkGrid& g = g_work_grid;
  const Settings& s = g_settings;
  int32_t k = s.define.thin.count;
  if (k < 2 || !g.z || g.nx < 2 || g.ny < 2) return;
  g.pitch = k * g.pitch;
  // With last_row 10 and k 4, rows 0, 4 and 8 remain, which is 10 / 4 + 1 = 3. With y_edge set a
  // fourth is added, and the min below turns its source row 12 into 10.
  int32_t new_ny = g.last_row / k + 1 + ((g.last_row % k != 0 && s.define.thin.y_edge) ? 1 : 0);
  int32_t new_nx = g.last_col / k + 1 + ((g.last_col % k != 0 && s.define.thin.x_edge) ? 1 : 0);
  // Ascending order: a target index never exceeds its source index.
  for (int32_t i = 0; i < new_ny; ++i) {
    // Source rows still have the old width, so g.nx must not change until the loops are done.
    size_t src_row = static_cast<size_t>(std::min(k * i, g.last_row)) * g.nx;
    size_t dst_row = static_cast<size_t>(i) * new_nx;
    for (int32_t j = 0; j < new_nx; ++j) {
      size_t src = src_row + std::min(k * j, g.last_col);
      size_t dst = dst_row + j;
      g.z[dst] = g.z[src];
      g.attr[dst] = g.attr[src];
      if (g.nc_line) g.nc_line[dst] = g.nc_line[src];
    }
  }
  g.nx = new_nx;
  g.ny = new_ny;
  g.max_x = g.origin_x + (g.nx - 1) * g.pitch;
  g.max_y = g.origin_y + (g.ny - 1) * g.pitch;
}

// Brings everything that depends on size or pitch in line with the grid's new nx, ny and pitch.
void complete_work_resize(int after_thin) {
  WorkGrid& g = g_work_grid;
  Settings& s = g_settings;
  // Comes first because the scans below run over the cell_count it sets.
  derive_work_lattice();
  ensure_work_line_buffers();
  fill_work_coords();
  s.define.pitch_work = g.pitch;
  if (s.define.pitch_move_auto) s.define.pitch_move = (s.define.pitch_move_factor != 0 ? s.define.pitch_move_factor : 1.0) * g.pitch;
  reselect_spindle_tool(1);
  if (g_hook_update_display_stride) g_hook_update_display_stride(1);
  if (g_hook_renew_projection) g_hook_renew_projection();
  if (after_thin && g.z) {
    // A shared work counts as shaped from the start, which also skips the uniformity scan below.
    g.state = s.dmf_data.share_mode ? WORK_SHAPED : WORK_UNIFORM;
    double top = -999999.9;
    for (size_t i = 0; i < g.cell_count; ++i) top = std::max(top, static_cast<double>(g.z[i]));
    g.top_z = top;
    // Stops at the first cell that differs from the top or carries an attribute. The top came from
    // a float, so casting it back compares exactly.
    for (size_t i = 0; i < g.cell_count && g.state != WORK_SHAPED; ++i)
      if (g.z[i] != static_cast<float>(top) || g.attr[i] != 0) g.state = WORK_SHAPED;
  }
}
