// Mouse view control (rotate, tilt, zoom, pan, light) and picking points on
// the model: centring, measuring, watching a cell, finding the NC block.
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "view/status_panels.h"

// Mouse modes the view operations tell apart (the main window keeps the
// current one).
enum MouseMode : int32_t {
  MOUSE_MEASURE = 1,
  MOUSE_WELDING = 2,
  MOUSE_GRINDER = 3,
  MOUSE_PAPER = 4,
  MOUSE_NC_SEARCH = 5,
  MOUSE_BRUSH = 6,
  MOUSE_HERA = 7,
  MOUSE_WATCH_LEVEL = 8,
  MOUSE_WATCH_CELL = 9,
  MOUSE_VIEW_ROTATE = 11,
  MOUSE_VIEW_ZOOM = 12,
  MOUSE_VIEW_PAN = 13,
  MOUSE_LIGHT = 14,
};
// The current mouse mode (kept by the main window, read by hand work and picking).
extern int32_t g_mouse_mode;

extern Point g_cursor_pos;       // client pixels at the last pick or accepted drag step
extern Point g_prev_cursor_pos;  // its value before the last pick
extern double g_cursor_world_point[3];  // grid coordinates, on the plane through the centre
struct PickedCell {
  int32_t column = -1;  // -1 none
  int32_t row = 0;
};
extern PickedCell g_picked_cell;
constexpr int32_t NO_PICKED_NC_LINE = -99999999;
extern int32_t g_picked_nc_line;
extern int32_t g_drag_axis;         // 1 horizontal, 2 vertical
extern int32_t g_drag_steps;        // signed 2.5-degree steps of the last step
extern uint32_t g_last_mouse_tick;  // tick of the last rotation or light step, 0 after zoom/pan
extern int32_t g_key_from_command_menu;

// The last measurement; the measure rows of the status panels show it.
using Measurement = StatusMeasure;
extern Measurement g_measure;

// The points picked on the model, shared with the hand-work strokes.
constexpr int32_t HAND_STROKE_POINTS = 10000;
struct StrokePoint {
  float p[3] = {0, 0, 0};  // program coordinates
  int32_t joined = 0;
};
struct HandStroke {
  int32_t count = 0;
  int32_t last_column = -1, last_row = -1;
  StrokePoint points[HAND_STROKE_POINTS];
};
extern HandStroke g_hand_stroke;

// What picking needs from the main window and other modules; unset hooks
// mean "rotate mode", "no sound", "the measure button is up".
struct MouseViewHooks {
  int32_t (*mouse_mode)() = nullptr;
  void (*play_touch_sound)() = nullptr;     // asynchronous, from memory
  void (*play_work_set_sound)() = nullptr;
  bool (*measure_button_held)() = nullptr;
};
extern MouseViewHooks g_mouse_view_hooks;

void drag_view(WindowHandle window);
void wheel_zoom(WindowHandle window, int16_t notches);
void drag_light_direction(WindowHandle window);
void draw_work_boundary_box(DeviceContext& dc);
void draw_light_vector(DeviceContext& dc, int32_t wide);
// Returns 1 with the cell, or 0 (column -1, row 0) when none is under the cursor.
int32_t pick_cell_under_cursor(WindowHandle window, int32_t* column, int32_t* row);
void screen_to_world(int32_t x, int32_t y, double out[3]);
int32_t pick_grid_cell(int32_t x, int32_t y, int32_t* column, int32_t* row);
void pick_point_on_model(WindowHandle window);
double compute_circumradius(const float p1[3], const float p2[3], const double p3[3]);

void install_picking_hooks();
void reset_mouse_view();
