// Pens, shade brushes, cursors and the shared window DC.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi_window.h"
#include "platform/window.h"
#include "tables/current_tool.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/render.h"
#include "view/status_panels.h"

// Turns the colours in g_colors into the pens, brushes and cursors used for drawing, and opens and
// closes the shared device context in g_paint. create_gdi_resources builds from g_colors, so the
// colours have to be set first; delete_gdi_resources empties the set again. Shade brushes lie in
// blocks of 50 in g_shade_brushes, running from dark to light, and their light half also depends
// on the background colour. The colour dialog starts from a copy, g_pending_colors, and
// color_dialog_ok passes it to apply_color_set, which takes over the changed fields and rebuilds
// what hangs on them. Drawing into a window belongs between begin_window_drawing and
// end_window_drawing.
GdiResources g_gdi;
Brush g_shade_brushes[SHADE_BRUSH_COUNT];
PaintContext g_paint;
ColorHooks g_color_hooks;
int32_t g_current_cursor = CURSOR_ARROW;
ColorDialogState g_color_dialog;

namespace {

// One colour in three line styles; the index is the style: 0 solid, 1 dotted, 2 dash-dotted.
std::array<Pen, 3> path_pens(COLORREF c) {
  return {create_pen(PS_SOLID, 1, c), create_pen(PS_DOT, 1, c), create_pen(PS_DASHDOT, 1, c)};
}

// Pens count from 1 to 7; a number outside that range falls back to pen 1, so the caller can index
// pen_color with the result minus 1.
int32_t current_tool_pen() {
  const int32_t p = g_current_tool.pen;
  return p >= 1 && p <= 7 ? p : 1;
}

}  // namespace

// Shade i of a 50-step ramp: 0 is 40 % of the colour, 25 the colour itself, 49 about white. A
// channel of 200 gives 80 at shade 0, 200 at shade 25 and 227 at shade 37 (200 + 12/24 * 55 =
// 227.5, cut off).
COLORREF shade_color(COLORREF c, int32_t i) {
  const int ch[3] = {get_r_value(c), get_g_value(c), get_b_value(c)};
  int out[3];
  for (int k = 0; k < 3; ++k) {
    const double x = ch[k];
    // Both halves meet at the plain colour: 0.4 + 0.024 * 25 is 1, and the upper half adds 1/24 of
    // the way to 255 for each step above 25.
    const double v = i < 25 ? 0.4 * x + 0.024 * i * x : x + (i - 25) * 0.041666666666666664 * (255.0 - x);
    int t = static_cast<int>(v);
    // For i from 0 to 49 the value already lies in the byte range; the clamp covers shade numbers
    // outside it.
    out[k] = t < 0 ? 0 : (t > 255 ? 255 : t);
  }
  return make_rgb(out[0], out[1], out[2]);
}

namespace {

// How far (largest channel difference) a shade must stay from the background.
constexpr int kBackgroundGap = 48;

bool close_to(COLORREF a, COLORREF b) {
  const int d = std::max({std::abs(get_r_value(a) - get_r_value(b)), std::abs(get_g_value(a) - get_g_value(b)),
                          std::abs(get_b_value(a) - get_b_value(b))});
  // The test is strict: a colour exactly 48 away in one channel already counts as distinct.
  return d < kBackgroundGap;
}

}  // namespace

// With a white background and a grey of 100, shade 42 gives 209, only 46 away, while shade 41
// gives 203, 52 away. Shades 42 to 49 therefore all come out as shade 41. Shades up to 25 are
// returned unchanged.
COLORREF visible_shade_color(COLORREF c, int32_t i, COLORREF background) {
  const COLORREF literal = shade_color(c, i);
  if (i <= 25 || !close_to(literal, background)) return literal;
  // The highlight half runs up to white: a level top seen along the light
  // (the plan view under a light from above) takes shade 49 and would
  // vanish into a white background. The ramp stops at its last shade that
  // still stands out; a colour that is itself close to the background is
  // the user's choice and stays.
  for (int32_t j = i - 1; j >= 25; --j)
    if (!close_to(shade_color(c, j), background)) return shade_color(c, j);
  // Reached when even shade 25, the colour itself, is too close to the background.
  return literal;
}

// Fills one block of 50 brushes. The background is read from g_colors at this moment, so a later
// change of background needs the blocks built again. A block that would not fit in the array is
// skipped without a message.
void build_shade_brushes(int32_t base, COLORREF color) {
  if (base < 0 || base + 50 > SHADE_BRUSH_COUNT) return;
  for (int32_t i = 0; i < 50; ++i)
    g_shade_brushes[base + i] = create_solid_brush(visible_shade_color(color, i, g_colors.background_color));
}

// Every shade block from the colours in use.
static void build_all_shade_brushes() {
  build_shade_brushes(SHADE_WORK, g_colors.work_color);
  build_shade_brushes(SHADE_WORK2, g_colors.work_color2);
  rebuild_color_mode_brushes();
  // Pens 4 to 7 own the blocks at 250, 300, 350 and 400. The three blocks below them depend on the
  // colour mode and were filled by rebuild_color_mode_brushes just above.
  for (int k = 3; k < 7; ++k) build_shade_brushes(100 + 50 * k, g_colors.pen_color[k]);
  build_shade_brushes(SHADE_PENKI, g_colors.penki_color);
  build_shade_brushes(SHADE_ALARM, make_rgb(255, 0, 0));
}

// The blocks at 100, 150 and 200 have two uses: up, down and vertical cut in colour mode 1, the
// first three pens otherwise. They have to be rebuilt whenever g_color_mode changes.
void rebuild_color_mode_brushes() {
  if (g_color_mode == 1) {
    build_shade_brushes(100, g_colors.up_cut_color);
    build_shade_brushes(150, g_colors.down_cut_color);
    build_shade_brushes(200, g_colors.vertical_cut_color);
  } else {
    for (int k = 0; k < 3; ++k) build_shade_brushes(100 + 50 * k, g_colors.pen_color[k]);
  }
}

// The tool top has its own colour in mode 1 and otherwise takes the colour of the current tool's
// pen. The chosen colour is stored beside the pen, so the two have to be set together.
void create_tool_top_pen() {
  const COLORREF c = g_tool_top_color_mode == 1 ? g_colors.tool_top_color : g_colors.pen_color[current_tool_pen() - 1];
  g_gdi.pen_tool_top = create_pen(PS_SOLID, 1, c);
  g_gdi.tool_top_pen_color = c;
}

// Replaces the whole list, so entry k always belongs to colors[k]; an empty input leaves no plugin
// pens.
void create_plugin_path_pens(const std::vector<COLORREF>& colors) {
  g_gdi.plugin_path_pens.clear();
  for (COLORREF c : colors) g_gdi.plugin_path_pens.push_back(path_pens(c));
}

void create_gdi_resources(InstanceHandle) {
  GdiResources& g = g_gdi;
  g.cursors = {CURSOR_ARROW, CURSOR_WAIT};
  for (int id = 238; id <= 255; ++id) g.cursors.push_back(id);
  for (int id : {257, 258, 265, 266}) g.cursors.push_back(id);
  const COLORREF red = make_rgb(255, 0, 0);
  g.pen_null = create_pen(PS_NULL, 1, 0);
  g.pen_red = create_pen(PS_SOLID, 1, red);
  g.pen_red_dot = create_pen(PS_DOT, 1, red);
  // A dotted pen wider than one pixel is drawn solid by the drawing layer.
  g.pen_red_dot_wide = create_pen(PS_DOT, 2, red);
  g.pen_green = create_pen(PS_SOLID, 1, make_rgb(0, 255, 0));
  g.pen_grey = create_pen(PS_SOLID, 1, make_rgb(191, 191, 191));
  g.pen_work = create_pen(PS_SOLID, 1, g_colors.work_color);
  // Reads g_tool_top_color_mode and the current tool besides g_colors, so these must be set by now
  // too.
  create_tool_top_pen();
  g.pen_tool_side = create_pen(PS_SOLID, 1, g_colors.tool_side_color);
  g.pen_arbor = create_pen(PS_SOLID, 1, g_colors.arbor_color);
  g.pen_attachment = create_pen(PS_SOLID, 1, g_colors.attachment_color);
  g.pen_top_path = path_pens(g_colors.top_path_color);
  g.pen_control_path = path_pens(g_colors.control_path_color);
  g.pen_cut_path = path_pens(g_colors.cut_path_color);
  g.pen_construction = create_pen(PS_SOLID, 1, g_colors.construction_color);
  g.pen_plus = create_pen(PS_SOLID, 1, g_colors.plus_color);
  g.pen_minus = create_pen(PS_SOLID, 1, g_colors.minus_color);

  // Runs after the colours are known because each highlight shade is compared with the background
  // colour.
  build_all_shade_brushes();
  g.brush_background = create_solid_brush(g_colors.background_color);
  register_color_dialog_template();
}

void delete_gdi_resources() {
  g_gdi = GdiResources{};
  g_view_target.surface = Surface{};
  // The surface is emptied first, and the off-screen context is then made anew on that same
  // surface object.
  g_view_target.offscreen = make_dc(&g_view_target.surface);
  for (Brush& b : g_shade_brushes) b = Brush{};
}

// Takes g_pending_colors over into g_colors field by field and recreates just the objects whose
// colour differs. Each value is stored before its object is built. The background comes last,
// since a change there rebuilds every shade block anyway.
void apply_color_set() {
  ColorSet& now = g_colors;
  const ColorSet& want = g_pending_colors;
  GdiResources& g = g_gdi;
  if (want.work_color != now.work_color) {
    now.work_color = want.work_color;
    g.pen_work = create_pen(PS_SOLID, 1, now.work_color);
    build_shade_brushes(SHADE_WORK, now.work_color);
  }
  for (int k = 0; k < 7; ++k) {
    if (want.pen_color[k] == now.pen_color[k]) continue;
    now.pen_color[k] = want.pen_color[k];
    // Blocks 100-200 show the cut directions in cut colour mode.
    if (g_color_mode != 1 || k >= 3) build_shade_brushes(100 + 50 * k, now.pen_color[k]);
  }
  const COLORREF* cut_want[3] = {&want.up_cut_color, &want.down_cut_color, &want.vertical_cut_color};
  COLORREF* cut_now[3] = {&now.up_cut_color, &now.down_cut_color, &now.vertical_cut_color};
  for (int k = 0; k < 3; ++k) {
    if (*cut_want[k] == *cut_now[k]) continue;
    *cut_now[k] = *cut_want[k];
    // Outside cut colour mode the new colour is only stored; rebuild_color_mode_brushes picks it
    // up when the mode is switched on.
    if (g_color_mode == 1) build_shade_brushes(100 + 50 * k, *cut_now[k]);
  }
  if (want.penki_color != now.penki_color) {
    now.penki_color = want.penki_color;
    build_shade_brushes(SHADE_PENKI, now.penki_color);
  }
  if (want.work_color2 != now.work_color2) {
    now.work_color2 = want.work_color2;
    build_shade_brushes(SHADE_WORK2, now.work_color2);
  }
  // Pairs a colour field with the pen made from it, so one loop can compare, copy and recreate for
  // all the plain solid pens.
  struct PenColour {
    COLORREF ColorSet::*field;
    Pen GdiResources::*pen;
  };
  static const PenColour pens[] = {
      {&ColorSet::tool_side_color, &GdiResources::pen_tool_side},
      {&ColorSet::arbor_color, &GdiResources::pen_arbor},
      {&ColorSet::attachment_color, &GdiResources::pen_attachment},
      {&ColorSet::construction_color, &GdiResources::pen_construction},
      {&ColorSet::plus_color, &GdiResources::pen_plus},
      {&ColorSet::minus_color, &GdiResources::pen_minus},
  };
  for (const PenColour& p : pens) {
    if (want.*p.field == now.*p.field) continue;
    now.*p.field = want.*p.field;
    g.*p.pen = create_pen(PS_SOLID, 1, now.*p.field);
  }
  if (want.tool_top_color != now.tool_top_color) {
    now.tool_top_color = want.tool_top_color;
    g.pen_tool_top = create_pen(PS_SOLID, 1, now.tool_top_color);
    g.tool_top_pen_color = now.tool_top_color;
  }
  // The same pairing for colours that need the three line styles of path_pens.
  struct PathColour {
    COLORREF ColorSet::*field;
    std::array<Pen, 3> GdiResources::*pens;
  };
  static const PathColour paths[] = {
      {&ColorSet::top_path_color, &GdiResources::pen_top_path},
      {&ColorSet::control_path_color, &GdiResources::pen_control_path},
      {&ColorSet::cut_path_color, &GdiResources::pen_cut_path},
  };
  for (const PathColour& p : paths) {
    if (want.*p.field == now.*p.field) continue;
    now.*p.field = want.*p.field;
    g.*p.pens = path_pens(now.*p.field);
  }
  if (want.background_color != now.background_color) {
    // Must be stored before the rebuild below, because build_shade_brushes reads the background
    // from g_colors.
    now.background_color = want.background_color;
    g.brush_background = create_solid_brush(now.background_color);
    // The highlight shades keep their distance from the background.
    build_all_shade_brushes();
  }
}

void set_cursor_id(int32_t cursor) {
  g_current_cursor = cursor;
  set_cursor(cursor);
}

// Shows the arrow unless the repeat timer runs. A missing timer hook counts as not running, and a
// missing mode hook as mode 0, which gives cursor_258.
int32_t update_cursor() {
  const bool repeating = g_color_hooks.repeat_timer_running && g_color_hooks.repeat_timer_running();
  int32_t c = CURSOR_ARROW;
  if (repeating) {
    const int32_t mode = g_color_hooks.mouse_mode ? g_color_hooks.mouse_mode() : 0;
    c = mode == 11 ? g_gdi.cursor_238 : g_gdi.cursor_258;
  }
  set_cursor_id(c);
  return c;
}

// Opens the shared context and sets its defaults. A window without a surface gets an empty paint
// rectangle and leaves the status layout as it was.
void begin_window_drawing(WindowHandle window) {
  Surface* s = get_window_surface(window);
  g_paint.dc = make_dc(s);
  g_paint.paint = s ? s->bounds() : Rect{};
  g_paint.active = true;
  if (s) g_status_layout.top_second.right = s->width;
  DeviceContext& dc = g_paint.dc;
  set_bk_color(dc, g_colors.background_color);
  set_bk_mode(dc, OPAQUE_MODE);
  set_poly_fill_mode(dc, FILL_ALTERNATE);
  if (g_color_hooks.main_font) select_font(dc, g_color_hooks.main_font());
  // Shapes get no outline until the caller selects a pen of its own.
  select_pen(dc, g_gdi.pen_null);
}

// Drops the context, so nothing may draw through g_paint.dc after this call until the next
// begin_window_drawing.
void end_window_drawing(WindowHandle window) {
  g_paint.active = false;
  g_paint.dc = DeviceContext{};
  if (window) note_window_drawn(window);
}

// --------------------------------------------------------------- dialog 218

const ColorControlIds g_color_control_ids[COLOR_COUNT] = {
    {1023, 1027},                                                                 // work
    {1020, 1030}, {1021, 1031}, {1022, 1032}, {1047, 1040}, {1044, 1041}, {1045, 1042}, {1046, 1043},  // pens
    {1038, 1035}, {1039, 1036}, {1037, 1034},                                     // up, down, vertical cut
    {1025, 1029},                                                                 // penki
    {1024, 1028},                                                                 // work colour 2
    {1049, 1048}, {1053, 1052}, {1051, 1050}, {1055, 1054},                       // tool top, side, arbor, attachment
    {1061, 1059}, {1063, 1062}, {1065, 1064},                                     // paths
    {1067, 1066},                                                                 // construction
    {1058, 1056}, {1060, 1057},                                                   // plus, minus
    {1026, 1033},                                                                 // background
};

// Either control of a pair, button or swatch, leads to the same colour index; -1 means the id
// belongs to no colour.
int32_t color_index_of_control(int32_t id) {
  for (int32_t i = 0; i < COLOR_COUNT; ++i)
    if (g_color_control_ids[i].button == id || g_color_control_ids[i].swatch == id) return i;
  return -1;
}

void color_dialog_init() {
  g_pending_colors = g_colors;
  g_color_dialog.tool_top_mode = g_tool_top_color_mode;
}

void color_dialog_toggle_tool_top_mode() { g_color_dialog.tool_top_mode = g_color_dialog.tool_top_mode ? 0 : 1; }

void color_dialog_ok() {
  // The colours go first: create_tool_top_pen below reads g_colors and would otherwise use the old
  // ones.
  apply_color_set();
  if (g_color_dialog.tool_top_mode != g_tool_top_color_mode) {
    g_tool_top_color_mode = g_color_dialog.tool_top_mode;
    create_tool_top_pen();
  }
}
