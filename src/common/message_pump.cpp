#include "common/message_pump.h"

#include <cstdint>

#include "platform/program_state.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/window.h"

int32_t g_pump_stamp = 0;
int g_pump_enabled = 0;
int g_pump_dispatch_ime_new = 1;

namespace {
int32_t g_desktop_pump_stamp = 0;

bool elapsed_or_wrapped(int32_t now, int32_t stamp, int64_t at_least, int64_t at_most) {
  const int64_t d = static_cast<int64_t>(now) - static_cast<int64_t>(stamp);
  return d < 0 || d > at_most || d >= at_least;
}
}  // namespace

bool pump_will_show_windows() {
  // The pump that follows reads the clock a moment later: a gate about to
  // open counts as open.
  constexpr uint32_t kLookAheadMs = 5;
  const int32_t now = static_cast<int32_t>(static_cast<uint32_t>(platform_clock_ms()) + kLookAheadMs);
  if (elapsed_or_wrapped(now, g_pump_stamp, INT64_MAX, 3000)) return true;
  if (backend_kind() != BACKEND_DESKTOP) return window_frame_due();
  return elapsed_or_wrapped(now, g_desktop_pump_stamp, 20, INT64_MAX) && window_frame_due();
}

void pump_messages() {
  int32_t now = platform_clock_ms();
  // On the desktop the toolkit's events are what keep the window painted and
  // the key state current (the stop key is polled from it), so they are
  // taken far more often than messages are dispatched.
  if (backend_kind() == BACKEND_DESKTOP) {
    if (elapsed_or_wrapped(now, g_desktop_pump_stamp, 20, INT64_MAX)) {
      backend_run_event_pump();
      g_desktop_pump_stamp = now;
    }
  }
  // A clock that went below the stamp (it wrapped) counts as due.
  if (!elapsed_or_wrapped(now, g_pump_stamp, INT64_MAX, 3000)) return;
  Msg m;
  if (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The main loop ends the program; taking its quit here must not lose it.
      post_quit_message(static_cast<int>(static_cast<int64_t>(m.wparam)));
    } else if (m.message != WM_TIMER && g_os_build >= 19041 && g_pump_dispatch_ime_new) {
      // Timers are dropped: a tick handled inside a run would re-enter the
      // run's own timer logic (pause monitor, jog). Older systems and the old
      // input method drop every message taken here.
      translate_message(&m);
      dispatch_message(&m);
    }
  }
  g_pump_stamp = now;
}

void init_pump_flag() { g_pump_enabled = (!g_batch_mode && g_os_code >= 24) ? 1 : 0; }

void reset_message_pump() {
  g_pump_stamp = 0;
  g_pump_enabled = 0;
  g_pump_dispatch_ime_new = 1;
}
