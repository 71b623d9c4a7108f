// Shade brushes, rebuilding on a colour change, cursors.
#include <gtest/gtest.h>

#include "platform/window.h"
#include "tables/current_tool.h"
#include "view/colors.h"
#include "records/display_options.h"

namespace {

class ColorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_colors();
    reset_display_options();
    create_gdi_resources(nullptr);
  }
  void TearDown() override {
    g_color_hooks = ColorHooks{};
    g_current_tool.pen = 0;
    reset_display_options();
    reset_colors();
    delete_gdi_resources();
  }
};

TEST_F(ColorsTest, ShadeRule) {
  const COLORREF red = make_rgb(255, 0, 0);
  struct Case {
    int shade;
    COLORREF want;
  } cases[] = {{0, make_rgb(102, 0, 0)}, {24, make_rgb(248, 0, 0)}, {25, make_rgb(255, 0, 0)}, {49, make_rgb(255, 255, 255)},
               {37, make_rgb(255, 127, 127)}};
  // On a black background every brush has its literal shade.
  g_colors.background_color = make_rgb(0, 0, 0);
  create_gdi_resources(nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(shade_color(red, c.shade), c.want) << c.shade;
    EXPECT_EQ(g_shade_brushes[SHADE_ALARM + c.shade].color, c.want) << c.shade;
    EXPECT_EQ(g_shade_brushes[SHADE_ALARM + c.shade].pixel, color_to_pixel(c.want));
  }
  // A mid colour: 100 -> 40 + 2.4 i below 25, then towards white.
  EXPECT_EQ(shade_color(make_rgb(100, 100, 100), 10), make_rgb(64, 64, 64));
  EXPECT_EQ(shade_color(make_rgb(100, 100, 100), 31), make_rgb(138, 138, 138));
}

// The highlight end of the ramp runs to white: on a white background it
// stops at the last shade that still stands out, below that it is literal,
// and a colour that is itself the background stays as it is.
TEST_F(ColorsTest, HighlightShadesStandOutFromTheBackground) {
  const COLORREF white = make_rgb(255, 255, 255), work = make_rgb(127, 127, 255);
  struct Case {
    COLORREF color, background;
    int shade;
    COLORREF want;
  } cases[] = {
      {work, white, 49, shade_color(work, 40)},  {work, white, 41, shade_color(work, 40)},
      {work, white, 40, shade_color(work, 40)},  {work, white, 10, shade_color(work, 10)},
      {work, make_rgb(0, 0, 0), 49, white},      {white, white, 30, white},
      {make_rgb(255, 0, 0), white, 49, shade_color(make_rgb(255, 0, 0), 44)},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_shade_color(c.color, c.shade, c.background), c.want) << c.shade;
  // The brushes follow the background in use, and a new background rebuilds them.
  EXPECT_EQ(g_shade_brushes[SHADE_WORK + 49].color, shade_color(g_colors.work_color, 40));
  g_pending_colors = g_colors;
  g_pending_colors.background_color = make_rgb(0, 0, 0);
  apply_color_set();
  EXPECT_EQ(g_shade_brushes[SHADE_WORK + 49].color, white);
}

TEST_F(ColorsTest, ApplyRebuildsOnlyWhatChanged) {
  g_color_mode = 1;  // cut-direction colours in blocks 100-200
  create_gdi_resources(nullptr);
  const Brush pen2_block = g_shade_brushes[150 + 25];
  EXPECT_EQ(pen2_block.color, g_colors.down_cut_color);
  g_pending_colors = g_colors;
  g_pending_colors.pen_color[1] = make_rgb(1, 2, 3);
  apply_color_set();
  EXPECT_EQ(g_colors.pen_color[1], make_rgb(1, 2, 3));
  EXPECT_EQ(g_shade_brushes[150 + 25], pen2_block);
  // Switching the mode shows the stored pen colour.
  g_color_mode = 0;
  rebuild_color_mode_brushes();
  EXPECT_EQ(g_shade_brushes[150 + 25].color, make_rgb(1, 2, 3));

  g_pending_colors.work_color = make_rgb(10, 20, 30);
  g_pending_colors.background_color = make_rgb(7, 7, 7);
  g_pending_colors.cut_path_color = make_rgb(0, 0, 9);
  apply_color_set();
  EXPECT_EQ(g_gdi.pen_work.color, make_rgb(10, 20, 30));
  EXPECT_EQ(g_shade_brushes[25].color, make_rgb(10, 20, 30));
  EXPECT_EQ(g_gdi.brush_background.color, make_rgb(7, 7, 7));
  EXPECT_EQ(g_gdi.pen_cut_path[0].style, PS_SOLID);
  EXPECT_EQ(g_gdi.pen_cut_path[1].style, PS_DOT);
  EXPECT_EQ(g_gdi.pen_cut_path[2].style, PS_DASHDOT);
  EXPECT_EQ(g_gdi.pen_cut_path[2].color, make_rgb(0, 0, 9));
}

TEST_F(ColorsTest, DialogCancelAppliesNothingAndTheCheckBoxRecreatesThePen) {
  g_current_tool.pen = 3;
  g_tool_top_color_mode = 1;
  create_tool_top_pen();
  EXPECT_EQ(g_gdi.pen_tool_top.color, g_colors.tool_top_color);
  color_dialog_init();
  g_pending_colors.work_color = make_rgb(9, 9, 9);
  // Cancel: the pending set is simply dropped.
  EXPECT_NE(g_colors.work_color, make_rgb(9, 9, 9));
  EXPECT_NE(g_gdi.pen_work.color, make_rgb(9, 9, 9));
  // Toggling the tool-top mode alone recreates the pen in the tool's pen colour.
  color_dialog_init();
  color_dialog_toggle_tool_top_mode();
  color_dialog_ok();
  EXPECT_EQ(g_tool_top_color_mode, 0);
  EXPECT_EQ(g_gdi.pen_tool_top.color, g_colors.pen_color[2]);
  EXPECT_EQ(g_gdi.tool_top_pen_color, g_colors.pen_color[2]);
  EXPECT_EQ(color_index_of_control(1027), 0);
  EXPECT_EQ(color_index_of_control(1033), 23);
  EXPECT_EQ(color_index_of_control(999), -1);
}

TEST_F(ColorsTest, CursorChoice) {
  EXPECT_EQ(update_cursor(), CURSOR_ARROW);
  static int mode = 11;
  g_color_hooks.repeat_timer_running = [] { return true; };
  g_color_hooks.mouse_mode = [] { return mode; };
  EXPECT_EQ(update_cursor(), 238);
  mode = 12;
  EXPECT_EQ(update_cursor(), 258);
  EXPECT_EQ(g_current_cursor, 258);
  EXPECT_EQ(get_cursor(), 258);
  EXPECT_EQ(g_gdi.cursors.size(), 24u);
}

TEST_F(ColorsTest, FixedPens) {
  EXPECT_EQ(g_gdi.pen_null.style, PS_NULL);
  EXPECT_EQ(g_gdi.pen_red_dot_wide.width, 2);
  EXPECT_EQ(g_gdi.pen_grey.color, make_rgb(191, 191, 191));
  EXPECT_EQ(g_gdi.pen_green.color, make_rgb(0, 255, 0));
}

}  // namespace

#include "platform/dialog.h"
#include "platform/message_box.h"

namespace {

TEST_F(ColorsTest, ColourDialogScripted) {
  g_color_chooser_hooks.choose_color = [](WindowHandle, COLORREF* c, COLORREF*) {
    *c = make_rgb(200, 10, 10);
    return true;
  };
  g_tool_top_color_mode = 1;
  // Cancel after choosing: nothing applied.
  set_dialog_script(IDD_COLOR_SETTINGS, [](DialogDriver& d) {
    EXPECT_FALSE(d.checked(IDC_TOOL_TOP_PEN_COLOR));
    EXPECT_TRUE(d.enabled(1049));
    d.click(1023);
    d.press_cancel();
  });
  EXPECT_EQ(dialog_box(IDD_COLOR_SETTINGS, nullptr, color_settings_proc, 0), 0);
  EXPECT_NE(g_colors.work_color, make_rgb(200, 10, 10));
  // A swatch click, the check box, OK.
  set_dialog_script(IDD_COLOR_SETTINGS, [](DialogDriver& d) {
    d.click(1033);  // background swatch
    EXPECT_EQ(control_state(d.dialog(), 1033)->colour, make_rgb(200, 10, 10));
    d.click(IDC_TOOL_TOP_PEN_COLOR);
    EXPECT_FALSE(d.enabled(1049));
    d.press_ok();
  });
  EXPECT_EQ(dialog_box(IDD_COLOR_SETTINGS, nullptr, color_settings_proc, 0), 1);
  EXPECT_EQ(g_colors.background_color, make_rgb(200, 10, 10));
  EXPECT_EQ(g_gdi.brush_background.color, make_rgb(200, 10, 10));
  EXPECT_EQ(g_tool_top_color_mode, 0);
  clear_dialog_scripts();
  g_color_chooser_hooks = ColorChooserHooks{};
}

}  // namespace
