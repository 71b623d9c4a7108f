// Driving the main window's queue in tests the way the message loop does,
// and waiting for the start-up job by what it waits on (its timer), never
// for a length of time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/command_line.h"
#include "app/main_window.h"
#include "platform/window.h"

namespace startup_wait {

// What is due now, as the main loop takes it.
inline void pump() {
  Msg m;
  for (int i = 0; i < 10000 && peek_message(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    translate_message(&m);
    dispatch_message(&m);
  }
}

// The message loop until the start-up job has run, however long the machine
// takes: the first paint arms the job's timer and its tick runs the job.
// Fails when the job can no longer come.
inline ::testing::AssertionResult wait_for_startup_job() {
  constexpr uint64_t kStartupTimer = 7;  // the run loop's TIMER_STARTUP
  while (g_startup_pending || has_timer(g_main_window, kStartupTimer)) {
    Msg m;
    if (get_message(&m, nullptr, 0, 0) != 1) return ::testing::AssertionFailure() << "the start-up job never ran";
    translate_message(&m);
    dispatch_message(&m);
  }
  pump();
  return ::testing::AssertionSuccess();
}

}  // namespace startup_wait
