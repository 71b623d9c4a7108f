// The display lattice and the full render of the work into the off-screen
// image: a decimated lattice of grid nodes, each display cell split into two
// shaded triangles, painted far to near.
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "records/display_lattice.h"

struct GridRange {
  int32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;
};
extern GridRange g_drawn_range;  // nodes found in view by the last project_grid

// Loop bounds in display-cell indices, each pair in its walk direction.
struct DrawnRangeSteps {
  int32_t column_start = 0, column_end = 0, row_start = 0, row_end = 0;
};
extern DrawnRangeSteps g_drawn_range_steps;

// Screen X, Y of the grid's bottom corners at lowest_z: (0, 0), (0, last row),
// (last column, 0), (last column, last row).
extern int16_t g_base_corners[4][2];
extern int32_t g_poly_counts[96];
extern int32_t g_base_shade;  // brightness of a level facet

extern int32_t g_render_request;      // the next paint re-renders the off-screen image
extern int32_t g_status_redraw;       // the next paint redraws the status panels
extern int32_t g_view_moved;
extern int32_t g_view_zoomed_in;
extern int32_t g_view_zoomed_out;
extern int32_t g_rendered_stride;
extern int32_t g_rendered_mesh_mode;
extern int32_t g_first_paint_done;

// The off-screen image and the view area, both in the main window's client
// coordinates. The shell makes the surface (desktop-sized) and keeps the
// view rectangle current.
struct ViewTarget {
  Surface surface;
  DeviceContext offscreen;  // drawing state of the off-screen image
  Rect view_rect{};         // the view area: right of the status column, below the top row
};
extern ViewTarget g_view_target;
// Makes the off-screen surface w x h (at least the client size) and points
// the off-screen DC at it.
void init_view_target(int32_t width, int32_t height);
void set_view_rect(const Rect& r);
// Grows the off-screen surface to cover a client area of w x h (a window
// larger than the desktop it was made for), keeping its pixels.
void grow_view_target(int32_t width, int32_t height);

// What the render draws from the overlay modules; unset hooks draw nothing.
struct RenderHooks {
  void (*draw_difference_lines)(DeviceContext& dc) = nullptr;
  void (*draw_tool_on_view)() = nullptr;
  void (*draw_axis_triad)() = nullptr;
  void (*play_tool_change_sound)() = nullptr;  // synchronous
};
extern RenderHooks g_render_hooks;

// Worker threads of the full render: 0 chooses by the processor count.
extern int32_t g_render_threads;

void update_display_stride(int32_t mode);
void project_grid();
void update_drawn_range_steps();
void compute_facet_brightness(const float normal[3], int32_t* shade);
void compute_cell_colors(int32_t column, int32_t column_step, int32_t row, int32_t row_step, int32_t index[2],
                         float* facing1, float* facing2);
void paint_main_view(WindowHandle window);
void render_work_grid(int32_t nx, int32_t ny, int64_t cell_count, int32_t last_column, int32_t last_row);
void render_work_block();
void render_mesh();
void render_grid_cell(DeviceContext& dc, int32_t column, int32_t column_step, int32_t row, int32_t row_step);
// Repaints the shaded grid inside box (view pixels) on dc as the full render
// paints it there: background, the cells touching the box in painter's order,
// the near walls, all clipped to the box. Returns 0, drawing nothing, when the
// work is not drawn as a shaded grid (no grid, a block, the mesh display).
int32_t render_work_region(DeviceContext& dc, const Rect& box);
// Grows *reach (inclusive pixel bounds) over every drawn display cell that
// has a corner inside box (inclusive bounds): a node that moved into or out
// of box reshapes those cells to their far corners. Returns 0 when the work
// is not drawn as a shaded grid.
int32_t reach_of_changed_cells(const Rect& box, Rect* reach);
// Re-renders the off-screen image as a paint would (no window involved):
// the work grid, block or nothing by the work state.
void render_offscreen_image();

// How far around a changed box the partial redraw must repaint: a moved
// lattice node reshapes the triangles of a whole display cell, so one grid
// cell is not enough; ceil(stride * zoom * pitch) + 1 pixels.
int32_t dirty_redraw_margin();

// Screen node of lattice node (display column jc, display row jr).
int32_t display_node_line(int32_t node, int32_t node_count, int32_t last_line);

void reset_render_state();
