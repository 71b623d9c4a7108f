// Compensated contours, transforms and drilling through the motion generator:
// a generated program of 200,000 contour blocks under G41 (lines and arcs,
// every corner joined) with coordinate rotation and mirror in force, run with
// PRE READ off and on; and an incremental drilling cycle of 100,000 holes.
// The last line is blocks per second of the compensated run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/nc/nc_run.h"
#include "tables/controller_table.h"

namespace {

constexpr int32_t kBlocks = 200000;
double g_blocks_per_second = 0;
std::string g_contour, g_drill;

std::string temp_file() {
  char name[] = "/tmp/nc_comp_bench_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  return name;
}

void write_programs() {
  g_contour = temp_file();
  if (FILE* f = std::fopen(g_contour.c_str(), "w")) {
    std::fputs("G90 G17 G00 X-10. Y-10. Z5.\nG68 X0 Y0 R30.\nG51.1 X0\nG01 Z-1. F1000\nG41 D1 X0 Y0\n", f);
    // A staircase of lines and quarter arcs: outer and inner corners alternate.
    double x = 0, y = 0;
    for (int32_t i = 0; i < kBlocks; i++) {
      switch (i % 4) {
        case 0: y += 10; std::fprintf(f, "G01 Y%.3f\n", y); break;
        case 1: std::fprintf(f, "G02 X%.3f Y%.3f R5.\n", x + 5, y + 5); x += 5; y += 5; break;
        case 2: x += 10; std::fprintf(f, "G01 X%.3f\n", x); break;
        default: std::fprintf(f, "G01 X%.3f Y%.3f\n", x + 3, y - 12); x += 3; y -= 12; break;
      }
    }
    std::fputs("G01 G40 X-10. Y-10.\nG69\nG50.1 X0\nM30\n", f);
    std::fclose(f);
  }
  g_drill = temp_file();
  if (FILE* f = std::fopen(g_drill.c_str(), "w")) {
    std::fputs("G90 G00 X0 Y0 Z10.\nG91 G99 G83 X1. R-8. Z-6. Q1. K100000 F300\nG80\nM30\n", f);
    std::fclose(f);
  }
}

void set_tables(int32_t pre_read) {
  g_controller = ControllerTable{};
  g_tool_offsets = ToolOffsetMemory{};
  g_tool_offsets.d_geometry[1] = 2;
  g_controller.pre_read = pre_read;
}

void BM_CompensatedContour(benchmark::State& state) {
  set_tables(static_cast<int32_t>(state.range(0)));
  int64_t blocks = 0, motions = 0;
  for (auto _ : state) {
    NcRunResult r = run_nc_program(g_contour.c_str(), [&](const NcMotion& m) { benchmark::DoNotOptimize(m.end[0]); });
    blocks += g_nc_line;
    motions += r.motions;
  }
  state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  state.counters["motions"] = static_cast<double>(motions) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompensatedContour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrillingRepeat(benchmark::State& state) {
  set_tables(0);
  int64_t motions = 0;
  for (auto _ : state) {
    NcRunResult r = run_nc_program(g_drill.c_str(), [&](const NcMotion& m) { benchmark::DoNotOptimize(m.end[0]); });
    motions += r.motions;
  }
  state.counters["motions_per_second"] = benchmark::Counter(static_cast<double>(motions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrillingRepeat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  write_programs();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // One timed run for the summary line.
  set_tables(0);
  const auto t0 = std::chrono::steady_clock::now();
  NcRunResult r = run_nc_program(g_contour.c_str(), [](const NcMotion& m) { benchmark::DoNotOptimize(m.end[0]); });
  if (r.alarm) std::printf("alarm %d at line %d\n", r.alarm, r.alarm_line);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_blocks_per_second = s > 0 ? g_nc_line / s : 0;
  unlink(g_contour.c_str());
  unlink(g_drill.c_str());
  std::printf("compensated blocks per second: %.0f\n", g_blocks_per_second);
  return 0;
}
