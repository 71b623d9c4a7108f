/*
 * Tests the dialogs used around a run: optional block skip, NC optimization and the cutting
 * volume. Each dialog test puts starting values into the globals, lets a script click and type,
 * and then compares the globals after OK or Cancel. The optimization dialog has choices that
 * disable one another, so the order of the clicks in its script matters.
 */
#include <gtest/gtest.h>

#include "app/dialogs/run_dialogs.h"
#include "app/message_file.h"
#include "workmodel/cutting_volume.h"
#include "platform/dialog.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"

namespace {

class RunDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_controller_table();
    reset_settings();
    g_language_english = 0;
  }
  void TearDown() override {
    clear_dialog_scripts();
    reset_settings();
    reset_controller_table();
  }
};

TEST_F(RunDialogsTest, BlockSkipSwitchesAndTheAnyFlag) {
  set_dialog_script(IDD_OPTIONAL_BLOCK_SKIP, [](DialogDriver& d) {
    d.click(1171);  // "/3"
    EXPECT_TRUE(d.checked(1171));
    d.press_ok();
  });
  EXPECT_EQ(show_optional_block_skip_dialog(nullptr), 1);
  // Box 1168 is switch 0, so 1171 is switch 3. The any flag follows from the switches: 1 here with
  // one of them on, and 0 again below once it is turned off.
  EXPECT_EQ(g_controller.optional_block_skip.switches[3], 1);
  EXPECT_EQ(g_controller.optional_block_skip.any, 1);

  set_dialog_script(IDD_OPTIONAL_BLOCK_SKIP, [](DialogDriver& d) {
    d.click(1168);
    d.press_cancel();
  });
  EXPECT_EQ(show_optional_block_skip_dialog(nullptr), 0);
  EXPECT_EQ(g_controller.optional_block_skip.switches[0], 0);

  set_dialog_script(IDD_OPTIONAL_BLOCK_SKIP, [](DialogDriver& d) {
    EXPECT_TRUE(d.checked(1171));
    d.click(1171);
    d.press_ok();
  });
  EXPECT_EQ(show_optional_block_skip_dialog(nullptr), 1);
  EXPECT_EQ(g_controller.optional_block_skip.switches[3], 0);
  EXPECT_EQ(g_controller.optional_block_skip.any, 0);
}

TEST_F(RunDialogsTest, OptimizeTheTwoNoChoicesExcludeEachOther) {
  g_settings.optimize.cut_data = 0;
  g_settings.optimize.opt_nc = 2;
  set_dialog_script(IDD_OPTIMIZE_NC, [](DialogDriver& d) {
    // Cut data starts as "No" (0), which disables "No" for the optimized NC: at least one of the
    // two outputs has to stay chosen. Choosing "Output" for the cut data frees it.
    EXPECT_FALSE(d.enabled(1070));  // optimized NC "No"
    EXPECT_FALSE(d.enabled(1257));
    EXPECT_TRUE(d.checked(1072));
    d.click(1070);
    EXPECT_TRUE(d.checked(1072));  // a disabled choice is not taken
    d.click(1068);                 // cut data "Output"
    EXPECT_TRUE(d.enabled(1070));
    d.click(1070);                 // now optimized NC "No"
    EXPECT_TRUE(d.checked(1070));
    for (int id : {1067, 1060, 1062, 1054, 1056, 1261, 1262, 1260}) EXPECT_FALSE(d.enabled(id)) << id;
    // The exclusion now works the other way: with no optimized NC, cut data "No" is disabled and
    // the click leaves "Output" checked.
    d.click(1067);
    EXPECT_TRUE(d.checked(1068));
    d.press_ok();
  });
  EXPECT_EQ(show_optimize_nc_dialog(nullptr), 1);
  EXPECT_EQ(g_settings.optimize.cut_data, 1);
  EXPECT_EQ(g_settings.optimize.opt_nc, 0);
}

TEST_F(RunDialogsTest, OptimizeChoicesStoredOnlyOnGo) {
  g_settings.optimize.opt_aircut = 1;
  // Runs twice, first ended with Cancel and then with OK. Its opening checks expect the starting
  // values, so the second run also proves that Cancel kept none of the first run's edits.
  auto script = [](DialogDriver& d) {
    EXPECT_TRUE(d.checked(1054));
    EXPECT_EQ(d.text(1261), "   3.000");
    d.click(1056);  // max machine feed
    d.click(1062);  // escape
    d.set_text(1261, "7.5");
    const std::string fixed = d.text(1258);
    EXPECT_NE(fixed.find("OPTNC.NC"), std::string::npos);
    d.click(1260);
    EXPECT_TRUE(d.checked(1260));
    // Ticking 1260 switches the output name away from the fixed one at once, before OK.
    EXPECT_NE(d.text(1258), fixed);
  };
  set_dialog_script(IDD_OPTIMIZE_NC, [&](DialogDriver& d) {
    script(d);
    d.press_cancel();
  });
  EXPECT_EQ(show_optimize_nc_dialog(nullptr), 0);
  EXPECT_EQ(g_settings.optimize.opt_aircut, 1);
  EXPECT_EQ(g_settings.optimize.escape_height, 3.0f);
  set_dialog_script(IDD_OPTIMIZE_NC, [&](DialogDriver& d) {
    script(d);
    d.press_ok();
  });
  EXPECT_EQ(show_optimize_nc_dialog(nullptr), 1);
  EXPECT_EQ(g_settings.optimize.opt_aircut, 3);
  EXPECT_EQ(g_settings.optimize.opt_cut, 2);
  EXPECT_EQ(g_settings.optimize.opt_nc_name_mode, 1);
  EXPECT_EQ(g_settings.optimize.escape_height, 7.5f);
}

TEST_F(RunDialogsTest, VolumeText) {
  EXPECT_EQ(format_cutting_volume(1234567.5, 0, 1), "1234567.500 (Cubic mm)");
  // The second argument picks cubic metres: 1234567.5 / 1e9 = 0.0012345675, shown with six
  // decimals as 0.001235.
  EXPECT_EQ(format_cutting_volume(1234567.5, 1, 1), "0.001235 (Cubic m)");
  EXPECT_EQ(format_cutting_volume(-2.0, 0, 0), "-2.000 (立法mm)");
  // Never more than the field holds.
  EXPECT_LE(format_cutting_volume(1e30, 0, 1).size(), 25u);

  g_cutting_volume = 10.0;
  g_language_english = 1;
  set_dialog_script(IDD_CUTTING_VOLUME, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1036), "10.000 (Cubic mm)");
    EXPECT_EQ(d.text(1), "OK(&O)");
    d.press_ok();
  });
  EXPECT_EQ(show_cutting_volume_dialog(nullptr), 1);
  g_language_english = 0;
  g_cutting_volume = 0;
}

}  // namespace
