// A short program cut into a fuzzed work file: the work is loaded as the
// work-file harnesses load it (DMF or DMFZ, by content), and when it loads,
// a few moves across it go through the interpreter and the cutting engine,
// so the values the readers let through reach the cutter. The first byte
// picks the tool (of the sample tool table) and whether the cut runs in
// worker bands; the rest is the file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../tests/tools/motion_walk.h"
#include "app/control_point.h"
#include "engine/cutter.h"
#include "records/run_state.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/alarm_list.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "work_common.h"

namespace {

constexpr int kTools = 13;   // the tools of samples/atc.ttl
constexpr int kSteps = 400;  // at most about this many engine steps a move
// Cells a run may visit, about: a large work takes fewer steps a move, so
// that one input stays well inside the fuzzer's time limit.
constexpr double kCellBudget = 1e6;

void change_tool(int32_t tool) {
  if (tool > 0 && select_current_tool(tool, 0, g_work_grid.pitch)) {
    g_spindle_tool = tool;
    compute_search_radii();
  }
}

// Plunge into the middle of the work, cross it, turn on an arc and leave:
// the heights are a third of the way down from the top.
std::string program_for_work(int tool) {
  const WorkGrid& g = g_work_grid;
  const double x0 = g.origin_x, x1 = g.max_x, y0 = g.origin_y, y1 = g.max_y;
  const double ym = 0.5 * (y0 + y1), xm = 0.5 * (x0 + x1);
  const double z = g.top_z - (g.top_z - g.bottom_z) / 3.0, clear = g.top_z + 10.0;
  const double r = 0.25 * std::min(x1 - x0, y1 - y0);
  char text[1024];
  std::snprintf(text, sizeof text,
                "%%\nO1\nG90 G54 G17\nT%d M06\nS8000 M03\nG00 X%.6f Y%.6f Z%.6f\nG01 Z%.6f F300.\n"
                "X%.6f\nG02 X%.6f Y%.6f R%.6f\nG01 X%.6f Y%.6f Z%.6f\nG00 Z%.6f\nM30\n%%\n",
                tool, x0, ym, clear, z, xm, xm + r, ym + r, r, x1, y1, z, clear);
  return text;
}

// The length of the current motion as walk_motion_steps measures it.
double motion_length() {
  const double* f = g_tool_move.from;
  const double* t = g_tool_move.to;
  if (g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW) {
    const PlaneAxes& ax = g_plane_axes;
    return std::fabs(g_motion.sweep) * 0.5 * (std::fabs(g_motion.start_radius) + std::fabs(g_motion.end_radius)) +
           std::fabs(t[ax.normal] - f[ax.normal]);
  }
  return std::sqrt((t[0] - f[0]) * (t[0] - f[0]) + (t[1] - f[1]) * (t[1] - f[1]) + (t[2] - f[2]) * (t[2] - f[2]));
}

void cut_program(const std::string& path, int bands) {
  WorkGrid& g = g_work_grid;
  if (!open_nc_program(path.c_str())) return;
  if (g_nc_config_auto) load_nc_config();
  reset_interpreter();
  g_run_mode = 1;
  allocate_cut_bands(bands);
  if (g_cut_band_count > 0) start_cutter_threads();
  set_cutter_model(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.cell_area);
  for (int guard = 0; guard < 200; ++guard) {
    next_motion();
    if (g_nc_alarm) break;
    if (g_pending_tool != 0) {
      if (g_block_m_code == 6 || g_machine.atc_type == ATC_DIRECT) change_tool(g_pending_tool);
      g_pending_tool = 0;
    }
    if (g_motion_handed_out && !g_block_no_motion) {
      apply_motion_transform();
      const double* t = g_tool_move.to;
      if (handed_motion_moves()) {
        // Steps of a cell, but never more than kSteps a move (heights far
        // above the work make long plunges).
        const double length = motion_length();
        const double steps = std::clamp(kCellBudget / static_cast<double>(g.cell_count), 2.0, double(kSteps));
        if (std::isfinite(length)) walk_motion_steps(std::max(g.pitch, length / steps), cut_grid_step);
      }
      g_control_point = Vector{t[0], t[1], t[2]};
    }
    if (g_program_end == 2) break;
  }
  // As the run's end does: the steps result mode queued are cut before the
  // work is read or freed.
  flush_cut_steps();
  g_run_mode = 0;
  if (g_cut_band_count > 0) stop_cutter_threads();
  close_nc_program();
  close_alarm_list();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  const std::string samples = VOXMIL_SAMPLES;
  g_controller.path = samples + "/nc/default_mill.ctl";
  g_machine.path = samples + "/pemba.mtl";
  g_tool_table.path = samples + "/atc.ttl";
  alloc_tool_arrays(200);
  if (read_controller_table() != 1 || read_machine_table() != 1 || read_tool_table() != 1) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int tool = 1 + data[0] % kTools;
  const int bands = data[0] & 0x80 ? 2 : 0;
  const std::string path = fuzz::write_input("w.dmf", data + 1, size - 1);
  fuzz::reset_work();
  g_batch_mode = 1;  // a problem is logged, never a box
  int why = -1;
  if (load_dmf_work(path.c_str(), &why) == 1) {
    const std::string program = program_for_work(tool);
    const std::string nc = fuzz::write_input("cut.nc", reinterpret_cast<const uint8_t*>(program.data()),
                                             program.size());
    g_control_point = Vector{g_work_grid.origin_x, g_work_grid.origin_y, g_work_grid.top_z + 50.0};
    cut_program(nc, bands);
    // Whatever was cut still saves.
    std::string image;
    fuzz::expect(build_dmf_image(image) == 1, "a cut work builds an image");
  }
  reset_work_grid();
  reset_dmf_state();
  clear_message_box_log();
  return 0;
}
