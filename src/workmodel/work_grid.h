// The work's code: sizing and allocation, the one-step backup ("C" key) and
// thinning. The work's record and its index rule are in records/work_grid.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/work_grid.h"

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
// this machine: within MAX_WORK_CELLS and work_memory_limit of the machine's
// memory.
int work_size_fits_memory(int64_t nx, int64_t ny);
// The memory this process can be given now: what the system has available
// (MemAvailable) and the address space left under RLIMIT_AS, each with the
// buffers of the work in memory, which a new work replaces.
uint64_t machine_memory_bytes();
// What of that memory a work's buffers may take: a quarter (at least
// WORK_MEMORY_RESERVE_MIN) stays for the rest of the program and the system.
constexpr uint64_t WORK_MEMORY_RESERVE_MIN = uint64_t{64} << 20;
uint64_t work_memory_limit(uint64_t memory);

int alloc_basic_grid();
void free_basic_grid();
void clear_nc_line_grid();
void clear_attribute_grids();
// Runs fn(arg, first, end) over stretches of 0..count-1 that together cover
// it, side by side on as many threads as the cutting bands may use (at most
// one per min_share items when min_share > 0), and returns when all are
// done; with one thread, or threads that cannot start, the calling thread
// does the rest itself. The threads that ran, the caller's included.
int32_t run_on_band_threads(int64_t count, int64_t min_share, void (*fn)(void*, int64_t, int64_t), void* arg);
// Fewer cells than this a thread of run_on_band_threads is not worth starting for.
constexpr int64_t kMinCellsPerThread = int64_t{1} << 20;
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
