// What the view keeps beside its record (records/view_state.h): the
// painter's order, and the code that sets centre, fit and light.
#pragma once

#include <cstdint>

#include "records/view_state.h"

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

void update_view_rotation();
void set_draw_order();
int32_t octant_of_rotation(double rotation);
// Mode 1 from light_azimuth/light_tilt, mode 2 from the light-drag values.
void update_light_direction(int32_t mode);
void fit_view_to_window();
void set_view_centre_to_cell(int32_t column, int32_t row);
void set_view_centre_to_model_middle();
void set_view_centre_to_cursor_point();
void reorient_view(WindowHandle window);

// What the view needs from the picking code; unset hooks mean "no cell
// under the cursor" and "no picked point".
struct ViewHooks {
  // Returns 1 and the cell, or 0 when no cell is under the cursor.
  int32_t (*pick_cell_under_cursor)(WindowHandle window, int32_t* column, int32_t* row) = nullptr;
  const double* (*cursor_world_point)() = nullptr;  // 3 doubles, grid coordinates
};
extern ViewHooks g_view_hooks;
