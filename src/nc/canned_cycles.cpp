/*
 * Works out the levels of a canned cycle and writes each hole as rapid and feed end points into
 * the caller's sink. expand_cycle_of_block empties the generator's list, gathers modal and table
 * values into CycleParams and starts the expansion, which goes on hole by hole until none is left
 * or the next would not fit. Progress lives in the single g_expansion, so continue_drilling_cycle
 * resumes the cycle started last, and starting another one or resetting discards it.
 */
#include "nc/canned_cycles.h"

#include <algorithm>
#include <cmath>

namespace {

// The cycle whose holes are being expanded; kept so that a long repeat can be
// continued once the generator has drained the list.
struct CycleExpansion {
  CycleParams params;
  double hole_start[3] = {0, 0, 0};
  double hole_end[3] = {0, 0, 0};
  // The three levels are absolute positions on the normal axis; q and d are distances.
  double r_level = 0, bottom = 0, return_level = 0, q = 0, d = 0;
  int32_t holes_total = 0;
  int32_t holes_done = 0;
  int32_t active = 0;
};

CycleExpansion g_expansion;

// A full list is left unchanged. Only the peck loop looks at the result, as it has to stop there.
bool append(const CycleSink& sink, int32_t flag, const double p[3]) {
  if (*sink.count >= sink.capacity) return false;
  int32_t i = (*sink.count)++;
  sink.flag[i] = flag;
  sink.point[i][0] = p[0];
  sink.point[i][1] = p[1];
  sink.point[i][2] = p[2];
  return true;
}

bool is_peck_cycle(int32_t code) { return code == 73 || code == 83; }

bool returns_by_rapid(int32_t code) {
  return code == 73 || code == 76 || code == 81 || code == 82 || code == 83 || code == 86;
}

bool drills_straight(int32_t code) {
  switch (code) {
    case 74: case 76: case 81: case 82: case 84: case 85: case 86: case 87: case 88: case 89:
      return true;
    default:
      return false;
  }
}

// Worst-case entries of one hole, so that a hole is never cut short by the
// list's end unless it alone does not fit.
int64_t hole_need(const CycleExpansion& e, int32_t capacity) {
  int64_t need = CYCLE_HOLE_FIXED_ENTRIES;
  if (is_peck_cycle(e.params.code) && !e.params.shorten_pecks) {
    double depth = e.r_level - e.bottom;
    // A peck depth of zero, below zero or NaN gives no usable count, so the need is set beyond the
    // capacity and the hole can only start in an empty list.
    if (!(e.q > 0) || !std::isfinite(depth)) return int64_t(capacity) + 1;
    double pecks = std::ceil(std::max(depth, 0.0) / e.q) + 1;
    // Tested while still a double, since converting a huge value to an integer is undefined.
    if (pecks > capacity) return int64_t(capacity) + 1;
    // G83 from R 2 to -20 with Q 5: ceil(22 / 5) + 1 = 6 pecks of 3 entries, plus 6 fixed, makes
    // 24.
    need += int64_t(pecks) * (e.params.code == 73 ? 2 : 3);
  }
  return need;
}

void expand_one_hole(CycleExpansion& e, const CycleSink& sink) {
  const CycleParams& p = e.params;
  const int32_t a1 = p.a1, a2 = p.a2, n = p.n;
  const double* s = e.hole_start;
  const double* h = e.hole_end;
  double pt[3];
  auto at_level = [&](double level) {
    pt[a1] = h[a1];
    pt[a2] = h[a2];
    pt[n] = level;
    return pt;
  };

  // Only the plane axes of hole_start are stepped between holes, so every hole is approached at
  // the level the block started from.
  if (s[a1] != h[a1] || s[a2] != h[a2]) append(sink, 0, at_level(s[n]));
  if (p.repeat == 0) return;
  if (s[n] != e.r_level) append(sink, 0, at_level(e.r_level));
  if (p.clearance > 0) append(sink, 0, at_level(e.r_level - p.clearance));

  if (drills_straight(p.code)) {
    append(sink, 1, at_level(e.bottom));
  } else if (is_peck_cycle(p.code)) {
    // The 5 spare entries cover one more round (two rapids and a feed) and the two return moves.
    const int32_t limit = std::min(CYCLE_PECK_LIMIT, sink.capacity - 5);
    int32_t last_feed = -1;
    for (int64_t k = 1;; ++k) {
      double depth = e.r_level - double(k) * e.q;
      if (!append(sink, 1, at_level(depth))) break;
      last_feed = *sink.count - 1;
      if (p.shorten_pecks || depth <= e.bottom || *sink.count > limit) break;
      if (p.code == 73) {
        append(sink, 0, at_level(depth + e.d));
      } else {
        append(sink, 0, at_level(e.r_level));
        append(sink, 0, at_level(depth + e.d));
      }
    }
    // The last feed is moved to the exact bottom, however the loop ended. With R 2, Q 5 and bottom
    // -20 the feeds reach -3, -8, -13, -18 and -23, and the -23 becomes -20. A shortened cycle has
    // its single feed stretched the same way.
    if (last_feed >= 0) sink.point[last_feed][n] = e.bottom;
  }

  if (returns_by_rapid(p.code)) {
    append(sink, 0, at_level(e.return_level));
  } else {
    append(sink, 1, at_level(e.r_level));
    if (p.return_mode != 0) append(sink, 0, at_level(e.return_level));
  }
}

// Expands holes while they fit; the first hole into an empty list always starts.
int32_t expand_holes(CycleExpansion& e, const CycleSink& sink) {
  while (e.holes_done < e.holes_total) {
    // Must come before the step below: a hole that is put off leaves the state untouched and is
    // stepped once, on the later call. Without the empty-list exception an oversized hole would be
    // put off forever.
    if (*sink.count > 0 && *sink.count + hole_need(e, sink.capacity) > sink.capacity) return 1;
    if (e.holes_done > 0) {
      // The next hole steps on by the same plane increment, from the old end.
      const int32_t a1 = e.params.a1, a2 = e.params.a2;
      double step1 = e.hole_end[a1] - e.hole_start[a1];
      double step2 = e.hole_end[a2] - e.hole_start[a2];
      e.hole_start[a1] = e.hole_end[a1];
      e.hole_start[a2] = e.hole_end[a2];
      e.hole_end[a1] += step1;
      e.hole_end[a2] += step2;
    }
    expand_one_hole(e, sink);
    ++e.holes_done;
  }
  e.active = 0;
  return 0;
}

}  // namespace

int32_t expand_drilling_cycle(const CycleParams& params, const CycleSink& sink) {
  CycleExpansion& e = g_expansion;
  e = CycleExpansion{};
  e.params = params;
  const CycleParams& p = e.params;
  // These index three-element arrays. Bad axes leave active at 0, so nothing is pending either.
  if (p.a1 < 0 || p.a1 > 2 || p.a2 < 0 || p.a2 > 2 || p.n < 0 || p.n > 2) return 0;
  for (int i = 0; i < 3; ++i) {
    e.hole_start[i] = p.start[i];
    e.hole_end[i] = p.end[i];
  }
  if (p.heidenhain) {
    e.r_level = p.initial_level;
    // The depth is signed: initial level 2, clearance 2 and depth -20 give a bottom of -20.
    e.bottom = p.initial_level - p.hh_clearance + p.hh_depth;
    e.q = p.hh_plunge;
    // A plunge of 50 gives 1.0, one of 400 is capped at 7, and 30 or less gives 0.6.
    e.d = std::fabs(e.q) > 30 ? std::min(0.02 * std::fabs(e.q), 7.0) : 0.6;
  } else {
    e.r_level = p.incremental ? p.initial_level + p.r : p.r;
    // Incremental words chain: initial level 50 with R -48 gives 2, and a bottom word of -22
    // counted from there gives -20.
    e.bottom = p.incremental ? e.r_level + p.bottom : p.bottom;
    e.q = p.q;
    e.d = p.code == 73 ? p.g73_d : p.g83_d;
  }
  // A repeat count above 1 overrides the return mode, even in absolute mode where only one hole is
  // made.
  if (p.repeat > 1) e.return_level = p.initial_level;
  else if (p.return_mode == 0) e.return_level = e.r_level;
  else if (p.return_mode == 2) e.return_level = p.osp_return;
  else e.return_level = p.initial_level;
  // A repeat of 0 also counts as one hole; expand_one_hole then stops after the plane move.
  e.holes_total = (p.incremental && p.repeat >= 2) ? p.repeat : 1;
  e.holes_done = 0;
  e.active = 1;
  return expand_holes(e, sink);
}

int32_t continue_drilling_cycle(const CycleSink& sink) {
  if (!g_expansion.active) return 0;
  return expand_holes(g_expansion, sink);
}

int32_t drilling_cycle_pending() { return g_expansion.active; }

void reset_canned_cycles() { g_expansion = CycleExpansion{}; }

#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "tables/controller_table.h"

namespace {
constexpr int32_t kRunSkip = 2;
constexpr int32_t kRunResult = 3;
}  // namespace

CycleParams cycle_params_of_block() {
  const NcModalState& m = g_nc_modal;
  CycleParams p;
  p.code = m.cycle_code;
  for (int a = 0; a < 3; ++a) {
    p.start[a] = g_motion.start[a];
    p.end[a] = g_motion.end[a];
  }
  p.bottom = m.cycle_bottom;
  p.r = m.cycle_r;
  p.q = m.cycle_q;
  p.dwell = m.dwell;
  p.repeat = m.cycle_repeat;
  p.incremental = m.cycle_incremental;
  p.return_mode = m.return_level;
  p.initial_level = m.cycle_initial_level;
  p.osp_return = m.osp_return_z;
  p.a1 = g_plane_axes.first;
  p.a2 = g_plane_axes.second;
  p.n = g_plane_axes.normal;
  p.heidenhain = g_controller.dialect == DIALECT_HEIDENHAIN;
  p.hh_clearance = m.heidenhain_clearance;
  p.hh_depth = m.heidenhain_depth;
  p.hh_plunge = m.heidenhain_plunge;
  p.g73_d = g_controller.g73_d;
  p.g83_d = g_controller.g83_d;
  // A code outside the table gets 0, which leaves out the clearance move.
  p.clearance = (p.code >= 0 && p.code < CTL_CYCLE_CODES) ? g_controller.cycle_clearance[p.code] : 0;
  p.shorten_pecks = g_run_mode == kRunSkip || g_run_mode == kRunResult;
  return p;
}

int32_t expand_cycle_of_block() {
  CyclePointList& q = g_cycle_points;
  // Emptied before the early return below, so a block without a cycle leaves no moves or pending
  // holes of the previous one.
  q.count = q.next = 0;
  reset_canned_cycles();
  // OSP "N... CYL": the block is a positioning without the cycle.
  if (g_nc_modal.osp_no_cycle) {
    g_nc_modal.osp_no_cycle = 0;
    return 0;
  }
  // The sink points at the list's own counter, so every append shows in g_cycle_points at once.
  CycleSink sink{&q.count, q.flag, q.point, CYCLE_POINTS};
  // The status is dropped; holes that did not fit remain visible through drilling_cycle_pending.
  expand_drilling_cycle(cycle_params_of_block(), sink);
  // A HEIDENHAIN cycle runs where M99 calls it, not at every later position.
  if (g_controller.dialect == DIALECT_HEIDENHAIN) g_nc_modal.cycle_code = 80;
  return 1;
}
