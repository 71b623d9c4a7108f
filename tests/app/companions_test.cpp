// The command menu and the tool display beside the main window: made at
// start-up by [Save] VIEW_P / VIEW_T, placed in the main window's lower right
// corner, shown and hidden by their commands, and the tool display painting
// in its own window.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "records/commands.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/sounds.h"
#include "app/wiring.h"
#include "platform/sound.h"
#include "main_window_fixture.h"
#include "nc/nc_modal.h"
#include "platform/dialog_common.h"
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

TEST_F(CompanionsTest, ToolDisplayStaysInsideASmallMainWindowAndOnTheScreen) {
  // The rule's corner would put the tool display left of (above) a main
  // window narrower (lower) than the two companions, and off the screen
  // for one at the screen's edge.
  struct Case {
    const char* what;
    Rect window;
  } cases[] = {
      {"the default size, narrower than both companions", {100, 80, 900, 680}},
      {"partly off the screen's left edge", {-300, 80, 500, 680}},
      {"lower than the tool display", {100, 80, 1500, 230}},
      {"above the screen's top", {100, -200, 1500, 30}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    set_window_pos(window_, nullptr, k.window.left, k.window.top, k.window.width(), k.window.height(), SWP_NOZORDER);
    // Placed by the move and the size, then opened anew by its command.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        command(CMD_TOOL_DIALOG);
        command(CMD_TOOL_DIALOG);
      }
      ASSERT_TRUE(is_window_visible(g_tool_dialog));
      const Rect r = get_window_rect(window_), t = get_window_rect(g_tool_dialog), screen = get_screen_rect();
      const Rect menu = get_window_rect(g_command_menu_window);
      const int rule_x = r.right - g_frame_width - menu.width() - t.width();
      const int rule_y = r.bottom - g_frame_width - t.height();
      EXPECT_EQ(t.left, std::max({rule_x, r.left + g_frame_width, screen.left}));
      EXPECT_EQ(t.top, std::max({rule_y, r.top + g_frame_width, screen.top}));
    }
  }
  // The cases are the ones the rule gets wrong.
  EXPECT_LT(cases[0].window.width(), get_window_rect(g_tool_dialog).width() + get_window_rect(g_command_menu_window).width());
  EXPECT_LT(cases[2].window.height(), get_window_rect(g_tool_dialog).height());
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

// With the program's whole wiring, "Change" reads the new table and plays
// the tool-change sound without waiting for its end, as the other table
// reads do; a tool made current from the centre pot plays it to its end.
TEST_F(CompanionsTest, ChangePlaysTheToolChangeSoundOn) {
  wire_program();
  g_program_dir = std::string(VOXMIL_SAMPLES) + "/";
  g_settings.define.sound = 1;
  switch_sounds(1);
  sound_clear_recorded_events();
  const std::string path = dir_ + "/" + g_tool_table.path.substr(g_tool_table.path.find_last_of('/') + 1);
  set_file_dialog_responder([path](const FileDialogRequest&) { return FileDialogAnswer{true, path, 1}; });
  send_message(g_tool_dialog, WM_COMMAND, make_wparam(1017, 0), 0);  // "Change"
  set_file_dialog_responder(nullptr);
  const auto& e = sound_recorded_events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, SOUND_EVENT_PLAY);
  EXPECT_EQ(e[0].wave, g_sound_toolchg.bytes.data());
  EXPECT_EQ(e[0].form, SOUND_ASYNC);
  switch_sounds(0);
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


// The tool picture of the tool display, tool by tool as the user brings
// them in: a table chosen with "Change", a tool moved to the centre pot with
// ">>" and made current by a click on that pot, the picture zoomed by clicks
// on it.
class ToolPictureTest : public CompanionsTest {
 protected:
  void SetUp() override {
    CompanionsTest::SetUp();
    std::ofstream("outline.ttl") << "MAGAZINE 1 BULL 10, -2, 20 \"CONCAVE\"\n"
                                    "MAGAZINE 2 OVAL 10, 2, 5, 20 \"OVAL\"\n"
                                    "MAGAZINE 3 BULL 10, 2, 20 \"CONVEX\"\n"
                                    "MAGAZINE 4 FLAT 10, 20 \"ON ARBOR2\"\n"
                                    "LENGTH 30\n"
                                    "ARBOR2 40, 10, 60, 20\n"
                                    "MAGAZINE 5 FLAT 10, 20 \"ON ARBOR3\"\n"
                                    "LENGTH 30\n"
                                    "ARBOR3 40, 10, 0, 60, 20, 0, 60\n"
                                    "MAGAZINE 6 RADIUS 10, 2, 1.5 \"ROUNDING R2\"\n";
    const std::string path = dir_ + "/outline.ttl";
    set_file_dialog_responder([path](const FileDialogRequest&) { return FileDialogAnswer{true, path, 1}; });
    send_message(g_tool_dialog, WM_COMMAND, make_wparam(1017, 0), 0);  // "Change"
    set_file_dialog_responder(nullptr);
    ASSERT_EQ(g_tool_table.path, path);
  }

  void click(const Rect& r) {
    const LParam at = make_lparam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    WindowHandle surface = tool_display_surface(g_tool_dialog);
    send_message(surface, WM_LBUTTONDOWN, MK_LBUTTON, at);
    send_message(surface, WM_LBUTTONUP, 0, at);
  }

  void mount(int32_t tool) {
    for (int i = 0; i < 10 && g_next_tool != tool; ++i) click(g_tool_arrow_rects[1]);
    ASSERT_EQ(g_next_tool, tool);
    click(g_pot_rects[TOOL_WINDOW_READY_POT]);
    ASSERT_EQ(g_spindle_tool, tool);
  }

  void zoom_to(int32_t zoom) {
    for (int i = 0; i < 3 && g_tool_view_zoom != zoom; ++i) click(g_tool_window_rect);
    ASSERT_EQ(g_tool_view_zoom, zoom);
  }

  const Surface& picture() { return *get_window_surface(tool_display_surface(g_tool_dialog)); }
  static uint32_t at(const Surface& s, int32_t x, int32_t y) { return s.row(y)[x] & 0xFFFFFF; }

  // Whether a white outline pixel lies at the point or next to it (the
  // rounding of a point may fall either way).
  static bool white_near(const Surface& s, int32_t x, int32_t y) {
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        if (at(s, x + dx, y + dy) == 0xFFFFFF) return true;
    return false;
  }
};

TEST_F(ToolPictureTest, OutlineFollowsTheCornerArcs) {
  // All are 10 across without a length record: zoomed to the cutting
  // part, the picture is 10 mm high and wide.
  using Curve = std::function<std::pair<double, double>(double)>;
  const double q = std::acos(0.0);  // a quarter turn
  // Each corner, worked out from the tool's numbers, as a point at angle a
  // (0 at the corner's start, a quarter turn at its end), in mm (radius,
  // height above the tip).
  const Curve concave = [](double a) { return std::pair{5 - 2 * std::cos(a), 2 * std::sin(a)}; };  // about (5, 0)
  const Curve oval = [](double a) { return std::pair{5 * std::sin(a), 2 - 2 * std::cos(a)}; };     // 5 by 2 about (0, 2)
  const Curve convex = [](double a) { return std::pair{3 + 2 * std::sin(a), 2 - 2 * std::cos(a)}; };  // about (3, 2)
  // The radius mill's ring: the whole circle about (3, 2) of radius 2.
  const Curve ring = [](double a) { return std::pair{3 + 2 * std::sin(4 * a), 2 - 2 * std::cos(4 * a)}; };
  struct Case {
    int32_t tool;
    const char* what;
    Curve corner, others[2];
  } cases[] = {
      {1, "concave R2", concave, {oval, convex}},
      {2, "oval 5 x 2", oval, {concave, convex}},
      {3, "convex R2", convex, {concave, oval}},
      {6, "radius mill R2", ring, {concave, oval}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    mount(k.tool);
    zoom_to(2);
    const Rect& r = g_tool_window_rect;
    const double s = std::min((r.height() - 10) / 10.0, (r.width() - 10) / 10.0);
    ASSERT_GE(s, 5.0);  // wide enough apart for the three corners to differ
    const int32_t x0 = (r.left + r.right) / 2, y0 = r.bottom - 5;
    auto px = [&](double v) { return static_cast<int32_t>(s * v + 0.5); };
    const Surface& shown = picture();
    // The tool number covers the picture's lower right corner.
    const Rect number{r.right - 23, r.bottom - 13, r.right, r.bottom};
    for (int i = 1; i < 10; ++i) {
      const auto [x, y] = k.corner(i * q / 10);
      if (!point_in_rect(number, Point{x0 + px(x), y0 - px(y)})) {
        EXPECT_TRUE(white_near(shown, x0 + px(x), y0 - px(y))) << "right, " << x << "," << y;
      }
      EXPECT_TRUE(white_near(shown, x0 - px(x), y0 - px(y))) << "left, " << x << "," << y;
      // Half way round the other shapes' corners run through the tool.
      if (i != 5) continue;
      for (const Curve& other : k.others) {
        const auto [ox, oy] = other(i * q / 10);
        EXPECT_FALSE(white_near(shown, x0 + px(ox), y0 - px(oy))) << ox << "," << oy;
      }
    }
    // The side rises at the full radius.
    EXPECT_TRUE(white_near(shown, x0 + px(5), y0 - px(6)));
    EXPECT_TRUE(white_near(shown, x0 - px(5), y0 - px(6)));
  }
}

TEST_F(ToolPictureTest, FirstArborStepOfAnArbor2SpansTheTool) {
  // FLAT 10 sticking out 30 from an arbor of 40 over 10 and 60 over 20: the
  // whole tool is 60 high and 60 wide.
  for (int32_t tool : {4, 5}) {
    SCOPED_TRACE(tool);
    mount(tool);
    zoom_to(0);
    const Rect& r = g_tool_window_rect;
    const double s = std::min((r.height() - 10) / 60.0, (r.width() - 10) / 60.0);
    const int32_t x0 = (r.left + r.right) / 2, y0 = r.bottom - 5;
    auto px = [&](double v) { return static_cast<int32_t>(s * v + 0.5); };
    const Surface& shown = picture();
    // Half way up the first step, 12 mm from the axis: inside a step of 40,
    // outside the tool's own 10.
    const uint32_t first = at(shown, x0 + px(12), y0 - px(35));
    if (tool == 4)
      EXPECT_EQ(first, 0u) << "the ARBOR2 step is as wide as the tool";
    else
      EXPECT_NE(first, 0u) << "the ARBOR3 step is as wide as its diameter";
    // The second step is 60 wide on both.
    EXPECT_NE(at(shown, x0 + px(25), y0 - px(50)), 0u);
  }
}

}  // namespace
