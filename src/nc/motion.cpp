#include "nc/motion.h"

NcMotion g_motion;
ToolMove g_tool_move;
PlaneAxes g_plane_axes;
int32_t g_plane_code = 17;
double g_work_origin[3] = {0, 0, 0};
int32_t g_work_system = 1;
int32_t g_nc_alarm = 0;
int32_t g_program_end = 0;
int32_t g_motion_inserted = 0;
int32_t g_refret_phase = 0;
int32_t g_local_origin_pending = 0;
RapidSubMoves g_rapid_moves;
VerticalMoveQueue g_vertical_moves;
CyclePointList g_cycle_points;
MotionSnapshot g_comp_prev, g_comp_prev_offset;
MotionSnapshot g_comp_cur, g_comp_cur_offset;
MotionSnapshot g_comp_new_offset;
NcMotionHooks g_nc_hooks;
