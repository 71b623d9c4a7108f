// Read-only height questions of the NC side: how low the tool can come down
// at a point, whether a move's plan box holds a cell above a height, and the
// height a move must clear.
#pragma once

#include <cstdint>

// The tool's envelope as the queries read it, taken from the current tool
// through g_hook_query_tool (the tables fill it). Squared radii from the axis.
struct QueryTool {
  // Zone limits: bottom_r2 < corner_end_r2 < side_r2 < neck_r2 < envelope_r2.
  double bottom_r2 = 0, corner_end_r2 = 0, side_r2 = 0, neck_r2 = 0, envelope_r2 = 0;
  int32_t shape = 0;            // 6 oval
  double bottom_slope = 0;      // cone (0 flat)
  double flat_radius = 0;       // flat tip of a cone
  double oval_a = 0, oval_b2 = 0;
  double corner_centre_height = 0, corner_r = 0, corner_centre_offset = 0;
  double side_slope = 0, side_offset = 0;
  // Neck zone: height at a squared radius (null: the side formula continues).
  double (*neck_height)(double d2) = nullptr;
  double search_offset = 0;     // tool_search_offset
  double check_radius = 0, outer_radius = 0;  // search_radii
  double z_shift = 0;
  // Holder beyond the envelope.
  int32_t square_holder = 0;
  int32_t holder_steps = 0;     // entries used below
  double step_half_width[8] = {};  // square attachment: half width of each step
  double step_height[8] = {};
  int32_t arbor_kind = 0;       // 1 ARBOR, 2 ARBOR2, 3 ARBOR3
  int32_t arbor_steps = 0;
  double arbor_r2[16] = {};     // squared radius each step covers
  double arbor_height[16] = {};
  int32_t arbor_taper[16] = {}; // ARBOR3: the step tapers to the next
};

// What the queries read besides the grid: the current tool, the
// program-to-machine origin of the grid axes, the arbor check, the run mode
// and the move pitch. Each hook may be null.
extern void (*g_hook_query_tool)(QueryTool& out);
extern void (*g_hook_query_work_origin)(double out[3]);  // X, Y, Z of the grid axes
extern int (*g_hook_query_arbor_check)();               // 1 when the arbor check is on
extern int (*g_hook_query_run_mode)();                  // g_run_mode (path-only modes > 3)
extern double (*g_hook_query_pitch_move)();             // [Define] PITCH(MOVE)

// The height of the envelope above the tip at squared radius d2 (0 beyond it
// when the zone does not count).
double query_tool_profile(const QueryTool& t, double d2, int arbor_check);

// Lowest tool-tip Z at or above z0 at which the envelope clears every cell
// around point (lattice X, Y).
float get_tool_drop_height(const double point[3], double z0);
// 1 and the program X, Y of the first cell in the move's plan box above z.
int find_cell_above_height(const double from[3], const double to[3], double z, double out[2]);
// The height a move from A to B must clear (grid frame).
float get_max_height_along_move(const double from[3], const double to[3]);
