// The program's coordinate frame as the interpreter keeps it: the tables, the
// work model and the view read it; the motion generator writes it.
#pragma once

#include <cstdint>

extern int32_t g_plane_code;        // 17, 18, 19; negative for a reversed plane sense
extern double g_work_origin[3];     // machine = program + origin
extern int32_t g_work_system;       // row of g_work_offsets in force
