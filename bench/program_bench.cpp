// Whole programs cut headless the way a batch run cuts them: the interpreter
// hands out the moves, each move is walked in steps of one grid pitch and each
// step goes to cut_tool_step in result mode. Three generated workloads (a flat
// raster pocket, a ball on a sine surface, a ball finishing with arcs in all
// three planes), grids 0.1 and 0.05 mm, 1 and 8 bands.
//
// Beside each, a plain stamping loop lowers the cells under the tool's disc
// at every step to the tip height: the time the memory traffic of the same
// steps takes without any envelope. The grid, attributes and NC-line layer of
// every band count are compared with one band's.
//
// A shared machine's load changes within seconds, so the settings are not
// timed one after another: each repetition runs 1 band, 8 bands and the
// stamping loop in turn, and the lines give the medians of the times and of
// the per-repetition ratios (8 over 1, 1 band over stamping), and the
// processor time each setting took (all threads).
//
// The last line: worst 8-band speed-up: X; worst time over stamping: Y
// (over the workloads at 0.05 mm; the time is one band's). The line before
// it gives the same for the pocket and the surface alone, and the one before
// that how much faster eight threads of plain arithmetic run than one on the
// machine at that moment: on a shared machine the speed-ups are bounded by
// it.
//
//   program_bench [--quick | --only WORD [--one-band | --fast] | --programs DIR | --batch [WORD [PITCH]] [--repeat K]]
//                 [--reps N] [--bands LIST] [--grid PITCH]
//
// --quick: the 0.1 mm grid only; --only WORD: the workloads whose name holds
// WORD, at 0.05 mm (with --one-band: one band only, for profiling and
// before/after checks of the one-core path; with --fast: stepping and the
// fast run on 1 and 8 bands in turn, where the fast run hands the moves it
// takes whole to the whole-block cutter and starts no worker beforehand, and
// its blocks wait in queues for the bands as a fast result job's do);
// --programs DIR: writes the three programs there and ends. --reps N: N
// repetitions (5); --bands LIST: the band counts of each repetition instead
// (comma-separated, the first the reference), e.g. 1,8,12,15; --grid PITCH:
// with --only, that grid instead of 0.05 mm (e.g. 0.1 for the coarse grid's
// one-band path).
//
// --batch [WORD [PITCH]]: the pocket and the surface (or the workloads whose
// name holds WORD; "all" for all three) as a user's batch job: win_main with
// "-X6 -D(box) program" in a copy of the samples folder whose INI gives a grid
// and move pitch of 0.05 mm (or PITCH) and threadnc NO, 1, 8 or the sample
// INI's own value. Each repetition runs a job of each setting and one of the
// same block with an empty program on each setting (what every job costs
// besides its cut) in turn; each line gives the medians of the whole jobs' times (start-up,
// block, run and shutdown) and of the per-repetition speed-ups, the bands,
// workers and cutting threads the jobs used, and whether the works saved by
// one more job of each setting are the same bytes. --repeat K: each program's
// moves written K times over (the later passes over cut ground), a job K times
// as long, where the fixed costs of a batch start count for little.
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
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "tools/batch_job_folder.h"
#include "tools/motion_walk.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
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

// Processor seconds the process used so far (every thread, user and system):
// what spinning or waking workers cost shows here even where the wall clock
// is bounded by other load.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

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
  double cpu = 0.0;  // processor time of all the process's threads
  long steps = 0;
  int64_t queued_blocks = 0;  // whole blocks that waited in a queue
  uint64_t hash = 0;
};

// One setting of a repetition: the bands, and whether moves go whole as the
// fast run cuts them.
struct Setting {
  int bands;
  bool whole;
};

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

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
  // The walk's steps after a move's first follow one another, as the run
  // loop's do.
  g_step_of_same_move = step_no > 1 ? 1 : 0;
  cut_grid_step(prev, p, step_no);
  ++run.steps;
}

// Walks the current motion in steps of at most step_len.
void walk_motion(double step_len, Run& run) {
  walk_motion_steps(step_len, [&](const double* prev, const double* p, int i) { cut_step(prev, p, i, run); });
}

// A straight move walked by the run loop's own step walk, as a result run
// walks it (the move pitch is the grid's).
void walk_line(Run& run) {
  const double* f = g_tool_move.from;
  const double* t = g_tool_move.to;
  const double d[3] = {t[0] - f[0], t[1] - f[1], t[2] - f[2]};
  const double length = run_detail::move_length(true, d, g_tool_move);
  const int64_t n = run_detail::line_step_count(length);
  g_step_length = length / n;
  if (g_record) {
    const WorkGrid& g = g_work_grid;
    for (int64_t i = 1; i <= n; ++i) {
      double p[3];
      for (int a = 0; a < 3; ++a) p[a] = i == n ? t[a] : f[a] + i * (d[a] / n);
      g_stamps.push_back(Stamp{static_cast<float>(p[0] - g.origin_x), static_cast<float>(p[1] - g.origin_y),
                               static_cast<float>(p[2]), static_cast<float>(g_current_tool.cutting_radius)});
    }
  }
  run_detail::walk_steps(nullptr, false, n);
  run.steps += n;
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
  const double cpu0 = cpu_seconds();
  g_fast_run = g_whole ? 1 : 0;
  // As the fast run in result mode without sounds: blocks may wait for the
  // bands in queues.
  g_blocks_may_wait = g_whole ? 1 : 0;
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
        if (whole && cut_whole_block(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, 3) >= 0)
          ++run.steps;
        else if (!arc && !g_whole)
          walk_line(run);
        else
          walk_motion(pitch, run);
      }
      g_control_point = Vector{t[0], t[1], t[2]};
    }
    if (g_program_end == 2) break;
  }
  if (g_cut_band_count > 0) stop_cutter_threads();
  flush_cut_steps();
  run.queued_blocks = cutter_usage().queued_blocks;
  g_fast_run = 0;
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.cpu = cpu_seconds() - cpu0;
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

// The same for memory: a 100 mm square at 0.05 mm (heights, attributes and
// NC lines) lowered pass by pass as a D10 raster pocket lowers it, each
// row's stretch at a time, one thread on every row or each of eight on every
// eighth; medians of five interleaved runs. A cut made mostly of such rows
// gains at most about this much from eight bands.
double memory_ceiling() {
  constexpr int32_t n = 2001;
  const size_t cells = static_cast<size_t>(n) * n;
  std::vector<float> z(cells, 0.0f);
  std::vector<uint8_t> attr(cells, 0);
  std::vector<int32_t> line(cells, 0);
  auto lower = [&](int32_t lane, int32_t lanes, int32_t round) {
    const float h = -1.0f - static_cast<float>(round);
    for (int32_t pass = 0; pass < 20; ++pass) {
      const int32_t r0 = pass * 100, r1 = std::min(n - 1, r0 + 200);
      for (int32_t x0 = 0; x0 < n; x0 += 1024) {
        const int32_t x1 = std::min(n - 1, x0 + 1224);
        for (int32_t r = r0 + (lane - r0 % lanes + lanes) % lanes; r <= r1; r += lanes) {
          const size_t row = static_cast<size_t>(r) * n;
          for (int32_t c = x0; c <= x1; ++c)
            if (z[row + c] > h) z[row + c] = h, attr[row + c] |= 1, line[row + c] = pass + 1;
        }
      }
    }
  };
  std::vector<double> one, eight;
  for (int32_t round = 0; round < 10; ++round) {
    auto t0 = Clock::now();
    if (round % 2 == 0) {
      lower(0, 1, round);
    } else {
      std::vector<std::thread> threads;
      for (int32_t l = 0; l < 8; ++l) threads.emplace_back(lower, l, 8, round);
      for (std::thread& t : threads) t.join();
    }
    (round % 2 == 0 ? one : eight).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return median(one) / median(eight);
}

using batch_job_folder::read_file;
using batch_job_folder::set_ini_value;

// The value of key in the folder's INI, or empty.
std::string ini_value(const std::string& key) {
  const std::string ini = read_file("voxmil.ini");
  for (size_t at = 0; at < ini.size();) {
    const size_t end = std::min(ini.find('\n', at), ini.size());
    if (ini.compare(at, key.size() + 1, key + "=") == 0) {
      std::string v = ini.substr(at + key.size() + 1, end - at - key.size() - 1);
      if (!v.empty() && v.back() == '\r') v.pop_back();
      return v;
    }
    at = end + 1;
  }
  return "";
}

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
int batch_rows(const Workload* loads, int count, const char* only, const char* pitch, int reps) {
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
  // The sample INI's own value last: the bands a user's job gets.
  const std::string own = ini_value("threadnc");
  const std::string settings[] = {"NO", "1", "8", own.empty() ? "YES" : own};
  constexpr int kSettings = 4;
  double worst = 1e300;
  bool warm = false;
  for (int k = 0; k < count; ++k) {
    const Workload& w = loads[k];
    if (only ? std::strcmp(only, "all") != 0 && !std::strstr(w.name, only) : &w == &loads[2]) continue;
    std::ofstream("program.nc", std::ios::binary | std::ios::trunc) << w.text;
    char box[160];
    std::snprintf(box, sizeof box, "-D(%g,%g,%g,%g,%g,%g)", w.box[3], w.box[4], w.box[5], w.box[0], w.box[1],
                  w.box[2]);
    const std::string line = std::string("-X6 ") + box + " program.nc";
    // The first job of the process gets its grid from fresh pages, the ones
    // after it from the pages the job before freed: one job untimed.
    if (!warm) run_batch_job(line), warm = true;
    CutterUsage used[kSettings];
    std::vector<double> times[kSettings], fixed[kSettings], ratio[kSettings], cut_ratio[kSettings];
    bool failed = false;
    for (int rep = 0; rep < reps; ++rep) {
      double t[kSettings];
      for (int s = 0; s < kSettings; ++s) {
        set_ini_value("threadnc", settings[s]);
        const BatchJob job = run_batch_job(line);
        failed |= job.code != 0;
        t[s] = job.seconds;
        times[s].push_back(job.seconds);
        used[s] = job.used;
      }
      // The block is made on the bands' threads too: each setting's empty
      // job is what its own jobs cost besides the cut.
      double empty[kSettings];
      for (int s = 0; s < kSettings; ++s) {
        set_ini_value("threadnc", settings[s]);
        empty[s] = run_batch_job(std::string("-X6 ") + box + " empty.nc").seconds;
        fixed[s].push_back(empty[s]);
      }
      for (int s = 0; s < kSettings; ++s) {
        ratio[s].push_back(t[1] / t[s]);
        cut_ratio[s].push_back((t[1] - empty[1]) / (t[s] - empty[s]));
      }
    }
    std::string works[kSettings];
    for (int s = 0; s < kSettings; ++s) {
      set_ini_value("threadnc", settings[s]);
      std::remove("work.dmf");
      failed |= run_batch_job(std::string("-X6 ") + box + " -O work.dmf program.nc").code != 0;
      works[s] = read_file("work.dmf");
    }
    set_ini_value("threadnc", own);
    bool same = works[0].size() > 1000;
    for (int s = 1; s < kSettings; ++s) same = same && works[s] == works[0];
    const double speedup = median(ratio[2]);
    worst = std::min(worst, speedup);
    std::printf("%-26s grid %s, batch job (medians of %d interleaved runs): threadnc=NO %.3f s, 1 %.3f s, 8 %.3f s, "
                "%s (the INI's) %.3f s (empty program on 1 %.3f s, on 8 %.3f s); 8 over 1 %.2fx, the cut alone %.2fx; %s over 1 %.2fx, "
                "the cut alone %.2fx; 1 over NO %.2fx; bands/workers/cutting threads",
                w.name, pitch, reps, median(times[0]), median(times[1]), median(times[2]), settings[3].c_str(),
                median(times[3]), median(fixed[1]), median(fixed[2]), speedup, median(cut_ratio[2]), settings[3].c_str(),
                median(ratio[3]), median(cut_ratio[3]), 1.0 / median(ratio[0]));
    for (int s = 0; s < kSettings; ++s)
      std::printf(" %s %d/%d/%d", settings[s].c_str(), used[s].bands, used[s].workers, used[s].threads);
    std::printf("; saved works %s%s\n", same ? "the same bytes" : "DIFFER", failed ? "; A JOB FAILED" : "");
    std::fflush(stdout);
  }
  std::printf("this machine now runs 8 threads of plain arithmetic %.1fx as fast as one, and lowers a pocket's rows "
              "at 0.05 mm on 8 threads %.1fx as fast as on one\n",
              parallel_ceiling(), memory_ceiling());
  std::printf("batch jobs: worst threadnc=8 over threadnc=1: %.2f\n", worst);
  if (chdir(old_dir.c_str()) != 0) return 1;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--batch") == 0) {
    const std::vector<Workload> loads = workloads();
    const char* word = nullptr;
    const char* pitch = "0.05";
    int reps = 3;
    int repeat = 1;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
        reps = std::max(1, std::atoi(argv[++i]));
      } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
        repeat = std::max(1, std::atoi(argv[++i]));
      } else if (!word) {
        word = argv[i];
      } else {
        pitch = argv[i];
      }
    }
    if (repeat > 1) {
      // A job `repeat` times as long: the moves from the first rapid to the
      // end written again and again, the later passes over cut ground.
      std::vector<Workload> longer = loads;
      for (Workload& w : longer) {
        const size_t from = w.text.find("G00 X"), to = w.text.rfind("M30");
        if (from == std::string::npos || to == std::string::npos || to < from) continue;
        const std::string moves = w.text.substr(from, to - from);
        std::string text = w.text.substr(0, to);
        for (int r = 1; r < repeat; ++r) text += moves;
        w.text = text + w.text.substr(to);
      }
      return batch_rows(longer.data(), static_cast<int>(longer.size()), word, pitch, reps);
    }
    return batch_rows(loads.data(), static_cast<int>(loads.size()), word, pitch, reps);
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
  const bool one_band = only && argc > 3 && std::strcmp(argv[3], "--one-band") == 0;
  const bool fast = only && argc > 3 && std::strcmp(argv[3], "--fast") == 0;
  // What each repetition runs, in this order; the first is what the others
  // are compared with.
  std::vector<Setting> settings;
  if (one_band)
    settings = {{1, false}};
  else if (fast)
    settings = {{1, false}, {1, true}, {8, false}, {8, true}};
  else
    settings = {{1, false}, {8, false}};
  int reps = 5;
  double only_grid = 0.05;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--grid") == 0 && std::atof(argv[i + 1]) > 0.0) only_grid = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--bands") == 0) {
      settings.clear();
      for (const char* p = argv[i + 1]; *p;) {
        char* end = nullptr;
        const long b = std::strtol(p, &end, 10);
        if (end == p || b < 0) break;
        settings.push_back({static_cast<int>(b), false});
        p = *end == ',' ? end + 1 : end;
      }
      if (settings.empty()) settings = {{1, false}};
    }
  }
  int eight = -1;
  for (int k = 0; k < static_cast<int>(settings.size()); ++k)
    if (settings[k].bands == 8 && !settings[k].whole && !fast && settings[0].bands == 1) eight = k;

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
  for (const Workload& w : loads) {
    if (only && !std::strstr(w.name, only)) continue;
    const std::string path = std::string(dir) + "/program.nc";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 1;
    std::fputs(w.text.c_str(), f);
    std::fclose(f);
    const std::vector<double> pitches = only ? std::vector<double>{only_grid} : std::vector<double>{0.1, 0.05};
    for (double pitch : pitches) {
      if (quick && pitch < 0.1) continue;
      // One untimed run on one band records the steps the stamping loop
      // replays (and makes the process's pages resident).
      g_record = true;
      g_stamps.clear();
      g_whole = false;
      const Run first = run_program(path, w.box, pitch, 1);
      g_record = false;
      const uint64_t hash1 = first.hash;
      bool same = true;
      // Each repetition runs every setting once in turn: a change of the
      // machine's load then falls on all of them alike, and the medians and
      // the per-repetition ratios leave the odd slow run out.
      const int n = static_cast<int>(settings.size());
      std::vector<std::vector<double>> seconds(n), cpu(n);
      std::vector<double> stamp, over, ratio;
      std::vector<std::vector<double>> ratios(n);
      int64_t cells = 0;
      long calls = 0;
      int64_t queued = 0;
      uint64_t fast_hash = 0;
      for (int rep = 0; rep < reps; ++rep) {
        std::vector<double> t(n);
        for (int k = 0; k < n; ++k) {
          g_whole = settings[k].whole;
          const Run run = run_program(path, w.box, pitch, settings[k].bands);
          t[k] = run.seconds;
          seconds[k].push_back(run.seconds);
          cpu[k].push_back(run.cpu);
          if (run.hash != hash1 && !settings[k].whole) same = false;
          if (settings[k].whole) {
            calls = run.steps;
            queued = run.queued_blocks;
            // Every fast run leaves the same work, whatever its bands.
            if (fast_hash == 0) fast_hash = run.hash;
            if (run.hash != fast_hash) same = false;
          }
        }
        g_whole = false;
        const double s = stamp_seconds(w.box, pitch, cells);
        stamp.push_back(s);
        over.push_back(t[0] / s);
        for (int k = 0; k < n; ++k) {
          // A fast run against stepping on its own band count.
          int ref = 0;
          for (int j = 0; j < n; ++j)
            if (settings[k].whole && !settings[j].whole && settings[j].bands == settings[k].bands) ref = j;
          ratios[k].push_back(settings[k].whole ? t[k] / t[ref] : t[0] / t[k]);
        }
      }
      std::string row;
      char buf[200];
      for (int k = 0; k < n; ++k) {
        if (settings[k].whole)
          std::snprintf(buf, sizeof buf, "%sfast run on %d %.3f s (%.2fx the time of stepping on %d)", k ? ", " : "",
                        settings[k].bands, median(seconds[k]), median(ratios[k]), settings[k].bands);
        else if (k == 0)
          std::snprintf(buf, sizeof buf, "%d band%s %.3f s (CPU %.3f s)", settings[k].bands,
                        settings[k].bands == 1 ? "" : "s", median(seconds[k]), median(cpu[k]));
        else
          std::snprintf(buf, sizeof buf, ", %d %.3f s (%.2fx, CPU %.3f s)", settings[k].bands, median(seconds[k]),
                        median(ratios[k]), median(cpu[k]));
        row += buf;
      }
      const double stamp_median = median(stamp), over_median = median(over);
      std::printf("%-26s grid %.2f: %ld steps; %s; %.1f M cells/s on %d; stamping %.3f s (the first %.2fx it); "
                  "medians of %d interleaved runs; work %016llx%s%s\n",
                  w.name, pitch, first.steps, row.c_str(), cells / median(seconds[0]) * 1e-6, settings[0].bands,
                  stamp_median, over_median, reps, static_cast<unsigned long long>(hash1),
                  same ? "" : "; GRIDS DIFFER BETWEEN BAND COUNTS",
                  calls ? (" (" + std::to_string(calls) + " cutter calls in the fast run, " + std::to_string(queued) +
                           " blocks of them queued, its work " + hex(fast_hash) + ")")
                              .c_str()
                        : "");
      std::fflush(stdout);
      if (eight >= 0 && (pitch < 0.1 || quick)) {
        const double speedup = median(ratios[eight]);
        worst_speedup = std::min(worst_speedup, speedup);
        worst_over_stamp = std::max(worst_over_stamp, over_median);
        if (&w != &loads[2]) named_speedup = std::min(named_speedup, speedup);
        if (&w == &loads[1]) surface_over_stamp = over_median;
      }
    }
  }
  std::printf("this machine now runs 8 threads of plain arithmetic %.1fx as fast as one, and lowers a pocket's rows "
              "at 0.05 mm on 8 threads %.1fx as fast as on one\n",
              parallel_ceiling(), memory_ceiling());
  std::remove((std::string(dir) + "/program.nc").c_str());
  rmdir(dir);
  if (eight >= 0) {
    if (!only)
      std::printf("pocket and surface: worst 8-band speed-up %.2f; surface, one band over stamping %.2f\n",
                  named_speedup, surface_over_stamp);
    std::printf("worst 8-band speed-up: %.2f; worst time over stamping: %.2f\n", worst_speedup, worst_over_stamp);
  }
  return 0;
}
