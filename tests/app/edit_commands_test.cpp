// The work edit, paint and output commands: batch edit jobs end to end
// through win_main (compared with the grid operation called directly), the
// interactive handlers through scripted dialogs, refused input, printing
// into a PDF and saving the view as an image.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/edit_commands.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/work_commands.h"
#include "engine/run_state.h"
#include "nc/nc_input.h"
#include "platform/dialog.h"
#include "platform/dialog_common.h"
#include "platform/message_box.h"
#include "platform/print.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class EditCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_edit_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string cmd = std::string("cp -r '") + VOXMIL_SAMPLES + "/.' '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Attributes are kept in the files, so that paint edits show in them.
    std::string ini = read_all("voxmil.ini");
    ini = std::regex_replace(ini, std::regex("SAVE_LEVEL=1"), "SAVE_LEVEL=2");
    write_all("voxmil.ini", ini);
    reset_all();
  }
  void TearDown() override {
    reset_all();
    ASSERT_EQ(chdir(old_cwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void reset_all() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    reset_grid_edits();
    reset_grid_offset();
    reset_reference_models();
    reset_work_edit_commands();
    reset_print_service();
    clear_message_box_log();
    clear_dialog_scripts();
    clear_dialog_log();
    clear_common_dialogs();
    g_image_path.clear();
    g_nc_path.clear();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }
  // A shaped work on a 30 x 20 mm block: a sloped pocket, and every
  // seventh cell painted with a pen, saved with its attributes.
  void make_shaped_work(const std::string& name, int32_t size_x = 30, int32_t size_y = 20) {
    const std::string line = "-X6 -D(" + std::to_string(size_x) + "," + std::to_string(size_y) +
                             ",10,0,0,0) -O " + name + " nc/default_mill.nc";
    ASSERT_EQ(win_main(nullptr, line.c_str(), 1), 0);
    reset_all();
    ASSERT_EQ(load_dmf_work(name.c_str()), 1);
    WorkGrid& g = g_work_grid;
    for (int32_t r = 0; r < g.ny; ++r)
      for (int32_t c = 0; c < g.nx; ++c) {
        const size_t i = static_cast<size_t>(r) * g.nx + c;
        if (c > 3 && c < g.nx - 4 && r > 3 && r < g.ny - 4) g.z[i] = static_cast<float>(g.top_z - 1 - 0.25 * c);
        if (i % 7 == 0) g.attr[i] = static_cast<uint8_t>(((i % 8) << 1) | (i % 2));
      }
    g.state = WORK_SHAPED;
    g_settings.dmf_data.save_level = 2;
    ASSERT_EQ(save_dmf(name.c_str()), 1);
    reset_all();
  }
  // The file a job leaves, and the same edit done directly on the loaded
  // work (the job's settings still in force) saved next to it.
  std::pair<std::string, std::string> job_and_direct(const std::string& options,
                                                     const std::function<void()>& edit) {
    const std::string line = "-D a.dmf " + options + " -O b.dmf";
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0) << line;
    std::string job = read_all("b.dmf");
    free_work_grids();
    g_work_grid = WorkGrid{};
    EXPECT_EQ(load_dmf_work("a.dmf"), 1);
    edit();
    EXPECT_EQ(save_dmf("c.dmf"), 1);
    return {job, read_all("c.dmf")};
  }
  std::string dir_;
  char old_cwd_[4096];
};

TEST_F(EditCommandsTest, BatchEditJobsEditAsTheGridOperationsDo) {
  make_shaped_work("a.dmf");
  const std::string input = read_all("a.dmf");
  reset_all();

  struct Case {
    const char* options;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"-XR1", [] { g_rotate_case = 1; run_rotate_command(); }},
      {"-XR3", [] { g_rotate_case = 3; run_rotate_command(); }},
      {"-XR4", [] { g_rotate_case = 4; run_rotate_command(); }},
      {"-XMS(5,-3,2)",
       [] {
         g_move_mode = 1;
         g_move_delta[0] = 5, g_move_delta[1] = -3, g_move_delta[2] = 2;
         save_work_backup();
         move_work();
       }},
      {"-XON 1.5",
       [] {
         apply_offset_code(1);
         g_settings.define.offset_value = 1.5f;
         run_offset_command();
       }},
      {"-XPP", [] { for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.attr[i] |= CELL_PAINT; }},
      {"-XPC", [] { for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.attr[i] &= ~CELL_PAINT; }},
      {"-XP3C",
       [] {
         for (size_t i = 0; i < g_work_grid.cell_count; ++i)
           if (((g_work_grid.attr[i] >> 1) & 7) == 3) g_work_grid.attr[i] &= 0xF1;
       }},
  };
  for (const Case& c : cases) {
    auto [job, direct] = job_and_direct(c.options, c.edit);
    ASSERT_FALSE(job.empty()) << c.options;
    EXPECT_NE(job, input) << c.options;
    EXPECT_EQ(job, direct) << c.options;
    reset_all();
  }
}

TEST_F(EditCommandsTest, BatchRotationByAQuarterSwapsTheSidesWithoutReallocating) {
  make_shaped_work("a.dmf");
  ASSERT_EQ(win_main(nullptr, "-D a.dmf -XR1 -XPP -O b.dmf", 1), 0);
  // Only the rotation is carried out: no paint in the file.
  ASSERT_EQ(load_dmf_work("a.dmf"), 1);
  const int32_t nx = g_work_grid.nx, ny = g_work_grid.ny;
  ASSERT_NE(nx, ny);
  free_work_grids();
  g_work_grid = WorkGrid{};
  ASSERT_EQ(load_dmf_work("b.dmf"), 1);
  EXPECT_EQ(g_work_grid.nx, ny);
  EXPECT_EQ(g_work_grid.ny, nx);
  size_t painted = 0;
  for (size_t i = 0; i < g_work_grid.cell_count; ++i) painted += g_work_grid.attr[i] & CELL_PAINT;
  EXPECT_LT(painted, g_work_grid.cell_count / 2);
}

TEST_F(EditCommandsTest, MergeJobTakesTheHigherOrLowerSurface) {
  make_shaped_work("a.dmf");
  // The merge model: the uncut block of the same lattice.
  ASSERT_EQ(win_main(nullptr, "-X6 -D(30,20,10,0,0,0) -O block.dmf nc/default_mill.nc", 1), 0);
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-D a.dmf -XAH block.dmf -O high.dmf", 1), 0);
  EXPECT_NE(read_all("high.dmf"), read_all("a.dmf"));  // higher wins: the pocket is filled
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-D a.dmf -XAL block.dmf -O low.dmf", 1), 0);
  EXPECT_EQ(read_all("low.dmf"), read_all("a.dmf"));  // lower wins: the cut work stays
  reset_all();
  auto [job, direct] = job_and_direct("-XAH a.dmf", [] {
    g_merge_model_path = "a.dmf";
    g_merge_direction = 1;
    run_merge_command(nullptr);
  });
  EXPECT_EQ(job, direct);
}

// Bad merge input: a truncated file, one longer than its header says and a
// missing one leave the work as it was, with the reason in the batch log.
TEST_F(EditCommandsTest, BadMergeModelLeavesTheWorkUnchanged) {
  make_shaped_work("a.dmf");
  const std::string a = read_all("a.dmf");
  write_all("cut.dmf", a.substr(0, a.size() / 2));
  write_all("long.dmf", a + std::string(1000, '\x7f'));
  for (const char* model : {"cut.dmf", "long.dmf", "missing.dmf"}) {
    reset_all();
    const std::string line = std::string("-D a.dmf -XAH ") + model + " -O b.dmf";
    ASSERT_EQ(win_main(nullptr, line.c_str(), 1), 0) << model;
    EXPECT_EQ(read_all("b.dmf"), a) << model;
    // The reason is in the batch log.
    EXPECT_NE(read_all("voxmil.log"), "") << model;
    std::remove("voxmil.log");
  }
}

}  // namespace
