// The removed volume of the work: the current heights against the backup.
#pragma once

extern double g_cutting_volume;  // cubic millimetres

// Sets g_cutting_volume from the work grid: the sum over the cells of the
// backup height minus the current height, weighted by the cell area (halved on
// the edges, a quarter at the corners). Without a backup layer it is 0 and no
// buffer is read.
void compute_cutting_volume();
