// The engine's tests compare the bands with the calling thread alone on
// small works: every step, however few cells it touches, goes to the bands.
#include "engine/cutter.h"

namespace {
const bool kEveryStepOnTheBands = (g_band_min_cells = 0, true);
}  // namespace
