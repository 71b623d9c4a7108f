// Cutters of their own for the radius mill (shape 9), whose envelope does not
// rise monotonically from the axis, and the scribing tool (shape 99), which
// scores the work at a fixed depth below the surface it had before the run.
// Both run on the calling thread alone.
#pragma once

#include <cstdint>

void cut_radius_mill_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                          int32_t last_col, int32_t last_row, double pitch, double cell_area,
                          int32_t display_mode, int32_t step_no, int32_t direction, double dx,
                          double dy, double dz = 0.0);

// Called only for a motion type greater than 0; uses the sizes of g_work_grid.
void cut_kegaki_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t display_mode, int32_t step_no);
