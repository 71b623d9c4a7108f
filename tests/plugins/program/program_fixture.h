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

class ProgramTest : public samples_folder::SamplesTest<ProgramTest> {
 protected:
  ProgramTest() : SamplesTest("voxmil_program") {}
  friend SamplesTest;
  static void reset_all() {
    samples_folder::reset_program_state();
    g_nc_path.clear();
  }
};

}  // namespace program_fixture
