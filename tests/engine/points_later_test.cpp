// Screen points left for later: a run that draws once per frame lets the
// cutters note the cells they lower instead of projecting each one (and take
// the rows passes, which leave alone what the step before handled). The
// heights and each step's findings are those of projecting cell by cell,
// each step's box holds the box projecting cell by cell gives, and once the
// pending points are projected the screen grid is the same point for point.
#include <algorithm>
#include <string>

#include "engine_fixture.h"
#include "records/display_lattice.h"
#include "records/view_state.h"
#include "view/view_state.h"
#include "workmodel/screen_points.h"

using namespace enginetest;

namespace {

struct View {
  const char* name;
  double rotation, tilt;
  int32_t perspective;
  double eye_distance;
};

void set_view(const View& v) {
  reset_view_state();
  g_view.angle_a = static_cast<float>(v.rotation);
  g_view.angle_b = static_cast<float>(v.tilt);
  g_view.perspective = v.perspective;
  g_view.zoom = 9.0;
  g_view.centre[0] = 15.0;
  g_view.centre[1] = 10.0;
  g_view.centre[2] = 8.0;
  g_view.origin[0] = 400.0;
  g_view.origin[1] = 300.0;
  g_view.eye_distance = v.eye_distance;
  update_view_rotation();
}

struct CutRun {
  std::vector<float> z;
  std::vector<int16_t> screen;
  std::vector<ChangedBox> boxes;  // per step
  std::vector<StepResult> results;
};

class PointsLaterTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    g_points_left_for_later = 0;
    forget_pending_points();
    g_screen_grid = nullptr;
    g_display_lattice = DisplayLattice();
    reset_all();
  }
};

// Two moves into a 30 x 20 block: a ramp down along a diagonal and a row
// back along X, in steps of 0.3 mm, every point projected at the start.
CutRun cut_moves(const Envelope& tool, int32_t stride, bool later) {
  Work w(30, 20, 0.25, 10.0f);
  CutRun r;
  r.screen.assign(2 * w.z.size(), 0);
  for (int32_t row = 0; row < w.ny; ++row)
    for (int32_t col = 0; col < w.nx; ++col) {
      const size_t i = static_cast<size_t>(row) * w.nx + col;
      project_point(col * w.pitch, row * w.pitch, w.z[i], &r.screen[i], &r.screen[i + w.z.size()]);
    }
  g_screen_grid = r.screen.data();
  g_display_lattice.stride = stride;
  use_tool(tool);
  g_points_left_for_later = later ? 1 : 0;
  StepLog log;
  cut_line(w, {3, 3, 11}, {24, 16, 7.5}, 0.3, &log);
  cut_line(w, {24, 16, 7.5}, {4, 15.3, 8.2}, 0.3, &log);
  r.boxes = log.boxes;
  r.results = log.results;
  g_points_left_for_later = 0;
  project_pending_points();
  EXPECT_FALSE(points_pending());
  r.z = w.z;
  g_screen_grid = nullptr;
  return r;
}

TEST_F(PointsLaterTest, PointsProjectedAtTheFrameAreThoseOfEveryStepAndTheBoxesHoldTheirs) {
  const View views[] = {
      {"plan", 30.0, 0.0, 0, 0.0},
      {"side", 30.0, 90.0, 0, 0.0},
      {"parallel", 315.0, 45.0, 0, 0.0},
      {"perspective", 330.0, 60.0, 1, 200.0},
      // The eye inside the block: the corners of a step's cells bound
      // nothing, and the points are projected at once.
      {"eye in the block", 30.0, 50.0, 1, 4.0},
  };
  const std::pair<const char*, Envelope> tools[] = {
      {"ball", ball_tool(6)}, {"flat", flat_tool(4)}, {"bull nose", plain_tool(6, 1, 30)}};
  for (const View& v : views) {
    for (const auto& [tool_name, tool] : tools) {
      for (int32_t stride : {1, 3}) {
        const std::string what = std::string(v.name) + ", " + tool_name + ", stride " + std::to_string(stride);
        SCOPED_TRACE(what);
        set_view(v);
        const CutRun each = cut_moves(tool, stride, false);
        const CutRun later = cut_moves(tool, stride, true);
        ASSERT_EQ(later.z, each.z);
        ASSERT_NE(std::count(each.z.begin(), each.z.end(), 10.0f), static_cast<ptrdiff_t>(each.z.size()));
        EXPECT_EQ(later.screen, each.screen);
        ASSERT_EQ(later.boxes.size(), each.boxes.size());
        size_t cut_steps = 0;
        for (size_t i = 0; i < each.boxes.size(); ++i) {
          const ChangedBox& a = each.boxes[i];
          const ChangedBox& b = later.boxes[i];
          // Each step finds what it found cut cell by cell, also where it
          // leaves alone what the step before handled.
          EXPECT_EQ(later.results[i].cut, each.results[i].cut) << "step " << i;
          EXPECT_EQ(later.results[i].cut_side, each.results[i].cut_side) << "step " << i;
          if (a.min_x > a.max_x) continue;
          ++cut_steps;
          EXPECT_TRUE(b.min_x <= a.min_x && b.min_y <= a.min_y && b.max_x >= a.max_x && b.max_y >= a.max_y)
              << "step " << i << ": box " << b.min_x << "," << b.min_y << " - " << b.max_x << "," << b.max_y
              << " does not hold " << a.min_x << "," << a.min_y << " - " << a.max_x << "," << a.max_y;
        }
        EXPECT_GT(cut_steps, 50u);
      }
    }
  }
}

}  // namespace
