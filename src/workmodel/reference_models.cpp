// Basic and merge models on the work lattice, merging, difference paint,
// widening of marks and the difference probe.
#include "workmodel/reference_models.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "plugins/progress.h"
#include "records/run_state.h"
#include "platform/gdi.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_offset.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

// Brings a second model onto the work lattice as one height per work cell, then merges it into the
// work, paints where the two differ, or measures the gap at one cell. load_reference_model picks
// the loader by file name; DMF and plug-in heights pass through lay_onto_work when their lattice
// differs. g_loading_merge_model must be set before that call, as it decides who owns the buffer:
// a malloc block for a merge, the shared basic grid for a difference. Both run commands load
// first, then back up the work, then change it.
int32_t g_loading_merge_model = 0;
int32_t g_merge_direction = 1;
std::string g_basic_model_path;
std::string g_merge_model_path;
int32_t g_reference_file_kind = 0;
// 99 means marking with CELL_PAINT and no pen. In colour mode paint_differences puts a pen from 1
// to 7 here.
int32_t g_difference_pen = 99;
uint8_t g_difference_pen_code = CELL_PAINT;
// Column, then row. A negative value makes the probe return 1 before it reads a height.
int32_t g_probe_cell[2] = {-1, -1};

namespace {

// The model-loader modules of the plug-in folder.
int loader_module_of(const char* path) {
  // The first slot with a module, both entry points and a matching extension wins; -1 means that
  // no plug-in takes the file.
  const LoadPlugins& p = g_load_plugins;
  for (int i = 0; i < PLUGIN_SLOTS; ++i)
    if (p.modules[i] && p.getworksize[i] && p.loadwork[i] &&
        matches_plugin_extension(p.modules[i], path, p.suffixes[i]))
      return i;
  return -1;
}

void loader_size(int module, const char* path, double max[3], double min[3], double& pitch) {
  // Without an entry point the outputs keep the caller's values. load_plugin_reference starts them
  // at 0, and a pitch of 0 then becomes the work's pitch.
  auto fn = reinterpret_cast<vx_load_get_work_size_fn>(g_load_plugins.getworksize[module]);
  if (fn) fn(path, max, min, &pitch);
}

void loader_load(int module, const char* path, double pitch, int nx, int ny, float* heights, uint8_t* attributes) {
  auto fn = reinterpret_cast<vx_load_load_work_fn>(g_load_plugins.loadwork[module]);
  if (fn) fn(path, &pitch, &nx, &ny, heights, attributes, nullptr);
}

}  // namespace

// These hooks start at the functions above and can be replaced. Their callers test for null, so
// clearing one makes plug-in loading fail quietly.
int (*g_hook_reference_plugin_module)(const char* path) = loader_module_of;
void (*g_hook_reference_plugin_size)(int module, const char* path, double max[3], double min[3],
                                     double& pitch) = loader_size;
void (*g_hook_reference_plugin_load)(int module, const char* path, double pitch, int nx, int ny,
                                     float* heights, uint8_t* attributes) = loader_load;

namespace {

bool has_suffix(const char* path, const char* suffix) {
  // A null path has length 0 and matches no suffix used here. Case is ignored, and a suffix given
  // without a dot matches any name with that ending.
  const size_t n = path ? std::strlen(path) : 0, k = std::strlen(suffix);
  return n >= k && strcasecmp(path + n - k, suffix) == 0;
}

// Undoes the allocation of load_reference_model. g_loading_merge_model must still have the value
// it had then, or free and free_basic_grid would be mixed up.
void free_reference(float** grid) {
  if (g_loading_merge_model) {
    std::free(*grid);
    *grid = nullptr;
  } else {
    free_basic_grid();
    *grid = nullptr;
  }
}

// The origins may differ by 0.001, but counts and pitch must be equal, because the caller then
// copies cell for cell.
bool same_lattice(double ox, double oy, int32_t nx, int32_t ny, double pitch) {
  const WorkGrid& g = g_work_grid;
  return std::fabs(g.origin_x - ox) <= 0.001 && std::fabs(g.origin_y - oy) <= 0.001 && nx == g.nx &&
         ny == g.ny && pitch == g.pitch;
}

// Lays a foreign lattice onto the work's, with the "Set Z-Value" progress.
void lay_onto_work(int32_t nx, int32_t ny, double ox, double oy, double pitch, const float* src, float* dst) {
  const WorkGrid& g = g_work_grid;
  if (same_lattice(ox, oy, nx, ny, pitch)) {
    std::memcpy(dst, src, sizeof(float) * g.cell_count);
    return;
  }
  bool progress = g_settings.define.progress_bar != 0;
  if (progress)
    progress_begin(nullptr, PROGRESS_COUNT, static_cast<uint32_t>(std::min<size_t>(g.cell_count, 0xFFFFFFFF)),
                   nullptr, "Set Z-Value", "Set Z-Value");
  resample_grid(nx, ny, ox, oy, pitch, src, g.nx, g.ny, g.origin_x, g.origin_y, g.pitch, dst);
  if (progress && g_progress.active) progress_end();
}

int load_dmf_reference(const char* path, float* grid) {
  DmfHeader h;
  std::vector<float> heights;
  int why = DMF_OK;
  // why chooses the message. Undecodable data is put down to the system only when the compression
  // API is missing; other reasons go to report_dmf_refusal.
  if (!read_dmf_reference(path, h, heights, &why)) {
    if (why == DMF_TOO_LARGE) work_message_box("Memory over!", "Calculation for Basic Model");
    else if (why == DMF_NOT_DECODABLE && !probe_compression_api())
      work_message_box("Please run on Windows 8 or later.", "Compressed DMF?");
    else report_dmf_refusal(path, why);
    return 0;
  }
  lay_onto_work(h.nx, h.ny, h.origin[0], h.origin[1], h.pitch, heights.data(), grid);
  return 1;
}

int load_plugin_reference(int module, const char* path, float* grid) {
  const WorkGrid& g = g_work_grid;
  if (!g_hook_reference_plugin_size || !g_hook_reference_plugin_load) return 0;
  double mx[3] = {0, 0, 0}, mn[3] = {0, 0, 0}, pitch = 0;
  g_hook_reference_plugin_size(module, path, mx, mn, pitch);
  // A plug-in that leaves the pitch at 0 gets the work's. The next test is written as !(pitch > 0)
  // so that NaN is refused too.
  if (pitch == 0) pitch = g.pitch;
  if (!(pitch > 0) || !std::isfinite(mx[0] - mn[0]) || !std::isfinite(mx[1] - mn[1])) return 0;
  // Counts nodes, not gaps: an extent of 10 at pitch 0.5 gives trunc(20 + 1.5) = 21. The half
  // rounds to the nearest step and the one adds the end node.
  double dnx = std::max(2.0, std::trunc((mx[0] - mn[0]) / pitch + 1.5));
  double dny = std::max(2.0, std::trunc((mx[1] - mn[1]) / pitch + 1.5));
  // The cap at 4e9 keeps the conversion to int64_t defined for huge extents. Only sizes accepted
  // here reach the int32_t casts below.
  if (checked_cell_count(static_cast<int64_t>(std::min(dnx, 4e9)), static_cast<int64_t>(std::min(dny, 4e9))) < 0) {
    work_message_box("Memory over!", "Calculation for Basic Model");
    return 0;
  }
  const int32_t nx = static_cast<int32_t>(dnx), ny = static_cast<int32_t>(dny);
  const size_t cells = static_cast<size_t>(nx) * ny;
  // On exactly the work's lattice the plug-in fills grid directly. Otherwise it fills a buffer of
  // its own size, which is then resampled. The attributes are handed to the call and dropped in
  // both cases.
  if (pitch == g.pitch && mn[0] == g.origin_x && mn[1] == g.origin_y && mx[0] == g.max_x && mx[1] == g.max_y &&
      nx == g.nx && ny == g.ny) {
    std::vector<uint8_t> attrs(cells);
    g_hook_reference_plugin_load(module, path, pitch, nx, ny, grid, attrs.data());
    return 1;
  }
  std::vector<float> heights;
  std::vector<uint8_t> attrs;
  try {
    heights.resize(cells);
    attrs.resize(cells);
  } catch (...) {
    work_message_box("Memory over!", "Calculation for Basic Model");
    return 0;
  }
  g_hook_reference_plugin_load(module, path, pitch, nx, ny, heights.data(), attrs.data());
  lay_onto_work(nx, ny, mn[0], mn[1], pitch, heights.data(), grid);
  return 1;
}

// The difference probe over any basic grid on the work lattice.
int probe_with_basic(const float* basic, float& diff, float& distance, double wp[3], double bp[3]) {
  // Returns 0 with the outputs set, 1 without a work or for a cell off the lattice, and 2 where
  // the basic model has no surface; with 1 or 2 the outputs are untouched. diff is positive where
  // the work stands higher. basic must hold one height per work cell.
  const WorkGrid& g = g_work_grid;
  const int32_t col = g_probe_cell[0], row = g_probe_cell[1];
  if (!g.z || col < 0 || row < 0 || col > g.last_col || row > g.last_row) return 1;
  const size_t c = static_cast<size_t>(row) * g.nx + col;
  if (basic[c] == NO_SURFACE_Z) return 2;
  const float work = g.z[c];
  const float d = work - basic[c];
  // Measured from the lattice's own corner: origin_x and origin_y are not added.
  wp[0] = bp[0] = col * g.pitch;
  wp[1] = bp[1] = row * g.pitch;
  wp[2] = bp[2] = basic[c];
  diff = d;
  if (g.state == WORK_UNIFORM) {
    distance = d;
    return 0;
  }
  const float ad = std::fabs(d);
  // Other cells are at least one pitch away in plan, so none of them can be nearer than a vertical
  // gap of up to one pitch, and the search is skipped.
  if (ad <= g.pitch) {
    if (ad < 1e-6f) diff = distance = 0;
    else distance = d;
    return 0;
  }
  double best = ad;
  // best starts at the vertical gap, and a cell farther away than that in plan cannot beat it. For
  // a gap of 2.5 at pitch 1, 3 cells each way are enough.
  const int32_t A = static_cast<int32_t>(std::ceil(ad / g.pitch));
  for (int32_t k = std::max(0, row - A); k <= std::min(g.last_row, row + A); ++k)
    for (int32_t l = std::max(0, col - A); l <= std::min(g.last_col, col + A); ++l) {
      const float b = basic[static_cast<size_t>(k) * g.nx + l];
      if (b == NO_SURFACE_Z) continue;
      const double h = (static_cast<double>(k - row) * (k - row) + static_cast<double>(l - col) * (l - col)) *
                       g.cell_area;
      // If the basic model lies beyond the work's height at that cell, its surface passes that
      // height on the way, so only the plan distance counts. With work 10 over basic 6, and basic
      // 12 one cell away at pitch 1, the gap falls from 4 to 1 and bp gets Z 10.
      bool other_side = d >= 0 ? b > work : b <= work;
      double cand = other_side ? std::sqrt(h) : std::sqrt(h + static_cast<double>(work - b) * (work - b));
      if (cand < best) {
        best = cand;
        bp[0] = l * g.pitch;
        bp[1] = k * g.pitch;
        bp[2] = other_side ? work : b;
      }
    }
  // The search compares sizes only; the sign of d is put back here.
  distance = static_cast<float>(d < 0 ? -best : best);
  return 0;
}

}  // namespace

// Returns 1 with *grid holding a height for each work cell. A failure after the first check
// returns 0 with *grid set to null, and g_reference_file_kind changes only on success.
int load_reference_model(WindowHandle window, const char* path, float** grid) {
  const WorkGrid& g = g_work_grid;
  if (!grid || !g.z || g.cell_count == 0) return 0;
  if (g_loading_merge_model) {
    // Frees the buffer of an earlier merge load, so *grid must be null or come from malloc.
    std::free(*grid);
    *grid = static_cast<float*>(std::malloc(sizeof(float) * g.cell_count));
    if (!*grid) {
      work_message_box("Memory over!", "Merge Model");
      return 0;
    }
  } else {
    if (!alloc_basic_grid()) {
      work_message_box("Memory over!", "Basic Model");
      *grid = nullptr;
      return 0;
    }
    *grid = g_basic_grid;
  }
  int kind = 0, ok = 0;
  // A DMF or its compressed form (told apart by the content, as a work load does).
  if (has_suffix(path, "DMF") || has_suffix(path, ".DMFZ")) {
    kind = 1;
    ok = load_dmf_reference(path, *grid);
  } else if (has_suffix(path, "STL")) {
    // STL_NONE leaves ok at 0 without a message from here, as does a plug-in index outside 0 to 2.
    kind = detect_stl_kind(path);
    if (kind != STL_NONE) {
      ok = calculate_stl_reference_z_values(window, *grid, kind, path);
      if (!ok) work_message_box("Data Destroyed!", "Data error");
    }
  } else if (g_hook_reference_plugin_module) {
    int module = g_hook_reference_plugin_module(path);
    if (module >= 0 && module <= 2) {
      // Plug-ins are recorded as kinds 6 to 8, next to 1 for a DMF and the detected kind for an
      // STL.
      kind = 6 + module;
      ok = load_plugin_reference(module, path, *grid);
    }
  }
  if (!ok) {
    free_reference(grid);
    return 0;
  }
  g_reference_file_kind = kind;
  return 1;
}

void merge_model(int sign) {
  WorkGrid& g = g_work_grid;
  const float* m = g_merge_grid;
  if (!m || !g.z) return;
  const float bottom = static_cast<float>(g.bottom_z);
  for (size_t i = 0; i < g.cell_count; ++i) {
    const float v = m[i];
    if (v == NO_SURFACE_Z) continue;
    // A positive sign keeps the higher surface, any other the lower one, but never below the
    // bottom. Work 5 and model 8 give 8 when adding and 5 when cutting; with model 3 and bottom 0
    // it is 5 and 3.
    bool take = sign > 0 ? v > g.z[i] : (g.z[i] > v && v >= bottom);
    if (!take) continue;
    g.z[i] = v;
    // The marks and the NC line number belonged to the height just replaced, so they are cleared
    // with it.
    g.attr[i] = 0;
    if (g.nc_line) g.nc_line[i] = 0;
    g.state = WORK_SHAPED;
    if (sign > 0 && v > g.top_z) g.top_z = v;
  }
  if (sign <= 0) {
    // Lowering may have removed the highest cell, so the top is searched again. Raising can only
    // lift it, which the loop above has already followed.
    double top = -999999.0;
    for (size_t i = 0; i < g.cell_count; ++i) top = std::max<double>(top, g.z[i]);
    g.top_z = top;
  }
  g_work_box.max_z = g.top_z;
}

void mark_difference_cell(uint8_t& byte) {
  // 0xB1 clears bits 1, 2, 3 and 6 and keeps the others, so the new pen code does not mix with an
  // old one.
  if (g_settings.define.difference.color_mode) byte = static_cast<uint8_t>((byte & 0xB1) | g_difference_pen_code);
  else byte |= CELL_PAINT;
  g_paint_state = 2;
  g_work_grid.state = WORK_SHAPED;
}

void unmark_difference_cell(uint8_t& byte) {
  if (g_settings.define.difference.color_mode) {
    // Shifted by one, 0x27 covers the same bits 1, 2, 3 and 6 that 0xB1 clears. A byte of 0x06
    // gives 3 and is wiped when the pen is 3; cells in another pen stay.
    if (((byte >> 1) & 0x27) == g_difference_pen) byte &= 0xB1;
  } else {
    byte &= static_cast<uint8_t>(~CELL_PAINT);
  }
}

// Returns 0 in every case; the results are the marks in g.attr and the entries of flags, which
// needs room for g.cell_count values. flags separates the cells found in this run from marks that
// were there before.
int paint_differences(DeviceContext*, int32_t* flags) {
  WorkGrid& g = g_work_grid;
  const float* basic = g_basic_grid;
  if (!basic || !g.z || !flags) return 0;
  const DifferenceSettings& s = g_settings.define.difference;
  std::fill(flags, flags + g.cell_count, 0);
  if (s.color_mode) {
    g_difference_pen = std::clamp(s.pen, 1, 7);
    g_difference_pen_code = g_pen_codes[g_difference_pen];
  } else {
    g_difference_pen = 99;
    g_difference_pen_code = g_pen_codes[8];
  }
  const bool plus = s.area >= 0;
  std::vector<float> shifted;
  if (s.direction == 1) {
    // The offset is made on a copy, so g_basic_grid keeps the loaded heights for later probes.
    // Cells without a surface before or after the offset are passed over.
    shifted.assign(basic, basic + g.cell_count);
    offset_grid_in_place(shifted.data(), static_cast<float>(plus ? s.margin : -s.margin));
  }
  for (size_t i = 0; i < g.cell_count; ++i) {
    if (basic[i] == NO_SURFACE_Z) continue;
    bool differs;
    if (s.direction == 1) {
      const float b = shifted[i];
      if (b == NO_SURFACE_Z) continue;
      differs = plus ? g.z[i] > b : b > g.z[i];
    } else {
      // Plain vertical comparison: with margin 0.1, basic 5 and work 5.2, 5 < 5.1 holds and the
      // cell is marked. A gap of exactly the margin is not meant to count.
      differs = plus ? basic[i] < g.z[i] - s.margin : basic[i] > g.z[i] + s.margin;
    }
    if (differs) {
      mark_difference_cell(g.attr[i]);
      flags[i] = 1;
    } else if (s.recolor) {
      // Without recolor, marks of earlier runs stay on cells that no longer differ.
      unmark_difference_cell(g.attr[i]);
    }
  }
  return 0;
}

namespace {

// Spreads a mark from the source cells to their 3-D neighbourhood of width w.
template <typename IsSource>
void spread_marks(int pen, double w, IsSource&& is_source) {
  WorkGrid& g = g_work_grid;
  if (!g.z || !g.attr || !(g.pitch > 0)) return;
  // Sources are read from this copy. Reading g.attr itself would turn freshly marked cells into
  // sources and let the mark creep on across the work.
  std::vector<uint8_t> copy(g.attr, g.attr + g.cell_count);
  // Half the search box in cells, at least 1. The cap at 1e6 comes before the cast, so a huge
  // width cannot overflow int32_t.
  const int32_t b = std::max<int32_t>(1, static_cast<int32_t>(std::min(std::trunc(w / g.pitch), 1e6)));
  const double w2 = w * w, p2 = g.pitch * g.pitch;
  const uint8_t code = pen == 99 ? 0 : g_pen_codes[std::clamp(pen, 0, 7)];
  for (int32_t i = 0; i < g.ny; ++i)
    for (int32_t j = 0; j < g.nx; ++j) {
      const size_t c = static_cast<size_t>(i) * g.nx + j;
      if (!is_source(c, copy[c])) continue;
      const double zc = g.z[c];
      for (int32_t k = std::max(0, i - b); k <= std::min(g.last_row, i + b); ++k)
        for (int32_t l = std::max(0, j - b); l <= std::min(g.last_col, j + b); ++l) {
          const double h = (static_cast<double>(k - i) * (k - i) + static_cast<double>(l - j) * (l - j)) * p2;
          const size_t d = static_cast<size_t>(k) * g.nx + l;
          const double dz = g.z[d] - zc;
          // Keeps only cells within w in space. With w = 2.5 and pitch 1, a cell 2 columns and 1
          // row away has h = 5 and is marked if its height differs by no more than about 1.1; one
          // 2 by 2 away has h = 8 and is out.
          if (h > w2 || h + dz * dz > w2) continue;
          if (pen == 99) g.attr[d] |= CELL_PAINT;
          else g.attr[d] = static_cast<uint8_t>((g.attr[d] & 0xF1) | code);
        }
    }
}

}  // namespace

void emphasize_pen_paint(int pen, double width) {
  spread_marks(pen, width, [pen](size_t, uint8_t a) {
    return pen == 99 ? (a & CELL_PAINT) != 0 : ((a & CELL_PEN_MASK) >> CELL_PEN_SHIFT) == pen;
  });
}

void emphasize_difference_marks(int pen, double width, const int32_t* flags) {
  if (!flags) return;
  // The sources come from flags, not from the attributes, so older paint in the same pen does not
  // spread.
  spread_marks(pen, width, [flags](size_t c, uint8_t) { return flags[c] != 0; });
}

int probe_difference_in_memory(float& diff, float& distance, double work_point[3], double basic_point[3]) {
  // The probe indexes the basic grid by work cell, so a grid with another cell count must not get
  // through.
  if (!g_basic_grid || g_basic_grid_cells != g_work_grid.cell_count) return 2;
  return probe_with_basic(g_basic_grid, diff, distance, work_point, basic_point);
}

int probe_difference(float& diff, float& distance, double work_point[3], double basic_point[3]) {
  if (g_basic_grid && g_basic_grid_cells == g_work_grid.cell_count)
    return probe_with_basic(g_basic_grid, diff, distance, work_point, basic_point);
  // With no matching grid in memory the file is read for this one probe and dropped again. Its
  // heights are indexed as work cells without resampling, so the geometry check has to come first;
  // a nonzero result is passed on.
  int geometry = check_dmf_geometry(g_basic_model_path.c_str());
  if (geometry != 0) return geometry;
  DmfHeader h;
  std::vector<float> heights;
  if (!read_dmf_reference(g_basic_model_path.c_str(), h, heights)) return 1;
  return probe_with_basic(heights.data(), diff, distance, work_point, basic_point);
}

int run_merge_command(WindowHandle window) {
  // Must be set before the load and stay set until it returns, since both allocation and clean-up
  // go by it.
  g_loading_merge_model = 1;
  int ok = load_reference_model(window, g_merge_model_path.c_str(), &g_merge_grid);
  if (ok) {
    // Taken after a successful load and before the first height changes, so a failed load does not
    // touch the backup.
    save_work_backup();
    merge_model(g_merge_direction);
  }
  // The merge heights are not needed after the merge. After a failed load the pointer is null,
  // which free accepts.
  std::free(g_merge_grid);
  g_merge_grid = nullptr;
  g_loading_merge_model = 0;
  if (ok && g_hook_renew_projection) g_hook_renew_projection();
  return ok;
}

int run_difference_command(WindowHandle window, DeviceContext* dc) {
  g_loading_merge_model = 0;
  // The basic grid is not freed at the end of this command, so a later probe can use it without
  // reading the file.
  if (!load_reference_model(window, g_basic_model_path.c_str(), &g_basic_grid)) return 0;
  const WorkGrid& g = g_work_grid;
  save_work_backup();
  const DifferenceSettings& s = g_settings.define.difference;
  if (s.direction == 1 && g_settings.define.progress_bar)
    progress_begin(window, PROGRESS_COUNT, static_cast<uint32_t>(std::min<size_t>(g.cell_count, 0xFFFFFFFF)),
                   nullptr, "差分計算中", "Checking of Difference");
  std::vector<int32_t> flags(g.cell_count);
  paint_differences(dc, flags.data());
  if (g_progress.active) progress_end();
  // Has to follow paint_differences, which fills flags and sets g_difference_pen.
  if (s.offset > 0) emphasize_difference_marks(g_difference_pen, s.offset, flags.data());
  if (g_hook_renew_projection) g_hook_renew_projection();
  return 1;
}

// Puts the values back to those they start with. It frees neither the basic nor the merge grid.
void reset_reference_models() {
  g_loading_merge_model = 0;
  g_merge_direction = 1;
  g_basic_model_path.clear();
  g_merge_model_path.clear();
  g_reference_file_kind = 0;
  g_difference_pen = 99;
  g_difference_pen_code = CELL_PAINT;
  g_probe_cell[0] = g_probe_cell[1] = -1;
}
