// Work files and height queries.
//
// The DMF save and load of a 4000 x 4000 work (heights and attributes) run
// beside a plain write and read of the same number of bytes; both writes go
// through a temporary and are synced, as a save must be. The last line is the
// DMF time over the plain time. The load in the ratio is the file path alone
// (DATA_LEVEL 4: no NC-line layer to clear, no backup to copy); the load with
// the default layers, which also clears the NC lines and takes the backup, is
// measured beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "settings/settings.h"
#include "workmodel/dmf_file.h"
#include "workmodel/height_queries.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

constexpr int32_t kSide = 4000;

std::string bench_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/voxmil-bench-" + std::to_string(getpid()) + "-" + name;
}

// Best time per iteration of each benchmark, in seconds.
double s_save = 0, s_load = 0, s_write = 0, s_read = 0;

void keep_best(double& slot, double t) { slot = slot == 0 ? t : std::min(slot, t); }

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void make_shaped_work(int32_t nx, int32_t ny, double pitch, int data_level = 4) {
  WorkGrid& g = g_work_grid;
  int backup = data_level == 1 || data_level == 2, nc = data_level == 1 || data_level == 3;
  bool same_layers = g_settings.dmf_data.backup_enabled == backup && g_settings.dmf_data.nc_search_enabled == nc;
  g_settings.dmf_data.backup_enabled = backup;
  g_settings.dmf_data.nc_search_enabled = nc;
  if (g.allocated && same_layers && g.nx == nx && g.ny == ny && g.pitch == pitch) return;
  reset_work_grid();
  g_settings.dmf_data.save_level = 2;
  g.nx = nx;
  g.ny = ny;
  g.pitch = pitch;
  g.top_z = 30;
  g.bottom_z = 0;
  derive_work_lattice();
  g_work_box = {0, 0, 0, g.max_x, g.max_y, 30};
  if (!alloc_work_grids(1)) std::abort();
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  for (int32_t r = 0; r < ny; ++r)
    for (int32_t c = 0; c < nx; ++c) {
      size_t i = static_cast<size_t>(r) * nx + c;
      g.z[i] = static_cast<float>(20 + 5 * std::sin(c * 0.01) * std::cos(r * 0.013));
      g.attr[i] = static_cast<uint8_t>((c / 64 + r / 64) & 3);
    }
  g.top_z = 25;
  g.state = WORK_SHAPED;
}

size_t dmf_bytes() { return DMF_HEADER_SIZE + DMF_TRAILER_SIZE + 5 * g_work_grid.cell_count; }

void BM_SaveDmf(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05);
  std::string path = bench_path("work.dmf");
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (save_dmf(path.c_str()) != 1) state.SkipWithError("save failed");
    keep_best(s_save, seconds_since(t0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dmf_bytes()));
}

void BM_LoadDmf(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05);
  std::string path = bench_path("work.dmf");
  if (save_dmf(path.c_str()) != 1) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (load_dmf_work(path.c_str()) != 1) state.SkipWithError("load failed");
    keep_best(s_load, seconds_since(t0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dmf_bytes()));
}

void BM_LoadDmfDefaultLayers(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05, 1);
  std::string path = bench_path("work.dmf");
  for (auto _ : state)
    if (load_dmf_work(path.c_str()) != 1) state.SkipWithError("load failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dmf_bytes()));
  std::remove(path.c_str());
}

// The same number of bytes written plainly: one buffer, a temporary, sync, rename.
void BM_PlainWrite(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05);
  std::vector<char> data(dmf_bytes(), 1);
  std::string path = bench_path("plain.bin"), tmp = path + ".tmp";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd < 0 || done != data.size() || fsync(fd) != 0) state.SkipWithError("write failed");
    close(fd);
    std::rename(tmp.c_str(), path.c_str());
    keep_best(s_write, seconds_since(t0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_PlainRead(benchmark::State& state) {
  std::string path = bench_path("plain.bin");
  std::vector<char> data(dmf_bytes());
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(data.data(), 1, data.size(), f) != data.size()) state.SkipWithError("read failed");
    if (f) std::fclose(f);
    keep_best(s_read, seconds_since(t0));
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  std::remove(path.c_str());
}

BENCHMARK(BM_SaveDmf)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadDmf)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadDmfDefaultLayers)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- height queries -----------------------------------------------------------

QueryTool s_tool;
void bench_tool(QueryTool& out) { out = s_tool; }

void set_ball(double r) {
  s_tool = QueryTool{};
  s_tool.corner_end_r2 = s_tool.side_r2 = s_tool.neck_r2 = s_tool.envelope_r2 = r * r;
  s_tool.corner_r = r;
  s_tool.corner_centre_height = r;
  s_tool.side_offset = r;
  s_tool.cutting_radius = s_tool.outer_radius = s_tool.check_radius = r;
  g_hook_query_tool = bench_tool;
}

// Drop height of a 10 mm ball at pitch 0.05 (a window of 200 x 200 cells)
// over a wavy surface, at points spread over the work.
void BM_ToolDropHeight(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05);
  set_ball(5.0);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> pos(0, 199.0);
  std::vector<std::array<double, 3>> pts(1024);
  for (auto& p : pts) p = {pos(rng), pos(rng), 0};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(get_tool_drop_height(pts[i++ & 1023].data(), -1000.0));
  }
}
BENCHMARK(BM_ToolDropHeight);

// Escape height of axis-parallel 20 mm moves sampled every 1 mm.
void BM_MaxHeightAlongMove(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05);
  set_ball(5.0);
  g_settings.define.pitch_move = 1.0;
  double a[3] = {50, 60, 30}, b[3] = {70, 60, 30};
  for (auto _ : state) benchmark::DoNotOptimize(get_max_height_along_move(a, b));
}
BENCHMARK(BM_MaxHeightAlongMove)->Unit(benchmark::kMicrosecond);

// A rapid's plan box of 100 x 100 mm (2000 x 2000 cells) with nothing above.
void BM_FindCellAboveHeight(benchmark::State& state) {
  make_shaped_work(kSide, kSide, 0.05);
  set_ball(5.0);
  double a[3] = {10, 10, 30}, b[3] = {110, 110, 30}, out[2];
  for (auto _ : state) benchmark::DoNotOptimize(find_cell_above_height(a, b, 50.0, out));
}
BENCHMARK(BM_FindCellAboveHeight)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  reset_work_grid();
  if (s_save > 0 && s_load > 0 && s_write > 0 && s_read > 0) {
    std::printf("DMF save %.1f ms, load %.1f ms; plain write %.1f ms, read %.1f ms\n", s_save * 1e3,
                s_load * 1e3, s_write * 1e3, s_read * 1e3);
    std::printf("DMF save+load over plain write+read: %.2f\n", (s_save + s_load) / (s_write + s_read));
  }
  return 0;
}
