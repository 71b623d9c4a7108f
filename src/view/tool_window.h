// The painter of the tool display window: the spindle tool's side profile
// fitted into a rectangle with its dimensions, the window title and the strip
// of magazine pots around the prepared tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "tables/tool_table.h"

constexpr int32_t TOOL_WINDOW_POTS = 11;
constexpr int32_t TOOL_WINDOW_READY_POT = 5;

extern Rect g_tool_window_rect;               // the large profile; dimensions to its right
extern Rect g_pot_rects[TOOL_WINDOW_POTS];    // index 5 is the prepared tool
extern int32_t g_tool_view_zoom;              // 0 whole tool, 1 cutting part + protrusion, 2 cutting part
extern int32_t g_tool_display_option;         // the window's option flag, cleared when a tool table is read

// The 19 built-in dimension labels.
extern const char* const kDimensionLabels[19];
// The labels drawn: the built-in ones in both languages, so that a table
// read in either shows its rows under the same names.
extern const char* g_tool_dimension_labels[19];

// What the painter needs from the window procedure; unset: no window.
struct ToolWindowHooks {
  WindowHandle (*window)() = nullptr;
  // A drawing context to paint through instead of the window's own (tests).
  DeviceContext* (*paint_dc)() = nullptr;
};
extern ToolWindowHooks g_tool_window_hooks;

// Mode 1 or 3 repaints the large profile and the dimensions too; any other
// mode only the pot strip.
void paint_tool_window(int32_t mode);
int32_t draw_tool_profile(DeviceContext& dc, const Rect& rect, int32_t tool, const ToolRecord& t,
                          const ToolLengthRecord& len, const ArborRecord& arbor, double shift, const Pen& pen);
void draw_tool_dimensions(DeviceContext& dc, const Rect& rect, int32_t tool, const ToolRecord& t,
                          const ToolLengthRecord& len, const ArborRecord& arbor);
void draw_dimension_text(DeviceContext& dc, int32_t label, Rect& row, double value);
void get_tool_type_name(const ToolRecord& t, std::string& name);
// The window title of the spindle tool.
std::string tool_window_title(int32_t tool, const ToolRecord& t, const ArborRecord& arbor);
// The tool shown in pot i (0..10) around the prepared tool, in 1..pot_count.
int32_t pot_tool_number(int32_t next_tool, int32_t pot, int32_t pot_count);

// Profile points as pixel offsets from the base point (x right, y up), from
// the current tool; consecutive equal points are dropped.
void make_corner_arc_points(double R, std::vector<Point>& out, double scale);
void make_concave_arc_points(double R, std::vector<Point>& out, double scale);
void make_oval_arc_points(double diameter, double a, double b, std::vector<Point>& out, double scale);
void make_profile_arc_points(int32_t type, std::vector<Point>& out, double scale);
void draw_points_right(DeviceContext& dc, int32_t x0, int32_t y0, const std::vector<Point>& pts);
void draw_points_left(DeviceContext& dc, int32_t x0, int32_t y0, const std::vector<Point>& pts);

void install_tool_window_hooks();
void reset_tool_window();
