/*
 * Sets the start positions of the status cells as fixed pixel rectangles in rows 15 high. The
 * layout is cleared first, and the column's bottom and the top row's right end stay 0 until
 * draw_status_panels takes them from the window.
 */
#include "view/status_panels.h"

StatusLayout g_status_layout;

void set_default_status_layout() {
  StatusLayout& s = g_status_layout;
  s = StatusLayout{};
  s.left_panel = {0, 0, 140, 0};
  s.top_first = {140, 0, 220, 15};
  s.top_second = {220, 0, 0, 15};
  s.controller_name = {5, 5, 135, 20};
  s.control_point_button = {5, 22, 135, 37};
  for (int r = 0; r < 3; ++r) {
    // The three rows fill 37 to 82, where the D-Code button begins.
    const int y = 37 + 15 * r;
    s.jog_plus[r] = {5, y, 20, y + 15};
    s.jog_minus[r] = {20, y, 35, y + 15};
    s.jog_letter[r] = {35, y, 65, y + 15};
    s.jog_value[r] = {65, y, 135, y + 15};
  }
  s.d_code_button = {5, 82, 70, 97};
  s.h_code_button = {70, 82, 135, 97};
  s.workpiece_button = {5, 97, 70, 112};
  s.get_button = {71, 97, 103, 112};
  s.put_button = {103, 97, 135, 112};
  s.stop_m01 = {5, 117, 48, 132};
  s.stop_single = {48, 117, 91, 132};
  s.stop_define = {91, 117, 135, 132};
  s.stop_none = {5, 132, 55, 147};
  s.stop_go = {55, 132, 95, 147};
  s.stop_esc = {95, 132, 135, 147};
  for (int i = 0; i < 12; ++i) {
    const int y = 150 + 15 * i;
    s.measure_label[i] = {5, y, i == 0 ? 135 : 65, y + 15};
    s.measure_value[i] = i == 0 ? StatusRect{0, 0, 0, 0} : StatusRect{65, y, 135, y + 15};
  }
  for (int i = 0; i < 7; ++i) {
    // The measure rows end at 150 + 12 * 15 = 330, which leaves a gap of 3 pixels.
    const int y = 333 + 15 * i;
    s.work_label[i] = {5, y, 65, y + 15};
    s.work_value[i] = {65, y, 135, y + 15};
  }
}
