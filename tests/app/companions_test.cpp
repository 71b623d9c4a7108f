// The command menu and the tool display beside the main window: made at
// start-up by [Save] VIEW_P / VIEW_T, placed in the main window's lower right
// corner, shown and hidden by their commands, and the tool display painting
// in its own window.
#include <gtest/gtest.h>

#include "records/commands.h"
#include "app/dialogs/tool_display_dialog.h"
#include "main_window_fixture.h"
#include "nc/nc_modal.h"
#include "platform/gdi_window.h"
#include "tables/current_tool.h"
#include "view/tool_window.h"

namespace {

using app_fixture::MainWindowTest;

class CompanionsTest : public MainWindowTest {
 protected:
  void before_window() override {
    g_settings.save.view_p = 1;
    g_settings.save.view_t = 1;
  }
  void command(uint32_t id) { send_message(window_, WM_COMMAND, make_wparam(id, 0), 0); }

  // Where the placement rule puts both windows for the main window's frame.
  void expect_placed() {
    const Rect r = get_window_rect(window_);
    const Rect menu = get_window_rect(g_command_menu_window);
    EXPECT_EQ(menu.right, r.right - g_frame_width);
    EXPECT_EQ(menu.bottom, r.bottom - g_frame_width);
    if (g_tool_dialog) {
      const Rect tool = get_window_rect(g_tool_dialog);
      EXPECT_EQ(tool.right, menu.left);
      EXPECT_EQ(tool.bottom, r.bottom - g_frame_width);
    }
  }
};

TEST_F(CompanionsTest, StartUpShowsBothInTheLowerRightCorner) {
  ASSERT_NE(g_command_menu_window, nullptr);
  ASSERT_NE(g_tool_dialog, nullptr);
  EXPECT_TRUE(is_window_visible(g_command_menu_window));
  EXPECT_TRUE(is_window_visible(g_tool_dialog));
  EXPECT_EQ(get_owner(g_tool_dialog), window_);
  EXPECT_GT(g_frame_width, 0);
  EXPECT_TRUE(checked(CMD_COMMAND_MENU));
  EXPECT_TRUE(checked(CMD_TOOL_DIALOG));
  expect_placed();
  // They follow the main window.
  set_window_pos(window_, nullptr, 240, 160, 1000, 700, SWP_NOZORDER);
  expect_placed();
}

TEST_F(CompanionsTest, CommandsHideAndShowThem) {
  command(CMD_COMMAND_MENU);
  EXPECT_FALSE(is_window_visible(g_command_menu_window));
  EXPECT_EQ(g_settings.save.view_p, 0);
  EXPECT_FALSE(checked(CMD_COMMAND_MENU));
  EXPECT_EQ(get_focus(), window_);
  // Shown again it goes back to the corner, wherever the user had put it.
  set_window_pos(g_command_menu_window, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  command(CMD_COMMAND_MENU);
  EXPECT_TRUE(is_window_visible(g_command_menu_window));
  EXPECT_TRUE(checked(CMD_COMMAND_MENU));
  expect_placed();

  WindowHandle first = g_tool_dialog;
  command(CMD_TOOL_DIALOG);
  EXPECT_FALSE(is_window(first));
  EXPECT_EQ(g_settings.save.view_t, 0);
  EXPECT_FALSE(checked(CMD_TOOL_DIALOG));
  command(CMD_TOOL_DIALOG);
  ASSERT_TRUE(is_window(g_tool_dialog));
  EXPECT_TRUE(is_window_visible(g_tool_dialog));
  EXPECT_EQ(g_settings.save.view_t, 1);
  expect_placed();
  // Its own close box: hidden, unchecked, made anew by the command.
  send_message(g_tool_dialog, WM_CLOSE, 0, 0);
  EXPECT_FALSE(is_window_visible(g_tool_dialog));
  EXPECT_FALSE(checked(CMD_TOOL_DIALOG));
  command(CMD_TOOL_DIALOG);
  EXPECT_TRUE(is_window_visible(g_tool_dialog));
}

// What the painter draws on a surface of its own, for comparison with the
// window.
Surface painter_output(int32_t width, int32_t height, int32_t mode) {
  static Surface target;
  target = Surface(width, height);
  const ToolWindowHooks saved = g_tool_window_hooks;
  g_tool_window_hooks.paint_dc = [] {
    static DeviceContext dc;
    dc = make_dc(&target);
    return &dc;
  };
  paint_tool_window(mode);
  g_tool_window_hooks = saved;
  return target;
}

TEST_F(CompanionsTest, ToolDisplayPaintsThePainterOutputInItsWindow) {
  ASSERT_GT(g_tool_table.pot_count, 0);
  WindowHandle surface_window = tool_display_surface(g_tool_dialog);
  ASSERT_NE(surface_window, nullptr);
  EXPECT_EQ(get_client_rect(surface_window), get_client_rect(g_tool_dialog));
  repaint_tool_dialog(0);
  const Surface shown = *get_window_surface(surface_window);
  const Surface own = painter_output(shown.width, shown.height, 3);
  int drawn = 0;
  auto compare = [&](const Rect& r) {
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, shown.height); ++y)
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, shown.width); ++x) {
        ASSERT_EQ(shown.row(y)[x], own.row(y)[x]) << x << "," << y;
        drawn += shown.row(y)[x] != 0;
      }
  };
  compare(g_tool_window_rect);
  for (const Rect& pot : g_pot_rects) compare(pot);
  EXPECT_GT(drawn, 100);
  // The title names the spindle tool and its table.
  EXPECT_NE(get_window_text(g_tool_dialog).find(g_tool_table.path), std::string::npos);
  // A different next tool repaints the magazine.
  g_next_tool = step_tool_number(g_next_tool, 3, g_tool_table.pot_count);
  repaint_tool_dialog(2);
  const Surface after = *get_window_surface(surface_window);
  const Surface own_after = painter_output(after.width, after.height, 2);
  for (const Rect& pot : g_pot_rects)
    for (int32_t y = pot.top; y < pot.bottom; ++y)
      for (int32_t x = pot.left; x < pot.right; ++x) ASSERT_EQ(after.row(y)[x], own_after.row(y)[x]);
}

TEST_F(CompanionsTest, ClicksOnThePictureReachTheDialog) {
  WindowHandle surface_window = tool_display_surface(g_tool_dialog);
  ASSERT_NE(surface_window, nullptr);
  const int32_t pots = g_tool_table.pot_count;
  g_next_tool = pots;
  const Rect& forward = g_tool_arrow_rects[1];
  const LParam at = make_lparam((forward.left + forward.right) / 2, (forward.top + forward.bottom) / 2);
  send_message(surface_window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  send_message(surface_window, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(g_next_tool, 1);  // ">>" wraps from the last pot to 1
  EXPECT_EQ(g_pending_tool, 1);
  const Rect& back = g_tool_arrow_rects[0];
  const LParam back_at = make_lparam((back.left + back.right) / 2, (back.top + back.bottom) / 2);
  send_message(surface_window, WM_LBUTTONDOWN, MK_LBUTTON, back_at);
  send_message(surface_window, WM_LBUTTONUP, 0, back_at);
  EXPECT_EQ(g_next_tool, pots);
}

}  // namespace
