// A run paused mid-program leaves the handler with the pause monitor running
// and continues when its command is posted again.
#include "run_fixture.h"

namespace runtest {
namespace {

// Each test drives the global run state through RunTest's window and queue: run() goes to the
// first pause or the end, the go key or the monitor posts the command again, and deliver_posted()
// carries it out.
class PauseResumeTest : public RunTest {
 protected:
  // M00 is the stop block and M50 the wait code. Each stands between cutting moves, so a run
  // paused at either has removed some stock and has some left to cut.
  const char* program_ =
      "%\nG90 G17 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX40. F1200.\nM00\nY20.\nM50\nX5. Y25.\nG00 Z10.\nM30\n%\n";

  // Gives the reference heights for a resumed run. With the stop option off and an empty wait
  // table neither M00 nor M50 pauses. The caller's controller settings are put back and the stock
  // refilled, so the caller starts from an uncut block.
  std::vector<float> uninterrupted(const std::string& nc) {
    const int32_t stop = g_controller.stop_option;
    const WaitMCodes wait = g_controller.wait_m_code;
    g_controller.stop_option = STOP_NONE;
    g_controller.wait_m_code = WaitMCodes{};
    run(nc, CMD_RUN_CUT);
    EXPECT_EQ(g_run_paused, 0);
    // Copied before fresh_work() refills the same grid.
    std::vector<float> h = heights();
    g_controller.stop_option = stop;
    g_controller.wait_m_code = wait;
    fresh_work();
    return h;
  }
};

TEST_F(PauseResumeTest, StopBlockPausesAndTheGoKeyResumesToTheSameWork) {
  const std::string nc = write("stop.nc", program_);
  const std::vector<float> whole = uninterrupted(nc);
  g_controller.stop_option = STOP_NORMAL;
  for (int32_t command : {CMD_RUN_CUT, CMD_FAST_RUN_SKIP}) {
    fresh_work();
    run(nc, command);
    ASSERT_EQ(g_run_paused, 1) << command;
    EXPECT_EQ(g_run_mode, command == CMD_RUN_CUT ? RUN_CUT : RUN_SKIP);
    EXPECT_TRUE(has_timer(window_, TIMER_PAUSE_MONITOR));
    EXPECT_EQ(g_pause_timer_id, static_cast<uint64_t>(TIMER_PAUSE_MONITOR));
    // Paused at M00: the line along X is cut, the one along Y not yet.
    const double partial = removed_volume();
    EXPECT_GT(partial, 0.0);

    go_key_pressed(window_);
    EXPECT_FALSE(has_timer(window_, TIMER_PAUSE_MONITOR));
    // The go key only posts the command, so the run is still paused until the queue is delivered
    // here.
    deliver_posted();
    EXPECT_EQ(g_run_paused, 0);
    EXPECT_EQ(g_run_mode, RUN_IDLE);
    EXPECT_EQ(g_fast_run, 0);
    EXPECT_GT(removed_volume(), partial);
    if (command == CMD_RUN_CUT) { EXPECT_EQ(heights(), whole); }
  }
}

TEST_F(PauseResumeTest, GoKeyDoesNothingWithoutAPause) {
  go_key_pressed(window_);
  EXPECT_EQ(queued_message_count(), 0u);
}

TEST_F(PauseResumeTest, EscapeWhilePausedEndsTheRun) {
  g_controller.stop_option = STOP_NORMAL;
  // SetUp zeroes g_exit_code, so the -1 expected below comes from stopping this run.
  g_quit_after_batch_run = 1;
  const std::string nc = write("stop.nc", program_);
  run(nc, CMD_RUN_CUT);
  ASSERT_EQ(g_run_paused, 1);
  stop_paused_run(window_, 0);
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_FALSE(has_timer(window_, TIMER_PAUSE_MONITOR));
  EXPECT_EQ(g_nc_file, nullptr);
  EXPECT_EQ(g_exit_code, -1);
  // The command arriving now starts a new run rather than resuming.
  fresh_work();
  // With the option left on, M00 would pause the new run too and g_run_mode would not be idle at
  // the check.
  g_controller.stop_option = STOP_NONE;
  run(nc, CMD_RUN_CUT);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_GT(removed_volume(), 0.0);
}

TEST_F(PauseResumeTest, WaitFilePausesUntilItIsDeleted) {
  const std::string nc = write("wait.nc", program_);
  const std::vector<float> whole = uninterrupted(nc);
  g_controller.wait_m_code.count = 1;
  // The name is relative, so the file appears in the temporary folder SetUp made current.
  g_controller.wait_m_code.entries[0] = WaitMCodeEntry{50, "ready.flg"};
  run(nc, CMD_RUN_CUT);
  ASSERT_EQ(g_run_paused, 1);
  EXPECT_EQ(g_external_wait, 1);
  EXPECT_EQ(access("ready.flg", F_OK), 0);
  EXPECT_TRUE(has_timer(window_, TIMER_PAUSE_MONITOR));

  // Neither the G key nor the monitor resume while the file is there.
  go_key_pressed(window_);
  pause_monitor_tick(window_);
  EXPECT_EQ(queued_message_count(), 0u);
  EXPECT_EQ(g_run_paused, 1);

  ASSERT_EQ(unlink("ready.flg"), 0);
  // With the file gone, the tick ends the external wait and posts the command that
  // deliver_posted() then runs.
  pause_monitor_tick(window_);
  EXPECT_EQ(g_external_wait, 0);
  deliver_posted();
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(heights(), whole);
}

// The argument of create_wait_file() and wait_file_exists() is an entry's index, while
// find_wait_entry() takes the M code and gives its index, or -1 when no entry has it.
TEST_F(PauseResumeTest, WaitFileOnlyInTheCurrentFolder) {
  g_controller.wait_m_code.count = 1;
  g_controller.wait_m_code.entries[0] = WaitMCodeEntry{50, "../escape.flg"};
  EXPECT_EQ(create_wait_file(0), 0);
  EXPECT_NE(access("../escape.flg", F_OK), 0);
  g_controller.wait_m_code.entries[0] = WaitMCodeEntry{50, "ready.flg"};
  EXPECT_EQ(create_wait_file(0), 1);
  EXPECT_EQ(wait_file_exists(0), 1);
  EXPECT_EQ(find_wait_entry(50), 0);
  EXPECT_EQ(find_wait_entry(51), -1);
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

TEST_F(PauseResumeTest, InterferenceInPauseModePausesAfterTheBlock) {
  // Mode 2 pauses at a cutting rapid and lets the run go on, where mode 1 ends it with an alarm
  // code.
  g_check_modes.rapid = 2;
  update_stop_on_check();
  const std::string nc = write("rapid.nc", "%\nG90 G00 X0 Y0 Z10.\nG00 Z-1.\nG01 X20. F300.\nG00 Z10.\nM30\n%\n");
  run(nc, CMD_RUN_CUT);
  ASSERT_EQ(g_run_paused, 1);
  EXPECT_NE(g_interference_log.state, 0);
  go_key_pressed(window_);
  EXPECT_EQ(g_interference_log.state, 0);
  deliver_posted();
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  // The line after the pause was cut.
  const WorkGrid& g = g_work_grid;
  // At the fixture's 0.5 pitch and origin of -10, X15 is column 25 / 0.5 = 50 and Y0 is row 10 /
  // 0.5 = 20.
  const int32_t col = static_cast<int32_t>((15 - g.origin_x) / g.pitch);
  const int32_t row = static_cast<int32_t>((0 - g.origin_y) / g.pitch);
  EXPECT_FLOAT_EQ(g.z[static_cast<size_t>(row) * g.nx + col], -1.0f);
}

}  // namespace
}  // namespace runtest
