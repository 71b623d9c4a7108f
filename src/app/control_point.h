// The control point: where the tool's reference point stands, in machine
// coordinates.
#pragma once

#include "common/geometry.h"

extern Vector g_control_point;

void reset_control_point();
