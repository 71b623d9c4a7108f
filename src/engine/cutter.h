// The cutting engine's entry for one interpolation step, the records through
// which it reports, and the worker bands that share a step's rows.
//
// One step: cut_tool_step resets the step results, places the tool tip in the
// grid's frame, picks the window of cells the tool can reach, splits its rows
// into bands and has them cut by the worker threads and the calling thread,
// which claim bands as they come free. Each band gathers its findings
// privately; after the wait the calling thread merges them in band order, so
// the grid and the results do not depend on the number of bands.
//
// In result mode a step whose results the run does not read, and which by a
// bound on the heights under its window cannot meet the neck, arbor or holder
// (nor anything else that could stop the run), is queued instead, with or
// without bands: the queue goes to the bands (or, without bands, to the
// calling thread alone) a few hundred steps at a time, split into row chunks
// that each thread cuts for every queued step in step order. Such a step's call
// reports no finding. Where a queued step follows one of the same run state
// in the queue, the calling thread hands over only where the tool stands and
// how it moved; the bands make its window and frame from the step before. Any other step, a change of tool or grid, a pause or
// the end of a run (flush_cut_steps) and stopping the workers cut the queue
// first.
#pragma once

#include <atomic>
#include <cstdint>

#include "records/check_modes.h"
#include "records/interference.h"

// What the last engine call found. Reset at the start of every cutting call.
struct StepResult {
  int32_t cut = 0;              // at least one cell was lowered
  double removed_volume = 0.0;  // mm^3, only while optimizing or with a LIMIT record
  double removed_moment = 0.0;  // sum of radius x volume (V-VALUE TORQUE)
  int32_t taper_hit = 0;        // neck or side taper cut material (arbor check 3, 4)
  int32_t arbor_hit = 0;        // the arbor cut material (arbor check 3, 4)
  int32_t attachment_hit = 0;   // square holder or beyond cut material (arbor check 3, 4)
  int32_t over_length_hit = 0;  // a cell above the depth limit was cut (height check 2, 3)
  int32_t over_chip_hit = 0;    // the non-cutting centre cut a cell (chip check 2, 3)
  int32_t contact = 0;          // 0 none, 1 the widened envelope reaches in, 2 within 0.1 mm
  int32_t cut_side = -1;        // -1 nothing, 0 mixed, 1 plunge, 2 up-cut, 3 down-cut
  // The scribing cutter marked at least one cell (it never sets `cut`): the
  // optimizer keeps such a step as a cutting one.
  int32_t scribed = 0;
};
extern StepResult g_step_result;


// Lengths and widths the current tool would have needed so far (the OUTPUT
// values of the checks). Grown by the cutters, cleared by the length report.
struct ToolLengthNeeds {
  double stick_out = 0.0;      // extra stick-out so that the arbor clears the work
  double under_neck = 0.0;     // length needed under the neck (LENGTH2, LENGTH3)
  double lt = 0.0;             // shank-taper length Lt; -1.0: no length suffices
  double lt_slope = 0.0;       // working slope from which lt is derived
  double flute_length = 0.0;   // highest material cut above the tip
  double tip_width = 0.0;      // largest D/2 - r of a cut cell (vertical tools)
  double centre_height = 0.0;  // radius mill: material above the centre face
  int32_t tool_ran = 0;        // set by the run loop when the tool ran in a block
};
extern ToolLengthNeeds g_tool_length_needs;

// A box of view pixels.
struct ChangedBox {
  int32_t min_x = 999999, min_y = 999999, max_x = -999999, max_y = -999999;
  void add(int32_t x, int32_t y) {
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
  }
  void add(const ChangedBox& o) {
    if (o.min_x < min_x) min_x = o.min_x;
    if (o.max_x > max_x) max_x = o.max_x;
    if (o.min_y < min_y) min_y = o.min_y;
    if (o.max_y > max_y) max_y = o.max_y;
  }
};

// Cells a step lowered whose screen points were left for later: their
// bounds and the range of heights they had and took.
struct ChangedCells {
  int32_t col0 = INT32_MAX, col1 = INT32_MIN, row0 = INT32_MAX, row1 = INT32_MIN;
  float z_lo = 3.0e38f, z_hi = -3.0e38f;
  bool empty() const { return col0 > col1; }
  void add_run(int32_t row, int32_t first, int32_t last, float highest_before, float lowest_after) {
    if (first < col0) col0 = first;
    if (last > col1) col1 = last;
    if (row < row0) row0 = row;
    if (row > row1) row1 = row;
    if (lowest_after < z_lo) z_lo = lowest_after;
    if (highest_before > z_hi) z_hi = highest_before;
  }
  void add(int32_t col, int32_t row, float before, float after) { add_run(row, col, col, before, after); }
};

// The view pixels the cutters changed since the box was last reset (the
// partial redraw repaints them). Empty: minima 999999, maxima -999999.
extern ChangedBox g_cut_dirty_box;

// One band of rows of a step. Aligned so that two bands never share a line.
struct alignas(64) CutBand {
  int32_t first_row = 0;
  int32_t last_row = -1;             // inclusive; a band may be empty
  int32_t has_worker = 0;            // 1 when a worker thread serves this band
};

extern CutBand* g_cut_bands;        // g_cut_band_count bands
extern CutBand g_inline_band;       // all rows on the calling thread
// g_cut_band_count and g_cut_worker_count: records/check_modes.h.

// Allocates the bands for a band count (start-up, and tests). Stops running
// workers first. A negative count is taken as 0. A band count that changes
// later (g_cut_band_count) is followed at the next run start, or at the next
// cut while no worker runs.
void allocate_cut_bands(int32_t count);
// Stops the workers and frees the bands (shutdown); the band count stays.
void free_cut_bands();

// A step or a whole block cut on its own (not queued) whose window holds
// fewer cells than this is cut on the calling thread: waking the bands for it
// costs more than they share (Real Cutting's steps touch a few thousand
// cells). 0 sends every step (and every block of a few thousand cells) to the
// bands, as the engine's own tests of the bands do.
extern int64_t g_band_min_cells;

// 1 when the caller of cut_whole_block reads nothing of a result-mode block's
// findings but what could stop or pause the run there (the fast run sets it
// where no sound follows the cut flag): such a block may then wait in a queue
// with the blocks after it and its call reports no finding. 0: every block is
// cut at once.
extern int32_t g_blocks_may_wait;

// Set by the caller just before cut_tool_step when nothing but the cutter
// changed the work since its previous call, which cut the step before this
// one on the same path. Such a step leaves alone the cells the one before
// handled where that one went at least as deep (it finds nothing there).
// Each call of cut_tool_step takes it back to 0.
extern int32_t g_step_follows_previous;

// Set by the caller just before cut_tool_step when the step is the next one
// of the move whose step it handed over last, and nothing ran between the
// two calls but the cutter and the walk (no message was taken, no tool,
// setting or view changed): the step then shares the run state of the one
// before. Each call of cut_tool_step takes it back to 0.
extern int32_t g_step_of_same_move;

// What the cutter used since the bands were allocated: the most bands a step
// or a queue of steps was split over (0: the calling thread alone), the most
// worker threads running at once, and how many threads cut rows (the calling
// thread counts; at most 64); and the steps cut in queues (their own calls
// report nothing) and how many of them lowered a cell.
struct CutterUsage {
  int32_t bands = 0;
  int32_t workers = 0;
  int32_t threads = 0;
  int64_t queued_steps = 0;
  int64_t queued_cut_steps = 0;
  // Queued steps whose set-up (window and frame) the bands made from the
  // step before them, the calling thread handing over only where the tool
  // stands.
  int64_t seeded_steps = 0;
  // The same for the fast run's whole blocks.
  int64_t queued_blocks = 0;
  int64_t queued_cut_blocks = 0;
};
CutterUsage cutter_usage();

// Fills the engine's view of the grid for a run.
void set_cutter_model(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                      int32_t last_col, int32_t last_row, double cell_area);

// Cuts one interpolation step. Before the call the run loop has set
// g_control_point to the step's end, g_step_position to that point less the
// grid origin in X and Y, and g_step_start_point to the step's start.
void cut_tool_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                   int32_t last_col, int32_t last_row, double pitch, double cell_area,
                   int32_t display_mode, int32_t step_no, double dx, double dy, double dz);

// Steps first..n of a straight move in result mode (display mode 3), as the
// step walk makes them: step i ends at from + i * step, the last at to.
// Each is cut as cut_tool_step would cut it as the next step of the move
// whose step was handed over last (g_step_of_same_move set) with the step
// records set as the walk sets them, for as long as each joins the queue
// with the run state of the step queued before it: the calling thread then
// hands over only where the tool stands. Returns the first step not taken
// (n + 1 when all were), which the caller cuts the ordinary way; none is
// taken unless the step before first was queued. The step records and the
// results are the last taken step's.
int64_t queue_line_steps(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, int32_t last_col,
                         int32_t last_row, double pitch, double cell_area, const double* from, const double* step,
                         const double* to, int64_t first, int64_t n);

void set_cutter_step(int32_t display_mode, int32_t left_present, int32_t right_present,
                     int32_t ix0, int32_t ix1, int32_t left_start, int32_t right_start,
                     int32_t contact_check, const double* tool_pos, double corner_centre_z,
                     int32_t direction, float depth_limit);

// 1 when the square of half-width radius around pos (grid frame) overlaps the
// grid. The bounds are not clamped here.
int32_t get_tool_cell_window(const double* pos, double radius, double pitch, int32_t nx,
                             int32_t ny, int32_t direction, double dx, double dy,
                             int32_t* ix0, int32_t* ix1, int32_t* iy0, int32_t* iy1);

// The band cutter: a worker's thread procedure, or one pass over a band
// without a worker. Always 0.
int32_t cut_row_band(CutBand* band);

// Workers for a run; a worker that cannot be started leaves its band to the
// calling thread.
void start_cutter_threads();
// Stops the workers after cutting any queued steps.
void stop_cutter_threads();
// Cuts the steps queued for the bands (result mode queues the steps whose
// results the run does not read, and hands them over together). Call it
// before the work is shown or read while a run is paused.
void flush_cut_steps();
int32_t cutter_threads_running();  // workers that serve a band now

// Shared cell routines of every cutter. On the calling thread they write the
// shared records; inside a band they write the band's own findings.
void record_interference(double r2, double contact_z, double tip_z);
void mark_interference_cells(int64_t cell, int32_t column, int32_t row);
void stamp_cell_line(int32_t* slot);

// Resets every step result the way the start of a cutting call does.
void reset_step_result();
// Empties the screen box of the changed cells.
void reset_dirty_box();

// Module reset for tests: stops workers, frees bands, clears the records.
void reset_engine();

// Test hook: the worker threads that may be started (-1 no limit), so that the
// fallback to the calling thread can be exercised.
void set_cutter_thread_limit(int32_t limit);
