// What start-up and shutdown leave behind with and without a user: the
// window, the popup, the pump, and whether the settings are written back.
#include "samples_folder.h"
#include "app/startup.h"
#include "platform/gdi.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_probes.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "common/message_pump.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace {

ino_t inode_of(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_ino : 0;
}

LResult no_run(WindowHandle, uint32_t, LParam) { return 0; }

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_start", &old_cwd_);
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
    clear_message_box_log();
    g_language_english = 0;
    g_pump_enabled = 0;
    g_plugin_dir = "/nonexistent-voxmil-plugins";
    g_run_command_hook = no_run;
  }
  std::string dir_;
  std::string old_cwd_;
};

TEST_F(StartupTest, RunAndQuitWithTheWindowShownWritesTheSettingsBack) {
  ino_t before = inode_of("voxmil.ini");
  ASSERT_NE(before, 0u);
  EXPECT_EQ(win_main(nullptr, "-X5 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_batch_mode, 0);
  EXPECT_FALSE(is_iconic(g_main_window));
  EXPECT_NE(g_mouse_popup_menu, nullptr);
  EXPECT_EQ(g_pump_enabled, 1);
  // The INI is replaced through a temporary and a rename.
  EXPECT_NE(inode_of("voxmil.ini"), before);
}

TEST_F(StartupTest, BatchJobLeavesTheSettingsFileAlone) {
  ino_t before = inode_of("voxmil.ini");
  EXPECT_EQ(win_main(nullptr, "-X6 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_batch_mode, 1);
  EXPECT_EQ(g_pump_enabled, 0);
  EXPECT_EQ(inode_of("voxmil.ini"), before);
}

TEST_F(StartupTest, MessageFileSwitchesToEnglish) {
  EXPECT_EQ(win_main(nullptr, "-X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_language_english, 0);
  reset_all();
  FILE* f = std::fopen("voxmil.mes", "wb");
  std::fputs("# English texts\n", f);
  std::fclose(f);
  EXPECT_EQ(win_main(nullptr, "-X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_language_english, 1);
}

TEST_F(StartupTest, CommandLineFontHeightAndIdealProcessorBeyondTheCount) {
  EXPECT_EQ(win_main(nullptr, "-F 17 -G99 -X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_main_font_height, 17);
  EXPECT_EQ(g_command_line.ideal_processor, 99);
}

TEST_F(StartupTest, MainFontGrowsByHalfItsInternalLeading) {
  // The face in use decides the leading; with none the height stays 13.
  const int32_t leading = font_internal_leading(create_font(13));
  EXPECT_EQ(win_main(nullptr, "-X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_main_font_height, 13 + leading / 2);
  // A height from the command line is taken as it is.
  EXPECT_EQ(win_main(nullptr, "-F 13 -X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_main_font_height, 13);
}

}  // namespace

namespace {

// Whether a box of the run says `what`.
bool said(const std::string& what) {
  for (const MessageBoxRecord& box : message_box_log())
    if (box.text.find(what) != std::string::npos) return true;
  return false;
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The program started in a folder whose INI and tables have problems, with
// and without the English message file: the problems are said in the
// language the file decides, although they are read before the menu.
TEST_F(StartupTest, TheMessageFileDecidesTheLanguageOfIniAndTableProblems) {
  using file_probes::read_file;
  using file_probes::write_file;
  std::string ini = read_file("voxmil.ini");
  replace_once(ini, "TOOL_TABLE=atc.ttl", "TOOL_TABLE=gone.ttl");
  replace_once(ini, "SYNC MODE=NO", "SYNC MODE=SYNC");
  replace_once(ini, "SYNC TOTAL=0", "SYNC TOTAL=9");
  write_file("bad.ctl", read_file("hanuc.ctl") + "MEMORY NOSUCH= 1\n");
  struct Case {
    bool message_file;
    std::vector<const char*> texts;
  } cases[] = {
      {false, {"[Sync] SYNC TOTAL は 1 から 8", "工具設定ファイルが見つかりません。", "不明なMEMORY項目です"}},
      {true,
       {"[Sync] SYNC TOTAL must be 1 to 8", "The TTL-file is not found.", "These lines of the table were not used",
        "unknown MEMORY item"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_file);
    reset_all();
    reset_message_file();
    write_file("voxmil.ini", ini);  // the window's exit writes it back
    if (c.message_file) write_file("voxmil.mes", read_file(std::string(VOXMIL_SAMPLES) + "/lang/voxmil.mes"));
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
  reset_message_file();
}

}  // namespace
