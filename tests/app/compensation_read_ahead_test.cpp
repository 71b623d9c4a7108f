// M codes inside a compensated contour: compensation reads them ahead of the
// motion it hands out, and the run still acts on each at its own block (a
// wait code waits for its file, an M05 stops the spindle there).
#include "run_fixture.h"

namespace runtest {
namespace {

class CompensationReadAheadTest : public RunTest {};

TEST_F(CompensationReadAheadTest, AWaitCodeReadAheadByCompensationStillWaits) {
  g_controller.wait_m_code.count = 1;
  g_controller.wait_m_code.entries[0] = WaitMCodeEntry{50, "ready.flg"};
  const std::string nc = write("wait.nc",
                               "%\nG90 G17 G00 X-10. Y-10. Z10.\nG01 Z-1. F300.\nG41 D01 X0 Y0\nY20.\nM50\nX20.\n"
                               "Y0\nG40 X30. Y-10.\nG00 Z10.\nM30\n%\n");
  for (const int32_t pre_read : {0, 1}) {
    SCOPED_TRACE(pre_read ? "pre-read" : "ordinary");
    fresh_work();
    std::remove("ready.flg");
    g_controller.pre_read = pre_read;
    load_nc_config();
    run(nc, CMD_RUN_CUT);
    ASSERT_EQ(g_run_paused, 1);
    EXPECT_EQ(g_external_wait, 1);
    EXPECT_EQ(access("ready.flg", F_OK), 0);
    // The way on once the file is gone: the run ends.
    ASSERT_EQ(unlink("ready.flg"), 0);
    pause_monitor_tick(window_);
    deliver_posted();
    EXPECT_EQ(g_run_paused, 0);
    EXPECT_EQ(g_run_mode, RUN_IDLE);
  }
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

// An M05 read ahead by compensation stops the spindle where the program
// stops it, after the last compensated cut: the spindle check finds no cut
// with the spindle stopped. Before a cut it does.
TEST_F(CompensationReadAheadTest, ASpindleStopReadAheadByCompensationStopsItAtItsBlock) {
  g_check_modes.spindle = 1;
  update_stop_on_check();
  const std::string late = write("late.nc",
                                 "%\nG90 G17 G00 X-10. Y-10. Z5.\nS3000 M03\nG01 Z-1. F300.\nG41 D01 X0 Y0\nY20.\n"
                                 "X20.\nG00 Z10.\nM05\nG40 X30. Y30.\nM30\n%\n");
  const std::string early = write("early.nc",
                                  "%\nG90 G17 G00 X-10. Y-10. Z5.\nS3000 M03\nG01 Z-1. F300.\nG41 D01 X0 Y0\nY20.\n"
                                  "M05\nX20.\nG00 Z10.\nG40 X30. Y30.\nM30\n%\n");
  // The run stops at a cut with the spindle stopped and says so.
  const auto spindle_stops = [&](const std::string& nc) {
    fresh_work();
    run(nc, CMD_RUN_CUT);
    EXPECT_EQ(g_run_paused, 0);
    return g_end_alarm_code == 9;
  };
  for (const int32_t pre_read : {0, 1}) {
    SCOPED_TRACE(pre_read ? "pre-read" : "ordinary");
    g_controller.pre_read = pre_read;
    load_nc_config();
    EXPECT_FALSE(spindle_stops(late));
    EXPECT_TRUE(spindle_stops(early));
  }
}

}  // namespace
}  // namespace runtest
