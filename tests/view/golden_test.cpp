// Golden images of a small shaped work. The rasterizer is deterministic, so
// the images compare exactly. VOXMIL_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "png_pixels.h"
#include "shaped_work.h"
#include "records/display_options.h"
#include "view/png_export.h"

namespace {

struct Golden {
  const char* name;
  float a, b;
  int perspective;
  int full;
  double light_azimuth, light_tilt;
};

class GoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, RenderMatches) {
  const Golden& c = GetParam();
  reset_display_options();
  g_render_threads = 0;
  ASSERT_TRUE(view_fixture::make_shaped_work(24, 18, 1.0));
  constexpr int W = 96, H = 72;
  view_fixture::set_up_view(W, H, c.a, c.b, c.perspective, c.full);
  g_view.light_azimuth = c.light_azimuth;
  g_view.light_tilt = c.light_tilt;
  update_light_direction(1);
  render_offscreen_image();
  const std::string golden = std::string(VOXMIL_TEST_DATA) + "/golden/" + c.name + ".png";
  const char* update = std::getenv("VOXMIL_UPDATE_GOLDEN");
  if (update && std::strcmp(update, "1") == 0) {
    ASSERT_EQ(save_window_area_png(golden.c_str(), g_view_target.offscreen, 0, 0, W, H), 1);
    GTEST_SKIP() << "rewrote " << golden;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> want;
  ASSERT_TRUE(png_pixels::read_rgb(golden, w, h, want)) << golden;
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  int differing = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = g_view_target.surface.row(y)[x];
      const uint8_t* q = &want[static_cast<size_t>((y * W + x) * 3)];
      differing += q[0] != ((p >> 16) & 255) || q[1] != ((p >> 8) & 255) || q[2] != (p & 255);
    }
  if (differing) {
    const std::string actual = std::string(VOXMIL_BINARY_DIR) + "/" + c.name + ".actual.png";
    save_window_area_png(actual.c_str(), g_view_target.offscreen, 0, 0, W, H);
    ADD_FAILURE() << differing << " pixels differ; the render is in " << actual;
  }
  reset_work_grid();
}

INSTANTIATE_TEST_SUITE_P(
    Views, GoldenTest,
    ::testing::Values(Golden{"plan", 0, 0, 0, 1, 200, 40}, Golden{"tilted", 315, 45, 0, 0, 0, 0},
                      Golden{"perspective", 30, 60, 1, 1, 120, 30}, Golden{"side", 90, 90, 1, 1, 0, 0}),
    [](const ::testing::TestParamInfo<Golden>& i) { return std::string(i.param.name); });

}  // namespace

#include <unistd.h>

#include "workmodel/dmf_file.h"

namespace {

// A work saved and loaded again renders as it did before.
TEST(RenderWorkFile, LoadedWorkRendersLikeTheOriginal) {
  reset_display_options();
  ASSERT_TRUE(view_fixture::make_shaped_work(30, 24, 0.5));
  // Heights only: which attribute layers a file keeps is the work file's business.
  std::fill(g_work_grid.attr, g_work_grid.attr + g_work_grid.cell_count, uint8_t{0});
  view_fixture::set_up_view(120, 90, 315, 45, 0, 1);
  render_offscreen_image();
  const std::vector<uint32_t> before = g_view_target.surface.pixels;
  const std::string path = std::string(VOXMIL_BINARY_DIR) + "/view_work_" + std::to_string(getpid()) + ".dmf";
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  std::vector<float> z0(g_work_grid.z, g_work_grid.z + g_work_grid.cell_count);
  const double top0 = g_work_grid.top_z, low0 = g_work_grid.lowest_z, ox = g_work_grid.origin_x;
  reset_work_grid();
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_EQ(std::vector<float>(g_work_grid.z, g_work_grid.z + g_work_grid.cell_count), z0);
  EXPECT_EQ(g_work_grid.top_z, top0);
  EXPECT_EQ(g_work_grid.lowest_z, low0);
  EXPECT_EQ(g_work_grid.origin_x, ox);
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
  view_fixture::set_up_view(120, 90, 315, 45, 0, 1);
  render_offscreen_image();
  EXPECT_EQ(g_view_target.surface.pixels, before);
  std::remove(path.c_str());
  reset_work_grid();
}

}  // namespace

#include <sys/wait.h>

#include <filesystem>

namespace {

// The render driver writes a PNG of a generated work.
TEST(RenderWorkDriver, WritesAPngOfASampleWork) {
  const std::string driver = std::string(VOXMIL_BINARY_DIR) + "/tests/render_work";
  if (!std::filesystem::exists(driver)) GTEST_SKIP() << "driver not built";
  const std::string out = std::string(VOXMIL_BINARY_DIR) + "/render_work_" + std::to_string(getpid()) + ".png";
  const std::string cmd = "'" + driver + "' '" + out + "' --grid 60 40 0.5 --size 160 120 --angles 30 60 --perspective";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(png_pixels::read_rgb(out, w, h, rgb));
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  size_t coloured = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) coloured += !(rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255);
  EXPECT_GT(coloured, rgb.size() / 3 / 4);  // the work covers a good part of the view
  std::remove(out.c_str());
  // A bad option is refused with a message and no file.
  const int bad = std::system(("'" + driver + "' '" + out + "' --size 0 10 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(bad) && WEXITSTATUS(bad) == 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace

#include <map>

namespace {

// The golden images are recordings; this pins the shading rule they rest on.
// In the plan view (eye straight above, view direction (0, 0, 1)) with the
// light at azimuth 200 and tilt 40, the light vector is
// (sin 40 cos 200, sin 40 sin 200, cos 40) = (-0.6040, -0.2198, 0.7660). A level
// facet starts at trunc(24.5 * 1) = 24; its reflection R = 2N - L =
// (0.6040, 0.2198, 1.2340) has t = R.z = 1.2340 and |R| = 1.3914, so
// s = 0.8869 and the highlight adds 25 * s^8 = 9.57: shade trunc(33.57) = 33.
// Shades 25..49 run from the colour to white: x + (33 - 25) / 24 * (255 - x).
// The level top of the block is the largest level area, so its colour is the
// most frequent one in the view.
TEST(GoldenDerived, PlanViewLevelTopHasTheDerivedShade) {
  reset_display_options();
  g_render_threads = 0;
  ASSERT_TRUE(view_fixture::make_shaped_work(24, 18, 1.0));
  constexpr int W = 96, H = 72;
  view_fixture::set_up_view(W, H, 0, 0, 0, 1);
  g_view.light_azimuth = 200;
  g_view.light_tilt = 40;
  update_light_direction(1);
  render_offscreen_image();
  std::map<uint32_t, int> counts;
  const uint32_t background = color_to_pixel(g_colors.background_color);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = g_view_target.surface.row(y)[x] & 0xFFFFFFu;
      if (p != (background & 0xFFFFFFu)) ++counts[p];
    }
  ASSERT_FALSE(counts.empty());
  uint32_t most = 0;
  int best = -1;
  for (const auto& [p, n] : counts)
    if (n > best) best = n, most = p;
  // The fixture's level plane lies below its dome and step: a floor, drawn
  // with the darker half of the level shade 33 (shade 16).
  const ColorRef work = g_colors.work_color;
  auto channel = [](int x) { return static_cast<uint32_t>(0.4 * x + 0.024 * (33 / 2) * x); };
  const uint32_t r = channel(work & 255), g = channel((work >> 8) & 255), b = channel((work >> 16) & 255);
  EXPECT_EQ(most, (r << 16) | (g << 8) | b) << std::hex << "most frequent 0x" << most;
  reset_work_grid();
}

}  // namespace
