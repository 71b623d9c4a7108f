// The motion generator: turns the NC program into single motions, one per
// call of next_motion, draining its queues (rapid sub-moves, vertical moves,
// the cycle list, reference-return legs) before it reads the next block.
#pragma once

#include <cstdint>

#include "records/nc_frame.h"

// Motion types.
enum MotionType : int32_t {
  MOTION_RAPID = 0,
  MOTION_LINE = 1,
  MOTION_CW = 2,
  MOTION_CCW = 3,
  MOTION_NURBS = 132,
};

// The motion handed out: a segment in program coordinates (mm, axis 0 X 1 Y 2 Z).
struct NcMotion {
  int32_t line = 0;                 // NC line (main program or current subprogram level)
  int64_t block = 0;                // which block it comes from: blocks interpreted since the reset
  int32_t type = 0;                 // MotionType
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};     // arcs
  double start_dir[3] = {0, 0, 0};  // arcs: unit vector centre -> start (plane axes)
  double end_dir[3] = {0, 0, 0};    // arcs: unit vector centre -> end
  double start_radius = 0;          // arcs; negative after an offset that reversed the arc
  double end_radius = 0;
  double sweep = 0;                 // arcs: (0, 2 pi]; 2 pi for a full circle
  double length = 0;                // arcs: (start_radius + end_radius) / 2 * sweep; 0 for lines
  double feed = 0;                  // mm/min
};

// The same motion as the tool follows it (after rotation, mirror and tool length).
struct ToolMove {
  double from[3] = {0, 0, 0};       // the previous `to`
  double to[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};
  double arc_normal[3] = {0, 0, 1};
  double arc_binormal[3] = {0, 0, 0};
};

// Plane axes: first, second and normal axis index of the active plane.
struct PlaneAxes {
  int32_t first = 0;
  int32_t second = 1;
  int32_t normal = 2;
};

// A copy of a motion plus the tool move's normals (radius compensation).
struct MotionSnapshot {
  int32_t line = 0;
  int64_t block = 0;
  int32_t type = 0;
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};
  double start_dir[3] = {0, 0, 0};
  double end_dir[3] = {0, 0, 0};
  double start_radius = 0;
  double end_radius = 0;
  double sweep = 0;
  double length = 0;
  double feed = 0;
  double arc_normal[3] = {0, 0, 1};
  double arc_binormal[3] = {0, 0, 0};
};

constexpr int32_t RAPID_SUB_MOVES = 6;
constexpr int32_t VERTICAL_MOVES = 10;
constexpr int32_t CYCLE_POINTS = 1000;

struct RapidSubMoves {
  int32_t count = 0;
  int32_t next = 0;
  double points[RAPID_SUB_MOVES][3] = {};
};

struct VerticalMoveQueue {
  int32_t count = 0;
  int32_t next = 0;
  int32_t type[VERTICAL_MOVES] = {};
  double value[VERTICAL_MOVES] = {};  // end on the plane's normal axis
  int32_t line[VERTICAL_MOVES] = {};
  int64_t block[VERTICAL_MOVES] = {};  // the block each came from (NcMotion::block)
};

struct CyclePointList {
  int32_t count = 0;
  int32_t next = 0;
  int32_t flag[CYCLE_POINTS] = {};    // 0 rapid, 1 feed, 2/3 corner arc about arc_centre
  double point[CYCLE_POINTS][3] = {};
  double arc_centre[3] = {0, 0, 0};
};

extern NcMotion g_motion;
extern ToolMove g_tool_move;
extern PlaneAxes g_plane_axes;
extern int32_t g_nc_alarm;          // alarm of the current block, 0 none (codes below)
extern int32_t g_program_end;       // 0 running, 1 end seen, 2 finished
// g_control_point: app/control_point.h (a Vector, shared with the settings and the work model).
extern int32_t g_motion_inserted;   // the motion was inserted by the generator
extern int32_t g_refret_phase;      // 0 none, 1 first leg out, 2 reference point reached
extern int32_t g_local_origin_pending;  // a G52 change waits for the last queued motion
extern int32_t g_motion_handed_out;    // 1 when the last next_motion call produced a motion
// A corner move of compensation: it belongs to the block before it, not to
// the block its `block` names (cleared at every call).
extern int32_t g_motion_corner;

extern RapidSubMoves g_rapid_moves;
extern VerticalMoveQueue g_vertical_moves;
extern CyclePointList g_cycle_points;

extern MotionSnapshot g_comp_prev, g_comp_prev_offset;
extern MotionSnapshot g_comp_cur, g_comp_cur_offset;
extern MotionSnapshot g_comp_new_offset;

// NC alarm codes (the shell shows message 100 + code).
enum NcAlarm : int32_t {
  NC_ALARM_NONE = 0,
  NC_ALARM_RADIUS = 1,        // arc end radius differs from the start radius
  NC_ALARM_FEED_ZERO = 2,     // feed motion with F0 under CHECK F0, or a negative feed
  NC_ALARM_NO_START = 3,      // start code never found
  NC_ALARM_CHARACTER = 4,     // invalid character (CODE CHECK)
  NC_ALARM_DOUBLE_POINT = 5,  // double decimal point
  NC_ALARM_REVERSE_ARC = 6,   // offset arc radius turned negative
  NC_ALARM_OVER_OFFSET = 7,   // over-offset with CHECK RADIUS OFFSET STOP
  // Limits of this implementation (messages 111 to 114): a program word
  // outside what the data model can hold ends the run instead of being read
  // wrongly.
  NC_ALARM_LINE_TOO_LONG = 11,    // a line longer than the block buffer
  NC_ALARM_BAD_NUMBER = 12,       // F-memory index, offset or row number out of range
  NC_ALARM_SUBPROGRAM = 13,       // subprogram nesting deeper than four levels
  NC_ALARM_QUEUE_FULL = 14,       // more queued moves than a queue holds
  NC_ALARM_POSITION = 15,         // a position (or an arc's centre or extent) beyond NC_POSITION_LIMIT, or no number
};

// The positions a motion may reach (mm from the machine origin, each axis):
// the range of a work file's heights. Beyond it the cell indices and the
// path sums the cutters and reports keep no longer hold.
constexpr double NC_POSITION_LIMIT = 99999.0;
// True when every axis of p is a number within NC_POSITION_LIMIT.
bool position_in_range(const double p[3]);

// Alarm text for message 100 + code (English or Japanese).
const char* nc_alarm_text(int32_t code, int32_t english);

// Hands out the next motion in g_motion (or none at the end of the program).
void next_motion();
// 1 while queued work is pending: the caller must call next_motion again
// without reading a line of its own.
int32_t motion_work_pending();
// Queued arc completion: radii, directions, sweep and length of g_motion
// from start, end and centre in the plane axes.
void complete_queued_arc(NcMotion& m);
// The arc geometry of the end of a block (type 2 or 3): centre or radius form.
void complete_block_arc();

// ---- Steps both generators share (the pre-read generator calls them) -------
// A pending local-origin change (G52 held back behind a queue): the work
// origin is the one before while entries remain; the last entry (last) is
// shifted by (before - after) and the origin after comes into force.
void apply_pending_origin_shift(bool last);
// The block read is an EOR line of the built-in reader: its first character,
// or a blank and then it, is the EOR character (never when that is blank).
bool block_is_eor_line(char eor);
// Per-call clearing of the block words and flags.
void clear_per_call_state();
// The next piece of a split rapid; false when none is queued. The piece keeps
// the start of the whole rapid (the tool moves from where it stands).
bool drain_rapid_sub_move();
// The next cycle-list entry (refilled from a long repeat); false when none.
// comp_marks: while compensation is on, entries take the modal feed and are
// marked inserted (the ordinary generator's corner moves).
bool drain_cycle_entry(bool comp_marks);
// The block just interpreted with compensation off: the rapid split, a canned
// cycle (its first entry), a reference-point return's first leg when
// reference_returns is set, or the block itself, with the given line.
void hand_out_interpreted_block(int32_t line, bool reference_returns);

// Snapshot operations used by radius compensation.
void save_previous_motion();
void save_motion_a();
void restore_motion_a();
void restore_previous_motion();
void restore_corner_motion();
void snapshot_from_motion(MotionSnapshot& s, const NcMotion& m);
void motion_from_snapshot(NcMotion& m, const MotionSnapshot& s);

// Empties every queue and snapshot (part of reset_interpreter).
void reset_motion_generator();

// ---- Work the generator hands to other modules -----------------------------
// These are called at the points the generator defines. While the module that
// owns one is not built, the default here passes the motion through unchanged.
// The owning module wires in by assigning the pointer (nc_wire_hooks below).
struct NcMotionHooks {
  // Transform step: g_tool_move from g_motion (rotation, mirror, scaling,
  // tool length). Default: identity plus tool length on Z.
  void (*apply_transforms_to_motion)() = nullptr;
  // Scaling of one programmed end coordinate (scaling_on is tested by the caller).
  void (*scale_axis_value)(int32_t axis, double& value) = nullptr;
  // Radius compensation, states 1 (start-up when comp_state just became 1,
  // then active) and 2 (cancel). Default: the block passes uncompensated.
  void (*comp_start_up)() = nullptr;
  void (*comp_active)() = nullptr;
  void (*comp_cancel)() = nullptr;
  // The program input ended while compensation holds a block (state 1).
  void (*comp_end_of_program)() = nullptr;
  // Reference-point returns: first leg (G28/G29/G30 pending after a block) and
  // the second leg (g_refret_phase 1). Without them the block is the motion.
  void (*refret_first_leg)() = nullptr;
  void (*refret_second_leg)() = nullptr;
  // Pre-read generator (PRE READ not 0). Default: the ordinary generator.
  void (*next_motion_preread)() = nullptr;
  int32_t (*preread_has_pending_blocks)() = nullptr;
  void (*reset_preread)() = nullptr;
  // The transform step's program-arc restore before the next block, and its reset.
  void (*restore_program_arc)() = nullptr;
  void (*reset_transforms)() = nullptr;
  // NURBS block reader (G06.2, G132): pos is the index in g_block_text after
  // the G word. Default: nothing is read; the motion stays where it is.
  void (*read_nurbs_block)(int32_t pos) = nullptr;
};
extern NcMotionHooks g_nc_hooks;

// Identity transform: g_tool_move.to = g_motion.end plus tool length on Z.
void identity_transform_to_motion();
// Calls the transform hook (or the identity).
void apply_motion_transform();
// Fills g_nc_hooks (src/nc/hook_wiring.cpp); called by reset_interpreter.
void nc_wire_hooks();
