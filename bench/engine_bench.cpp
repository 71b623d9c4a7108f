// Cell updates per second of cut_tool_step for a 10 mm ball and a 10 mm flat
// end mill at pitches 0.05 and 0.01 mm, on 1 to 16 bands, beside a plain loop
// that lowers the same cells to a constant (the memory limit of the machine).
// The last line gives the ratio of the two per core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/control_point.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/engine_internal.h"
#include "engine/fast_cutter.h"
#include "records/run_state.h"
#include "nc/motion.h"
#include "tables/current_tool.h"
#include "workmodel/work_grid.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 10 mm ball or flat end mill as the current-tool derivation leaves it.
void make_tool(bool ball) {
  CurrentTool& t = g_current_tool;
  t = CurrentTool();
  const double h = 5.0;
  t.tool.defined = 1;
  t.tool.diameter = 10.0f;
  t.tool.corner_radius = ball ? 5.0f : 0.0f;
  t.tool.flute_length = 30.0f;
  t.corner_r = t.tool.corner_radius;
  t.corner_r2 = t.corner_r * t.corner_r;
  t.corner_centre_offset = ball ? 0.0 : h;
  t.corner_centre_height = t.corner_r;
  t.bottom_r2 = ball ? 0.0 : h * h;
  t.cutting_radius = t.outer_radius = t.check_radius = h;
  t.corner_end_r2 = t.side_r2 = t.neck_r2 = t.envelope_r2 = h * h;
  t.side_offset = t.corner_centre_height;
  t.cut_color_code = 2;
}

struct Grid {
  int32_t n = 0;
  double pitch = 0.0;
  std::vector<float> z;
  std::vector<uint8_t> attr;
  std::vector<int32_t> line;
  // The cells under the tool: per row, the first and last column.
  std::vector<std::pair<int32_t, int32_t>> spans;
  int64_t cells = 0;

  explicit Grid(double pitch_) : pitch(pitch_) {
    n = static_cast<int32_t>(std::lround(11.0 / pitch)) + 1;
    z.assign(static_cast<size_t>(n) * n, 100.0f);
    attr.assign(z.size(), 0);
    line.assign(z.size(), 0);
    g_work_grid.nx = g_work_grid.ny = n;
    g_work_grid.pitch = pitch;
    g_work_grid.cell_area = pitch * pitch;
    g_work_grid.top_z = 100.0;
    const double c = 5.5;
    spans.assign(n, {1, 0});
    for (int32_t r = 0; r < n; ++r) {
      double dy = c - r * pitch;
      if (dy * dy > 25.0) continue;
      double a = std::sqrt(25.0 - dy * dy);
      int32_t c0 = static_cast<int32_t>(std::ceil((c - a) / pitch - 1e-9));
      int32_t c1 = static_cast<int32_t>(std::floor((c + a) / pitch + 1e-9));
      spans[r] = {c0, c1};
      cells += c1 - c0 + 1;
    }
  }
};

std::map<std::string, double> g_rates;  // cell updates per second

std::string key(bool ball, double pitch, int bands) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s/%.2f/%d", ball ? "ball" : "flat", pitch, bands);
  return buf;
}

void BM_CutToolStep(benchmark::State& state) {
  const bool ball = state.range(0) != 0;
  const double pitch = state.range(1) / 100.0;
  const int bands = static_cast<int>(state.range(2));
  Grid g(pitch);
  make_tool(ball);
  g_check_modes = CheckModes();
  g_check_modes.rapid = 0;
  g_check_modes.arbor = 0;
  g_motion.type = 1;
  g_motion.feed = 1000.0;
  g_plane_code = 17;
  allocate_cut_bands(bands);
  if (bands > 1) start_cutter_threads();
  double tip = 99.0;
  int64_t steps = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    // Each step plunges a little deeper, so every cell under the tool is
    // lowered again.
    tip -= 0.001;
    g_control_point = {5.5, 5.5, tip};
    g_step_start_point[0] = g_step_start_point[1] = 5.5;
    g_step_start_point[2] = tip + 0.001;
    g_step_position[0] = g_step_position[1] = 5.5;
    g_step_position[2] = tip;
    auto t0 = Clock::now();
    // RUN_RESULT: the cells are not reprojected (the view's share of a step
    // is measured by the view's own bench).
    cut_tool_step(g.z.data(), g.attr.data(), g.line.data(), g.n, g.n, g.n - 1, g.n - 1, pitch, pitch * pitch, 3,
                  0, 0.0, 0.0, -0.001);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++steps;
  }
  stop_cutter_threads();
  const double rate = steps * static_cast<double>(g.cells) / seconds;
  g_rates[key(ball, pitch, bands)] = rate;
  state.counters["cells/s"] = rate;
  state.counters["cells/step"] = static_cast<double>(g.cells);
}

void BM_PlainLower(benchmark::State& state) {
  const double pitch = state.range(0) / 100.0;
  Grid g(pitch);
  float level = 99.0f;
  int64_t steps = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    level -= 0.001f;
    auto t0 = Clock::now();
    for (int32_t r = 0; r < g.n; ++r) {
      float* row = g.z.data() + static_cast<size_t>(r) * g.n;
      for (int32_t c = g.spans[r].first; c <= g.spans[r].second; ++c) row[c] = level;
    }
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++steps;
  }
  const double rate = steps * static_cast<double>(g.cells) / seconds;
  g_rates[key(false, pitch, 0)] = rate;
  state.counters["cells/s"] = rate;
}

void cut_args(benchmark::internal::Benchmark* b) {
  for (int ball : {1, 0})
    for (int pitch : {5, 1})
      for (int bands : {1, 2, 4, 8, 16}) b->Args({ball, pitch, bands});
}

// The fast run's whole-block cutter on a 10 mm move of the 10 mm tool at
// pitch 0.01 mm (a slot of about a million cells): a level line (0), a level
// G17 half circle (1) and a ball ramp (2).
void BM_WholeBlock(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Grid g(0.01);
  g.z.assign(static_cast<size_t>(g.n) * g.n, 100.0f);
  make_tool(kind == 2);
  g_check_modes = CheckModes();
  g_check_modes.rapid = 0;
  g_check_modes.arbor = 0;
  g_plane_axes = PlaneAxes{};
  g_plane_code = 17;
  g_fast_run = 1;
  double tip = 99.0;
  int64_t cells = 0;
  for (auto _ : state) {
    tip -= 0.001;  // every cell is lowered again
    g_motion = NcMotion();
    g_motion.type = kind == 1 ? 3 : 1;
    g_motion.feed = 1000.0;
    if (kind == 1) {
      g_motion.start_radius = g_motion.end_radius = 0.5;
      g_motion.sweep = 3.14159265358979;
      g_motion.start_dir[0] = 1.0;
      const double from[3] = {6.0, 5.5, tip}, to[3] = {5.0, 5.5, tip}, centre[3] = {5.5, 5.5, tip};
      std::copy(from, from + 3, g_tool_move.from);
      std::copy(to, to + 3, g_tool_move.to);
      std::copy(centre, centre + 3, g_tool_move.centre);
    } else {
      const double from[3] = {0.5, 5.5, tip + (kind == 2 ? 0.5 : 0.0)}, to[3] = {10.5, 5.5, tip};
      std::copy(from, from + 3, g_tool_move.from);
      std::copy(to, to + 3, g_tool_move.to);
    }
    cut_whole_block(g.z.data(), g.attr.data(), g.line.data(), g.n, g.n, g.n - 1, g.n - 1, 0.01, 3);
  }
  g_fast_run = 0;
  for (float h : g.z) cells += h < 100.0f;
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeBlock)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_CutToolStep)->Apply(cut_args)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLower)->Arg(5)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string last = "ratio per core (cut / plain loop):";
  for (int ball : {1, 0})
    for (int pitch : {5, 1}) {
      const double p = pitch / 100.0;
      auto plain = g_rates.find(key(false, p, 0));
      auto one = g_rates.find(key(ball, p, 1));
      if (plain == g_rates.end() || one == g_rates.end()) continue;
      char buf[160];
      std::snprintf(buf, sizeof buf, " %s %.2f:", ball ? "ball" : "flat", p);
      last += buf;
      for (int bands : {1, 2, 4, 8, 16}) {
        auto it = g_rates.find(key(ball, p, bands));
        if (it == g_rates.end()) continue;
        std::snprintf(buf, sizeof buf, " %dx%.2f", bands, it->second / bands / plain->second);
        last += buf;
      }
      auto eight = g_rates.find(key(ball, p, 8));
      if (eight != g_rates.end()) {
        std::snprintf(buf, sizeof buf, " (8 bands %.1fx one);", eight->second / one->second);
        last += buf;
      }
    }
  std::printf("%s\n", last.c_str());
  return 0;
}
