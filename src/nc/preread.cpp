#include "nc/preread.h"

#include <cmath>
#include <cstring>

#include "nc/cutter_comp.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"

CornerMoveList g_corner_moves;
PrereadLineBuffer g_preread_lines;

void preread_push_line() {
  PrereadLineBuffer& b = g_preread_lines;
  if (b.count >= PREREAD_LINES) {
    // Full: the oldest line gives way, so the buffer never overflows; the
    // position keeps pointing at the same line where it still exists.
    std::memmove(b.number, b.number + 1, sizeof(b.number[0]) * (PREREAD_LINES - 1));
    for (int32_t i = 0; i + 1 < PREREAD_LINES; ++i) b.text[i].swap(b.text[i + 1]);
    b.count = PREREAD_LINES - 1;
    if (b.position > 0) --b.position;
  }
  b.number[b.count] = g_nc_line;
  b.text[b.count] = g_block_text;
  ++b.count;
}

void take_corner_moves() {
  CornerMoveList& c = g_corner_moves;
  c.active = c.pending;
  c.active.position = 0;
  c.pending = CornerMoveSet{};
  // The local-origin change read before this corner now waits for its moves.
  if (c.active.origin_change) g_local_origin_pending = 1;
}

namespace {
// Where the tool stands: the end of the last motion handed out to be cut.
// Queued moves start here, not at whatever look-ahead block g_motion holds.
double g_tool_end[3] = {0, 0, 0};
bool g_tool_end_known = false;
// The program ended while a block was held: the held block goes out as the
// newer block compensated once its corner moves are out.
bool g_flush_held = false;
// This call handed out a queued move (corner, deferred, vertical or the held
// block): never a look-ahead block.
bool g_queued_out = false;
// A G40 without plane motion came while the start-up block was held: the
// next block that moves is the cancel move.
bool g_cancel_at_start = false;
// A G52 block was read while the corner moves of an earlier corner were
// still to come: the shift belongs to the next corner's last move.
bool g_origin_change_waiting = false;
// The corner after a G52 queued no move: the origin switches with the older
// block itself, which is handed out after the moves still active.
bool g_switch_with_older = false;
// The cancel move goes to a G52 block's own position, still in the old system.
bool g_cancel_to_origin_block = false;
}  // namespace

void reset_preread() {
  g_corner_moves = CornerMoveList{};
  g_preread_lines = PrereadLineBuffer{};
  g_tool_end_known = false;
  g_flush_held = false;
  g_cancel_at_start = false;
  g_origin_change_waiting = false;
  g_switch_with_older = false;
  forget_origin_rebase();
  g_cancel_to_origin_block = false;
}

// ---- The generator ----------------------------------------------------------

#include "nc/nc_config.h"
#include "nc/canned_cycles.h"
#include "nc/motion.h"
#include "nc/rapid_moves.h"
#include "tables/controller_table.h"

namespace {

// Compensation states of this generator.
enum PrereadState : int32_t {
  PR_OFF = 0,
  PR_START_REQUESTED = 1,
  PR_START_HELD = 2,
  PR_ACTIVE = 3,
  PR_CANCEL_REQUESTED = 4,
  PR_CANCEL_PENDING = 5,
};

int32_t& state() { return g_nc_modal.comp_state; }

bool is_arc(int32_t type) { return type == MOTION_CW || type == MOTION_CCW; }

bool plane_motion() { return motion_has_plane_travel() != 0; }

void queue_vertical() {
  // A queue handed out whole starts again, also when no caller asked
  // preread_block_is_real in between.
  VerticalMoveQueue& v = g_vertical_moves;
  if (v.count > 0 && v.next >= v.count) v.count = v.next = 0;
  queue_vertical_move(g_nc_line);
}


void mark_moved_when_it_moves() {
  if (g_motion.start[0] != g_motion.end[0] || g_motion.start[1] != g_motion.end[1] ||
      g_motion.start[2] != g_motion.end[2])
    g_nc_modal.moved = 1;
}

// A queued move leaves from where the tool stands (the origin shift of a
// pending local-origin change applied on the queue's last entry).
void start_queued_move(bool last) {
  if (g_tool_end_known)
    for (int a = 0; a < 3; ++a) g_motion.end[a] = g_tool_end[a];
  apply_pending_origin_shift(last);
  for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
}

// One queued move to point; an arc type turns about centre. last: the
// queue's final entry (origin change).
void step_to_queued_point(int32_t type, const double point[3], const double centre[3], bool last) {
  g_nc_modal.moved = 1;
  g_motion.type = type;
  start_queued_move(last);
  for (int a = 0; a < 3; ++a) g_motion.end[a] = point[a];
  if (is_arc(type)) {
    for (int a = 0; a < 3; ++a) g_motion.centre[a] = centre[a];
    complete_queued_arc(g_motion);
    g_nc_modal.arc_seen = 1;
  } else {
    g_motion.sweep = g_motion.length = 0;
  }
}

bool drain_cycle() {
  if (!drain_cycle_entry(false)) return false;
  if (g_program_end == 1 && g_cycle_points.count == 0 && !drilling_cycle_pending()) g_program_end = 2;
  return true;
}

// Hands out the first active corner move, or else the older block. When
// g_motion holds the older block's output (a corner was just joined), it is
// kept for later with save_motion_a.
void hand_out_corner_or_older(bool keep_output = false) {
  if (g_corner_moves.active.count > 0) {
    if (keep_output) save_motion_a();
    pop_queued_motion();
  } else if (!keep_output) {
    restore_motion_a();
  }
}

void fill_pending(const CornerMoves& moves, bool defer_first) {
  CornerMoveList& c = g_corner_moves;
  c.pending = CornerMoveSet{};
  c.pending.feed = g_nc_modal.modal_feed;
  // Each corner keeps its own arc centre: the moves of one corner are still
  // being handed out when the next corner is built.
  for (int a = 0; a < 3; ++a) c.centre[a] = c.pending.centre[a] = moves.centre[a];
  int32_t first = 0;
  if (defer_first && moves.count > 1) {
    c.deferred_count = 1;
    c.deferred_type = moves.type[0];
    c.deferred_feed = g_nc_modal.modal_feed;
    for (int a = 0; a < 3; ++a) c.deferred_point[a] = moves.point[0][a];
    first = 1;
  }
  for (int32_t i = first; i < moves.count; ++i) {
    CornerMoveSet& p = c.pending;
    p.type[p.count] = moves.type[i];
    for (int a = 0; a < 3; ++a) p.point[p.count][a] = moves.point[i][a];
    ++p.count;
  }
}

void empty_line_buffer() {
  g_preread_lines.count = 0;
  g_preread_lines.position = 0;
  g_preread_lines.stepping = 0;
}

void start_stepping() {
  g_preread_lines.position = 1;
  g_preread_lines.stepping = 1;
}


// Start code and the end of the program by the EOR character. true when the
// call ends here.
bool start_code_and_eor(char eor, int32_t only_g40) {
  NcModalState& m = g_nc_modal;
  if (m.start_code_state == 0) {
    if (block_is_eor_line(eor)) {
      m.start_code_state = 1;
      g_block_no_motion = 1;
    }
    return true;
  }
  if (!block_is_eor_line(eor)) return false;
  if (g_subprogram_level > 0) {
    g_block_no_motion = 1;
    return true;
  }
  if (state() == PR_CANCEL_REQUESTED && only_g40 == 1) {
    // The end of the program cancels the compensation.
    offset_segment(2);
    save_previous_motion();
    // The held block is still back (a G40 without plane motion waits for
    // its cancel move): its corner moves and the block itself go out first.
    g_preread_lines.held_block = 1;
    g_preread_lines.corner_done = 1;
    take_corner_moves();
    hand_out_corner_or_older();
    state() = PR_CANCEL_PENDING;
    return true;
  }
  m.incremental = 0;
  g_block_no_motion = 1;
  g_program_end = (g_cycle_points.count > 0 || g_preread_lines.count > 0) ? 1 : 2;
  // A start-up still looking for its block takes the end line as its last.
  if (state() == PR_START_REQUESTED) g_motion.line = g_nc_line;
  return true;
}

// The program ended while compensation still holds a block: its corner moves,
// then the block itself go out, as the ordinary generator cuts them.
bool flush_held_block() {
  if (state() == PR_START_REQUESTED) {
    // Nothing moved after the G41 or G42: the last block read goes out
    // where the tool stands, as the ordinary generator's start-up leaves it.
    state() = PR_OFF;
    g_cancel_at_start = false;
    g_preread_lines.corner_done = 1;
    g_preread_lines.held_block = 0;
    empty_line_buffer();
    return true;
  }
  if (state() == PR_START_HELD) {
    // No contour move followed the start-up block: it goes out as it is.
    restore_corner_motion();
    state() = PR_OFF;
    g_preread_lines.corner_done = 1;
    g_preread_lines.held_block = 0;
    empty_line_buffer();
    return true;
  }
  if (state() != PR_ACTIVE && state() != PR_CANCEL_REQUESTED) return false;
  take_corner_moves();
  g_flush_held = true;
  state() = PR_CANCEL_REQUESTED;
  g_preread_lines.corner_done = 1;
  g_preread_lines.held_block = 0;
  empty_line_buffer();
  // A G52 read last: the held block was moved into the new system and the
  // origin switches with it.
  const bool rebased = held_block_rebased();
  if (rebased) {
    forget_origin_rebase();
    g_origin_change_waiting = false;
  }
  if (g_corner_moves.active.count > 0) {
    pop_queued_motion();
    if (rebased) g_switch_with_older = true;
  } else {
    restore_corner_motion();
    if (rebased) switch_origin_with_older_block();
    g_flush_held = false;
    state() = PR_OFF;
  }
  return true;
}

}  // namespace

void pop_queued_motion() {
  g_queued_out = true;
  CornerMoveList& c = g_corner_moves;
  CornerMoveSet& a = c.active;
  const int32_t k = a.position + 1;
  g_motion.line = g_comp_prev.line;
  g_motion.feed = a.feed;
  g_motion_inserted = 1;
  g_motion_corner = 1;
  step_to_queued_point(a.type[k - 1], a.point[k - 1], a.centre, k == a.count);
  a.position = k;
  if (k >= a.count) {
    a.count = 0;
    a.position = -1;
  }
}

int32_t preread_has_pending_blocks() {
  const int32_t s = state();
  if (s == PR_OFF) return 0;
  if (s == PR_START_REQUESTED || s == PR_START_HELD) return 1;
  if (s == PR_ACTIVE && !g_preread_lines.stepping) return 1;
  const CornerMoveList& c = g_corner_moves;
  if (c.active.count > 0 || c.active.position == -1 || c.deferred_count > 0) return 1;
  return 0;
}

namespace {

// A vertical move handed out whose line is not after the motion's line makes
// the motion real; the queue is emptied once it has been handed out whole
// (only when asked by the caller: reset).
bool vertical_move_is_due(bool reset) {
  VerticalMoveQueue& v = g_vertical_moves;
  if (v.next <= 0) return false;
  if (v.line[v.next - 1] > g_motion.line) return false;
  if (reset && v.next >= v.count) v.count = v.next = 0;
  return true;
}

int32_t look_ahead_only(bool reset) {
  if (g_queued_out) {
    vertical_move_is_due(reset);
    return 0;
  }
  switch (state()) {
    case PR_START_REQUESTED:
      return 1;
    case PR_ACTIVE:
      if (vertical_move_is_due(reset)) return 0;
      if (!g_preread_lines.held_block) return 1;
      if (g_preread_lines.stepping && g_preread_lines.position > 1) return 1;
      return 0;
    case PR_START_HELD:
      return vertical_move_is_due(reset) ? 0 : 1;
    default:
      return 0;
  }
}

}  // namespace

int32_t preread_block_is_real() { return look_ahead_only(true); }

namespace {

void state_off() {
  interpret_block(g_block_text);
  g_motion.line = g_nc_line;
  if (state() == PR_START_REQUESTED) {
    if (plane_motion()) {
      state() = PR_START_HELD;
      offset_segment(0);
      save_previous_motion();
      g_preread_lines.corner_done = 1;
    } else {
      queue_vertical();
    }
    preread_push_line();
    return;
  }
  // Reference-point returns give no legs here.
  hand_out_interpreted_block(g_nc_line, false);
}

// The block moves at all (an arc always counts): after a G41 or G42 block
// without plane motion, the first such block is the start-up block, also
// when it moves along the normal axis only.
bool block_moves() {
  const NcMotion& m = g_motion;
  return plane_motion() || is_arc(m.type) || m.start[0] != m.end[0] || m.start[1] != m.end[1] ||
         m.start[2] != m.end[2];
}

void state_start_requested() {
  interpret_block(g_block_text);
  g_motion.line = g_nc_line;
  // A G40 before the start-up block has moved cancels as the ordinary
  // generator does: the start-up still goes out and the next block that
  // moves in the plane is the cancel move.
  if (state() == PR_OFF) {
    state() = PR_START_REQUESTED;
    g_cancel_at_start = true;
  }
  if (block_moves()) {
    state() = PR_START_HELD;
    offset_segment(0);
    save_previous_motion();
    g_preread_lines.corner_done = 1;
  } else {
    queue_vertical();
    g_preread_lines.corner_done = 0;
  }
  preread_push_line();
}

void state_start_held() {
  interpret_block(g_block_text);
  g_motion.line = g_nc_line;
  if (!plane_motion()) {
    if (state() == PR_OFF) {
      // As with the ordinary generator the start-up still goes out, and the
      // cancel move to the next block that moves follows it.
      state() = PR_START_HELD;
      g_cancel_at_start = true;
    }
    queue_vertical();
    g_preread_lines.corner_done = 0;
    preread_push_line();
    return;
  }
  g_preread_lines.corner_done = 1;
  // G40 on the block after the start-up (the interpreter has set state 0):
  // that block becomes the cancel move to its programmed end.
  const bool cancelled = state() == PR_OFF || g_cancel_at_start;
  g_cancel_at_start = false;
  offset_segment(cancelled ? 2 : 1);
  save_previous_motion();
  // The start-up move: from the programmed point to the offset start of this block.
  restore_motion_a();
  end_start_up_at_next_offset();
  state() = cancelled ? PR_CANCEL_PENDING : PR_ACTIVE;
  g_preread_lines.held_block = 1;
  start_stepping();
  // The editor shows the first held line while the start-up move is cut.
  const NcInputHooks& h = g_nc_input_hooks;
  if (g_run_mode > 0 && g_preread_lines.count > 0 && h.editor_found && h.editor_found() && h.move_editor_cursor)
    h.move_editor_cursor(g_preread_lines.number[0]);
  preread_push_line();
}

// The cancel: the block just interpreted (or, for a block without plane
// motion, the programmed position it leaves) is where the cancel move goes.
void cancel_with_this_block() {
  PrereadLineBuffer& b = g_preread_lines;
  b.corner_done = 1;
  offset_segment(2);
  save_previous_motion();
  take_corner_moves();
  // After a G52 in the contour the origin switches with the older block.
  CornerMoves none;
  const bool with_older = held_block_rebased() && return_older_block_to_old_origin(none);
  if (with_older) g_origin_change_waiting = false;
  const bool older_now = g_corner_moves.active.count == 0;
  hand_out_corner_or_older();
  if (with_older) {
    if (older_now) switch_origin_with_older_block();
    else g_switch_with_older = true;
  }
  state() = PR_CANCEL_PENDING;
}

void state_active(int32_t only_g40) {
  PrereadLineBuffer& b = g_preread_lines;
  const int32_t before = state();
  const bool right_after_held = b.held_block != 0;
  const int32_t origin_pending_before = g_local_origin_pending;
  if (b.held_block) restore_previous_motion();
  interpret_block(g_block_text);
  g_motion.line = g_nc_line;
  if (!plane_motion()) {
    if (g_local_origin_pending && !origin_pending_before) {
      // A G52 block: the old origin stays in force until the moves of the
      // corner after it are out (as the ordinary generator's queue does).
      g_local_origin_pending = 0;
      g_origin_change_waiting = true;
      if (state() != PR_CANCEL_REQUESTED) rebase_held_block_for_origin_change();
      for (int a = 0; a < 3; ++a) g_work_origin[a] = g_nc_modal.origin_before[a];
    }
    queue_vertical();
    b.corner_done = 0;
    b.held_block = 0;
    // G40 without plane motion: as with the ordinary generator the cancel
    // move goes to the next block that moves in the plane (ONLY G40 OFFSET)
    // or, with RESET, to the first block without plane motion that is not
    // the one right after the held block (the G40 block itself when such a
    // block came before it); until then nothing is cut and the held block
    // stays back. A G52 block in that place is the cancel move's target in
    // either mode.
    const bool origin_block = g_nc_modal.local_shift_in_block != 0;
    if (state() == PR_CANCEL_REQUESTED && (only_g40 == 2 || origin_block) &&
        (before == PR_CANCEL_REQUESTED || !right_after_held)) {
      cancel_with_this_block();
      g_cancel_to_origin_block = origin_block;
      b.held_block = 1;
      start_stepping();
    } else if (state() == PR_CANCEL_REQUESTED) {
      g_motion_handed_out = 0;
    }
    preread_push_line();
    return;
  }
  b.held_block = 1;
  if (g_nc_modal.local_shift_in_block) {
    offset_segment(state() - 2);
    save_previous_motion();
    hand_out_corner_or_older();
    g_local_origin_pending = 1;
    for (int a = 0; a < 3; ++a) g_work_origin[a] = g_nc_modal.origin_before[a];
    return;
  }
  b.corner_done = 1;
  if (state() == PR_CANCEL_REQUESTED) {
    cancel_with_this_block();
  } else {
    offset_segment(state() - 2);
    save_previous_motion();
    take_corner_moves();
    CornerMoves corner;
    const bool outer = corner_turn_side() != 0;
    if (outer) join_outer_corner(corner);
    else join_inner_corner(corner);
    const bool with_older = held_block_rebased() && return_older_block_to_old_origin(corner);
    fill_pending(corner, outer);
    if (with_older) g_origin_change_waiting = false;
    if (g_origin_change_waiting) {
      g_corner_moves.pending.origin_change = 1;
      g_origin_change_waiting = false;
    }
    const bool older_now = g_corner_moves.active.count == 0;
    hand_out_corner_or_older(true);
    if (with_older) {
      if (older_now) switch_origin_with_older_block();
      else g_switch_with_older = true;
    }
  }
  start_stepping();
  preread_push_line();
}

// Normal-axis moves queued while compensation looked for the next plane move,
// each with the line it came from.
bool drain_vertical_moves() {
  VerticalMoveQueue& v = g_vertical_moves;
  if (!g_preread_lines.corner_done || v.next >= v.count) return false;
  const PrereadLineBuffer& b = g_preread_lines;
  const int32_t shown = b.count > 0 ? b.number[b.position < b.count ? b.position : b.count - 1] : 0;
  // A move whose line is no longer in the buffer goes out as well, so the
  // queue always drains.
  if (v.line[v.next] == shown || !b.stepping) {
    const int32_t k = v.next + 1;
    g_nc_modal.moved = 1;
    g_motion.line = v.line[k - 1];
    g_motion.block = v.block[k - 1];
    g_motion.type = v.type[k - 1];
    g_motion_inserted = 1;
    g_queued_out = true;
    start_queued_move(k == v.count);
    g_motion.end[g_plane_axes.normal] = v.value[k - 1];
    v.next = k;
  } else {
    g_motion_handed_out = 0;
  }
  preread_next_line();
  g_run_paused = 0;
  return true;
}

void preread_step() {
  g_queued_out = false;
  const NcConfig& C = g_nc_config;
  const char eor = char(C.eor);
  clear_per_call_state();
  g_motion_handed_out = 1;
  if (drain_rapid_sub_move()) return;

  CornerMoveList& c = g_corner_moves;
  if (c.active.count > 0) {
    pop_queued_motion();
    g_run_paused = 0;
    return;
  }
  if (c.active.position == -1) {
    g_queued_out = true;
    if (state() == PR_CANCEL_REQUESTED) restore_corner_motion();
    else restore_motion_a();
    // The held block goes out after its corner moves, in a call that read
    // no block: it moves as the ordinary generator hands it out (a rotation
    // in force skips only what does not move).
    mark_moved_when_it_moves();
    if (g_switch_with_older) {
      g_switch_with_older = false;
      switch_origin_with_older_block();
    }
    c.active.position = 0;
    if (g_flush_held) {
      g_flush_held = false;
      state() = PR_OFF;
    }
    g_run_paused = 0;
    return;
  }
  // The vertical moves of the older block come before the corner that joins
  // it to the newer one, so the tool plunges where the program says and does
  // not dive along the first corner move.
  if (drain_vertical_moves()) return;
  if (c.deferred_count > 0) {
    g_queued_out = true;
    g_motion.line = g_comp_prev.line;
    g_motion.feed = c.deferred_feed;
    g_motion_inserted = 1;
    g_motion_corner = 1;
    step_to_queued_point(c.deferred_type == 1 ? MOTION_LINE : c.deferred_type, c.deferred_point, c.centre, false);
    c.deferred_count = 0;
    g_run_paused = 0;
    return;
  }
  if (drain_cycle()) return;
  if (g_program_end == 1) {
    if (flush_held_block()) {
      g_run_paused = 0;
      return;
    }
    g_program_end = 2;
    g_motion_handed_out = 0;
    return;
  }

  if (state() == PR_CANCEL_PENDING) {
    restore_corner_motion();
    if (g_local_origin_pending || g_origin_change_waiting) {
      cancel_move_takes_origin_change(g_cancel_to_origin_block);
      g_origin_change_waiting = false;
    }
    g_cancel_to_origin_block = false;
    mark_moved_when_it_moves();
    state() = PR_OFF;
    empty_line_buffer();
    g_run_paused = 0;
    return;
  }
  for (int a = 0; a < 3; ++a) g_nc_modal.refret_via_set[a] = g_nc_modal.refret_from_set[a] = 0;
  if (!read_next_block() || g_nc_alarm) {
    g_motion_handed_out = 0;
    if (!g_nc_alarm && g_program_end > 0 && flush_held_block()) {
      g_program_end = 1;
      g_motion_handed_out = 1;
      g_run_paused = 0;
    }
    return;
  }
  if (state() == PR_ACTIVE && g_preread_lines.stepping && g_preread_lines.position < g_preread_lines.count - 1) {
    preread_next_line();
    g_motion_handed_out = 0;
    return;
  }
  if (start_code_and_eor(eor, g_controller.only_g40)) return;

  switch (state()) {
    case PR_OFF: state_off(); break;
    case PR_START_REQUESTED: state_start_requested(); break;
    case PR_START_HELD: state_start_held(); break;
    default: state_active(g_controller.only_g40); break;
  }
}

}  // namespace

void next_motion_preread() {
  preread_step();
  // The end was read while a block is held: it still goes out.
  if (g_program_end == 2 && state() >= PR_START_HELD && state() <= PR_CANCEL_REQUESTED) g_program_end = 1;
  if (g_motion_handed_out && !g_block_no_motion && !look_ahead_only(false)) {
    for (int a = 0; a < 3; ++a) g_tool_end[a] = g_motion.end[a];
    g_tool_end_known = true;
  }
}
