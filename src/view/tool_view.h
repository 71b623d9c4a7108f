// The current tool as a wire model on the view: its side profile revolved
// into rings of 36 points, joined by meridians, with the square attachment
// drawn as boxes. Drawn on the window only, so it moves without a re-render.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "tables/tool_table.h"

constexpr int32_t TOOL_MESH_MAX_RINGS = 47;
constexpr int32_t TOOL_MESH_RING_POINTS = 36;
constexpr int32_t TOOL_MESH_MAX_BOXES = 5;

struct ToolMesh {
  double ring_radius[TOOL_MESH_MAX_RINGS] = {};
  double ring_height[TOOL_MESH_MAX_RINGS] = {};  // above the tool tip
  // Ring point offsets from the tool axis, point i = ring i / 36, j = i % 36.
  std::vector<double> ring_x, ring_y;
  // Projected ring points: X of point i at i, Y at screen_y_offset + i.
  std::vector<int16_t> screen;
  int32_t ring_count = 0;
  int32_t points_per_ring = TOOL_MESH_RING_POINTS;
  int32_t screen_y_offset = 0;
  int32_t shank_ring = 0;   // first ring above the cutting part
  int32_t holder_ring = 0;  // first ring of the stick-out or arbor part
  // Projected corners per attachment step: four bottom, four top, each
  // (-w,-w), (+w,-w), (+w,+w), (-w,+w).
  int32_t holder_box[TOOL_MESH_MAX_BOXES][8][2] = {};
  int32_t holder_box_count = 0;
  int32_t tip[2] = {0, 0};  // the projected tool tip
};

extern ToolMesh g_tool_mesh;

void alloc_tool_mesh();
void free_tool_mesh();
// Rings from the current tool (g_current_tool) and the given arbor.
void build_tool_mesh(ArborRecord arbor);
// The side profile alone (ring radii and heights, shank and holder rings)
// into m; the ring points are filled only when m has its buffers.
void build_tool_profile(ToolMesh& m, const ArborRecord& arbor);
// position: the tool's control point in program coordinates.
void project_tool_mesh(const double position[3]);
void draw_tool_on_view(DeviceContext& dc);
void compute_tool_screen_box();
// Erases the previous tool image from the off-screen image and draws the
// tool at its new place.
void move_tool_image(DeviceContext& window_dc, const DeviceContext& offscreen_dc, const double position[3]);

// Installs the render and table hooks of the tool display (done at start-up;
// tests that reset the hook records call it again).
void install_tool_view_hooks();
void reset_tool_view();
