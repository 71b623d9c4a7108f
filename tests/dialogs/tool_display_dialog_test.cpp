/*
 * Sends mouse, wheel, timer and command messages straight to the tool display dialog and checks
 * which tool becomes the next one. Clicks are aimed at the global rectangles of the arrows, the
 * pots and the tool window, so the dialog must exist before a test uses them. Timer ticks are sent
 * by hand, which lets the repeat of a held arrow be tested without waiting.
 */
#include <gtest/gtest.h>

#include "app/dialogs/tool_display_dialog.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "platform/dialog.h"
#include "platform/window.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"
#include "view/tool_window.h"

namespace {

LParam at(const Rect& r) {
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  // Packs the centre of the rectangle as mouse messages expect it, x in the low 16 bits and y in
  // the high 16: a centre of (20, 50) becomes 20 | (50 << 16).
  return static_cast<LParam>(x | (y << 16));
}

class ToolDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tool_table.pot_count = 20;
    g_next_tool = 1;
    g_run_paused = 0;
    g_current_tool.temporary = 0;
    dialog_ = create_tool_display_dialog(nullptr);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    destroy_window(dialog_);
    g_tool_table.pot_count = 11;
    g_next_tool = 1;
  }
  // The button is released as well, otherwise the arrow would count as held and go on repeating at
  // timer ticks.
  void press(const Rect& r) {
    send_message(dialog_, WM_LBUTTONDOWN, MK_LBUTTON, at(r));
    send_message(dialog_, WM_LBUTTONUP, 0, at(r));
  }
  WindowHandle dialog_ = nullptr;
};

TEST(ToolDisplay, StepWraps) {
  struct Case {
    // Tools count from 1 to the pot count, and steps may go round more than once: 1 + 45 = 46,
    // less two rounds of 20, is 6. Backwards, 2 - 5 = -3 becomes 17.
    int32_t tool, steps, pots, expected;
  } cases[] = {{1, -1, 20, 20}, {20, 1, 20, 1}, {5, 3, 20, 8}, {2, -5, 20, 17}, {1, 45, 20, 6}};
  for (const Case& c : cases) EXPECT_EQ(step_tool_number(c.tool, c.steps, c.pots), c.expected) << c.tool;
}

TEST_F(ToolDisplayTest, LayoutArrowsAndPotClicks) {
  // The pots run right to left along the top, through the centre, and back.
  EXPECT_GT(g_pot_rects[0].left, g_pot_rects[4].left);
  EXPECT_EQ(g_pot_rects[10].left, g_pot_rects[0].left);
  EXPECT_LT(g_pot_rects[5].right, g_pot_rects[4].left);
  press(g_tool_arrow_rects[0]);  // "<<" at 1
  EXPECT_EQ(g_next_tool, 20);
  EXPECT_EQ(g_pending_tool, 20);
  press(g_tool_arrow_rects[1]);  // ">>" at 20
  EXPECT_EQ(g_next_tool, 1);
  // Pot 5 is the centre and stands for the next tool itself; others move by their distance from
  // it. Pot 8 is 3 ahead, so 1 becomes 4, and pot 4 is one behind, so 4 becomes 3.
  press(g_pot_rects[8]);  // third pot of the lower row from the centre
  EXPECT_EQ(g_next_tool, 4);
  press(g_pot_rects[4]);  // the upper pot next to the centre
  EXPECT_EQ(g_next_tool, 3);
  const int32_t zoom = g_tool_view_zoom;
  press(g_tool_window_rect);
  EXPECT_EQ(g_tool_view_zoom, (zoom + 1) % 3);
}

TEST_F(ToolDisplayTest, FirstTurnsTheShorterWayAndPausedRunKeepsTheTool) {
  for (auto [from, expected_pending] : {std::pair{15, 1}, std::pair{5, 1}}) {
    g_next_tool = from;
    send_message(dialog_, WM_COMMAND, make_wparam(1016, BN_CLICKED), 0);
    EXPECT_EQ(g_next_tool, 1);
    EXPECT_EQ(g_pending_tool, expected_pending);
  }
  g_spindle_tool = 1;
  g_next_tool = 3;
  g_run_paused = 1;
  press(g_pot_rects[5]);
  // With the run paused, pressing the centre pot must not put tool 3 in the spindle.
  EXPECT_EQ(g_spindle_tool, 1);
  g_run_paused = 0;
}

TEST_F(ToolDisplayTest, ArrowRepeatsAfterAPauseUntilReleasedOrLeft) {
  g_next_tool = 5;
  send_message(dialog_, WM_LBUTTONDOWN, MK_LBUTTON, at(g_tool_arrow_rects[1]));
  EXPECT_EQ(g_next_tool, 6);
  // Six ticks pass without a step, then each of the next two moves on by one, from 6 to 8.
  for (int tick = 0; tick <= 5; ++tick) send_message(dialog_, WM_TIMER, 5, 0);
  EXPECT_EQ(g_next_tool, 6);  // the first ticks only wait
  send_message(dialog_, WM_TIMER, 5, 0);
  send_message(dialog_, WM_TIMER, 5, 0);
  EXPECT_EQ(g_next_tool, 8);
  send_message(dialog_, WM_MOUSEMOVE, MK_LBUTTON, at(g_pot_rects[5]));  // leaves the arrow
  send_message(dialog_, WM_TIMER, 5, 0);
  EXPECT_EQ(g_next_tool, 8);
}

TEST_F(ToolDisplayTest, WheelSteps) {
  g_next_tool = 10;
  // The wheel distance sits in the high word. The cast to uint16_t keeps the sign bits of -240
  // from spilling beyond it. At 120 a notch this is two steps back, from 10 to 8.
  send_message(dialog_, WM_MOUSEWHEEL, static_cast<WParam>(static_cast<uint16_t>(-240)) << 16, 0);
  EXPECT_EQ(g_next_tool, 8);
  send_message(dialog_, WM_MOUSEWHEEL, static_cast<WParam>(30) << 16, 0);
  // A turn of 30, less than a full notch, still counts as one step.
  EXPECT_EQ(g_next_tool, 9);
  g_current_tool.temporary = 1;
  send_message(dialog_, WM_MOUSEWHEEL, static_cast<WParam>(120) << 16, 0);
  EXPECT_EQ(g_next_tool, 9);
  g_current_tool.temporary = 0;
}

}  // namespace
