#include <cmath>
#include <random>

#include "records/check_modes.h"
#include "nc/nc_input.h"
#include "nc/motion.h"
#include "work_fixture.h"
#include "workmodel/height_queries.h"

using namespace worktest;

namespace {

QueryTool s_tool;
void use_test_tool(QueryTool& out) { out = s_tool; }

// A tool of radius r: flat end mill (corner 0) or ball (corner r).
QueryTool end_mill(double r, double corner) {
  QueryTool t;
  double b = r - corner;
  t.bottom_r2 = b * b;
  t.corner_end_r2 = t.side_r2 = t.neck_r2 = t.envelope_r2 = r * r;
  t.corner_r = corner;
  t.corner_centre_offset = b;
  t.corner_centre_height = corner;
  t.side_offset = corner;
  t.cutting_radius = t.outer_radius = t.check_radius = r;
  return t;
}

// The drop height by brute force: every cell against the profile.
float brute_drop(const QueryTool& t, double x, double y, double z0) {
  const WorkGrid& g = g_work_grid;
  double h = z0;
  for (int32_t row = 0; row < g.ny; ++row)
    for (int32_t col = 0; col < g.nx; ++col) {
      double dx = x - col * g.pitch, dy = y - row * g.pitch;
      double d2 = dx * dx + dy * dy;
      double e;
      if (d2 > t.side_r2 || !query_tool_profile(t, d2, dx, dy, 0, e)) continue;
      h = std::max(h, g.z[row * g.nx + col] - e);
    }
  return static_cast<float>(h);
}

class HeightQueryTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    saved_hook_ = g_hook_query_tool;
    g_hook_query_tool = use_test_tool;
    g_check_modes.arbor = 0;
    g_run_mode = 0;
    for (double& o : g_work_origin) o = 0;
  }
  void TearDown() override {
    g_hook_query_tool = saved_hook_;
    WorkTest::TearDown();
  }
  void (*saved_hook_)(QueryTool&) = nullptr;
};

}  // namespace

TEST_F(HeightQueryTest, FlatEndMillBesideAWall) {
  ASSERT_TRUE(make_block(41, 41, 0.5, 0.0));
  WorkGrid& g = g_work_grid;
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 30; c < g.nx; ++c) g.z[r * g.nx + c] = 20.0f;  // wall from x = 15
  s_tool = end_mill(5.0, 0.0);
  const double near[3] = {11.0, 10.0, 0}, far[3] = {9.0, 10.0, 0};
  EXPECT_EQ(get_tool_drop_height(near, -100.0), 20.0f);
  EXPECT_EQ(get_tool_drop_height(far, -100.0), 0.0f);
  EXPECT_EQ(get_tool_drop_height(far, 3.0), 3.0f);  // never below the starting Z
  const double outside[3] = {-30.0, 10.0, 0};
  EXPECT_EQ(get_tool_drop_height(outside, -7.5), -7.5f);
}

TEST_F(HeightQueryTest, DropHeightMatchesBruteForceUpToEveryEdge) {
  ASSERT_TRUE(make_block(23, 17, 0.5, 0.0));
  WorkGrid& g = g_work_grid;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> height(0.0f, 6.0f);
  for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = height(rng);
  const double mx = g.last_col * g.pitch, my = g.last_row * g.pitch;
  // Points just outside each edge and corner (windows overlapping the
  // lattice), on the edges, and inside.
  const double pts[][2] = {{-0.3, 4}, {-1.7, 4}, {mx + 0.3, 4}, {mx + 1.9, 4}, {4, -0.3}, {4, my + 0.3},
                           {-0.6, -0.6}, {mx + 0.6, my + 0.6}, {-0.6, my + 0.6}, {mx + 0.6, -0.6},
                           {0, 0}, {mx, my}, {mx, 0}, {0, my}, {3.3, 2.7}, {5.25, 4.0}};
  for (double corner : {0.0, 1.0, 2.0}) {
    s_tool = end_mill(2.0, corner);
    for (const auto& p : pts) {
      const double pt[3] = {p[0], p[1], 0};
      EXPECT_FLOAT_EQ(get_tool_drop_height(pt, -50.0), brute_drop(s_tool, p[0], p[1], -50.0))
          << "corner " << corner << " at " << p[0] << ", " << p[1];
    }
  }
}

TEST_F(HeightQueryTest, CellAboveHeightScansFrontRowFirst) {
  ASSERT_TRUE(make_block(21, 21, 1.0, 5.0, 0.0, 100.0, 200.0));
  s_tool = end_mill(1.0, 0.0);
  g_work_origin[0] = 100;  // program X 0 is grid X 100
  g_work_origin[1] = 200;
  const double a[3] = {2.5, 3.5, 0}, b[3] = {8.0, 9.0, 0};
  double out[2] = {-1, -1};
  EXPECT_EQ(find_cell_above_height(a, b, 5.0, out), 0);  // strictly higher needed
  EXPECT_EQ(find_cell_above_height(a, b, 4.999, out), 1);
  EXPECT_DOUBLE_EQ(out[0], 3.0);  // column ceil(2.5), row ceil(3.5)
  EXPECT_DOUBLE_EQ(out[1], 4.0);
  // The work origin's Z and the tool's Z shift move the threshold.
  g_work_origin[2] = 1.0;
  EXPECT_EQ(find_cell_above_height(a, b, 4.5, out), 0);
  s_tool.z_shift = 2.0;
  EXPECT_EQ(find_cell_above_height(a, b, 4.5, out), 1);
  // Boxes off the lattice, a path-only run and no work give 0.
  const double off1[3] = {-50, -50, 0}, off2[3] = {-30, -40, 0};
  EXPECT_EQ(find_cell_above_height(off1, off2, -100, out), 0);
  g_run_mode = 4;
  EXPECT_EQ(find_cell_above_height(a, b, -100, out), 0);
  g_run_mode = 0;
  g_work_grid.state = WORK_NONE;
  EXPECT_EQ(find_cell_above_height(a, b, -100, out), 0);
}

TEST_F(HeightQueryTest, MaxHeightAlongMove) {
  ASSERT_TRUE(make_block(21, 21, 1.0, 0.0));
  WorkGrid& g = g_work_grid;
  g.z[10 * 21 + 15] = 8.0f;  // one spike at (15, 10)
  s_tool = end_mill(1.0, 0.0);
  g_settings.define.pitch_move = 1.0;
  // Along X over the spike: sampled every millimetre.
  const double a[3] = {2, 10, 30}, b[3] = {18, 10, 30};
  EXPECT_EQ(get_max_height_along_move(a, b), 8.0f);
  // A plunge beside the spike: both ends are the same point.
  const double p1[3] = {13.5, 10, 30}, p2[3] = {13.5, 10, -5};
  EXPECT_EQ(get_max_height_along_move(p1, p2), 0.0f);
  const double q1[3] = {14.5, 10, 30}, q2[3] = {14.5, 10, -5};
  EXPECT_EQ(get_max_height_along_move(q1, q2), 8.0f);
  // PITCH(MOVE) 0 still samples both ends.
  g_settings.define.pitch_move = 0.0;
  EXPECT_EQ(get_max_height_along_move(a, b), 0.0f);
  // Oblique: the highest cell in the widened box; beside the work the higher end.
  const double o1[3] = {10, 5, 1}, o2[3] = {16, 12, 2};
  EXPECT_EQ(get_max_height_along_move(o1, o2), 8.0f);
  const double s1[3] = {40, 40, 3}, s2[3] = {50, 60, 7};
  EXPECT_EQ(get_max_height_along_move(s1, s2), 7.0f);
  // All samples off the lattice.
  const double f1[3] = {40, 40, 3}, f2[3] = {40, 60, 7};
  EXPECT_EQ(get_max_height_along_move(f1, f2), -9999999.0f);
}

TEST_F(HeightQueryTest, ProfileZones) {
  // Ball of radius 2: height 2 - sqrt(4 - d^2).
  QueryTool ball = end_mill(2.0, 2.0);
  double h = -1;
  ASSERT_TRUE(query_tool_profile(ball, 0.0, 0, 0, 0, h));
  EXPECT_DOUBLE_EQ(h, 0.0);
  ASSERT_TRUE(query_tool_profile(ball, 3.0, 0, 0, 0, h));
  EXPECT_DOUBLE_EQ(h, 1.0);
  // Torus: radius 3, corner 1, flat inside 2.
  QueryTool torus = end_mill(3.0, 1.0);
  ASSERT_TRUE(query_tool_profile(torus, 4.0, 0, 0, 0, h));
  EXPECT_DOUBLE_EQ(h, 0.0);
  ASSERT_TRUE(query_tool_profile(torus, 2.5 * 2.5, 0, 0, 0, h));
  EXPECT_NEAR(h, 1 - std::sqrt(1 - 0.25), 1e-12);
  // Cone with a flat tip.
  QueryTool cone;
  cone.bottom_r2 = 9;
  cone.bottom_slope = 0.5;
  cone.flat_radius = 1;
  ASSERT_TRUE(query_tool_profile(cone, 0.25, 0, 0, 0, h));
  EXPECT_DOUBLE_EQ(h, 0.0);
  ASSERT_TRUE(query_tool_profile(cone, 9, 0, 0, 0, h));
  EXPECT_DOUBLE_EQ(h, 1.0);
  // Oval bottom.
  QueryTool oval;
  oval.shape = 6;
  oval.bottom_r2 = 4;
  oval.oval_a = 1;
  oval.oval_b2 = 4;
  ASSERT_TRUE(query_tool_profile(oval, 3, 0, 0, 0, h));
  EXPECT_DOUBLE_EQ(h, 0.5);
  // The neck counts only with the arbor check.
  QueryTool neck = end_mill(2.0, 0.0);
  neck.neck_r2 = 9;
  neck.envelope_r2 = 9;
  neck.neck_length = 10;
  EXPECT_FALSE(query_tool_profile(neck, 6.25, 0, 0, 0, h));
  ASSERT_TRUE(query_tool_profile(neck, 6.25, 0, 0, 1, h));
  EXPECT_DOUBLE_EQ(h, 10.0);
  // Square attachment: by |dX| and |dY|, nothing outside.
  neck.square_holder = 1;
  neck.holder_steps = 1;
  neck.holder_half_width[1] = 4;
  neck.holder_max_half_width = 4;
  neck.holder_bottom[0] = 25;
  ASSERT_TRUE(query_tool_profile(neck, 3.9 * 3.9 * 2, 3.9, 3.9, 1, h));
  EXPECT_DOUBLE_EQ(h, 25.0);
  EXPECT_FALSE(query_tool_profile(neck, 4.1 * 4.1, 4.1, 0, 1, h));
}
