// Peak memory of the mesh exports for a 4000 x 4000 work.
//
// Each export is written to a file in TMPDIR (or /tmp) once; what is measured
// is how far the process's peak resident size rises above what it held
// before the export (the work itself is allocated first). The exports write
// as they go, so the rise stays at a few rows whatever the work's size;
// "file_MiB" shows how much was written for it.
//
// The work is a flat top with a groove every 64 columns and a slope along Y,
// so the merged top faces give a file of a few hundred MiB rather than the
// several GiB a work shaped in every cell would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/files.h"
#include "settings/settings.h"
#include "workmodel/mesh_export.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

constexpr int32_t kSide = 4000;

std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/voxmil-export-bench-" + std::to_string(getpid()) + "-" + name;
}

// Makes the peak resident size start again from what is resident now.
bool reset_peak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool make_work() {
  reset_work_grid();
  g_settings.dmf_data.backup_enabled = 0;
  g_settings.dmf_data.nc_search_enabled = 0;
  g_settings.dmf_data.share_mode = 0;
  WorkGrid& g = g_work_grid;
  g.nx = g.ny = kSide;
  g.pitch = 0.1;
  g.origin_x = g.origin_y = 0.0;
  g.bottom_z = g.lowest_z = 0.0;
  g.top_z = 40.0;
  derive_work_lattice();
  if (!alloc_work_grids(1)) return false;
  g.allocated = 1;
  g.state = WORK_SHAPED;
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 0; c < g.nx; ++c)
      g.z[static_cast<size_t>(r) * g.nx + c] = (c % 64 == 32) ? 20.0f : 30.0f + static_cast<float>(r % 100) * 0.05f;
  std::memset(g.attr, 0, g.cell_count);
  return true;
}

void BM_ExportPeakMemory(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  if (!make_work()) {
    state.SkipWithError("no memory for the work");
    return;
  }
  const std::string path = bench_path("work.out");
  int64_t rise_kib = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!reset_peak()) {
      state.SkipWithError("the peak resident size cannot be reset (/proc/self/clear_refs)");
      break;
    }
    const int64_t before = read_proc_number("/proc/self/status", "VmRSS");
    const int written = kind == EXPORT_VRML_ELEVATION ? export_work_elevation_grid(path.c_str())
                                                      : export_work_mesh(path.c_str(), kind);
    const int64_t peak = read_proc_number("/proc/self/status", "VmHWM");
    if (!written) {
      state.SkipWithError("the export failed");
      break;
    }
    rise_kib = peak - before;
    bytes = get_file_size(path.c_str());
  }
  std::remove(path.c_str());
  state.counters["peak_rise_MiB"] = static_cast<double>(rise_kib) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["work_MiB"] = static_cast<double>(estimate_work_memory()) / (1024.0 * 1024.0);
  reset_work_grid();
}
BENCHMARK(BM_ExportPeakMemory)
    ->ArgName("kind")
    ->Arg(EXPORT_STL_TEXT)
    ->Arg(EXPORT_STL_BINARY_LE)
    ->Arg(EXPORT_VRML_FACES)
    ->Arg(EXPORT_VRML_ELEVATION)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
