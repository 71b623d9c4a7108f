// Screen points of cells left to be projected later. A run that shows the
// work once per frame lowers the same cells many times between two frames;
// their points are projected once, before anything reads them.
#pragma once

#include <cstdint>

// Set while the cutters may leave the points of the cells they lower for
// project_pending_points (they note the cells instead).
extern int32_t g_points_left_for_later;

// The cells col0..col1 of rows row0..row1 have heights their screen points
// do not show yet.
void leave_points_for_later(int32_t row0, int32_t row1, int32_t col0, int32_t col1);
// Projects the points of every cell left for later from its height now.
// Called before g_screen_grid is read; cheap when nothing is left.
void project_pending_points();
// Drops what was left (the whole grid was projected, or it is gone).
void forget_pending_points();
bool points_pending();
