/*
 * Exercises the number fields shared by the dialogs and the two offset tables, one for D/H tool
 * offsets and one for work coordinates. Scripts edit the pages of a dialog, then end it with OK or
 * Cancel, and the test compares the global tables afterwards. Hooks installed by the fixture count
 * how often a rewrite is asked for, so a test can tell a changed table from a rewrite request. A
 * script has to be set before the matching show call, which runs it and returns 1 for OK and 0 for
 * Cancel.
 */
#include <gtest/gtest.h>

#include "app/dialogs/dialog_fields.h"
#include "app/dialogs/offset_dialogs.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "tables/controller_table.h"

namespace {

int g_tool_rewrites = 0, g_tool_rewrite_kind = -1, g_work_rewrites = 0;

class OffsetDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_table();
    reset_offset_dialogs();
    g_language_english = 0;
    g_tool_rewrites = g_work_rewrites = 0;
    g_tool_rewrite_kind = -1;
    // The hook keeps the kind it was given, which lets a test see which table was edited: 0
    // belongs to the D table, as in the page-change test below.
    g_ctl_rewrite_hooks.tool_offsets = [](int32_t kind) {
      ++g_tool_rewrites;
      g_tool_rewrite_kind = kind;
      return int32_t{1};
    };
    g_ctl_rewrite_hooks.work_offsets = [] {
      ++g_work_rewrites;
      return int32_t{1};
    };
  }
  void TearDown() override {
    clear_dialog_scripts();
    reset_offset_dialogs();
    reset_controller_table();
  }
};

// One operator is applied and the rest of the text is dropped: "10*3+1" gives 30, not 31. A
// leading minus is a sign, so "-4-2" is -6. Division by zero keeps the left operand and still
// counts as applied.
TEST(DialogFields, NumberWithOperator) {
  struct Case {
    const char* text;
    double value;
    int32_t applied;
  } cases[] = {
      {"10+5", 15, 1}, {"10*3+1", 30, 1}, {"-4-2", -6, 1}, {"8/0", 8, 1}, {"9/2", 4.5, 1},
      {"  2.5", 2.5, 0}, {"abc", 0, 0},   {"", 0, 0},      {"-3", -3, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a parse that leaves it unwritten fails, also for the
    // empty text.
    double v = -99;
    EXPECT_EQ(parse_number_with_operator(c.text, &v), c.applied) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
}

TEST(DialogFields, ThousandsAndFolder) {
  for (auto [in, out] : {std::pair{"1234567", "1,234,567"}, {"123", "123"}, {"1000", "1,000"}, {"", ""}}) {
    std::string t = in;
    // The text is changed in place and its new length returned: "1234567" grows from 7 to 9
    // characters.
    EXPECT_EQ(insert_thousands_separators(t), static_cast<int32_t>(std::string(out).size()));
    EXPECT_EQ(t, out);
  }
  EXPECT_EQ(copy_directory_part("C:\\nc\\a.nc"), "C:\\nc");
  EXPECT_EQ(copy_directory_part("a.nc"), "");
}

// A page holds 20 numbers: labels from 1071, geometry from 1091 and wear from 1111. Tab 49 starts
// at 981, so H999 is its 19th row (1071 + 18 = 1089, geometry 1109). The 20th row would be 1000,
// past the table, so its label is blank and both its fields are disabled.
TEST_F(OffsetDialogsTest, LastPageAndTabsOfTheHTable) {
  g_tool_offsets.h_geometry[999] = 12.5f;
  set_dialog_script(IDD_DH_CODES, [](DialogDriver& d) {
    const ControlState* tab = control_state(d.dialog(), 1070);
    ASSERT_EQ(tab->tabs.size(), 50u);
    EXPECT_EQ(tab->tabs[0], "01");
    EXPECT_EQ(tab->tabs[4], "81");
    EXPECT_EQ(tab->tabs[5], "101");
    EXPECT_EQ(tab->tabs[49], "981");
    EXPECT_EQ(d.text(1071), "H01");
    d.select_tab(1070, 49);
    EXPECT_EQ(d.text(1071), "H981");
    EXPECT_EQ(d.text(1089), "H999");
    EXPECT_EQ(d.text(1109), "   12.500");
    EXPECT_EQ(d.text(1090), "");
    EXPECT_FALSE(d.enabled(1110));
    EXPECT_FALSE(d.enabled(1130));
    d.select_tab(1070, 48);
    EXPECT_TRUE(d.enabled(1110));
    EXPECT_EQ(d.text(1090), "H980");
    d.press_ok();
  });
  EXPECT_EQ(show_dh_code_dialog(nullptr, 1), 1);
  EXPECT_EQ(g_tool_rewrites, 0);  // nothing changed: the table is left alone
}

TEST_F(OffsetDialogsTest, EditsSurvivePageChangesCancelKeepsTheTable) {
  auto script = [](DialogDriver& d) {
    d.set_text(1091, "1.25");
    d.set_text(1111, "-0.1");
    // Going to another page and back shows that typed values are kept while the dialog is open,
    // and come back formatted to three decimals.
    d.select_tab(1070, 3);
    d.select_tab(1070, 0);
    EXPECT_EQ(d.text(1091), "    1.250");
    EXPECT_EQ(d.text(1111), "   -0.100");
  };
  set_dialog_script(IDD_DH_CODES, [&](DialogDriver& d) {
    script(d);
    d.press_cancel();
  });
  EXPECT_EQ(show_dh_code_dialog(nullptr, 0), 0);
  EXPECT_EQ(g_tool_offsets.d_geometry[1], 0.0f);
  set_dialog_script(IDD_DH_CODES, [&](DialogDriver& d) {
    script(d);
    d.press_ok();
  });
  EXPECT_EQ(show_dh_code_dialog(nullptr, 0), 1);
  EXPECT_EQ(g_tool_offsets.d_geometry[1], 1.25f);
  EXPECT_EQ(g_tool_offsets.d_wear[1], -0.1f);
  EXPECT_EQ(g_tool_rewrites, 1);
  EXPECT_EQ(g_tool_rewrite_kind, 0);
}

TEST_F(OffsetDialogsTest, WearlessLayoutAndCtlCheckBox) {
  g_controller.tool_offset_memory = 1;
  // A wear value whose field is disabled must come through OK unchanged; it is compared again
  // after the dialog closes.
  g_tool_offsets.d_wear[2] = 7.0f;
  set_dialog_script(IDD_DH_CODES, [](DialogDriver& d) {
    for (int id : {1111, 1120, 1130}) EXPECT_FALSE(d.enabled(id)) << id;
    d.select_tab(1070, 10);
    EXPECT_FALSE(d.enabled(1115));
    d.select_tab(1070, 0);
    d.set_text(1092, "3");
    EXPECT_TRUE(d.checked(1131));
    // Unticks the box, so OK stores the offset in the table but the rewrite hook is not called.
    d.click(1131);
    d.press_ok();
  });
  EXPECT_EQ(show_dh_code_dialog(nullptr, 0), 1);
  EXPECT_EQ(g_tool_offsets.d_geometry[2], 3.0f);
  EXPECT_EQ(g_tool_offsets.d_wear[2], 7.0f);
  EXPECT_EQ(g_modify_ctl_file, 0);
  EXPECT_EQ(g_tool_rewrites, 0);
  // The box keeps its state for the next opening, of either dialog.
  set_dialog_script(IDD_WORK_COORDINATES, [](DialogDriver& d) {
    EXPECT_FALSE(d.checked(1131));
    d.set_text(1290, "5");
    d.press_ok();
  });
  EXPECT_EQ(show_work_coordinate_dialog(nullptr), 1);
  EXPECT_EQ(g_work_offsets[1][0], 5.0);
  EXPECT_EQ(g_work_rewrites, 0);
}

TEST_F(OffsetDialogsTest, WorkCoordinateLabelsHeadsAndExpressions) {
  g_controller.axis_letters.char_letter[1] = 'V';
  // Rows count from 1, ten to a page, with three axis fields per row from 1290. Row 12 is thus the
  // second row of page 1, and its third axis is field 1290 + 3 + 2 = 1295.
  g_work_offsets[12][2] = -3.5;
  set_dialog_script(IDD_WORK_COORDINATES, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1190), "V ");
    EXPECT_EQ(d.text(1280), "1(G54)");
    EXPECT_EQ(d.text(1285), "6(G59)");
    EXPECT_EQ(d.text(1286), "7(P1)");
    EXPECT_EQ(d.text(1289), "10(P4)");
    EXPECT_EQ(control_state(d.dialog(), 1070)->tabs.back(), "191");
    d.set_text(1291, "10+5");
    // Leaving the field works out the expression and shows the result.
    d.leave(1291);
    EXPECT_EQ(d.text(1291), "    15.000");
    d.select_tab(1070, 1);
    EXPECT_EQ(d.text(1280), "11(P5)");
    EXPECT_EQ(d.text(1295), "    -3.500");
    d.set_text(1292, "2*4");  // still an expression when OK is pressed
    d.press_ok();
  });
  EXPECT_EQ(show_work_coordinate_dialog(nullptr), 1);
  EXPECT_EQ(g_work_offsets[1][1], 15.0);
  EXPECT_EQ(g_work_offsets[11][2], 8.0);
  EXPECT_EQ(g_work_rewrites, 1);

  // With dialect 1 the labels are bare numbers, without the G and P names.
  g_controller.dialect = 1;
  set_dialog_script(IDD_WORK_COORDINATES, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1280), "1");
    EXPECT_EQ(d.text(1289), "10");
    d.set_text(1290, "99");
    d.press_cancel();
  });
  EXPECT_EQ(show_work_coordinate_dialog(nullptr), 0);
  EXPECT_EQ(g_work_offsets[1][0], 0.0);
}

TEST_F(OffsetDialogsTest, EnglishTitles) {
  g_language_english = 1;
  set_dialog_script(IDD_DH_CODES, [](DialogDriver& d) {
    EXPECT_EQ(get_window_text(d.dialog()), "Setting of H-CODE");
    EXPECT_EQ(d.text(1195), "Wear");
    EXPECT_EQ(d.text(1131), "Modify CTL-File");
    d.press_cancel();
  });
  show_dh_code_dialog(nullptr, 1);
  g_language_english = 0;
}

}  // namespace
