/*
 * Loads the main menu without a window and checks which entries are grayed or ticked. Each test
 * sets the global modes or the work grid state, calls one of the menu update functions on that
 * menu and reads the entry states back. The menu does not follow the globals by itself, so every
 * change needs another update call before it can be seen. TearDown puts the shared globals back
 * for the next test.
 */
#include <gtest/gtest.h>

#include "records/commands.h"
#include "app/menus.h"
#include "records/check_modes.h"
#include "settings/settings.h"
#include "records/display_options.h"
#include "workmodel/work_grid.h"

namespace {

class MenuStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_main_menu();
    menu_ = load_menu(MAIN_MENU_ID, false);
    ASSERT_NE(menu_, nullptr);
  }
  void TearDown() override {
    destroy_menu(menu_);
    g_check_modes = CheckModes{};
    g_mesh_mode = 0;
    g_color_mode = 0;
    reset_work_grid();
  }
  bool checked(uint32_t id) { return get_menu_state(menu_, id, MF_BYCOMMAND) & MF_CHECKED; }
  bool grayed(uint32_t id) { return get_menu_state(menu_, id, MF_BYCOMMAND) & MF_GRAYED; }
  MenuHandle menu_ = nullptr;
};

TEST_F(MenuStatesTest, ResourceStartsWithRunsAndWorkEditsGrayed) {
  for (uint32_t id : {CMD_VERIFY_REPORT, CMD_RUN_CUT, CMD_RUN_OPTIMIZE, CMD_SAVE_WORK, CMD_SAVE_IMAGE})
    EXPECT_TRUE(grayed(id)) << id;
  for (uint32_t id : {CMD_SELECT_NC, CMD_LOAD_WORK, CMD_DEFINE_WORK_2POINTS}) EXPECT_FALSE(grayed(id)) << id;
  enable_work_menus(menu_);
  EXPECT_FALSE(grayed(CMD_SAVE_WORK));
  EXPECT_FALSE(grayed(CMD_SAVE_IMAGE));
  // A work alone is not enough for this entry; it stays grayed until a basic model exists too.
  EXPECT_TRUE(grayed(CMD_DIFFERENCE_PENKI));  // no basic model
}

TEST_F(MenuStatesTest, CheckFamiliesAndPauseFlag) {
  g_check_modes.rapid = 0;
  g_check_modes.arbor = 7;  // out of range: the pause entry
  g_check_modes.height = 0;
  g_check_modes.chip_w = 0;
  update_menu_checks(menu_);
  EXPECT_TRUE(checked(CMD_RAPID_CHECK_OFF));
  EXPECT_FALSE(checked(CMD_RAPID_CHECK_ABORT));
  EXPECT_TRUE(checked(CMD_ARBOR_CHECK_PAUSE));
  EXPECT_FALSE(checked(CMD_ARBOR_CHECK_OFF));
  EXPECT_EQ(g_stop_on_check, 0);
  // One family set to pause is enough to raise the flag. The arbor value 7 above ticks the pause
  // entry but leaves the flag at 0.
  g_check_modes.chip_w = 3;
  update_menu_checks(menu_);
  EXPECT_EQ(g_stop_on_check, 1);
  g_check_modes.chip_w = 0;
  update_menu_checks(menu_);
  EXPECT_EQ(g_stop_on_check, 0);
}

TEST_F(MenuStatesTest, MeshModeGraysBothColourModes) {
  g_mesh_mode = 1;
  g_color_mode = 1;
  update_menu_checks(menu_);
  EXPECT_TRUE(grayed(CMD_COLOR_MODE_PEN));
  EXPECT_TRUE(grayed(CMD_COLOR_MODE_CUT));
  // Graying does not remove the tick: the current colour mode stays marked while mesh mode blocks
  // the choice.
  EXPECT_TRUE(checked(CMD_COLOR_MODE_CUT));
  g_mesh_mode = 0;
  update_menu_checks(menu_);
  EXPECT_FALSE(grayed(CMD_COLOR_MODE_PEN));
}

TEST_F(MenuStatesTest, DataLevelIsGrayedOnceAWorkExists) {
  // Submenus have no command id, so both are reached by position.
  MenuHandle options = get_sub_menu(menu_, 5);
  ASSERT_NE(options, nullptr);
  ASSERT_NE(get_sub_menu(options, 5), nullptr);  // the data-level submenu
  update_menu_checks(menu_);
  EXPECT_FALSE(get_menu_state(options, 5, MF_BYPOSITION) & MF_GRAYED);
  g_work_grid.state = WORK_UNIFORM;
  update_menu_checks(menu_);
  EXPECT_TRUE(get_menu_state(options, 5, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(MenuStatesTest, RunGrayingComesBackWhole) {
  disable_menus_during_run(nullptr, menu_);
  EXPECT_TRUE(grayed(CMD_SELECT_NC));
  EXPECT_TRUE(grayed(CMD_LOAD_WORK));
  EXPECT_TRUE(grayed(CMD_SELECT_MTL));
  enable_menus_after_run(nullptr, menu_);
  EXPECT_FALSE(grayed(CMD_SELECT_NC));
  EXPECT_FALSE(grayed(CMD_SELECT_MTL));
}

}  // namespace
