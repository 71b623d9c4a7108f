// The work: a height field on a regular XY lattice with an attribute byte per
// cell and, optionally, the NC line that last cut it; the buffers the view
// allocates together with it; the one-step backup ("C" key) and thinning.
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

// nx * ny in 64 bits, or -1 when either is below 1 or the product exceeds
// MAX_WORK_CELLS.
int64_t checked_cell_count(int64_t nx, int64_t ny);

// Re-derives last_col, last_row, cell_count, max_x, max_y and cell_area from
// nx, ny, origin and pitch (the coordinate table is filled by alloc or
// fill_work_coords).
void derive_work_lattice();
void fill_work_coords();

// Makes the buffers fit nx, ny (set beforehand); fills coord when fill_coords.
// 1 on success; 0 on failure with everything freed (state 0, allocated 0).
// Sizes whose cell count or memory does not fit are refused the same way.
int alloc_work_grids(int fill_coords);
void free_work_grids();
void free_work_grids_if_grown();
// Bytes the grid buffers use; 0 with no work.
uint64_t estimate_work_memory();
// 1 when the buffers for nx x ny cells (64-bit estimate) may be allocated on
// this machine: within MAX_WORK_CELLS and the machine's memory.
int work_size_fits_memory(int64_t nx, int64_t ny);
// The memory this process can be given now: what the system has available
// (MemAvailable) and the address space left under RLIMIT_AS, each with the
// buffers of the work in memory, which a new work replaces.
uint64_t machine_memory_bytes();

int alloc_basic_grid();
void free_basic_grid();
void clear_nc_line_grid();
void clear_attribute_grids();
// Prepares a work whose size was just set (new block, load, STL import).
void init_new_work();
// The perspective's eye distance of a new work, from the centre as it stands
// (put on the model middle first) and the work's height. Works in batch mode
// too: a new work sets it whatever the mode.
void set_eye_distance_from_centre();

// A warning box of the work model, owned by the main window; in batch mode
// the text goes to the batch log instead.
void work_message_box(const char* text, const char* caption);
// Shows "Memory over! Try again!" captioned "Work Size", or, when the last
// allocation failed at a shared layer for another reason (a name in use by
// another instance, a name the system refuses), what happened to that layer.
void report_work_memory_over();

// One-step backup and the automatic pitch.
void choose_work_pitch();
void save_work_backup();
// The "C" key: exchange live and backup (undo, and redo on the next press).
// Does nothing when the backup is disabled or not valid for the buffers.
void swap_work_backup();
// 1 when a backup exists that swap_work_backup may restore.
int work_backup_valid();
// Drops the backup (after the main layers were reallocated).
void invalidate_work_backup();
// Coarsens the current work in place by THIN COUNT.
void thin_work_grid();
// The completion after swap_work_backup or thin_work_grid (after_thin 1 for
// thinning): lattice, coordinates, pitches, tool, display.
void complete_work_resize(int after_thin);

// Grows the per-row and per-column buffers (io_row, row and column points,
// coordinate table, polygon scratch) to fit the current nx, ny when a swap or
// an edit changed the lattice within the same cell capacity. 1 on success.
int ensure_work_line_buffers();

// What the backup keeps of the run besides the work: the paint state, the
// control point and the program-to-machine origin (g_paint_state,
// g_control_point and g_work_origin).
struct WorkRunState {
  int32_t paint_state = 0;
  double control_point[3] = {0, 0, 0};
  double work_origin[3] = {0, 0, 0};
};

// The buffers that are not current (the backup layers), or null when the
// backup is disabled; an edit right after save_work_backup reads them as its
// unchanged source.
float* work_backup_heights();
uint8_t* work_backup_attributes();

// Makes the spindle tool current again for the work's pitch.
void reselect_spindle_tool(int update_display);

// Start state for tests: frees everything, default globals.
void reset_work_grid();

// Hooks into the view for calls whose modules are linked in later; null does
// nothing (the watched cell is then cleared in g_watched_cell directly).
extern void (*g_hook_set_view_centre_to_model_middle)();
extern void (*g_hook_clear_watched_cell)();
extern void (*g_hook_update_display_stride)(int mode);
extern void (*g_hook_renew_projection)();
