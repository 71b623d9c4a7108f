// Table reading, tool selection and arc boxes: what a table load, a tool
// change and a fast arc cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/command_line.h"
#include "common/arc_extents.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"

namespace {

// Three benchmarks work on tables from the samples folder, the fourth on computed arcs. Each table
// benchmark sets batch mode and its table's path in the globals before its loop, so it does not
// rely on another having run first.
const std::string kSamples = VOXMIL_SAMPLES;

void BM_ReadToolTable(benchmark::State& state) {
  g_batch_mode = 1;
  alloc_tool_arrays(200);
  g_tool_table.path = kSamples + "/atc.ttl";
  for (auto _ : state) benchmark::DoNotOptimize(read_tool_table());
}
BENCHMARK(BM_ReadToolTable);

void BM_ReadControllerTable(benchmark::State& state) {
  g_batch_mode = 1;
  g_controller.path = kSamples + "/hanuc.ctl";
  for (auto _ : state) benchmark::DoNotOptimize(read_controller_table());
}
BENCHMARK(BM_ReadControllerTable);

void BM_SelectEveryTool(benchmark::State& state) {
  g_batch_mode = 1;
  alloc_tool_arrays(200);
  g_tool_table.path = kSamples + "/atc.ttl";
  // Read once outside the loop, so only selection is timed. One iteration is 14 selections; divide
  // by 14 for one tool change.
  read_tool_table();
  for (auto _ : state)
    for (int n = 1; n <= 14; ++n) benchmark::DoNotOptimize(select_current_tool(n, 0, 0.5));
}
BENCHMARK(BM_SelectEveryTool);

void BM_ArcBoxes(benchmark::State& state) {
  const double c[3] = {0, 0, 0};
  double lo[3], hi[3];
  int k = 0;
  for (auto _ : state) {
    // Start angles run from 0 to 5.999 rad, nearly a full turn, so the 2 rad arcs begin in every
    // quadrant.
    const double a = 0.001 * (k++ % 6000);
    const double s[3] = {10 * std::cos(a), 10 * std::sin(a), 0}, e[3] = {10 * std::cos(a + 2), 10 * std::sin(a + 2), 1};
    extend_box_for_arc(0, 1, 2, 3, s, e, c, 10, 2.0, lo, hi);
    extend_box_for_tool_arc(2, s, e, c, 10, 2.0, 3, lo, hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
}
BENCHMARK(BM_ArcBoxes);

}  // namespace

BENCHMARK_MAIN();
