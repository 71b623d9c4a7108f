/*
 * Walks a snapshot of the top-level windows, skipping any destroyed during the walk, and counts
 * the others with a callback that never stops the walk early.
 */
#include "platform/window_enum.h"

#include "platform/program_state.h"
#include "platform/window.h"

bool enum_windows(const std::function<bool(WindowHandle)>& callback) {
  // A copy: the callback may create or destroy windows.
  for (WindowHandle w : top_level_windows()) {
    if (!is_window(w)) continue;
    if (!callback(w)) return false;
  }
  return true;
}

int32_t list_other_windows(WindowHandle own_window) {
  int32_t count = 0;
  enum_windows([&](WindowHandle w) {
    if (w != own_window) ++count;
    return true;
  });
  return count;
}
