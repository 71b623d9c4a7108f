// What the interference checks found: the log of pause-mode hits and the
// last touch of the tool. The engine writes them; the interpreter and the
// tables read or clear them.
#pragma once

#include <cstdint>
#include <cstdio>

// Flag order of the pause-mode hits of a block.
enum InterferenceFlag : int32_t {
  IFLAG_RAPID = 0,
  IFLAG_ARBOR = 1,
  IFLAG_OVER_LENGTH = 2,
  IFLAG_OVER_CHIP = 3,
  IFLAG_TAPER = 4,
  IFLAG_TOO_FAST = 5,
  IFLAG_SPINDLE_STOP = 6,
  IFLAG_ATTACHMENT = 7,
  IFLAG_COUNT = 8
};

struct InterferenceLog {
  FILE* file = nullptr;    // "interference.txt" or "interference2.txt"; null when none
  int32_t detailed = 0;    // 1 when "interference2.txt" is in use for this run
  int32_t state = 0;       // 0 no pause-mode hit, 1 hit in this block, 2 summary written
  uint8_t flags[IFLAG_COUNT] = {};
  int32_t last_line = 0;   // NC line last named in the detailed log
};
extern InterferenceLog g_interference_log;

// Where the tool last touched the work in an alarm or contact situation.
struct InterferenceRecord {
  int32_t tool = -1;            // spindle tool at the touch; -1 before any touch
  double min_radius = 100000.0; // smallest distance from the axis of a touching cell
  double min_height = 0.0;      // envelope height above the tip there
  double max_radius = 0.0;      // largest distance from the axis of a touching cell
  double max_height = 0.0;
  double position[3] = {0.0, 0.0, 0.0};  // control point at the touch
};
extern InterferenceRecord g_interference_record;
