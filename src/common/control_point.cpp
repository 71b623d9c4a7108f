/*
 * One shared position that starts at, and resets to, the origin.
 */
#include "common/control_point.h"

Vector g_control_point = {0.0, 0.0, 0.0};

void reset_control_point() { g_control_point = {0.0, 0.0, 0.0}; }
