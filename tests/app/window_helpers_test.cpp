/*
 * Checks the cursor hit test, the frame adjustment and the main window's title against fixed
 * expected values. The helpers take much of their input from globals: the hit test reads
 * g_cursor_pos, and the title is put together from the table paths, program, work, check modes and
 * language. The title tests therefore share a fixture that sets those globals first and resets
 * most of them afterwards.
 */
#include "app/window_helpers.h"

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/message_file.h"
#include "records/check_modes.h"
#include "nc/nc_input.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

TEST(WindowHelpersTest, CursorInRectIsHalfOpen) {
  const Rect r{5, 5, 135, 20};
  const std::pair<Point, int> cases[] = {{{5, 5}, 1}, {{134, 19}, 1}, {{135, 5}, 0}, {{5, 20}, 0}, {{4, 5}, 0}};
  for (const auto& c : cases) {
    g_cursor_pos = c.first;
    EXPECT_EQ(is_cursor_in_rect(r), c.second) << c.first.x << "," << c.first.y;
  }
}

TEST(WindowHelpersTest, FrameAdjustmentBySystem) {
  struct Case {
    int code, width, a, b;
  } cases[] = {{60, 8, -5, -15}, {60, 4, 0, 0}, {50, 8, -4, -12}, {75, 8, 2, 7}, {175, 3, 2, 7}, {166, 5, -2, -6}};
  for (const Case& c : cases) {
    // Starting at 99 shows that both results are written even when the adjustment is 0, as for
    // code 60 with width 4.
    int a = 99, b = 99;
    get_frame_adjustment(c.code, c.width, &a, &b);
    EXPECT_EQ(a, c.a) << c.code << " " << c.width;
    EXPECT_EQ(b, c.b) << c.code << " " << c.width;
  }
}

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_machine.name = "M5";
    g_nc_path.clear();  // other suites leave their program selected
    g_tool_table.path = "/t/T.TTL";
    g_controller.path = "C.CTL";
    g_machine.path = "dir/M.MTL";
    g_check_modes = CheckModes{};
    g_check_modes.rapid = 0;
    g_check_modes.arbor = 0;
    g_language_english = 1;
  }
  void TearDown() override {
    reset_work_grid();
    g_nc_path.clear();
    g_work_load_path.clear();
    g_language_english = 0;
    g_display_lattice.stride = 1;
    g_check_modes = CheckModes{};
  }
};

TEST_F(TitleTest, NothingSelected) {
  // The tables appear without folder or extension: dir/M.MTL becomes M.
  EXPECT_EQ(format_main_title(), "M5 - Not Selected(T,C,M)Check-NNNN");
  g_language_english = 0;
  EXPECT_EQ(format_main_title(), "M5 - NCデータ未選択(T,C,M) 干渉チェック-NNNN");
}

TEST_F(TitleTest, ProgramWorkColourStrideAndChecks) {
  g_nc_path = "/x/A.NC";
  g_work_load_path = "W.DMF";
  g_work_grid.state = WORK_UNIFORM;
  g_display_lattice.stride = 3;
  g_check_modes.rapid = 2;
  g_check_modes.arbor = 2;
  g_check_modes.height = 1;
  g_check_modes.chip_w = 3;
  // Stride 3 draws every third line, so 2 are skipped. The letters come from the settings: rapid 2
  // gives S, arbor 2 C, height 1 O and chip_w 3 S.
  EXPECT_EQ(format_main_title(), "M5 - A.NC/W.DMF(T,C,M) Pen Color/Skip:2Check-SCOS");
}

TEST_F(TitleTest, OverlongNamesAreCutOnACharacterBoundary) {
  g_machine.name.clear();
  for (int i = 0; i < 400; ++i) g_machine.name += "機";
  std::string t = format_main_title();
  // The name alone is 400 * 3 = 1200 bytes, so the cut falls inside it, at 999 bytes or fewer.
  EXPECT_LE(t.size(), 1000u);
  EXPECT_EQ(t.size() % 3, 0u);  // whole three-byte characters only
}

}  // namespace
