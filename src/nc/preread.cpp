#include "nc/preread.h"

#include <cmath>
#include <cstring>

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
    std::memmove(b.text, b.text + 1, sizeof(b.text[0]) * (PREREAD_LINES - 1));
    b.count = PREREAD_LINES - 1;
    if (b.position > 0) --b.position;
  }
  b.number[b.count] = g_nc_line;
  std::strncpy(b.text[b.count], g_block_text, PREREAD_LINE_CHARS - 1);
  b.text[b.count][PREREAD_LINE_CHARS - 1] = 0;
  ++b.count;
}

void take_corner_moves() {
  CornerMoveList& c = g_corner_moves;
  c.active = c.pending;
  c.active.position = 0;
  c.pending = CornerMoveSet{};
}

void reset_preread() {
  g_corner_moves = CornerMoveList{};
  g_preread_lines = PrereadLineBuffer{};
}

// ---- The generator ----------------------------------------------------------

#include "nc/canned_cycles.h"
#include "nc/cutter_comp.h"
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

struct PrereadSettings {
  char eor = ' ';
  int32_t only_g40 = 1;
};

PrereadSettings preread_settings() {
  PrereadSettings s;
  s.eor = char(g_controller.eor);
  s.only_g40 = g_controller.only_g40;
  return s;
}

int32_t g_preread_rapid_mode() { return g_controller.g00mode; }

bool is_arc(int32_t type) { return type == MOTION_CW || type == MOTION_CCW; }

bool plane_motion() { return motion_has_plane_travel() != 0; }

void queue_vertical() {
  // A queue handed out whole starts again, also when no caller asked
  // preread_block_is_real in between.
  VerticalMoveQueue& v = g_vertical_moves;
  if (v.count > 0 && v.next >= v.count) v.count = v.next = 0;
  queue_vertical_move(g_nc_line);
}

// The shift of the last queued motion of a block that changed the local origin.
void origin_shift_on_last(bool last) {
  if (!g_local_origin_pending) return;
  const NcModalState& m = g_nc_modal;
  if (last) {
    for (int a = 0; a < 3; ++a) {
      const double d = m.origin_before[a] - m.origin_after[a];
      g_motion.end[a] += d;
      g_tool_move.to[a] += d;
      g_work_origin[a] = m.origin_after[a];
    }
    g_local_origin_pending = 0;
  } else {
    for (int a = 0; a < 3; ++a) g_work_origin[a] = m.origin_before[a];
  }
}

void clear_per_call() {
  NcModalState& m = g_nc_modal;
  m.cycle_repeat = 1;
  if (g_refret_phase == 2) g_refret_phase = 0;
  g_block_no_motion = 0;
  m.t_word = m.n_word = m.o_word = m.last_g = 0;
  g_spindle_speed = 0;
  g_block_m_code = -1;
  m.moved = 0;
  g_motion_inserted = 0;
  g_motion.sweep = g_motion.length = 0;
}

bool drain_rapid() {
  RapidSubMoves& r = g_rapid_moves;
  if (r.count <= 0) return false;
  g_nc_modal.moved = 1;
  ++r.next;
  g_motion.type = MOTION_RAPID;
  for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
  if (g_controller.g00mode == RAPID_ASYNC2) {
    rapid_profile_point(r.count, r.next, g_motion.end);
  } else {
    for (int a = 0; a < 3; ++a) g_motion.end[a] = r.points[r.next - 1][a];
  }
  if (r.next >= r.count) r.count = r.next = 0;
  return true;
}

// One queued move: from where the last motion ended to point; an arc type
// turns about centre. last: the queue's final entry (origin change).
void step_to_queued_point(int32_t type, const double point[3], const double centre[3], bool last) {
  g_nc_modal.moved = 1;
  g_motion.type = type;
  origin_shift_on_last(last);
  for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
  for (int a = 0; a < 3; ++a) g_motion.end[a] = point[a];
  if (is_arc(type)) {
    for (int a = 0; a < 3; ++a) g_motion.centre[a] = centre[a];
    complete_queued_arc(g_motion);
    g_nc_modal.arc_seen = 1;
  }
}

bool drain_cycle() {
  CyclePointList& q = g_cycle_points;
  if (q.count <= 0) return false;
  const int32_t k = q.next + 1;
  step_to_queued_point(q.flag[k - 1], q.point[k - 1], q.arc_centre, k == q.count);
  q.next = k;
  if (k >= q.count) {
    q.count = q.next = 0;
    // A long repeat comes in parts: the next holes once the list is drained.
    if (drilling_cycle_pending()) {
      CycleSink sink{&q.count, q.flag, q.point, CYCLE_POINTS};
      continue_drilling_cycle(sink);
    }
  }
  if (g_program_end == 1 && q.count == 0) g_program_end = 2;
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
  for (int a = 0; a < 3; ++a) c.centre[a] = moves.centre[a];
  int32_t first = 0;
  if (defer_first && moves.count > 1) {
    c.deferred_count = 1;
    c.deferred_type = moves.type[0];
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

bool is_eor_line(char eor) {
  if (eor == ' ' || g_nc_reader_kind >= 0) return false;
  return g_block_text[0] == eor || (g_block_text[0] == ' ' && g_block_text[1] == eor);
}

// Start code and the end of the program by the EOR character. true when the
// call ends here.
bool start_code_and_eor(char eor, int32_t only_g40) {
  NcModalState& m = g_nc_modal;
  if (m.start_code_state == 0) {
    if (is_eor_line(eor)) {
      m.start_code_state = 1;
      g_block_no_motion = 1;
    }
    return true;
  }
  if (!is_eor_line(eor)) return false;
  if (g_subprogram_level > 0) {
    g_block_no_motion = 1;
    return true;
  }
  if (state() == PR_CANCEL_REQUESTED && only_g40 == 1) {
    // The end of the program cancels the compensation.
    offset_segment(2);
    save_previous_motion();
    g_preread_lines.held_block = 1;
    const PrereadLineBuffer& b = g_preread_lines;
    const bool shown_before = b.position >= 0 && b.position < b.count && b.number[b.position] < g_comp_cur.line;
    if (!shown_before) hand_out_corner_or_older();
    state() = PR_CANCEL_PENDING;
    return true;
  }
  m.incremental = 0;
  g_block_no_motion = 1;
  g_program_end = (g_cycle_points.count > 0 || g_preread_lines.count > 0) ? 1 : 2;
  return true;
}

void plan_rapid_of_block() {
  const NcModalState& m = g_nc_modal;
  if (g_motion.type != MOTION_RAPID || m.cycle_code != 80 || g_check_running) return;
  if (m.comp_state != 0 && m.comp_radius != 0) return;
  int32_t count = 0;
  plan_rapid_path(g_preread_rapid_mode(), g_motion.start, g_motion.end, count, g_rapid_moves.points);
  if (count <= 0) return;
  g_rapid_moves.count = count;
  g_rapid_moves.next = 0;
  drain_rapid();
  g_nc_modal.moved = 0;
}

}  // namespace

void pop_queued_motion() {
  CornerMoveList& c = g_corner_moves;
  CornerMoveSet& a = c.active;
  const int32_t k = a.position + 1;
  g_motion.line = g_comp_prev.line;
  g_motion_inserted = 1;
  step_to_queued_point(a.type[k - 1], a.point[k - 1], c.centre, k == a.count);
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
// the motion real; the queue is emptied once it has been handed out whole.
bool vertical_move_is_due() {
  VerticalMoveQueue& v = g_vertical_moves;
  if (v.next <= 0) return false;
  if (v.line[v.next - 1] > g_motion.line) return false;
  if (v.next >= v.count) v.count = v.next = 0;
  return true;
}

}  // namespace

int32_t preread_block_is_real() {
  switch (state()) {
    case PR_START_REQUESTED:
      return 1;
    case PR_ACTIVE:
      if (vertical_move_is_due()) return 0;
      if (!g_preread_lines.held_block) return 1;
      if (g_preread_lines.stepping && g_preread_lines.position > 1) return 1;
      return 0;
    case PR_START_HELD:
      return vertical_move_is_due() ? 0 : 1;
    default:
      return 0;
  }
}

namespace {

// The block just interpreted with the compensation off: rapid planning, a
// canned cycle, or the block itself.
void hand_out_plain_block() {
  plan_rapid_of_block();
  if (g_rapid_moves.count > 0 || g_rapid_moves.next > 0) return;
  if (g_nc_modal.cycle_code != 80 && g_nc_modal.axis_word_in_block) {
    if (g_nc_modal.cycle_skipped) {
      g_cycle_points.count = g_cycle_points.next = 0;
      g_nc_modal.cycle_skipped = 0;
      return;
    }
    if (expand_cycle_of_block() && g_cycle_points.count > 0) {
      save_previous_motion();
      const int32_t feed_line = g_motion.line;
      const double feed = g_motion.feed;
      drain_cycle();
      g_motion.line = feed_line;
      g_motion.feed = feed;
      if (g_motion.type == MOTION_RAPID && !g_check_running) {
        int32_t count = 0;
        double start[3] = {g_motion.start[0], g_motion.start[1], g_motion.start[2]};
        plan_rapid_path(g_preread_rapid_mode(), start, g_motion.end, count, g_rapid_moves.points);
        if (count > 0) {
          for (int a = 0; a < 3; ++a) g_motion.end[a] = start[a];
          g_rapid_moves.count = count;
          g_rapid_moves.next = 0;
          drain_rapid();
        }
      }
    }
  }
}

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
  hand_out_plain_block();
}

void state_start_requested() {
  interpret_block(g_block_text);
  g_motion.line = g_nc_line;
  if (plane_motion()) {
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
    queue_vertical();
    g_preread_lines.corner_done = 0;
    preread_push_line();
    return;
  }
  g_preread_lines.corner_done = 1;
  offset_segment(1);
  save_previous_motion();
  // The start-up move: from the programmed point to the offset start of this block.
  restore_motion_a();
  const int32_t a1 = g_plane_axes.first, a2 = g_plane_axes.second;
  g_motion.end[a1] = g_comp_cur_offset.start[a1];
  g_motion.end[a2] = g_comp_cur_offset.start[a2];
  if (is_arc(g_motion.type)) {
    const double d1 = g_motion.end[a1] - g_motion.centre[a1], d2 = g_motion.end[a2] - g_motion.centre[a2];
    const double r = std::sqrt(d1 * d1 + d2 * d2);
    if (r > 0) {
      g_motion.end_dir[a1] = d1 / r;
      g_motion.end_dir[a2] = d2 / r;
      g_motion.end_radius = r;
    }
    g_nc_modal.arc_seen = 1;
  }
  state() = PR_ACTIVE;
  g_preread_lines.held_block = 1;
  start_stepping();
  // The editor shows the first held line while the start-up move is cut.
  const NcInputHooks& h = g_nc_input_hooks;
  if (g_run_mode > 0 && g_preread_lines.count > 0 && h.editor_found && h.editor_found() && h.move_editor_cursor)
    h.move_editor_cursor(g_preread_lines.number[0]);
  preread_push_line();
}

void state_active(int32_t only_g40) {
  PrereadLineBuffer& b = g_preread_lines;
  if (b.held_block) restore_previous_motion();
  interpret_block(g_block_text);
  g_motion.line = g_nc_line;
  if (!plane_motion()) {
    queue_vertical();
    b.corner_done = 0;
    if (state() == PR_CANCEL_REQUESTED) {
      take_corner_moves();
      if (g_corner_moves.active.count > 0) pop_queued_motion();
      else restore_corner_motion();
      start_stepping();
      b.corner_done = 1;
    }
    b.held_block = 0;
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
  if (state() == PR_CANCEL_REQUESTED && only_g40 == 2) {
    offset_segment(2);
    save_previous_motion();
    hand_out_corner_or_older();
    state() = PR_CANCEL_PENDING;
  } else {
    offset_segment(state() - 2);
    save_previous_motion();
    if (state() == PR_CANCEL_REQUESTED) {
      take_corner_moves();
      hand_out_corner_or_older();
      state() = PR_CANCEL_PENDING;
    } else {
      take_corner_moves();
      CornerMoves corner;
      if (corner_turn_side()) {
        join_outer_corner(corner);
        fill_pending(corner, true);
      } else {
        join_inner_corner(corner);
        fill_pending(corner, false);
      }
      hand_out_corner_or_older(true);
    }
  }
  start_stepping();
  preread_push_line();
}

}  // namespace

void next_motion_preread() {
  const PrereadSettings set = preread_settings();
  clear_per_call();
  g_motion_handed_out = 1;
  if (drain_rapid()) return;

  CornerMoveList& c = g_corner_moves;
  if (c.active.count > 0) {
    pop_queued_motion();
    g_run_paused = 0;
    return;
  }
  if (c.active.position == -1) {
    if (state() == PR_CANCEL_REQUESTED) restore_corner_motion();
    else restore_motion_a();
    c.active.position = 0;
    g_run_paused = 0;
    return;
  }
  if (c.deferred_count > 0) {
    g_motion.line = g_comp_prev.line;
    g_motion.type = c.deferred_type == 1 ? MOTION_LINE : c.deferred_type;
    for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
    for (int a = 0; a < 3; ++a) g_motion.end[a] = c.deferred_point[a];
    g_motion_inserted = 1;
    g_nc_modal.moved = 1;
    c.deferred_count = 0;
    g_run_paused = 0;
    return;
  }
  VerticalMoveQueue& v = g_vertical_moves;
  if (g_preread_lines.corner_done && v.next < v.count) {
    const PrereadLineBuffer& b = g_preread_lines;
    const int32_t shown = b.count > 0 ? b.number[b.position < b.count ? b.position : b.count - 1] : 0;
    // A move whose line is no longer in the buffer goes out as well, so the
    // queue always drains.
    if (v.line[v.next] == shown || !b.stepping) {
      const int32_t k = v.next + 1;
      g_nc_modal.moved = 1;
      g_motion.line = shown;
      g_motion.type = v.type[k - 1];
      g_motion_inserted = 1;
      origin_shift_on_last(k == v.count);
      for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
      g_motion.end[g_plane_axes.normal] = v.value[k - 1];
      v.next = k;
    } else {
      for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
    }
    preread_next_line();
    g_run_paused = 0;
    return;
  }
  if (drain_cycle()) return;
  if (g_program_end == 1) {
    g_program_end = 2;
    g_motion_handed_out = 0;
    return;
  }

  if (state() == PR_CANCEL_PENDING) {
    restore_corner_motion();
    if (g_motion.start[0] != g_motion.end[0] || g_motion.start[1] != g_motion.end[1] ||
        g_motion.start[2] != g_motion.end[2])
      g_nc_modal.moved = 1;
    state() = PR_OFF;
    empty_line_buffer();
    g_run_paused = 0;
    return;
  }
  if (state() == PR_CANCEL_REQUESTED) {
    // Left by a G40 block without plane motion: the cancel is complete.
    empty_line_buffer();
    state() = PR_OFF;
    g_run_paused = 0;
    g_motion_handed_out = 0;
    return;
  }

  for (int a = 0; a < 3; ++a) g_nc_modal.refret_via_set[a] = g_nc_modal.refret_from_set[a] = 0;
  if (!read_next_block() || g_nc_alarm) {
    g_motion_handed_out = 0;
    return;
  }
  if (state() == PR_ACTIVE && g_preread_lines.stepping && g_preread_lines.position < g_preread_lines.count - 1) {
    preread_next_line();
    g_motion_handed_out = 0;
    return;
  }
  if (start_code_and_eor(set.eor, set.only_g40)) return;

  switch (state()) {
    case PR_OFF: state_off(); break;
    case PR_START_REQUESTED: state_start_requested(); break;
    case PR_START_HELD: state_start_held(); break;
    default: state_active(set.only_g40); break;
  }
}
