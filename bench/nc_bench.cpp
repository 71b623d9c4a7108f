// Motion generator throughput: a generated program of 1,000,000 blocks
// (lines, arcs in all three planes, modal words, comments) run through
// next_motion as the run loop calls it. The last line is blocks per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "nc_bench_common.h"

#include "../tests/nc/nc_run.h"
#include "tables/controller_table.h"

namespace {

constexpr int32_t kBlocks = 1000000;
std::string g_path;

void write_program() {
  FILE* f = create_bench_program("nc_bench", g_path);
  if (!f) return;
  std::fputs("%\nO1000 (BENCH)\nG90 G54 G17 G40 G49 G80\nT1 M06\nS12000 M03\nG00 X0 Y0 Z10.\n", f);
  int32_t written = 6;
  for (int32_t i = 0; written < kBlocks - 2; i++) {
    double x = (i % 200) * 0.5;
    double y = (i % 97) * 0.25;
    switch (i % 10) {
      case 0: std::fprintf(f, "N%d G01 X%.3f Y%.3f Z-1.5 F1200\n", i, x, y); break;
      case 1: std::fprintf(f, "G17 G02 X%.3f Y%.3f I5. J0\n", x + 10.0, y); break;
      case 2: std::fprintf(f, "G03 X%.3f Y%.3f R5.\n", x, y); break;
      // Cases 3 and 4 leave G18 and G19 in force, so case 5 has to name G17 again before the XY
      // moves that follow.
      case 3: std::fprintf(f, "G18 G02 X%.3f Z-2. I2.5 K0 (ZX arc)\n", x + 5.0); break;
      case 4: std::fprintf(f, "G19 G03 Y%.3f Z-1.5 J2. K0.5\n", y + 4.0); break;
      case 5: std::fprintf(f, "G17 G01 X%.4f Y%.4f\n", x, y + 1.0); break;
      case 6: std::fprintf(f, "X%d Y%d\n", 1000 * (i % 50), 500 * (i % 30)); break;
      case 7: std::fprintf(f, "G91 G01 X0.1 Y-0.1 F%d\n", 800 + i % 400); break;
      // G91 makes coordinates incremental; the G90 in case 8 must follow, or the next round's
      // absolute positions would be read as distances.
      case 8: std::fprintf(f, "G90 G00 Z5. M08\n"); break;
      default: std::fprintf(f, "G01 Z-1.5 S%d (plunge)\n", 10000 + i % 5000); break;
    }
    written++;
  }
  std::fputs("M09\nM30\n%\n", f);
  std::fclose(f);
}

void BM_MotionGenerator(benchmark::State& state) {
  g_controller = ControllerTable{};
  g_controller.eor = '%';
  int64_t blocks = 0;
  int64_t motions = 0;
  for (auto _ : state) {
    NcRunResult r = run_nc_program(g_path.c_str(), [&](const NcMotion& m) { benchmark::DoNotOptimize(m.end[0]); });
    blocks += g_nc_line;
    motions += r.motions;
  }
  // kIsRate divides the sum over all passes by the elapsed time, which UseRealTime makes wall
  // time; motions is instead an average per pass.
  state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  state.counters["motions"] = static_cast<double>(motions) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_MotionGenerator)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// g_path goes by reference because it is still empty here; write_program fills it before the
// benchmarks run.
int main(int argc, char** argv) { return run_rate_benchmarks(argc, argv, write_program, g_path); }
