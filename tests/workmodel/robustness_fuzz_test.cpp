// Inputs the fuzz harnesses found, kept as regression cases.
#include <vector>

#include "work_fixture.h"

using namespace worktest;

namespace {

void quarter_turn_about_y(double p[3]) {
  double x = p[0];
  p[0] = p[2];
  p[2] = -x;
}
int axis_y() { return 1; }

using WorkFuzzTest = WorkTest;

// A work file whose turned lattice cannot be held (one cell 90 m high,
// which becomes the X extent after the turn) is refused with the memory
// message, and the work in memory stays as it was.
TEST_F(WorkFuzzTest, RotaryReloadTooLargeKeepsTheWork) {
  TempDir dir;
  // Turned a quarter, a height near the highest a file may give becomes
  // 9e7 columns of 0.001 mm, over 30 rows: more cells than a work holds.
  ASSERT_TRUE(make_block(11, 30, 0.001, 4.0));
  g_work_grid.z[5] = 90000.0f;
  g_work_grid.state = WORK_SHAPED;
  const std::string path = dir.file("tall.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);

  ASSERT_TRUE(make_block(5, 4, 0.5, 10.0, 1.0, 2.0, 3.0));
  shape_work();
  const WorkGrid& g = g_work_grid;
  const std::vector<float> heights(g.z, g.z + g.cell_count);
  const WorkBox box = g_work_box;
  const float* buffer = g.z;

  g_hook_apply_rotary_transform = quarter_turn_about_y;
  g_hook_rotary_axis = axis_y;
  int why = -1;
  EXPECT_EQ(load_dmf_work_rotary(path.c_str(), &why), 0);
  g_hook_apply_rotary_transform = nullptr;
  g_hook_rotary_axis = nullptr;
  EXPECT_EQ(why, DMF_TOO_LARGE);
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].text, "Memory over! Try again!");

  EXPECT_EQ(g.nx, 5);
  EXPECT_EQ(g.ny, 4);
  EXPECT_EQ(g.cell_count, 20u);
  EXPECT_EQ(g.pitch, 0.5);
  EXPECT_EQ(g.origin_x, 2.0);
  EXPECT_EQ(g.origin_y, 3.0);
  EXPECT_EQ(g.bottom_z, 1.0);
  EXPECT_EQ(g.state, WORK_SHAPED);
  EXPECT_EQ(g_work_box.max_x, box.max_x);
  EXPECT_EQ(g_work_box.min_z, box.min_z);
  ASSERT_EQ(g.z, buffer);
  EXPECT_EQ(std::vector<float>(g.z, g.z + g.cell_count), heights);
}

}  // namespace
