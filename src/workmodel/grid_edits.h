// The geometric edits of the work: vertical shift, XYZ value cut, crop,
// rotation and mirror, move, and turning over. The command saves the backup
// first; an edit reads the backup as its unchanged source.
#pragma once

#include <cstdint>

extern float g_clip_upper_z;
extern float g_clip_lower_z;
extern int32_t g_clip_mode;        // 0 clamp, 1 drop cells at or above the upper limit to the bottom
extern int32_t g_clip_move_floor;  // 1: cells at the old bottom go to the lower limit
extern double g_crop_box[4];       // x1, y1, x2, y2

enum : int32_t { ROTATE_PLUS_90 = 1, ROTATE_180 = 2, ROTATE_MINUS_90 = 3, MIRROR_X = 4, MIRROR_Y = 5 };
extern int32_t g_rotate_case;

extern int32_t g_move_mode;        // 1 translate by g_move_delta, else re-origin to g_move_target
extern double g_move_delta[3];
extern double g_move_target[3];

extern int32_t g_turn_over_on_load;
extern int32_t g_turn_over_mode;   // 1 mirror in X, 2 mirror in Y
extern int32_t g_turn_keep_paint;
extern int32_t g_turn_keep_pen;
extern int32_t g_turn_keep_cut_side;

void shift_work_z();
void shift_marked_cells_z();
void clip_work_heights();
int crop_work(double x1, double y1, double x2, double y2);
int rotate_mirror_work();
void move_work();
int turn_work_over(int32_t mode);

// The XYZ value cut command: the whole-lattice clip, a crop, or nothing.
void run_value_cut_command();
// The rotate and mirror command: drops the basic model, backup, the turn,
// and for quarter turns the exchanged lattice. 1 done.
int run_rotate_command();

void reset_grid_edits();
