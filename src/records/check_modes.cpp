/*
 * Keeps the check settings and the pause flag derived from them, which stays stale until
 * update_stop_on_check runs.
 */
#include "records/check_modes.h"

CheckModes g_check_modes;
int32_t g_stop_on_check = 0;
int32_t g_cut_band_count = 0;
int32_t g_cut_worker_count = -1;

int32_t any_check_pauses(const CheckModes& m) {
  return (m.rapid == 2 || m.arbor == 4 || m.height == 3 || m.chip_w == 3 || m.spindle == 2) ? 1 : 0;
}

void update_stop_on_check() { g_stop_on_check = any_check_pauses(g_check_modes); }

void reset_check_modes() {
  g_check_modes = CheckModes{};
  // The defaults hold no pause value (arbor is 3, not 4).
  g_stop_on_check = 0;
  g_cut_band_count = 0;
  g_cut_worker_count = -1;
}
