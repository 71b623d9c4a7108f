// Whole programs cut headless the way a batch run cuts them: the interpreter
// hands out the moves, each move is walked in steps of one grid pitch and each
// step goes to cut_tool_step in result mode. Three generated workloads (a flat
// raster pocket, a ball on a sine surface, a ball finishing with arcs in all
// three planes), grids 0.1 and 0.05 mm, 1, 2, 4 and 8 bands.
//
// Beside each, a plain stamping loop lowers the cells under the tool's disc
// at every step to the tip height: the time the memory traffic of the same
// steps takes without any envelope. The grid, attributes and NC-line layer of
// every band count are compared with one band's.
//
// The last line: worst 8-band speed-up: X; worst time over stamping: Y
// (over the workloads at 0.05 mm; the time is one band's). The line before
// it gives the same for the pocket and the surface alone, and the one before
// that how much faster eight threads of plain arithmetic run than one on the
// machine at that moment: on a shared machine the speed-ups are bounded by
// it.
//
//   program_bench [--quick | --only WORD [--one-band | --fast] | --programs DIR | --batch [WORD [PITCH]]]
//
// --quick: the 0.1 mm grid only; --only WORD: the workloads whose name holds
// WORD, at 0.05 mm (with --one-band: one band only, for profiling and
// before/after checks of the one-core path; with --fast: the moves a fast
// run cuts whole go to the whole-block cutter, the rest by steps, no worker
// started beforehand); --programs DIR: writes the three programs there and ends.
//
// --batch [WORD [PITCH]]: the pocket and the surface (or the workloads whose
// name holds WORD; "all" for all three) as a user's batch job: win_main with
// "-X6 -D(box) program" in a copy of the samples folder whose INI gives a grid
// and move pitch of 0.05 mm (or PITCH) and threadnc NO, 1 or 8. Each line gives the whole job's time for
// each setting (start-up, block, run and shutdown; best of two), the bands,
// workers and cutting threads the job used, and whether the works saved by
// one more job of each setting are the same bytes. A job of the same block
// with an empty program gives what every job costs besides its cut; the
// speed-up of the cut alone leaves it out.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tools/batch_job_folder.h"
#include "tools/motion_walk.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/startup.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/fast_cutter.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/alarm_list.h"
#include "platform/c_locale.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Workload {
  const char* name;
  std::string text;
  double box[6];
};

void add(std::string& s, const char* fmt, double a = 0, double b = 0, double c = 0, double d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  s += buf;
}

// D10 flat end mill, 100 x 100 mm, 2 mm deep, rows 5 mm apart.
std::string pocket_program() {
  std::string s = "%\nO1\nG90 G17 G40 G49 G80\nT1 M06\nS8000 M03\nG00 X0. Y0. Z10.\nG01 Z-2. F300.\n";
  bool right = true;
  for (int y = 0; y <= 100; y += 5) {
    if (y > 0) add(s, "Y%.1f\n", y);
    add(s, right ? "X100. F1200.\n" : "X0. F1200.\n");
    right = !right;
  }
  s += "G00 Z10.\nM30\n%\n";
  return s;
}

// R3 ball on z = 2 sin(x/10) cos(y/10): X every 0.5 mm, rows 1 mm apart.
std::string surface_program() {
  std::string s = "%\nO2\nG90 G17 G40 G49 G80\nT2 M06\nS8000 M03\nG00 X0. Y0. Z10.\n";
  add(s, "G01 Z%.4f F300.\n", 2.0 * std::sin(0.0) * std::cos(0.0));
  bool right = true;
  for (int row = 0; row <= 100; ++row) {
    const double y = row;
    for (int k = 0; k <= 200; ++k) {
      const double x = right ? k * 0.5 : 100.0 - k * 0.5;
      if (k == 0 && row == 0) continue;
      add(s, "X%.4f Y%.4f Z%.4f F2000.\n", x, y, 2.0 * std::sin(x / 10.0) * std::cos(y / 10.0));
    }
    right = !right;
  }
  s += "G00 Z10.\nM30\n%\n";
  return s;
}

// R3 ball finishing: dips of XZ arcs along X, of YZ arcs along Y, and level
// circles stepping down, on a 100 x 100 mm block.
std::string arcs_program() {
  std::string s = "%\nO3\nG90 G17 G40 G49 G80\nT2 M06\nS8000 M03\nG00 X0. Y2. Z10.\n";
  // XZ plane: rows along X, each row ten half circles of radius 5 dipping
  // 2 mm below the top.
  for (int row = 0; row < 24; ++row) {
    const double y = 2.0 + 2.0 * row;
    add(s, "G17 G00 X0. Y%.1f Z3.\n", y);
    for (int k = 0; k < 10; ++k) add(s, "G18 G03 X%.1f Z3. I5. K0. F1500.\n", 10.0 * (k + 1));
    s += "G00 Z10.\n";
  }
  // YZ plane: columns along Y on the upper left quarter.
  for (int col = 0; col < 12; ++col) {
    const double x = 2.0 + 4.0 * col;
    add(s, "G17 G00 X%.1f Y50. Z3.\n", x);
    for (int k = 0; k < 5; ++k) add(s, "G19 G02 Y%.1f Z3. J5. K0. F1500.\n", 50.0 + 10.0 * (k + 1));
    s += "G00 Z10.\n";
  }
  // XY plane: circles about (75, 75) stepping down 0.1 mm per ring.
  s += "G17 G00 X77. Y75. Z10.\n";
  for (int r = 2; r <= 22; ++r) {
    const double z = -0.1 * (r - 2);
    add(s, "G01 X%.1f Y75. Z%.2f F1500.\n", 75.0 + r, z);
    add(s, "G02 X%.1f Y75. I%.1f J0.\n", 75.0 + r, -static_cast<double>(r));
  }
  s += "G00 Z10.\nM30\n%\n";
  return s;
}

// The three workloads, each with its block (min x, y, z, max x, y, z).
std::vector<Workload> workloads() {
  return {
      {"raster pocket D10 flat", pocket_program(), {0, 0, -10, 100, 100, 0}},
      {"sine surface R3 ball", surface_program(), {0, 0, -10, 100, 100, 3}},
      {"3D finishing arcs R3 ball", arcs_program(), {0, 0, -10, 100, 100, 3}},
  };
}

// A step as the stamping loop replays it.
struct Stamp {
  float x, y, z, radius;
};

struct Run {
  double seconds = 0.0;
  long steps = 0;
  uint64_t hash = 0;
};

std::vector<Stamp> g_stamps;
bool g_record = false;
// Moves cut whole as the fast run cuts them (the rest by steps).
bool g_whole = false;

uint64_t fnv(const void* p, size_t n, uint64_t h) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

bool make_block(const double* box, double pitch) {
  WorkGrid& g = g_work_grid;
  reset_work_grid();
  g.pitch = pitch;
  g.origin_x = box[0];
  g.origin_y = box[1];
  g.bottom_z = box[2];
  g.top_z = box[5];
  g.nx = static_cast<int32_t>(std::floor((box[3] - box[0]) / pitch + 1e-9)) + 1;
  g.ny = static_cast<int32_t>(std::floor((box[4] - box[1]) / pitch + 1e-9)) + 1;
  if (checked_cell_count(g.nx, g.ny) < 0) return false;
  derive_work_lattice();
  if (!alloc_work_grids(1)) return false;
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  // Every page of the layers made resident before the clock runs: a fresh
  // zero page written first by one of several threads costs a fault and a
  // TLB shootdown on every processor the run uses, which is the allocator's
  // cost, not the cut's.
  const size_t cells = static_cast<size_t>(g.nx) * g.ny;
  auto touch = [](void* p, size_t bytes) {
    volatile unsigned char* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < bytes; i += 4096) b[i] = b[i];
  };
  touch(g.z, cells * sizeof(float));
  touch(g.attr, cells);
  if (g.nc_line) touch(g.nc_line, cells * sizeof(int32_t));
  return true;
}

void cut_step(const double* prev, const double* p, int step_no, Run& run) {
  const WorkGrid& g = g_work_grid;
  if (g_record)
    g_stamps.push_back(Stamp{static_cast<float>(p[0] - g.origin_x), static_cast<float>(p[1] - g.origin_y),
                             static_cast<float>(p[2]), static_cast<float>(g_current_tool.cutting_radius)});
  cut_grid_step(prev, p, step_no);
  ++run.steps;
}

// Walks the current motion in steps of at most step_len.
void walk_motion(double step_len, Run& run) {
  walk_motion_steps(step_len, [&](const double* prev, const double* p, int i) { cut_step(prev, p, i, run); });
}

void change_tool(int32_t tool, double pitch) {
  if (tool < 0) return;
  if (select_current_tool(tool, 0, pitch)) {
    g_spindle_tool = tool;
    compute_search_radii();
  }
}

// One whole run of a program on a fresh block; parse and cut are timed
// together, as a batch run spends them.
Run run_program(const std::string& path, const double* box, double pitch, int bands) {
  Run run;
  if (!make_block(box, pitch)) {
    std::fprintf(stderr, "the block does not fit in memory\n");
    std::exit(1);
  }
  g_control_point = Vector{0, 0, box[5] + 50.0};
  if (!open_nc_program(path.c_str())) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  reset_interpreter();
  g_run_mode = 3;
  allocate_cut_bands(bands);
  const auto t0 = Clock::now();
  g_fast_run = g_whole ? 1 : 0;
  // A fast run starts no workers; the whole-block cutter starts them.
  if (g_cut_band_count > 0 && !g_whole) start_cutter_threads();
  set_cutter_model(g_work_grid.z, g_work_grid.attr, g_work_grid.nc_line, g_work_grid.nx, g_work_grid.ny,
                   g_work_grid.last_col, g_work_grid.last_row, g_work_grid.cell_area);
  for (long guard = 0; guard < 50000000; ++guard) {
    next_motion();
    if (g_nc_alarm) {
      std::fprintf(stderr, "NC alarm %d at line %d\n", g_nc_alarm, g_nc_line);
      break;
    }
    if (g_pending_tool != 0) {
      if (g_block_m_code == 6 || g_machine.atc_type == ATC_DIRECT) change_tool(g_pending_tool, pitch);
      g_pending_tool = 0;
    }
    if (g_motion_handed_out && !g_block_no_motion) {
      apply_motion_transform();
      const double* f = g_tool_move.from;
      const double* t = g_tool_move.to;
      if (handed_motion_moves()) {
        const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
        // Which moves the fast run hands to the whole-block cutter.
        const bool ball = g_current_tool.tool.shape == TOOL_BALL;
        const int32_t nrm = g_plane_axes.normal;
        const bool whole = g_whole && (arc ? (nrm == 2 || ball) && f[nrm] == t[nrm]
                                           : !g_plunge_move && (f[2] == t[2] || ball));
        WorkGrid& g = g_work_grid;
        if (!whole || cut_whole_block(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, 3) < 0)
          walk_motion(pitch, run);
        else
          ++run.steps;
      }
      g_control_point = Vector{t[0], t[1], t[2]};
    }
    if (g_program_end == 2) break;
  }
  if (g_cut_band_count > 0) stop_cutter_threads();
  g_fast_run = 0;
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  g_run_mode = 0;
  close_nc_program();
  const WorkGrid& g = g_work_grid;
  const size_t cells = static_cast<size_t>(g.nx) * g.ny;
  uint64_t h = 1469598103934665603ull;
  h = fnv(g.z, cells * sizeof(float), h);
  h = fnv(g.attr, cells, h);
  if (g.nc_line) h = fnv(g.nc_line, cells * sizeof(int32_t), h);
  run.hash = h;
  return run;
}

// The stamping anchor: the cells under the disc of every recorded step
// lowered to the step's tip height.
double stamp_seconds(const double* box, double pitch, int64_t& cells) {
  make_block(box, pitch);
  WorkGrid& g = g_work_grid;
  float* z = g.z;
  cells = 0;
  const auto t0 = Clock::now();
  for (const Stamp& s : g_stamps) {
    const double r = s.radius;
    const int32_t r0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil((s.y - r) / pitch)));
    const int32_t r1 = std::min<int32_t>(g.last_row, static_cast<int32_t>(std::floor((s.y + r) / pitch)));
    for (int32_t row = r0; row <= r1; ++row) {
      const double dy = s.y - row * pitch;
      const double a2 = r * r - dy * dy;
      if (a2 < 0.0) continue;
      const double a = std::sqrt(a2);
      const int32_t c0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil((s.x - a) / pitch)));
      const int32_t c1 = std::min<int32_t>(g.last_col, static_cast<int32_t>(std::floor((s.x + a) / pitch)));
      float* zr = z + static_cast<int64_t>(row) * g.nx;
      const float level = s.z;
      for (int32_t c = c0; c <= c1; ++c) zr[c] = zr[c] < level ? zr[c] : level;
      if (c1 >= c0) cells += c1 - c0 + 1;
    }
  }
  const double t = std::chrono::duration<double>(Clock::now() - t0).count();
  volatile float sink = z[g.nx / 2];
  (void)sink;
  return t;
}

// What the machine gives eight threads now: the same arithmetic on 1 and
// on 8 threads (a shared machine gives less than 8).
double parallel_ceiling() {
  auto spin = [] {
    volatile double x = 0.0;
    for (int i = 0; i < 20000000; ++i) x = x + 1e-9;
  };
  auto t0 = Clock::now();
  spin();
  const double one = std::chrono::duration<double>(Clock::now() - t0).count();
  t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(spin);
  for (std::thread& t : threads) t.join();
  const double eight = std::chrono::duration<double>(Clock::now() - t0).count();
  return 8.0 * one / eight;
}

using batch_job_folder::read_file;
using batch_job_folder::set_ini_value;

struct BatchJob {
  double seconds = 0.0;
  CutterUsage used;
  int code = 0;
};

// One batch job as a user starts it, from a fresh program state.
BatchJob run_batch_job(const std::string& command_line) {
  batch_job_folder::reset_program();
  BatchJob job;
  const auto t0 = Clock::now();
  job.code = win_main(nullptr, command_line.c_str(), 1);
  job.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  job.used = cutter_usage();
  return job;
}

// --batch: the workloads through the program's own batch path.
int batch_rows(const Workload* loads, int count, const char* only, const char* pitch) {
  char dir_template[] = "/tmp/voxmil_batch_bench_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 1;
  std::error_code ec;
  std::filesystem::copy(VOXMIL_SAMPLES, dir, std::filesystem::copy_options::recursive, ec);
  const std::string old_dir = std::filesystem::current_path().string();
  if (ec || chdir(dir) != 0) return 1;
  if (!set_ini_value("PITCH(WORK)", pitch) || !set_ini_value("PITCH(MOVE)", pitch) ||
      !set_ini_value("SAVE_LEVEL", "3")) {
    std::fprintf(stderr, "the sample INI has no pitch or save level line\n");
    return 1;
  }
  std::ofstream("empty.nc", std::ios::binary) << "%\nO9\nM30\n%\n";
  const char* settings[] = {"NO", "1", "8"};
  double worst = 1e300;
  bool warm = false;
  for (int k = 0; k < count; ++k) {
    const Workload& w = loads[k];
    if (only ? std::strcmp(only, "all") != 0 && !std::strstr(w.name, only) : &w == &loads[2]) continue;
    std::ofstream("program.nc", std::ios::binary | std::ios::trunc) << w.text;
    char box[160];
    std::snprintf(box, sizeof box, "-D(%g,%g,%g,%g,%g,%g)", w.box[3], w.box[4], w.box[5], w.box[0], w.box[1],
                  w.box[2]);
    // The first job of the process gets its grid from fresh pages, the ones
    // after it from the pages the job before freed: one job untimed.
    if (!warm) run_batch_job(std::string("-X6 ") + box + " program.nc"), warm = true;
    BatchJob jobs[3];
    std::string works[3];
    bool failed = false;
    double fixed = 1e300;
    for (int s = 0; s < 3; ++s) {
      set_ini_value("threadnc", settings[s]);
      const std::string line = std::string("-X6 ") + box + " program.nc";
      BatchJob a = run_batch_job(line), b = run_batch_job(line);
      jobs[s] = a.seconds <= b.seconds ? a : b;
      failed |= a.code != 0 || b.code != 0;
      for (int i = 0; i < 2; ++i) fixed = std::min(fixed, run_batch_job(std::string("-X6 ") + box + " empty.nc").seconds);
      std::remove("work.dmf");
      failed |= run_batch_job(std::string("-X6 ") + box + " -O work.dmf program.nc").code != 0;
      works[s] = read_file("work.dmf");
    }
    const bool same = works[0].size() > 1000 && works[0] == works[1] && works[0] == works[2];
    const double speedup = jobs[1].seconds / jobs[2].seconds;
    const double cut_speedup = (jobs[1].seconds - fixed) / (jobs[2].seconds - fixed);
    worst = std::min(worst, speedup);
    std::printf("%-26s grid %s, batch job: threadnc=NO %.3f s, 1 %.3f s, 8 %.3f s (empty program %.3f s); 8 over 1 "
                "%.2fx, the cut alone %.2fx; 8 over NO %.2fx; bands/workers/cutting threads NO %d/%d/%d, 1 %d/%d/%d, "
                "8 %d/%d/%d; saved works %s%s\n",
                w.name, pitch, jobs[0].seconds, jobs[1].seconds, jobs[2].seconds, fixed, speedup, cut_speedup,
                jobs[0].seconds / jobs[2].seconds,
                jobs[0].used.bands, jobs[0].used.workers, jobs[0].used.threads, jobs[1].used.bands,
                jobs[1].used.workers, jobs[1].used.threads, jobs[2].used.bands, jobs[2].used.workers,
                jobs[2].used.threads, same ? "the same bytes" : "DIFFER", failed ? "; A JOB FAILED" : "");
    std::fflush(stdout);
  }
  std::printf("this machine now runs 8 threads of plain arithmetic %.1fx as fast as one\n", parallel_ceiling());
  std::printf("batch jobs: worst threadnc=8 over threadnc=1: %.2f\n", worst);
  if (chdir(old_dir.c_str()) != 0) return 1;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--batch") == 0) {
    const std::vector<Workload> loads = workloads();
    return batch_rows(loads.data(), static_cast<int>(loads.size()), argc > 2 ? argv[2] : nullptr,
                      argc > 3 ? argv[3] : "0.05");
  }
  g_batch_mode = 1;
  const std::string samples = VOXMIL_SAMPLES;
  g_controller.path = samples + "/nc/default_mill.ctl";
  g_machine.path = samples + "/pemba.mtl";
  g_tool_table.path = samples + "/atc.ttl";
  alloc_tool_arrays(200);
  if (read_controller_table() != 1 || read_machine_table() != 1 || read_tool_table() != 1) {
    std::fprintf(stderr, "the sample tables were not read\n");
    return 1;
  }
  // A quick look: only the 0.1 mm grid.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // --only WORD: the workloads whose name holds it, at 0.05 mm.
  const char* only = argc > 2 && std::strcmp(argv[1], "--only") == 0 ? argv[2] : nullptr;
  const int band_runs = only && argc > 3 && std::strcmp(argv[3], "--one-band") == 0 ? 1 : 4;
  g_whole = only && argc > 3 && std::strcmp(argv[3], "--fast") == 0;

  char dir_template[] = "/tmp/voxmil_program_bench_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 1;
  const std::vector<Workload> loads = workloads();
  // --programs DIR: only write the three programs there (to cut them elsewhere).
  if (argc > 2 && std::strcmp(argv[1], "--programs") == 0) {
    const char* names[] = {"pocket.nc", "surface.nc", "arcs.nc"};
    for (int i = 0; i < 3; ++i) {
      FILE* f = std::fopen((std::string(argv[2]) + "/" + names[i]).c_str(), "w");
      if (!f) return 1;
      std::fputs(loads[i].text.c_str(), f);
      std::fclose(f);
    }
    rmdir(dir);
    return 0;
  }
  double worst_speedup = 1e300, worst_over_stamp = 0.0;
  // The same over the pocket and the surface (the two workloads the speed
  // aims name), and the surface's one band over stamping.
  double named_speedup = 1e300, surface_over_stamp = 0.0;
  const int band_counts[] = {1, 2, 4, 8};
  for (const Workload& w : loads) {
    if (only && !std::strstr(w.name, only)) continue;
    const std::string path = std::string(dir) + "/program.nc";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    std::fputs(w.text.c_str(), f);
    std::fclose(f);
    for (double pitch : {0.1, 0.05}) {
      if (quick && pitch < 0.1) continue;
      if (only && pitch > 0.05) continue;
      double seconds[4] = {};
      uint64_t hash1 = 0;
      bool same = true;
      long steps = 0;
      for (int b = 0; b < band_runs; ++b) {
        g_record = b == 0;
        if (g_record) g_stamps.clear();
        // Best of two: other work on the machine only ever adds time.
        Run run = run_program(path, w.box, pitch, band_counts[b]);
        g_record = false;
        Run again = run_program(path, w.box, pitch, band_counts[b]);
        seconds[b] = std::min(run.seconds, again.seconds);
        if (b == 0) hash1 = run.hash, steps = run.steps;
        if (run.hash != hash1 || again.hash != hash1) same = false;
      }
      int64_t cells = 0;
      double stamp = stamp_seconds(w.box, pitch, cells);
      stamp = std::min(stamp, stamp_seconds(w.box, pitch, cells));
      if (band_runs == 1) {
        std::printf("%-26s grid %.2f: %ld steps; 1 band %.3f s; stamping %.3f s (one band %.2fx it); work %016llx\n",
                    w.name, pitch, steps, seconds[0], stamp, seconds[0] / stamp,
                    static_cast<unsigned long long>(hash1));
        std::fflush(stdout);
        continue;
      }
      if (g_whole) {
        // Whole moves: the stamping anchor and the cell rate (of the steps)
        // say nothing here.
        std::printf("%-26s grid %.2f, fast: %ld calls; 1 band %.3f s, 2 %.3f s, 4 %.3f s, 8 %.3f s; 8 over 1 "
                    "%.2fx; work %016llx%s\n",
                    w.name, pitch, steps, seconds[0], seconds[1], seconds[2], seconds[3], seconds[0] / seconds[3],
                    static_cast<unsigned long long>(hash1), same ? "" : "; GRIDS DIFFER BETWEEN BAND COUNTS");
        std::fflush(stdout);
        continue;
      }
      const double speedup = seconds[0] / seconds[3];
      const double over = seconds[0] / stamp;
      std::printf("%-26s grid %.2f: %ld steps; 1 band %.3f s, 2 %.3f s, 4 %.3f s, 8 %.3f s; 8 over 1 %.2fx; "
                  "%.1f M cells/s on 1, %.1f M on 8; stamping %.3f s (one band %.2fx it); work %016llx%s\n",
                  w.name, pitch, steps, seconds[0], seconds[1], seconds[2], seconds[3], speedup,
                  cells / seconds[0] * 1e-6, cells / seconds[3] * 1e-6, stamp, over, static_cast<unsigned long long>(hash1),
                  same ? "" : "; GRIDS DIFFER BETWEEN BAND COUNTS");
      std::fflush(stdout);
      if (pitch < 0.1 || quick) {
        worst_speedup = std::min(worst_speedup, speedup);
        worst_over_stamp = std::max(worst_over_stamp, over);
        if (&w != &loads[2]) named_speedup = std::min(named_speedup, speedup);
        if (&w == &loads[1]) surface_over_stamp = over;
      }
    }
  }
  std::printf("this machine now runs 8 threads of plain arithmetic %.1fx as fast as one\n", parallel_ceiling());
  std::remove((std::string(dir) + "/program.nc").c_str());
  rmdir(dir);
  if (band_runs > 1 && !g_whole) {
    if (!only)
      std::printf("pocket and surface: worst 8-band speed-up %.2f; surface, one band over stamping %.2f\n",
                  named_speedup, surface_over_stamp);
    std::printf("worst 8-band speed-up: %.2f; worst time over stamping: %.2f\n", worst_speedup, worst_over_stamp);
  }
  return 0;
}
