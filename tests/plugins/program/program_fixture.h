// The program started as a user starts it, in a private copy of the samples:
// its plug-ins come from plugins/ in the folder of this test's executable,
// where the test build put them; nothing here says where to look.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "file_probes.h"
#include "samples_folder.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace program_fixture {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_program", &old_cwd_);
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
    g_nc_path.clear();
  }
  std::string dir_;
  std::string old_cwd_;
};

}  // namespace program_fixture
