// The backing surface of a window: what its painting draws into and what a
// display backend shows.
#pragma once

#include "platform/gdi.h"
#include "platform/handles.h"

// The window's surface, made on first use and kept as large as its client
// area (a resize keeps the pixels that still fit). Null for a non-window.
Surface* get_window_surface(WindowHandle window);
// A fresh DC on the window's surface (nothing selected, no clip).
DeviceContext get_window_dc(WindowHandle window);
// Frees the surface of a window that is being destroyed.
void release_window_surface(WindowHandle window);
