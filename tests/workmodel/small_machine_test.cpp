// The memory gate where what the system has available (not an address-space
// limit) is the bound: the machine is made small through the query the gate
// asks, as the fuzz harnesses make it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/memory_info.h"
#include "work_fixture.h"
#include "workmodel/dmf_file.h"

using namespace worktest;

namespace {

int64_t g_pretended_available = 0;
int64_t pretended_available() { return g_pretended_available; }

class SmallMachineTest : public WorkTest {
 protected:
  void TearDown() override {
    g_available_memory_query = nullptr;
    free_work_grids();
    WorkTest::TearDown();
  }
  // Pretends the system has `bytes` available beside what this process holds.
  static void available(uint64_t bytes) {
    g_pretended_available = static_cast<int64_t>(bytes);
    g_available_memory_query = pretended_available;
  }
  static uint64_t per_cell() {
    return 9 + (g_settings.dmf_data.backup_enabled ? 5 : 0) + (g_settings.dmf_data.nc_search_enabled ? 4 : 0);
  }
};

// The system counts the buffers of the work in memory as used, yet they are
// given back when a larger work replaces them: with room only for what the
// larger one adds (and the gate's reserve), it loads over the large one.
TEST_F(SmallMachineTest, AWorkReplacingALargeOneCountsTheMemoryTheSystemWillGetBack) {
  TempDir dir;
  const int32_t side = 3000;
  ASSERT_TRUE(make_block(side + 100, side, 1.0, 3.0));
  const std::string larger = dir.file("larger.dmf");
  ASSERT_EQ(save_dmf(larger.c_str()), 1);
  ASSERT_TRUE(make_block(side, side, 1.0, 3.0));
  available(per_cell() * 100 * side + (uint64_t{128} << 20));
  clear_message_box_log();
  int why = -1;
  ASSERT_EQ(load_dmf_work(larger.c_str(), &why), 1) << "refused as " << why;
  EXPECT_EQ(g_work_grid.nx, side + 100);
  EXPECT_EQ(g_work_grid.ny, side);
  EXPECT_EQ(g_work_grid.z[g_work_grid.cell_count - 1], 3.0f);
  EXPECT_TRUE(message_box_log().empty());
}

// Without a work the same figures hold the floor of 64 MiB on a machine of
// 128 MiB and the quarter on one of 512 MiB, just inside and just beyond.
TEST_F(SmallMachineTest, TheGateKeepsItsFloorAndItsQuarterOfWhatIsAvailable) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  struct Case {
    uint64_t available, work;
    bool fits;
  } cases[] = {
      {128 * MiB, 63 * MiB, true},
      {128 * MiB, 65 * MiB, false},
      {512 * MiB, 383 * MiB, true},
      {512 * MiB, 385 * MiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.work / MiB) + " MiB of " + std::to_string(c.available / MiB));
    available(c.available);
    // A square lattice whose buffers take about c.work.
    const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(c.work) / per_cell()));
    EXPECT_EQ(work_size_fits_memory(side, side) != 0, c.fits);
  }
}

}  // namespace
