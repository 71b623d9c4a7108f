// The message paths a run takes per block: a send to the main window, the
// pump's early return, and post + take + dispatch; and the progress update
// of the batch title, which a run calls once per block.
#include <benchmark/benchmark.h>

#include "app/command_line.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "platform/window.h"

namespace {

LResult bench_proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  if (m == WM_USER) return static_cast<LResult>(wp + 1);
  return def_window_proc(w, m, wp, lp);
}

WindowHandle bench_window() {
  reset_window_system();
  register_class(WindowClass{"Bench", bench_proc, 0, 0});
  return create_window("Bench", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr);
}

void BM_SendMessage(benchmark::State& state) {
  WindowHandle w = bench_window();
  WParam i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(send_message(w, WM_USER, i++, 0));
  reset_window_system();
}
BENCHMARK(BM_SendMessage);

void BM_PostAndDispatch(benchmark::State& state) {
  WindowHandle w = bench_window();
  validate_rect(w, nullptr);
  // A few timers that are not due, as during a run.
  for (uint64_t id = 1; id <= 7; ++id) set_timer(w, id, 100000, nullptr);
  Msg m;
  for (auto _ : state) {
    post_message(w, WM_USER, 1, 0);
    peek_message(&m, nullptr, 0, 0, PM_REMOVE);
    benchmark::DoNotOptimize(dispatch_message(&m));
  }
  reset_window_system();
}
BENCHMARK(BM_PostAndDispatch);

void BM_PumpWithinItsInterval(benchmark::State& state) {
  bench_window();
  reset_message_pump();
  pump_messages();
  for (auto _ : state) pump_messages();
  reset_window_system();
}
BENCHMARK(BM_PumpWithinItsInterval);

void BM_BatchProgressUpdate(benchmark::State& state) {
  WindowHandle w = bench_window();
  g_batch_mode = 1;
  progress_begin(w, PROGRESS_COUNT, 0xFFFFFFFFu, nullptr, "", "Run");
  for (auto _ : state) {
    progress_increment();
    progress_update();
  }
  g_batch_mode = 0;
  reset_progress();
  reset_window_system();
}
BENCHMARK(BM_BatchProgressUpdate);

}  // namespace

BENCHMARK_MAIN();
