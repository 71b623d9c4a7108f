// The pre-read motion generator (PRE READ not 0): the compensated geometry of
// the ordinary generator, handed out so that the line shown to the user is
// the line whose motion is cut. Lines read ahead while compensation holds
// blocks back are kept in a small line buffer; corner moves come one step late.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t PREREAD_LINES = 10;
constexpr int32_t CORNER_MOVES = 3;

// Corner moves of one corner (type 1 feed, 2/3 an arc about `centre`).
struct CornerMoveSet {
  int32_t count = 0;
  int32_t position = 0;  // active list: next move; -1 the held block is due
  int32_t type[CORNER_MOVES] = {};
  double point[CORNER_MOVES][3] = {};
  double feed = 0;  // the feed in force when the corner was built
  double centre[3] = {0, 0, 0};  // G39 corner arc centre of this corner
  int32_t origin_change = 0;     // a G52 before this corner: its last move takes the shift
};

struct CornerMoveList {
  CornerMoveSet active;            // being handed out
  CornerMoveSet pending;           // filled at a corner, taken later
  int32_t deferred_count = 0;      // a single first move handed out one call late
  int32_t deferred_type = 1;
  double deferred_point[3] = {0, 0, 0};
  double deferred_feed = 0;
  double centre[3] = {0, 0, 0};    // G39 arc centre of the latest corner (the deferred move)
};

struct PrereadLineBuffer {
  int32_t count = 0;
  int32_t position = 0;            // line shown
  int32_t stepping = 0;            // the buffered lines are being shown one by one
  int32_t number[PREREAD_LINES] = {};
  std::string text[PREREAD_LINES];  // each line whole, as it was read
  int32_t corner_done = 0;         // 0 while normal-axis moves are queued, 1 after a plane move
  int32_t held_block = 0;          // a block is held back
};

extern CornerMoveList g_corner_moves;
extern PrereadLineBuffer g_preread_lines;

void next_motion_preread();
// 1 when the run loop must call next_motion again without reading a line.
int32_t preread_has_pending_blocks();
// 1 when the motion in g_motion is only a held or look-ahead block: not cut.
int32_t preread_block_is_real();
// Appends the main program's line counter and g_block_text to the buffer
// (the oldest line gives way when the buffer is full).
void preread_push_line();
// The pending corner list becomes the active one.
void take_corner_moves();
// Hands out the next active corner move.
void pop_queued_motion();
// Empties the lists and the line buffer (reset_interpreter).
void reset_preread();

