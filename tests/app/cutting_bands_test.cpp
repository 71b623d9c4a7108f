// The cutting bands of [Define] threadnc in a batch job started as a user
// starts it: win_main with a command line, in a copy of the samples folder
// whose INI names the band count. The job cuts on the bands the INI gives,
// with their worker threads, and saves the same work whatever the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  std::string run_job(const std::string& value, CutterUsage* usage,
                      const std::string& line = "-X6 -D(40,28,0,0,0,-10) -O work.dmf wavy.nc") {
    reset_all();
    EXPECT_TRUE(set_ini_value("threadnc", value));
    std::remove("work.dmf");
    std::remove("voxmil.log");
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0) << value;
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
      {"on", processors, processors - 1},
      {"200", 64, processors - 1},  // no more bands than the program keeps handles for
      {"-3", 0, 0},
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

// A block of some millions of cells: the threads of the bands fill it and
// copy it to the backup before the run by stretches, and every band count
// saves the work of the calling thread doing all of it alone.
TEST_F(CuttingBandsTest, FineBlockSavesTheSameWorkOnEveryBandCount) {
  ASSERT_TRUE(set_ini_value("PITCH(WORK)", "0.02"));
  // The top above zero: a fresh layer's zeros are no filled cells.
  const std::string line = "-X6 -D(40,28,2,0,0,-10) -O work.dmf wavy.nc";
  CutterUsage alone;
  const std::string reference = run_job("NO", &alone, line);
  ASSERT_GT(reference.size(), size_t{2001} * 1401 * 4);
  for (const char* threadnc : {"1", "3", "8", "YES"}) {
    CutterUsage used;
    EXPECT_TRUE(run_job(threadnc, &used, line) == reference) << "threadnc=" << threadnc << " saved another work";
  }
}

// A flat end mill in raster rows closer than its radius, at two depths and a
// level between them, the rows off the grid's lines by a part of a cell, the
// ends outside the block: the queued flat steps of each row take over what
// the step before cut. Every band count saves the work of the calling thread
// cutting step by step.
TEST_F(CuttingBandsTest, FlatRasterPocketSavesTheSameWorkOnEveryBandCount) {
  std::string program = "%\nO12\nG90 G17 G40 G49 G80\nT1 M06\nS8000 M03\nG00 X-3. Y2. Z10.\nG01 Z-1. F300.\n";
  char buf[64];
  bool right = true;
  for (int level = 0; level < 3; ++level) {
    const double z = level == 0 ? -1.0 : level == 1 ? -2.5 : -1.75;
    std::snprintf(buf, sizeof buf, "G01 Z%.2f\n", z);
    program += buf;
    for (int row = 0; row < 7; ++row) {
      std::snprintf(buf, sizeof buf, "Y%.3f\nX%s\n", 2.0 + row * 3.37 + level * 0.03, right ? "43." : "-3.");
      program += buf;
      right = !right;
    }
  }
  program += "G00 Z10.\nM30\n%\n";
  std::ofstream("raster.nc", std::ios::binary) << program;
  const std::string line = "-X6 -D(40,28,0,0,0,-10) -O work.dmf raster.nc";
  CutterUsage alone;
  const std::string reference = run_job("NO", &alone, line);
  ASSERT_GT(reference.size(), 100000u);
  for (const char* threadnc : {"1", "4", "YES"}) {
    CutterUsage used;
    EXPECT_TRUE(run_job(threadnc, &used, line) == reference) << "threadnc=" << threadnc << " saved another work";
    // Many more steps than the queues out at once hold (four of a thousand):
    // the bands cut queue after queue while the run fills the next.
    EXPECT_GT(used.queued_steps, 8000) << threadnc;
    // Of them the bands set up most themselves from the step before.
    EXPECT_GT(used.seeded_steps, used.queued_steps / 2) << threadnc;
  }
}

// A ball along a wavy row in short ramps (each a whole block of the fast
// run), then, with the neck, a level pass 25 mm deep from outside the work
// (line 70: the neck cuts material, an interference that stops the job), and
// with the tail another wavy row that a stopped job never cuts.
std::string ramps_program(bool deep_pass, bool tail) {
  std::string s = "%\nO11\nG90 G17 G40 G49 G80\nT2 M06\nS8000 M03\nG00 X2. Y10. Z10.\nG01 Z-1. F300.\n";
  char buf[64];
  for (int k = 1; k < 60; ++k) {
    std::snprintf(buf, sizeof buf, "X%.1f Z%.3f F2000.\n", 2 + k * 0.5, -1 - 0.5 * std::sin(k / 5.0));
    s += buf;
  }
  s += "G00 Z10.\nX-10. Y16.\n";
  s += deep_pass ? "Z-25.\nG01 X30. F1000.\n" : "Z-1.\nG01 X30. F1000.\n";
  if (tail) {
    s += "G00 Z10.\nX30. Y22.\nG01 Z-1. F300.\n";
    for (int k = 1; k < 40; ++k) {
      std::snprintf(buf, sizeof buf, "X%.1f Z%.3f F2000.\n", 30 - k * 0.5, -1 - 0.5 * std::sin(k / 5.0));
      s += buf;
    }
  }
  return s + "G00 Z10.\nM30\n%\n";
}

TEST_F(CuttingBandsTest, FastResultJobQueuesItsBlocksAndStopsAtTheSameBlock) {
  std::ofstream("clear.nc", std::ios::binary) << ramps_program(false, true);
  std::ofstream("deep.nc", std::ios::binary) << ramps_program(true, true);
  std::ofstream("deep_end.nc", std::ios::binary) << ramps_program(true, false);
  const std::string box = "-X6f -D(40,28,0,0,0,-40) -O work.dmf ";
  CutterUsage used;
  const std::string clear = run_job("NO", &used, box + "clear.nc");
  ASSERT_GT(clear.size(), 100000u);
  // The ramps waited in queues, also without bands.
  EXPECT_GE(used.queued_blocks, 90);
  EXPECT_GE(used.queued_cut_blocks, 90);
  // The job stops at the deep pass: its work is that of the program that
  // ends there, and the log names that line.
  const std::string stopped = run_job("NO", &used, box + "deep_end.nc");
  EXPECT_TRUE(read_file("voxmil.log").find("deep_end.nc(70) - 工具側テーパ部が干渉しました") != std::string::npos);
  ASSERT_NE(stopped, clear);
  for (const char* threadnc : {"NO", "1", "3", "8", "16", "YES"}) {
    SCOPED_TRACE(threadnc);
    EXPECT_TRUE(run_job(threadnc, &used, box + "clear.nc") == clear);
    EXPECT_GE(used.queued_blocks, 90);
    EXPECT_TRUE(run_job(threadnc, &used, box + "deep.nc") == stopped);
    const std::string log = read_file("voxmil.log");
    EXPECT_TRUE(log.find("deep.nc(70) - 工具側テーパ部が干渉しました") != std::string::npos) << log;
  }
}

// A normal result job: a ball's ramps, each stepped at the grid's pitch, and
// a long ramp down into the block, along which the steps are handed to the
// bands as the tool's position alone until the neck comes down to the work's
// top (line 8 of ramp.nc); the neck's cut stops the job at the same step of
// that move on every band count, the calling thread alone included, and the
// level pass after it is never cut.
TEST_F(CuttingBandsTest, ResultJobStopsAtTheSameStepOfAMoveOnEveryBandCount) {
  std::ofstream("clear.nc", std::ios::binary) << ramps_program(false, true);
  std::ofstream("ramp.nc", std::ios::binary)
      << "%\nO13\nG90 G17 G40 G49 G80\nT2 M06\nS8000 M03\nG00 X5. Y14. Z10.\nG01 Z-1. F300.\nX35. Z-25. F1000.\n"
         "G00 Z10.\nX5. Y22.\nG01 Z-1.\nX35. F1000.\nG00 Z10.\nM30\n%\n";
  const std::string box = "-X6 -D(40,28,0,0,0,-40) -O work.dmf ";
  CutterUsage used;
  const std::string clear = run_job("NO", &used, box + "clear.nc");
  ASSERT_GT(clear.size(), 100000u);
  const std::string stopped = run_job("NO", &used, box + "ramp.nc");
  ASSERT_TRUE(read_file("voxmil.log").find("ramp.nc(8) - ") != std::string::npos) << read_file("voxmil.log");
  for (const char* threadnc : {"NO", "1", "4", "YES"}) {
    SCOPED_TRACE(threadnc);
    EXPECT_TRUE(run_job(threadnc, &used, box + "clear.nc") == clear);
    EXPECT_GT(used.queued_steps, 500);
    EXPECT_GT(used.seeded_steps, used.queued_steps / 2);
    EXPECT_TRUE(run_job(threadnc, &used, box + "ramp.nc") == stopped);
    EXPECT_GT(used.seeded_steps, 20);
    const std::string log = read_file("voxmil.log");
    EXPECT_TRUE(log.find("ramp.nc(8) - ") != std::string::npos) << log;
  }
}

}  // namespace
