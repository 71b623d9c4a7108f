/*
 * Drives the work definition dialogs through scripts: a test registers one callback per dialog id,
 * the show function runs it against a DialogDriver, and the checks afterwards read the settings,
 * the work box and the ini file. Controls are addressed by number. Scripts can nest, because a
 * click in the two-point dialog opens the pitch or control point dialog, whose own script has to
 * be registered beforehand. All of this state is global, so the fixture resets it before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/dialogs/setting_dialogs.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_box.h"

namespace {

int g_pitch_hook_calls = 0;

class WorkDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    reset_work_box();
    g_language_english = 0;
    g_pitch_hook_calls = 0;
    // The process id keeps test processes that run at the same time from sharing one ini file.
    ini_ = std::filesystem::temp_directory_path() / ("voxmil_dialogs_" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(ini_);
    g_ini_path = ini_.string();
  }
  void TearDown() override {
    clear_dialog_scripts();
    // The hook is a global too; left set, it would go on counting pitch changes in later tests.
    g_work_pitch_changed_hook = nullptr;
    std::filesystem::remove(ini_);
    reset_settings();
    reset_work_box();
  }
  std::filesystem::path ini_;
};

TEST_F(WorkDefinitionTest, TwoPointsWithDetailAndControlPoint) {
  g_settings.define.pitch_work = 0.5;
  g_work_pitch_changed_hook = [] { ++g_pitch_hook_calls; };
  set_dialog_script(IDD_PITCH, [](DialogDriver& d) {
    d.set_text(140, "0.25");
    d.press_ok();
  });
  set_dialog_script(IDD_CONTROL_POINT, [](DialogDriver& d) {
    d.set_text(156, "1");
    d.set_text(158, "50.5");
    d.press_ok();
  });
  set_dialog_script(IDD_WORK_BY_2POINTS, [](DialogDriver& d) {
    EXPECT_EQ(d.text(145), " 100.000");
    EXPECT_EQ(d.text(140), "0.500");
    EXPECT_EQ(d.text(1246), "( 0.000, 0.000, 100.000 )");
    // Opens the pitch dialog, whose script enters 0.25 and presses OK. The field here then shows
    // the new pitch and the hook has run once.
    d.click(1350);
    EXPECT_EQ(d.text(140), "0.250");
    d.click(1245);
    // The nested script fills in X and Z only, so Y keeps the 0 of the starting point. The ini
    // file is later searched for this same text, without the blanks of the opening text.
    EXPECT_EQ(d.text(1246), "(1.000,0.000,50.500)");
    d.click(1244);
    EXPECT_TRUE(d.checked(1244));
    d.set_text(147, "42");
    d.set_text(142, "-10");
    d.press_ok();
  });
  EXPECT_EQ(show_work_by_2points_dialog(nullptr), 1);
  EXPECT_EQ(g_pitch_hook_calls, 1);
  EXPECT_EQ(g_settings.define.pitch_work, 0.25);
  EXPECT_EQ(g_settings.define.new_control_point, 2);
  EXPECT_EQ(g_settings.define.specified_point.z, 50.5);
  EXPECT_EQ(g_work_box.max_z, 42.0);
  EXPECT_EQ(g_work_box.min_x, -10.0);
  std::ifstream in(ini_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("SPECIFIED POINT=(1.000,0.000,50.500)"), std::string::npos) << text.str();
}

TEST_F(WorkDefinitionTest, AutomaticPitchDisablesTheFieldAndCancelKeepsTheBox) {
  g_settings.define.pitch_work_auto = 1;
  set_dialog_script(IDD_WORK_BY_2POINTS, [](DialogDriver& d) {
    // The automatic flag has to be set before the dialog is shown, since the field is already
    // disabled when the script starts.
    EXPECT_FALSE(d.enabled(140));
    d.set_text(145, "7");
    d.press_cancel();
  });
  EXPECT_EQ(show_work_by_2points_dialog(nullptr), 0);
  // The 7 typed before the cancel is dropped, and the 100 of the reset box remains.
  EXPECT_EQ(g_work_box.max_x, 100.0);
}

TEST_F(WorkDefinitionTest, ByOriginWritesInitialSize2) {
  set_dialog_script(IDD_WORK_BY_ORIGIN, [](DialogDriver& d) {
    EXPECT_TRUE(d.checked(1354));
    EXPECT_EQ(d.text(1368), " 200.000");
    d.click(1356);
    d.click(1375);
    d.set_text(1378, "30");
    d.set_text(1382, "2");
    d.press_ok();
  });
  EXPECT_EQ(show_work_by_origin_dialog(nullptr), 1);
  const InitialSize2& s = g_settings.dmf_data.initial_size2;
  EXPECT_EQ(s.align[0], 1);
  EXPECT_EQ(s.align[1], -1);
  EXPECT_EQ(s.align[2], 0);
  // The 30 typed in 1378 ends up as the third size, and the 2 typed in 1382 as the sixth margin.
  EXPECT_EQ(s.size[2], 30.0);
  EXPECT_EQ(s.margin[5], 2.0);
}

}  // namespace
