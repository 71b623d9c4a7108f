// Our drawing layer: a deterministic software rasterizer over 32-bit surfaces
// and a device context that carries the drawing state the view code relies on.
//
// Pixels are stored as 0x00RRGGBB in host order, which on little-endian
// machines is the byte order B, G, R, X: the layout of a top-down 32-bit DIB,
// so the same buffer serves PNG export, print and clipboard.
//
// Pixel rules (all coordinates are integers, as the callers compute them):
// - rectangles are left/top inclusive and right/bottom exclusive;
// - a polygon covers the pixels whose centres lie inside it (even-odd rule),
//   so polygons that share an edge neither overlap nor leave a crack;
// - lines leave out their last pixel;
// - everything is clipped to the surface and to the DC's one clip rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

// COLORREF layout: 0x00BBGGRR.
using ColorRef = uint32_t;
constexpr ColorRef rgb_color(int r, int g, int b) {
  return static_cast<ColorRef>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
constexpr int color_red(ColorRef c) { return static_cast<int>(c & 255); }
constexpr int color_green(ColorRef c) { return static_cast<int>((c >> 8) & 255); }
constexpr int color_blue(ColorRef c) { return static_cast<int>((c >> 16) & 255); }
// COLORREF to the surface's pixel value, and back.
constexpr uint32_t color_to_pixel(ColorRef c) {
  return static_cast<uint32_t>(color_red(c)) << 16 | static_cast<uint32_t>(color_green(c)) << 8 |
         static_cast<uint32_t>(color_blue(c));
}
constexpr ColorRef pixel_to_color(uint32_t p) {
  return rgb_color(static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                   static_cast<int>(p & 255));
}

// Point and Rect are the window model's (left/top inclusive, right/bottom
// exclusive).
inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
struct Size {
  int32_t cx, cy;
  bool operator==(const Size&) const = default;
};
Rect intersect_rects(const Rect& a, const Rect& b);  // empty result has right <= left

// A 32-bit top-down pixel buffer.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width*height, row-major, top row first

  Surface() = default;
  Surface(int32_t w, int32_t h, uint32_t fill = 0) { resize(w, h, fill); }
  void resize(int32_t w, int32_t h, uint32_t fill = 0);
  uint32_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width; }
  Rect bounds() const { return {0, 0, width, height}; }
};

// Pens. Styles follow the cosmetic pens the view uses; a styled pen wider
// than 1 is drawn solid.
enum PenStyle : int32_t { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_NULL = 5 };
struct Pen {
  int32_t style = PS_NULL;
  int32_t width = 1;
  ColorRef color = 0;
  bool operator==(const Pen&) const = default;
};
inline Pen create_pen(int32_t style, int32_t width, ColorRef color) {
  return Pen{style, width < 1 ? 1 : width, color};
}

struct Brush {
  ColorRef color = 0;
  uint32_t pixel = 0;   // color_to_pixel(color), made once at creation
  bool hollow = false;  // a null brush: polygons are outlined only
  bool operator==(const Brush&) const = default;
};
inline Brush create_solid_brush(ColorRef c) { return Brush{c, color_to_pixel(c), false}; }
inline Brush hollow_brush() { return Brush{0, 0, true}; }

// A FreeType face at one pixel height with a glyph cache. Made by
// create_font; null when no usable font was found (text then draws nothing
// and measures zero).
struct Font;
using FontHandle = std::shared_ptr<Font>;
// height: the cell height in pixels. The face is the Japanese-capable gothic
// font that fontconfig finds (face_name may name another).
FontHandle create_font(int32_t height, const std::string& face_name = "");
FontHandle default_font();  // height 13, made on first use
int32_t font_height(const FontHandle& f);
int32_t font_ascent(const FontHandle& f);
// The part of the cell above the glyphs' em square (the face's ascent and
// descent beyond the size asked for).
int32_t font_internal_leading(const FontHandle& f);

enum BackgroundMode : int32_t { TRANSPARENT_MODE = 1, OPAQUE_MODE = 2 };
enum FillMode : int32_t { FILL_ALTERNATE = 1, FILL_WINDING = 2 };

// What a recording context keeps of each call.
enum class DrawKind {
  fill_rect, polygon, poly_polygon, polyline, line, arc, ellipse, bit_blt, text, draw_text, status_text
};
struct DrawRecord {
  DrawKind kind;
  Rect rect{};                 // fill/text/status rectangle, blit destination, arc box
  std::vector<Point> points;   // polygon, polyline and line vertices
  std::vector<int32_t> counts; // poly_polygon vertex counts
  std::string text;            // text as given (UTF-8 or CP932 bytes)
  int32_t style = 0;           // status-text style, draw-text flags
  Pen pen;
  Brush brush;
  ColorRef text_color = 0;
  ColorRef bk_color = 0;
  int32_t bk_mode = 0;
};

// The drawing state of one surface. Copying a DC copies its state, so a
// saved copy restores what a drawer changed.
struct DeviceContext {
  Surface* surface = nullptr;              // may be null for a pure recorder
  std::vector<DrawRecord>* record = nullptr;  // when set, every call is appended
  Pen pen{PS_SOLID, 1, 0};
  Brush brush = create_solid_brush(rgb_color(255, 255, 255));
  FontHandle font;                         // null: default_font()
  ColorRef text_color = 0;
  ColorRef bk_color = rgb_color(255, 255, 255);
  int32_t bk_mode = OPAQUE_MODE;
  int32_t fill_mode = FILL_ALTERNATE;
  Point position{0, 0};
  bool has_clip = false;
  Rect clip{0, 0, 0, 0};
  // Phase of a styled pen's pattern, carried along a polyline.
  int32_t pattern_phase = 0;
};

DeviceContext make_dc(Surface* s);
DeviceContext make_recording_dc(std::vector<DrawRecord>* log, Surface* s = nullptr);

// State. Selecting returns the previous value, as the callers keep it.
Pen select_pen(DeviceContext& dc, const Pen& p);
Brush select_brush(DeviceContext& dc, const Brush& b);
FontHandle select_font(DeviceContext& dc, FontHandle f);
ColorRef set_text_color(DeviceContext& dc, ColorRef c);
ColorRef set_bk_color(DeviceContext& dc, ColorRef c);
int32_t set_bk_mode(DeviceContext& dc, int32_t mode);
int32_t set_poly_fill_mode(DeviceContext& dc, int32_t mode);
// One clip rectangle; null removes it. The rectangle is copied.
void select_clip_rect(DeviceContext& dc, const Rect* r);
// The rectangle drawing is limited to (clip and surface), in device pixels.
Rect effective_clip(const DeviceContext& dc);

// Filling.
void fill_rect(DeviceContext& dc, const Rect& r, const Brush& b);
// Polygons are filled with the selected brush (even-odd) and outlined with the
// selected pen unless it is PS_NULL. poly_polygon fills each polygon on its
// own, so overlapping polygons of one call never cancel out.
void polygon(DeviceContext& dc, const Point* pts, int32_t n);
void poly_polygon(DeviceContext& dc, const Point* pts, const int32_t* counts, int32_t polys);
// The hot path of the model render: fill with one pixel value, no pen, no
// recording, clipped to `clip` (already intersected with the surface).
void fill_polygon_pixels(Surface& s, const Rect& clip, const Point* pts, int32_t n, uint32_t pixel);

// Lines with the selected pen; the last pixel is left out.
void move_to(DeviceContext& dc, int32_t x, int32_t y, Point* old = nullptr);
void line_to(DeviceContext& dc, int32_t x, int32_t y);
void polyline(DeviceContext& dc, const Point* pts, int32_t n);
// Separate segments ends[2i] to ends[2i + 1], i < count, each drawn (and
// recorded) as move_to and line_to would draw it; the position is left at
// the last end.
void line_segments(DeviceContext& dc, const Point* ends, int32_t count);
// Counter-clockwise arc of the ellipse in the box, from the radial through
// (xs, ys) to the radial through (xe, ye); equal radials draw the whole ellipse.
void arc(DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs,
         int32_t ys, int32_t xe, int32_t ye);
// Outline of the ellipse in the box (right/bottom exclusive).
void ellipse_outline(DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
void set_pixel(DeviceContext& dc, int32_t x, int32_t y, ColorRef c);

// Copy w x h pixels from src (sx, sy) to dst (x, y); only the copy mode exists.
void bit_blt(DeviceContext& dst, int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src,
             int32_t sx, int32_t sy);
// Pixel read-back; outside the surface gives 0xFFFFFFFF (CLR_INVALID).
ColorRef get_pixel(const DeviceContext& dc, int32_t x, int32_t y);

// Text. Strings are UTF-8 when valid, otherwise CP932 bytes.
Size get_text_extent(const DeviceContext& dc, std::string_view text);
// Draws at (x, y) = top left of the text cell, in the text colour; opaque mode
// fills the cell with the background colour first.
void text_out(DeviceContext& dc, int32_t x, int32_t y, std::string_view text);
enum DrawTextFlags : int32_t {
  DT_LEFT = 0, DT_TOP = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
  DT_SINGLELINE = 32, DT_NOCLIP = 256
};
// One line of text aligned in the rectangle and clipped to it (unless DT_NOCLIP).
void draw_text(DeviceContext& dc, std::string_view text, const Rect& r, int32_t flags);

// The status-cell look: button-face fill, a 1-pixel edge, text in the DC's
// font and text colour, transparent. A tab centres what follows, a second tab
// right-aligns the rest.
enum StatusTextStyle : int32_t { SBT_SUNKEN = 0, SBT_NOBORDERS = 256, SBT_POPOUT = 512, SBT_RTLREADING = 1024 };
constexpr ColorRef kButtonFaceColor = rgb_color(240, 240, 240);
constexpr ColorRef kButtonShadowColor = rgb_color(160, 160, 160);
constexpr ColorRef kButtonHighlightColor = rgb_color(255, 255, 255);
void draw_status_text(DeviceContext& dc, const Rect& r, std::string_view text, int32_t style);

// Text decoding used for display: UTF-8 when valid, else CP932.
std::u32string decode_display_text(std::string_view text);
