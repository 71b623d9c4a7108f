// Top-level windows of other programs on the desktop: found by title,
// brought to the front, sent key strokes and asked to close, through the X
// window system. Only the desktop backend on an X display sees them; headless
// (tests, batch jobs) or without a display every search finds nothing at
// once and every action does nothing. A Wayland session shows only the
// programs that run through its X server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using OutsideWindow = uint64_t;  // the window system's id; 0: none

struct OutsideWindowInfo {
  OutsideWindow id = 0;
  std::string title;           // UTF-8
  OutsideWindow owner = 0;     // the window it belongs to (a dialog's main window), 0: none
  int32_t pid = 0;             // 0 when the window does not name its process
  uint64_t process_start = 0;  // start of that process in clock ticks since boot, 0 when unknown
};

// Every top-level window of another program that has a title.
std::vector<OutsideWindowInfo> list_outside_windows();

enum TitleMatch : int { TITLE_WHOLE = 0, TITLE_CONTAINS = 1 };
// The first window whose title is `title` (TITLE_WHOLE) or holds it
// (TITLE_CONTAINS), bytes compared exactly; 0 when none or `title` is empty.
OutsideWindow find_outside_window(const std::string& title, TitleMatch match);

bool outside_window_exists(OutsideWindow window);
// Raises the window and gives it the keyboard (through the window manager
// when one runs).
bool activate_outside_window(OutsideWindow window);
// Key strokes in order, each a key name or names joined by "+" as the window
// system names keys ("ctrl+g", "Down", "Return", "7"). They go to the window
// itself, so the keyboard focus stays where the user has it.
bool send_outside_keys(OutsideWindow window, const std::vector<std::string>& strokes);
// Asks the window to close as its close button does: the program may still
// ask to save. A window that takes no such request is left alone.
bool close_outside_window(OutsideWindow window);

// Drops the connection to the display; the next call connects again.
void reset_outside_windows();
