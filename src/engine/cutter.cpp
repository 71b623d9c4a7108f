// The cutting step: window, bands, worker threads and the merge of the bands'
// findings.
#include "engine/cutter.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/check_modes.h"
#include "engine/engine_internal.h"
#include "engine/engine_links.h"
#include "engine/radius_cutters.h"

StepResult g_step_result;
ChangedBox g_cut_dirty_box;
InterferenceRecord g_interference_record;
ToolLengthNeeds g_tool_length_needs;

CutBand* g_cut_bands = nullptr;
CutBand g_inline_band;

namespace engine {

Envelope g_env;
CellContext g_ctx;
std::vector<double> g_row_volume;
std::vector<double> g_row_moment;

namespace {

std::unique_ptr<CutBand[]> g_band_store;
int32_t g_band_capacity = 0;  // bands allocated
// Findings of each band, and of the inline band (index g_cut_band_count).
std::unique_ptr<BandFindings[]> g_band_findings;
BandFindings g_inline_findings;
// One per band with a worker, with its band: stopping does not depend on the
// band count, which the settings may change while workers run.
struct Worker {
  std::thread thread;
  CutBand* band;
};
std::vector<Worker> g_workers;
int32_t g_thread_limit = -1;
std::vector<double> g_coord;
double g_coord_pitch = -1.0;

// The step's tool position; lives until the wait ends.
double g_tool_pos[3];

BandFindings& findings_of(CutBand* band) {
  if (band == &g_inline_band || !g_cut_bands) return g_inline_findings;
  return g_band_findings[band - g_cut_bands];
}

int32_t floor_to_int(double v) {
  double f = std::floor(v);
  if (f > 2147483647.0) return 2147483647;
  if (f < -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(f);
}
int32_t ceil_to_int(double v) {
  double f = std::ceil(v);
  if (f > 2147483647.0) return 2147483647;
  if (f < -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(f);
}

// The worker side of a band: report done, park until work or exit.
void worker_loop(CutBand* band) {
  for (;;) {
    band->state.store(BAND_DONE, std::memory_order_release);
    band->state.notify_all();
    int32_t s;
    while ((s = band->state.load(std::memory_order_acquire)) != BAND_WORK && s != BAND_EXIT)
      band->state.wait(s, std::memory_order_acquire);
    if (s == BAND_EXIT) return;
    cut_rows(CUTTER_BAND, band->first_row, band->last_row, findings_of(band));
  }
}

// Waits until every worker band has left state 1, and parks it.
void wait_for_workers() {
  for (Worker& w : g_workers) {
    CutBand& b = *w.band;
    int32_t s;
    while ((s = b.state.load(std::memory_order_acquire)) == BAND_WORK) b.state.wait(s, std::memory_order_acquire);
    b.state.store(BAND_PARKED, std::memory_order_release);
  }
}

}  // namespace

const double* grid_coord(double pitch, int32_t count) {
  if (pitch != g_coord_pitch || static_cast<int32_t>(g_coord.size()) < count) {
    g_coord.resize(count > 0 ? count : 0);
    for (int32_t i = 0; i < count; ++i) g_coord[i] = i * pitch;
    g_coord_pitch = pitch;
  }
  return g_coord.data();
}

void begin_findings(BandFindings& f) {
  std::vector<int64_t> marks = std::move(f.marks);
  marks.clear();
  f = BandFindings();
  f.marks = std::move(marks);
  f.needs = g_tool_length_needs;
}

void merge_findings(BandFindings& f) {
  StepResult& s = g_step_result;
  s.cut |= f.cut;
  s.taper_hit |= f.taper_hit;
  s.arbor_hit |= f.arbor_hit;
  s.attachment_hit |= f.attachment_hit;
  s.over_length_hit |= f.over_length_hit;
  s.over_chip_hit |= f.over_chip_hit;
  if (f.contact != 0) s.contact = f.contact;
  s.cut_side = combine_cut_side(s.cut_side, f.cut_side);
  if (f.touched) {
    InterferenceRecord& ir = g_interference_record;
    ir.tool = link_spindle_tool();
    if (f.min_radius < ir.min_radius) {
      ir.min_radius = f.min_radius;
      ir.min_height = f.min_height;
    }
    if (f.max_radius > ir.max_radius) {
      ir.max_radius = f.max_radius;
      ir.max_height = f.max_height;
    }
    link_control_point(ir.position);
  }
  ToolLengthNeeds& n = g_tool_length_needs;
  const ToolLengthNeeds& b = f.needs;
  if (b.stick_out > n.stick_out) n.stick_out = b.stick_out;
  if (b.under_neck > n.under_neck) n.under_neck = b.under_neck;
  if (n.lt != -1.0) {
    if (b.lt == -1.0) {
      n.lt = -1.0;
    } else if (b.lt > n.lt) {
      n.lt = b.lt;
    }
  }
  if (b.lt_slope > n.lt_slope) n.lt_slope = b.lt_slope;
  if (b.flute_length > n.flute_length) n.flute_length = b.flute_length;
  if (b.tip_width > n.tip_width) n.tip_width = b.tip_width;
  if (b.centre_height > n.centre_height) n.centre_height = b.centre_height;
  if (f.alarm_paint) link_set_paint_alarm();
  if (f.watched_cut) link_set_watched_cut();
  link_merge_changed_box(f);
}

void apply_marks(const BandFindings& f) {
  for (int64_t idx : f.marks) {
    int32_t row = static_cast<int32_t>(idx / g_ctx.nx);
    int32_t col = static_cast<int32_t>(idx - static_cast<int64_t>(row) * g_ctx.nx);
    mark_interference_cells(idx, col, row);
  }
}

void add_row_volumes(int32_t rows) {
  double v = 0.0, m = 0.0;
  for (int32_t i = 0; i < rows; ++i) {
    v += g_row_volume[i];
    m += g_row_moment[i];
  }
  g_step_result.removed_volume += v;
  g_step_result.removed_moment += m;
}

}  // namespace engine

using namespace engine;

void allocate_cut_bands(int32_t count) {
  stop_cutter_threads();
  if (count < 0) count = 0;
  g_band_store.reset(count > 0 ? new CutBand[count] : nullptr);
  g_band_findings.reset(new BandFindings[count + 1]);
  g_cut_bands = g_band_store.get();
  g_band_capacity = count;
  g_cut_band_count = count;
  g_cut_worker_count = count > 0 ? count - 1 : 0;
}

void set_cutter_thread_limit(int32_t limit) { g_thread_limit = limit; }

int32_t cutter_threads_running() { return static_cast<int32_t>(g_workers.size()); }

void start_cutter_threads() {
  stop_cutter_threads();
  const int32_t workers = g_band_capacity > 0 ? g_band_capacity - 1 : 0;
  for (int32_t i = 0; i < g_band_capacity; ++i) {
    CutBand& b = g_cut_bands[i];
    b.has_worker = 0;
    b.state.store(BAND_PARKED, std::memory_order_relaxed);
    if (i >= workers) continue;
    if (g_thread_limit >= 0 && static_cast<int32_t>(g_workers.size()) >= g_thread_limit) continue;
    b.has_worker = 1;
    b.state.store(BAND_WORK, std::memory_order_release);
    try {
      g_workers.push_back(Worker{std::thread(worker_loop, &b), &b});
    } catch (const std::system_error&) {
      // The band goes to the calling thread.
      b.has_worker = 0;
      b.state.store(BAND_PARKED, std::memory_order_relaxed);
    }
  }
  wait_for_workers();
}

void stop_cutter_threads() {
  for (Worker& w : g_workers) {
    w.band->state.store(BAND_EXIT, std::memory_order_release);
    w.band->state.notify_all();
    if (w.thread.joinable()) w.thread.join();
    w.band->has_worker = 0;
    w.band->state.store(BAND_PARKED, std::memory_order_relaxed);
  }
  g_workers.clear();
}

int32_t cut_row_band(CutBand* band) {
  if (band->has_worker) {
    worker_loop(band);
    return 0;
  }
  cut_rows(CUTTER_BAND, band->first_row, band->last_row, findings_of(band));
  return 0;
}

void set_cutter_model(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                      int32_t last_col, int32_t last_row, double cell_area) {
  g_ctx.z = z;
  g_ctx.attr = attr;
  g_ctx.nc_line = nc_line;
  g_ctx.nx = nx;
  g_ctx.ny = ny;
  g_ctx.last_col = last_col;
  g_ctx.last_row = last_row;
  g_ctx.cell_area = cell_area;
}

void set_cutter_step(int32_t display_mode, int32_t left_present, int32_t right_present,
                     int32_t ix0, int32_t ix1, int32_t left_start, int32_t right_start,
                     int32_t contact_check, const double* tool_pos, double corner_centre_z,
                     int32_t direction, float depth_limit) {
  g_ctx.display_mode = display_mode;
  g_ctx.left_present = left_present;
  g_ctx.right_present = right_present;
  g_ctx.ix0 = ix0;
  g_ctx.ix1 = ix1;
  g_ctx.left_start = left_start;
  g_ctx.right_start = right_start;
  g_ctx.contact_check = contact_check;
  g_ctx.tool_x = tool_pos[0];
  g_ctx.tool_y = tool_pos[1];
  g_ctx.tip_z = tool_pos[2];
  g_ctx.corner_centre_z = corner_centre_z;
  g_ctx.direction = direction;
  g_ctx.depth_limit = depth_limit;
}

int32_t get_tool_cell_window(const double* pos, double radius, double pitch, int32_t nx,
                             int32_t ny, int32_t direction, double dx, double dy,
                             int32_t* ix0, int32_t* ix1, int32_t* iy0, int32_t* iy1) {
  // Upper bounds round down, not toward zero: a tool centre within one pitch
  // left of (or below) the grid origin must not reach column (or row) 0.
  *ix0 = direction == 1 ? ceil_to_int((pos[0] - dx) / pitch) : ceil_to_int((pos[0] - radius) / pitch);
  if (*ix0 >= nx) return 0;
  *ix1 = direction == -1 ? floor_to_int((pos[0] - dx) / pitch) : floor_to_int((pos[0] + radius) / pitch);
  if (*ix1 < 0) return 0;
  *iy0 = direction == 2 ? ceil_to_int((pos[1] - dy) / pitch) : ceil_to_int((pos[1] - radius) / pitch);
  if (*iy0 >= ny) return 0;
  *iy1 = direction == -2 ? floor_to_int((pos[1] - dy) / pitch) : floor_to_int((pos[1] + radius) / pitch);
  if (*iy1 < 0) return 0;
  return 1;
}

void record_interference(double r2, double contact_z, double tip_z) {
  InterferenceRecord& ir = g_interference_record;
  ir.tool = link_spindle_tool();
  double r = std::sqrt(r2);
  if (r < ir.min_radius) {
    ir.min_radius = r;
    ir.min_height = contact_z - tip_z;
  }
  if (r > ir.max_radius) {
    ir.max_radius = r;
    ir.max_height = contact_z - tip_z;
  }
  link_control_point(ir.position);
}

void mark_interference_cells(int64_t cell, int32_t column, int32_t row) {
  uint8_t* a = g_ctx.attr;
  const int32_t nx = g_ctx.nx;
  for (int32_t r = row - 1; r <= row + 1; ++r) {
    if (r < 0 || r > g_ctx.last_row) continue;
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      if (c < 0 || c > g_ctx.last_col) continue;
      a[cell + static_cast<int64_t>(r - row) * nx + (c - column)] |= 0x01;
    }
  }
}

void stamp_cell_line(int32_t* slot) { *slot = link_cell_line_value(); }

void reset_step_result() {
  g_step_result = StepResult();
  g_interference_record.min_radius = 100000.0;
  g_interference_record.max_radius = 0.0;
}

void reset_dirty_box() { link_reset_changed_box(); }

void reset_engine() {
  stop_cutter_threads();
  g_band_store.reset();
  g_band_findings.reset();
  g_band_capacity = 0;
  g_cut_bands = nullptr;
  g_cut_band_count = 0;
  g_cut_worker_count = 0;
  g_thread_limit = -1;
  g_step_result = StepResult();
  g_interference_record = InterferenceRecord();
  g_tool_length_needs = ToolLengthNeeds();
  g_ctx = CellContext();
  g_env = Envelope();
}

namespace {

// Direction code of a step: non-zero only for a straight XY-plane move along
// one axis.
int32_t step_direction(int32_t motion_type, int32_t plane, double dx, double dy, double dz) {
  if (motion_type != 0 && motion_type != 1) return 0;
  if (plane != 17 && plane != -17) return 0;
  if (dz != 0.0) return 0;
  if (dx != 0.0 && dy == 0.0) return dx > 0.0 ? 1 : -1;
  if (dy != 0.0 && dx == 0.0) return dy > 0.0 ? 2 : -2;
  return 0;
}

// Window radius: the widest part of the tool that can reach below the top.
double window_radius(const double* pos, double top_z, int32_t contact) {
  const Envelope& t = g_env;
  const int32_t arbor = g_check_modes.arbor;
  const double out_shift = g_tool_length_needs.stick_out - t.profile_height[0];
  if (t.square_holder && arbor >= 1) {
    for (int32_t j = t.holder_steps; j >= 1; --j) {
      double bottom = pos[2] + t.holder_bottom[j - 1] + (arbor == 1 ? out_shift : 0.0);
      if (bottom < top_z) return t.holder_half_width[j];
    }
  }
  if (t.arbor_defined && arbor >= 1) {
    for (int32_t k = t.arbor_steps; k >= 1; --k) {
      double bottom = pos[2] + t.profile_height[k - 1] + (arbor == 1 ? out_shift : 0.0);
      if (bottom < top_z) {
        if (t.arbor_kind == 2 && t.arbor_taper_flag[k - 1]) return t.profile_radius[k + 1];
        return t.profile_radius[k];
      }
    }
  }
  if (arbor >= 1) {
    if (contact && t.cutting_radius == t.outer_radius) return t.check_radius;
    return t.outer_radius;
  }
  return contact ? t.check_radius : t.cutting_radius;
}

void size_row_sums(int32_t rows) {
  if (static_cast<int32_t>(g_row_volume.size()) < rows) {
    g_row_volume.resize(rows);
    g_row_moment.resize(rows);
  }
}

}  // namespace

// Steps 3 to 11 of a band-cutter step, shared with the radius mill. Returns 0
// when nothing is to be cut.
int32_t engine::prepare_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                             int32_t last_col, int32_t last_row, double pitch, double cell_area,
                             int32_t display_mode, int32_t step_no, int32_t direction, double dx,
                             double dy) {
  reset_step_result();
  if (display_mode == 1 || (display_mode == 2 && step_no == 1)) reset_dirty_box();
  load_envelope();
  link_tool_tip(g_tool_pos, g_env.z_shift);
  float depth_limit = 0.0f;
  if (g_check_modes.height > 0) depth_limit = static_cast<float>(g_tool_pos[2] + g_env.flute_length);
  const double top_z = link_top_z();
  if (g_tool_pos[2] > top_z) return 0;
  const int32_t contact =
      link_optimize_run() || (link_motion_type() == 0 && !link_fast_run() && g_check_modes.clearance_mode != 0);
  const double radius = window_radius(g_tool_pos, top_z, contact);
  int32_t ix0, ix1, iy0, iy1;
  if (!get_tool_cell_window(g_tool_pos, radius, pitch, nx, ny, direction, dx, dy, &ix0, &ix1, &iy0, &iy1))
    return 0;
  if (ix0 < 0) ix0 = 0;
  if (iy0 < 0) iy0 = 0;
  if (ix1 >= nx) ix1 = last_col;
  if (iy1 >= ny) iy1 = last_row;
  const int32_t centre = floor_to_int(g_tool_pos[0] / pitch);
  const int32_t left_present = centre >= 0;
  const int32_t left_start = centre < last_col ? centre : last_col;
  const int32_t right_present = centre + 1 <= last_col;
  const int32_t right_start = centre + 1 > 0 ? centre + 1 : 0;

  set_cutter_model(z, attr, nc_line, nx, ny, last_col, last_row, cell_area);
  g_ctx.coord = grid_coord(pitch, nx > ny ? nx : ny);
  g_ctx.iy0 = iy0;
  g_ctx.iy1 = iy1;
  g_ctx.step_dx = dx;
  g_ctx.step_dy = dy;
  set_cutter_step(display_mode, left_present, right_present, ix0, ix1, left_start, right_start, contact,
                  g_tool_pos, g_tool_pos[2] + g_env.corner_centre_height, direction, depth_limit);
  load_run_context(display_mode);
  size_row_sums(iy1 - iy0 + 1);
  return 1;
}

void engine::finish_step(int32_t rows) {
  add_row_volumes(rows);
  if (g_step_result.cut) link_mark_work_shaped();
}

void cut_tool_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                   int32_t last_col, int32_t last_row, double pitch, double cell_area,
                   int32_t display_mode, int32_t step_no, double dx, double dy, double dz) {
  const int32_t direction = step_direction(link_motion_type(), link_plane_code(), dx, dy, dz);
  const int32_t shape = link_tool_shape();
  if (shape == 99) {
    // Nothing of the previous step may look like this step's finding.
    reset_step_result();
    if (link_motion_type() > 0) cut_kegaki_step(z, attr, nc_line, display_mode, step_no);
    return;
  }
  if (shape == 9) {
    cut_radius_mill_step(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, display_mode, step_no,
                         direction, dx, dy);
    return;
  }
  if (!prepare_step(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, display_mode, step_no,
                    direction, dx, dy))
    return;

  const int32_t iy0 = g_ctx.iy0, iy1 = g_ctx.iy1;
  // The bands as allocated: a band count changed since then takes effect
  // with the next allocation.
  if (g_cut_band_count != 0 && g_band_capacity > 0 && !link_fast_run()) {
    const int32_t count = g_band_capacity;
    int32_t first = iy0;
    for (int32_t i = 0; i < count; ++i) {
      CutBand& b = g_cut_bands[i];
      b.first_row = first;
      b.last_row = iy0 + static_cast<int32_t>(static_cast<int64_t>(iy1 - iy0) * (i + 1) / count);
      first = b.last_row + 1;
      begin_findings(g_band_findings[i]);
    }
    for (Worker& w : g_workers) {
      w.band->state.store(BAND_WORK, std::memory_order_release);
      w.band->state.notify_all();
    }
    for (int32_t i = 0; i < count; ++i) {
      CutBand& b = g_cut_bands[i];
      if (!b.has_worker) cut_rows(CUTTER_BAND, b.first_row, b.last_row, g_band_findings[i]);
    }
    wait_for_workers();
    for (int32_t i = 0; i < count; ++i) merge_findings(g_band_findings[i]);
    for (int32_t i = 0; i < count; ++i) apply_marks(g_band_findings[i]);
  } else {
    g_inline_band.first_row = iy0;
    g_inline_band.last_row = iy1;
    g_inline_band.has_worker = 0;
    begin_findings(g_inline_findings);
    cut_rows(CUTTER_BAND, iy0, iy1, g_inline_findings);
    merge_findings(g_inline_findings);
    apply_marks(g_inline_findings);
  }
  finish_step(iy1 - iy0 + 1);
}
