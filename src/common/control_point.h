// The control point: where the tool's reference point stands, in machine
// coordinates. The run loop moves it; the interpreter, the engine, the view
// and the outputs read it.
#pragma once

#include "common/geometry.h"

extern Vector g_control_point;

void reset_control_point();
