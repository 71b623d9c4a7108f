// Where the status cells of the main window stand (client pixels). The left
// column is 140 pixels wide, the top row 15 high; the view area is the rest.
#pragma once

#include <cstdint>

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
