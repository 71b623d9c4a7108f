// The work: a height field on a regular XY lattice with an attribute byte per
// cell and, optionally, the NC line that last cut it, and the buffers the view
// allocates together with it.
//
// Index rule: the cell of column ix and row iy is element iy*nx + ix of every
// per-cell layer and stands at (origin_x + ix*pitch, origin_y + iy*pitch).
// Row 0 is the front (minimum Y); rows run along X.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shared_memory.h"

// CellAttr: one byte per cell. 0 is an untouched cell.
enum : uint8_t {
  CELL_PAINT = 0x01,          // bit 0: paint mark (hand paint, marked region, difference)
  CELL_PEN_MASK = 0x0E,       // bits 1-3: pen p stored as p*2
  CELL_PEN_SHIFT = 1,
  CELL_CUT_DIR_MASK = 0xF0,   // bits 4-7: cut direction, read as one 4-bit field
  CELL_CUT_DIR_SHIFT = 4,
  CELL_CUT_SIDE_1 = 0x10,     // the two sides of the feed direction and plunge,
  CELL_CUT_SIDE_2 = 0x20,     // written by the cutters into bits 4-5
  CELL_CUT_PLUNGE = 0x30,
};

// Pen code of pens 0-7; entry 8 is the paint mark.
extern const uint8_t g_pen_codes[9];

// The work's states.
enum : int32_t { WORK_NONE = 0, WORK_UNIFORM = 1, WORK_SHAPED = 2 };

struct WorkGrid {
  int32_t nx = 0;          // lattice columns along X, at least 2
  int32_t ny = 0;          // lattice rows along Y, at least 2
  int32_t last_col = -1;   // nx - 1
  int32_t last_row = -1;   // ny - 1
  size_t cell_count = 0;   // nx * ny (64-bit: never wraps)
  double pitch = 1.0;      // lattice spacing in X and Y
  double cell_area = 1.0;  // pitch * pitch
  double origin_x = 0.0, origin_y = 0.0;  // column 0, row 0
  double bottom_z = 0.0;   // the lowest height a cell may have
  double max_x = 0.0, max_y = 0.0;        // origin + last index * pitch
  double top_z = 0.0;      // highest cell height
  double lowest_z = 0.0;   // bottom as last stored (file trailer, view distance)
  double stock_top_z = 0.0;  // top_z as the work was made or loaded: the uncut top's level

  float* z_a = nullptr;    // height buffers; z_b only with the backup enabled
  float* z_b = nullptr;
  float* z = nullptr;      // current heights: z_a or z_b; the other is the backup
  uint8_t* attr_a = nullptr;
  uint8_t* attr_b = nullptr;
  uint8_t* attr = nullptr; // current attributes, always the partner of z
  int32_t* nc_line = nullptr;  // only when DATA_LEVEL keeps NC lines; never backed up
  double* coord = nullptr;     // coord[i] = i * pitch for i < max(nx, ny)
  int32_t* io_row = nullptr;   // nx words of scratch for the work files

  int32_t state = WORK_NONE;   // 0 none, 1 uniform uncut block, 2 shaped
  int32_t allocated = 0;       // 1 once a work's buffers exist
  int32_t nx_capacity = 0;     // sizes of the last allocation call
  int32_t ny_capacity = 0;

  // Shared layers in share mode: "_TOP" (z_a), "_TOPC" (attr_a), "_TOPN" (nc_line).
  SharedMemory share_top, share_topc, share_topn;
};

extern WorkGrid g_work_grid;

// A projected screen point of the view's row, column and polygon scratch.
struct GridPoint {
  int32_t x, y;
};

// View buffers allocated with the grid (drawn by the view).
extern int16_t* g_screen_grid;       // [2*cell_count]: screen X at [i], Y at [i + cell_count]
extern GridPoint* g_grid_row_points; // [nx + 2]
extern GridPoint* g_grid_col_points; // [ny + 2]
extern GridPoint* g_poly_points;     // [max(nx, ny, 300) + 3]

// Reference models on the work lattice (-100000.0 = no surface).
extern float* g_basic_grid;          // one float per cell, see alloc_basic_grid
extern size_t g_basic_grid_cells;    // the cell count it was made for
extern float* g_merge_grid;          // lives for one merge

// Value of a reference cell without surface.
constexpr float NO_SURFACE_Z = -100000.0f;

// The largest lattice accepted: a cell count above this is refused like a
// failed allocation (indexes stay within int32 for every subsystem).
constexpr int64_t MAX_WORK_CELLS = 0x7FFFFFFF;
