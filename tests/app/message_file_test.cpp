#include "app/message_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/startup.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "samples_folder.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace {

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_mes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    g_current_dir = dir_ + "/";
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
  ASSERT_EQ(load_message_file(nullptr), 1);
  EXPECT_EQ(g_command_menu_labels[0], "Menu");
  EXPECT_EQ(g_command_menu_labels[1], "Init(&R)");
  EXPECT_EQ(g_command_menu_labels[2], "Max");  // shorter than four bytes: no accelerator part
}

// The language as a user gets it: the program started in a folder whose INI
// and tables have problems, with and without the English message file.
class LanguageAtStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_language", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    reset_all();
  }
  void TearDown() override {
    reset_all();
    samples_folder::leave(dir_, old_cwd_);
  }
  static void reset_all() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    reset_message_file();
    clear_message_box_log();
    g_language_english = 0;
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }
  static std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_all(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static void replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  // Whether a box of the run says `what`.
  static bool said(const std::string& what) {
    for (const MessageBoxRecord& box : message_box_log())
      if (box.text.find(what) != std::string::npos) return true;
    return false;
  }
  std::string dir_, old_cwd_;
};

TEST_F(LanguageAtStartTest, TheMessageFileDecidesTheLanguageOfIniAndTableProblems) {
  std::string ini = read_all("voxmil.ini");
  replace(ini, "TOOL_TABLE=atc.ttl", "TOOL_TABLE=gone.ttl");
  replace(ini, "SYNC MODE=NO", "SYNC MODE=SYNC");
  replace(ini, "SYNC TOTAL=0", "SYNC TOTAL=9");
  write_all("voxmil.ini", ini);
  write_all("bad.ctl", read_all("hanuc.ctl") + "MEMORY NOSUCH= 1\n");
  struct Case {
    bool message_file;
    std::vector<const char*> texts;
  } cases[] = {
      {false, {"[Sync] SYNC TOTAL は 1 から 8", "工具設定ファイルが見つかりません。", "不明なMEMORY項目です"}},
      {true,
       {"[Sync] SYNC TOTAL must be 1 to 8", "The TTL-file is not found.", "These lines of the table were not used",
        "unknown MEMORY item"}},
  };
  const std::string ini_text = read_all("voxmil.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_file);
    reset_all();
    write_all("voxmil.ini", ini_text);  // the window's exit writes it back
    if (c.message_file) write_all("voxmil.mes", read_all(std::string(VOXMIL_SAMPLES) + "/lang/voxmil.mes"));
    win_main(nullptr, "-X5 -C bad.ctl -D(10,10,5,0,0,0) nc/default_mill.nc", 1);
    EXPECT_EQ(g_language_english, c.message_file ? 1 : 0);
    for (const char* text : c.texts) EXPECT_TRUE(said(text)) << text;
    // Nothing of the other language: the English texts are plain ASCII.
    for (const MessageBoxRecord& box : message_box_log()) {
      const bool japanese =
          std::any_of(box.text.begin(), box.text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
      EXPECT_EQ(japanese, !c.message_file) << box.text;
    }
  }
}

}  // namespace
