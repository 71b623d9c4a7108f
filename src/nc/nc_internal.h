// Small helpers shared by the interpreter's own files.
#pragma once

#include <cstdint>

#include "common/control_point.h"

// The control point by axis index (0 X, 1 Y, 2 Z).
inline double& control_point_axis(int32_t a) {
  return a == 0 ? g_control_point.x : (a == 1 ? g_control_point.y : g_control_point.z);
}
