// Grid offset: a ball or disc swept over the source heights, in bands of
// rows that share only read-only inputs and an atomic progress count.
#include "workmodel/grid_offset.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/program_state.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "records/run_state.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "workmodel/grid_edits.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

// Chooses between ball, flat and vertical offsets from these three parameters and runs the choice
// on the work. The whole-work path builds tables for the distance, splits the rows into bands and
// lets each band write its own destination rows from a shared source. The calling thread meanwhile
// shows progress, pumps messages and polls escape, or computes the rows itself when no threads are
// set. The marked-cell path runs on the calling thread and spreads outward from painted cells.
// Source and destination must not be the same buffer, which is why a copy is made wherever no
// valid backup exists.
int32_t g_offset_shape = OFFSET_BALL;
int32_t g_offset_marked_only = 0;
int32_t g_offset_onto_all = 0;
OffsetJob g_offset_job;
std::vector<OffsetBand> g_offset_bands;
std::vector<uint32_t> g_offset_exit_codes;

namespace {

// Batch runs cannot be stopped by the key. The high bit tells that the key is down at this moment.
int default_escape() {
  if (g_batch_mode) return 0;
  return (get_async_key_state(g_settings.define.escape_key) & 0x8000) != 0;
}

// Workers report their end here so that the waiting thread wakes at once
// instead of at the next 100 ms step.
std::mutex s_wait_mutex;
// Signalled by worker_main under s_wait_mutex, which also guards s_running while workers run.
std::condition_variable s_wait_cv;
int s_running = 0;

void step_progress(uint32_t cells) {
  // Relaxed order is enough: the count serves only the progress display, and the results are
  // handed over by joining the threads.
  g_offset_job.progress.fetch_add(cells, std::memory_order_relaxed);
}

// The destination height of one cell from the source around it.
float offset_cell(const OffsetJob& job, int32_t a, int32_t i, float g) {
  const WorkGrid& grid = g_work_grid;
  const float r = job.r;
  const int32_t n = job.n, nx = grid.nx, last_col = grid.last_col;
  const int32_t j0 = std::max(0, a - n), j1 = std::min(grid.last_row, a + n);
  const float* src = job.source;
  const bool ball = job.shape != OFFSET_FLAT;
  float dest, t = g;
  if (ball) dest = g + r;
  else dest = g;
  for (int32_t j = j0; j <= j1; ++j) {
    const int32_t m = j > a ? j - a : a - j;
    // The half-width for this row distance makes the walked area a disc; the column range is then
    // cut at the lattice edges.
    const int32_t w = job.half_plus[m];
    const int32_t k0 = std::max(i - w, 0), k1 = std::min(i + w, last_col);
    const float* row = src + static_cast<size_t>(j) * nx;
    const float* ballrow = job.ball.data() + static_cast<size_t>(m) * (n + 1);
    if (ball && r > 0) {
      for (int32_t k = k0; k <= k1; ++k) {
        float s = row[k];
        // Cells without surface drop out here by themselves: t is never below g, which run_rows
        // has checked to be above NO_SURFACE_Z.
        if (s > t) {
          float v = s + ballrow[k > i ? k - i : i - k];
          if (v > dest) {
            dest = v;
            t = v - r;
          }
        }
      }
    } else if (ball) {
      for (int32_t k = k0; k <= k1; ++k) {
        float s = row[k];
        // A neighbour without surface must not pull the surface down to it.
        if (s < t && s > NO_SURFACE_Z) {
          float v = s + ballrow[k > i ? k - i : i - k];
          if (v < dest) {
            dest = v;
            t = v - r;
          }
        }
      }
    } else if (r > 0) {
      // A flat disc takes the plain highest neighbour, or the lowest for a negative distance; the
      // ball table is not read.
      for (int32_t k = k0; k <= k1; ++k) dest = std::max(dest, row[k]);
    } else {
      for (int32_t k = k0; k <= k1; ++k)
        if (row[k] > NO_SURFACE_Z) dest = std::min(dest, row[k]);
    }
  }
  return dest;
}

// Runs the job over [first, end) rows; false when cancelled.
bool run_rows(const OffsetBand& band, bool ui) {
  OffsetJob& job = g_offset_job;
  const WorkGrid& grid = g_work_grid;
  // Cancel is looked at once per row, so a worker always finishes the row it has begun.
  for (int32_t a = band.first_row; a < band.end_row; ++a) {
    if (job.cancel.load(std::memory_order_relaxed)) return false;
    const float* src_row = job.source + static_cast<size_t>(a) * grid.nx;
    float* dst_row = job.destination + static_cast<size_t>(a) * grid.nx;
    for (int32_t i = 0; i < grid.nx; ++i) {
      float g = src_row[i];
      // A cell without surface is not offset: its destination keeps whatever it held before.
      if (g <= NO_SURFACE_Z) continue;
      dst_row[i] = offset_cell(job, a, i, g);
    }
    step_progress(static_cast<uint32_t>(grid.nx));
    if (ui) {
      // The inline band keeps the window alive and honours escape itself.
      if (g_settings.define.progress_bar && g_progress.active) {
        g_progress.counter = job.progress.load();
        progress_update();
      }
      if (g_pump_enabled) pump_messages();
      if (g_hook_offset_escape && g_hook_offset_escape()) {
        job.cancel = true;
        return false;
      }
    }
  }
  return true;
}

// The exit code and the count change under the mutex, so the waiting thread cannot miss the last
// worker between its test and its sleep.
void worker_main(size_t index) {
  offset_rows_worker(&g_offset_bands[index]);
  std::lock_guard<std::mutex> lock(s_wait_mutex);
  g_offset_exit_codes[index] = 1;
  --s_running;
  s_wait_cv.notify_all();
}

// Uses the single g_offset_job, so two offsets must not run at once. Destination and source both
// need the size of the work lattice, since the rows are walked with its nx and ny.
int offset_shaped(float* destination, const float* source, float r, int32_t shape) {
  const WorkGrid& g = g_work_grid;
  if (!destination || !source || g.cell_count == 0 || !(g.pitch > 0)) return 0;
  OffsetJob& job = g_offset_job;
  job.destination = destination;
  job.source = source;
  // The tables must be complete before the first thread starts, because the workers read them
  // without a lock.
  build_offset_tables(job, r, shape);
  job.progress = 0;
  job.cancel = false;
  const int32_t t = std::max(0, g_settings.define.multi_thread);
  bool done = true;
  if (t > 0) {
    // Sized once before any thread exists: the workers keep pointers into g_offset_bands, and a
    // later resize would move the bands under them.
    g_offset_bands.assign(static_cast<size_t>(t), OffsetBand{});
    g_offset_exit_codes.assign(static_cast<size_t>(t), OFFSET_STILL_ACTIVE);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(t));
    // Set before the first worker starts, as each one counts it down when it ends.
    s_running = t;
    for (int32_t i = 0; i < t; ++i) {
      g_offset_bands[i] = offset_band(i, t, g.ny);
      g_offset_bands[i].is_thread = 1;
      threads.emplace_back(worker_main, static_cast<size_t>(i));
    }
    uint32_t shown = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(s_wait_mutex);
        // Ends as soon as all workers have reported; otherwise it times out after 100 ms so that
        // progress, messages and escape get their turn.
        if (s_wait_cv.wait_for(lock, std::chrono::milliseconds(100), [] { return s_running == 0; })) break;
      }
      uint32_t now = job.progress.load();
      if (g_settings.define.progress_bar && g_progress.active) {
        // progress_add takes the step since the last display, not the total, hence the shown
        // counter.
        progress_add(now - shown);
        progress_update();
      }
      shown = now;
      if (g_pump_enabled) pump_messages();
      if (g_hook_offset_escape && g_hook_offset_escape()) {
        // Workers finish the row they are in; nothing is torn down under them.
        job.cancel = true;
        done = false;
        break;
      }
    }
    // Joined after escape too: the workers still use the tables that are cleared below, and the
    // caller may free the source after the return.
    for (auto& th : threads) th.join();
    if (job.cancel) done = false;
  } else {
    g_offset_bands.assign(1, OffsetBand{0, g.ny, 0});
    g_offset_exit_codes.assign(1, 0);
    done = run_rows(g_offset_bands[0], true);
  }
  job.half_plus.clear();
  job.half_minus.clear();
  job.ball.clear();
  return done ? 1 : 0;
}

// The marked-cell variants share one walk; onto_all reaches unmarked cells.
int offset_marks(bool onto_all) {
  WorkGrid& g = g_work_grid;
  if (!g.z || !g.attr || g.cell_count == 0) return 0;
  const float r = g_settings.define.offset_value;
  g_paint_state = 0;
  OffsetJob job;
  build_offset_tables(job, r, g_offset_shape == OFFSET_FLAT ? OFFSET_FLAT : OFFSET_BALL);
  // With a zero table, a flat offset gives each reached cell the height of the mark itself.
  if (g_offset_shape == OFFSET_FLAT) std::fill(job.ball.begin(), job.ball.end(), 0.0f);
  // Without the backup the source is a copy: marks cleared on the way must
  // not change what later cells see.
  std::vector<float> z_copy;
  std::vector<uint8_t> a_copy;
  const float* src_z = work_backup_heights();
  const uint8_t* src_a = work_backup_attributes();
  if (!src_z || !src_a || !work_backup_valid()) {
    z_copy.assign(g.z, g.z + g.cell_count);
    a_copy.assign(g.attr, g.attr + g.cell_count);
    src_z = z_copy.data();
    src_a = a_copy.data();
  }
  const int32_t n = job.n;
  const double r2 = static_cast<double>(r) * r;
  const size_t nx = static_cast<size_t>(g.nx);
  for (int32_t row = 0; row < g.ny; ++row) {
    for (int32_t i = 0; i < g.nx; ++i) {
      const size_t c = row * nx + i;
      // Marks are read from the source, since the work's attributes are cleared along the way.
      if (!(src_a[c] & CELL_PAINT)) continue;
      const float base = src_z[c];
      const float h = r + base;
      for (int32_t j = std::max(0, row - n); j <= std::min(g.last_row, row + n); ++j) {
        const int32_t m = std::abs(j - row);
        for (int32_t k = std::max(0, i - n); k <= std::min(g.last_col, i + n); ++k) {
          const int32_t q = std::abs(k - i);
          // Cuts the square walk down to the disc. Table entries outside the disc are 0, so
          // without this test the corners would be treated as lying at the mark's own height.
          if (static_cast<double>(m * m + q * q) * g.cell_area > r2) continue;
          const size_t d = j * nx + k;
          if (!onto_all && !(src_a[d] & CELL_PAINT)) continue;
          float& A = g.z[d];
          const float B = job.ball[static_cast<size_t>(m) * (n + 1) + q] + base;
          // With r = 2, pitch 1 and a mark at 1, the cell next to it gets B = 1.732 + 1 = 2.732: a
          // cell at 2 is raised to that, one at 3 is left alone with its attributes.
          bool change = r > 0 ? (A <= h && A < B) : (A >= h && A > B);
          if (!change) continue;
          A = B;
          g.attr[d] = 0;
          if (g.nc_line) g.nc_line[d] = 0;
          if (r > 0 && B > g.top_z) g.top_z = B;
        }
      }
    }
    if (g_settings.define.progress_bar && g_progress.active) {
      progress_add(static_cast<uint32_t>(g.nx));
      progress_update();
    }
    if (g_pump_enabled) pump_messages();
    if (g_hook_offset_escape && g_hook_offset_escape()) return 0;
  }
  return 1;
}

}  // namespace

// Polled only on the calling thread: by the inline band, the waiting loop and the marked-cell
// walk. It may be null, and then there is no escape.
int (*g_hook_offset_escape)() = default_escape;

// With r = 2.5, a pitch of 1 and a cell area of 1, n is 2 and cells_r2 is 6, so the half-widths
// for m = 0, 1, 2 are 2, 2, 1. The ball entry at the centre is 2.5 and one node away 2.5 * sqrt(1
// - 1 / 6.25) = 2.291. For a negative r the entries are negative, so adding them lowers the
// surface.
void build_offset_tables(OffsetJob& job, float r, int32_t shape) {
  const WorkGrid& g = g_work_grid;
  job.r = r;
  job.shape = shape;
  const double ar = std::fabs(static_cast<double>(r));
  double nd = g.pitch > 0 ? std::trunc(ar / g.pitch) : 0;
  // The walk is (2n+1)^2 per cell; a distance of more than the lattice
  // reaches nothing further.
  nd = std::min(nd, static_cast<double>(std::max(g.nx, g.ny)));
  job.n = static_cast<int32_t>(nd);
  const int32_t n = job.n;
  const double r2 = static_cast<double>(r) * r;
  const double cells_r2 = g.cell_area > 0 ? std::trunc(r2 / g.cell_area) : 0;
  job.half_plus.assign(static_cast<size_t>(n) + 1, 0);
  job.half_minus.assign(static_cast<size_t>(n) + 1, 0);
  for (int32_t m = 0; m <= n; ++m) {
    double rest = cells_r2 - static_cast<double>(m) * m;
    int32_t w = rest > 0 ? static_cast<int32_t>(std::trunc(std::sqrt(rest))) : 0;
    w = std::min(w, n);
    job.half_plus[m] = w;
    job.half_minus[m] = -w;
  }
  job.ball.assign(static_cast<size_t>(n + 1) * (n + 1), 0.0f);
  for (int32_t m = 0; m <= n; ++m)
    for (int32_t j = 0; j <= n; ++j) {
      double d2 = (static_cast<double>(m) * m + static_cast<double>(j) * j) * g.cell_area;
      job.ball[static_cast<size_t>(m) * (n + 1) + j] =
          d2 > r2 ? 0.0f : static_cast<float>(r * std::sqrt(1.0 - d2 / r2));
    }
}

// Each band ends where the next begins, so no row is lost or done twice: 10 rows in 4 bands give
// 0-2, 2-5, 5-7 and 7-10, ends exclusive. With more bands than rows some are empty. The product is
// formed in 64 bits so that it cannot overflow.
OffsetBand offset_band(int32_t i, int32_t t, int32_t ny) {
  OffsetBand b;
  b.first_row = static_cast<int32_t>(static_cast<int64_t>(i) * ny / t);
  b.end_row = static_cast<int32_t>(static_cast<int64_t>(i + 1) * ny / t);
  return b;
}

void offset_rows_worker(OffsetBand* band) {
  // Only a band not marked as a thread may touch the window and poll escape.
  if (band) run_rows(*band, band->is_thread == 0);
}

int offset_height_grid(float* destination, const float* source, float r) {
  return offset_shaped(destination, source, r, g_offset_shape == OFFSET_FLAT ? OFFSET_FLAT : OFFSET_BALL);
}

// After an escape the work is partly offset, yet extents and marks are settled all the same so
// that they fit the heights as they now are; the 0 returned tells the caller.
int offset_work(float r) {
  WorkGrid& g = g_work_grid;
  if (!g.z || g.cell_count == 0) return 0;
  std::vector<float> copy;
  const float* source = work_backup_valid() ? work_backup_heights() : nullptr;
  if (!source) {
    copy.assign(g.z, g.z + g.cell_count);
    source = copy.data();
  }
  int done = offset_height_grid(g.z, source, r);
  g_paint_state = 0;
  double top = -99999999.9, low = g.lowest_z;
  for (size_t i = 0; i < g.cell_count; ++i) {
    top = std::max<double>(top, g.z[i]);
    if (g.z[i] < low) low = g.z[i];
  }
  g.top_z = top;
  // A positive distance leaves the bottom as it is. A negative one moves it down only when a cell
  // went below the old lowest.
  if (r < 0 && low < g.lowest_z) g.bottom_z = g.lowest_z = low;
  std::memset(g.attr, 0, g.cell_count);
  if (g.nc_line) std::memset(g.nc_line, 0, g.cell_count * sizeof(int32_t));
  return done;
}

// The grid must have the work's cell count. It is always treated with the ball, whatever
// g_offset_shape says.
int offset_grid_in_place(float* grid, float r) {
  const WorkGrid& g = g_work_grid;
  if (!grid || g.cell_count == 0) return 0;
  std::vector<float> copy(grid, grid + g.cell_count);
  return offset_shaped(grid, copy.data(), r, OFFSET_BALL);
}

int offset_marked_region() { return offset_marks(false); }
int offset_from_marked_cells() { return offset_marks(true); }

void apply_offset_code(int code) {
  switch (code) {
    case 1: g_offset_shape = OFFSET_BALL; g_offset_marked_only = 0; g_offset_onto_all = 0; break;
    case 2: g_offset_shape = OFFSET_BALL; g_offset_marked_only = 1; g_offset_onto_all = 0; break;
    case 3: g_offset_shape = OFFSET_BALL; g_offset_marked_only = 1; g_offset_onto_all = 1; break;
    // Codes 11 and 12 leave g_offset_onto_all as it was; the vertical shift does not read it.
    case 11: g_offset_shape = OFFSET_VERTICAL; g_offset_marked_only = 0; break;
    case 12: g_offset_shape = OFFSET_VERTICAL; g_offset_marked_only = 1; break;
    case 21: g_offset_shape = OFFSET_FLAT; g_offset_marked_only = 0; g_offset_onto_all = 0; break;
    case 22: g_offset_shape = OFFSET_FLAT; g_offset_marked_only = 1; g_offset_onto_all = 0; break;
    case 23: g_offset_shape = OFFSET_FLAT; g_offset_marked_only = 1; g_offset_onto_all = 1; break;
    default: break;
  }
}

void run_offset_command() {
  WorkGrid& g = g_work_grid;
  const float r = g_settings.define.offset_value;
  if (r == 0 || !g.z) return;
  // Other shapes carry on for a work that is not shaped: a ball offset then ends up in the
  // vertical shift below.
  if (g.state != WORK_SHAPED && g_offset_shape == OFFSET_FLAT) return;
  // Must come before any change, since both the offsets and the shifts take the backup as their
  // source.
  save_work_backup();
  if (g.state == WORK_SHAPED && g_offset_shape != OFFSET_VERTICAL) {
    if (g_settings.define.progress_bar)
      progress_begin(nullptr, PROGRESS_COUNT, static_cast<uint32_t>(std::min<size_t>(g.cell_count, 0xFFFFFFFF)),
                     nullptr, "オフセット中", "Offset");
    if (g_offset_marked_only && g_offset_onto_all) offset_from_marked_cells();
    else if (g_offset_marked_only) offset_marked_region();
    else offset_work(r);
    if (g_progress.active) progress_end();
  } else if (g_offset_marked_only) {
    shift_marked_cells_z();
  } else {
    shift_work_z();
  }
  if (g_hook_set_view_centre_to_model_middle) g_hook_set_view_centre_to_model_middle();
  if (g_hook_renew_projection) g_hook_renew_projection();
}

void reset_grid_offset() {
  g_offset_shape = OFFSET_BALL;
  g_offset_marked_only = 0;
  g_offset_onto_all = 0;
  g_offset_bands.clear();
  g_offset_exit_codes.clear();
  // Also puts back the real key poll if the hook was replaced.
  g_hook_offset_escape = default_escape;
}
