/*
 * Every query and action here passes the desktop gate before reaching the X half, so headless runs
 * open no display; the reset alone skips the gate. Window actions also refuse the id 0 first. The
 * search takes a fresh listing on each call and keeps nothing between calls.
 */
#include "platform/outside_windows.h"

#include "platform/backend.h"
#include "platform/outside_windows_x11.h"

namespace {

// Headless there is no desktop to look at, even when a display is set.
bool on_desktop() { return backend_kind() == BACKEND_DESKTOP; }

}  // namespace

std::vector<OutsideWindowInfo> list_outside_windows() {
  if (!on_desktop()) return {};
  return x11_list_outside_windows();
}

OutsideWindow find_outside_window(const std::string& title, TitleMatch match) {
  // Under TITLE_CONTAINS an empty string is found in every title, so it would pick an arbitrary
  // window.
  if (title.empty()) return 0;
  for (const OutsideWindowInfo& w : list_outside_windows())
    if (match == TITLE_WHOLE ? w.title == title : w.title.find(title) != std::string::npos) return w.id;
  return 0;
}

bool outside_window_exists(OutsideWindow window) { return window && on_desktop() && x11_outside_window_exists(window); }

bool activate_outside_window(OutsideWindow window) {
  return window && on_desktop() && x11_activate_outside_window(window);
}

bool send_outside_keys(OutsideWindow window, const std::vector<std::string>& strokes) {
  return window && on_desktop() && x11_send_outside_keys(window, strokes);
}

bool close_outside_window(OutsideWindow window) { return window && on_desktop() && x11_close_outside_window(window); }

void reset_outside_windows() { x11_reset_outside_windows(); }
