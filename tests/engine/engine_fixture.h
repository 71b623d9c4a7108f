// A small work grid and tools for the engine tests, and a move walker that
// feeds cut_tool_step the way the run loop does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/engine_internal.h"
#include "records/run_state.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace enginetest {

using engine::Envelope;

// A tool without angles as the current-tool derivation leaves it.
inline Envelope plain_tool(double diameter, double corner_radius, double flute_length) {
  Envelope t;
  const double h = diameter / 2;
  t.shape = 0;
  t.diameter = diameter;
  t.corner_radius = corner_radius;
  t.corner_r = std::fabs(corner_radius);
  t.corner_r2 = t.corner_r * t.corner_r;
  // A corner radius within 0.001 of the tool's radius counts as a ball. The offset and the bottom
  // radius are then set to exactly zero, so a rounding residue can't leave a tiny flat in the
  // middle of the tip.
  const bool ball = std::fabs(h - t.corner_r) < 0.001;
  double bottom_radius = h - t.corner_r;
  t.corner_centre_offset = bottom_radius;
  if (ball) t.corner_centre_offset = bottom_radius = 0.0;
  t.corner_centre_height = t.corner_r;
  // For a flat tool of diameter 6 the whole bottom is flat and this is 3 * 3 = 9; for the ball of
  // the same diameter it is 0.
  t.bottom_r2 = bottom_radius * bottom_radius;
  t.cutting_radius = h;
  t.outer_radius = h;
  // Without a neck, shank or arbor all the outer limits fall together at the cutting radius.
  // add_length2 and add_arbor widen some of them afterwards, so they work on a tool already made
  // here.
  t.corner_end_r2 = h * h;
  t.side_r2 = h * h;
  t.neck_r2 = h * h;
  t.envelope_r2 = h * h;
  t.side_slope = 0.0;
  t.side_offset = t.corner_centre_height;
  t.flute_length = flute_length;
  t.check_radius = h;
  t.cut_color_code = 0x02;
  t.pen = 1;
  return t;
}

inline Envelope flat_tool(double d, double flute = 30.0) { return plain_tool(d, 0.0, flute); }
inline Envelope ball_tool(double d, double flute = 30.0) { return plain_tool(d, d / 2, flute); }

// LENGTH2: a neck of neck_length above the tip, rising by taper_length to
// the shank of diameter shank.
inline void add_length2(Envelope& t, double protrusion, double neck_length, double taper_length, double shank) {
  t.length_type = 2;
  t.neck_length = neck_length;
  t.taper_length = taper_length;
  t.outer_radius = shank / 2;
  // Height gained per unit of radius, so the shank has to be wider than the cutter: equal
  // diameters would divide by zero. The outer radius must already be set. A cutter of 4 with a
  // shank of 6 and a taper of 0.5 gives 0.5 / (3 - 2) = 0.5.
  t.neck_slope = taper_length / (t.outer_radius - t.cutting_radius);
  t.neck_r2 = t.outer_radius * t.outer_radius;
  t.envelope_r2 = t.neck_r2;
  // The height from which add_arbor and add_holder stack their steps, so this call comes before
  // theirs.
  t.profile_height[0] = protrusion;
}

// A stepped arbor (kind 0): steps of the given diameters and heights.
inline void add_arbor(Envelope& t, std::vector<std::pair<double, double>> steps) {
  t.arbor_defined = 1;
  t.arbor_kind = 0;
  t.arbor_steps = static_cast<int32_t>(steps.size());
  // Entry 0 is the tool itself and the steps follow from entry 1. It is taken from the outer
  // radius as it stands now, so a LENGTH2 neck has to be added first.
  t.profile_radius[0] = t.outer_radius;
  t.profile_r2[0] = t.outer_radius * t.outer_radius;
  for (size_t k = 1; k <= steps.size(); ++k) {
    // Each step gives its own height and the entries hold the running sum: a protrusion of 1.2 and
    // a step of (10, 5) give height 6.2 and radius 5 in entry 1.
    t.profile_height[k] = t.profile_height[k - 1] + steps[k - 1].second;
    // A step narrower than the one below takes over the lower radius. The radii therefore never
    // shrink upwards, and the last entry can serve as the envelope below.
    t.profile_radius[k] = std::max(steps[k - 1].first / 2, t.profile_radius[k - 1]);
    t.profile_r2[k] = t.profile_radius[k] * t.profile_radius[k];
  }
  t.envelope_r2 = t.profile_r2[steps.size()];
}

// A square holder above the arbor: steps of (width, height).
inline void add_holder(Envelope& t, std::vector<std::pair<double, double>> steps) {
  t.square_holder = 1;
  t.holder_steps = static_cast<int32_t>(steps.size());
  // The holder begins where the arbor ends, or at the tool's own outer radius and protrusion
  // without one. The arbor must therefore be added before the holder.
  t.holder_half_width[0] = t.arbor_defined ? t.profile_radius[t.arbor_steps] : t.outer_radius;
  t.holder_bottom[0] = t.arbor_defined ? t.profile_height[t.arbor_steps] : t.profile_height[0];
  for (size_t j = 0; j < steps.size(); ++j) {
    t.holder_half_width[j + 1] = steps[j].first / 2;
    t.holder_bottom[j + 1] = steps[j].second + t.holder_bottom[j];
  }
  // Takes the last step's half width, so the widths have to be given with the widest step at the
  // top.
  t.holder_max_half_width = t.holder_half_width[steps.size()];
}

// Owns the layers and lends raw pointers to them through the global grid. One work is bound at a
// time: the destructor clears the grid whichever work was bound last.
struct Work {
  int32_t nx = 0, ny = 0;
  double pitch = 0.0;
  std::vector<float> z;
  std::vector<uint8_t> attr;
  std::vector<int32_t> line;
  std::vector<float> reference;

  Work(double width, double depth, double pitch_, float top) { resize(width, depth, pitch_, top); }
  void resize(double width, double depth, double pitch_, float top) {
    pitch = pitch_;
    // Nodes stand on both edges, hence the extra one: 20 mm at a pitch of 0.25 gives 81 columns.
    // Rounding keeps a quotient just under a whole number from losing a column.
    nx = static_cast<int32_t>(std::lround(width / pitch)) + 1;
    ny = static_cast<int32_t>(std::lround(depth / pitch)) + 1;
    z.assign(static_cast<size_t>(nx) * ny, top);
    attr.assign(z.size(), 0);
    line.assign(z.size(), 0);
    // Has to follow the assigns, which may move the vectors' storage. The top, bottom and state
    // are not part of bind, so a test that wants another bottom sets it after construction.
    bind();
    g_work_grid.top_z = top;
    g_work_grid.bottom_z = top - 1000.0;  // deep stock unless a test says otherwise
    g_work_grid.state = WORK_UNIFORM;
  }
  // Lends the layers to g_work_grid (the engine reads its sizes and top).
  void bind() {
    g_work_grid.nx = nx;
    g_work_grid.ny = ny;
    g_work_grid.last_col = nx - 1;
    g_work_grid.last_row = ny - 1;
    g_work_grid.cell_count = z.size();
    g_work_grid.pitch = pitch;
    g_work_grid.cell_area = pitch * pitch;
    // Both names point at the same buffer, so the engine's cuts show up directly in the vector the
    // tests read.
    g_work_grid.z_a = g_work_grid.z = z.data();
    g_work_grid.z_b = reference.empty() ? nullptr : reference.data();
    g_work_grid.attr_a = g_work_grid.attr = attr.data();
    g_work_grid.nc_line = line.data();
  }
  ~Work() { unbind(); }
  static void unbind() {
    // Leaves no pointer in the grid to vectors that are about to be freed.
    g_work_grid.z_a = g_work_grid.z_b = g_work_grid.z = nullptr;
    g_work_grid.attr_a = g_work_grid.attr_b = g_work_grid.attr = nullptr;
    g_work_grid.nc_line = nullptr;
    g_work_grid.nx = g_work_grid.ny = 0;
    g_work_grid.state = WORK_NONE;
  }
  // Keeps a copy of the heights as the backup buffer (the scribing tool's
  // reference surface).
  void keep_reference() {
    reference = z;
    // Binding again is what publishes the copy, since bind passes a null backup while the
    // reference is empty.
    bind();
  }
  // Removed volume from the heights, with the edge cells halved.
  double volume_below(float top) const {
    double v = 0.0;
    for (int32_t r = 0; r < ny; ++r)
      for (int32_t c = 0; c < nx; ++c) {
        double w = pitch * pitch;
        // An edge node stands for half a cell and a corner node for a quarter, so the weights add
        // up to the true area: 81 x 81 nodes at 0.25 give 80 * 80 * 0.0625 = 400 for a 20 x 20
        // work.
        if (r == 0 || r == ny - 1) w *= 0.5;
        if (c == 0 || c == nx - 1) w *= 0.5;
        v += (top - z[static_cast<size_t>(r) * nx + c]) * w;
      }
    return v;
  }
  float at(double x, double y) const {
    // Picks the nearest node without a range check, so the point must lie on the work. At a pitch
    // of 0.25, (10, 7) is column 40 of row 28.
    int32_t c = static_cast<int32_t>(std::lround(x / pitch));
    int32_t r = static_cast<int32_t>(std::lround(y / pitch));
    return z[static_cast<size_t>(r) * nx + c];
  }
};

// Clears every record the engine reads or writes.
inline void reset_all() {
  reset_engine();
  reset_check_modes();
  g_current_tool = CurrentTool();
  // Without limit records no volumes are summed, so give_spindle_tool_a_limit has to come after
  // this reset.
  g_tool_table.limits.clear();
  g_spindle_tool = 1;
  g_controller.g00mode = 0;
  g_controller.eor = '%';
  g_controller.check_radius_offset = RadiusOffsetCheck();
  g_optimize_run = 0;
  g_fast_run = 0;
  g_paint_state = 0;
  g_watched_cell_cut = 0;
  g_watched_cell = WatchedCell();
  g_peak_filter = PeakFilter();
  g_motion = NcMotion();
  g_motion.type = 1;
  g_motion.feed = 1000.0;
  // A nonzero line number, so that cells marked by a cut differ from the zeros of a fresh work.
  g_motion.line = 7;
  g_plane_code = 17;
  g_spindle_dir = 1;
  for (int i = 0; i < 3; ++i) g_work_origin[i] = 0.0;
  g_control_point = {0.0, 0.0, 0.0};
  g_check_modes.rapid = 0;
  g_check_modes.arbor = 0;
}

// Makes t the current tool, as select_current_tool would have derived it.
inline void use_tool(const Envelope& t) {
  CurrentTool& c = g_current_tool;
  // Starts from an empty record so that nothing of the previous tool remains. The values are
  // copied, so changes made to t afterwards need another call.
  c = CurrentTool();
  c.tool.defined = 1;
  c.tool.shape = t.shape;
  c.tool.diameter = static_cast<float>(t.diameter);
  c.tool.corner_radius = static_cast<float>(t.corner_radius);
  c.tool.flute_length = static_cast<float>(t.flute_length);
  c.tool.edge_width = static_cast<float>(t.edge_width);
  c.tool.f_height = static_cast<float>(t.f_height);
  c.bottom_r2 = t.bottom_r2;
  c.corner_end_r2 = t.corner_end_r2;
  c.side_r2 = t.side_r2;
  c.neck_r2 = t.neck_r2;
  c.envelope_r2 = t.envelope_r2;
  c.non_cutting_r2 = t.non_cutting_r2;
  c.bottom_slope = t.bottom_slope;
  c.flat_radius = t.flat_radius;
  c.flat_r2 = t.flat_r2;
  c.oval_a = t.oval_a;
  c.oval_b2 = t.oval_b2;
  c.corner_r = t.corner_r;
  c.corner_r2 = t.corner_r2;
  c.corner_centre_offset = t.corner_centre_offset;
  c.corner_centre_height = t.corner_centre_height;
  c.side_slope = t.side_slope;
  c.side_offset = t.side_offset;
  c.cutting_radius = t.cutting_radius;
  c.outer_radius = t.outer_radius;
  c.length.type = t.length_type;
  c.length.neck_length = static_cast<float>(t.neck_length);
  c.length.taper_length = static_cast<float>(t.taper_length);
  c.length.a_angle = static_cast<float>(t.a_angle);
  c.neck_slope = t.neck_slope;
  c.taper_slope = t.taper_slope;
  c.taper_end_radius = t.taper_end_radius;
  c.taper_end_r2 = t.taper_end_r2;
  c.neck_start_margin = t.neck_start_margin;
  c.neck_start_wide_r2 = t.neck_start_wide_r2;
  c.taper_end_margin = t.taper_end_margin;
  c.taper_end_wide_r2 = t.taper_end_wide_r2;
  c.arbor.defined = t.arbor_defined;
  c.arbor.kind = t.arbor_kind;
  c.arbor.steps = t.arbor_steps;
  for (int k = 0; k < ARBOR_MAX_STEPS; ++k) c.arbor.taper_flag[k] = t.arbor_taper_flag[k];
  // Copies the whole arrays, the entries beyond the used steps included.
  for (int k = 0; k < TOOL_PROFILE_ENTRIES; ++k) {
    c.profile_height[k] = t.profile_height[k];
    c.profile_radius[k] = t.profile_radius[k];
    c.profile_r2[k] = t.profile_r2[k];
  }
  c.square_holder = t.square_holder;
  c.attachment.square = t.square_holder;
  c.attachment.steps = t.holder_steps;
  for (int j = 0; j < TOOL_HOLDER_ENTRIES; ++j) {
    c.holder_bottom[j] = t.holder_bottom[j];
    c.holder_half_width[j] = t.holder_half_width[j];
  }
  c.holder_max_half_width = t.holder_max_half_width;
  c.tool_search_offset = t.tool_search_offset;
  c.check_radius = t.check_radius;
  c.cut_color_code = t.cut_color_code;
  c.pen = t.pen;
  c.edge_width_r2 = t.edge_width_r2;
  c.z_shift = static_cast<float>(t.z_shift);
}

// Gives the spindle tool a LIMIT record, so that volumes are summed.
inline void give_spindle_tool_a_limit() {
  g_spindle_tool = 1;
  // Two records because the table is indexed by tool number: entry 1 belongs to spindle tool 1.
  g_tool_table.limits.assign(2, ToolLimitRecord());
  g_tool_table.limits[1].type = 1;
}

// Results and boxes grow together, one entry per step. A log passed to several cut_line calls
// keeps adding up, so its volume can be compared with that of the whole work.
struct StepLog {
  std::vector<StepResult> results;
  std::vector<ChangedBox> boxes;  // the changed screen box after each step
  double volume = 0.0;
};

// Walks a straight move in steps of at most step_len, as the run loop does.
inline void cut_line(Work& w, const double from[3], const double to[3], double step_len, StepLog* log = nullptr,
                     int32_t display_mode = 1) {
  double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The small subtraction keeps a rounding residue from adding a step: 14 mm at 0.5 is 28 steps,
  // while 14.42 mm becomes 29 slightly shorter ones. A move of zero length still makes one step.
  int n = std::max(1, static_cast<int>(std::ceil(len / step_len - 1e-9)));
  double prev[3] = {from[0], from[1], from[2]};
  for (int i = 1; i <= n; ++i) {
    double p[3];
    // Each point is computed from the start, so errors don't build up, and the last is the exact
    // end, where a following move can begin without a gap.
    for (int a = 0; a < 3; ++a) p[a] = i == n ? to[a] : from[a] + d[a] * i / n;
    // The engine takes the position from these globals as well as from the arguments, so they are
    // set before the step is cut.
    g_control_point = {p[0], p[1], p[2]};
    for (int a = 0; a < 3; ++a) {
      g_step_start_point[a] = prev[a];
      g_step_position[a] = p[a];
    }
    g_step_follows_previous = 1;  // as the run loop's steps of one move
    // Zero on the first step of each call, which marks the start of a new move.
    g_step_of_same_move = i > 1 ? 1 : 0;
    cut_tool_step(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch,
                  w.pitch * w.pitch, display_mode, i, p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]);
    if (log) {
      // Copied right after the step, because the next one reuses the same globals.
      log->results.push_back(g_step_result);
      log->boxes.push_back(g_cut_dirty_box);
      log->volume += g_step_result.removed_volume;
    }
    for (int a = 0; a < 3; ++a) prev[a] = p[a];
  }
}

// Lets tests write points in braces. Each list must hold exactly three values, as they are copied
// into arrays of three; the display mode stays at its default of 1.
inline void cut_line(Work& w, std::initializer_list<double> from, std::initializer_list<double> to, double step_len,
                     StepLog* log = nullptr) {
  double f[3], t[3];
  std::copy(from.begin(), from.end(), f);
  std::copy(to.begin(), to.end(), t);
  cut_line(w, f, t, step_len, log);
}

}  // namespace enginetest
