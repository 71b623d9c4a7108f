// Check-run throughput: a generated program of 500,000 blocks (lines with
// corners and collinear runs, arcs crossing quadrants, rapids, dwells, tool
// words) through run_data_check. The last line is blocks per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "nc_bench_common.h"

#include "nc/check_run.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "settings/settings.h"
#include "tables/controller_table.h"

namespace {

// Exact line count of the program: 5 opening lines, the loop up to 499,998, then M30 and the
// closing %.
constexpr int32_t kBlocks = 500000;
std::string g_path;

void write_program() {
  FILE* f = create_bench_program("ncout_bench", g_path);
  if (!f) return;
  std::fputs("%\nO2000 (CHECK BENCH)\nG90 G54 G17 G40 G49 G80\nS8000 M03\nG00 X0 Y0 Z10.\n", f);
  int32_t written = 5;
  for (int32_t i = 0; written < kBlocks - 2; i++) {
    const double x = (i % 300) * 0.4;
    const double y = (i % 113) * 0.3;
    switch (i % 8) {
      case 0: std::fprintf(f, "G01 X%.3f Y%.3f Z-1. F1500\n", x, y); break;
      // G01, Y and Z carry over from case 0, so i = 0, 1, 2 give X0, X2.4 and X4.8 at Y0, one
      // straight line.
      case 1: std::fprintf(f, "X%.3f\n", x + 2.0); break;                 // collinear run
      case 2: std::fprintf(f, "X%.3f\n", x + 4.0); break;
      case 3: std::fprintf(f, "Y%.3f F900\n", y + 3.0); break;           // corner, feed change
      case 4: std::fprintf(f, "G02 X%.3f Y%.3f I3. J0\n", x + 10.0, y + 3.0); break;
      case 5: std::fprintf(f, "G03 X%.3f Y%.3f R5.\n", x + 4.0, y); break;
      // G00 lifts the tool from the Z-1. of case 0 and stays in force until that case writes G01
      // again in the next round.
      case 6: std::fprintf(f, "G00 Z5.\n"); break;
      default: std::fprintf(f, "G04 P0.1\n"); break;
    }
    written++;
  }
  std::fputs("M30\n%\n", f);
  std::fclose(f);
}

void BM_CheckRun(benchmark::State& state) {
  g_controller = ControllerTable{};
  g_controller.eor = '%';
  g_controller.decimal_point = 3;
  g_settings.define.progress_bar = 0;
  // Assigned here because g_path is filled by write_program just before the benchmarks run;
  // run_data_check takes no argument, so its input is set up through globals.
  g_nc_path = g_path;
  int64_t blocks = 0;
  for (auto _ : state) {
    g_check_run_mode = 1;
    run_data_check();
    g_check_run_mode = 0;
    blocks += g_check_result.line_count;
    benchmark::DoNotOptimize(g_check_result.time2);
  }
  state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  // Read once after the loop, so this is the time found by the last pass, while blocks adds up
  // over all passes.
  state.counters["machining_s"] = g_check_result.time1 + g_check_result.time2;
}

}  // namespace

BENCHMARK(BM_CheckRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) { return run_rate_benchmarks(argc, argv, write_program, g_path); }
