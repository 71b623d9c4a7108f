// The motion generator: one motion per call, queued work first.
#include "nc/motion.h"

#include <cmath>
#include <cstring>

#include "nc/canned_cycles.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_internal.h"
#include "nc/nc_modal.h"
#include "nc/rapid_moves.h"

// Turns the program into motions, one per call of next_motion, with the result left in g_motion.
// Work left by an earlier block goes first: rapid pieces, vertical moves, cycle or corner entries,
// then the second leg of a reference return. A new block is read when these are empty and no
// compensation cancel is due. Moves chain through g_motion.end, from which the queued vertical and
// cycle moves take their start. Under compensation the g_comp snapshots hold the two newest
// blocks, as programmed and offset. apply_motion_transform then turns g_motion into g_tool_move.
NcMotion g_motion;
ToolMove g_tool_move;
PlaneAxes g_plane_axes;
int32_t g_plane_code = 17;
double g_work_origin[3] = {0, 0, 0};
int32_t g_work_system = 1;
int32_t g_nc_alarm = 0;
int32_t g_program_end = 0;
int32_t g_motion_inserted = 0;
// 1 while the second leg of the return is still due; 2 lasts until the next call clears it.
int32_t g_refret_phase = 0;
int32_t g_local_origin_pending = 0;
int32_t g_motion_handed_out = 0;
int32_t g_motion_corner = 0;
RapidSubMoves g_rapid_moves;
VerticalMoveQueue g_vertical_moves;
CyclePointList g_cycle_points;
// Older held block as programmed, and the same block offset. save_previous_motion moves the cur
// pair here.
MotionSnapshot g_comp_prev, g_comp_prev_offset;
MotionSnapshot g_comp_cur, g_comp_cur_offset;
MotionSnapshot g_comp_new_offset;
NcMotionHooks g_nc_hooks;

namespace {

constexpr double TWO_PI = 6.283185307179586476925286766559;

NcModalState& M = g_nc_modal;

inline int32_t current_line() {
  return g_subprogram_level == 0 ? g_nc_line : g_subprogram_stack[g_subprogram_level].line_counter;
}

inline void copy3(double* d, const double* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

// The sink points into g_cycle_points itself, so a cycle writes its entries straight into the
// queue, with CYCLE_POINTS as the capacity.
CycleSink cycle_sink() {
  return CycleSink{&g_cycle_points.count, g_cycle_points.flag, g_cycle_points.point, CYCLE_POINTS};
}


void hand_out_rapid_sub_move() {
  // next counts the pieces handed out, so it is raised first and the piece lies at next - 1. After
  // the last piece both counters return to 0, which is how the queue reads as empty.
  RapidSubMoves& r = g_rapid_moves;
  r.next += 1;
  g_motion.type = MOTION_RAPID;
  if (g_nc_config.g00mode == RAPID_ASYNC2)
    rapid_profile_point(r.count, r.next, g_motion.end);
  else
    copy3(g_motion.end, r.points[r.next - 1]);
  if (r.next >= r.count) r.count = r.next = 0;
}

// Splits the rapid now in g_motion; hands out its first piece when it splits.
void split_rapid() {
  int32_t count = 0;
  double target[3];
  copy3(target, g_motion.end);
  plan_rapid_path(g_nc_config.g00mode, g_motion.start, target, count, g_rapid_moves.points);
  // A count of 0 leaves the rapid in g_motion whole.
  if (count > 0) {
    g_rapid_moves.count = count;
    g_rapid_moves.next = 0;
    hand_out_rapid_sub_move();
  }
}

void hand_out_cycle_entry(bool comp_marks = true) {
  CyclePointList& q = g_cycle_points;
  if (comp_marks && M.comp_state != 0) {
    // Under compensation the list holds the corner moves.
    g_motion.feed = M.modal_feed;
    g_motion_inserted = 1;
    g_motion_corner = 1;
  } else {
    g_motion_inserted = 0;
  }
  g_motion.line = current_line();
  M.moved = 1;
  // k is the 1-based number of this entry. The old end must become the start before the entry's
  // point overwrites it.
  int32_t k = q.next + 1;
  g_motion.type = q.flag[k - 1];
  bool last = k == q.count;
  copy3(g_motion.start, g_motion.end);
  apply_pending_origin_shift(last);
  // On the last entry a pending origin change has just moved the end into the new system, so the
  // start is taken again to stay in the same system as the new end.
  if (last) copy3(g_motion.start, g_motion.end);
  copy3(g_motion.end, q.point[k - 1]);
  q.next = k;
  if (g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW) {
    copy3(g_motion.centre, q.arc_centre);
    // Needs type, start, end and centre of this entry already in g_motion.
    complete_queued_arc(g_motion);
    M.arc_seen = 1;
  } else {
    g_motion.sweep = g_motion.length = 0;
  }
  if (last) q.count = q.next = 0;
}

void hand_out_vertical_move() {
  VerticalMoveQueue& q = g_vertical_moves;
  int32_t k = q.next + 1;
  M.moved = 1;
  g_motion.type = q.type[k - 1];
  g_motion.block = q.block[k - 1];
  bool last = k == q.count;
  // The shift comes before the start is copied, so here one copy is enough. Only the normal axis
  // then changes, and the plane position carries over.
  apply_pending_origin_shift(last);
  copy3(g_motion.start, g_motion.end);
  g_motion.end[g_plane_axes.normal] = q.value[k - 1];
  q.next = k;
  if (last) q.count = q.next = 0;
}

bool refill_cycle_list() {
  // A drilling cycle can deliver its points in batches; the next batch is asked for once the list
  // has run empty. If it brings no points the result is false and the caller goes on to other
  // work.
  if (g_cycle_points.count > 0 || !drilling_cycle_pending()) return false;
  g_cycle_points.count = g_cycle_points.next = 0;
  continue_drilling_cycle(cycle_sink());
  return g_cycle_points.count > 0;
}


// The block expands to a canned cycle: a cycle is modal and the block gives
// a hole position.
bool block_starts_cycle() {
  if (M.cycle_code == 80) return false;
  return M.axis_word_in_block != 0;
}

void expand_cycle_block() { expand_cycle_of_block(); }

void split_rapid_of_block() {
  // A rapid stays whole while a cycle is modal, during a check run, or under compensation with a
  // non-zero radius, where the offset is figured on the complete segment.
  if (g_motion.type == MOTION_RAPID && M.cycle_code == 80 && !g_check_running &&
      (M.comp_state == 0 || M.comp_radius == 0.0)) {
    split_rapid();
  }
}

// The interpreted block without compensation: a canned cycle, the first leg
// of a reference-point return, or the block itself.
void hand_out_block_tail(bool reference_returns);

// Hands out the interpreted block (state 0, or a state whose module is absent).
void hand_out_block(bool comp_started) {
  g_motion.line = current_line();
  split_rapid_of_block();
  if (comp_started && g_nc_hooks.comp_start_up) {
    g_nc_hooks.comp_start_up();
    return;
  }
  hand_out_block_tail(true);
}

void hand_out_block_tail(bool reference_returns) {
  const NcConfig& C = g_nc_config;
  if (block_starts_cycle()) {
    g_rapid_moves.count = g_rapid_moves.next = 0;
    double block_start[3];
    // Kept because hand_out_cycle_entry sets the start from g_motion.end, which already holds the
    // hole position.
    copy3(block_start, g_motion.start);
    expand_cycle_block();
    save_previous_motion();
    if (g_cycle_points.count > 0) {
      hand_out_cycle_entry();
      // The first move leaves from where the block started, not from the
      // hole position the block's words already put into the end.
      if (!g_local_origin_pending) copy3(g_motion.start, block_start);
      // The remaining pieces wait in g_rapid_moves, which next_motion drains before the cycle
      // list, so the approach is finished before the second cycle entry.
      if (g_motion.type == MOTION_RAPID && !g_check_running) split_rapid();
    }
    return;
  }
  if (reference_returns && (M.refret_code == 1 || M.refret_code == 2) && g_nc_hooks.refret_first_leg) {
    g_nc_hooks.refret_first_leg();
    return;
  }
  // A G52 change with nothing queued: the position is re-expressed in the
  // new local system at once so the tool keeps its machine position.
  if (g_local_origin_pending && C.dialect == DIALECT_DEFAULT) {
    // Start, end, tool target and control point shift by the same amount, so the move keeps its
    // length and direction and the next block continues from the right place.
    for (int32_t a = 0; a < 3; a++) {
      double d = M.origin_before[a] - M.origin_after[a];
      g_motion.end[a] += d;
      g_motion.start[a] += d;
      g_tool_move.to[a] += d;
      control_point_axis(a) = g_motion.end[a];
    }
    g_local_origin_pending = 0;
  }
}

}  // namespace

void complete_queued_arc(NcMotion& m) {
  // The start and end radii may differ, as on a start-up or spiral arc. Directions are unit
  // vectors in the active plane, or zero when a point lies on the centre.
  const int32_t a1 = g_plane_axes.first, a2 = g_plane_axes.second, n = g_plane_axes.normal;
  double s1 = m.start[a1] - m.centre[a1], s2 = m.start[a2] - m.centre[a2];
  double e1 = m.end[a1] - m.centre[a1], e2 = m.end[a2] - m.centre[a2];
  double rs = std::sqrt(s1 * s1 + s2 * s2), re = std::sqrt(e1 * e1 + e2 * e2);
  m.start_radius = rs;
  m.end_radius = re;
  m.start_dir[a1] = rs > 0 ? s1 / rs : 0;
  m.start_dir[a2] = rs > 0 ? s2 / rs : 0;
  m.end_dir[a1] = re > 0 ? e1 / re : 0;
  m.end_dir[a2] = re > 0 ? e2 / re : 0;
  m.start_dir[n] = m.end_dir[n] = 0;
  double dot = m.start_dir[a1] * m.end_dir[a1] + m.start_dir[a2] * m.end_dir[a2];
  // Rounding can push the product of two unit vectors just past 1, and acos would then return NaN.
  if (dot > 1) dot = 1;
  if (dot < -1) dot = -1;
  double sweep = std::acos(dot);
  // acos gives only 0 to pi; the sign of the cross product tells on which side the end lies. From
  // (1,0) to (0,1) the angle is pi/2 and c is 1: counter-clockwise keeps pi/2, clockwise becomes
  // 3*pi/2.
  double c = m.start_dir[a1] * m.end_dir[a2] - m.start_dir[a2] * m.end_dir[a1];
  if ((m.type == MOTION_CW && c > 0) || (m.type == MOTION_CCW && c < 0)) sweep = TWO_PI - sweep;
  // Coincident directions mean a full circle, not an empty arc.
  if (sweep == 0.0) sweep = TWO_PI;
  m.sweep = sweep;
  // Mean radius times sweep: radii 10 and 12 over pi/2 give about 17.28.
  m.length = (rs + re) * sweep * 0.5;
}

namespace {
// A snapshot holds the motion's own fields; both directions copy the same set.
template <typename To, typename From>
void copy_motion_fields(To& d, const From& s) {
  // The arc normals are not in this set, because they live in g_tool_move; the copy_normals
  // functions carry them. A field added here must exist in both structures.
  d.line = s.line;
  d.block = s.block;
  d.type = s.type;
  copy3(d.start, s.start);
  copy3(d.end, s.end);
  copy3(d.centre, s.centre);
  copy3(d.start_dir, s.start_dir);
  copy3(d.end_dir, s.end_dir);
  d.start_radius = s.start_radius;
  d.end_radius = s.end_radius;
  d.sweep = s.sweep;
  d.length = s.length;
  d.feed = s.feed;
}
}  // namespace

void snapshot_from_motion(MotionSnapshot& s, const NcMotion& m) { copy_motion_fields(s, m); }

void motion_from_snapshot(NcMotion& m, const MotionSnapshot& s) { copy_motion_fields(m, s); }

namespace {
void copy_normals_from_tool_move(MotionSnapshot& s) {
  // Without an active rotation the snapshot's normals are left as they were.
  if (g_rotation_state > 0) {
    copy3(s.arc_normal, g_tool_move.arc_normal);
    copy3(s.arc_binormal, g_tool_move.arc_binormal);
  }
}
void copy_normals_to_tool_move(const MotionSnapshot& s) {
  if (g_rotation_state > 0) {
    copy3(g_tool_move.arc_normal, s.arc_normal);
    copy3(g_tool_move.arc_binormal, s.arc_binormal);
  }
}
// Shape fields (line, type, centre, directions, sweep, feed) from one
// snapshot, geometry (start, end, radii, length) from another.
void motion_from_pair(const MotionSnapshot& shape, const MotionSnapshot& geo) {
  // Used to rebuild a compensated block: the offset changes end points, radii and length, while
  // the centre, directions and sweep stay those of the shape snapshot.
  NcMotion& m = g_motion;
  m.line = shape.line;
  m.block = shape.block;
  m.type = shape.type;
  copy3(m.centre, shape.centre);
  copy3(m.start_dir, shape.start_dir);
  copy3(m.end_dir, shape.end_dir);
  m.sweep = shape.sweep;
  m.feed = shape.feed;
  copy3(m.start, geo.start);
  copy3(m.end, geo.end);
  m.start_radius = geo.start_radius;
  m.end_radius = geo.end_radius;
  m.length = geo.length;
}
}  // namespace

void save_previous_motion() {
  // The order matters: the cur pair must move to prev before it is overwritten. g_comp_new_offset
  // must already hold the offset of the block in g_motion, since it becomes g_comp_cur_offset and
  // also supplies the feed.
  g_comp_prev = g_comp_cur;
  g_comp_prev_offset = g_comp_cur_offset;
  snapshot_from_motion(g_comp_cur, g_motion);
  g_comp_cur.line = current_line();
  g_comp_cur.feed = g_comp_new_offset.feed;
  g_comp_cur_offset = g_comp_new_offset;
  copy_normals_from_tool_move(g_comp_cur);
  copy_normals_from_tool_move(g_comp_cur_offset);
}

void save_motion_a() {
  // Splits g_motion over the prev pair in the way motion_from_pair joins it, so restore_motion_a
  // gets the same motion back. The older held block is overwritten; start and end of g_comp_prev
  // itself stay untouched.
  const NcMotion& m = g_motion;
  g_comp_prev.line = m.line;
  g_comp_prev.block = m.block;
  g_comp_prev.type = m.type;
  copy3(g_comp_prev.centre, m.centre);
  copy3(g_comp_prev.start_dir, m.start_dir);
  copy3(g_comp_prev.end_dir, m.end_dir);
  g_comp_prev.sweep = m.sweep;
  g_comp_prev.feed = m.feed;
  copy3(g_comp_prev_offset.start, m.start);
  copy3(g_comp_prev_offset.end, m.end);
  g_comp_prev_offset.start_radius = m.start_radius;
  g_comp_prev_offset.end_radius = m.end_radius;
  g_comp_prev_offset.length = m.length;
  copy_normals_from_tool_move(g_comp_prev);
  copy_normals_from_tool_move(g_comp_prev_offset);
}

void restore_motion_a() {
  motion_from_pair(g_comp_prev, g_comp_prev_offset);
  copy_normals_to_tool_move(g_comp_prev);
}

// Takes the newest saved block, g_comp_cur and not g_comp_prev, with its programmed geometry. The
// normals in g_tool_move are not restored.
void restore_previous_motion() { motion_from_snapshot(g_motion, g_comp_cur); }

void restore_corner_motion() {
  // The same newest block, but with its offset geometry.
  motion_from_pair(g_comp_cur, g_comp_cur_offset);
  copy_normals_to_tool_move(g_comp_cur);
}

void reset_motion_generator() {
  g_rapid_moves = RapidSubMoves{};
  g_vertical_moves = VerticalMoveQueue{};
  // Clearing the counters is enough to empty the list; old points are unreachable without them.
  g_cycle_points.count = g_cycle_points.next = 0;
  reset_canned_cycles();
  g_comp_prev = g_comp_prev_offset = g_comp_cur = g_comp_cur_offset = g_comp_new_offset = MotionSnapshot{};
  g_refret_phase = 0;
  g_local_origin_pending = 0;
  g_motion_inserted = 0;
  g_motion_corner = 0;
  g_motion_handed_out = 0;
}

int32_t motion_work_pending() {
  if (g_rapid_moves.next > 0 || g_vertical_moves.next > 0 || g_cycle_points.next > 0) return 1;
  if (g_rapid_moves.count > 0 || g_vertical_moves.count > 0 || g_cycle_points.count > 0) return 1;
  // A cycle may still owe points although its list is empty.
  if (drilling_cycle_pending()) return 1;
  if (g_refret_phase == 1) return 1;
  if (g_nc_config.pre_read && g_nc_hooks.preread_has_pending_blocks && g_nc_hooks.preread_has_pending_blocks())
    return 1;
  return 0;
}

void apply_pending_origin_shift(bool last) {
  if (!g_local_origin_pending) return;
  // Until the last queued move the old origin stays in force, since those moves were figured in
  // the old system.
  if (!last) {
    copy3(g_work_origin, M.origin_before);
    return;
  }
  // Re-expresses the position so the machine point stays put: origin 10 to 25 gives d = -15, so an
  // end of 40 becomes 25 and both sums are 50. g_motion.start is not shifted; callers copy it from
  // the end afterwards.
  for (int32_t a = 0; a < 3; a++) {
    double d = M.origin_before[a] - M.origin_after[a];
    g_motion.end[a] += d;
    g_tool_move.to[a] += d;
  }
  copy3(g_work_origin, M.origin_after);
  g_local_origin_pending = 0;
}

bool block_is_eor_line(char eor) {
  // A blank eor means no such marker is configured. The marker counts in the first column, or in
  // the second after one blank.
  if (eor == ' ' || g_nc_reader_kind >= 0) return false;
  return g_block_text[0] == eor || (g_block_text[0] == ' ' && g_block_text[1] == eor);
}

void clear_per_call_state() {
  M.cycle_repeat = 1;
  // Phase 1 must survive this call, as it still owes the second leg.
  if (g_refret_phase == 2) g_refret_phase = 0;
  g_block_no_motion = 0;
  M.t_word = M.n_word = M.o_word = M.last_g = 0;
  g_spindle_speed = 0;
  g_block_m_code = -1;
  g_block_m_call = 0;
  g_read_ahead_m_code = -1;
  M.moved = 0;
  g_motion_inserted = 0;
  g_motion_corner = 0;
  // A straight move would otherwise inherit the values of the arc before it. Start and end are
  // kept because the next move leaves from there.
  g_motion.sweep = g_motion.length = 0;
}

bool drain_rapid_sub_move() {
  if (g_rapid_moves.count <= 0) return false;
  M.moved = 1;
  hand_out_rapid_sub_move();
  return true;
}

bool drain_cycle_entry(bool comp_marks) {
  if (g_cycle_points.count <= 0 && !refill_cycle_list()) return false;
  hand_out_cycle_entry(comp_marks);
  return true;
}

void hand_out_interpreted_block(int32_t line, bool reference_returns) {
  // Same path as hand_out_block, but with the caller's line and without the compensation start-up.
  g_motion.line = line;
  split_rapid_of_block();
  hand_out_block_tail(reference_returns);
}

void next_motion() {
  const NcConfig& C = g_nc_config;
  // The transform step turned the last motion's arc values in place; the
  // interpreter continues from the program values.
  if (g_nc_hooks.restore_program_arc) g_nc_hooks.restore_program_arc();
  // With pre-read the hook does the whole call, so the clearing and the queue order below do not
  // run.
  if (C.pre_read && g_nc_hooks.next_motion_preread) {
    g_nc_hooks.next_motion_preread();
    return;
  }
  g_motion_handed_out = 0;
  clear_per_call_state();

  if (drain_rapid_sub_move()) {
    g_motion_handed_out = 1;
    return;
  }
  if (g_vertical_moves.count > 0) {
    hand_out_vertical_move();
    g_motion_handed_out = 1;
    return;
  }
  if (drain_cycle_entry(true)) {
    g_motion_handed_out = 1;
    return;
  }
  if (g_refret_phase == 1 && g_nc_hooks.refret_second_leg) {
    g_nc_hooks.refret_second_leg();
    g_motion_handed_out = 1;
    return;
  }
  // Reached once the queues are empty: an ended program goes from 1 to 2, and this call yields no
  // motion.
  if (g_program_end == 1) {
    g_program_end = 2;
    return;
  }
  for (int32_t a = 0; a < 3; a++) M.refret_via_set[a] = M.refret_from_set[a] = 0;
  // The cancel move works from blocks already held, so no new block is read for it.
  bool cancel_pending = M.comp_state == 2 && g_nc_hooks.comp_cancel;
  if (!cancel_pending) {
    // No further block, by end or alarm. Only without an alarm does the held block still go out.
    if (!read_next_block()) {
      // The held block of an active compensation is still cut.
      if (!g_nc_alarm && M.comp_state == 1 && g_nc_hooks.comp_active && g_nc_hooks.comp_end_of_program) {
        g_nc_hooks.comp_end_of_program();
        g_motion_handed_out = 1;
      }
      return;
    }
    if (g_nc_alarm) return;
  }
  const char eor = C.eor;
  if (eor != ' ' && g_nc_reader_kind < 0 && !cancel_pending) {
    // Everything before the first marker line is skipped without being interpreted, and the marker
    // itself gives no motion.
    if (M.start_code_state == 0) {
      if (block_is_eor_line(eor)) {
        M.start_code_state = 1;
        g_block_no_motion = 1;
      }
      return;
    }
    if (block_is_eor_line(eor)) {
      // Inside a subprogram the marker is just a line without motion; at the main level it ends
      // the program.
      if (g_subprogram_level > 0) {
        g_block_no_motion = 1;
      } else {
        M.incremental = 0;
        g_program_end = g_cycle_points.count > 0 ? 1 : 2;
        // The held block of an active compensation is still cut, as at M30.
        if (M.comp_state == 1 && g_nc_hooks.comp_active && g_nc_hooks.comp_end_of_program) {
          g_nc_hooks.comp_end_of_program();
          g_motion_handed_out = 1;
        }
      }
      return;
    }
  }
  g_motion_handed_out = 1;
  // A compensation state whose hook is null is handled as if compensation were off.
  if (M.comp_state == 0 || (M.comp_state == 1 && !g_nc_hooks.comp_active) ||
      (M.comp_state == 2 && !g_nc_hooks.comp_cancel)) {
    // The block itself may switch compensation on, so start-up shows as a change from 0 to 1
    // across interpret_block.
    int32_t before = M.comp_state;
    interpret_block(g_block_text);
    // With no hook to make the cancel move, the state drops to off at once.
    if (M.comp_state == 2 && !g_nc_hooks.comp_cancel) M.comp_state = 0;
    hand_out_block(before == 0 && M.comp_state == 1);
  } else if (M.comp_state == 1) {
    g_nc_hooks.comp_active();
  } else {
    g_nc_hooks.comp_cancel();
  }
  if (M.comp_state != 0 && (g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW)) M.arc_seen = 1;
}

void identity_transform_to_motion() {
  // from takes the last target before the new end replaces it, so tool moves join without a gap.
  copy3(g_tool_move.from, g_tool_move.to);
  copy3(g_tool_move.to, g_motion.end);
  copy3(g_tool_move.centre, g_motion.centre);
  if (g_nc_modal.length_comp != 0) {
    // Tool length is added on the third axis whatever the active plane is; the centre moves along
    // with the target.
    g_tool_move.to[2] += g_nc_modal.tool_length;
    g_tool_move.centre[2] += g_nc_modal.tool_length;
  }
  const int32_t n = g_plane_axes.normal;
  for (int32_t a = 0; a < 3; a++) g_tool_move.arc_normal[a] = a == n ? 1.0 : 0.0;
  const double* nv = g_tool_move.arc_normal;
  const double* sd = g_motion.start_dir;
  // Binormal is normal cross start direction: with normal (0,0,1) and start (1,0,0) it is (0,1,0),
  // the counter-clockwise tangent.
  g_tool_move.arc_binormal[0] = nv[1] * sd[2] - nv[2] * sd[1];
  g_tool_move.arc_binormal[1] = nv[2] * sd[0] - nv[0] * sd[2];
  g_tool_move.arc_binormal[2] = nv[0] * sd[1] - nv[1] * sd[0];
}

bool position_in_range(const double p[3]) {
  // Written as a negated test so that NaN, which fails every comparison, is rejected too. The
  // limit itself is accepted.
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(p[a]) <= NC_POSITION_LIMIT)) return false;
  return true;
}

void apply_motion_transform() {
  // Both branches leave the result in g_tool_move when the hook is null or set to a transform that
  // writes it; the fallback applies tool length alone.
  if (g_nc_hooks.apply_transforms_to_motion)
    g_nc_hooks.apply_transforms_to_motion();
  else
    identity_transform_to_motion();
}
