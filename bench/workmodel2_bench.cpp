// STL import, mesh export and the grid offset.
//
// The import reads a terrain of 2 x 300 x 300 facets (binary and text) into
// a work at pitch 0.25 (1201 x 1201 nodes); the offset runs a ball of 3 mm
// over a 1000 x 1000 work at pitch 0.5 with 0, 1, 4 and 8 worker bands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "settings/settings.h"
#include "workmodel/grid_offset.h"
#include "workmodel/mesh_export.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

// Times mesh import, the ball offset and mesh export on one shared formula, terrain, which feeds
// both the generated STL files and the directly filled work. Each benchmark resets the global
// settings, builds or imports g_work_grid, and releases it at its end, so the next starts from an
// empty grid. The STL files are written by the first import that runs and stay on disk until main
// removes them; their names hold the process id, so main can form the same paths again.
std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/voxmil-bench2-" + std::to_string(getpid()) + "-" + name;
}

// Heights stay between 6 and 14, inside the 0 to 20 range that make_offset_work gives its work.
float terrain(double x, double y) { return static_cast<float>(10 + 4 * std::sin(x * 0.1) * std::cos(y * 0.13)); }

// Lowest byte first whatever the host's byte order, as binary STL needs: 180000 (0x2BF20) becomes
// 20 BF 02 00.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Writes the terrain as binary and text STL once.
void make_meshes(const std::string& bin, const std::string& text) {
  constexpr int kCells = 300;
  constexpr double kStep = 1.0;
  std::string b(80, ' ');
  put32(b, 2 * kCells * kCells);
  std::string t = "solid terrain\n";
  char line[160];
  // Appends one facet to both meshes. The binary record is 12 bytes of zero normal, 36 of vertices
  // and 2 of attributes, 50 in all, so 180000 facets after the 84 leading bytes make 9,000,084
  // bytes.
  auto facet = [&](const double p[9]) {
    for (int i = 0; i < 3; ++i) put32(b, 0);
    for (int i = 0; i < 9; ++i) {
      float f = static_cast<float>(p[i]);
      uint32_t w;
      std::memcpy(&w, &f, 4);
      put32(b, w);
    }
    b.append(2, '\0');
    t += " facet normal 0 0 0\n  outer loop\n";
    for (int k = 0; k < 3; ++k) {
      std::snprintf(line, sizeof line, "   vertex %.6f %.6f %.6f\n", p[3 * k], p[3 * k + 1], p[3 * k + 2]);
      t += line;
    }
    t += "  endloop\n endfacet\n";
  };
  for (int r = 0; r < kCells; ++r)
    for (int c = 0; c < kCells; ++c) {
      double x0 = c * kStep, y0 = r * kStep, x1 = x0 + kStep, y1 = y0 + kStep;
      // Both triangles run counter-clockwise seen from above and share the diagonal from (x1, y0)
      // to (x0, y1), so the surface has no gaps and faces up.
      const double a[9] = {x0, y0, terrain(x0, y0), x1, y0, terrain(x1, y0), x0, y1, terrain(x0, y1)};
      const double d[9] = {x1, y1, terrain(x1, y1), x0, y1, terrain(x0, y1), x1, y0, terrain(x1, y0)};
      facet(a);
      facet(d);
    }
  t += "endsolid terrain\n";
  for (auto [path, data] : {std::pair{&bin, &b}, std::pair{&text, &t}}) {
    FILE* f = std::fopen(path->c_str(), "wb");
    std::fwrite(data->data(), 1, data->size(), f);
    std::fclose(f);
  }
}

void setup_settings() {
  // Start from defaults, so nothing set by an earlier benchmark, such as the thread count of
  // BM_BallOffset, carries over.
  g_settings = Settings{};
  g_settings.define.progress_bar = 0;
  g_settings.define.pitch_work_auto = 0;
  // With the automatic pitch off this value is used: 300 mm / 0.25 + 1 gives the 1201 nodes per
  // side.
  g_settings.define.pitch_work = 0.25;
  g_settings.dmf_data.nc_search_enabled = 0;
}

void import_bench(benchmark::State& state, bool text) {
  static const std::string bin = bench_path("terrain-bin.stl"), txt = bench_path("terrain-text.stl");
  static bool made = false;
  if (!made) {
    make_meshes(bin, txt);
    made = true;
  }
  setup_settings();
  for (auto _ : state) {
    int ok = import_stl_work(nullptr, text ? txt.c_str() : bin.c_str());
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("import failed");
  }
  // Read before the reset below, which releases the grid.
  state.counters["nodes"] = static_cast<double>(g_work_grid.cell_count);
  reset_work_grid();
}

void BM_ImportBinaryStl(benchmark::State& state) { import_bench(state, false); }
void BM_ImportTextStl(benchmark::State& state) { import_bench(state, true); }
BENCHMARK(BM_ImportBinaryStl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportTextStl)->Unit(benchmark::kMillisecond)->Iterations(3);

bool make_offset_work(int32_t side, double pitch) {
  setup_settings();
  WorkGrid& g = g_work_grid;
  g.nx = g.ny = side;
  g.pitch = pitch;
  g.origin_x = g.origin_y = 0;
  g.bottom_z = 0;
  g.top_z = 20;
  derive_work_lattice();
  if (!alloc_work_grids(1)) return false;
  g.allocated = 1;
  for (int32_t r = 0; r < side; ++r)
    for (int32_t c = 0; c < side; ++c) g.z[static_cast<size_t>(r) * side + c] = terrain(c * pitch, r * pitch);
  g.state = WORK_SHAPED;
  // Taken last, once the heights and the state are set, so that the backup matches the finished
  // work.
  save_work_backup();
  return true;
}

void BM_BallOffset(benchmark::State& state) {
  if (!make_offset_work(1000, 0.5)) {
    state.SkipWithError("no memory");
    return;
  }
  // Must follow make_offset_work, which replaces g_settings and would wipe the thread count.
  g_settings.define.multi_thread = static_cast<int32_t>(state.range(0));
  g_offset_shape = OFFSET_BALL;
  for (auto _ : state) benchmark::DoNotOptimize(offset_work(3.0f));
  // The cell count is multiplied by the iterations and divided by the time: 1,000,000 cells at 50
  // ms each show as 20 M/s.
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(g_work_grid.cell_count), benchmark::Counter::kIsIterationInvariantRate);
  reset_work_grid();
}
// Wall time, because the main thread's CPU time would leave out the work done in other threads.
BENCHMARK(BM_BallOffset)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportBinaryStl(benchmark::State& state) {
  if (!make_offset_work(1000, 0.5)) {
    state.SkipWithError("no memory");
    return;
  }
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(build_work_mesh(EXPORT_STL_BINARY_LE, "bench", out));
  state.counters["bytes"] = static_cast<double>(out.size());
  reset_work_grid();
}
BENCHMARK(BM_ExportBinaryStl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If a filter kept the imports from running, there is no file and remove just fails; its result
  // is ignored.
  std::remove(bench_path("terrain-bin.stl").c_str());
  std::remove(bench_path("terrain-text.stl").c_str());
  return 0;
}
