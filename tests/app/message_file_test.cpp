/*
 * Checks how the texts of a voxmil.mes file replace those of a loaded menu and fill the command
 * menu labels. Each test either writes its own file into a fresh temporary directory or leaves it
 * absent, then calls the loader and reads the results back. The fixture resets the language flag,
 * the directories and the message state around each test, since all of them are global.
 */
#include "app/message_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "records/commands.h"
#include "app/menus.h"
#include "platform/menu.h"
#include "settings/settings.h"

namespace {

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_mes_XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so the array must be writable and is copied
    // to dir_ only after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    g_current_dir = dir_ + "/";
    // This directory is never created, so only g_current_dir can supply a file.
    g_program_dir = dir_ + "/nowhere/";
    g_language_english = 0;
    reset_message_file();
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
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Binary mode writes the text byte for byte, so the caller decides whether the last line has a
  // line end.
  void write(const std::string& text) {
    FILE* f = std::fopen((dir_ + "/voxmil.mes").c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string dir_;
  MenuHandle menu_ = nullptr;
};

TEST_F(MessageFileTest, MissingFileKeepsJapanese) {
  EXPECT_EQ(load_message_file(menu_), 0);
  EXPECT_EQ(g_language_english, 0);
  EXPECT_EQ(get_menu_string(menu_, CMD_SELECT_NC, MF_BYCOMMAND), "選択（&S）");
}

TEST_F(MessageFileTest, TextsFollowMenuOrderAndGrayedEntriesStayGrayed) {
  write("; a comment line\n[&NC Data]\n &Select\n Select and &Work\n &Verify Report\n &Edit\n E&xit\n"
        "[&Work]\n &Load\n");
  ASSERT_EQ(load_message_file(menu_), 1);
  EXPECT_EQ(g_language_english, 1);
  EXPECT_EQ(get_menu_string(menu_, 0, MF_BYPOSITION), "&NC Data");
  EXPECT_EQ(get_menu_string(menu_, CMD_SELECT_NC, MF_BYCOMMAND), "&Select");
  EXPECT_EQ(get_menu_string(menu_, CMD_VERIFY_REPORT, MF_BYCOMMAND), "&Verify Report");
  EXPECT_TRUE(get_menu_state(menu_, CMD_VERIFY_REPORT, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(get_menu_string(menu_, CMD_EXIT, MF_BYCOMMAND), "E&xit");
  EXPECT_EQ(get_menu_string(menu_, CMD_LOAD_WORK, MF_BYCOMMAND), "&Load");
  // Past the end of the file every entry takes the last text again.
  EXPECT_EQ(get_menu_string(menu_, CMD_SAVE_WORK, MF_BYCOMMAND), "&Load");
}

TEST_F(MessageFileTest, LastLineWithoutLineEndLosesItsLastCharacter) {
  write("[&NC Data]\n &Selects");
  ASSERT_EQ(load_message_file(menu_), 1);
  EXPECT_EQ(get_menu_string(menu_, CMD_SELECT_NC, MF_BYCOMMAND), "&Select");
}

TEST_F(MessageFileTest, CommandMenuLabels) {
  // Without a menu only the label part is read.
  write("#labels\nMenu\nInit\nMax\n");
  // Menu and Init are both four bytes long, yet only Init gains an accelerator part: length alone
  // does not decide it.
  ASSERT_EQ(load_message_file(nullptr), 1);
  EXPECT_EQ(g_command_menu_labels[0], "Menu");
  EXPECT_EQ(g_command_menu_labels[1], "Init(&R)");
  EXPECT_EQ(g_command_menu_labels[2], "Max");  // shorter than four bytes: no accelerator part
}

}  // namespace
