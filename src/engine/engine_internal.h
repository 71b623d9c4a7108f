// Engine-private records shared by the step driver, the band cutter and the
// radius-mill and scribing cutters. Nothing outside src/engine/ includes this.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/cutter.h"

namespace engine {

constexpr int kMaxProfile = 12;  // arbor profile entries: stick-out, 10 steps, kind-2 top
constexpr int kMaxHolder = 7;    // holder entries: arbor top and 5 steps (+1 spare)

// The tool's envelope as the cutters read it: a copy of the fields of
// g_current_tool taken once per step, so that the inner loop reads one compact
// record and the workers never look at a record the user-interface thread owns.
struct Envelope {
  int32_t shape = 0;
  double diameter = 0.0;
  double corner_radius = 0.0;  // as the tool table states it (may be negative)
  double bottom_r2 = 0.0, corner_end_r2 = 0.0, side_r2 = 0.0, neck_r2 = 0.0, envelope_r2 = 0.0;
  double non_cutting_r2 = 0.0;
  double bottom_slope = 0.0, flat_radius = 0.0, flat_r2 = 0.0;
  double oval_a = 0.0, oval_b2 = 0.0;
  double corner_r = 0.0, corner_r2 = 0.0, corner_centre_offset = 0.0, corner_centre_height = 0.0;
  double side_slope = 0.0, side_offset = 0.0;
  double cutting_radius = 0.0, outer_radius = 0.0;
  int32_t length_type = 0;
  double neck_length = 0.0, taper_length = 0.0, a_angle = 0.0;
  double neck_slope = 0.0, taper_slope = 0.0, taper_end_radius = 0.0, taper_end_r2 = 0.0;
  double neck_start_margin = 0.0, neck_start_wide_r2 = 0.0;
  double taper_end_margin = 0.0, taper_end_wide_r2 = 0.0;
  int32_t arbor_defined = 0, arbor_kind = 0, arbor_steps = 0;
  int32_t arbor_taper_flag[kMaxProfile] = {};
  double profile_height[kMaxProfile] = {}, profile_radius[kMaxProfile] = {}, profile_r2[kMaxProfile] = {};
  int32_t square_holder = 0, holder_steps = 0;
  double holder_bottom[kMaxHolder] = {}, holder_half_width[kMaxHolder] = {};
  double holder_max_half_width = 0.0;
  double tool_search_offset = 0.0, check_radius = 0.0;
  uint8_t cut_color_code = 0;
  int32_t pen = 0;
  double flute_length = 0.0;
  double edge_width = 0.0, edge_width_r2 = 0.0, f_height = 0.0;
  double z_shift = 0.0;
  // Derived here, not in the tool record: 1 when the envelope height never
  // falls from the axis outward, so that a cell not above the last height of
  // its half-row cannot be cut.
  int32_t monotone = 1;
  // lowest_outer_height of the envelope, taken with it by load_envelope.
  double lowest_outer = 0.0;
};

// A circular arc in the grid's XY frame: its centre and radius, the unit
// directions from the centre to its start and its end, the angle it turns
// (clockwise when cw; a full circle at 2 pi) and its two ends.
struct ArcPath {
  double cx = 0.0, cy = 0.0, r = 0.0;
  double sdx = 1.0, sdy = 0.0, edx = 1.0, edy = 0.0, sweep = 0.0;
  bool cw = false;
  double sx = 0.0, sy = 0.0, ex = 0.0, ey = 0.0;
};

constexpr double kArcFullTurn = 6.283185307179586;

// Everything the cells of one step read besides the envelope: the step's
// frame, the check modes and the run state, copied before any band starts.
struct CellContext {
  // CutterModel
  float* z = nullptr;
  uint8_t* attr = nullptr;
  int32_t* nc_line = nullptr;
  int32_t nx = 0, ny = 0, last_col = 0, last_row = 0;
  double cell_area = 0.0;
  const double* coord = nullptr;  // coord[i] = i * pitch
  // CutterStep
  int32_t display_mode = 1;
  int32_t left_present = 0, right_present = 0;
  int32_t ix0 = 0, ix1 = -1, iy0 = 0, iy1 = -1;
  int32_t left_start = 0, right_start = 0;
  int32_t contact_check = 0;
  double tool_x = 0.0, tool_y = 0.0, tip_z = 0.0;
  double corner_centre_z = 0.0;
  int32_t direction = 0;
  float depth_limit = 0.0f;
  // The radius mill's step displacement (its path-line rules need it).
  double step_dx = 0.0, step_dy = 0.0;
  // The radius mill's level step: each cell takes its distances from the
  // whole segment the axis swept in the step (from tool - step to tool).
  int32_t swept = 0;
  // A swept step along an arc: the axis swept arc instead of the segment.
  int32_t swept_arc = 0;
  ArcPath arc;
  // Check modes and run state.
  int32_t arbor_mode = 0, rapid_mode = 0, height_mode = 0, chip_mode = 0;
  int32_t rapid_motion = 0;       // rapid check applies: type 0 or feed >= RAPID FEEDRATE
  int32_t fast_run = 0;
  int32_t optimizing = 0;
  int32_t sum_volume = 0;         // optimizing or the spindle tool has a LIMIT record
  int32_t torque = 0;             // [Optimize] V-VALUE TORQUE
  int32_t peak_active = 0;
  double peak_min_height = 0.0, peak_reach = 0.0, peak_factor = 1.0;
  int32_t penki_marks = 0;        // CHECK RADIUS OFFSET PENKI and an over-offset block
  int32_t line_value = 0;         // what stamp_cell_line writes
  int32_t batch = 0;
  int64_t watched_cell = -1;
  int32_t watched_level_only = 0;
  float watched_height = 0.0f;
  int32_t stride = 1;             // display-lattice stride
  double move_x = 0.0, move_y = 0.0;  // the step's XY motion (control point - step start)
  int32_t move_zero = 1;          // both components exactly equal
  int32_t length_needs = 0;       // arbor OUTPUT with a length type 2, 3, 12 or 13
  // Nothing beyond the cutting part can meet material in this step (the
  // heights under the window lie below the lowest neck, arbor and holder
  // height): half-rows end with the cutting part.
  int32_t outer_clear = 0;
  float bottom_z = -3.0e38f;      // the work's bottom: no cut goes below it
  int16_t* screen = nullptr;      // projected points of the cells (X at [i], Y at [i + count])
  // The points of lowered cells are left for later (noted in the findings'
  // cells) instead of being projected cell by cell.
  int32_t points_later = 0;
  int64_t screen_count = 0;
};

// Steps queued for one hand-off to the bands at most. Every hand-off wakes
// the sleeping workers and its findings are taken in on their own: a
// thousand steps (about forty hand-offs for a 45,000-step pocket instead of
// 180) cost eight threads a tenth less processor time than 256 did, and the
// rows a thread cuts of them still stay in its caches.
constexpr int32_t kMaxQueuedSteps = 1024;

// What one band found in one step. The calling thread merges the bands'
// findings in band order after the wait.
struct alignas(64) BandFindings {
  int32_t cut = 0, taper_hit = 0, arbor_hit = 0, attachment_hit = 0;
  int32_t over_length_hit = 0, over_chip_hit = 0, contact = 0, cut_side = -1;
  int32_t touched = 0;
  double min_radius = 100000.0, min_height = 0.0, max_radius = 0.0, max_height = 0.0;
  ToolLengthNeeds needs;
  int32_t alarm_paint = 0;  // g_paint_state becomes 2
  int32_t watched_cut = 0;
  ChangedBox changed;
  ChangedCells cells;  // lowered with their screen points left for later
  std::vector<int64_t> marks;  // cells whose 3x3 block gets the paint bit after the wait
  // In a queued batch: one bit per step of the batch that lowered a cell of
  // these rows.
  uint64_t steps_cut[kMaxQueuedSteps / 64] = {};
};

extern Envelope g_env;
extern CellContext g_ctx;

// Per-row sums of the step, so that volumes add up in row order whatever the
// band split.
extern std::vector<double> g_row_volume;
extern std::vector<double> g_row_moment;

enum CutterKind { CUTTER_BAND = 0, CUTTER_RADIUS_MILL = 1 };

// Cuts rows first..last with the given findings (used by every band and by the
// radius mill on the calling thread).
void cut_rows(int kind, int32_t first_row, int32_t last_row, BandFindings& f);
// The same for the step described by c (a step of a queued batch).
void cut_rows(int kind, int32_t first_row, int32_t last_row, BandFindings& f, const CellContext& c);
// The rows of the band-cutter step in g_ctx cut on the calling thread: where
// `follows` and the step before was cut the same way (rows passes of the same
// envelope on the same grid), the rows leave out what that step handled.
void cut_step_rows(int32_t first_row, int32_t last_row, BandFindings& f, bool follows);
// Nothing is known of the step before the next one.
void forget_previous_step();
// A line across the rows beyond which a step of a batch need not touch a
// cell because of a neighbouring step (L(x, y) = 2((x - mx) dx + (y - my) dy)
// at or above limit).
struct Neighbour {
  bool on = false;
  double dx = 0.0, dy = 0.0, mx = 0.0, my = 0.0, limit = 0.0;
  double to_x = 0.0;  // 1 / dx
};
// The parts of a row a flat step may handle, the same in every row: its
// path-line half-row (strip) and the columns its cells within reach are taken
// from (disc); either empty where lo > hi.
struct FlatParts {
  int32_t strip_lo = 0, strip_hi = -1;
  int32_t disc_lo = 0, disc_hi = -1;
};
// A step of a run of flat steps along X at one Y and one height, as the
// run's rows read it (band_cutter.cpp says how they are cut).
struct FlatRunStep {
  double tool_x = 0.0, move_x = 0.0, move_y = 0.0;
  FlatParts parts;
  int32_t line_value = 0;
  bool move_zero = true, side_per_row = false;
  // It may be a step of a stretch of the run whose rows go whole, and one
  // after the step before it.
  bool whole_own = false, whole_after = false;
};
// What the leading end of a step of such a run reads in every row, apart
// from the rest (so that the steps' records of a row stay in the first-level
// cache), for a run moving right; mirrored for one moving left (first and
// last swapped, INT32_MAX for INT32_MIN).
struct FlatRunLead {
  double tool_x = 0.0;
  int32_t parts_start = 0;  // the first column of the parts that are not empty
  int32_t joins = 0;        // the strip's first column less one (INT32_MIN without a strip)
  int32_t strip_end = 0;    // the strip's last column (INT32_MIN without a strip)
  int32_t disc_start = 0;   // the disc's first column (INT32_MIN without a disc)
  int32_t disc_end = 0;     // the disc's last column (INT32_MIN without a disc)
  int32_t row_lo = 0, row_hi = -1;  // the step's rows of the lane
};
// A step of such a run as a step of a stretch of them whose rows may go
// whole: its columns forward (the run's direction; negated for a run moving
// left).
struct WholeStep {
  int32_t back = 0, floor = 0;  // forward columns
  int32_t dlo = 0, dhi = -1;    // the disc, forward (none when dlo > dhi)
};
// What the flat runs of a batch take of a step that such a run may hold,
// made once with its lines instead of in every lane the batch is cut in:
// one cache line, which every lane reads (the rest follows from it).
struct alignas(64) FlatStepPlan {
  FlatRunStep run;
  // The distances its cells must lie within as such a step, and after the
  // step before it; -1 for none.
  double own_need = -1.0, after_need = -1.0;
};
static_assert(sizeof(FlatStepPlan) == 64);
// What the rows of a queued step need of the batch: the way its rows go, and
// the lines of the steps before and after it.
// What a step's lines hold of one shape's is made and read only for a step
// of that shape (a flat step's record also only where a flat run along X may
// hold it), so that making them writes few of their cache lines, which the
// lanes of the batch before read last.
struct StepLines {
  // A step a flat run along X may hold (StepBrief::flat): its record.
  FlatStepPlan flat;
  int shape = -1;
  // A flat step: the step before it in the batch, also flat and not deeper,
  // whose cells this one need not touch again.
  const CellContext* flat_before = nullptr;
  // A ball step whose neighbours' lines both run along the rows leaves every
  // row the same columns: settled once with its lines, instead of in every
  // lane the batch is cut in.
  int32_t cols_known = 0, cols_lo = 0, cols_hi = -1;
  // A ball step's neighbours.
  Neighbour before, after;
};
// What every lane reads of each step of a batch while it looks for the runs
// of steps it cuts in one pass, made with the lines: a few bytes a step in
// a row of their own, instead of the cache lines of the step's context.
struct StepBrief {
  int32_t iy0 = 0, iy1 = -1;  // the window's rows
  int8_t pass = -1;           // the rows pass a queued step takes (a shape), or -1
  uint8_t flat = 0;           // kFlatRunStep, kFlatRunJoins
};
// The step may be a step of a flat run along X (with rows of the lane), and
// it is one of the run of the step before it.
constexpr uint8_t kFlatRunStep = 1, kFlatRunJoins = 2;
// With false the cell passes keep to the baseline instruction set (as on a
// processor without AVX2); true takes the wider passes where there are any.
void use_vector_passes(bool on);
// The lines of steps first..last of a batch of count queued steps (the
// current envelope's): each step's own, from the steps before and after it,
// with their briefs.
void batch_lines(const CellContext* steps, int32_t first, int32_t last, int32_t count, StepLines* lines,
                 StepBrief* briefs);
// Rows first..last of count queued steps, in step order, each within its
// window: where a step's neighbours make its cut of a cell pointless or
// impossible, the cell is passed over. The cells end as when every step cut
// them in turn; the findings are the batch's, not the steps'. Of those rows
// only lane's of lanes are cut: every lanes-th row, each lane from its own
// (row % lanes == lane). step_base: the batch's index of steps[0] (for the
// findings' steps that cut).
void cut_batch_rows(int32_t first, int32_t last, BandFindings& f, const CellContext* steps, const StepLines* lines,
                    const StepBrief* briefs, int32_t count, int32_t lane = 0, int32_t lanes = 1,
                    int32_t step_base = 0);

// Cuts lines first..last of a whole block (fn's rows or columns), split over
// the bands when the block is large enough (cells: about how many it covers),
// each piece with its own findings; merges them in line order and applies
// their marks afterwards. Starts the workers when there are none.
using LineCutter = void (*)(void* ctx, int32_t first, int32_t last, BandFindings& f);
void cut_lines(int32_t first, int32_t last, int64_t cells, LineCutter fn, void* ctx);

// One whole block's lines (grid rows, or columns), kept to be cut in its
// turn with the blocks queued before and after it. line(b, f) cuts line b
// and reads or writes no cell of another line.
struct QueuedBlock {
  int32_t first = 0, last = -1;
  int64_t width = 0;  // cells of a line at most
  std::function<void(int32_t, BandFindings&)> line;
};
// Queues a block of the current grid and tool (its lines along the columns
// with along_columns 1): the queue goes to the bands (or, without them, to
// the calling thread) a few hundred blocks or some million cells at a time,
// split into pieces of lines that each thread cuts for every queued block in
// block order. A queued block's call reports no finding. Blocks with lines
// the other way, a step, a change of tool or grid, a pause and the end of a
// run cut the queue first.
void queue_block(QueuedBlock&& block, int32_t along_columns, double pitch);
// Before a whole block: cuts the queued steps, and the queued blocks when
// the block's grid or tool is not theirs.
void settle_queues_for_block(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, double pitch);
// Waits for the lines the bands are cutting now, so that the heights may be
// read (queued blocks not yet handed out stay queued).
void settle_heights();

// Starts a step's findings from the current shared needs.
void begin_findings(BandFindings& f);
// Folds one band's findings into the shared records.
void merge_findings(BandFindings& f);
// Applies the deferred 3x3 marks of a band to the attribute layer.
void apply_marks(const BandFindings& f);
// After all bands: the row sums into g_step_result.
void add_row_volumes(int32_t rows);

// Combines a cell's (or band's) cut side with a summary.
inline int32_t combine_cut_side(int32_t summary, int32_t side) {
  if (side < 0) return summary;
  if (summary == -1) return side;
  if (summary == 2 && (side == 3 || side == 0)) return 0;
  if (summary == 3 && (side == 2 || side == 0)) return 0;
  return summary;
}

// Height of the envelope in the cutting part (bottom, corner and side zones;
// the radius mill's concave arc around its centre face).
double cutting_part_height(double r2, double r, double tip_z, double centre_z);

// A radius mill's envelope falls from its centre face to its lowest circle
// (at corner_centre_offset) and rises beyond it. A cell whose squared
// distance from the tool axis runs over near2..far2 while the tool sweeps
// past it meets the lowest of the envelope there at this squared radius.
__attribute__((always_inline)) inline double lowest_swept_r2(const Envelope& t, double near2, double far2) {
  const double r2 = t.corner_centre_offset * t.corner_centre_offset;
  return r2 < near2 ? near2 : r2 > far2 ? far2 : r2;
}

// Squared distances of the point (x, y) from the nearest and the farthest
// point of the segment (sx, sy)-(ex, ey).
inline void segment_distances(double x, double y, double sx, double sy, double ex, double ey, double& near2,
                              double& far2) {
  const double ux = ex - sx, uy = ey - sy, L2 = ux * ux + uy * uy;
  const double px = x - sx, py = y - sy;
  double t = L2 > 0.0 ? (px * ux + py * uy) / L2 : 0.0;
  t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
  const double nx = px - t * ux, ny = py - t * uy;
  near2 = nx * nx + ny * ny;
  const double s2 = px * px + py * py, qx = x - ex, qy = y - ey, e2 = qx * qx + qy * qy;
  far2 = s2 > e2 ? s2 : e2;
}
// The angle from the arc's start direction to the unit direction (ux, uy),
// turned in the arc's sense: 0 up to 2 pi.
inline double arc_angle_of(const ArcPath& a, double ux, double uy) {
  double cosv = ux * a.sdx + uy * a.sdy;
  cosv = cosv < -1.0 ? -1.0 : cosv > 1.0 ? 1.0 : cosv;
  const double theta = std::acos(cosv);
  const double cross = uy * a.sdx - ux * a.sdy;
  return (a.cw ? cross > 0.0 : cross < 0.0) ? kArcFullTurn - theta : theta;
}

// Squared distances of the point (x, y) from the nearest and the farthest
// point of the arc. Where either is an end of the arc, the distance is taken
// from the end itself.
__attribute__((always_inline)) inline void arc_distances(double x, double y, const ArcPath& a, double& near2,
                                                         double& far2) {
  const double ux0 = x - a.cx, uy0 = y - a.cy;
  // Whether the arc passes the point's direction from the centre, and the
  // opposite one (both for the centre itself). Less than half a circle turns
  // from the start direction to the point's and from there to the end
  // direction in its own sense.
  bool through = true, opposite_through = true;
  double rho = -1.0;
  if (a.sweep < kArcFullTurn * 0.5) {
    const double sense = a.cw ? -1.0 : 1.0;
    const double from_start = sense * (a.sdx * uy0 - a.sdy * ux0);
    const double to_end = sense * (ux0 * a.edy - uy0 * a.edx);
    through = from_start >= 0.0 && to_end >= 0.0;
    opposite_through = from_start <= 0.0 && to_end <= 0.0;
  } else if (a.sweep < kArcFullTurn) {
    rho = std::sqrt(ux0 * ux0 + uy0 * uy0);
    if (rho > 0.0) {
      const double theta = arc_angle_of(a, ux0 / rho, uy0 / rho);
      double opposite = theta + kArcFullTurn * 0.5;
      if (opposite >= kArcFullTurn) opposite -= kArcFullTurn;
      through = theta <= a.sweep;
      opposite_through = opposite <= a.sweep;
    }
  }
  if (through || opposite_through) {
    if (rho < 0.0) rho = std::sqrt(ux0 * ux0 + uy0 * uy0);
    near2 = (rho - a.r) * (rho - a.r);
    far2 = (rho + a.r) * (rho + a.r);
    if (through && opposite_through) return;
  }
  const double start2 = (x - a.sx) * (x - a.sx) + (y - a.sy) * (y - a.sy);
  const double end2 = (x - a.ex) * (x - a.ex) + (y - a.ey) * (y - a.ey);
  if (!through) near2 = start2 < end2 ? start2 : end2;
  if (!opposite_through) far2 = start2 > end2 ? start2 : end2;
}

// Beyond the cutting part: the neck and the arbor, without the square holder;
// past them the side-zone line.
double outer_part_height(double r2, double tip_z);

// Snapshot of the current tool into g_env; recomputes the monotone flag when
// the tool changed.
void load_envelope();
// 1 when the current tool's snapshot would differ from g_env.
int32_t envelope_differs();
// g_env was set otherwise than from the current tool (a reset): the next
// load_envelope takes it from the tool whatever its bytes.
void forget_envelope_source();
// The lowest height above the tip of the neck, arbor and square holder (the
// parts whose cut is an alarm); a huge value when the tool has none.
double lowest_outer_height(const Envelope& t);
// The highest of n heights (n > 0).
float highest_height(const float* z, int32_t n);
// 1 when the heights of rows iy0..iy1, columns ix0..ix1 all lie at or below
// level.
bool window_not_above(const float* z, int32_t nx, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1,
                      double level);
// 1 when the envelope never descends outward (sampled at every zone edge).
int32_t envelope_is_monotone(const Envelope& env);

// Fills the run-state part of g_ctx from the globals of the other subsystems.
void load_run_context(int32_t display_mode);

// Grid coordinates: coord[i] = i * pitch for the step's grid.
const double* grid_coord(double pitch, int32_t count);

// Steps 3 to 11 of a step (reset, tool tip, window, step record, run
// context); 0 when nothing is to be cut. finish_step adds the row sums.
// envelope_current: g_env was just found to be the current tool's.
int32_t prepare_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                     int32_t last_col, int32_t last_row, double pitch, double cell_area,
                     int32_t display_mode, int32_t step_no, int32_t direction, double dx, double dy,
                     bool envelope_current = false, bool swept = false);
void finish_step(int32_t rows);

// Reprojects a cut cell and grows the changed box (band-local).
void reproject_cell_now(ChangedBox& box, int64_t idx, int32_t col, int32_t row, float new_z, bool node);
// The same, or the cell noted in cells where the points are left for later.
inline void reproject_cell(ChangedBox& box, ChangedCells& cells, int64_t idx, int32_t col, int32_t row,
                           float old_z, float new_z, bool node) {
  if (g_ctx.points_later)
    cells.add(col, row, old_z, new_z);
  else
    reproject_cell_now(box, idx, col, row, new_z, node);
}

}  // namespace engine
