// Display lattice, facet shading and the full render.
#include "view/render.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/program_state.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/gdi_window.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"
#include "workmodel/screen_points.h"

DisplayLattice g_display_lattice;
GridRange g_drawn_range;
DrawnRangeSteps g_drawn_range_steps;
int16_t g_base_corners[4][2];
int32_t g_poly_counts[96];
int32_t g_base_shade = 0;
int32_t g_render_request = 0;
int32_t g_status_redraw = 0;
int32_t g_view_moved = 0;
int32_t g_view_zoomed_in = 0;
int32_t g_view_zoomed_out = 0;
int32_t g_rendered_stride = 1;
int32_t g_rendered_mesh_mode = 0;
int32_t g_first_paint_done = 0;
ViewTarget g_view_target;
RenderHooks g_render_hooks;
int32_t g_render_threads = 0;

static_assert(sizeof(GridPoint) == sizeof(Point), "wall outlines are handed to the filler as points");

namespace {

constexpr int32_t STEP_ALARM_KIND = 4;

// The work model calls into the view through its hooks.
struct HookInstaller {
  HookInstaller() {
    g_hook_update_display_stride = [](int mode) { update_display_stride(mode); };
    g_hook_set_view_centre_to_model_middle = [] { set_view_centre_to_model_middle(); };
    g_hook_renew_projection = [] {
      update_view_rotation();
      project_grid();
    };
    install_view_overlay_hooks();
  }
} s_hook_installer;

int32_t clamp_shade(int32_t s) { return s < 0 ? 0 : (s > 49 ? 49 : s); }

// Render-time flag: a full render never shows the alarm red, which belongs
// to the cells redrawn right after an alarm step.
thread_local bool t_full_render = false;

uint64_t s_projection_count = 0;  // project_grid calls: the partial redraw's block bounds follow them

// Kept between frames so a drag allocates nothing per step.
std::vector<double> s_node_columns_x;  // X of every lattice column
std::vector<GridRange> s_part_ranges;  // nodes in view found by each part of the projection

int32_t render_thread_count() {
  if (g_render_threads > 0) return std::min(g_render_threads, 64);
  const unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp(hw == 0 ? 1u : hw, 1u, 16u));
}

// Render workers that stay between frames: starting threads per frame
// would cost more than a small render. One caller at a time (the UI thread).
class RenderPool {
 public:
  ~RenderPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  // Runs f on the calling thread, as f(0), and on the workers that join it
  // while that call lasts, as f(1) .. f(n - 1). A worker still waiting for
  // a processor when the caller's own part is done stays out, so that one
  // slow wake-up does not hold the frame: f must take its work from shared
  // counters, so that whoever is there does all of it. f is called through
  // a plain pointer: a closure of many references in a std::function would
  // be allocated on every frame.
  template <class F>
  void run(int32_t n, const F& f) {
    std::lock_guard<std::mutex> caller(run_mutex_);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (static_cast<int32_t>(threads_.size()) < n - 1) {
        const int32_t index = static_cast<int32_t>(threads_.size()) + 1;
        threads_.emplace_back([this, index] { worker(index); });
      }
      job_ = {&f, [](const void* c, int32_t i) { (*static_cast<const F*>(c))(i); }};
      participants_ = n;
      active_ = 0;
      open_ = true;
      ++generation_;
    }
    wake_.notify_all();
    f(0);
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    done_.wait(lock, [this] { return active_ == 0; });
    job_ = Job{};
  }

 private:
  void worker(int32_t index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index >= participants_ || !open_) continue;
      ++active_;
      const Job job = job_;
      lock.unlock();
      job.call(job.closure, index);
      lock.lock();
      if (--active_ == 0) done_.notify_one();
    }
  }
  std::mutex run_mutex_, mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  struct Job {
    const void* closure = nullptr;
    void (*call)(const void*, int32_t) = nullptr;
  } job_;
  int32_t participants_ = 0, active_ = 0;
  uint64_t generation_ = 0;
  bool open_ = false;  // late workers may still join the current job
  bool stop_ = false;
};

RenderPool& render_pool() {
  static RenderPool pool;
  return pool;
}

// Items 0 .. count - 1 handed out in turn to whichever thread asks, and a
// wait for all of them to be finished, however many threads take part.
class WorkQueue {
 public:
  explicit WorkQueue(int32_t count) : count_(count) {}
  // The next item, or -1 when every item has been handed out.
  int32_t take() {
    const int32_t k = next_.fetch_add(1, std::memory_order_relaxed);
    return k < count_ ? k : -1;
  }
  void finished() {
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) done_.notify_all();
  }
  void wait_all() {
    for (int32_t d = done_.load(std::memory_order_acquire); d < count_; d = done_.load(std::memory_order_acquire))
      done_.wait(d, std::memory_order_acquire);
  }

 private:
  const int32_t count_;
  std::atomic<int32_t> next_{0}, done_{0};
};


}  // namespace

void init_view_target(int32_t width, int32_t height) {
  g_view_target.surface.resize(width, height);
  g_view_target.offscreen = make_dc(&g_view_target.surface);
}

void set_view_rect(const Rect& r) { g_view_target.view_rect = r; }

void grow_view_target(int32_t width, int32_t height) {
  Surface& s = g_view_target.surface;
  if (width <= s.width && height <= s.height) return;
  Surface grown(std::max(width, s.width), std::max(height, s.height));
  for (int32_t y = 0; y < s.height; ++y) std::copy(s.row(y), s.row(y) + s.width, grown.row(y));
  s = std::move(grown);
  g_view_target.offscreen.surface = &s;
}

void reset_render_state() {
  g_display_lattice = DisplayLattice{};
  g_drawn_range = GridRange{};
  g_drawn_range_steps = DrawnRangeSteps{};
  std::fill(&g_base_corners[0][0], &g_base_corners[0][0] + 8, int16_t{0});
  g_base_shade = 0;
  g_render_request = g_status_redraw = g_view_moved = g_view_zoomed_in = g_view_zoomed_out = 0;
  g_rendered_stride = 1;
  g_rendered_mesh_mode = 0;
  g_first_paint_done = 0;
  g_render_hooks = RenderHooks{};
}

int32_t dirty_redraw_margin() {
  const double m = std::ceil(g_display_lattice.stride * g_view.zoom * g_work_grid.pitch);
  if (!(m < 1e6)) return 1000001;
  return static_cast<int32_t>(m < 0 ? 0 : m) + 1;
}

int32_t display_node_line(int32_t node, int32_t node_count, int32_t last_line) {
  // Clamped, so a lattice laid out for a larger grid (batch mode skips the
  // re-layout) can never index past the grid's last line.
  return node >= node_count - 1 ? last_line : std::min(node * g_display_lattice.stride, last_line);
}

// ---------------------------------------------------------------------------
// Lattice.

static void set_node_counts(int32_t last, int32_t stride, int32_t& nodes, int32_t& last_step) {
  const int32_t q = last / stride;
  if (last == q * stride) {
    last_step = stride;
    nodes = q + 1;
  } else {
    last_step = last - q * stride;
    nodes = q + 2;
  }
}

void update_display_stride(int32_t mode) {
  if (view_drawing_off()) return;
  DisplayLattice& l = g_display_lattice;
  const WorkGrid& g = g_work_grid;
  if (mode == 1) {
    const double dots = g_optimize_drawing ? g_optimize_dots : 1.0;
    const double cell = g_view.zoom * g.pitch * 1.1111111111111112;
    double s = cell > 0.0 ? dots / cell + 0.5 : 1.0;
    if (!(s < 2147483647.0)) s = 2147483647.0;
    int32_t stride = static_cast<int32_t>(s);
    if (stride < 1) stride = 1;
    if (stride >= g.last_row)
      stride = g.last_row;
    else if (stride >= g.last_col)
      stride = g.last_col;
    // A grid of one row or column would otherwise make the stride 0.
    if (stride < 1) stride = 1;
    l.stride = stride;
    set_node_counts(std::max(g.last_col, 0), stride, l.column_nodes, l.last_column_step);
    set_node_counts(std::max(g.last_row, 0), stride, l.row_nodes, l.last_row_step);
  } else {
    l.stride = 1;
    l.column_nodes = g.nx;
    l.row_nodes = g.ny;
    l.last_column_step = 1;
    l.last_row_step = 1;
  }
  l.column_last_node = l.column_nodes - 1;
  l.column_last_cell = l.column_nodes - 2;
  l.column_wall_points = l.column_nodes + 2;
  l.row_last_node = l.row_nodes - 1;
  l.row_last_cell = l.row_nodes - 2;
  l.row_wall_points = l.row_nodes + 2;
  set_draw_order();
}

void update_drawn_range_steps() {
  if (view_drawing_off()) return;
  const DisplayLattice& l = g_display_lattice;
  const WorkGrid& g = g_work_grid;
  const int32_t stride = std::max(l.stride, 1);
  auto steps = [&](int32_t first_line, int32_t last_line, int32_t grid_last, int32_t nodes, int32_t& a, int32_t& b) {
    int32_t first = first_line <= 0 ? 0 : (first_line - stride) / stride;
    int32_t last = last_line == grid_last ? nodes - 2 : last_line / stride;
    const int32_t top = std::max(nodes - 2, 0);
    first = std::clamp(first, 0, top);
    last = std::clamp(last, 0, top);
    a = first;
    b = last;
  };
  DrawnRangeSteps& s = g_drawn_range_steps;
  steps(g_drawn_range.first_column, g_drawn_range.last_column, g.last_col, l.column_nodes, s.column_start,
        s.column_end);
  steps(g_drawn_range.first_row, g_drawn_range.last_row, g.last_row, l.row_nodes, s.row_start, s.row_end);
  if (g_draw_order.column.first_node != 0) std::swap(s.column_start, s.column_end);
  if (g_draw_order.row.first_node != 0) std::swap(s.row_start, s.row_end);
}

void project_grid() {
  if (view_drawing_off()) return;
  project_pending_points();
  ++s_projection_count;
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  if (!g_screen_grid || !g.z || g.nx < 1 || g.ny < 1) return;
  const bool reuse = g.state >= 2 && g_view_zoomed_in;
  if (!reuse) g_view_zoomed_in = 0;
  // After a zoom-in only nodes of the previous range can be in view; the
  // range is widened by one display cell because the loops draw one cell
  // beyond each end of it.
  const GridRange prev = g_drawn_range;
  const int32_t margin = l.stride;
  const Rect view = g_view_target.view_rect;
  const size_t cells = g.cell_count;
  const bool plan = g_view.tilt == 0.0;
  // The lattice columns, and among them those a zoom-in may reproject
  // (grid columns rise with the node index, so they are one run).
  std::vector<double>& xs = s_node_columns_x;
  xs.resize(static_cast<size_t>(l.column_nodes));
  int32_t jc_lo = 0, jc_hi = l.column_nodes;
  for (int32_t jc = 0; jc < l.column_nodes; ++jc) {
    const int32_t h = display_node_line(jc, l.column_nodes, g.last_col);
    xs[static_cast<size_t>(jc)] = h * g.pitch;
    if (reuse && h < prev.first_column - margin) jc_lo = jc + 1;
    if (reuse && h <= prev.last_column + margin) jc_hi = jc + 1;
  }
  const int32_t run = std::max(0, jc_hi - jc_lo);
  // Display columns are the grid's columns: a row's nodes lie side by side.
  const bool dense = l.stride == 1 && l.column_nodes == g.nx;
  // Rows are projected in parallel; each part finds its own range and the
  // parts are merged, which gives what one pass would.
  auto project_rows = [&](int32_t jr_from, int32_t jr_to, GridRange& out) {
    GridRange range = out;  // kept local: parts side by side in memory would share cache lines
    thread_local std::vector<float> zs;
    thread_local std::vector<int16_t> sxs, sys;
    if (!dense) {
      zs.resize(static_cast<size_t>(run));
      sxs.resize(static_cast<size_t>(run));
      sys.resize(static_cast<size_t>(run));
    }
    for (int32_t jr = jr_from; jr < jr_to; ++jr) {
      const int32_t f = display_node_line(jr, l.row_nodes, g.last_row);
      if (reuse && (f < prev.first_row - margin || f > prev.last_row + margin)) continue;
      if (run == 0) continue;
      const size_t row = static_cast<size_t>(f) * g.nx;
      const double y = f * g.pitch;
      const int16_t* sx;
      const int16_t* sy;
      if (dense) {
        const size_t i0 = row + static_cast<size_t>(jc_lo);
        project_row(y, xs.data() + jc_lo, g.z + i0, run, g_screen_grid + i0, g_screen_grid + cells + i0);
        sx = g_screen_grid + i0;
        sy = g_screen_grid + cells + i0;
      } else {
        for (int32_t k = 0; k < run; ++k)
          zs[static_cast<size_t>(k)] = g.z[row + display_node_line(jc_lo + k, l.column_nodes, g.last_col)];
        project_row(y, xs.data() + jc_lo, zs.data(), run, sxs.data(), sys.data());
        for (int32_t k = 0; k < run; ++k) {
          const size_t i = row + display_node_line(jc_lo + k, l.column_nodes, g.last_col);
          g_screen_grid[i] = sxs[static_cast<size_t>(k)];
          g_screen_grid[cells + i] = sys[static_cast<size_t>(k)];
        }
        sx = sxs.data();
        sy = sys.data();
      }
      // Only the outermost nodes in view of a row widen the range: look for
      // them from each end.
      auto in_view = [&](int32_t k) {
        if (!(view.left < sx[k] && sx[k] < view.right && sy[k] < view.bottom)) return false;
        int16_t bx, by = sy[k];
        if (!plan) project_point(xs[static_cast<size_t>(jc_lo + k)], y, g.lowest_z, &bx, &by);
        return by > view.top;
      };
      int32_t first = 0;
      while (first < run && !in_view(first)) ++first;
      if (first == run) continue;
      int32_t last = run - 1;
      while (last > first && !in_view(last)) --last;
      range.first_column = std::min(range.first_column, display_node_line(jc_lo + first, l.column_nodes, g.last_col));
      range.last_column = std::max(range.last_column, display_node_line(jc_lo + last, l.column_nodes, g.last_col));
      range.first_row = std::min(range.first_row, f);
      range.last_row = std::max(range.last_row, f);
    }
    out = range;
  };
  const int64_t nodes = static_cast<int64_t>(l.row_nodes) * l.column_nodes;
  const int32_t threads = nodes < 100000 ? 1 : std::min(render_thread_count(), std::max(1, l.row_nodes));
  // Parts of a few rows each, taken in turn by the threads.
  constexpr int32_t kRowsPerPart = 16;
  const int32_t parts = threads == 1 ? 1 : (l.row_nodes + kRowsPerPart - 1) / kRowsPerPart;
  std::vector<GridRange>& ranges = s_part_ranges;
  ranges.assign(static_cast<size_t>(parts), GridRange{3000000, 0, 3000000, 0});
  if (parts == 1) {
    project_rows(0, l.row_nodes, ranges[0]);
  } else {
    WorkQueue queue(parts);
    render_pool().run(threads, [&](int32_t) {
      for (int32_t k; (k = queue.take()) >= 0;)
        project_rows(k * kRowsPerPart, std::min((k + 1) * kRowsPerPart, l.row_nodes), ranges[static_cast<size_t>(k)]);
    });
  }
  GridRange range{3000000, 0, 3000000, 0};
  for (const GridRange& r : ranges) {
    range.first_column = std::min(range.first_column, r.first_column);
    range.last_column = std::max(range.last_column, r.last_column);
    range.first_row = std::min(range.first_row, r.first_row);
    range.last_row = std::max(range.last_row, r.last_row);
  }
  if (range.first_column == 3000000) range.first_column = 0;
  if (range.first_row == 3000000) range.first_row = 0;
  g_drawn_range = range;
  update_drawn_range_steps();

  // Near wall outlines: the tops of the display nodes along one grid line,
  // then its two bottom corners, the far end first.
  auto wall = [&](GridPoint* out, bool along_row, int32_t line) {
    const int32_t nodes = along_row ? l.column_nodes : l.row_nodes;
    const int32_t last = along_row ? g.last_col : g.last_row;
    auto put = [&](int32_t n, int32_t k, double z) {
      const int32_t c = along_row ? k : line, r = along_row ? line : k;
      project_point_long(c * g.pitch, r * g.pitch, z, &out[n].x, &out[n].y);
    };
    for (int32_t j = 0; j < nodes; ++j) {
      const int32_t k = display_node_line(j, nodes, last);
      const int32_t c = along_row ? k : line, r = along_row ? line : k;
      put(j, k, g.z[static_cast<size_t>(r) * g.nx + c]);
    }
    put(nodes, last, g.lowest_z);
    put(nodes + 1, 0, g.lowest_z);
  };
  if (g_grid_row_points) wall(g_grid_row_points, true, std::clamp(g_draw_order.row.last_cell, 0, g.last_row));
  if (g_grid_col_points) wall(g_grid_col_points, false, std::clamp(g_draw_order.column.last_cell, 0, g.last_col));
  const double corners[4][2] = {{0, 0}, {0, g.last_row * g.pitch}, {g.last_col * g.pitch, 0},
                                {g.last_col * g.pitch, g.last_row * g.pitch}};
  for (int k = 0; k < 4; ++k)
    project_point(corners[k][0], corners[k][1], g.lowest_z, &g_base_corners[k][0], &g_base_corners[k][1]);
  g_view_zoomed_in = 0;
}

// ---------------------------------------------------------------------------
// Shading.

namespace {

// Inlined into the cell walk, where a call per triangle would cost more
// than the shading.
inline int32_t facet_shade(const ViewState& v, const float n[3]) {
  int32_t s = static_cast<int32_t>(24.5 * n[2]);
  // The highlight's "reflection" 2N - L is not a true mirror vector and the
  // diffuse term ignores the light; kept for the look users know.
  const double r[3] = {2.0 * n[0] - v.light[0], 2.0 * n[1] - v.light[1], 2.0 * n[2] - v.light[2]};
  const double t = r[0] * v.view_dir[0] + r[1] * v.view_dir[1] + r[2] * v.view_dir[2];
  if (t > 0.0) {
    const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double q = t / len;
    q *= q;
    q *= q;
    q *= q;
    s = static_cast<int32_t>(s + (49 - s) * q);
    if (s > 49) s = 49;
  }
  return clamp_shade(s);
}

}  // namespace

void compute_facet_brightness(const float n[3], int32_t* shade) { *shade = facet_shade(g_view, n); }

namespace {

struct ColorContext {
  int32_t color_mode;
  bool alarm;
  bool discolor;
  float lower, upper;
  float top;  // the stock's top height (below it a level cell is a floor)
};

inline ColorContext color_context() {
  const DiscolorationSettings& d = g_settings.define.discoloration;
  const bool alarm = !t_full_render && g_step_kind == STEP_ALARM_KIND && !step_hit_cells_empty();
  return {g_color_mode, alarm, d.mode != 0, d.lower_level, d.upper_level, static_cast<float>(g_work_grid.stock_top_z)};
}

inline int32_t corner_code(uint8_t a, int32_t mode) {
  const int32_t code = mode == 1 ? (a >> 4) : ((a >> 1) & 7);
  return code <= 7 ? code : 0;
}

inline int32_t triangle_code(int32_t a, int32_t b, int32_t c) {
  if (a == b && b == c) return a;
  if (a != 0 && (a == b || a == c)) return a;
  if (b != 0 && b == c) return b;
  const int nonzero = (a != 0) + (b != 0) + (c != 0);
  if (nonzero == 1) return a | b | c;
  return 0;
}

inline int32_t offset_for(bool alarm, bool painted, int32_t code, bool in_band) {
  if (alarm) return SHADE_ALARM;
  if (painted) return SHADE_PENKI;
  if (code != 0) return 50 * (code + 1);
  if (in_band) return SHADE_WORK2;
  return 0;
}

inline bool within(const ColorContext& k, float z) { return k.lower <= z && z <= k.upper; }

// The colours of one display cell. Corners 1 (c, r), 2 (c + dc, r), 3 (c, r + dr),
// 4 (c + dc, r + dr); triangle 1 = 1, 2, 3 and triangle 2 = 2, 3, 4. index is
// -1 for a triangle that faces away.
[[gnu::always_inline]] inline void cell_colors(const ColorContext& k, int32_t c, int32_t dc, int32_t r, int32_t dr, int32_t index[2],
                        float* facing1, float* facing2) {
  const WorkGrid& g = g_work_grid;
  const ViewState& v = g_view;
  const size_t i1 = static_cast<size_t>(r) * g.nx + c, i2 = i1 + dc, i3 = i1 + static_cast<size_t>(dr) * g.nx,
               i4 = i3 + dc;
  const float z1 = g.z[i1], z2 = g.z[i2], z3 = g.z[i3], z4 = g.z[i4];
  const uint8_t* at = g.attr;
  const uint8_t a1 = at ? at[i1] : 0, a2 = at ? at[i2] : 0, a3 = at ? at[i3] : 0, a4 = at ? at[i4] : 0;
  const int32_t k1 = corner_code(a1, k.color_mode), k2 = corner_code(a2, k.color_mode),
                k3 = corner_code(a3, k.color_mode), k4 = corner_code(a4, k.color_mode);
  const int32_t code1 = triangle_code(k1, k2, k3), code2 = triangle_code(k2, k3, k4);
  const bool paint1 = (a1 & a2 & a3 & 1) != 0, paint2 = (a2 & a3 & a4 & 1) != 0;

  // An alarm step reddens only the cells it hit, not every cell of its box.
  const bool alarm = k.alarm && step_hit_cell(static_cast<int64_t>(i1)) && step_hit_cell(static_cast<int64_t>(i2)) &&
                     step_hit_cell(static_cast<int64_t>(i3)) && step_hit_cell(static_cast<int64_t>(i4));
  if (z1 == z2 && z1 == z3 && z1 == z4) {
    const int32_t off = offset_for(alarm, paint1, code1, k.discolor && within(k, z1));
    if (off != 0) {
      index[0] = index[1] = g_base_shade + off;
      *facing1 = *facing2 = static_cast<float>(v.cos_tilt);
      return;
    }
    // A level floor below the stock's top would have the very shade of the
    // top (the same normal), so a pocket cut by a tool without a pen colour
    // would not show at all from above. Floors take the darker half of the
    // top's shade.
    if (z1 < k.top) {
      index[0] = index[1] = g_base_shade / 2;
      *facing1 = *facing2 = static_cast<float>(v.cos_tilt);
      return;
    }
  }
  // Normals of the triangles over the cell. With dc != dr (the last display
  // column or row) the ratio belongs on the Y component.
  const double f = dc != dr ? static_cast<double>(dc) / dr : 1.0;
  const double nz = dc * g.pitch;
  auto facet = [&](double nx_, double ny_, bool painted, int32_t code, bool band, int32_t* idx, float* facing) {
    const double len = std::sqrt(nx_ * nx_ + ny_ * ny_ + nz * nz);
    const float n[3] = {static_cast<float>(nx_ / len), static_cast<float>(ny_ / len), static_cast<float>(nz / len)};
    const float fa = static_cast<float>(n[2] * v.cos_tilt + (n[0] * v.sin_rotation + n[1] * v.cos_rotation) * v.sin_neg_tilt);
    *facing = fa;
    if (fa > 0.0f) {
      *idx = facet_shade(v, n) + offset_for(alarm, painted, code, band);
    } else {
      *idx = -1;
    }
  };
  facet(z1 - z2, (z1 - z3) * f, paint1, code1, k.discolor && within(k, z1) && within(k, z2) && within(k, z3), &index[0],
        facing1);
  facet(z3 - z4, (z2 - z4) * f, paint2, code2, k.discolor && within(k, z2) && within(k, z3) && within(k, z4), &index[1],
        facing2);
}

// Screen coordinates are kept in 16 bits and wrap when a zoom puts nodes
// beyond +-32767 pixels. A cell whose corners lie farther apart than half
// that range has wrapped: drawing it would smear a false polygon over the
// view, so it is left out (a true cell that large cannot be shown anyway).
inline bool cell_wrapped(int16_t a, int16_t b, int16_t c, int16_t d) {
  const int32_t lo = std::min(std::min(a, b), std::min(c, d)), hi = std::max(std::max(a, b), std::max(c, d));
  return hi - lo > 16383;
}

// Whether triangle 2 is the farther one of a cell: the far side is the one
// towards (sin r, cos r), which holds for rotations below 135 and from 315.
inline bool triangle2_is_far(int32_t octant) { return octant <= 4 || octant == 11; }

}  // namespace

void compute_cell_colors(int32_t column, int32_t column_step, int32_t row, int32_t row_step, int32_t index[2],
                         float* facing1, float* facing2) {
  cell_colors(color_context(), column, column_step, row, row_step, index, facing1, facing2);
}

// ---------------------------------------------------------------------------
// The polygons of a render, produced in painter's order. Each horizontal band
// of the image gets them in that order, filled straight from the walk or
// binned first and filled after it, so the image is the same as one
// sequential pass whatever the thread count.

namespace {

enum PolyTag : uint8_t { TAG_QUAD, TAG_FAR, TAG_NEAR, TAG_NEAR_ALONE, TAG_FLUSH };

struct CellPoly {
  int16_t x[4], y[4];
  uint16_t brush;
  uint8_t count;
  uint8_t tag;
};

// Bands are a power of two rows high: the band of a row is a shift.
struct Bands {
  int32_t top = 0, shift = 0, count = 1;
  int32_t height() const { return 1 << shift; }
  int32_t band_of(int32_t y) const {
    const int32_t b = (y - top) >> shift;
    return b < 0 ? 0 : (b >= count ? count - 1 : b);
  }
};

struct Chunk {
  std::vector<std::vector<CellPoly>> bands;
};

// Runs of inner display cells, each from `first` to `last` in walk order.
struct InnerRun {
  int32_t first, last;
};

// The cells a partial redraw must visit, by blocks of display cells: for every
// block row of the outer loop the runs of inner cells whose blocks may reach
// the box, in walk order. Cells outside them lie wholly beside the box.
struct BlockFilter {
  int32_t block = 1;                           // display cells per block side
  int32_t outer_block_first = 0;               // outer block of runs[0]
  std::vector<std::vector<InnerRun>> runs;     // per outer block
  int64_t cells = 0;                           // cells the runs hold, over all outer lines
};

struct CellWalk {
  bool columns_outer;
  int32_t outer_start, outer_dir, outer_count;
  int32_t inner_start, inner_dir, inner_count;
  const BlockFilter* filter = nullptr;  // null: every cell of the drawn range
};

// The lowest and highest screen rows of a run of cells.
struct RowSpan {
  int16_t lo, hi;
};
constexpr int32_t kSegmentCells = 32;  // cells of an inner line under one span

// One band of the image filled straight from the walk.
struct BandFill {
  Surface& s;
  Rect clip;  // the band's rows of the render's clip
};

struct Renderer {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  Rect view{};
  bool test_view = true;
  bool t2_far = true;
  ColorContext colors{};
  Bands bands;
  bool pixels_only = false;  // no recording DC: polygons that fill no pixel may go

  void cell_steps(int32_t j, bool column, int32_t& line, int32_t& step) const {
    line = j * l.stride;
    if (column)
      step = j == l.column_nodes - 2 ? l.last_column_step : l.stride;
    else
      step = j == l.row_nodes - 2 ? l.last_row_step : l.stride;
  }

  // The rows [lo, hi) of a polygon of n corners (3 or 4, the fourth ignored
  // for 3); false when it covers no pixel centre: no rows, or all corners
  // on one column.
  static bool polygon_rows(int n, const int16_t (&x)[4], const int16_t (&y)[4], int16_t& lo, int16_t& hi) {
    lo = std::min(std::min(y[0], y[1]), y[2]), hi = std::max(std::max(y[0], y[1]), y[2]);
    if (n == 4) lo = std::min(lo, y[3]), hi = std::max(hi, y[3]);
    if (lo == hi) return false;
    int16_t left = std::min(std::min(x[0], x[1]), x[2]), right = std::max(std::max(x[0], x[1]), x[2]);
    if (n == 4) left = std::min(left, x[3]), right = std::max(right, x[3]);
    return left != right;
  }

  // Bins a polygon into every band its rows cross, written in place: a polygon put together on
  // the stack and copied stalls on the copy.
  void emit(Chunk& out, int n, const int16_t (&x)[4], const int16_t (&y)[4], uint16_t brush, uint8_t tag) const {
    auto put = [&](int32_t b) {
      CellPoly& p = out.bands[static_cast<size_t>(b)].emplace_back();
      for (int k = 0; k < 4; ++k) p.x[k] = x[k], p.y[k] = y[k];
      p.brush = brush;
      p.count = static_cast<uint8_t>(n);
      p.tag = tag;
    };
    if (!pixels_only) {
      // A recording DC sees every polygon: a far triangle left out for
      // covering no pixel would leave the near one to join the quads before
      // it, and the batch would be drawn with the triangle's brush.
      put(0);
      return;
    }
    int16_t lo, hi;
    if (!polygon_rows(n, x, y, lo, hi)) return;
    const int32_t b0 = bands.band_of(lo), b1 = bands.band_of(hi - 1);
    for (int32_t b = b0; b <= b1; ++b) put(b);
  }

  // A batch mark: only a replay through a recording DC sees it.
  void emit_flush(Chunk& out) const {
    if (!pixels_only) out.bands[0].push_back(CellPoly{{0}, {0}, 0, 0, TAG_FLUSH});
  }

  // Fills a polygon straight into one band of the image when its rows meet
  // the band.
  void emit(BandFill& out, int n, const int16_t (&x)[4], const int16_t (&y)[4], uint16_t brush, uint8_t) const {
    int16_t lo, hi;
    if (!polygon_rows(n, x, y, lo, hi) || hi <= out.clip.top || lo >= out.clip.bottom) return;
    const Point pts[4] = {{x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}, {x[3], y[3]}};
    fill_polygon_pixels(out.s, out.clip, pts, n, g_shade_brushes[brush].pixel);
  }
  void emit_flush(BandFill&) const {}

  // Whether a cell with these corner rows can put a polygon on the output:
  // a band skips the cells wholly above or below it before their colours.
  static bool may_meet(const Chunk&, int16_t, int16_t, int16_t, int16_t) { return true; }
  static bool may_meet(const BandFill& out, int16_t y1, int16_t y2, int16_t y3, int16_t y4) {
    const int16_t lo = std::min(std::min(y1, y2), std::min(y3, y4)), hi = std::max(std::max(y1, y2), std::max(y3, y4));
    return hi > out.clip.top && lo < out.clip.bottom;
  }

  template <class Out>
  void process_cell(Out& out, int32_t c, int32_t dc, int32_t r, int32_t dr) const {
    const size_t cells = g.cell_count;
    const size_t i1 = static_cast<size_t>(r) * g.nx + c, i2 = i1 + dc, i3 = i1 + static_cast<size_t>(dr) * g.nx,
                 i4 = i3 + dc;
    const int16_t* sx = g_screen_grid;
    const int16_t* sy = g_screen_grid + cells;
    const int16_t x1 = sx[i1], x2 = sx[i2], x3 = sx[i3], x4 = sx[i4];
    const int16_t y1 = sy[i1], y2 = sy[i2], y3 = sy[i3], y4 = sy[i4];
    if (!may_meet(out, y1, y2, y3, y4)) return;
    if (x1 == x2 && x1 == x3 && x1 == x4) return;
    if (y1 == y2 && y1 == y3 && y1 == y4) return;
    if (cell_wrapped(x1, x2, x3, x4) || cell_wrapped(y1, y2, y3, y4)) return;
    if (test_view) {
      if (x1 < view.left && x2 < view.left && x3 < view.left && x4 < view.left) return;
      if (x1 > view.right && x2 > view.right && x3 > view.right && x4 > view.right) return;
      if (y1 < view.top && y2 < view.top && y3 < view.top && y4 < view.top) return;
      if (y1 > view.bottom && y2 > view.bottom && y3 > view.bottom && y4 > view.bottom) return;
    }
    int32_t idx[2];
    float f1, f2;
    cell_colors(colors, c, dc, r, dr, idx, &f1, &f2);
    if (idx[0] >= 0 && idx[0] == idx[1]) {
      emit(out, 4, {x1, x2, x4, x3}, {y1, y2, y4, y3}, static_cast<uint16_t>(idx[0]), TAG_QUAD);
      return;
    }
    const bool far_faces = t2_far ? idx[1] >= 0 : idx[0] >= 0;
    const bool near_faces = t2_far ? idx[0] >= 0 : idx[1] >= 0;
    // Triangle 1 is corners 1, 2, 3 and triangle 2 corners 4, 3, 2.
    auto triangle = [&](bool second, uint8_t tag) {
      const int32_t i = idx[second ? 1 : 0];
      const uint16_t brush = static_cast<uint16_t>(i < 0 ? 0 : i);
      if (second)
        emit(out, 3, {x4, x3, x2, 0}, {y4, y3, y2, 0}, brush, tag);
      else
        emit(out, 3, {x1, x2, x3, 0}, {y1, y2, y3, 0}, brush, tag);
    };
    if (far_faces)
      triangle(t2_far, TAG_FAR);
    else if (!near_faces)
      emit_flush(out);
    if (near_faces) triangle(!t2_far, far_faces ? TAG_NEAR : TAG_NEAR_ALONE);
  }

  template <class Out>
  void visit(Out& out, const CellWalk& w, int32_t lo, int32_t so, int32_t ji) const {
    int32_t li, si;
    cell_steps(ji, !w.columns_outer, li, si);
    if (w.columns_outer)
      process_cell(out, lo, so, li, si);
    else
      process_cell(out, li, si, lo, so);
  }

  template <class Out>
  void walk(Out& out, const CellWalk& w, int32_t outer_from, int32_t outer_to) const {
    for (int32_t o = outer_from; o < outer_to; ++o) {
      const int32_t jo = w.outer_start + o * w.outer_dir;
      int32_t lo, so;
      cell_steps(jo, w.columns_outer, lo, so);
      if (const BlockFilter* f = w.filter) {
        const int32_t k = jo / f->block - f->outer_block_first;
        if (k < 0 || k >= static_cast<int32_t>(f->runs.size())) continue;
        for (const InnerRun& run : f->runs[static_cast<size_t>(k)])
          for (int32_t ji = run.first;; ji += w.inner_dir) {
            visit(out, w, lo, so, ji);
            if (ji == run.last) break;
          }
        continue;
      }
      for (int32_t i = 0; i < w.inner_count; ++i) visit(out, w, lo, so, w.inner_start + i * w.inner_dir);
    }
  }

  // The screen rows the cells [from, to) of outer line o reach.
  RowSpan rows_of(const CellWalk& w, int32_t o, int32_t from, int32_t to) const {
    const int16_t* sy = g_screen_grid + g.cell_count;
    int32_t lo, so;
    cell_steps(w.outer_start + o * w.outer_dir, w.columns_outer, lo, so);
    RowSpan span{INT16_MAX, INT16_MIN};
    for (int32_t i = from; i < to; ++i) {
      int32_t li, si;
      cell_steps(w.inner_start + i * w.inner_dir, !w.columns_outer, li, si);
      const int32_t c = w.columns_outer ? lo : li, dc = w.columns_outer ? so : si;
      const int32_t r = w.columns_outer ? li : lo, dr = w.columns_outer ? si : so;
      const size_t i1 = static_cast<size_t>(r) * g.nx + c, i3 = i1 + static_cast<size_t>(dr) * g.nx;
      span.lo = std::min(span.lo, std::min(std::min(sy[i1], sy[i1 + dc]), std::min(sy[i3], sy[i3 + dc])));
      span.hi = std::max(span.hi, std::max(std::max(sy[i1], sy[i1 + dc]), std::max(sy[i3], sy[i3 + dc])));
    }
    return span;
  }

  // The spans of outer line o: the whole line's, then one per segment.
  void line_spans(const CellWalk& w, int32_t o, RowSpan* line, RowSpan* segments) const {
    *line = {INT16_MAX, INT16_MIN};
    for (int32_t k = 0, from = 0; from < w.inner_count; ++k, from += kSegmentCells) {
      segments[k] = rows_of(w, o, from, std::min(from + kSegmentCells, w.inner_count));
      line->lo = std::min(line->lo, segments[k].lo);
      line->hi = std::max(line->hi, segments[k].hi);
    }
  }

  // The whole walk for one band, in walk order, passing over the segments
  // whose cells lie wholly above or below it.
  void walk_band(BandFill& out, const CellWalk& w, const RowSpan* lines, const RowSpan* segments,
                 int32_t segments_per_line) const {
    auto meets = [&](const RowSpan& r) { return r.hi > out.clip.top && r.lo < out.clip.bottom; };
    for (int32_t o = 0; o < w.outer_count; ++o) {
      if (!meets(lines[o])) continue;
      int32_t lo, so;
      cell_steps(w.outer_start + o * w.outer_dir, w.columns_outer, lo, so);
      const RowSpan* seg = segments + static_cast<size_t>(o) * segments_per_line;
      for (int32_t k = 0; k < segments_per_line; ++k) {
        if (!meets(seg[k])) continue;
        const int32_t to = std::min((k + 1) * kSegmentCells, w.inner_count);
        for (int32_t i = k * kSegmentCells; i < to; ++i) visit(out, w, lo, so, w.inner_start + i * w.inner_dir);
      }
    }
  }
};

std::vector<RowSpan> s_line_spans, s_segment_spans;

std::vector<Chunk> s_chunks;

// The background of the view is filled band by band with the cells when the
// render goes to pixels; a recording DC sees it as one fill.
bool s_background_pending = false;

void flush_pending_background() {
  if (!s_background_pending) return;
  s_background_pending = false;
  DeviceContext& dc = g_view_target.offscreen;
  const bool had_clip = dc.has_clip;
  const Rect clip = dc.clip;
  select_clip_rect(dc, nullptr);
  fill_rect(dc, g_view_target.view_rect, g_gdi.brush_background);
  if (had_clip) select_clip_rect(dc, &clip);
}


// Replays the stream through the DC as batches of one brush (at most 300
// points before a new batch), as a recording DC expects to see them.
void replay_batches(DeviceContext& dc, const std::vector<CellPoly>& polys) {
  std::vector<Point> pts;
  int32_t counts[96];
  int32_t npolys = 0;
  int32_t brush = -1;
  auto flush = [&]() {
    if (npolys == 0) return;
    select_brush(dc, g_shade_brushes[brush]);
    poly_polygon(dc, pts.data(), counts, npolys);
    pts.clear();
    npolys = 0;
  };
  auto append = [&](const CellPoly& p) {
    for (int i = 0; i < p.count; ++i) pts.push_back({p.x[i], p.y[i]});
    counts[npolys++] = p.count;
    brush = p.brush;
  };
  for (const CellPoly& p : polys) {
    switch (p.tag) {
      case TAG_QUAD:
        if (npolys && (p.brush != brush || pts.size() >= 300)) flush();
        append(p);
        break;
      case TAG_FAR:
        if (npolys && (p.brush != brush || pts.size() >= 300)) flush();
        append(p);
        flush();
        break;
      case TAG_NEAR:
        append(p);
        break;
      case TAG_NEAR_ALONE:
        flush();
        append(p);
        break;
      case TAG_FLUSH:
        flush();
        break;
    }
  }
  flush();
}

void fill_band_polys(Surface& s, const Rect& clip, const std::vector<CellPoly>& polys) {
  Point pts[4];
  for (const CellPoly& p : polys) {
    if (p.count == 0) continue;
    for (int i = 0; i < p.count; ++i) pts[i] = {p.x[i], p.y[i]};
    fill_polygon_pixels(s, clip, pts, p.count, g_shade_brushes[p.brush].pixel);
  }
}

// The wall and block faces after the cells, each a polygon of its own.
struct ExtraPoly {
  std::vector<Point> pts;
  uint16_t brush;
};

// Below this many cells a walk is drawn on the calling thread: waking the
// render pool and handing out its work costs more than the cells.
constexpr int64_t kPoolCells = 32768;

void render_cells_and_extras(DeviceContext& dc, const Renderer& base, const CellWalk& walk,
                             const std::vector<ExtraPoly>& extras) {
  const bool recording = dc.record != nullptr || dc.surface == nullptr;
  const Rect clip = effective_clip(dc);
  Renderer rr = base;
  rr.pixels_only = !recording;
  // Polygon lists of the walk, each cut into count bands; the lists and
  // their bands are never given back, so a drag allocates nothing once warm.
  auto prepare_chunks = [&](int32_t count) {
    if (s_chunks.size() < static_cast<size_t>(count)) s_chunks.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      Chunk& c = s_chunks[static_cast<size_t>(k)];
      if (c.bands.size() < static_cast<size_t>(rr.bands.count)) c.bands.resize(static_cast<size_t>(rr.bands.count));
      for (int32_t b = 0; b < rr.bands.count; ++b) c.bands[static_cast<size_t>(b)].clear();
    }
  };
  if (recording) {
    prepare_chunks(1);
    if (walk.outer_count > 0) rr.walk(s_chunks[0], walk, 0, walk.outer_count);
    replay_batches(dc, s_chunks[0].bands[0]);
    for (const ExtraPoly& e : extras) {
      select_brush(dc, g_shade_brushes[e.brush]);
      polygon(dc, e.pts.data(), static_cast<int32_t>(e.pts.size()));
    }
    return;
  }
  if (clip.empty()) {
    flush_pending_background();
    return;
  }
  Surface& s = *dc.surface;
  const bool background = s_background_pending;
  s_background_pending = false;
  const uint32_t background_pixel = g_gdi.brush_background.pixel;
  auto fill_background = [&](const Rect& r) {
    if (background)
      for (int32_t y = r.top; y < r.bottom; ++y) std::fill(s.row(y) + r.left, s.row(y) + r.right, background_pixel);
  };
  auto fill_extras = [&](const Rect& r) {
    for (const ExtraPoly& e : extras)
      fill_polygon_pixels(s, r, e.pts.data(), static_cast<int32_t>(e.pts.size()), g_shade_brushes[e.brush].pixel);
  };
  const bool few = walk.filter ? walk.filter->cells < kPoolCells
                               : static_cast<int64_t>(walk.outer_count) * walk.inner_count < kPoolCells;
  const int32_t threads = few ? 1 : std::min(render_thread_count(), std::max(1, walk.outer_count));
  if (threads == 1) {
    BandFill out{s, clip};
    fill_background(clip);
    if (walk.outer_count > 0) rr.walk(out, walk, 0, walk.outer_count);
    fill_extras(clip);
    return;
  }
  if (!walk.filter && walk.inner_count > 0) {
    // Every band is drawn straight from the walk by one thread, so that no
    // polygon is stored; the screen rows of each run of cells, found first,
    // let a band pass over the runs that cannot reach it. Bands are taken in
    // turn, several per thread, so that the rows where the work lies spread
    // over every thread.
    const int32_t per_line = (walk.inner_count + kSegmentCells - 1) / kSegmentCells;
    s_line_spans.resize(static_cast<size_t>(walk.outer_count));
    s_segment_spans.resize(static_cast<size_t>(walk.outer_count) * per_line);
    const int32_t band_rows = std::max(1, (clip.height() + threads * 3 - 1) / (threads * 3));
    const int32_t band_total = (clip.height() + band_rows - 1) / band_rows;
    constexpr int32_t kLinesPerTake = 16;
    WorkQueue lines((walk.outer_count + kLinesPerTake - 1) / kLinesPerTake), bands(band_total);
    render_pool().run(threads, [&](int32_t) {
      for (int32_t k; (k = lines.take()) >= 0; lines.finished())
        for (int32_t o = k * kLinesPerTake; o < std::min((k + 1) * kLinesPerTake, walk.outer_count); ++o)
          rr.line_spans(walk, o, &s_line_spans[static_cast<size_t>(o)],
                        &s_segment_spans[static_cast<size_t>(o) * per_line]);
      lines.wait_all();
      for (int32_t b; (b = bands.take()) >= 0;) {
        BandFill out{s, intersect_rects(clip, {clip.left, clip.top + b * band_rows, clip.right,
                                               clip.top + (b + 1) * band_rows})};
        fill_background(out.clip);
        rr.walk_band(out, walk, s_line_spans.data(), s_segment_spans.data(), per_line);
        fill_extras(out.clip);
      }
    });
    return;
  }
  // The cells near a changed box: the walk, cut into more pieces than
  // threads and taken in turn, bins its polygons by band, piece by piece in
  // walk order; then the bands are filled.
  rr.bands.top = clip.top;
  const int32_t wanted_count = std::max(1, std::min(threads * 4, clip.height() / 8));
  const int32_t wanted_height = std::max(1, (clip.height() + wanted_count - 1) / wanted_count);
  while (rr.bands.height() < wanted_height) ++rr.bands.shift;
  rr.bands.count = std::max(1, (clip.height() + rr.bands.height() - 1) / rr.bands.height());
  const int32_t pieces = std::min(walk.outer_count, threads * 8);
  prepare_chunks(pieces);
  WorkQueue walks(pieces), bands(rr.bands.count);
  render_pool().run(threads, [&](int32_t) {
    for (int32_t k; (k = walks.take()) >= 0; walks.finished()) {
      const int32_t from = static_cast<int32_t>(static_cast<int64_t>(walk.outer_count) * k / pieces);
      const int32_t to = static_cast<int32_t>(static_cast<int64_t>(walk.outer_count) * (k + 1) / pieces);
      rr.walk(s_chunks[static_cast<size_t>(k)], walk, from, to);
    }
    walks.wait_all();
    for (int32_t b; (b = bands.take()) >= 0;) {
      const Rect band_clip = intersect_rects(
          clip, {clip.left, rr.bands.top + b * rr.bands.height(), clip.right, rr.bands.top + (b + 1) * rr.bands.height()});
      fill_background(band_clip);
      for (int32_t k = 0; k < pieces; ++k)
        fill_band_polys(s, band_clip, s_chunks[static_cast<size_t>(k)].bands[static_cast<size_t>(b)]);
      fill_extras(band_clip);
    }
  });
}

void fill_view_background() {
  DeviceContext& dc = g_view_target.offscreen;
  // Only the view area of the off-screen image is ever shown.
  s_background_pending = true;
  if (dc.record || !dc.surface) flush_pending_background();
  select_clip_rect(dc, &g_view_target.view_rect);
}

uint16_t wall_brush(float nx_, float ny_) {
  const float n[3] = {nx_, ny_, 0.0f};
  int32_t s;
  compute_facet_brightness(n, &s);
  return static_cast<uint16_t>(SHADE_WORK + s);
}

// The walk and the near walls of a shaped-grid render limited to `view`; the
// full render and the partial redraw share it, so both paint the same pixels.
void plan_grid_render(const Rect& view, int32_t nx, int64_t cell_count, int32_t last_column, int32_t last_row,
                      Renderer& rr, CellWalk& w, std::vector<ExtraPoly>& extras) {
  const WorkGrid& g = g_work_grid;
  rr.view = view;
  rr.colors = color_context();
  rr.t2_far = triangle2_is_far(g_view.octant);
  const size_t cells = static_cast<size_t>(cell_count);
  auto inside = [&](size_t i) {
    const int16_t x = g_screen_grid[i], y = g_screen_grid[cells + i];
    return rr.view.left < x && x < rr.view.right && rr.view.top < y && y < rr.view.bottom;
  };
  const size_t lc = static_cast<size_t>(last_column), lr = static_cast<size_t>(last_row) * nx;
  rr.test_view = !(inside(0) && inside(lc) && inside(lr) && inside(lr + lc));

  const int32_t oct = g_view.octant;
  w.columns_outer = oct == 2 || oct == 3 || oct == 4 || oct == 8 || oct == 9 || oct == 10;
  const DrawnRangeSteps& s = g_drawn_range_steps;
  const int32_t cdir = g_draw_order.column.dir >= 0 ? 1 : -1, rdir = g_draw_order.row.dir >= 0 ? 1 : -1;
  const int32_t ccount = (s.column_end - s.column_start) * cdir + 1, rcount = (s.row_end - s.row_start) * rdir + 1;
  if (w.columns_outer) {
    w.outer_start = s.column_start, w.outer_dir = cdir, w.outer_count = std::max(0, ccount);
    w.inner_start = s.row_start, w.inner_dir = rdir, w.inner_count = std::max(0, rcount);
  } else {
    w.outer_start = s.row_start, w.outer_dir = rdir, w.outer_count = std::max(0, rcount);
    w.inner_start = s.column_start, w.inner_dir = cdir, w.inner_count = std::max(0, ccount);
  }

  const DisplayLattice& l = g_display_lattice;
  float row_normal = 0.0f;
  if ((oct <= 2 || oct >= 10) && g_drawn_range.first_row == 0) row_normal = -1.0f;
  if (oct >= 4 && oct <= 8 && g_drawn_range.last_row == g.last_row) row_normal = 1.0f;
  if (row_normal != 0.0f && g_grid_row_points) {
    const Point* p = reinterpret_cast<const Point*>(g_grid_row_points);
    extras.push_back({std::vector<Point>(p, p + l.column_wall_points), wall_brush(0.0f, row_normal)});
  }
  float col_normal = 0.0f;
  if (oct >= 1 && oct <= 5 && g_drawn_range.first_column == 0) col_normal = -1.0f;
  if (oct >= 7 && oct <= 11 && g_drawn_range.last_column == g.last_col) col_normal = 1.0f;
  if (col_normal != 0.0f && g_grid_col_points) {
    const Point* p = reinterpret_cast<const Point*>(g_grid_col_points);
    extras.push_back({std::vector<Point>(p, p + l.row_wall_points), wall_brush(col_normal, 0.0f)});
  }
}

// Screen bounds of blocks of display cells, so that a partial redraw finds
// the cells near its box without testing every cell of the view. Each block
// keeps two boxes. The loose one holds the projection of the block's whole
// column of space from the work's bottom to its top: a node that moves stays
// in its column (heights stay between bottom_z and top_z), so its new place
// lies in the loose box, and only blocks whose loose box meets the changed
// box can have changed. The tight one holds the block's nodes as they stand;
// the redraw brings it up to date for those blocks and uses it to choose
// cells. Both are rebuilt when the projection, the lattice or the height
// range changes.
struct BoundsBox {
  int32_t min_x, max_x, min_y, max_y;
  bool always;  // unknown (behind the eye, 16-bit wrap): meets every box

  bool meets(const Rect& box) const {
    return always || !(max_x < box.left || min_x > box.right || max_y < box.top || min_y > box.bottom);
  }
};

struct BlockBounds {
  BoundsBox loose, tight;
};

struct BlockIndex {
  uint64_t projection = ~uint64_t{0};  // s_projection_count when built
  ViewState view{};
  int32_t stride = 0, column_nodes = 0, row_nodes = 0, nx = 0, ny = 0;
  double pitch = 0.0, bottom = 0.0, top = 0.0;
  int32_t block = 8;
  int32_t columns = 0, rows = 0;  // blocks along X and Y
  std::vector<BlockBounds> bounds;
  // Screen bins over the loose boxes, so that a step finds the few blocks
  // near its box without testing every block of a large lattice: bin b
  // lists the blocks whose loose box meets it; blocks that meet every box
  // are listed apart.
  Rect extent{};  // the loose boxes' bounds (inclusive)
  int32_t bin_left = 0, bin_top = 0, bin_size = 1, bin_columns = 0, bin_rows = 0;
  std::vector<int32_t> bin_first;  // bin b's blocks: bin_blocks[bin_first[b] .. bin_first[b + 1])
  std::vector<int32_t> bin_blocks;
  std::vector<int32_t> everywhere;
  std::vector<uint32_t> seen;  // per block: the query that last listed it
  uint32_t query = 0;
  std::vector<int32_t> found;  // the blocks of the last query, each once
};

BlockIndex s_block_index;
// Set when reach_of_changed_cells has just brought the tight boxes up to date
// for the changed box; the region render that follows takes them as they are.
bool s_index_fresh = false;

// Far enough inside the 16-bit range that a stored node cannot have wrapped.
constexpr int32_t kSafeScreen = 32000;

bool same_projection(const ViewState& a, const ViewState& b) {
  return a.rotation == b.rotation && a.tilt == b.tilt && a.zoom == b.zoom && a.centre[0] == b.centre[0] &&
         a.centre[1] == b.centre[1] && a.centre[2] == b.centre[2] && a.origin[0] == b.origin[0] &&
         a.origin[1] == b.origin[1] && a.perspective == b.perspective && a.eye_distance == b.eye_distance;
}

// Display cells [first, end) of block k along one side of the lattice.
struct BlockSpan {
  int32_t first, end;
};
BlockSpan block_span(const BlockIndex& x, int32_t k, int32_t cells) {
  return {k * x.block, std::min(k * x.block + x.block, cells)};
}

void widen_box(BoundsBox& o, int32_t sx, int32_t sy) {
  o.min_x = std::min(o.min_x, sx), o.max_x = std::max(o.max_x, sx);
  o.min_y = std::min(o.min_y, sy), o.max_y = std::max(o.max_y, sy);
}

// One pixel either way for the truncation of the node coordinates; beyond
// the safe range the box says nothing.
void finish_box(BoundsBox& o) {
  o.min_x -= 1, o.min_y -= 1, o.max_x += 1, o.max_y += 1;
  if (o.min_x < -kSafeScreen || o.min_y < -kSafeScreen || o.max_x > kSafeScreen || o.max_y > kSafeScreen)
    o.always = true;
}

void build_tight_box(const BlockIndex& x, int32_t bc, int32_t br, BoundsBox& o) {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  const size_t cells = g.cell_count;
  const BlockSpan cs = block_span(x, bc, l.column_nodes - 1), rs = block_span(x, br, l.row_nodes - 1);
  o = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, false};
  for (int32_t jr = rs.first; jr <= rs.end; ++jr) {
    const size_t row = static_cast<size_t>(display_node_line(jr, l.row_nodes, g.last_row)) * g.nx;
    for (int32_t jc = cs.first; jc <= cs.end; ++jc) {
      const size_t i = row + display_node_line(jc, l.column_nodes, g.last_col);
      widen_box(o, g_screen_grid[i], g_screen_grid[cells + i]);
    }
  }
  finish_box(o);
}

// Bin of a pixel coordinate along one side; coordinates beyond the bins fall
// into the edge bins, so a box and a block that meet out there still share one.
int32_t bin_of(const BlockIndex& x, int64_t v, int32_t origin, int32_t count) {
  return static_cast<int32_t>(std::clamp<int64_t>((v - origin) / x.bin_size, 0, count - 1));
}

void build_block_bins(BlockIndex& x) {
  const int32_t n = x.columns * x.rows;
  x.everywhere.clear();
  x.seen.assign(static_cast<size_t>(n), 0);
  x.query = 0;
  Rect& e = x.extent;
  e = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t k = 0; k < n; ++k) {
    const BoundsBox& o = x.bounds[static_cast<size_t>(k)].loose;
    if (o.always) {
      x.everywhere.push_back(k);
      continue;
    }
    e.left = std::min(e.left, o.min_x), e.right = std::max(e.right, o.max_x);
    e.top = std::min(e.top, o.min_y), e.bottom = std::max(e.bottom, o.max_y);
  }
  x.bin_columns = x.bin_rows = 0;
  x.bin_first.assign(1, 0);
  x.bin_blocks.clear();
  if (e.left > e.right) return;
  // The bins cover the view (and a margin): steps are drawn there. Blocks
  // reaching beyond it share the edge bins.
  const Rect& v = g_view_target.view_rect;
  Rect r{std::max(e.left, v.left - 64), std::max(e.top, v.top - 64), std::min(e.right, v.right + 64),
         std::min(e.bottom, v.bottom + 64)};
  if (r.left > r.right || r.top > r.bottom) r = e;
  // About 64 bins a side, none smaller than 16 pixels.
  const int64_t span =
      std::max<int64_t>(static_cast<int64_t>(r.right) - r.left, static_cast<int64_t>(r.bottom) - r.top) + 1;
  x.bin_size = static_cast<int32_t>(std::max<int64_t>(16, (span + 63) / 64));
  x.bin_left = r.left, x.bin_top = r.top;
  x.bin_columns = (r.right - r.left) / x.bin_size + 1, x.bin_rows = (r.bottom - r.top) / x.bin_size + 1;
  const size_t bins = static_cast<size_t>(x.bin_columns) * x.bin_rows;
  std::vector<int32_t> count(bins + 1, 0);
  auto for_bins = [&](const BoundsBox& o, auto&& f) {
    const int32_t c0 = bin_of(x, o.min_x, x.bin_left, x.bin_columns),
                  c1 = bin_of(x, o.max_x, x.bin_left, x.bin_columns);
    const int32_t r0 = bin_of(x, o.min_y, x.bin_top, x.bin_rows), r1 = bin_of(x, o.max_y, x.bin_top, x.bin_rows);
    for (int32_t br = r0; br <= r1; ++br)
      for (int32_t bc = c0; bc <= c1; ++bc) f(static_cast<size_t>(br) * x.bin_columns + bc);
  };
  for (int32_t k = 0; k < n; ++k) {
    const BoundsBox& o = x.bounds[static_cast<size_t>(k)].loose;
    if (!o.always) for_bins(o, [&](size_t b) { ++count[b + 1]; });
  }
  for (size_t b = 0; b < bins; ++b) count[b + 1] += count[b];
  x.bin_first = count;
  x.bin_blocks.resize(static_cast<size_t>(count[bins]));
  for (int32_t k = 0; k < n; ++k) {
    const BoundsBox& o = x.bounds[static_cast<size_t>(k)].loose;
    if (!o.always) for_bins(o, [&](size_t b) { x.bin_blocks[static_cast<size_t>(count[b]++)] = k; });
  }
}

// The blocks whose loose box may meet box (a superset; each listed once),
// into x.found. Every block whose tight box meets box is among them.
void blocks_near(BlockIndex& x, const Rect& box) {
  x.found.clear();
  if (++x.query == 0) {
    std::fill(x.seen.begin(), x.seen.end(), 0u);
    x.query = 1;
  }
  auto take = [&](int32_t k) {
    if (x.seen[static_cast<size_t>(k)] == x.query) return;
    x.seen[static_cast<size_t>(k)] = x.query;
    x.found.push_back(k);
  };
  for (int32_t k : x.everywhere) take(k);
  const Rect& e = x.extent;
  if (x.bin_columns == 0 || box.right < e.left || box.left > e.right || box.bottom < e.top || box.top > e.bottom)
    return;
  const int32_t c0 = bin_of(x, box.left, x.bin_left, x.bin_columns);
  const int32_t c1 = bin_of(x, box.right, x.bin_left, x.bin_columns);
  const int32_t r0 = bin_of(x, box.top, x.bin_top, x.bin_rows), r1 = bin_of(x, box.bottom, x.bin_top, x.bin_rows);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const size_t b = static_cast<size_t>(r) * x.bin_columns + c;
      for (int32_t i = x.bin_first[b]; i < x.bin_first[b + 1]; ++i) take(x.bin_blocks[static_cast<size_t>(i)]);
    }
}

void build_block_index(BlockIndex& x, double bottom, double top) {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  x.projection = s_projection_count;
  x.view = g_view;
  x.stride = l.stride, x.column_nodes = l.column_nodes, x.row_nodes = l.row_nodes, x.nx = g.nx, x.ny = g.ny;
  x.pitch = g.pitch, x.bottom = bottom, x.top = top;
  const int32_t cells_x = l.column_nodes - 1, cells_y = l.row_nodes - 1;
  x.columns = (cells_x + x.block - 1) / x.block, x.rows = (cells_y + x.block - 1) / x.block;
  x.bounds.assign(static_cast<size_t>(x.columns) * x.rows, BlockBounds{});
  for (int32_t br = 0; br < x.rows; ++br) {
    const BlockSpan rs = block_span(x, br, cells_y);
    const int32_t r0 = display_node_line(rs.first, l.row_nodes, g.last_row);
    const int32_t r1 = display_node_line(rs.end, l.row_nodes, g.last_row);
    for (int32_t bc = 0; bc < x.columns; ++bc) {
      const BlockSpan cs = block_span(x, bc, cells_x);
      const int32_t c0 = display_node_line(cs.first, l.column_nodes, g.last_col);
      const int32_t c1 = display_node_line(cs.end, l.column_nodes, g.last_col);
      BlockBounds& o = x.bounds[static_cast<size_t>(br) * x.columns + bc];
      build_tight_box(x, bc, br, o.tight);
      const double lo[3] = {c0 * g.pitch, r0 * g.pitch, bottom}, hi[3] = {c1 * g.pitch, r1 * g.pitch, top};
      o.loose = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, !box_in_front_of_eye(lo, hi)};
      if (o.loose.always) continue;
      for (int k = 0; k < 8; ++k) {
        int32_t sx, sy;
        project_point_long(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2], &sx, &sy);
        widen_box(o.loose, sx, sy);
      }
      finish_box(o.loose);
    }
  }
  build_block_bins(x);
}

// The index for the lattice as it stands, its tight boxes true again for
// every block that may hold a node moved into `changed`.
BlockIndex& block_index_after_change(const Rect& changed) {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  const double bottom = std::min(g.bottom_z, g.lowest_z), top = g.top_z;
  BlockIndex& x = s_block_index;
  if (x.projection != s_projection_count || !same_projection(x.view, g_view) || x.stride != l.stride ||
      x.column_nodes != l.column_nodes || x.row_nodes != l.row_nodes || x.nx != g.nx || x.ny != g.ny ||
      x.pitch != g.pitch || bottom < x.bottom || top > x.top) {
    build_block_index(x, bottom, top);
    return x;
  }
  blocks_near(x, changed);
  for (int32_t k : x.found) {
    BlockBounds& o = x.bounds[static_cast<size_t>(k)];
    if (o.loose.meets(changed)) build_tight_box(x, k % x.columns, k / x.columns, o.tight);
  }
  return x;
}

// Grows reach (inclusive pixel bounds) over every display cell with a corner
// inside box (inclusive): the cells a moved node reshapes.
void grow_over_cells_at(BlockIndex& x, const Rect& box, Rect& reach) {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  const size_t cells = g.cell_count;
  const int16_t* sx = g_screen_grid;
  const int16_t* sy = g_screen_grid + cells;
  const int32_t b = x.block, cells_x = l.column_nodes - 1, cells_y = l.row_nodes - 1;
  blocks_near(x, box);
  for (int32_t k : x.found) {
    const int32_t br = k / x.columns, bc = k % x.columns;
    if (!x.bounds[static_cast<size_t>(k)].tight.meets(box)) continue;
    for (int32_t jr = br * b; jr < std::min(br * b + b, cells_y); ++jr) {
      const size_t r0 = static_cast<size_t>(display_node_line(jr, l.row_nodes, g.last_row)) * g.nx;
      const size_t r1 = static_cast<size_t>(display_node_line(jr + 1, l.row_nodes, g.last_row)) * g.nx;
      for (int32_t jc = bc * b; jc < std::min(bc * b + b, cells_x); ++jc) {
        const size_t c0 = display_node_line(jc, l.column_nodes, g.last_col);
        const size_t c1 = display_node_line(jc + 1, l.column_nodes, g.last_col);
        const size_t i[4] = {r0 + c0, r0 + c1, r1 + c0, r1 + c1};
        bool touched = false;
        for (size_t n : i)
          touched = touched || (box.left <= sx[n] && sx[n] <= box.right && box.top <= sy[n] && sy[n] <= box.bottom);
        if (!touched || cell_wrapped(sx[i[0]], sx[i[1]], sx[i[2]], sx[i[3]]) ||
            cell_wrapped(sy[i[0]], sy[i[1]], sy[i[2]], sy[i[3]]))
          continue;
        for (size_t n : i) {
          reach.left = std::min<int32_t>(reach.left, sx[n]), reach.right = std::max<int32_t>(reach.right, sx[n]);
          reach.top = std::min<int32_t>(reach.top, sy[n]), reach.bottom = std::max<int32_t>(reach.bottom, sy[n]);
        }
      }
    }
  }
}

// A block of the filter: its index along the walk's outer and inner loops.
struct BlockHit {
  int32_t outer, inner;
};
std::vector<BlockHit> s_filter_hits;

// The runs of the walk w whose blocks may reach box (the strict tests of the
// cell walk: a block wholly beside the box holds only cells the walk skips).
void filter_walk(BlockIndex& x, const Rect& box, const CellWalk& w, BlockFilter& f) {
  f.block = x.block;
  f.runs.clear();
  f.cells = 0;
  if (w.outer_count <= 0 || w.inner_count <= 0) return;
  const int32_t b = x.block;
  const int32_t outer_a = w.outer_start, outer_b = w.outer_start + (w.outer_count - 1) * w.outer_dir;
  const int32_t inner_a = w.inner_start, inner_b = w.inner_start + (w.inner_count - 1) * w.inner_dir;
  const int32_t outer_lo = std::min(outer_a, outer_b), outer_hi = std::max(outer_a, outer_b);
  const int32_t inner_lo = std::min(inner_a, inner_b), inner_hi = std::max(inner_a, inner_b);
  // The blocks that reach the box, by outer block and then in the inner walk
  // direction.
  std::vector<BlockHit>& hits = s_filter_hits;
  hits.clear();
  blocks_near(x, box);
  for (int32_t k : x.found) {
    if (!x.bounds[static_cast<size_t>(k)].tight.meets(box)) continue;
    const int32_t bc = k % x.columns, br = k / x.columns;
    const int32_t ob = w.columns_outer ? bc : br, ib = w.columns_outer ? br : bc;
    if (ob < outer_lo / b || ob > outer_hi / b || ib < inner_lo / b || ib > inner_hi / b) continue;
    hits.push_back({ob, ib});
  }
  if (hits.empty()) return;
  std::sort(hits.begin(), hits.end(), [&](const BlockHit& p, const BlockHit& q) {
    if (p.outer != q.outer) return p.outer < q.outer;
    return w.inner_dir > 0 ? p.inner < q.inner : p.inner > q.inner;
  });
  f.outer_block_first = hits.front().outer;
  f.runs.resize(
      static_cast<size_t>(hits.back().outer - f.outer_block_first + 1));
  for (const BlockHit &h : hits) {
    const int32_t ob = h.outer, ib = h.inner;
    const int32_t lines =
        std::min(outer_hi, ob * b + b - 1) - std::max(outer_lo, ob * b) + 1;
    std::vector<InnerRun> &runs =
        f.runs[static_cast<size_t>(ob - f.outer_block_first)];
    const int32_t lo = std::max(inner_lo, ib * b),
                  hi = std::min(inner_hi, ib * b + b - 1);
    const InnerRun run = w.inner_dir > 0 ? InnerRun{lo, hi} : InnerRun{hi, lo};
    // Neighbouring blocks in walk order join into one run.
    if (!runs.empty() && runs.back().last + w.inner_dir == run.first)
      runs.back().last = run.last;
    else
      runs.push_back(run);
    f.cells += static_cast<int64_t>(hi - lo + 1) * lines;
  }
}

} // namespace

void render_work_grid(int32_t nx, int32_t ny, int64_t cell_count,
                      int32_t last_column, int32_t last_row) {
  if (view_drawing_off())
    return;
  const WorkGrid &g = g_work_grid;
  DeviceContext &dc = g_view_target.offscreen;
  fill_view_background();
  if (g_mesh_mode) {
    render_mesh();
    return;
  }
  if (!g_screen_grid || !g.z || nx < 2 || ny < 2 ||
      g_display_lattice.column_nodes < 2 || g_display_lattice.row_nodes < 2) {
    flush_pending_background();
    select_clip_rect(dc, nullptr);
    return;
  }
  t_full_render = true;
  Renderer rr;
  CellWalk w{};
  std::vector<ExtraPoly> extras;
  plan_grid_render(g_view_target.view_rect, nx, cell_count, last_column, last_row, rr, w, extras);
  render_cells_and_extras(dc, rr, w, extras);
  t_full_render = false;
  select_clip_rect(dc, nullptr);
}

// The projected nodes along the near walls' top edges: fn(outline, j, i)
// for each top point j of the outline and the node i of the grid it stands
// on.
template <class Fn>
static void for_wall_tops(Fn&& fn) {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  auto walk = [&](GridPoint* out, bool along_row, int32_t line) {
    const int32_t nodes = along_row ? l.column_nodes : l.row_nodes;
    const int32_t last = along_row ? g.last_col : g.last_row;
    for (int32_t j = 0; j < nodes; ++j) {
      const int32_t k = display_node_line(j, nodes, last);
      const size_t i = along_row ? static_cast<size_t>(line) * g.nx + k : static_cast<size_t>(k) * g.nx + line;
      fn(out, nodes, j, i);
    }
  };
  if (g_grid_row_points) walk(g_grid_row_points, true, std::clamp(g_draw_order.row.last_cell, 0, g.last_row));
  if (g_grid_col_points) walk(g_grid_col_points, false, std::clamp(g_draw_order.column.last_cell, 0, g.last_col));
}

// The cutters move lattice nodes without touching the wall outlines; their
// tops are taken again from the projected nodes (the bottom corners stay).
static void refresh_wall_tops() {
  const size_t cells = g_work_grid.cell_count;
  for_wall_tops([&](GridPoint* out, int32_t, int32_t j, size_t i) {
    out[j].x = g_screen_grid[i];
    out[j].y = g_screen_grid[cells + i];
  });
}

// A wall's end edge runs from its end top down to a bottom corner: when the
// end top moved, the edge's pixels change all the way down, far outside the
// cells that moved. *reach grows over the edge as drawn and as it stands.
static bool grow_over_moved_wall_ends(Rect& reach) {
  const size_t cells = g_work_grid.cell_count;
  bool grown = false;
  for_wall_tops([&](GridPoint* out, int32_t nodes, int32_t j, size_t i) {
    if (j != 0 && j != nodes - 1) return;
    const GridPoint drawn = out[j];
    const int32_t x = g_screen_grid[i], y = g_screen_grid[cells + i];
    if (drawn.x == x && drawn.y == y) return;
    // The outline ends with the bottom corner under its last top, then the
    // one under its first.
    const GridPoint bottom = out[j == 0 ? nodes + 1 : nodes];
    reach.left = std::min({reach.left, drawn.x, x, bottom.x});
    reach.top = std::min({reach.top, drawn.y, y, bottom.y});
    reach.right = std::max({reach.right, drawn.x, x, bottom.x});
    reach.bottom = std::max({reach.bottom, drawn.y, y, bottom.y});
    grown = true;
  });
  return grown;
}

// Whether the work is drawn as a shaded grid of cells (not a block, the wire
// mesh or nothing), which the region drawing needs.
static bool drawn_as_cell_grid() {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  if (g_batch_mode == 1) return false;
  if (g.state != WORK_SHAPED && !(g.state != WORK_NONE && g_paint_state == 2)) return false;
  return !(g_mesh_mode || !g_screen_grid || !g.z || g.nx < 2 || g.ny < 2 || l.column_nodes < 2 || l.row_nodes < 2);
}

int32_t render_work_region(DeviceContext& dc, const Rect& box) {
  project_pending_points();
  const bool fresh = s_index_fresh;
  s_index_fresh = false;
  if (!drawn_as_cell_grid()) return 0;
  const WorkGrid& g = g_work_grid;
  select_pen(dc, g_gdi.pen_null);
  set_poly_fill_mode(dc, FILL_ALTERNATE);
  select_clip_rect(dc, &box);
  fill_rect(dc, box, g_gdi.brush_background);
  if (!box.empty()) {
    refresh_wall_tops();
    Renderer rr;
    CellWalk w{};
    std::vector<ExtraPoly> extras;
    plan_grid_render(box, g.nx, static_cast<int64_t>(g.cell_count), g.last_col, g.last_row, rr, w, extras);
    rr.test_view = true;
    BlockFilter filter;
    BlockIndex& index = fresh ? s_block_index : block_index_after_change(box);
    filter_walk(index, box, w, filter);
    w.filter = &filter;
    render_cells_and_extras(dc, rr, w, extras);
  }
  select_clip_rect(dc, nullptr);
  return 1;
}

int32_t reach_of_changed_cells(const Rect& box, Rect* reach) {
  project_pending_points();
  if (!drawn_as_cell_grid()) return 0;
  grow_over_cells_at(block_index_after_change(box), box, *reach);
  grow_over_moved_wall_ends(*reach);
  s_index_fresh = true;
  return 1;
}

int32_t reach_of_moved_wall_ends(Rect* reach) {
  project_pending_points();
  if (!drawn_as_cell_grid()) return 0;
  return grow_over_moved_wall_ends(*reach) ? 1 : 0;
}

void render_work_block() {
  if (view_drawing_off()) return;
  const WorkGrid& g = g_work_grid;
  DeviceContext& dc = g_view_target.offscreen;
  fill_view_background();
  if (g_mesh_mode) {
    render_mesh();
    return;
  }
  if (!g_screen_grid || !g.z || g.nx < 2 || g.ny < 2) {
    flush_pending_background();
    select_clip_rect(dc, nullptr);
    return;
  }
  const size_t cells = g.cell_count;
  auto node = [&](int32_t c, int32_t r) {
    const size_t i = static_cast<size_t>(r) * g.nx + c;
    return Point{g_screen_grid[i], g_screen_grid[cells + i]};
  };
  auto base = [&](int k) { return Point{g_base_corners[k][0], g_base_corners[k][1]}; };
  const Point p00 = node(0, 0), p10 = node(g.last_col, 0), p11 = node(g.last_col, g.last_row), p01 = node(0, g.last_row);
  std::vector<ExtraPoly> faces;
  {
    const float up[3] = {0, 0, 1};
    int32_t s;
    compute_facet_brightness(up, &s);
    const uint8_t a = g.attr ? g.attr[0] : 0;
    const DiscolorationSettings& d = g_settings.define.discoloration;
    if (a == 1)
      s += SHADE_PENKI;
    else if (d.mode && d.lower_level <= g.z[0] && g.z[0] <= d.upper_level)
      s += SHADE_WORK2;
    faces.push_back({{p00, p10, p11, p01, p00}, static_cast<uint16_t>(s)});
  }
  const int oct = g_view.octant;
  // Base corners: 0 (0,0), 1 (0,last row), 2 (last col,0), 3 (last col,last row).
  if (oct <= 2 || oct >= 10) faces.push_back({{p00, p10, base(2), base(0)}, wall_brush(0, -1)});
  if (oct >= 4 && oct <= 8) faces.push_back({{p01, p11, base(3), base(1)}, wall_brush(0, 1)});
  if (oct >= 1 && oct <= 5) faces.push_back({{p00, p01, base(1), base(0)}, wall_brush(-1, 0)});
  if (oct >= 7 && oct <= 11) faces.push_back({{p10, p11, base(3), base(2)}, wall_brush(1, 0)});
  Renderer rr;
  CellWalk none{};
  render_cells_and_extras(dc, rr, none, faces);
  select_clip_rect(dc, nullptr);
}

void render_mesh() {
  if (g_batch_mode == 1) return;
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  DeviceContext& dc = g_view_target.offscreen;
  flush_pending_background();
  select_clip_rect(dc, &g_view_target.view_rect);
  if (!g_screen_grid || g.nx < 2 || g.ny < 2) {
    select_clip_rect(dc, nullptr);
    return;
  }
  const Pen old = select_pen(dc, g_gdi.pen_work);
  const size_t cells = g.cell_count;
  auto node = [&](int32_t c, int32_t r) {
    const size_t i = static_cast<size_t>(r) * g.nx + c;
    return Point{g_screen_grid[i], g_screen_grid[cells + i]};
  };
  const GridRange& d = g_drawn_range;
  std::vector<Point> pts;
  // One polyline per display row (rows = true) or column through its nodes
  // inside the drawn range.
  auto lines = [&](bool rows) {
    const int32_t outer_nodes = rows ? l.row_nodes : l.column_nodes, inner_nodes = rows ? l.column_nodes : l.row_nodes;
    const int32_t outer_last = rows ? g.last_row : g.last_col, inner_last = rows ? g.last_col : g.last_row;
    const int32_t outer_lo = rows ? d.first_row : d.first_column, outer_hi = rows ? d.last_row : d.last_column;
    const int32_t inner_lo = rows ? d.first_column : d.first_row, inner_hi = rows ? d.last_column : d.last_row;
    for (int32_t jo = 0; jo < outer_nodes; ++jo) {
      const int32_t o = display_node_line(jo, outer_nodes, outer_last);
      if (o < outer_lo || o > outer_hi) continue;
      pts.clear();
      for (int32_t ji = 0; ji < inner_nodes; ++ji) {
        const int32_t i = display_node_line(ji, inner_nodes, inner_last);
        if (i >= inner_lo && i <= inner_hi) pts.push_back(rows ? node(i, o) : node(o, i));
      }
      if (pts.size() >= 2) polyline(dc, pts.data(), static_cast<int32_t>(pts.size()));
    }
  };
  lines(true);
  lines(false);
  auto base = [&](int k) { return Point{g_base_corners[k][0], g_base_corners[k][1]}; };
  const Point outline[5] = {base(0), base(2), base(3), base(1), base(0)};
  polyline(dc, outline, 5);
  struct Corner {
    int32_t c, r;
    int k;
  };
  const Corner corners[4] = {{0, 0, 0}, {g.last_col, 0, 2}, {g.last_col, g.last_row, 3}, {0, g.last_row, 1}};
  for (const Corner& k : corners) {
    if (k.c < d.first_column || k.c > d.last_column || k.r < d.first_row || k.r > d.last_row) continue;
    const Point edge[2] = {node(k.c, k.r), base(k.k)};
    polyline(dc, edge, 2);
  }
  select_pen(dc, old);
  select_clip_rect(dc, nullptr);
}

void render_grid_cell(DeviceContext& dc, int32_t c, int32_t dcs, int32_t r, int32_t drs) {
  if (g_batch_mode == 1) return;
  const WorkGrid& g = g_work_grid;
  if (!g_screen_grid || !g.z) return;
  int32_t idx[2];
  float f1, f2;
  compute_cell_colors(c, dcs, r, drs, idx, &f1, &f2);
  const size_t cells = g.cell_count;
  auto node = [&](size_t i) { return Point{g_screen_grid[i], g_screen_grid[cells + i]}; };
  const size_t i1 = static_cast<size_t>(r) * g.nx + c, i2 = i1 + dcs, i3 = i1 + static_cast<size_t>(drs) * g.nx,
               i4 = i3 + dcs;
  const Point p1 = node(i1), p2 = node(i2), p3 = node(i3), p4 = node(i4);
  if (cell_wrapped(static_cast<int16_t>(p1.x), static_cast<int16_t>(p2.x), static_cast<int16_t>(p3.x),
                   static_cast<int16_t>(p4.x)) ||
      cell_wrapped(static_cast<int16_t>(p1.y), static_cast<int16_t>(p2.y), static_cast<int16_t>(p3.y),
                   static_cast<int16_t>(p4.y)))
    return;
  if (idx[0] >= 0 && idx[0] == idx[1]) {
    const Point q[4] = {p1, p2, p4, p3};
    select_brush(dc, g_shade_brushes[idx[0]]);
    polygon(dc, q, 4);
    return;
  }
  // The same far-to-near order as the full render, so a partial redraw
  // gives the pixels a full render would.
  const Point t1[3] = {p1, p2, p3}, t2[3] = {p4, p3, p2};
  const bool t2_far = triangle2_is_far(g_view.octant);
  const Point* order[2] = {t2_far ? t2 : t1, t2_far ? t1 : t2};
  const int32_t bidx[2] = {t2_far ? idx[1] : idx[0], t2_far ? idx[0] : idx[1]};
  for (int k = 0; k < 2; ++k) {
    if (bidx[k] < 0) continue;
    select_brush(dc, g_shade_brushes[bidx[k]]);
    polygon(dc, order[k], 3);
  }
}

void render_offscreen_image() {
  if (view_drawing_off()) return;
  // A render of another view forgets the path drawn in this one; a run's
  // render of the same view draws it again over the new image.
  struct KeptPathOver {
    std::vector<KeptStroke> strokes;
    ~KeptPathOver() {
      if (strokes.empty()) return;
      g_kept_path = std::move(strokes);
      draw_kept_strokes(g_view_target.offscreen, g_view_target.view_rect, 0);
    }
  } kept_over;
  if (g_keep_path_through_render) kept_over.strokes = std::move(g_kept_path);
  forget_kept_path();
  project_pending_points();
  DeviceContext& dc = g_view_target.offscreen;
  select_pen(dc, g_gdi.pen_null);
  set_poly_fill_mode(dc, FILL_ALTERNATE);
  const float up[3] = {0, 0, 1};
  compute_facet_brightness(up, &g_base_shade);
  g_rendered_stride = g_display_lattice.stride;
  g_rendered_mesh_mode = g_mesh_mode;
  const WorkGrid& g = g_work_grid;
  if (g.state == WORK_SHAPED || (g.state != WORK_NONE && g_paint_state == 2)) {
    render_work_grid(g.nx, g.ny, static_cast<int64_t>(g.cell_count), g.last_col, g.last_row);
  } else if (g.state == WORK_UNIFORM) {
    render_work_block();
  } else {
    fill_rect(dc, g_view_target.view_rect, g_gdi.brush_background);
    return;
  }
  if (g_difference_mode == 1 && g_render_hooks.draw_difference_lines) {
    select_clip_rect(dc, &g_view_target.view_rect);
    g_render_hooks.draw_difference_lines(dc);
    select_clip_rect(dc, nullptr);
  }
}

void paint_main_view(WindowHandle window) {
  if (g_batch_mode == 1) return;
  const PaintInfo info = begin_paint(window);
  Surface* surface = get_window_surface(window);
  g_paint.dc = make_dc(surface);
  g_paint.paint = info.paint;
  g_paint.active = true;
  DeviceContext& wdc = g_paint.dc;
  select_clip_rect(wdc, &info.paint);
  set_bk_color(wdc, g_colors.background_color);
  if (g_color_hooks.main_font) select_font(wdc, g_color_hooks.main_font());

  if (!(g_view_changed_only && !g_status_redraw)) draw_status_panels();
  g_view_changed_only = 0;
  g_status_redraw = 0;

  const Rect& view = g_view_target.view_rect;
  const bool work = g_work_grid.state != WORK_NONE;
  const bool running = g_run_mode != 0 && g_run_paused == 0;
  if (running || g_render_request == 1) {
    render_offscreen_image();
    if (work) bit_blt(wdc, view.left, view.top, view.width(), view.height(), g_view_target.offscreen, view.left, view.top);
    else fill_rect(wdc, view, g_gdi.brush_background);
    g_view_moved = g_view_zoomed_out = g_render_request = 0;
  } else if (work) {
    bit_blt(wdc, view.left, view.top, view.width(), view.height(), g_view_target.offscreen, view.left, view.top);
  } else {
    fill_rect(wdc, view, g_gdi.brush_background);
  }
  if (g_tool_display && work && g_render_hooks.draw_tool_on_view) g_render_hooks.draw_tool_on_view();
  if (g_render_hooks.draw_axis_triad) g_render_hooks.draw_axis_triad();
  end_paint(window, info);
  g_paint.active = false;
  if (!g_first_paint_done) {
    g_first_paint_done = 1;
    if (g_settings.define.sound && g_render_hooks.play_tool_change_sound)
      g_render_hooks.play_tool_change_sound();
  }
}
