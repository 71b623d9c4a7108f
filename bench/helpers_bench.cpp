// Speed of the table-line parse helpers.
#include <benchmark/benchmark.h>

#include "common/text_parse.h"

// Parses three floats from one table line; pos starts afresh at the '=' (index 4), and the sum
// uses all three so none is optimized away.
static void BM_ReadFloatsAfterCommas(benchmark::State& state) {
  const char* line = "T12 = 10.0, 5.5, 30.25, 0.5, 120.0, 45.0\n";
  for (auto _ : state) {
    int pos = 4;
    float a, b, c;
    read_float_at(pos, line, a);
    read_float_after_comma(pos, line, b);
    read_float_after_comma(pos, line, c);
    benchmark::DoNotOptimize(a + b + c);
  }
}
BENCHMARK(BM_ReadFloatsAfterCommas);

BENCHMARK_MAIN();
