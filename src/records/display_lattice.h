// The display lattice: which grid nodes the view draws. The render sets it;
// the engine reads its stride for the cells it projects as it cuts.
#pragma once

#include <cstdint>

// Node counts are 32-bit here: at full detail a lattice may have more than
// 65535 nodes along one side.
struct DisplayLattice {
  int32_t stride = 1;            // every stride-th grid column and row, plus the last
  int32_t column_nodes = 0;      // display columns (nodes along X)
  int32_t row_nodes = 0;         // display rows
  int32_t last_column_step = 1;  // grid columns between the last two display columns
  int32_t last_row_step = 1;
  int32_t column_last_node = 0;  // column_nodes - 1
  int32_t column_last_cell = 0;  // column_nodes - 2
  int32_t column_wall_points = 0;  // column_nodes + 2
  int32_t row_last_node = 0;
  int32_t row_last_cell = 0;
  int32_t row_wall_points = 0;
};
extern DisplayLattice g_display_lattice;
