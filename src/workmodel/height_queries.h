// Read-only height questions of the NC side: how low the tool can come down
// at a point, whether a move's plan box holds a cell above a height, and the
// height a move must clear.
#pragma once

#include <cstdint>

// The tool's envelope as the queries read it: the fields of the current tool
// (tables/current_tool.h) the profile needs, copied once per query. Squared
// radii from the axis.
struct QueryTool {
  // Zone limits: bottom_r2 < corner_end_r2 < side_r2 < neck_r2 < envelope_r2.
  double bottom_r2 = 0, corner_end_r2 = 0, side_r2 = 0, neck_r2 = 0, envelope_r2 = 0;
  int32_t shape = 0;            // 6 oval
  double bottom_slope = 0;      // cone (0 flat)
  double flat_radius = 0;       // flat tip of a cone
  double oval_a = 0, oval_b2 = 0;
  double corner_centre_height = 0, corner_r = 0, corner_centre_offset = 0;
  double side_slope = 0, side_offset = 0;
  double cutting_radius = 0, outer_radius = 0, check_radius = 0;
  // Neck: the length record's neck and taper.
  int32_t length_type = 0;      // 3: neck and taper sections
  double neck_length = 0, taper_length = 0;
  double neck_slope = 0, taper_slope = 0, taper_end_radius = 0, taper_end_r2 = 0;
  double search_offset = 0;     // tool_search_offset
  double z_shift = 0;
  // Arbor step profile.
  int32_t arbor_defined = 0, arbor_kind = 0, arbor_steps = 0;
  int32_t arbor_taper_flag[12] = {};
  double profile_height[12] = {}, profile_radius[12] = {}, profile_r2[12] = {};
  // Square attachment: steps 1..holder_steps with the bottom of the step before.
  int32_t square_holder = 0, holder_steps = 0;
  double holder_bottom[7] = {}, holder_half_width[7] = {};
  double holder_max_half_width = 0;
};

// Fills the envelope; the default copies g_current_tool. Tests set their own
// tools here. The run
// mode (g_run_mode), the program-to-machine origin (g_work_origin), the
// arbor check (g_check_modes) and PITCH(MOVE) are read from their records.
extern void (*g_hook_query_tool)(QueryTool& out);

// The height of the envelope above the tip at squared radius d2 from the axis
// (dx, dy: the offsets, for a square attachment). false when nothing of the
// tool is there (a neck zone without the arbor check, outside the holder).
bool query_tool_profile(const QueryTool& t, double d2, double dx, double dy, int arbor_check,
                        double& height);

// Lowest tool-tip Z at or above z0 at which the envelope clears every cell
// around point (lattice X, Y).
float get_tool_drop_height(const double point[3], double z0);
// 1 and the program X, Y of the first cell in the move's plan box above z.
int find_cell_above_height(const double from[3], const double to[3], double z, double out[2]);
// The height a move from A to B must clear (grid frame).
float get_max_height_along_move(const double from[3], const double to[3]);
