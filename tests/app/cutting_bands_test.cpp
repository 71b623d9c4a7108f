// The cutting bands of [Define] threadnc in a batch job started as a user
// starts it: win_main with a command line, in a copy of the samples folder
// whose INI names the band count. The job cuts on the bands the INI gives,
// with their worker threads, and saves the same work whatever the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "samples_folder.h"
#include "tools/batch_job_folder.h"
#include "app/environment.h"
#include "app/startup.h"
#include "engine/cutter.h"
#include "platform/message_box.h"

namespace {

using batch_job_folder::read_file;
using batch_job_folder::set_ini_value;

// A ball over a wavy floor in rows 1.5 mm apart, then a flat pocket corner:
// windows of many rows, so that every band has rows to cut.
const char kProgram[] =
    "%\nO10\nG90 G17 G40 G49 G80\nT2 M06\nS8000 M03\nG00 X2. Y2. Z10.\nG01 Z-1. F300.\n"
    "X38. Z-2.\nY3.5\nX2. Z-1.5\nY5.\nX38. Z-2.5\nY6.5\nX2. Z-1.\nY8.\nX38. Z-2.\n"
    "G02 X38. Y20. I0 J6.\nG01 X2. Y24. Z-1.5\nG00 Z10.\n"
    "T1 M06\nG00 X20. Y20.\nG01 Z-3. F300.\nX30. Y26.\nG03 X30. Y26. I-4. J0\nG00 Z10.\nM30\n%\n";

class CuttingBandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_bands", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    reset_all();
    std::ofstream("wavy.nc", std::ios::binary) << kProgram;
    // A fine grid, walked in steps of its pitch; the saved work keeps the
    // attributes and NC lines of every cell as well as the heights.
    ASSERT_TRUE(set_ini_value("PITCH(WORK)", "0.1"));
    ASSERT_TRUE(set_ini_value("PITCH(MOVE)", "0.1"));
    ASSERT_TRUE(set_ini_value("SAVE_LEVEL", "3"));
  }
  void TearDown() override {
    reset_all();
    samples_folder::leave(dir_, old_cwd_);
  }
  static void reset_all() { batch_job_folder::reset_program(); }
  // Runs the job with threadnc=value; returns the saved work.
  std::string run_job(const std::string& value, CutterUsage* usage) {
    reset_all();
    EXPECT_TRUE(set_ini_value("threadnc", value));
    std::remove("work.dmf");
    EXPECT_EQ(win_main(nullptr, "-X6 -D(40,28,0,0,0,-10) -O work.dmf wavy.nc", 1), 0) << value;
    *usage = cutter_usage();
    EXPECT_TRUE(message_box_log().empty()) << value;
    return read_file("work.dmf");
  }
  std::string dir_;
  std::string old_cwd_;
};

TEST_F(CuttingBandsTest, BatchJobCutsOnTheBandsOfTheIniAndSavesTheSameWork) {
  CutterUsage alone;
  const std::string reference = run_job("NO", &alone);
  // The calling thread cut every row by itself.
  EXPECT_EQ(alone.bands, 0);
  EXPECT_EQ(alone.workers, 0);
  EXPECT_EQ(alone.threads, 1);
  ASSERT_GT(reference.size(), 100000u);  // the cells of a cut work

  const int32_t processors = std::min(get_processor_count(), 64);
  const struct {
    const char* threadnc;
    int32_t bands, workers;
  } cases[] = {
      {"OFF", 0, 0},
      {"1", 1, 0},
      {"4", 4, 3},
      {"YES", processors, processors - 1},
  };
  for (const auto& c : cases) {
    CutterUsage used;
    const std::string work = run_job(c.threadnc, &used);
    EXPECT_EQ(used.bands, c.bands) << c.threadnc;
    EXPECT_EQ(used.workers, c.workers) << c.threadnc;
    EXPECT_GE(used.threads, 1) << c.threadnc;
    EXPECT_LE(used.threads, std::max(c.bands, 1)) << c.threadnc;
    EXPECT_TRUE(work == reference) << "threadnc=" << c.threadnc << " saved another work";
  }
}

}  // namespace
