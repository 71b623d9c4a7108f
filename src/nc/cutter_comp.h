// Cutter radius compensation. The plane geometry: segment intersections, the
// outer-corner polygon and the increment rounding. Pure functions; the two
// plane axes a1, a2 index the three-element points, the third axis is carried.
#pragma once

#include <cstdint>

// One path segment: a line (type 0 or 1) or an arc (2 clockwise, 3 counter-clockwise).
struct PathSegment {
  int32_t type = 1;
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};
  double radius = 0;
};

struct SegmentIntersection {
  int32_t found = 0;       // points kept (the corner logic uses exactly 1)
  double t = 0;            // parameter on the first segment
  double u = 0;            // parameter on the second segment
  double on_first[3] = {0, 0, 0};
  double on_second[3] = {0, 0, 0};
  int32_t status = 0;      // 0 valid, -1 outside a segment, -2 parallel or no solution
};

SegmentIntersection intersect_line_line(const PathSegment& p, const PathSegment& q, int32_t a1, int32_t a2);
SegmentIntersection intersect_line_arc(const PathSegment& line, const PathSegment& arc, int32_t a1, int32_t a2);
SegmentIntersection intersect_arc_arc(const PathSegment& first, const PathSegment& second, int32_t a1, int32_t a2);
// Dispatches by the two types; an arc first is handled with the roles swapped.
SegmentIntersection intersect_path_segments(const PathSegment& first, const PathSegment& second, int32_t a1,
                                            int32_t a2);

// Points of an outer corner joined by straight feed moves instead of the
// arc from start to end about centre (at most 3, the last is the end).
struct CornerPolygon {
  int32_t count = 0;
  double point[3][3];
};
int32_t arc_to_tangent_polygon(int32_t arc_type, const double start[3], const double end[3],
                               const double centre[3], double radius, int32_t a1, int32_t a2,
                               CornerPolygon& out);

// x in least increments (counts per mm), rounded half away from zero.
int64_t to_increment_units(double x, double unit);

// Angle from a (centre to start) to v (centre to a point) along an arc of the
// given type; full selects 2*pi for a coincident direction (an arc's total).
double arc_angle(int32_t type, const double a[2], const double v[2], double r2, bool full);

// ---- Offsets, corners and the generator's compensation states ---------------
// These work on g_motion and the compensation snapshots of the motion
// generator (nc/motion.h) in the active plane g_plane_axes.

// Offsets g_motion into g_comp_new_offset. mode 0 start-up (start kept, end
// offset), 1 both ends offset, 2 cancel (end kept).
void offset_segment(int32_t mode);
// 1 when the corner between g_comp_prev and g_comp_cur is outer, 0 inner.
int32_t corner_turn_side();
// Corner moves of one corner: type 1 feed, 2 or 3 an arc about centre.
struct CornerMoves {
  int32_t count = 0;
  int32_t type[3] = {};
  double point[3][3] = {};
  double centre[3] = {0, 0, 0};
};
// G52 inside a contour, for both generators. The held block is moved into
// the new system when the G52 is read, so that the next block and the corner
// between them are figured in one system.
void rebase_held_block_for_origin_change();
bool held_block_rebased();
void forget_origin_rebase();
// After that corner: the older block (in g_motion) and the corner moves but
// the last go back to the old system. true when there are no corner moves:
// the origin then switches with the older block itself, by
// switch_origin_with_older_block when it is handed out.
bool return_older_block_to_old_origin(CornerMoves& corner);
void switch_origin_with_older_block();
// Join the corner between the two held blocks: leave the older block
// compensated in g_motion and the corner moves in out.
void join_inner_corner(CornerMoves& out);
void join_outer_corner(CornerMoves& out);
// Appends corner moves to the cycle list (the ordinary generator's queue).
void queue_corner_moves(const CornerMoves& moves);

// 1 when g_motion moves in the plane (a line whose plane coordinates differ,
// an arc of non-zero length, a NURBS block).
int32_t motion_has_plane_travel();
// Queues the normal-axis move of g_motion (when it has one) as a vertical
// move of that line; a full queue raises NC_ALARM_QUEUE_FULL.
void queue_vertical_move(int32_t line);

// The start-up move in g_motion, for both generators: it ends at the offset
// start of the next block (g_comp_cur_offset). An arc turns from its start
// to that end in its own sense, its radius changing on the way.
void end_start_up_at_next_offset();
// States of the ordinary generator: the block that started compensation, each
// call while it is active, and the cancel move.
void comp_start_up();
void comp_active();
void comp_cancel();
// The program ended while a block is held: it goes out compensated, and the
// compensation ends.
void comp_end_of_program();
// The cancel move in g_motion is the last motion of the held blocks: a
// pending local-origin change (G52) comes into force with it. The move
// leaves from where the tool stands, re-expressed in the new system; with
// end_before_change its end is the G52 block's own position, re-expressed
// as well.
void cancel_move_takes_origin_change(bool end_before_change);
