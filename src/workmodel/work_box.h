// The box of the work before its lattice exists: what a new block is made
// from, what the pitch is chosen for, and what INITIAL SIZE is written from.
#pragma once

struct WorkBox {
  double min_x, min_y, min_z;  // minimum corner
  double max_x, max_y, max_z;  // maximum corner
};

extern WorkBox g_work_box;

// Minimum (0, 0, 0), maximum (100, 100, 30).
void reset_work_box();
