// Enumeration of the top-level windows (the environment report's count).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/handles.h"

// Calls `callback` for every top-level window in creation order until it
// returns false. Returns false when the callback stopped it.
bool enum_windows(const std::function<bool(WindowHandle)>& callback);

// The number of top-level windows (visible or not) other than `own_window`.
int32_t list_other_windows(WindowHandle own_window);
