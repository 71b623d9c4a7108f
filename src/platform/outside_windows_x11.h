// The X window system's side of outside_windows.h, for its front alone:
// the front decides whether the desktop is there at all.
#pragma once

#include "platform/outside_windows.h"

std::vector<OutsideWindowInfo> x11_list_outside_windows();
bool x11_outside_window_exists(OutsideWindow window);
bool x11_activate_outside_window(OutsideWindow window);
bool x11_send_outside_keys(OutsideWindow window, const std::vector<std::string>& strokes);
bool x11_close_outside_window(OutsideWindow window);
void x11_reset_outside_windows();
