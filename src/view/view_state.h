// The view record: direction of view, zoom, rotation centre, perspective and
// the light. Angles in degrees; geometry in grid coordinates.
#pragma once

#include <cstdint>

struct ViewState {
  float angle_a = 315.0f;        // rotation about Z ("ANGLE-A")
  float angle_b = 45.0f;         // tilt from the plan view ("ANGLE-B")
  float start_angle_a = 315.0f;  // the values read from the settings, for the view-reset key
  float start_angle_b = 45.0f;
  double rotation = 0.0;         // copies of angle_a / angle_b that projection reads
  double tilt = 0.0;
  double cos_rotation = 1.0, sin_rotation = 0.0;
  double cos_tilt = 1.0, sin_neg_tilt = 0.0;
  double view_dir[3] = {0.0, 0.0, 1.0};  // unit vector from the scene to the eye
  int32_t octant = 0;                    // view sector 0..11 of rotation
  double zoom = 1.0;                     // pixels per millimetre
  double centre[3] = {100.0, 100.0, 100.0};
  double origin[2] = {50.0, 50.0};       // view pixel onto which centre projects
  int32_t perspective = 1;               // 1 perspective projection ("PERSPECTIVE")
  double eye_distance = 0.0;
  double light[3] = {0.0, 0.0, 1.0};     // unit vector towards the light ("LIGHT VECTOR")
  double light_azimuth = 0.0;            // degrees from +X towards +Y, 0 <= az < 360
  double light_tilt = 0.0;               // degrees from +Z, 0..90
  // Working values of the vertical light drag.
  double light_base_azimuth = 0.0;
  double light_elevation = 0.0;
  double light_radius = 0.0;
  double light_forward = 0.0;
};

extern ViewState g_view;

void reset_view_state();

// A batch job draws nothing: the view's routines return at once. The picture
// the job was asked for is the one exception; while a PictureDrawing lives,
// the routines that set up, project and render the view work in batch mode
// as they do with the window shown.
class PictureDrawing {
 public:
  PictureDrawing();
  ~PictureDrawing();
  PictureDrawing(const PictureDrawing&) = delete;
  PictureDrawing& operator=(const PictureDrawing&) = delete;
};
// True while the view draws nothing: a batch job outside its picture.
bool view_drawing_off();

// ---------------------------------------------------------------------------
// Projection, painter's order, centre, fit and light.

#include "platform/handles.h"

constexpr double kDegreesToRadians = 0.0174532925199433;
constexpr double kRadiansToDegrees = 57.29577951308232;

// One half of the painter's walk (columns or rows), in display-cell indices.
struct DrawOrderHalf {
  int32_t dir = -1;        // +1 or -1
  int32_t step = -1;       // +stride or -stride, in grid cells
  int32_t first_node = 0;  // display cell the walk starts at
  int32_t last_node = 0;   // display cell it ends at
  int32_t last_cell = 0;   // grid index of the last grid line in the walk direction
};
struct DrawOrder {
  DrawOrderHalf column;
  DrawOrderHalf row;
};

extern DrawOrder g_draw_order;
extern int32_t g_view_changed_only;  // 1: the last change moved only the view

// Projects a point of the grid to the view. sx and sy receive the low 16 bits
// of the truncated results; the full 32-bit sy is returned. Pure reader of
// g_view: safe on the cutter threads while the UI thread waits.
int32_t project_point(double x, double y, double z, int16_t* sx, int16_t* sy);
// The same with 32-bit results (saturated), for boxes and outlines.
void project_point_long(double x, double y, double z, int32_t* sx, int32_t* sy);

void update_view_rotation();
void set_draw_order();
int32_t octant_of_rotation(double rotation);
// Mode 1 from light_azimuth/light_tilt, mode 2 from the light-drag values.
void update_light_direction(int32_t mode);
void fit_view_to_window();
void set_view_centre_to_cell(int32_t column, int32_t row);
void set_view_centre_to_model_middle();
void set_view_centre_to_cursor_point();
// The perspective's eye distance of a new work, from the centre as it stands
// (put on the model middle first) and the work's height. Works in batch mode
// too: a new work sets it whatever the mode.
void set_eye_distance_from_centre();
void reorient_view(WindowHandle window);

// What the view needs from the picking code; unset hooks mean "no cell
// under the cursor" and "no picked point".
struct ViewHooks {
  // Returns 1 and the cell, or 0 when no cell is under the cursor.
  int32_t (*pick_cell_under_cursor)(WindowHandle window, int32_t* column, int32_t* row) = nullptr;
  const double* (*cursor_world_point)() = nullptr;  // 3 doubles, grid coordinates
};
extern ViewHooks g_view_hooks;
