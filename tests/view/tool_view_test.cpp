// The tool wire model: rings from the tool profile, projection, drawing and
// the move that restores the area under the old image.
#include <gtest/gtest.h>

#include <cmath>

#include "nc/motion.h"
#include "shaped_work.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/table_hooks.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/tool_view.h"

namespace {

class ToolViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_current_tool();
    reset_tool_view();
    reset_partial_redraw();
    g_machine.attachment_count = 0;
    reset_work_grid();
    g_work_grid.pitch = 1.0;
    reset_colors();
    create_gdi_resources(nullptr);
  }
  void TearDown() override {
    reset_current_tool();
    reset_tool_view();
    g_machine.attachment_count = 0;
    reset_work_grid();
  }
};

// A ball end mill of diameter 10, flute 20, as its envelope describes it.
void make_ball() {
  CurrentTool& c = g_current_tool;
  c.tool.defined = 1;
  c.tool.shape = TOOL_BALL;
  c.tool.diameter = 10;
  c.tool.corner_radius = 5;
  c.tool.flute_length = 20;
  c.bottom_radius = 0;
  c.corner_end_radius = 5;
  c.corner_r = 5;
  c.corner_r2 = 25;
  c.corner_centre_height = 5;
  c.corner_centre_offset = 0;
  c.cutting_radius = 5;
  c.outer_radius = 5;
}

void make_flat() {
  CurrentTool& c = g_current_tool;
  c.tool.defined = 1;
  c.tool.shape = TOOL_FLAT;
  c.tool.diameter = 6;
  c.tool.flute_length = 12;
  c.bottom_radius = 3;
  c.corner_end_radius = 3;
  c.cutting_radius = 3;
  c.outer_radius = 3;
}

// The grid origin at the middle of a 200 x 200 view.
void look_at_origin(double zoom, float a, float b, int32_t perspective) {
  g_view.origin[0] = g_view.origin[1] = 100.5;
  g_view.centre[0] = g_view.centre[1] = g_view.centre[2] = 0;
  g_view.zoom = zoom;
  g_view.angle_a = a;
  g_view.angle_b = b;
  g_view.perspective = perspective;
  update_view_rotation();
}

struct Ring {
  double r, h;
};

void expect_rings(const std::vector<Ring>& want) {
  const ToolMesh& m = g_tool_mesh;
  ASSERT_EQ(m.ring_count, static_cast<int32_t>(want.size()));
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(m.ring_radius[k], want[k].r, 1e-9) << "ring " << k;
    EXPECT_NEAR(m.ring_height[k], want[k].h, 1e-9) << "ring " << k;
  }
  EXPECT_EQ(m.screen_y_offset, 36 * m.ring_count);
}

TEST_F(ToolViewTest, BallEndMillRings) {
  make_ball();
  build_tool_mesh(g_current_tool.arbor);
  auto h = [](double r) { return 5.0 - std::sqrt(25.0 - r * r); };
  // Tip, five corner samples (5 mm at pitch 1), the flute, the shank at 6 x radius.
  expect_rings({{0, 0}, {1, h(1)}, {2, h(2)}, {3, h(3)}, {4, h(4)}, {5, 5}, {5, 20}, {5, 30}});
  EXPECT_EQ(g_tool_mesh.shank_ring, 7);
  EXPECT_EQ(g_tool_mesh.holder_ring, 7);
  // Ring points at 10-degree steps: point 9 of ring 3 is at 90 degrees.
  EXPECT_NEAR(g_tool_mesh.ring_x[3 * 36 + 9], 0.0, 1e-12);
  EXPECT_NEAR(g_tool_mesh.ring_y[3 * 36 + 9], 3.0, 1e-12);
  EXPECT_NEAR(g_tool_mesh.ring_x[3 * 36 + 18], -3.0, 1e-12);
}

TEST_F(ToolViewTest, FlatEndMillRingsByLengthRecord) {
  struct Case {
    int32_t type;
    float protrusion;
    std::vector<Ring> rings;
  } cases[] = {
      {LENGTH_NONE, 0, {{0, 0}, {3, 0}, {3, 12}, {3, 18}}},
      {LENGTH_1, 25, {{0, 0}, {3, 0}, {3, 12}, {3, 25}}},
      {LENGTH_1, 12, {{0, 0}, {3, 0}, {3, 12}}},  // protrusion not above the flute: no top ring
  };
  for (const Case& k : cases) {
    reset_current_tool();
    make_flat();
    g_current_tool.length.type = k.type;
    g_current_tool.length.protrusion = k.protrusion;
    build_tool_mesh(g_current_tool.arbor);
    SCOPED_TRACE(k.type * 100 + k.protrusion);
    expect_rings(k.rings);
  }
}

TEST_F(ToolViewTest, PlanViewBoxIsASquareAroundTheTip) {
  make_flat();
  set_view_rect({0, 0, 200, 200});
  g_view.origin[0] = 100.5;
  g_view.origin[1] = 100.5;
  g_view.centre[0] = g_view.centre[1] = g_view.centre[2] = 0;
  g_view.zoom = 4;
  g_view.angle_a = 0;
  g_view.angle_b = 0;
  update_view_rotation();
  build_tool_mesh(g_current_tool.arbor);
  const double p[3] = {0, 0, 0};
  project_tool_mesh(p);
  std::vector<DrawRecord> log;
  DeviceContext dc = make_recording_dc(&log);
  draw_tool_on_view(dc);
  EXPECT_EQ(g_tool_screen_box.min_x, 100 - 12);
  EXPECT_EQ(g_tool_screen_box.max_x, 100 + 12);
  EXPECT_EQ(g_tool_screen_box.min_y, 100 - 12);
  EXPECT_EQ(g_tool_screen_box.max_y, 100 + 12);
  int32_t circles = 0, lines = 0;
  for (const DrawRecord& r : log) {
    circles += r.kind == DrawKind::ellipse;
    lines += r.kind == DrawKind::line;
  }
  EXPECT_EQ(circles, 1);      // the top of the cutting part
  EXPECT_EQ(lines, 3 * 36);   // meridians between four rings
}

TEST_F(ToolViewTest, AttachmentBoxesNeedMachineAttachments) {
  make_flat();
  CurrentTool& c = g_current_tool;
  c.length.type = LENGTH_1;
  c.length.protrusion = 30;
  c.attachment.square = 1;
  c.attachment.steps = 1;
  c.attachment.width[0] = 40;
  c.attachment.height[0] = 20;
  set_view_rect({0, 0, 300, 300});
  g_view.origin[0] = g_view.origin[1] = 150.5;
  g_view.centre[0] = g_view.centre[1] = g_view.centre[2] = 0;
  g_view.zoom = 2;
  g_view.angle_a = 30;
  g_view.angle_b = 60;
  g_view.perspective = 0;
  update_view_rotation();
  build_tool_mesh(c.arbor);
  const double p[3] = {0, 0, 0};
  for (int32_t machine_attachments : {0, 1}) {
    g_machine.attachment_count = machine_attachments;
    project_tool_mesh(p);
    std::vector<DrawRecord> log;
    DeviceContext dc = make_recording_dc(&log);
    draw_tool_on_view(dc);
    int32_t box_lines = 0;
    for (const DrawRecord& r : log) box_lines += r.pen == g_gdi.pen_attachment && r.kind != DrawKind::ellipse;
    EXPECT_EQ(box_lines, machine_attachments ? 6 : 0);  // two squares, four edges
    EXPECT_EQ(g_tool_mesh.holder_box_count, machine_attachments);
  }
  // The box's top corner is 40 mm wide at 30 + 20 mm.
  int32_t sx, sy;
  project_point_long(20, 20, 50, &sx, &sy);
  EXPECT_EQ(g_tool_mesh.holder_box[0][6][0], sx);
  EXPECT_EQ(g_tool_mesh.holder_box[0][6][1], sy);
}

TEST_F(ToolViewTest, MoveRestoresTheOldAreaAndDrawsAtTheNewPlace) {
  set_view_rect({0, 0, 200, 200});
  Surface off(200, 200, 0x00445566), win(200, 200, 0x00445566);
  DeviceContext odc = make_dc(&off), wdc = make_dc(&win);
  const double p1[3] = {0, 0, 0}, p2[3] = {20, 0, 0};
  // No tool: the window stays as it is.
  move_tool_image(wdc, odc, p1);
  EXPECT_EQ(win.pixels, off.pixels);

  make_flat();
  look_at_origin(3, 0, 45, 0);
  build_tool_mesh(g_current_tool.arbor);
  move_tool_image(wdc, odc, p1);
  const ScreenBox first = g_tool_screen_box;
  EXPECT_NE(win.pixels, off.pixels);
  move_tool_image(wdc, odc, p2);
  // Nothing of the first image is left outside the second one.
  const ScreenBox& second = g_tool_screen_box;
  for (int32_t y = first.min_y; y <= first.max_y; ++y)
    for (int32_t x = first.min_x; x <= first.max_x; ++x) {
      if (x >= second.min_x && x <= second.max_x && y >= second.min_y && y <= second.max_y) continue;
      ASSERT_EQ(win.row(y)[x], 0x00445566u) << x << "," << y;
    }
  EXPECT_GT(second.min_x, first.min_x + 50);
}

// After a run of moves, small (under a pixel) and large, over a patterned
// work image, the window shows that image with one tool, drawn at the last
// place: nothing of an earlier image is left anywhere.
TEST_F(ToolViewTest, MovesLeaveOneToolAtTheLastPlace) {
  set_view_rect({10, 10, 190, 190});
  Surface off(200, 200);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 200; ++x) off.row(y)[x] = static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) * 0x010101u;
  Surface win = off;
  DeviceContext odc = make_dc(&off), wdc = make_dc(&win);
  make_ball();
  g_view.eye_distance = 400;
  look_at_origin(2.5, 315, 45, 1);
  build_tool_mesh(g_current_tool.arbor);
  double p[3] = {-30, 10, 0};
  for (int i = 0; i < 40; ++i) {
    p[0] += i < 30 ? 0.13 : 9.0;
    p[1] -= i < 30 ? 0.05 : 4.0;
    p[2] = std::sin(i * 0.3) * 3.0;
    move_tool_image(wdc, odc, p);
  }
  Surface want = off;
  DeviceContext want_dc = make_dc(&want);
  project_tool_mesh(p);
  draw_tool_on_view(want_dc);
  int32_t diffs = 0;
  for (size_t i = 0; i < want.pixels.size(); ++i) diffs += win.pixels[i] != want.pixels[i];
  EXPECT_EQ(diffs, 0);
  EXPECT_NE(want.pixels, off.pixels);
}

TEST_F(ToolViewTest, HooksRebuildTheMeshOfTheCurrentTool) {
  install_view_overlay_hooks();
  make_ball();
  ASSERT_NE(g_table_hooks.update_tool_display, nullptr);
  g_table_hooks.update_tool_display(0);
  EXPECT_EQ(g_tool_mesh.ring_count, 8);
  // In the tool's-pen colour mode the tool-top pen follows the tool's pen.
  g_tool_top_color_mode = 0;
  g_colors.pen_color[2] = rgb_color(200, 10, 10);
  g_current_tool.pen = 3;
  g_table_hooks.update_tool_display(3);
  EXPECT_EQ(g_gdi.pen_tool_top.color, rgb_color(200, 10, 10));
  reset_display_options();
  reset_current_tool();
  make_flat();
  g_table_hooks.rebuild_tool_meshes();
  EXPECT_EQ(g_tool_mesh.ring_count, 4);
}

}  // namespace
