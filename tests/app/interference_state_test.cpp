// The interference state of a block lasts until the next block is read: runs
// that do not pause write one summary entry per block with a hit, and a state
// left by an ended run does not pause the next one.
#include <fstream>
#include <sstream>

#include "app/batch_log.h"
#include "run_fixture.h"

namespace runtest {
namespace {

class InterferenceStateTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    g_check_modes.rapid = 2;  // pause value: record, pause after the block
    update_stop_on_check();
  }
  void TearDown() override {
    close_batch_log();
    g_run_to_batch_log = 0;
    g_batch_run_mode = -1;
    RunTest::TearDown();
  }
  std::string summary() const {
    std::ifstream in(dir_ + "/interference.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// One rapid into the stock (line 3), then four clean blocks.
const char* kOneHit = "%\nG90 G00 X0 Y0 Z10.\nG00 Z-1.\nG01 X20. F300.\nX30.\nY10.\nG00 Z10.\nM30\n%\n";

TEST_F(InterferenceStateTest, RunsThatDoNotPauseWriteOneEntryPerHitBlock) {
  for (int batch_log = 0; batch_log < 2; ++batch_log) {
    SCOPED_TRACE(batch_log ? "batch-log run" : "optimizing run");
    fresh_work();
    // A run-and-quit batch job reports to the batch log and never pauses.
    g_batch_run_mode = batch_log ? 5 : -1;
    g_settings.output_data.target_log_dir = dir_;
    run(write("one_hit.nc", kOneHit), batch_log ? CMD_RUN_CUT : CMD_RUN_OPTIMIZE);
    EXPECT_EQ(g_run_paused, 0);
    EXPECT_EQ(g_run_mode, RUN_IDLE);
    EXPECT_EQ(summary(), "<<< INTERFERENCE INFORMATION >>>\r\n--------------\r\nRAPID(G00)\r\n3:G00 Z-1.\r\n");
    std::remove((dir_ + "/interference.txt").c_str());
  }
}

TEST_F(InterferenceStateTest, StateLeftByAnEndedRunDoesNotPauseTheNext) {
  run(write("hit.nc", kOneHit), CMD_RUN_CUT);
  ASSERT_EQ(g_run_paused, 1);
  stop_paused_run(window_, 1);  // ended while paused: the state is not acknowledged
  ASSERT_EQ(g_run_paused, 0);

  g_check_modes.rapid = 0;
  update_stop_on_check();
  fresh_work();
  run(write("clean.nc", "%\nG90 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX20.\nG00 Z10.\nM30\n%\n"), CMD_RUN_CUT);
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_interference_log.state, 0);
  EXPECT_GT(removed_volume(), 10.0);
}

}  // namespace
}  // namespace runtest
