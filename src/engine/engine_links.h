// The engine's reads and writes of other subsystems' records, in one place.
// The cutters call these on the calling thread only (before the bands start or
// after the wait), except link_cell_line_value, whose value is taken into the
// step context first.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/engine_internal.h"

namespace engine {

int32_t link_motion_type();     // g_motion.type
int32_t link_tool_shape();      // the current tool's shape
int32_t link_spindle_tool();    // g_spindle_tool
void link_control_point(double* out);   // g_control_point
// A length of the grid frame settled on a lattice of 1e-11 mm: the rounding
// noise of offsets and rotations (a position turned by 90 degrees lies some
// 1e-15 off its axis) is dropped, so that a cell exactly at the tool's
// radius is inside or outside alike whatever way the program reached the
// position, and a move turned onto an axis runs along it. A value of eleven
// decimals or fewer keeps its nearest double; any other moves by 5e-12 at
// most (a height where the outline stands upright by some 1e-6).
constexpr double kPositionsPerMm = 1e11;
inline double settled(double v) { return std::nearbyint(v * kPositionsPerMm) / kPositionsPerMm; }
// The tool tip in the grid frame: g_work_origin + g_step_position, X and Y
// settled, less the tool's Z shift on the grid's Z axis.
void link_tool_tip(double* pos, double z_shift);
double link_top_z();             // g_work_grid.top_z
// The records of a step from prev to p (program coordinates) as the step
// walk sets them: the step's start, the control point and the step's
// position (p less the grid origin in X and Y).
void link_set_step_points(const double* prev, const double* p);
// What turns a control point into the tool tip: the work origin, the grid's
// origin in X and Y and the grid's Z axis.
struct StepFrame {
  double work_origin[3] = {0.0, 0.0, 0.0};
  double grid_x = 0.0, grid_y = 0.0;
  int32_t z_axis = 2;
};
void link_step_frame(StepFrame& f);
// The tip link_tool_tip gives without a Z shift once the step records are
// set for the control point p.
inline void frame_tip(const StepFrame& f, const double* p, double* tip) {
  const double position[3] = {p[0] - f.grid_x, p[1] - f.grid_y, p[2]};
  for (int i = 0; i < 3; ++i) tip[i] = f.work_origin[i] + position[i];
  tip[0] = settled(tip[0]);
  tip[1] = settled(tip[1]);
}
// The step's XY motion (control point less the step's start) and whether
// both components are exactly zero.
void link_step_motion(double* x, double* y, int32_t* zero);
void link_mark_work_shaped();    // g_work_grid.state = 2
int32_t link_fast_run();
int32_t link_optimize_run();
int32_t link_cell_line_value();  // what stamp_cell_line writes now
void link_set_paint_alarm();     // g_paint_state = 2
void link_set_watched_cut();     // g_watched_cell_cut = 1
void link_reset_changed_box();   // g_dirty_rect empty
void link_merge_changed_box(const BandFindings& f);

}  // namespace engine

namespace engine {

// The work grid's sizes for the scribing cutter.
void link_grid_sizes(int32_t* nx, int32_t* ny, double* pitch, double* cell_area);
// The height buffer that is not current (the heights at the run's backup), or
// null when the work keeps only one.
const float* link_reference_heights(const float* current);

}  // namespace engine

namespace engine {

// What the alarm reporter and the interference logs read.
int32_t link_motion_is_rapid();        // g_motion.type == 0
int32_t link_feed_is_rapid();          // g_motion.feed >= RAPID FEEDRATE
int32_t link_spindle_stopped();        // g_spindle_dir == 0
int32_t link_tool_limit_hit();         // g_tool_limit_hit: a tool limit of type 1 or 2 was exceeded
int32_t link_nc_line();                // g_nc_line
const char* link_block_text();         // g_block_text
int32_t link_subprogram_level();       // g_subprogram_level
const char* link_subprogram_name();    // file name of the current subprogram
int32_t link_subprogram_line();        // its current line
int32_t link_g00_mode_unknown();       // controller G00MODE UNKNOWN (9)
int32_t link_plunge_move();            // g_plunge_move
int32_t link_overload_cut_side();      // g_overload_cut_side
int32_t link_check_char_position();    // g_check_char_position
int32_t link_check_char_found();       // g_check_char_found
char link_start_char();                // g_controller.eor
void link_write_batch_log(const char* text);
void link_step_kind_air();             // g_step_kind = STEP_AIR_RAPID
void link_refresh_tool_display();      // [Save] VIEW_T: repaint the tool display window
void link_alert_sound();               // [Define] SOUND: the system alert

}  // namespace engine

namespace engine {

// What the whole-block cutter reads of the motion. Points are in the grid's
// frame: X and Y from the grid origin, Z from the machine origin less the
// tool's Z shift, in single precision.
struct BlockMove {
  int32_t type = 0;           // motion type
  int32_t plane_normal = 2;   // axis index of the plane's normal
  int32_t plane_first = 0, plane_second = 1;
  double from[3] = {}, to[3] = {}, centre[3] = {};
  double prog_from[3] = {}, prog_to[3] = {}, prog_centre[3] = {};  // program frame
  double start_radius = 0.0, end_radius = 0.0, sweep = 0.0;
  double start_dir[2] = {};   // X and Y of the arc's start direction
  double feed = 0.0;
};
// The current move when it is an arc in the XY plane: its centre's X and Y
// in the frame of link_tool_tip, its start and end radius without their
// sign and its sweep, as the step walk takes them, and the X and Y of its
// start direction. 0 for any other move.
int32_t link_xy_arc(double* centre, double* start_radius, double* end_radius, double* sweep, double* start_dir);
// Reads the current motion; an arc with a negative start radius is first
// turned into its positive form in g_motion (radii and directions negated).
void link_block_move(BlockMove& m, double z_shift);

}  // namespace engine
