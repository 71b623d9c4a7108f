// The whole-block cutter of the fast run: one G00/G01 line or G02/G03 arc cut
// at once, the swept surface computed in closed form row by row. Single
// threaded; writes cells in the fast-run style and applies only the
// interference marks (no volumes, needs, chip, height or contact checks).
#pragma once

#include <cstdint>

// Cuts the current motion (g_motion / g_tool_move). display_mode 2 (skip
// run): the changed box is reset first and every changed cell reprojected;
// 3 (result run): neither. Returns 0 when done (also when nothing was to be
// cut) and -1 for a move this cutter does not take (a G18/G19 arc that does
// not run monotonically along its horizontal axis, an arc whose end radius
// differs from its start radius, a plunge, a ramp or
// vertical arc that would bring the neck, arbor or holder below the top with
// the arbor check on); the caller then cuts it by steps.
int32_t cut_whole_block(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, int32_t last_col,
                        int32_t last_row, double pitch, int32_t display_mode);

// Envelope height of the current tool at distance r (r2 = r^2) from its axis
// for a tip at tip_z and a corner centre at corner_centre_z: the cutting
// part, the neck and the arbor (no holder); beyond them the side-zone line.
double get_envelope_height(double tip_z, double corner_centre_z, double r, double r2);
double get_envelope_height_sq(double tip_z, double corner_centre_z, double r2);
