// Where the status cells of the main window stand (client pixels). The left
// column is 140 pixels wide, the top row 15 high; the view area is the rest.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"

struct StatusRect {
  int32_t left, top, right, bottom;
};

struct StatusLayout {
  StatusRect left_panel;        // bottom set on every full status redraw
  StatusRect top_first;         // right edge moves with the block display
  StatusRect top_second;        // right edge set on every full status redraw
  StatusRect controller_name;
  StatusRect control_point_button;
  StatusRect jog_plus[3];       // rows X, Y, Z
  StatusRect jog_minus[3];
  StatusRect jog_letter[3];
  StatusRect jog_value[3];
  StatusRect d_code_button;
  StatusRect h_code_button;
  StatusRect workpiece_button;
  StatusRect get_button;
  StatusRect put_button;
  StatusRect stop_m01, stop_single, stop_define;
  StatusRect stop_none, stop_go, stop_esc;
  StatusRect measure_label[12];  // row 0 is the title across the column
  StatusRect measure_value[12];  // rows 1..11
  StatusRect work_label[7];
  StatusRect work_value[7];
};

extern StatusLayout g_status_layout;

// The layout at start-up, before any setting is read.
void set_default_status_layout();

void draw_status_panels();

// ---------------------------------------------------------------------------
// Drawing the cells (into g_paint.dc, view/colors.h).

// What the top row shows.
enum BlockStatusMode : int32_t {
  BLOCK_STATUS_NO_PROGRAM = 0,
  BLOCK_STATUS_PROGRAM = 1,
  BLOCK_STATUS_RUN = 2,
  BLOCK_STATUS_NOT_CUT = 3,
  BLOCK_STATUS_DASH = 4,
  BLOCK_STATUS_EMPTY = 5,
  BLOCK_STATUS_SEARCH = 6,
};
extern int32_t g_block_status_mode;
extern int32_t g_tool_position_program_coords;  // 1 program coordinates, 0 machine ("m")
extern int32_t g_picked_point_work_coords;      // 1 program coordinates ("w" with a work system)
// Base point of the axis triad, set by every full status redraw.
extern int32_t g_axis_triad_base[2];

// The measurement shown in the measure rows (kept by the picking code).
struct StatusMeasure {
  double point[3] = {0, 0, 0};  // last picked point, program coordinates
  double delta[3] = {0, 0, 0};
  double distance = 0;
  double r_x = 0, r_y = 0, r_3pt = 0;
};

// A searched motion shown by the block status of an NC search.
struct NcSearchMotion {
  int32_t type = 0;  // 0 rapid, 1 line, 2 clockwise, 3 counter-clockwise, other
  double point[3] = {0, 0, 0};
};

// What the panels read from modules that keep it; unset hooks read as
// zero, empty or "not there".
struct StatusHooks {
  int32_t (*point_count)() = nullptr;           // points of the hand stroke
  const StatusMeasure* (*measure)() = nullptr;
  int32_t (*mouse_mode)() = nullptr;            // MOUSE_NC_SEARCH is 5
  int32_t (*external_wait)() = nullptr;         // a run waits for a wait file or a partner
  int32_t (*pause_blink)() = nullptr;           // on-phase of the pause blink
  int32_t* (*picked_nc_line)() = nullptr;       // the searched line, written by the block status
  const char* (*shown_block_text)() = nullptr;  // the block of an NC search
  const NcSearchMotion* (*searched_motion)() = nullptr;
};
extern StatusHooks g_status_hooks;

// One cell as the full redraw draws it: a text too wide for a cell of the
// left column takes a smaller font. Every redraw of a single cell (a press,
// a raise after a dialog) goes through here, so it looks as before.
void draw_status_cell(DeviceContext& dc, const StatusRect& r, const std::string& text, int32_t style);
void draw_block_status();
void draw_stop_mode_status();
void draw_pen_status_row();
void draw_paint_status_row();
void draw_tool_position_cells(int32_t forced);
// What draw_tool_position_cells draws: the axes (bit i for axis i) and their
// values; and the drawing of them.
int32_t tool_position_values(int32_t forced, double values[3]);
void draw_tool_position_values(int32_t axes, const double values[3]);
void draw_work_extent_cells();
void draw_picked_point_cells();
void draw_measure_cells();
void draw_difference_probe_cells(int32_t kind, float difference, float distance);
// The number format of the controller's unit: "\t\t%9.3f", "\t\t%8.2f" or "\t\t%10.4f".
const char* unit_number_format();
void reset_status_panels();
