/*
 * Holds two colour sets and lets callers reach a colour by field name or by key index. Both sets
 * start from default_color_set, and reset_colors returns them to it together, so edits pending in
 * g_pending_colors are lost.
 */
#include "records/colors.h"

#include <cstddef>
#include <type_traits>

// The fields are 24 consecutive COLORREFs in key order, so an index maps
// straight onto them.
static_assert(std::is_standard_layout_v<ColorSet>);
// A field added without raising COLOR_COUNT, or padding between fields, stops the build here: 24
// colours of 4 bytes make 96.
static_assert(sizeof(ColorSet) == COLOR_COUNT * sizeof(COLORREF));

ColorSet g_colors = default_color_set();
ColorSet g_pending_colors = default_color_set();

COLORREF& color_at(ColorSet& set, int index) {
  // An index outside 0..23 falls back to entry 0, so writing through the reference for index 24
  // changes work_color.
  if (index < 0 || index >= COLOR_COUNT) index = 0;
  return reinterpret_cast<COLORREF*>(&set)[index];
}

COLORREF color_at(const ColorSet& set, int index) {
  if (index < 0 || index >= COLOR_COUNT) index = 0;
  return reinterpret_cast<const COLORREF*>(&set)[index];
}

ColorSet default_color_set() {
  ColorSet s{};
  // Red sits in the low byte, so this is stored as 0xFF7F7F.
  s.work_color = make_rgb(127, 127, 255);
  s.pen_color[0] = make_rgb(0, 255, 0);
  s.pen_color[1] = make_rgb(255, 255, 0);
  s.pen_color[2] = make_rgb(192, 192, 192);
  s.pen_color[3] = make_rgb(191, 191, 0);
  s.pen_color[4] = make_rgb(191, 0, 191);
  s.pen_color[5] = make_rgb(0, 191, 191);
  s.pen_color[6] = make_rgb(255, 0, 127);
  s.up_cut_color = make_rgb(106, 181, 181);
  s.down_cut_color = make_rgb(0, 127, 255);
  s.vertical_cut_color = make_rgb(127, 0, 255);
  s.penki_color = make_rgb(255, 127, 0);
  s.work_color2 = make_rgb(255, 128, 255);
  s.tool_top_color = make_rgb(255, 0, 128);
  s.tool_side_color = make_rgb(128, 128, 192);
  s.arbor_color = make_rgb(0, 128, 0);
  s.attachment_color = make_rgb(0, 128, 128);
  s.top_path_color = make_rgb(255, 0, 0);
  s.control_path_color = make_rgb(255, 128, 0);
  s.cut_path_color = make_rgb(255, 0, 255);
  s.construction_color = make_rgb(255, 255, 0);
  s.plus_color = make_rgb(255, 255, 0);
  s.minus_color = make_rgb(255, 0, 0);
  s.background_color = make_rgb(255, 255, 255);
  return s;
}

void reset_colors() {
  g_colors = default_color_set();
  g_pending_colors = g_colors;
}
