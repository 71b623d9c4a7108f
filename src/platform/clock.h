// Time services: the C runtime clock as the Windows runtime has it
// (wall-clock milliseconds since the process started), tick counts, sleep
// and local time.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds since the process started, as a wrapping 32-bit value.
int32_t platform_clock_ms();

// Milliseconds since an arbitrary fixed point (boot), wrapping at 2^32.
uint32_t get_tick_count();

// Sleeps; 0 yields the processor.
void platform_sleep(uint32_t ms);

// Local broken-down time of now.
struct tm platform_local_time();

// Tests may replace the clock that platform_clock_ms and get_tick_count
// report; null restores
// the real one.
using ClockSource = int32_t (*)();
void set_clock_source_for_test(ClockSource source);
