// The colour set in use and the one being edited or loaded. 24 colours in
// the order of their settings keys; each a COLORREF (r + 256 g + 65536 b).
#pragma once

#include <cstdint>

using COLORREF = uint32_t;

constexpr COLORREF make_rgb(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int get_r_value(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int get_g_value(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int get_b_value(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

constexpr int COLOR_COUNT = 24;

struct ColorSet {
  COLORREF work_color;          // WORK COLOR
  COLORREF pen_color[7];        // PEN1 COLOR .. PEN7 COLOR
  COLORREF up_cut_color;        // UP-CUT COLOR
  COLORREF down_cut_color;      // DOWN-CUT COLOR
  COLORREF vertical_cut_color;  // VERTICAL-CUT COLOR
  COLORREF penki_color;         // PENKI COLOR
  COLORREF work_color2;         // WORK COLOR2
  COLORREF tool_top_color;      // TOOL-TOP COLOR
  COLORREF tool_side_color;     // TOOL-SIDE COLOR
  COLORREF arbor_color;         // ARBOR COLOR
  COLORREF attachment_color;    // ATTACHMENT COLOR
  COLORREF top_path_color;      // TOP-PATH COLOR
  COLORREF control_path_color;  // CONTROL-PATH COLOR
  COLORREF cut_path_color;      // CUT-PATH COLOR
  COLORREF construction_color;  // CONSTRUCTION COLOR
  COLORREF plus_color;          // PLUS COLOR
  COLORREF minus_color;         // MINUS COLOR
  COLORREF background_color;    // BACKGROUND (INI) / BACKGROUND COLOR (colour file)
};

extern ColorSet g_colors;          // in use
extern ColorSet g_pending_colors;  // being edited or loaded

// The colour of index i (0..23) in key order.
COLORREF& color_at(ColorSet& set, int index);
COLORREF color_at(const ColorSet& set, int index);

// The defaults of the settings keys.
ColorSet default_color_set();

// Both sets back to the defaults.
void reset_colors();
