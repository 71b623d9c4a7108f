#include "nc/preread.h"

#include <cstring>

#include "nc/nc_input.h"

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
