// Canned drilling, tapping and boring cycles expanded into a list of straight
// moves (flag 0 rapid, 1 feed) that the motion generator hands out one per call.
//
// The cycle list has a fixed capacity. A hole is only started when all of its
// moves fit, so a large repeat count is handed out in parts: the generator
// drains the list, then calls continue_drilling_cycle for the next holes.
#pragma once

#include <cstdint>

// Where expanded moves go: the generator's cycle list arrays.
struct CycleSink {
  int32_t* count;       // entries in use; appended at *count
  int32_t* flag;        // per entry: 0 rapid, 1 feed
  double (*point)[3];   // per entry: end point
  int32_t capacity;     // entries the arrays hold
};

// Everything one cycle block needs, taken from the modal state and the tables.
struct CycleParams {
  int32_t code = 80;             // 73 to 89
  double start[3] = {0, 0, 0};   // current position
  double end[3] = {0, 0, 0};     // carries the hole position in the plane
  double bottom = 0;             // normal-axis word of the block
  double r = 0;                  // R word
  double q = 0;                  // Q word (peck depth)
  double dwell = 0;              // passed through; the time estimate adds it
  int32_t repeat = 1;            // K/L count, 0 = positioning only
  int32_t incremental = 0;       // cycle called in G91
  int32_t return_mode = 1;       // 0 R level, 1 initial level, 2 OSP level
  double initial_level = 0;      // normal-axis position when the code was read
  double osp_return = 0;         // OSP return level (mode 2)
  int32_t a1 = 0, a2 = 1, n = 2; // plane axes and normal axis
  int32_t heidenhain = 0;        // HEIDENHAIN dialect: levels from its P words
  double hh_clearance = 0, hh_depth = 0, hh_plunge = 0;
  double g73_d = 1.0, g83_d = 1.0;  // peck retract / stop-short amounts
  double clearance = 0;          // per-cycle clearance of the controller table
  int32_t shorten_pecks = 0;     // skip and result runs drill in one feed
};

// Per-hole entries beyond the pecks (plane, R, clearance, bottom, two returns).
constexpr int32_t CYCLE_HOLE_FIXED_ENTRIES = 6;
// The peck loops stop once the list holds more than this many entries.
constexpr int32_t CYCLE_PECK_LIMIT = 995;

// Expands one cycle block. Status 0 when every hole is in the list, 1 when
// holes remain for continue_drilling_cycle (the list was full).
int32_t expand_drilling_cycle(const CycleParams& params, const CycleSink& sink);
// Appends the next holes of the cycle started last; same status. 0 and no
// entries when nothing is pending.
int32_t continue_drilling_cycle(const CycleSink& sink);
// 1 while holes of the last cycle are still to be expanded.
int32_t drilling_cycle_pending();
// Forgets the pending holes (reset, or the generator emptied the list).
void reset_canned_cycles();

// The cycle of the block just interpreted (modal state, g_motion, the tables)
// into the generator's cycle list, which is emptied first. 1 when expanded.
int32_t expand_cycle_of_block();
// The parameters expand_cycle_of_block uses.
CycleParams cycle_params_of_block();
