// The projection and the full render shared out over the render threads:
// whatever the split, the lattice and the pixels are those of one plain pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gdi.h"
#include "records/display_options.h"
#include "settings/settings.h"
#include "render_fixture.h"
#include "shaped_work.h"
#include "view/render.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

class RenderSplitTest : public view_fixture::RenderStateTest {
 protected:
  void SetUp() override {
    RenderStateTest::SetUp();
    // Large enough that the projection and the render both go to the pool.
    ASSERT_TRUE(view_fixture::make_shaped_work(360, 300, 0.5));
  }
};

struct ViewCase {
  const char* name;
  float angle_a, angle_b;
  int32_t perspective;
  double zoom;        // times the fitted zoom
  int32_t full_detail;
  double eye;         // eye distance in mm when > 0 (a short one puts nodes behind the eye)
};

const ViewCase kViews[] = {
    {"oblique", 315, 45, 0, 1.0, 1, 0},
    {"perspective", 20, 60, 1, 1.0, 1, 0},
    {"zoomed, part outside", 100, 30, 1, 3.0, 1, 0},
    {"plan", 200, 0, 1, 1.0, 1, 0},
    {"side", 250, 90, 1, 1.0, 1, 0},
    {"steep, small", 135, 80, 1, 0.5, 1, 0},
    {"thinned lattice", 60, 40, 1, 1.0, 0, 0},
    {"eye inside the work", 290, 35, 1, 2.0, 1, 40.0},
};

void set_up(const ViewCase& c) {
  view_fixture::set_up_view(kWidth, kHeight, c.angle_a, c.angle_b, c.perspective, c.full_detail);
  if (c.eye > 0.0) g_view.eye_distance = c.eye;
  g_view.zoom *= c.zoom;
  if (!c.full_detail) {
    update_display_stride(1);
    EXPECT_GT(g_display_lattice.stride, 1) << c.name;  // lattice nodes apart in memory
  }
  project_grid();
}

// The image a render gives through a recording device context, replayed
// batch by batch: one sequential pass in painter's order.
std::vector<uint32_t> sequential_image() {
  std::vector<DrawRecord> log;
  g_view_target.offscreen = make_recording_dc(&log);
  render_offscreen_image();
  g_view_target.offscreen = make_dc(&g_view_target.surface);
  Surface replay(g_view_target.surface.width, g_view_target.surface.height);
  std::copy(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end(), replay.pixels.begin());
  DeviceContext rdc = make_dc(&replay);
  select_pen(rdc, create_pen(PS_NULL, 1, 0));
  const Rect clip = g_view_target.view_rect;
  select_clip_rect(rdc, &clip);
  for (const DrawRecord& r : log) {
    select_brush(rdc, r.brush);
    if (r.kind == DrawKind::poly_polygon)
      poly_polygon(rdc, r.points.data(), r.counts.data(), static_cast<int32_t>(r.counts.size()));
    else if (r.kind == DrawKind::polygon)
      polygon(rdc, r.points.data(), static_cast<int32_t>(r.points.size()));
    else if (r.kind == DrawKind::fill_rect)
      fill_rect(rdc, r.rect, r.brush);
  }
  return replay.pixels;
}

size_t differing_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST_F(RenderSplitTest, AnyThreadCountGivesTheSequentialImage) {
  for (const ViewCase& c : kViews) {
    set_up(c);
    const std::vector<uint32_t> sequential = sequential_image();
    size_t drawn = 0;
    const uint32_t background = g_gdi.brush_background.pixel;
    for (uint32_t p : sequential) drawn += p != background;
    EXPECT_GT(drawn, 1000u) << c.name;  // the view shows the work
    for (int32_t threads : {1, 3, 8}) {
      g_render_threads = threads;
      std::fill(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end(), 0x123456u);
      render_offscreen_image();
      EXPECT_EQ(differing_pixels(g_view_target.surface.pixels, sequential), 0u) << c.name << ", " << threads << " threads";
    }
  }
}

// Every lattice node holds what project_point gives for it, and the drawn
// range is the one the node-by-node rule finds, for each split.
TEST_F(RenderSplitTest, ProjectedLatticeEqualsPointByPointProjection) {
  const WorkGrid& g = g_work_grid;
  const DisplayLattice& l = g_display_lattice;
  for (const ViewCase& c : kViews) {
    for (int32_t threads : {1, 3, 8}) {
      set_up(c);
      g_render_threads = threads;
      std::fill(g_screen_grid, g_screen_grid + 2 * g.cell_count, int16_t{0});
      project_grid();
      const Rect view = g_view_target.view_rect;
      GridRange want{3000000, 0, 3000000, 0};
      int32_t mismatches = 0;
      for (int32_t jr = 0; jr < l.row_nodes; ++jr) {
        const int32_t f = display_node_line(jr, l.row_nodes, g.last_row);
        bool row_in_view = false;
        for (int32_t jc = 0; jc < l.column_nodes; ++jc) {
          const int32_t h = display_node_line(jc, l.column_nodes, g.last_col);
          const size_t i = static_cast<size_t>(f) * g.nx + h;
          int16_t sx, sy, bx, by;
          project_point(h * g.pitch, f * g.pitch, g.z[i], &sx, &sy);
          mismatches += g_screen_grid[i] != sx || g_screen_grid[g.cell_count + i] != sy;
          project_point(h * g.pitch, f * g.pitch, g.lowest_z, &bx, &by);
          if (g_view.tilt == 0.0) by = sy;
          if (view.left < sx && sx < view.right && sy < view.bottom && by > view.top) {
            want.first_column = std::min(want.first_column, h);
            want.last_column = std::max(want.last_column, h);
            row_in_view = true;
          }
        }
        if (row_in_view) want.first_row = std::min(want.first_row, f), want.last_row = std::max(want.last_row, f);
      }
      if (want.first_column == 3000000) want.first_column = 0;
      if (want.first_row == 3000000) want.first_row = 0;
      const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(mismatches, 0) << what;
      EXPECT_EQ(g_drawn_range.first_column, want.first_column) << what;
      EXPECT_EQ(g_drawn_range.last_column, want.last_column) << what;
      EXPECT_EQ(g_drawn_range.first_row, want.first_row) << what;
      EXPECT_EQ(g_drawn_range.last_row, want.last_row) << what;
    }
  }
}

// A zoom-in reprojects only the nodes near the previous range; the image is
// the one a fresh projection gives, for each split.
TEST_F(RenderSplitTest, ZoomInWithTheKeptProjectionGivesTheFreshImage) {
  for (int32_t threads : {1, 3, 8}) {
    g_render_threads = threads;
    view_fixture::set_up_view(kWidth, kHeight, 315, 45, 1, 1);
    g_view.zoom *= 2.5;
    project_grid();
    render_offscreen_image();
    const std::vector<uint32_t> fresh = g_view_target.surface.pixels;
    g_view.zoom /= 1.5;
    project_grid();
    g_view.zoom *= 1.5;
    g_view_zoomed_in = 1;
    project_grid();
    render_offscreen_image();
    EXPECT_EQ(differing_pixels(g_view_target.surface.pixels, fresh), 0u) << threads << " threads";
  }
}

}  // namespace
