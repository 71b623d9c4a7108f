// The box of the work: it describes a work before its lattice exists (INITIAL
// SIZE, the command line, the work dialogs, the NC extents) and is set to the
// bounds of what the loaders load.
#pragma once

struct WorkBox {
  double min_x = 0.0, min_y = 0.0, min_z = 0.0;
  double max_x = 100.0, max_y = 100.0, max_z = 30.0;
};

extern WorkBox g_work_box;
