// Cuts an NC program into a block and writes the work file and a picture of
// it: the whole road from the tables through the interpreter and the engine
// to the work file and the view, without the application shell.
//
//   cut_program --ctl FILE --mtl FILE --ttl FILE --box X0,Y0,Z0,X1,Y1,Z1
//               --pitch P [--step S] [--bands N] [--png FILE] --dmf FILE PROGRAM
//
// The step is the interpolation pitch along a move (default 0.5 mm); bands
// 0 cut on the calling thread. Prints the blocks and steps cut, the removed
// volume and the alarms met (steps cut in a queue are counted by the queue:
// their own calls report nothing); the exit code is 0 when the work file was
// written.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "motion_walk.h"
#include "../view/shaped_work.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/alarm_list.h"
#include "platform/c_locale.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/png_export.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"

namespace {

struct Options {
  std::string ctl, mtl, ttl, dmf, png, program;
  double box[6] = {0, 0, 0, 100, 100, 30};
  double pitch = 0.5;
  double step = 0.5;
  int bands = 0;
  bool verbose = false;
};

int usage() {
  std::fprintf(stderr,
               "usage: cut_program --ctl FILE --mtl FILE --ttl FILE --box X0,Y0,Z0,X1,Y1,Z1 --pitch P\n"
               "                   [--step S] [--bands N] [--png FILE] --dmf FILE PROGRAM\n");
  return 2;
}

bool parse_box(const char* text, double* box) {
  char* end = nullptr;
  for (int i = 0; i < 6; ++i) {
    box[i] = c_strtod(text, &end);
    if (end == text) return false;
    text = end;
    if (i < 5) {
      if (*text != ',') return false;
      ++text;
    }
  }
  return *text == 0 && box[3] > box[0] && box[4] > box[1] && box[5] > box[2];
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--ctl" && (v = value())) o.ctl = v;
    else if (a == "--mtl" && (v = value())) o.mtl = v;
    else if (a == "--ttl" && (v = value())) o.ttl = v;
    else if (a == "--dmf" && (v = value())) o.dmf = v;
    else if (a == "--png" && (v = value())) o.png = v;
    else if (a == "--box" && (v = value())) {
      if (!parse_box(v, o.box)) return false;
    } else if (a == "--pitch" && (v = value())) o.pitch = c_atof(v);
    else if (a == "--step" && (v = value())) o.step = c_atof(v);
    else if (a == "--bands" && (v = value())) o.bands = std::atoi(v);
    else if (a == "--verbose") o.verbose = true;
    else if (!a.empty() && a[0] != '-' && o.program.empty()) o.program = a;
    else return false;
  }
  return !o.program.empty() && !o.dmf.empty() && o.pitch > 0.0 && o.step > 0.0;
}

bool make_block(const Options& o) {
  WorkGrid& g = g_work_grid;
  reset_work_grid();
  g.pitch = o.pitch;
  g.origin_x = o.box[0];
  g.origin_y = o.box[1];
  g.bottom_z = o.box[2];
  g.top_z = o.box[5];
  g.nx = static_cast<int32_t>(std::floor((o.box[3] - o.box[0]) / o.pitch + 1e-9)) + 1;
  g.ny = static_cast<int32_t>(std::floor((o.box[4] - o.box[1]) / o.pitch + 1e-9)) + 1;
  if (checked_cell_count(g.nx, g.ny) < 0) return false;
  derive_work_lattice();
  if (!alloc_work_grids(1)) return false;
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  return true;
}

struct RunCounts {
  long blocks = 0, moves = 0, steps = 0, cut_steps = 0, alarm_steps = 0;
  double volume = 0.0;
  int first_alarm = 0;
  int first_alarm_line = 0;
};

// One engine step to point p (program coordinates) from prev.
void cut_step(const double* prev, const double* p, int step_no, RunCounts& counts) {
  cut_grid_step(prev, p, step_no);
  ++counts.steps;
  const StepResult& s = g_step_result;
  if (s.cut) ++counts.cut_steps;
  counts.volume += s.removed_volume;
  const bool rapid_hit = g_check_modes.rapid >= 1 && (g_motion.type == 0 || g_motion.feed >= g_check_modes.rapid_feedrate);
  const bool spindle_hit = g_check_modes.spindle >= 1 && g_spindle_dir == 0 && s.cut;
  if ((s.cut && (rapid_hit || spindle_hit)) || s.taper_hit || s.arbor_hit || s.attachment_hit ||
      s.over_length_hit || s.over_chip_hit) {
    ++counts.alarm_steps;
    if (!counts.first_alarm) {
      counts.first_alarm = step_alarm_code();
      counts.first_alarm_line = g_nc_line;
    }
  }
}

// Walks the current motion in steps of at most step_len.
void walk_motion(double step_len, RunCounts& counts) {
  walk_motion_steps(step_len, [&](const double* prev, const double* p, int i) { cut_step(prev, p, i, counts); });
}

void change_tool(int32_t tool, double pitch) {
  if (tool < 0) return;
  if (select_current_tool(tool, 0, pitch)) {
    g_spindle_tool = tool;
    compute_search_radii();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) return usage();
  g_batch_mode = 1;  // no message boxes; a problem is printed

  g_controller.path = o.ctl;
  g_machine.path = o.mtl;
  g_tool_table.path = o.ttl;
  alloc_tool_arrays(200);
  if (!o.ctl.empty() && read_controller_table() != 1) std::fprintf(stderr, "controller table not read: %s\n", o.ctl.c_str());
  if (!o.mtl.empty() && read_machine_table() != 1) std::fprintf(stderr, "machine table not read: %s\n", o.mtl.c_str());
  if (o.ttl.empty() || read_tool_table() != 1) {
    std::fprintf(stderr, "tool table not read: %s\n", o.ttl.c_str());
    return 1;
  }
  if (!make_block(o)) {
    std::fprintf(stderr, "the work block does not fit in memory\n");
    return 1;
  }

  // The run starts with the tool well above the block.
  g_control_point = Vector{0, 0, o.box[5] + 50.0};
  if (!open_nc_program(o.program.c_str())) {
    std::fprintf(stderr, "cannot open %s\n", o.program.c_str());
    return 1;
  }
  if (g_nc_config_auto) load_nc_config();
  if (g_nc_config.run_type_memory) load_program_index();
  reset_interpreter();
  g_run_mode = 1;
  change_tool(g_spindle_tool, o.pitch);
  allocate_cut_bands(o.bands);
  g_band_min_cells = 0;  // the bands asked for cut every step: the driver compares band counts
  if (g_cut_band_count > 0) start_cutter_threads();
  set_cutter_model(g_work_grid.z, g_work_grid.attr, g_work_grid.nc_line, g_work_grid.nx, g_work_grid.ny,
                   g_work_grid.last_col, g_work_grid.last_row, g_work_grid.cell_area);

  RunCounts counts;
  int32_t last_line = -1;
  for (long guard = 0; guard < 50000000; ++guard) {
    next_motion();
    if (g_nc_alarm) {
      std::printf("NC alarm %d at line %d: %s\n", g_nc_alarm, g_nc_line, nc_alarm_text(g_nc_alarm, 1));
      break;
    }
    if (g_nc_line != last_line) {
      ++counts.blocks;
      last_line = g_nc_line;
    }
    // Tool change: M06, or a machine that changes on the T word alone.
    if (g_pending_tool != 0) {
      if (g_block_m_code == 6 || g_machine.atc_type == ATC_DIRECT) change_tool(g_pending_tool, o.pitch);
      g_pending_tool = 0;
    }
    if (g_motion_handed_out && !g_block_no_motion) {
      apply_motion_transform();
      const double* f = g_tool_move.from;
      const double* t = g_tool_move.to;
      if (handed_motion_moves()) {
        ++counts.moves;
        if (o.verbose)
          std::printf("line %d type %d from (%g %g %g) to (%g %g %g) tool %d\n", g_nc_line, g_motion.type, f[0], f[1],
                      f[2], t[0], t[1], t[2], g_spindle_tool);
        walk_motion(o.step, counts);
      }
      g_control_point = Vector{t[0], t[1], t[2]};
    }
    if (g_program_end == 2) break;
  }
  g_run_mode = 0;
  // Result mode queues steps with or without bands, as at a run's end.
  flush_cut_steps();
  if (g_cut_band_count > 0) stop_cutter_threads();
  close_nc_program();
  close_alarm_list();

  // Removed volume from the heights (the engine sums it only while
  // optimizing or for a tool with a LIMIT record).
  double removed = 0.0;
  {
    const WorkGrid& g = g_work_grid;
    for (int32_t r = 0; r < g.ny; ++r)
      for (int32_t c = 0; c < g.nx; ++c) {
        double w = g.cell_area;
        if (r == 0 || r == g.last_row) w *= 0.5;
        if (c == 0 || c == g.last_col) w *= 0.5;
        removed += (o.box[5] - g.z[static_cast<size_t>(r) * g.nx + c]) * w;
      }
  }
  // A queued step's own call reports nothing: the queues count their steps.
  const CutterUsage used = cutter_usage();
  std::printf("%s: %ld blocks, %ld moves, %ld steps (%lld cut, %lld of them in queues of %lld queued), removed "
              "%.3f mm3\n",
              o.program.c_str(), counts.blocks, counts.moves, counts.steps,
              static_cast<long long>(counts.cut_steps + used.queued_cut_steps),
              static_cast<long long>(used.queued_cut_steps), static_cast<long long>(used.queued_steps), removed);
  if (counts.alarm_steps)
    std::printf("%ld alarm steps; first: code %d at line %d\n", counts.alarm_steps, counts.first_alarm,
                counts.first_alarm_line);

  if (!save_dmf(o.dmf.c_str())) {
    std::fprintf(stderr, "cannot write %s\n", o.dmf.c_str());
    return 1;
  }
  if (!o.png.empty()) {
    g_batch_mode = 0;  // the view works only outside batch mode
    view_fixture::set_up_view(800, 600, 30, 50, 0, 1);
    render_offscreen_image();
    if (!save_window_area_png(o.png.c_str(), g_view_target.offscreen, 0, 0, 800, 600)) {
      std::fprintf(stderr, "cannot write %s: %s\n", o.png.c_str(), png_last_error().c_str());
      return 1;
    }
  }
  return 0;
}
