/*
 * Supplies wrapping millisecond clocks, sleep and local time; an installed test source overrides
 * both clocks but not the sleep or the local time.
 */
#include "platform/clock.h"

#include <chrono>
#include <sched.h>
#include <thread>

namespace {
const auto g_process_start = std::chrono::steady_clock::now();
ClockSource g_clock_source = nullptr;
}  // namespace

int32_t platform_clock_ms() {
  if (g_clock_source) return g_clock_source();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  g_process_start)
                .count();
  // Going through uint32_t keeps the low 32 bits, so the result turns negative after 2^31 ms,
  // about 24.8 days.
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void set_clock_source_for_test(ClockSource source) { g_clock_source = source; }

uint32_t get_tick_count() {
  // Tick differences time the mouse and settle timers: a test clock drives
  // them too.
  if (g_clock_source) return static_cast<uint32_t>(g_clock_source());
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12000 + 345 = 12345 ms; 64-bit arithmetic defers the wrap to the
  // final cast.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void platform_sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct tm platform_local_time() {
  time_t now = time(nullptr);
  struct tm out {};
  localtime_r(&now, &out);
  return out;
}
