/*
 * Tests the global work grid: how its layers are allocated, shared, refused and freed, and what is
 * computed from them. The data-level and sharing settings take effect when make_block allocates,
 * so tests set them before calling it; the fixture restores settings and grid before each test.
 * The cutting volume compares the live layer with the backup that make_block saved. Two tests fork
 * a child so that shared memory is used by a separate process, which reports through its exit
 * code.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "workmodel/cutting_volume.h"
#include "work_fixture.h"

using namespace worktest;

using WorkGridTest = WorkTest;

TEST_F(WorkGridTest, NewBlockFillsTopAndKeepsLayersByDataLevel) {
  struct Case {
    int backup, nc;
  } cases[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (const Case& c : cases) {
    reset_work_grid();
    g_settings.dmf_data.backup_enabled = c.backup;
    g_settings.dmf_data.nc_search_enabled = c.nc;
    ASSERT_TRUE(make_block(101, 51, 1.0, 30.0));
    const WorkGrid& g = g_work_grid;
    EXPECT_EQ(g.state, WORK_UNIFORM);
    EXPECT_EQ(g.z, g.z_a);
    EXPECT_EQ(g.z[0], 30.0f);
    EXPECT_EQ(g.z[g.cell_count - 1], 30.0f);
    EXPECT_EQ(g.z_b != nullptr, c.backup == 1);
    EXPECT_EQ(g.attr_b != nullptr, c.backup == 1);
    EXPECT_EQ(g.nc_line != nullptr, c.nc == 1);
    EXPECT_DOUBLE_EQ(g.max_x, 100.0);
    EXPECT_DOUBLE_EQ(g.coord[100], 100.0);
    uint64_t cells = 101 * 51, m = 101;
    // Backup adds 5 bytes per cell, a float height and a byte attribute, and NC lines add a 4-byte
    // integer. With 101 * 51 = 5151 cells the sum is 51243 bytes without these layers and 97602
    // with both.
    uint64_t expect = 9 * cells + 12 * 101 + 8 * 51 + 8 * m + 32 + 8 * 300 + 24 + (c.backup ? 5 * cells : 0) +
                      (c.nc ? 4 * cells : 0);
    EXPECT_EQ(estimate_work_memory(), expect);
  }
  reset_work_grid();
  EXPECT_EQ(estimate_work_memory(), 0u);
}

TEST_F(WorkGridTest, GrowthRuleKeepsMainLayersForTheSameCellCount) {
  ASSERT_TRUE(make_block(3000, 10, 1.0));
  WorkGrid& g = g_work_grid;
  float* z_a = g.z_a;
  g.nx = 10;
  g.ny = 3000;
  ASSERT_TRUE(alloc_work_grids(1));
  EXPECT_EQ(g.z_a, z_a);  // same cell count: main layers kept
  // These writes near the end of what 3000 rows need let a memory checker catch buffers still
  // sized for the old 10 rows.
  g_grid_col_points[3001] = {1, 2};  // column points renewed for 3000 rows
  g_poly_points[3002] = {1, 2};

  // A smaller work, then one larger than the last call: the main layers are made anew.
  g.nx = 5;
  g.ny = 5;
  ASSERT_TRUE(alloc_work_grids(1));
  EXPECT_EQ(g.z_a, z_a);
  g.nx = 200;
  g.ny = 200;
  ASSERT_TRUE(alloc_work_grids(1));
  EXPECT_EQ(g.z, g.z_a);
  g.z[200 * 200 - 1] = 1.0f;
  g_grid_row_points[201] = {0, 0};
}

TEST_F(WorkGridTest, OversizedLatticeIsRefusedWithoutAllocating) {
  struct Case {
    int32_t nx, ny;
  } cases[] = {{100000, 100000}, {0x7FFFFFFF, 2}, {-5, 10}, {0, 10}, {2000000, 2000000}};
  for (const Case& c : cases) {
    // A valid work is made first, so the null pointer below shows that a refused size also drops
    // the layers already held.
    ASSERT_TRUE(make_block(10, 10, 1.0));
    WorkGrid& g = g_work_grid;
    g.nx = c.nx;
    g.ny = c.ny;
    EXPECT_EQ(alloc_work_grids(1), 0) << c.nx << " x " << c.ny;
    EXPECT_EQ(g.z_a, nullptr);
    EXPECT_EQ(g.state, WORK_NONE);
    EXPECT_EQ(g.allocated, 0);
  }
  EXPECT_EQ(checked_cell_count(46341, 46341), -1);  // 2^31 + ...: beyond int32 indexes
  // 46340 * 46340 = 2147395600 still fits below 2^31 - 1 = 2147483647, while 46341 squared is
  // 2147488281.
  EXPECT_EQ(checked_cell_count(46340, 46340), 46340LL * 46340);
}

TEST_F(WorkGridTest, SharedLayersAreSeenByASecondProcess) {
  g_settings.dmf_data.share_mode = 1;
  ASSERT_TRUE(make_block(20, 10, 0.5, 12.5));
  WorkGrid& g = g_work_grid;
  EXPECT_EQ(g.state, WORK_SHAPED);  // a shared grid is never saved as one value
  EXPECT_EQ(g.share_top.name, g_settings.dmf_data.share_name + "_TOP");
  EXPECT_EQ(g.share_topc.name, g_settings.dmf_data.share_name + "_TOPC");
  EXPECT_EQ(g.share_topn.name, g_settings.dmf_data.share_name + "_TOPN");
  g.z[7 * 20 + 3] = 99.25f;
  g.attr[5] = 0x13;
  g.nc_line[9] = 4711;

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A separate program opening the layers by name.
    std::string base = g_settings.dmf_data.share_name;
    SharedMemory top, topc, topn, wrong;
    // Each failed check sets its own bit, at most 127 together, so the 8-bit exit code tells which
    // ones failed.
    int bad = 0;
    if (!shared_memory_open(top, (base + "_TOP").c_str(), 4 * 200, true)) bad |= 1;
    if (!shared_memory_open(topc, (base + "_TOPC").c_str(), 200, true)) bad |= 2;
    if (!shared_memory_open(topn, (base + "_TOPN").c_str(), 4 * 200, true)) bad |= 4;
    if (shared_memory_open(wrong, (base + "_TOP").c_str(), 4 * 201, true)) bad |= 8;  // size checked
    if (!bad) {
      const float* z = static_cast<const float*>(top.data);
      if (z[7 * 20 + 3] != 99.25f || z[0] != 12.5f) bad |= 16;
      if (static_cast<const uint8_t*>(topc.data)[5] != 0x13) bad |= 32;
      if (static_cast<const int32_t*>(topn.data)[9] != 4711) bad |= 64;
    }
    // _exit skips the destructors and exit handlers inherited from the parent, which would
    // otherwise run in the child as well.
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A second instance with the same name is refused while this one holds it.
  SharedMemory clash;
  EXPECT_FALSE(shared_memory_create(clash, (g_settings.dmf_data.share_name + "_TOP").c_str(), 800));
  free_work_grids();
  SharedMemory gone;
  EXPECT_FALSE(shared_memory_open(gone, (g_settings.dmf_data.share_name + "_TOP").c_str(), 0));
}

TEST_F(WorkGridTest, FailedNcLineMappingLeavesNothingAllocated) {
  g_settings.dmf_data.share_mode = 1;
  SharedMemory holder;  // another instance owns the "_TOPN" name
  ASSERT_TRUE(shared_memory_create(holder, (g_settings.dmf_data.share_name + "_TOPN").c_str(), 16));
  // With "_TOPN" taken the allocation fails, and layers already made must be undone. The second
  // make_block below also shows that no shared name was left behind.
  EXPECT_FALSE(make_block(10, 10, 1.0));
  const WorkGrid& g = g_work_grid;
  EXPECT_EQ(g.z_a, nullptr);
  EXPECT_EQ(g.attr_a, nullptr);
  EXPECT_EQ(g.share_top.data, nullptr);
  EXPECT_EQ(g.state, WORK_NONE);
  shared_memory_close(holder);
  EXPECT_TRUE(make_block(10, 10, 1.0));
}

TEST_F(WorkGridTest, StaleSharedObjectIsReplaced) {
  std::string name = g_settings.dmf_data.share_name + "_STALE";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Dies without unlinking its object.
    SharedMemory shm;
    // _exit leaves without cleaning up, so the name outlives the child. The parent then asks for
    // another size, which shows that the old 64-byte object is not simply reused.
    _exit(shared_memory_create(shm, name.c_str(), 64) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  SharedMemory shm;
  ASSERT_TRUE(shared_memory_create(shm, name.c_str(), 128));
  EXPECT_EQ(shm.size, 128u);
  shared_memory_close(shm);
}

TEST_F(WorkGridTest, CuttingVolumeWeighsEdgesAndCorners) {
  ASSERT_TRUE(make_block(3, 3, 2.0, 10.0));  // cell area 4
  WorkGrid& g = g_work_grid;
  compute_cutting_volume();
  EXPECT_EQ(g_cutting_volume, 0.0);
  // Lower one corner, one edge and the middle cell by 1 mm each.
  g.z[0] = 9.0f;      // corner: 1/4 of the area
  g.z[1] = 9.0f;      // edge: 1/2
  g.z[4] = 9.0f;      // inside: whole
  compute_cutting_volume();
  // This comes to 4 * 1.75 = 7 cubic mm. The corner raised by 2 next takes off 4 * 0.25 * 2 = 2,
  // leaving 5, and after the swap the result is -5.
  EXPECT_DOUBLE_EQ(g_cutting_volume, 4.0 * (0.25 + 0.5 + 1.0));
  // A raised cell counts against the removed volume.
  g.z[8] = 12.0f;
  compute_cutting_volume();
  EXPECT_DOUBLE_EQ(g_cutting_volume, 4.0 * (0.25 + 0.5 + 1.0) - 4.0 * 0.25 * 2);
  // After "C" the live side is the old work: the sign turns.
  swap_work_backup();
  compute_cutting_volume();
  EXPECT_DOUBLE_EQ(g_cutting_volume, -(4.0 * (0.25 + 0.5 + 1.0) - 2.0));
}

TEST_F(WorkGridTest, CuttingVolumeWithoutBackupIsZero) {
  g_settings.dmf_data.backup_enabled = 0;
  ASSERT_TRUE(make_block(3, 3, 1.0, 10.0));
  g_work_grid.z[4] = 1.0f;
  // A leftover value must be overwritten with 0, not left standing, when there is no backup to
  // compare with.
  g_cutting_volume = 123.0;
  compute_cutting_volume();
  EXPECT_EQ(g_cutting_volume, 0.0);
}

TEST_F(WorkGridTest, InitNewWorkFollowsTheWorkUnlessDiscolorationIsOn) {
  ASSERT_TRUE(make_block(11, 11, 1.0, 30.0, 6.0));
  EXPECT_FLOAT_EQ(g_settings.define.discoloration.lower_level, 6.0f);
  // Two thirds of the way from the bottom at 6 to the top at 30: 6 + 16 = 22.
  EXPECT_FLOAT_EQ(g_settings.define.discoloration.upper_level, 6.0f + 24.0f * 2 / 3);
  EXPECT_DOUBLE_EQ(g_work_grid.lowest_z, 6.0);
  EXPECT_GE(g_view.eye_distance, 300.0);
  g_settings.define.discoloration.mode = 1;
  // A level still at 1 after the second block, whose bottom is 6, shows that init_new_work keeps
  // the setting while the mode is on.
  g_settings.define.discoloration.lower_level = 1.0f;
  reset_work_grid();
  ASSERT_TRUE(make_block(11, 11, 1.0, 30.0, 6.0));
  EXPECT_FLOAT_EQ(g_settings.define.discoloration.lower_level, 1.0f);
}
