// Growing or shrinking the work surface by a distance: along the normal (a
// ball rolled over it), horizontally (a flat disc), or, through the grid
// edits, vertically. The whole-work offset runs in bands of rows on worker
// threads; each destination cell depends only on the source, so the result
// does not depend on how many bands there are.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

enum : int32_t { OFFSET_BALL = 1, OFFSET_VERTICAL = 2, OFFSET_FLAT = 3 };

extern int32_t g_offset_shape;        // 1 ball, 2 vertical shift, 3 flat disc
extern int32_t g_offset_marked_only;  // 1: only from painted cells
extern int32_t g_offset_onto_all;     // with marked-only: 1 reaches every cell around the marks

// The read-only inputs shared by all bands.
struct OffsetJob {
  float* destination = nullptr;
  const float* source = nullptr;
  float r = 0;
  int32_t n = 0;                     // trunc(|r| / pitch)
  std::vector<int32_t> half_plus;    // w(m), m = 0..n
  std::vector<int32_t> half_minus;   // -w(m)
  std::vector<float> ball;           // (n + 1)^2, [m * (n + 1) + j]
  int32_t shape = OFFSET_BALL;
  std::atomic<uint32_t> progress{0}; // cells done, stepped by every band
  std::atomic<bool> cancel{false};   // set by the waiting thread on escape
};
extern OffsetJob g_offset_job;

struct OffsetBand {
  int32_t first_row = 0;
  int32_t end_row = 0;   // exclusive
  int32_t is_thread = 0;
};
extern std::vector<OffsetBand> g_offset_bands;
extern std::vector<uint32_t> g_offset_exit_codes;  // 259 running, 1 ended, 0 ran inline
constexpr uint32_t OFFSET_STILL_ACTIVE = 259;

// Fills the half-width and ball tables of the job for r on the work pitch.
void build_offset_tables(OffsetJob& job, float r, int32_t shape);
// Band i of t over ny rows: [i*ny/t, (i+1)*ny/t).
OffsetBand offset_band(int32_t i, int32_t t, int32_t ny);

void offset_rows_worker(OffsetBand* band);
// 1 done, 0 ended early by escape (or tables not made).
int offset_height_grid(float* destination, const float* source, float r);
int offset_work(float r);
int offset_grid_in_place(float* grid, float r);
int offset_marked_region();
int offset_from_marked_cells();

// The offset command's parameter codes (1-3, 11, 12, 21-23) set the shape
// and the marked-only and onto-all flags; other codes change nothing.
void apply_offset_code(int code);

// The offset command after the dialog: nothing for OFFSET VALUE 0, or for a
// flat offset of a work that is not shaped; else backup and the offset or
// shift the parameters choose, then the view.
void run_offset_command();

// The escape key as the offset polls it; tests replace it.
extern int (*g_hook_offset_escape)();

void reset_grid_offset();
