/*
 * Checks the look-ahead of cutter-compensated programs in two ways. The first tests fill the
 * global line buffer, corner move lists and vertical move queue by hand and ask single functions
 * what they make of that state. The later tests run whole programs through the generator, with
 * pre-reading switched on or in both settings. The globals outlive a test, so a reset has to come
 * before the values a test sets itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/preread.h"
#include "nc_program_runner.h"

namespace {

// comp_state is set after the modal state is cleared, because the other order would wipe it.
void reset_state(int32_t comp_state) {
  reset_preread();
  g_vertical_moves = VerticalMoveQueue{};
  g_nc_modal = NcModalState{};
  g_nc_modal.comp_state = comp_state;
  g_motion = NcMotion{};
}

}  // namespace

TEST(Preread, PendingAndLookAheadByState) {
  // The last two columns are expected return values. In look_ahead, 1 stands for a block that was
  // merely read ahead and 0 for one that is to be cut.
  struct Case {
    const char* name;
    int32_t state;
    int32_t stepping, position, held;
    int32_t active_moves, active_position, deferred;
    int32_t pending, look_ahead;
  };
  // Neighbouring rows differ in few fields, to show which one decides. With stepping on and a
  // block held, position 1 gives look-ahead 0 and position 2 gives 1; an active position of -1
  // turns pending from 0 to 1 though no corner moves are left.
  const std::vector<Case> cases = {
      {"off", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"start requested", 1, 0, 0, 0, 0, 0, 0, 1, 1},
      {"start-up held", 2, 0, 0, 0, 0, 0, 0, 1, 1},
      {"active, not stepping", 3, 0, 0, 1, 0, 0, 0, 1, 0},
      {"active, stepping, held block", 3, 1, 1, 1, 0, 0, 0, 0, 0},
      {"active, stepping past the first line", 3, 1, 2, 1, 0, 0, 0, 0, 1},
      {"active, nothing held", 3, 1, 1, 0, 0, 0, 0, 0, 1},
      {"active, corner moves left", 3, 1, 1, 1, 2, 0, 0, 1, 0},
      {"active, held block due", 3, 1, 1, 1, 0, -1, 0, 1, 0},
      {"active, deferred move", 3, 1, 1, 1, 0, 0, 1, 1, 0},
      {"cancel pending", 5, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state(c.state);
    g_preread_lines.stepping = c.stepping;
    g_preread_lines.position = c.position;
    g_preread_lines.count = 3;
    g_preread_lines.held_block = c.held;
    g_corner_moves.active.count = c.active_moves;
    g_corner_moves.active.position = c.active_position;
    g_corner_moves.deferred_count = c.deferred;
    EXPECT_EQ(preread_has_pending_blocks(), c.pending);
    EXPECT_EQ(preread_block_is_real(), c.look_ahead);
  }
}

TEST(Preread, AVerticalMoveOfAnEarlierLineIsCutAndEmptiesTheQueue) {
  reset_state(3);
  g_preread_lines.held_block = 0;  // would be a look-ahead block
  g_vertical_moves.count = 1;
  g_vertical_moves.next = 1;
  g_vertical_moves.line[0] = 7;
  g_motion.line = 7;
  EXPECT_EQ(preread_block_is_real(), 0);
  EXPECT_EQ(g_vertical_moves.count, 0);
  EXPECT_EQ(g_vertical_moves.next, 0);
}

TEST(Preread, LineBufferKeepsTheNewestLinesEachWhole) {
  reset_preread();
  // The text has 339 characters, so with the newline and terminator g_block_text must hold at
  // least 341 bytes for the comparison below to succeed.
  const std::string long_line = "G01 X1 (" + std::string(330, '-') + ")";
  for (int i = 1; i <= PREREAD_LINES + 3; ++i) {
    // preread_push_line() takes no arguments: the number comes from g_nc_line and the text from
    // g_block_text, so both must be set before the call.
    g_nc_line = i;
    std::snprintf(g_block_text, sizeof g_block_text, "%s\n", i == 1 ? long_line.c_str() : "G01 X1");
    preread_push_line();
  }
  EXPECT_EQ(g_preread_lines.count, PREREAD_LINES);
  // Three lines more than the buffer holds push out numbers 1 to 3, which leaves 4 as the oldest
  // at index 0.
  EXPECT_EQ(g_preread_lines.number[0], 4);
  EXPECT_EQ(g_preread_lines.number[PREREAD_LINES - 1], PREREAD_LINES + 3);
  reset_preread();
  g_nc_line = 1;
  std::snprintf(g_block_text, sizeof g_block_text, "%s\n", long_line.c_str());
  preread_push_line();
  EXPECT_EQ(g_preread_lines.text[0], long_line + "\n");
}

TEST(Preread, CornerListsMoveFromPendingToActive) {
  reset_preread();
  CornerMoveSet& p = g_corner_moves.pending;
  p.count = 2;
  p.type[0] = p.type[1] = 1;
  // Just the second entry gets X 5, so finding 5 after the second pop shows that the list is
  // walked in order.
  p.point[1][0] = 5;
  take_corner_moves();
  EXPECT_EQ(g_corner_moves.pending.count, 0);
  EXPECT_EQ(g_corner_moves.active.count, 2);
  EXPECT_EQ(g_corner_moves.active.position, 0);
  g_motion = NcMotion{};
  pop_queued_motion();
  EXPECT_EQ(g_motion_inserted, 1);
  pop_queued_motion();
  EXPECT_EQ(g_motion.end[0], 5);
  EXPECT_EQ(g_corner_moves.active.count, 0);
  EXPECT_EQ(g_corner_moves.active.position, -1);  // the held block is due
}

namespace {

// Each editor move with the line the input had read by then.
std::vector<std::pair<int32_t, int32_t>> g_editor_moves;
int32_t editor_linked() { return 1; }
void editor_moved(int32_t line) { g_editor_moves.push_back({line, g_nc_line}); }

class PrereadProgram : public CutProgramTest {};

}  // namespace

TEST_F(PrereadProgram, TheEditorShowsTheFirstHeldLineAtTheStartUp) {
  g_controller.pre_read = 1;
  g_tool_offsets.d_geometry[1] = 2;
  // The hooks are global, so they are saved here and put back straight after the run.
  const NcInputHooks saved = g_nc_input_hooks;
  g_nc_input_hooks.editor_found = editor_linked;
  g_nc_input_hooks.move_editor_cursor = editor_moved;
  g_editor_moves.clear();
  cut("G00 X-10 Y-10\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nY0\nG40 X-10 Y-10\nM30\n");
  g_nc_input_hooks = saved;
  // Reading line 4 starts the contour; the editor is then sent back to the
  // G41 line, whose start-up move is cut first.
  const std::pair<int32_t, int32_t> back_to_start{3, 4};
  EXPECT_NE(std::find(g_editor_moves.begin(), g_editor_moves.end(), back_to_start), g_editor_moves.end());
}

TEST_F(PrereadProgram, RandomCompensatedProgramsEndInBothGenerators) {
  // Mixed contour, arc, vertical, cycle, NURBS and cancel blocks: every run
  // must finish (end or alarm) within a bounded number of calls.
  g_tool_offsets.d_geometry[1] = 1.5;
  g_tool_offsets.d_geometry[2] = 4;
  uint32_t seed = 12345;
  // The fixed seed makes every run test the same programs. The shift drops the low bits, which
  // repeat after short periods in a generator of this kind.
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int program = 0; program < 60; ++program) {
    std::string text = "G90 G17 G00 X0 Y0 Z5\nG01 F500\n";
    for (int b = 0; b < 40; ++b) {
      // The cast comes before the subtraction: in unsigned arithmetic 5 - 20 would wrap to a huge
      // number. The range is -20 to 20.
      const int x = int(next() % 41) - 20, y = int(next() % 41) - 20;
      switch (next() % 12) {
        case 0: text += "G41 D" + std::to_string(1 + next() % 2) + " X" + std::to_string(x) + ". Y" + std::to_string(y) + ".\n"; break;
        case 1: text += "G42 D1 X" + std::to_string(x) + ". Y" + std::to_string(y) + ".\n"; break;
        case 2: text += "G40\n"; break;
        case 3: text += "G01 G40 X" + std::to_string(x) + ". Y" + std::to_string(y) + ".\n"; break;
        case 4: text += "G02 X" + std::to_string(x) + ". Y" + std::to_string(y) + ". R" + std::to_string(5 + next() % 30) + ".\n"; break;
        case 5: text += "G03 X" + std::to_string(x) + ". Y" + std::to_string(y) + ". I3. J-2.\n"; break;
        case 6: text += "Z-" + std::to_string(next() % 5) + ".\n"; break;
        case 7: text += "G39\n"; break;
        case 8: text += "G00 X" + std::to_string(x) + ". Y" + std::to_string(y) + ".\n"; break;
        case 9: text += "G81 X" + std::to_string(x) + ". R2. Z-3. K" + std::to_string(next() % 4) + "\nG80\n"; break;
        // Order 3 with three control points needs 3 + 3 = 6 knots, hence the three bare K1 lines
        // after the points.
        case 10: text += "G06.2 P3 K0 X0 Y0\nK0 X" + std::to_string(x) + ".\nK0 Y" + std::to_string(y) + ".\nK1\nK1\nK1\n"; break;
        default: text += "G01 X" + std::to_string(x) + ". Y" + std::to_string(y) + ".\n"; break;
      }
    }
    text += "M30\n";
    for (int pre = 0; pre <= 1; ++pre) {
      SCOPED_TRACE(program * 2 + pre);
      g_controller.pre_read = pre;
      g_controller.check_reverse_arc = program % 2;
      const std::string path = write("random.nc", text);
      ASSERT_TRUE(open_nc_program(path.c_str()));
      load_nc_config();
      reset_interpreter();
      int calls = 0;
      // An alarm or g_program_end of 2 ends the run normally; reaching 20000 calls means the
      // generator is stuck, which the check below reports along with the program.
      while (calls < 20000 && !g_nc_alarm && g_program_end != 2) {
        next_motion();
        ++calls;
        // The result is ignored. The call is made because it can empty the vertical move queue,
        // and that must not upset the following motions.
        if (pre) preread_block_is_real();
      }
      close_nc_program();
      EXPECT_LT(calls, 20000) << text;
      for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(g_motion.end[a]));
    }
  }
}
