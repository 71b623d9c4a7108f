// Allocation of the work grid and the buffers that come with it.
#include "workmodel/work_grid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "settings/batch_log.h"
#include "platform/memory_info.h"
#include "platform/program_state.h"
#include "records/check_modes.h"
#include "records/run_state.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "records/view_state.h"
#include "workmodel/screen_points.h"
#include "workmodel/work_box.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"

WorkGrid g_work_grid;
const uint8_t g_pen_codes[9] = {0, 2, 4, 6, 8, 10, 12, 14, 1};

int16_t* g_screen_grid = nullptr;
GridPoint* g_grid_row_points = nullptr;
GridPoint* g_grid_col_points = nullptr;
GridPoint* g_poly_points = nullptr;
float* g_basic_grid = nullptr;
size_t g_basic_grid_cells = 0;
float* g_merge_grid = nullptr;

void (*g_hook_set_view_centre_to_model_middle)() = nullptr;
void (*g_hook_clear_watched_cell)() = nullptr;
void (*g_hook_update_display_stride)(int mode) = nullptr;
void (*g_hook_renew_projection)() = nullptr;

namespace {

// Element counts of the line buffers as allocated (the capacities record the
// sizes of the last allocation call, which need not be these).
int64_t s_io_row_len = 0, s_row_points_len = 0, s_col_points_len = 0, s_coord_len = 0,
        s_poly_len = 0;

// A fine grid's layers span hundreds of megabytes: in pages of 2 MB where
// the system grants them, a fresh layer takes one fault per 2 MB instead of
// one per 4 KB, and giving it back at the end costs as little. The bytes are
// the same; where the system has no such pages nothing changes.
void ask_for_large_pages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kLarge = size_t{2} << 20;
  if (bytes < 2 * kLarge) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLarge - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

template <typename T>
T* alloc_array(uint64_t count) {
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  // Zeroed, so a layer nobody has filled yet never shows stale bytes.
  T* p = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
  if (p) ask_for_large_pages(p, static_cast<size_t>(count) * sizeof(T));
  return p;
}

template <typename T>
void free_array(T*& p) {
  std::free(p);
  p = nullptr;
}

template <typename T>
void free_line(T*& p, int64_t& len) {
  free_array(p);
  len = 0;
}

// Makes p hold at least need elements; keeps it when it already does.
template <typename T>
bool grow_line(T*& p, int64_t& len, int64_t need) {
  if (p && len >= need) return true;
  free_line(p, len);
  p = alloc_array<T>(static_cast<uint64_t>(need));
  if (!p) return false;
  len = need;
  return true;
}

int64_t max_dim(int64_t nx, int64_t ny) { return std::max(nx, ny); }

// Mapping name: SHARE NAME (at most 35 characters) and the layer's suffix.
std::string layer_name(const char* suffix) {
  std::string base = g_settings.dmf_data.share_name.substr(0, 35);
  return base + suffix;
}

// POSIX objects outlive the process: the layers are unlinked at exit even
// when the shutdown did not free the work.
void unlink_layers_at_exit() {
  shared_memory_close(g_work_grid.share_topn);
  shared_memory_close(g_work_grid.share_topc);
  shared_memory_close(g_work_grid.share_top);
}

// The shared layer whose mapping failed the last allocation, for the message:
// a name another instance holds or one the system refuses is no memory shortage.
struct ShareFailure {
  int error = SHM_OK;
  std::string name;
} s_share_failure;

bool map_layer(SharedMemory& shm, const char* suffix, uint64_t bytes) {
  static bool registered = false;
  if (!registered) registered = std::atexit(unlink_layers_at_exit) == 0;
  std::string name = layer_name(suffix);
  if (shared_memory_create(shm, name.c_str(), static_cast<size_t>(bytes))) return true;
  s_share_failure = {shm.error, name};
  return false;
}

void free_main_layers() {
  WorkGrid& g = g_work_grid;
  if (g.share_topn.data) {
    shared_memory_close(g.share_topn);
    g.nc_line = nullptr;
  } else {
    free_array(g.nc_line);
  }
  free_array(g.z_b);
  free_array(g.attr_b);
  if (g.share_topc.data) {
    shared_memory_close(g.share_topc);
    g.attr_a = nullptr;
  } else {
    free_array(g.attr_a);
  }
  if (g.share_top.data) {
    shared_memory_close(g.share_top);
    g.z_a = nullptr;
  } else {
    free_array(g.z_a);
  }
  free_array(g_screen_grid);
  forget_pending_points();
  g.z = nullptr;
  g.attr = nullptr;
}

// Gives every page of the new layers its memory, on as many threads as the
// cutting bands may use. The first write to a page of a fresh allocation
// costs a fault; over a fine grid's layers (hundreds of megabytes) the faults
// take most of the time a new work takes, and they run side by side where
// the fills after them could not.
void fault_in_layers(uint64_t cells) {
  WorkGrid& g = g_work_grid;
  constexpr int64_t kPage = 4096;
  struct Layer {
    unsigned char* p;
    int64_t bytes;
  };
  struct Layers {
    Layer l[5];
  } layers{{{reinterpret_cast<unsigned char*>(g.z_a), static_cast<int64_t>(4 * cells)},
            {g.attr_a, static_cast<int64_t>(cells)},
            {reinterpret_cast<unsigned char*>(g.z_b), static_cast<int64_t>(4 * cells)},
            {g.attr_b, static_cast<int64_t>(cells)},
            {reinterpret_cast<unsigned char*>(g.nc_line), static_cast<int64_t>(4 * cells)}}};
  int64_t pages = 0;
  for (const Layer& l : layers.l)
    if (l.p) pages += (l.bytes + kPage - 1) / kPage;
  // Page k of all layers in turn; each thread writes a stretch of them. The
  // layers hold zeros, and zeros are written. Below some thousands of pages
  // starting threads costs more than it saves.
  auto touch = [](void* arg, int64_t first, int64_t end) {
    const Layers& ls = *static_cast<const Layers*>(arg);
    int64_t k = 0;
    for (const Layer& l : ls.l) {
      if (!l.p) continue;
      const int64_t n = (l.bytes + kPage - 1) / kPage;
      const int64_t lo = std::max<int64_t>(first - k, 0), hi = std::min<int64_t>(end - k, n);
      volatile unsigned char* b = l.p;
      for (int64_t i = lo; i < hi; ++i) b[i * kPage] = 0;
      k += n;
    }
  };
  if (g_cut_band_count >= 2 && pages >= 8192) run_on_band_threads(pages, 0, touch, &layers);
}

bool make_main_layers(uint64_t cells) {
  WorkGrid& g = g_work_grid;
  const Settings& s = g_settings;
  bool share = s.dmf_data.share_mode != 0;
  g_screen_grid = alloc_array<int16_t>(2 * cells);
  if (!g_screen_grid) return false;
  if (share) {
    if (!map_layer(g.share_top, "_TOP", 4 * cells)) return false;
    g.z_a = static_cast<float*>(g.share_top.data);
    if (!map_layer(g.share_topc, "_TOPC", cells)) return false;
    g.attr_a = static_cast<uint8_t*>(g.share_topc.data);
  } else {
    if (!(g.z_a = alloc_array<float>(cells))) return false;
    if (!(g.attr_a = alloc_array<uint8_t>(cells))) return false;
  }
  if (s.dmf_data.backup_enabled) {
    if (!(g.z_b = alloc_array<float>(cells))) return false;
    if (!(g.attr_b = alloc_array<uint8_t>(cells))) return false;
  }
  if (s.dmf_data.nc_search_enabled) {
    if (share) {
      if (!map_layer(g.share_topn, "_TOPN", 4 * cells)) return false;
      g.nc_line = static_cast<int32_t*>(g.share_topn.data);
    } else if (!(g.nc_line = alloc_array<int32_t>(cells))) {
      return false;
    }
  }
  g.z = g.z_a;
  g.attr = g.attr_a;
  fault_in_layers(cells);
  return true;
}

}  // namespace

int32_t run_on_band_threads(int64_t count, int64_t min_share, void (*fn)(void*, int64_t, int64_t), void* arg) {
  if (count <= 0) return 0;
  const unsigned processors = std::thread::hardware_concurrency();
  int64_t threads = g_cut_band_count;
  if (processors > 0 && threads > static_cast<int64_t>(processors)) threads = static_cast<int64_t>(processors);
  if (min_share > 0) threads = std::min<int64_t>(threads, count / min_share);
  if (threads < 2) {
    fn(arg, 0, count);
    return 1;
  }
  struct Stretch {
    void (*fn)(void*, int64_t, int64_t);
    void* arg;
    int64_t first, end;
  };
  auto body = [](void* p) -> void* {
    const Stretch& s = *static_cast<const Stretch*>(p);
    s.fn(s.arg, s.first, s.end);
    return nullptr;
  };
  const int64_t share = (count + threads - 1) / threads;
  std::vector<Stretch> stretches(static_cast<size_t>(threads));
  for (int64_t t = 0; t < threads; ++t)
    stretches[t] = Stretch{fn, arg, std::min(t * share, count), std::min((t + 1) * share, count)};
  // Small stacks: the loops need next to none, and a process held to a tight
  // address space (the work may take most of it) still has room for them.
  pthread_attr_t attr;
  const bool attr_ok = pthread_attr_init(&attr) == 0;
  if (attr_ok) pthread_attr_setstacksize(&attr, size_t{256} << 10);
  std::vector<pthread_t> helpers;
  int64_t started = 1;
  for (; started < threads; ++started) {
    pthread_t id;
    if (pthread_create(&id, attr_ok ? &attr : nullptr, body, &stretches[started]) != 0) break;
    helpers.push_back(id);
  }
  if (attr_ok) pthread_attr_destroy(&attr);
  body(&stretches[0]);
  // What a thread that could not start would have done is done here.
  for (int64_t t = started; t < threads; ++t) body(&stretches[t]);
  for (pthread_t id : helpers) pthread_join(id, nullptr);
  return static_cast<int32_t>(started);
}

int64_t checked_cell_count(int64_t nx, int64_t ny) {
  if (nx < 1 || ny < 1) return -1;
  if (nx > MAX_WORK_CELLS || ny > MAX_WORK_CELLS) return -1;
  int64_t c = nx * ny;  // both below 2^31: no overflow
  return c > MAX_WORK_CELLS ? -1 : c;
}

static uint64_t estimate_bytes(int64_t nx, int64_t ny, int basic) {
  const Settings& s = g_settings;
  uint64_t cells = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
  uint64_t m = static_cast<uint64_t>(max_dim(nx, ny));
  uint64_t bytes = 9 * cells + 12 * static_cast<uint64_t>(nx) + 8 * static_cast<uint64_t>(ny) +
                   8 * m + 32 + 8 * std::max<uint64_t>(m, 300) + 24;
  if (s.dmf_data.backup_enabled) bytes += 5 * cells;
  if (s.dmf_data.nc_search_enabled) bytes += 4 * cells;
  if (basic) bytes += 4 * cells;
  return bytes;
}

namespace {

// Bytes of address space the process uses now (/proc/self/statm).
uint64_t address_space_in_use() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

uint64_t machine_memory_bytes() {
  // The buffers of the work in memory are given back when a larger work
  // replaces them, so they count as available to it.
  const WorkGrid& g = g_work_grid;
  const uint64_t own = g.allocated && g.nx_capacity > 0 && g.ny_capacity > 0
                           ? estimate_bytes(g.nx_capacity, g.ny_capacity, 0)
                           : 0;
  uint64_t total = UINT64_MAX;
  // Memory to be had now without swapping; total RAM and swap would let a
  // work page the machine to a halt before it is refused.
  const int64_t available = available_memory_bytes();
  if (available >= 0) total = static_cast<uint64_t>(available) + own;
  struct rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    const uint64_t used = address_space_in_use();
    const uint64_t left = rl.rlim_cur > used ? rl.rlim_cur - used : 0;
    total = std::min<uint64_t>(total, left + own);
  }
  return total;
}

uint64_t work_memory_limit(uint64_t memory) {
  // The work is not all the program holds: a cut's rows, a save's and an
  // export's buffers, the view's polygons and the system itself need their
  // share too. A work that took all there is would be killed by the system
  // part way through its job instead of being refused at the start.
  const uint64_t reserve = std::max<uint64_t>(memory / 4, WORK_MEMORY_RESERVE_MIN);
  return memory > reserve ? memory - reserve : 0;
}

int work_size_fits_memory(int64_t nx, int64_t ny) {
  if (checked_cell_count(nx, ny) < 0) return 0;
  return estimate_bytes(nx, ny, 0) <= work_memory_limit(machine_memory_bytes()) ? 1 : 0;
}

uint64_t estimate_work_memory() {
  const WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE) return 0;
  return estimate_bytes(g.nx, g.ny, g_basic_grid != nullptr);
}

void derive_work_lattice() {
  WorkGrid& g = g_work_grid;
  g.last_col = g.nx - 1;
  g.last_row = g.ny - 1;
  int64_t c = checked_cell_count(g.nx, g.ny);
  g.cell_count = c < 0 ? 0 : static_cast<size_t>(c);
  g.max_x = g.origin_x + g.last_col * g.pitch;
  g.max_y = g.origin_y + g.last_row * g.pitch;
  g.cell_area = g.pitch * g.pitch;
}

void fill_work_coords() {
  WorkGrid& g = g_work_grid;
  if (!g.coord) return;
  int32_t m = std::max(g.nx, g.ny);
  for (int32_t i = 0; i < m; ++i) g.coord[i] = i * g.pitch;
}

void free_work_grids_if_grown() {
  WorkGrid& g = g_work_grid;
  int64_t m = max_dim(g.nx, g.ny);
  int64_t cap_m = max_dim(g.nx_capacity, g.ny_capacity);
  if (g.ny_capacity < g.ny) free_line(g_grid_col_points, s_col_points_len);
  if (g.nx_capacity < g.nx) {
    free_line(g_grid_row_points, s_row_points_len);
    free_line(g.io_row, s_io_row_len);
  }
  if (static_cast<int64_t>(g.nx_capacity) * g.ny_capacity < static_cast<int64_t>(g.nx) * g.ny)
    free_main_layers();
  if (cap_m < m) free_line(g.coord, s_coord_len);
  if (cap_m < m && m > 300) free_line(g_poly_points, s_poly_len);
}

int alloc_work_grids(int fill_coords) {
  WorkGrid& g = g_work_grid;
  s_share_failure = {};
  int64_t cells = checked_cell_count(g.nx, g.ny);
  if (cells < 0 || !work_size_fits_memory(g.nx, g.ny)) {
    free_work_grids();
    return 0;
  }
  g.last_col = g.nx - 1;
  g.last_row = g.ny - 1;
  g.cell_count = static_cast<size_t>(cells);
  bool fresh = g.allocated == 0;
  if (fresh) {
    // Everything anew; a previous failure may have left nothing or a part.
    free_main_layers();
    free_line(g_poly_points, s_poly_len);
    free_line(g.coord, s_coord_len);
    free_line(g.io_row, s_io_row_len);
    free_line(g_grid_row_points, s_row_points_len);
    free_line(g_grid_col_points, s_col_points_len);
  } else {
    free_work_grids_if_grown();
    // The settings decide which layers exist; a change since the last
    // allocation makes them anew.
    const Settings& s = g_settings;
    if (g.z_a && ((g.z_b != nullptr) != (s.dmf_data.backup_enabled != 0) ||
                  (g.nc_line != nullptr) != (s.dmf_data.nc_search_enabled != 0) ||
                  (g.share_top.data != nullptr) != (s.dmf_data.share_mode != 0)))
      free_main_layers();
  }
  bool ok = ensure_work_line_buffers() != 0;
  bool made_main = false;
  if (ok && !g.z_a) {
    ok = make_main_layers(static_cast<uint64_t>(cells));
    made_main = true;
  }
  if (!ok) {
    free_work_grids();
    return 0;
  }
  g.nx_capacity = g.nx;
  g.ny_capacity = g.ny;
  if (made_main) {
    g.z = g.z_a;
    g.attr = g.attr_a;
    invalidate_work_backup();
  }
  if (fill_coords) fill_work_coords();
  return 1;
}

void free_work_grids() {
  WorkGrid& g = g_work_grid;
  free_main_layers();
  free_line(g_poly_points, s_poly_len);
  free_line(g.coord, s_coord_len);
  free_line(g.io_row, s_io_row_len);
  free_line(g_grid_row_points, s_row_points_len);
  free_line(g_grid_col_points, s_col_points_len);
  g.state = WORK_NONE;
  g.allocated = 0;
  invalidate_work_backup();
}

int ensure_work_line_buffers() {
  WorkGrid& g = g_work_grid;
  int64_t m = max_dim(g.nx, g.ny);
  return grow_line(g_poly_points, s_poly_len, std::max<int64_t>(m, 300) + 3) &&
         grow_line(g.coord, s_coord_len, m) && grow_line(g.io_row, s_io_row_len, g.nx) &&
         grow_line(g_grid_row_points, s_row_points_len, g.nx + 2) &&
         grow_line(g_grid_col_points, s_col_points_len, g.ny + 2);
}

int alloc_basic_grid() {
  const WorkGrid& g = g_work_grid;
  if (g_basic_grid && g_basic_grid_cells == g.cell_count) return 1;
  free_basic_grid();
  g_basic_grid = alloc_array<float>(g.cell_count);
  if (!g_basic_grid) return 0;
  g_basic_grid_cells = g.cell_count;
  return 1;
}

void free_basic_grid() {
  free_array(g_basic_grid);
  g_basic_grid_cells = 0;
}

void clear_nc_line_grid() {
  WorkGrid& g = g_work_grid;
  if (g.nc_line) std::memset(g.nc_line, 0, g.cell_count * sizeof(int32_t));
}

void clear_attribute_grids() {
  WorkGrid& g = g_work_grid;
  if (g.attr_a) std::memset(g.attr_a, 0, g.cell_count);
  if (g.attr_b) std::memset(g.attr_b, 0, g.cell_count);
}

void set_eye_distance_from_centre() {
  const WorkGrid& g = g_work_grid;
  g_view.eye_distance = std::max({20 * g_view.centre[0], 20 * g_view.centre[1], 300.0, 10 * (g.top_z - g.lowest_z)});
}

void init_new_work() {
  WorkGrid& g = g_work_grid;
  Settings& s = g_settings;
  if (g.state == WORK_NONE) {
    // A fine grid's block is tens of millions of cells: filled by stretches
    // on the bands' threads.
    struct Fill {
      float* z;
      float top;
    } fill{g.z, static_cast<float>(g.top_z)};
    run_on_band_threads(
        static_cast<int64_t>(g.cell_count), kMinCellsPerThread,
        [](void* arg, int64_t first, int64_t end) {
          const Fill& f = *static_cast<const Fill*>(arg);
          std::fill(f.z + first, f.z + end, f.top);
        },
        &fill);
    g.lowest_z = g.bottom_z;
    g.state = s.dmf_data.share_mode ? WORK_SHAPED : WORK_UNIFORM;
  }
  // Hand work may raise top_z later; the render keys the floors' shade to
  // this level, so the untouched top keeps its shade.
  g.stock_top_z = g.top_z;
  if (g_hook_clear_watched_cell) g_hook_clear_watched_cell();
  else g_watched_cell = WatchedCell{};
  if (g_hook_set_view_centre_to_model_middle) g_hook_set_view_centre_to_model_middle();
  set_eye_distance_from_centre();
  if (!s.define.discoloration.mode) {
    s.define.discoloration.lower_level = static_cast<float>(g.bottom_z);
    s.define.discoloration.upper_level = static_cast<float>(g.bottom_z + (g.top_z - g.bottom_z) * 2 / 3);
    }
}

void work_message_box(const char* text, const char* caption) {
  const unsigned style = MB_OK | MB_ICONWARNING | MB_TOPMOST;
  // Batch jobs show no boxes: the shell's batch sink writes the message to
  // the batch log and standard error, whatever the job.
  if (g_batch_mode) {
    send_to_batch_sink(text, caption, style);
    return;
  }
  message_box(g_main_window, text, caption, style);
}

void report_work_memory_over() {
  if (s_share_failure.error != SHM_OK && s_share_failure.error != SHM_NO_MEMORY) {
    const std::string text =
        shared_memory_error_text(s_share_failure.error, s_share_failure.name.c_str()) + "\n[DMFdata] SHARE NAME";
    s_share_failure = {};
    work_message_box(text.c_str(), "Work Size");
    return;
  }
  work_message_box("Memory over! Try again!", "Work Size");
}

float* work_backup_heights() {
  const WorkGrid& g = g_work_grid;
  if (!g.z_b || !g.z_a) return nullptr;
  return g.z == g.z_a ? g.z_b : g.z_a;
}

uint8_t* work_backup_attributes() {
  const WorkGrid& g = g_work_grid;
  if (!g.attr_b || !g.attr_a) return nullptr;
  return g.attr == g.attr_a ? g.attr_b : g.attr_a;
}

void reselect_spindle_tool(int update_display) {
  select_current_tool(g_spindle_tool, update_display, g_work_grid.pitch);
}

void reset_work_grid() {
  free_work_grids();
  free_basic_grid();
  free_array(g_merge_grid);
  g_work_grid = WorkGrid{};
}
