// The view's per-step costs while a run follows the cut: the partial redraw
// of a small changed box and the tool image move.
#include <benchmark/benchmark.h>

#include "../tests/view/shaped_work.h"
#include "tables/current_tool.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/tool_view.h"

namespace {

void set_up(int32_t cells) {
  reset_display_options();
  reset_render_state();
  view_fixture::make_shaped_work(cells, cells, 1.0);
  view_fixture::set_up_view(1024, 768, 315, 45, 1, 1);
  render_offscreen_image();
}

// A box of about 40 x 40 pixels in the middle of the model.
void BM_PartialRedraw(benchmark::State& state) {
  set_up(static_cast<int32_t>(state.range(0)));
  g_render_threads = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    g_dirty_rect = ScreenBox{492, 364, 532, 404};
    redraw_dirty_region(g_view_target.offscreen, 1);
  }
  g_dirty_rect = ScreenBox();
  g_render_threads = 0;
  reset_work_grid();
}
BENCHMARK(BM_PartialRedraw)->Args({200, 0})->Args({200, 1})->Args({1000, 0})->Args({1000, 1});

void BM_MoveToolImage(benchmark::State& state) {
  set_up(200);
  reset_current_tool();
  CurrentTool& c = g_current_tool;
  c.tool.defined = 1;
  c.tool.shape = TOOL_BALL;
  c.tool.diameter = 10;
  c.tool.corner_radius = 5;
  c.tool.flute_length = 20;
  c.corner_end_radius = c.corner_r = c.corner_centre_height = c.cutting_radius = c.outer_radius = 5;
  c.corner_r2 = 25;
  build_tool_mesh(c.arbor);
  Surface window(1024, 768);
  DeviceContext wdc = make_dc(&window);
  double p[3] = {100, 100, 30};
  for (auto _ : state) {
    p[0] = p[0] > 150 ? 50 : p[0] + 0.5;
    move_tool_image(wdc, g_view_target.offscreen, p);
  }
  benchmark::DoNotOptimize(window.pixels.data());
  reset_current_tool();
  reset_work_grid();
}
BENCHMARK(BM_MoveToolImage);

}  // namespace

BENCHMARK_MAIN();
