// The English message file shipped with the samples: every menu entry of
// menu 109 gets its own English text (the file's lines and the menu stay in
// step), the command-menu labels follow; the tool-dimension labels stay as built in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "records/commands.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "platform/menu.h"
#include "settings/settings.h"
#include "view/tool_window.h"

namespace {

class EnglishMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_english_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string cmd = "cp '" + std::string(VOXMIL_SAMPLES) + "/lang/voxmil.mes' '" + dir_ + "/voxmil.mes'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    g_current_dir = dir_ + "/";
    g_program_dir = dir_ + "/nowhere/";
    g_language_english = 0;
    reset_message_file();
    reset_tool_window();
    register_main_menu();
    menu_ = load_menu(MAIN_MENU_ID, false);
    ASSERT_NE(menu_, nullptr);
  }
  void TearDown() override {
    destroy_menu(menu_);
    g_current_dir.clear();
    g_program_dir.clear();
    g_language_english = 0;
    reset_message_file();
    reset_tool_window();
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  std::string dir_;
  MenuHandle menu_ = nullptr;
};

TEST_F(EnglishMessagesTest, EveryMenuTextCommandLabelAndToolLabelIsEnglish) {
  ASSERT_EQ(load_message_file(menu_), 1);
  EXPECT_EQ(g_language_english, 1);
  const struct {
    uint32_t id;
    const char* text;
  } items[] = {
      {CMD_SELECT_NC, "Select(&S)"},
      {CMD_EXIT, "Exit(&X)"},
      {CMD_SAVE_IMAGE, "Save Image(&I)"},
      {CMD_RUN_CUT, "Real Cutting(&R)"},
      {CMD_STOP_NONE, "Non-Stop(&N)"},
      {CMD_CHIP_CHECK_PAUSE, "On/Pause at Interference(&S) - Partly in Fast Version"},
      {CMD_RUN_OPTIMIZE, "Cut and Write Optimized NC(&O)"},
      {CMD_DIFFERENCE_ALWAYS, "Always(&A)"},
      {CMD_EXPAND_RATE, "Zoom Rate(&E)"},
      {CMD_DATA_LEVEL_4, "&4: \"C\" Key Off, NC Search Off (50% Less Memory)"},
      {CMD_INITIAL_CONDITION, "Initial Condition(&I)"},
      // The last entry of the menu: the file has exactly one text per entry.
      {CMD_VERSION, "Version/Environment(&A)"},
  };
  for (const auto& item : items) EXPECT_EQ(get_menu_string(menu_, item.id, MF_BYCOMMAND), item.text) << item.id;
  EXPECT_EQ(get_menu_string(menu_, 2, MF_BYPOSITION), "Machining(&M)");
  EXPECT_EQ(get_menu_string(menu_, 7, MF_BYPOSITION), "Help(&H)");
  EXPECT_TRUE(get_menu_state(menu_, CMD_RUN_CUT, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(g_command_menu_labels[0], "Menu");
  EXPECT_EQ(g_command_menu_labels[1], "Init(&R)");
  EXPECT_EQ(g_command_menu_labels[20], "Save(&B)");
  // The tool display's dimension labels are the built-in ones in English too.
  const char* const labels[19] = {"直径", "角Ｒ", "Ｅ幅", "Ｆ高", "底角", "側角", "有効", "突出", "TopR", "Cp-w",
                                  "首下", "Tp-L", "Ｓ径", "ARad", "BRad", "Aang", "Bang", "内高", "上径"};
  for (int i = 0; i < 19; ++i) EXPECT_STREQ(g_tool_dimension_labels[i], labels[i]) << i;
}

}  // namespace
