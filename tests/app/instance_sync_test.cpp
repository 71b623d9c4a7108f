// SYNC lockstep through the shared block, and the MAPFILE handshake with a
// partner that maps the record on its own.
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "run_fixture.h"

namespace runtest {
namespace {

// Exercises two ways of stepping a run in time with a partner: slot bytes in a shared block, and a
// small mapped record. Each test calls use_mode first, which fills g_settings and opens the
// mapping under name_. Partner roles are then played by writing the bytes directly, by an editor
// hook, or by a thread with its own mapping of the same name. Where a run can pause,
// drive_until_idle ticks the pause monitor by hand.
class InstanceSyncTest : public RunTest {
 protected:
  std::string name_ = "VOXMILTEST" + std::to_string(getpid());

  // The control byte sits right after the slots, at index total: b[2] for two instances,
  // g_sync_block[1] for one.
  void use_mode(uint8_t mode, uint8_t total, uint8_t own) {
    g_settings.sync.sync_mode = mode;
    g_settings.sync.share_name = name_;
    g_settings.sync.sync_total = total;
    g_settings.sync.sync_no = own;
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(open_instance_sync(), 1);
  }

  // Serves the pause monitor until the run ends.
  void drive_until_idle() {
    // A generous bound for a loaded machine: the partner thread may be slow to answer.
    const auto start = platform_clock_ms();
    // Running out of time is not reported here, so callers check g_run_mode afterwards.
    while (g_run_mode != RUN_IDLE && platform_clock_ms() - start < 20000) {
      if (g_run_paused && g_pause_timer_id) pause_monitor_tick(window_);
      deliver_posted();
      if (g_run_paused) platform_sleep(0);
    }
  }
};

TEST_F(InstanceSyncTest, SlotQueriesSkipAbsentInstances) {
  use_mode(SYNC_MODE_SYNC, 3, 1);
  uint8_t* b = g_sync_block;
  ASSERT_NE(b, nullptr);
  // Own slot is 1. A 9 is skipped and holds nobody up; a 2 counts as arrived but not passed, a 3
  // as both. So {9, 0, 2} gives first slot 1, arrived 1, passed 0, and with {9, 9, 9} the first
  // slot falls back to 0.
  struct Case {
    uint8_t slots[3];
    int32_t first, arrived, passed;
  } cases[] = {
      {{0, 0, 0}, 0, 0, 0},
      {{9, 0, 2}, 1, 1, 0},
      {{9, 0, 9}, 1, 1, 1},
      {{3, 0, 2}, 0, 1, 0},
      {{3, 1, 3}, 0, 1, 1},
      {{9, 9, 9}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) b[i] = c.slots[i];
    EXPECT_EQ(sync_first_active_slot(), c.first);
    EXPECT_EQ(sync_others_arrived(1), c.arrived);
    EXPECT_EQ(sync_others_passed(1), c.passed);
  }
}

TEST_F(InstanceSyncTest, SyncPointWithAnAbsentPartnerAndWithAHoldOrStop) {
  use_mode(SYNC_MODE_SYNC, 2, 0);
  uint8_t* b = g_sync_block;
  b[1] = SYNC_SLOT_ABSENT;
  EXPECT_EQ(sync_wait_at_block(), SYNC_GO_ON);
  EXPECT_EQ(b[0], SYNC_SLOT_RUNNING);
  b[2] = SYNC_CONTROL_HOLD;
  EXPECT_EQ(sync_wait_at_block(), SYNC_HOLD);
  // A hold leaves the own slot at PASSED, so the next call, once the control byte is cleared, can
  // finish the same sync point.
  EXPECT_EQ(b[0], SYNC_SLOT_PASSED);
  b[2] = SYNC_CONTROL_RUN;
  EXPECT_EQ(sync_wait_at_block(), SYNC_GO_ON);
  b[0] = SYNC_SLOT_RUNNING;
  b[2] = SYNC_CONTROL_STOP;
  EXPECT_EQ(sync_wait_at_block(), SYNC_STOP);
}

TEST_F(InstanceSyncTest, TwoInstancesRunInLockstepAndTheFinisherStopsTheOther) {
  use_mode(SYNC_MODE_SYNC, 2, 0);
  // The other instance: a second mapping of the same block, slot 1.
  SharedMemory other;
  ASSERT_TRUE(shared_memory_open(other, name_.c_str(), SYNC_BLOCK_BYTES));
  std::atomic<int> passes{0};
  std::atomic<bool> quit{false};
  // Plays slot 1 only: it reports arrival, then waits for the other side to write RELEASED before
  // it runs on and counts a pass.
  std::thread partner([&] {
    volatile uint8_t* b = static_cast<uint8_t*>(other.data);
    while (!quit && b[2] != SYNC_CONTROL_STOP) {
      if (b[1] == SYNC_SLOT_RUNNING) b[1] = SYNC_SLOT_ARRIVED;
      else if (b[1] == SYNC_SLOT_RELEASED) {
        b[1] = SYNC_SLOT_RUNNING;
        passes++;
      }
      std::this_thread::yield();
    }
  });
  const std::string nc = write("lines.nc", kLinesProgram);
  run(nc, CMD_RUN_CUT);
  // Lets the thread end even if the run never wrote STOP; otherwise join would hang.
  quit = true;
  partner.join();
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_GT(removed_volume(), 100.0);
  // One sync point per block the partner was released from.
  EXPECT_GE(passes.load(), 10);
  EXPECT_EQ(g_sync_block[0], SYNC_SLOT_ARRIVED);
  EXPECT_EQ(g_sync_block[2], SYNC_CONTROL_STOP);
  shared_memory_close(other);
}

TEST_F(InstanceSyncTest, HoldPausesTheRunUntilTheControlByteIsCleared) {
  use_mode(SYNC_MODE_SYNC, 1, 0);
  const std::string nc = write("lines.nc", kLinesProgram);
  run(nc, CMD_RUN_CUT);
  ASSERT_EQ(g_run_mode, RUN_IDLE);
  // Heights of an uninterrupted run, the reference for the held one.
  const std::vector<float> whole = heights();
  fresh_work();

  // The outside party holds every instance from the third block on; the
  // editor link, which hears of every line read, stands in for it.
  g_settings.define.sound = 0;
  const NcInputHooks saved = g_nc_input_hooks;
  g_nc_input_hooks.editor_found = [] { return int32_t{1}; };
  g_nc_input_hooks.move_editor_cursor = [](int32_t line) {
    if (line == 3) g_sync_block[1] = SYNC_CONTROL_HOLD;
  };
  g_nc_input_hooks.jump_editor_to_line = [](int32_t) {};
  run(nc, CMD_RUN_CUT);
  // Restored before the ASSERT below, which may return early and would leave the hooks set for
  // later tests.
  g_nc_input_hooks = saved;
  ASSERT_EQ(g_run_paused, 1);
  EXPECT_EQ(g_sync_block[0], SYNC_SLOT_PASSED);
  // With the hold still set, a tick must not queue a message that resumes the run.
  pause_monitor_tick(window_);
  EXPECT_EQ(queued_message_count(), 0u);
  g_sync_block[1] = SYNC_CONTROL_RUN;
  drive_until_idle();
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  // Exact equality shows that the pause neither lost nor altered a cut.
  EXPECT_EQ(heights(), whole);
}

TEST_F(InstanceSyncTest, MapfilePartnerStepsTheRunBlockByBlock) {
  use_mode(SYNC_MODE_MAPFILE, 0, 0);
  SharedMemory partner_view;
  ASSERT_TRUE(shared_memory_open(partner_view, name_.c_str(), MAPFILE_RECORD_BYTES));
  // A wrong size is refused.
  SharedMemory wrong;
  EXPECT_FALSE(shared_memory_open(wrong, name_.c_str(), 64));

  std::atomic<int> answered{0};
  std::atomic<int> last_line{0};
  std::atomic<bool> quit{false};
  std::thread partner([&] {
    auto* rec = static_cast<uint8_t*>(partner_view.data);
    for (;;) {
      int32_t state, line;
      std::memcpy(&state, rec, 4);
      if (state == 2 || quit) break;
      if (state == 1) {
        // Read the line before writing 0 to the state: that write lets the run go on and replace
        // the record.
        std::memcpy(&line, rec + 4, 4);
        last_line = line;
        answered++;
        const int32_t go = 0;
        std::memcpy(rec, &go, 4);
      }
      std::this_thread::yield();
    }
  });
  const std::string nc = write("lines.nc", kLinesProgram);
  run(nc, CMD_RUN_CUT);
  drive_until_idle();
  // Normally the partner leaves by itself on state 2; quit is set only if the run did not reach
  // idle, so that join returns.
  quit = g_run_mode != RUN_IDLE;
  partner.join();
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(mapfile_state(), 2);
  EXPECT_GE(answered.load(), 10);
  EXPECT_GE(last_line.load(), 10);
  EXPECT_GT(removed_volume(), 100.0);
  // Unmapped only after the join, since the thread reads through this view.
  shared_memory_close(partner_view);
}

}  // namespace
}  // namespace runtest
