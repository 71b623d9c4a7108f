// The interference and tool-limit checks, and how many bands a cutting step
// is split into.
#pragma once

#include <cstdint>

struct CheckModes {
  int32_t rapid = 1;    // 0 off, 1 stop at a rapid hit, 2 pause after the block
  int32_t arbor = 3;    // 0 ignore, 1 OUTPUT, 2 CUT, 3 check and stop, 4 check and pause
  int32_t height = 0;   // 0 off, 1 OUTPUT, 2 stop, 3 pause
  int32_t chip_w = 0;   // 0 off, 1 OUTPUT, 2 stop, 3 pause
  int32_t spindle = 0;  // 0 off, 1 stop, 2 pause
  int32_t clearance_mode = 0;  // TOOL CLEARANCE: 0 NO, 1 YES, 2 a number given
  double clearance = 0.0;      // the number of mode 2
  double rapid_feedrate = 999999999.0;  // feeds at or above it count as rapid
};

extern CheckModes g_check_modes;
extern int32_t g_stop_on_check;     // 1 when any check is in its pause value
extern int32_t g_cut_band_count;    // bands per cutting step (0: the calling thread alone)
extern int32_t g_cut_worker_count;  // g_cut_band_count - 1 (allocate_cut_bands sets both)

// 1 when any check of g_check_modes is in its pause value.
int32_t any_check_pauses(const CheckModes& modes);

// Recomputes g_stop_on_check after a check mode changed (the check menus).
void update_stop_on_check();

void reset_check_modes();
