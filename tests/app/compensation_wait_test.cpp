// A wait M code inside a compensated contour: compensation reads it ahead of
// the motion it hands out, and the run still waits for the wait file.
#include "run_fixture.h"

namespace runtest {
namespace {

class CompensationWaitTest : public RunTest {};

TEST_F(CompensationWaitTest, AWaitCodeReadAheadByCompensationStillWaits) {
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
