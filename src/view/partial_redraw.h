// The partial redraw that follows the cut, and the overlays drawn on the
// window only (never kept in the off-screen image).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cutter.h"
#include "platform/gdi.h"

// View pixels; empty when max < min (minima 999999, maxima -999999). The
// cutters grow the same record, so the two share one type.
using ScreenBox = ChangedBox;

// What the cutters changed since the engine last reset it (the engine owns
// the storage; this is its name on the view side).
extern ScreenBox& g_dirty_rect;
extern ScreenBox g_tool_screen_box;  // window area of the drawn tool image
extern int32_t g_hide_rapid_paths;   // Shift at the run's start: rapid moves leave no path

inline bool screen_box_empty(const ScreenBox& b) { return b.max_x < b.min_x || b.max_y < b.min_y; }

// Repaints the display cells inside g_dirty_rect on dc (the off-screen DC,
// or the window DC of g_paint) and, from the off-screen image, copies the
// area to the window (only_grow 0) or merges it into g_tool_screen_box for
// the tool move to copy (only_grow 1).
void redraw_dirty_region(DeviceContext& dc, int32_t only_grow);
// The repaint reaches beyond the cells that moved over the end edges of the
// near walls whose end tops moved since a repaint last drew the walls: such
// an edge changes down to its bottom corner. Grows *reach (inclusive pixel
// bounds) over them; 1 when there are any (the render defines it).
int32_t reach_of_moved_wall_ends(Rect* reach);

// sign 0 both kinds, +1 where the work is above the basic model, -1 below.
int32_t draw_difference_lines(DeviceContext& dc, int32_t sign);

void arc_point_in_plane(const double centre[3], const double u[3], const double v[3], const double axis[3],
                        double radius, double cos_a, double sin_a, double t, double out[3]);
// The arc's centre moved along its axis to the level of the point from:
// the base arc_point_in_plane rises from, for an arc whose start does not lie
// at its centre's level (its start moved by a compensation corner on a
// sloped line).
void arc_centre_at_level_of(const double centre[3], const double from[3], const double axis[3], double out[3]);

// The current motion's path on the window DC of g_paint, with the three pens
// of one path colour.
void draw_block_path(const Pen& solid, const Pen& dotted, const Pen& dash_dot);
// Segments of the last arc drawn by draw_block_path.
extern int32_t g_last_arc_segments;

// The cut path a run shows, kept in the off-screen image too: the strokes
// (lines and polylines) drawn on the window are drawn into the image, and
// the partial redraw, which paints cells over them, draws the ones that
// meet its box again. So every restore of the window from the image shows
// the path of the blocks cut so far, until a full render of the image,
// which forgets them.
struct KeptStroke {
  Pen pen;
  std::vector<Point> points;
  Rect bounds;  // the points' extent, edges included
};
extern std::vector<KeptStroke> g_kept_path;
// Set while a run renders the view it drew its path in again (the end of a
// result run, Tab, SYNC DISPLAY): the full render draws the kept path over
// the new image instead of forgetting it.
extern int32_t g_keep_path_through_render;
// Keeps the line and polyline records of a drawing and draws them into dc.
void keep_path_strokes(DeviceContext& dc, const std::vector<DrawRecord>& drawn);
void forget_kept_path();
// The kept strokes from the first'th on, drawn into dc inside box.
void draw_kept_strokes(DeviceContext& dc, const Rect& box, size_t first);

void draw_basic_axes(DeviceContext& dc);
void draw_axis_triad(DeviceContext& dc);

// Axis triad geometry of the last draw (window pixels): base, axis ends and
// whether each letter was drawn.
struct AxisTriad {
  Point base{};
  Point end[3]{};
  bool letter_drawn[3]{};
};
extern AxisTriad g_axis_triad;

void reset_partial_redraw();

// Fills the render, view and table hooks of the overlays, the tool display
// and picking. Run at start-up; tests that reset those records run it again.
void install_view_overlay_hooks();
