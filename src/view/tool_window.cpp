// Painter of the tool display window.
#include "view/tool_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/program_state.h"
#include "engine/cutter.h"
#include "platform/c_locale.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "tables/table_hooks.h"
#include "view/colors.h"
#include "workmodel/work_grid.h"

// Paints the tool display window: a large side view of the spindle tool with its dimensions, and a
// strip of magazine pots around the prepared tool. paint_tool_window drives it, calling
// select_current_tool for one tool after another and then drawing from g_current_tool, which is
// shared scratch state here. The profile is built in two stages: the arc makers and side_outline
// give the right half in pixels from the tip with y upwards, then draw_tool_profile mirrors it,
// flips y and places it in the cell. The derived radii, heights and slopes come from
// g_current_tool, so the matching tool must be selected before any profile or arc function is
// called. Painting ends by selecting the spindle tool again.
Rect g_tool_window_rect{};
Rect g_pot_rects[TOOL_WINDOW_POTS]{};
int32_t g_tool_view_zoom = 0;
int32_t g_tool_display_option = 0;
ToolWindowHooks g_tool_window_hooks;

// Default texts, kept apart from the live table below so that reset_tool_window can put them back.
const char* const kDimensionLabels[19] = {"直径", "角Ｒ", "Ｅ幅", "Ｆ高", "底角", "側角", "有効",
                                          "突出", "TopR", "Cp-w", "首下", "Tp-L", "Ｓ径", "ARad",
                                          "BRad", "Aang", "Bang", "内高", "上径"};
// The table the dimension rows read, indexed by Label. Its pointers can be replaced; a replacement
// text must live as long as it stays in the table.
const char* g_tool_dimension_labels[19] = {"直径", "角Ｒ", "Ｅ幅", "Ｆ高", "底角", "側角", "有効",
                                           "突出", "TopR", "Cp-w", "首下", "Tp-L", "Ｓ径", "ARad",
                                           "BRad", "Aang", "Bang", "内高", "上径"};

namespace {

// Indexes into the dimension label tables, so the order here must stay the same as the order of
// the texts there.
enum Label : int32_t {
  L_DIAMETER, L_CORNER, L_EDGE, L_F_HEIGHT, L_BOTTOM_ANGLE, L_SIDE_ANGLE, L_FLUTE, L_PROTRUSION, L_TOP_R,
  L_CHIP, L_NECK, L_TAPER, L_SHANK, L_A_RAD, L_B_RAD, L_A_ANGLE, L_B_ANGLE, L_INNER, L_UPPER
};

constexpr double kPi = 3.14159265358979323846;
const ColorRef kBlack = rgb_color(0, 0, 0), kWhite = rgb_color(255, 255, 255), kGrey = rgb_color(128, 128, 128),
               kYellow = rgb_color(255, 255, 0), kMagenta = rgb_color(255, 0, 255), kCyan = rgb_color(0, 255, 255),
               kRed = rgb_color(255, 0, 0);

// Adds a half and truncates, so 2.6 becomes 3. The limits are tested before the cast because
// converting an out-of-range double to int32_t is undefined. The tests are written negated so that
// a NaN fails the first one and gives the lower limit.
int32_t round_px(double v) {
  const double r = v + 0.5;
  if (!(r > -1e9)) return -1000000000;
  if (!(r < 1e9)) return 1000000000;
  return static_cast<int32_t>(r);
}

// Drops a point that rounds to the same pixel as the one before it. A very small arc can therefore
// shrink to a single point, which the draw functions skip.
void push_point(std::vector<Point>& out, double x, double y) {
  const Point p{round_px(x), round_px(y)};
  if (!out.empty() && out.back() == p) return;
  out.push_back(p);
}

// The buffer holds 63 characters and the terminator, so fmt should stay a short text with exactly
// one floating-point conversion.
std::string format_value(const char* fmt, double v) {
  char buf[64];
  c_snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

void line(DeviceContext& dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  move_to(dc, x1, y1);
  line_to(dc, x2, y2);
}

// The range is checked before the table is indexed, so callers may pass any number, including a
// negative one.
bool tool_defined(int32_t n) {
  return n >= 0 && static_cast<size_t>(n) < g_tool_table.tools.size() && g_tool_table.tools[n].defined;
}

// A 21 by 11 pixel box in the cell's lower right corner, shared by the profile's own tool number
// and the pot numbers.
Rect number_box(const Rect& cell) { return {cell.right - 21, cell.bottom - 11, cell.right, cell.bottom}; }

// The window's coloured texts are edged in black: drawn straight over the
// outline, the grey arbor steps or a grey pot they were lost (magenta or red
// on grey, outline strokes running into the digits). The edge hides only the
// pixels next to the letters, so the picture stays visible between them.
void label_text(DeviceContext& dc, std::string_view text, const Rect& r, int32_t flags, ColorRef color) {
  const int32_t old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
  const ColorRef old_text = set_text_color(dc, kBlack);
  // Eight black copies, each shifted by one pixel, form the edge. They must come before the
  // coloured text, which would otherwise be covered.
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) draw_text(dc, text, {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}, flags);
  set_text_color(dc, color);
  draw_text(dc, text, r, flags);
  set_text_color(dc, old_text);
  set_bk_mode(dc, old_mode);
}

}  // namespace

// Also drops the window and paint_dc hooks. Until one of them is set again, paint_tool_window has
// nothing to draw on and returns early.
void reset_tool_window() {
  g_tool_window_rect = Rect{};
  std::fill(g_pot_rects, g_pot_rects + TOOL_WINDOW_POTS, Rect{});
  g_tool_view_zoom = 0;
  g_tool_display_option = 0;
  g_tool_window_hooks = ToolWindowHooks{};
  std::copy(kDimensionLabels, kDimensionLabels + 19, g_tool_dimension_labels);
}

// An undefined record wins over a stored name, and a non-empty stored name wins over the name of
// the shape.
void get_tool_type_name(const ToolRecord& t, std::string& name) {
  if (!t.defined) {
    name = lang_text("No Tool", "工具無し");
    return;
  }
  if (t.name && !t.name->empty()) {
    name = *t.name;
    return;
  }
  switch (t.shape) {
    case TOOL_BALL: name = lang_text("Ball End mill", "ボールエンドミル"); break;
    case TOOL_FLAT: name = lang_text("Flat End mill", "フラットエンドミル"); break;
    case TOOL_BULL: name = lang_text("Bull End mill", "ブルエンドミル"); break;
    case TOOL_TAPER_BALL: name = lang_text("Taper Ball End mill", "テーパーボールエンドミル"); break;
    case TOOL_VERTICAL: name = lang_text("Vertical Mill", "バーティカルミル"); break;
    // The same comparison decides in side_outline whether a corner arc follows the ellipse. With
    // diameter 20, an edge width of 10 is a plain oval, while 12 is the compound form.
    case TOOL_OVAL:
      name = t.diameter / 2.0f >= t.edge_width ? lang_text("Oval Mill", "オーバルミル") : lang_text("Oval-R Mill", "複合楕円ミル");
      break;
    case TOOL_T_THROW: name = lang_text("T-Throw", "Tスロー"); break;
    case TOOL_RADIUS: name = lang_text("Radius Mill", "ラジアスミル"); break;
    case TOOL_KEGAKI: name = lang_text("Kegaki Tool", "ケガキ工具"); break;
    default: name = lang_text("Other Tool", "その他の工具"); break;
  }
}

// Tool numbers run from 1 to pot_count and wrap around. The ready pot gets next_tool itself, and
// its neighbours get the numbers before and after it. For next_tool 1, 20 pots and the pot before
// the ready one, n is -1, which becomes 19 and then tool 20.
int32_t pot_tool_number(int32_t next_tool, int32_t pot, int32_t pot_count) {
  // Guards the modulo below against a zero divisor.
  if (pot_count < 1) return 1;
  // 64-bit arithmetic, so a large next_tool cannot overflow. The -1 makes the number zero-based
  // for the modulo, and the return adds it back.
  const int64_t n = static_cast<int64_t>(next_tool) + pot - TOOL_WINDOW_READY_POT - 1;
  // In C++ the remainder of a negative number is negative, hence the added pot_count and the
  // second modulo.
  return static_cast<int32_t>(((n % pot_count) + pot_count) % pot_count) + 1;
}

// ---------------------------------------------------------------------------
// Profile points.

void make_corner_arc_points(double R, std::vector<Point>& out, double s) {
  out.clear();
  if (!(R > 0.0)) return;
  const ToolRecord& t = g_current_tool.tool;
  for (int i = 0; i <= 10; ++i) {
    // The last step uses the exact end angle, so the arc's end does not depend on rounding in the
    // division.
    const double a = i == 10 ? kPi / 2.0 : i * kPi / 20.0;
    push_point(out, s * (std::cos(a) * R + t.diameter / 2.0 - R), s * (std::sin(a) * R + t.reserved2 - R));
  }
}

// Takes the negative corner radius that marks a hollow corner. With R -2, centre offset 8 and
// centre height 2 the arc runs from (8, 0) to (10, 2), curving in towards the tool. Leaves out
// empty unless R is negative.
void make_concave_arc_points(double R, std::vector<Point>& out, double s) {
  out.clear();
  if (!(R < 0.0)) return;
  const CurrentTool& c = g_current_tool;
  const double r = -R;
  for (int i = 0; i <= 10; ++i) {
    const double a = i == 10 ? kPi / 2.0 : i * kPi / 20.0;
    push_point(out, s * (c.corner_centre_offset + r - std::cos(a) * r),
               s * (std::sin(a) * r + c.corner_centre_height - r));
  }
}

// Ellipse from the tip outwards, with a the half axis across and b the half axis along the tool.
// It covers the full quarter when the tool radius reaches a; otherwise it stops where its radius
// equals bottom_radius, and the corner arc takes over.
void make_oval_arc_points(double diameter, double a, double b, std::vector<Point>& out, double s) {
  out.clear();
  if (a == 0.0) return;
  // The clamp keeps asin in its domain when rounding pushes the ratio slightly past 1, which would
  // give NaN points.
  const double f = diameter / 2.0 >= a ? kPi / 2.0 : std::asin(std::clamp(g_current_tool.bottom_radius / a, -1.0, 1.0));
  for (int i = 0; i <= 10; ++i) {
    const double ang = i * f / 10.0;
    push_point(out, s * a * std::sin(ang), s * b * (1.0 - std::cos(ang)));
  }
}

// Arc around the corner centre, with the angle measured from straight down towards the outside.
// TOOL_RADIUS gives a full circle and TOOL_OVAL the arc that continues the ellipse; other types
// run from the bottom slope to the side slope.
void make_profile_arc_points(int32_t type, std::vector<Point>& out, double s) {
  out.clear();
  const CurrentTool& c = g_current_tool;
  double from, to;
  int32_t n = 10;
  if (type == TOOL_RADIUS) {
    from = 0.0;
    to = 2.0 * kPi;
    n = 40;
  } else if (type == TOOL_OVAL) {
    if (c.corner_r == 0.0) return;
    // The start angle whose point lies at bottom_radius, the radius where the ellipse stopped, so
    // the two curves meet.
    from = std::asin(std::clamp((c.bottom_radius - c.corner_centre_offset) / c.corner_r, -1.0, 1.0));
    to = kPi / 2.0;
  } else {
    // Shifting both ends by the angles makes the arc tangent to bottom and side. Bottom angle 0
    // and side angle 3 give 0 to 87 degrees.
    from = c.tool.bottom_angle * kPi / 180.0;
    to = kPi / 2.0 - c.tool.side_angle * kPi / 180.0;
  }
  // Angles that leave no arc, or a NaN, give an empty list, and the outline then goes on without a
  // corner.
  if (!(to > from)) return;
  for (int32_t i = 0; i <= n; ++i) {
    const double a = i == n ? to : from + i * (to - from) / n;
    push_point(out, s * (std::sin(a) * c.corner_r + c.corner_centre_offset), s * (c.corner_centre_height - std::cos(a) * c.corner_r));
  }
}

// Places tip-relative points on the screen. The y is subtracted because screen y grows downwards.
void draw_points_right(DeviceContext& dc, int32_t x0, int32_t y0, const std::vector<Point>& pts) {
  if (pts.size() < 2) return;
  std::vector<Point> q;
  q.reserve(pts.size());
  for (const Point& p : pts) q.push_back({x0 + p.x, y0 - p.y});
  polyline(dc, q.data(), static_cast<int32_t>(q.size()));
}

// The mirrored half is walked backwards, so a stroke that starts at the axis on the right ends at
// the axis on the left.
void draw_points_left(DeviceContext& dc, int32_t x0, int32_t y0, const std::vector<Point>& pts) {
  if (pts.size() < 2) return;
  std::vector<Point> q;
  q.reserve(pts.size());
  for (auto it = pts.rbegin(); it != pts.rend(); ++it) q.push_back({x0 - it->x, y0 - it->y});
  polyline(dc, q.data(), static_cast<int32_t>(q.size()));
}

// ---------------------------------------------------------------------------
// Profile.

namespace {

// Takes points already scaled to pixels and skips the shared joint. It does not touch last_h in
// side_outline, so the caller sets that height itself after adding an arc.
void append_points(std::vector<Point>& out, const std::vector<Point>& pts) {
  for (const Point& p : pts)
    if (out.empty() || !(out.back() == p)) out.push_back(p);
}

// The right half of the current tool's side outline in pixels from the tip
// (x outwards, y upwards), as polylines: the bottom, the corner, the side
// taper, then the neck and shank by the length type. Full arcs that are not
// part of the walk (the radius mill's circle, the slot cutter's disc corner)
// are polylines of their own.
void side_outline(const ToolLengthRecord& len, double s, std::vector<std::vector<Point>>& strokes) {
  const CurrentTool& c = g_current_tool;
  const ToolRecord& t = c.tool;
  strokes.assign(1, {});
  // Points into strokes, so it must be fetched again after anything is added to that vector, since
  // growing may move the elements.
  std::vector<Point>* out = &strokes.back();
  double last_h = 0.0;
  // Adds one point given in tool units and remembers its unscaled height for the test in top.
  auto at = [&](double r, double h) {
    push_point(*out, s * r, s * h);
    last_h = h;
  };
  std::vector<Point> arc, disc_corner;
  if (t.shape == TOOL_RADIUS) {
    // The raised centre face, then the ring's full circle; the side starts
    // at the circle's outer point.
    at(0.0, t.f_height);
    at(t.edge_width, t.f_height);
    make_profile_arc_points(TOOL_RADIUS, arc, s);
    strokes.push_back(arc);
    strokes.emplace_back();
    out = &strokes.back();
    at(c.corner_centre_offset + c.corner_r, c.corner_centre_height);
  } else if (t.shape == TOOL_OVAL) {
    // The half axes change places in this call: oval_b is the one across the tool and oval_a the
    // one along it, which is why oval_a is the height reached.
    make_oval_arc_points(t.diameter, c.oval_b, c.oval_a, arc, s);
    append_points(*out, arc);
    last_h = c.oval_a;
    if (t.edge_width > t.diameter / 2.0f) {
      make_profile_arc_points(TOOL_OVAL, arc, s);
      append_points(*out, arc);
    }
    at(c.corner_end_radius, c.corner_centre_height);
  } else {
    at(0.0, 0.0);
    // A flat centre goes straight out first and the slope starts at its edge. Without one, the
    // slope starts at the axis.
    if (c.flat_radius > 0.0) {
      at(c.flat_radius, 0.0);
      at(c.bottom_radius, (c.bottom_radius - c.flat_radius) * c.bottom_slope);
    } else if (c.bottom_radius > 0.0) {
      at(c.bottom_radius, c.bottom_slope * c.bottom_radius);
    }
    if (t.corner_radius < 0.0f) {
      make_concave_arc_points(t.corner_radius, arc, s);
      append_points(*out, arc);
    } else if (t.corner_radius > 0.0f) {
      make_profile_arc_points(TOOL_GENERAL, arc, s);
      append_points(*out, arc);
    }
    last_h = c.corner_centre_height;
    if (t.shape == TOOL_T_THROW) make_corner_arc_points(t.corner_radius, disc_corner, s);
  }
  // A tapered side is still short of the full radius after the corner. The next point lies on the
  // side line, height = slope * radius + offset, at the cutting radius.
  if (c.corner_end_radius < c.cutting_radius) at(c.cutting_radius, c.side_slope * c.cutting_radius + c.side_offset);

  const double cr = c.cutting_radius, shank = len.shank_diameter / 2.0;
  const double neck = len.neck_length, reach = len.neck_length + len.taper_length;
  // Adds the closing point only if it is higher than the last one. A protrusion shorter than the
  // part already drawn would otherwise fold the outline back down.
  auto top = [&](double r, double h) {
    if (h > last_h) at(r, h);
  };
  switch (len.type) {
    // Without a length entry the tool is drawn three diameters high: radius 5 gives height 30.
    case LENGTH_NONE: top(cr, 6.0 * cr); break;
    case LENGTH_2:
    case LENGTH_2A:
      at(cr, neck);
      at(shank, reach);
      top(shank, len.protrusion);
      break;
    case LENGTH_3:
    case LENGTH_3A:
      at(cr, neck);
      at(c.taper_end_radius, reach);
      // neck_slope is height per unit of radius. From taper_end_radius 6 to a shank radius of 10
      // at slope 2, the second cone ends 8 above reach.
      at(shank, reach + (shank - c.taper_end_radius) * c.neck_slope);
      top(shank, len.protrusion);
      break;
    default: top(cr, len.protrusion); break;
  }
  // Added last because push_back may invalidate out, which is no longer used here.
  if (!disc_corner.empty()) strokes.push_back(disc_corner);
}

}  // namespace

// Scales the tool to fit rect and returns 1, or returns 0 with nothing drawn in batch mode or when
// there is no positive size. The t, len and arbor passed in must belong to the selected current
// tool, because they are mixed with its derived values.
int32_t draw_tool_profile(DeviceContext& dc, const Rect& rect, int32_t tool, const ToolRecord& t,
                          const ToolLengthRecord& len, const ArborRecord& arbor, double shift, const Pen& pen) {
  if (g_batch_mode == 1) return 0;
  const CurrentTool& c = g_current_tool;
  // W and P are the width and height that must fit. Zoom 0 shows the whole assembly, zoom 1 the
  // tool up to its protrusion, and zoom 2 a height equal to the width. Without a length entry,
  // zooms 0 and 1 use three widths.
  double W = 2.0 * std::max(c.cutting_radius, c.outer_radius);
  double P = 3.0 * W;
  const bool has_length = len.type > 0;
  if (g_tool_view_zoom == 0 && has_length) {
    if (arbor.defined) {
      P = c.arbor_top_height;
      // An arbor is usually wider than the cutter, so the widest step also limits the scale.
      for (double r : c.profile_radius) W = std::max(W, 2.0 * r);
    } else {
      P = std::max<double>(len.protrusion, W);
    }
  } else if (g_tool_view_zoom == 1 && has_length) {
    P = std::max<double>(len.protrusion, W);
  } else if (g_tool_view_zoom == 2) {
    P = W;
  }
  if (!(W > 0.0) || !(P > 0.0)) return 0;
  // The smaller ratio keeps the proportions, with 5 pixels free on each side. In a rect 80 wide
  // and 100 high, P 90 and W 20 give min(90/90, 70/20) = 1.
  const double s = std::min((rect.height() - 10) / P, (rect.width() - 10) / W);
  const int32_t x0 = (rect.left + rect.right) / 2, y0 = rect.bottom - 5;
  const bool had_clip = dc.has_clip;
  const Rect old_clip = dc.clip;
  // At the closer zooms the shank and arbor run past the top of the cell and would be drawn over
  // its surroundings. The caller's clip is restored at the end.
  select_clip_rect(dc, &rect);
  const Pen old_pen = select_pen(dc, create_pen(PS_SOLID, 1, kWhite));

  // The side outline, right half from the tip; the left half is its mirror.
  std::vector<std::vector<Point>> strokes;
  side_outline(len, s, strokes);
  for (const std::vector<Point>& stroke : strokes) {
    draw_points_right(dc, x0, y0, stroke);
    draw_points_left(dc, x0, y0, stroke);
  }
  if (!strokes.empty() && !strokes.front().empty()) {
    const Point b = strokes.front().front();
    line(dc, x0 - b.x, y0 - b.y, x0 + b.x, y0 - b.y);
  }

  // Arbor steps.
  if (arbor.defined) {
    const Brush grey = create_solid_brush(kGrey);
    select_pen(dc, create_pen(PS_SOLID, 1, kGrey));
    const Brush old_brush = select_brush(dc, grey);
    // Limits the step count from the record, since the loop uses it to index the arbor and profile
    // arrays.
    const int32_t steps = std::clamp(arbor.steps, 0, ARBOR_MAX_STEPS);
    for (int32_t k = 0; k < steps; ++k) {
      const double h0 = c.profile_height[k], h1 = c.profile_height[k + 1];
      double r0 = arbor.diameter[k] / 2.0, r1 = r0;
      // In this kind the first step takes its radius from the tool and not from the arbor's own
      // diameter.
      if (arbor.kind == ARBOR_KIND_2 && k == 0) r0 = r1 = std::max(c.cutting_radius, c.outer_radius);
      // A flagged step is a cone that ends at the next step's radius: diameters 40 and 50 give 20
      // below and 25 above.
      if (arbor.kind == ARBOR_KIND_3 && arbor.taper_flag[k]) r1 = arbor.diameter[k + 1] / 2.0;
      const int32_t a = round_px(s * r0) + 1, b = round_px(s * r1) + 1;
      const Point box[4] = {{x0 - a, y0 - round_px(s * h0)}, {x0 + a, y0 - round_px(s * h0)},
                            {x0 + b, y0 - round_px(s * h1)}, {x0 - b, y0 - round_px(s * h1)}};
      polygon(dc, box, 4);
    }
    select_brush(dc, old_brush);
  }

  // The shift mark and the texts.
  select_pen(dc, pen);
  // The diagonal cross sits on the axis, shift above the tip, in the pen the caller chose for this
  // tool.
  const int32_t my = y0 - round_px(s * shift);
  line(dc, x0 - 4, my - 4, x0 + 5, my + 5);
  line(dc, x0 + 4, my - 4, x0 - 5, my + 5);
  // A taper ball is identified by its tip radius, so that is shown in place of the diameter.
  label_text(dc, format_value("%5.2f", t.shape == TOOL_TAPER_BALL ? t.corner_radius : t.diameter), rect,
             DT_CENTER | DT_TOP | DT_SINGLELINE, kYellow);
  const double assembly = arbor.defined ? c.arbor_top_height : len.protrusion;
  const Rect lower{rect.left - 10, rect.top + 11, rect.right + 10, rect.bottom + 11};
  label_text(dc, format_value("%5.2f", assembly), lower, DT_CENTER | DT_TOP | DT_SINGLELINE, kMagenta);
  // Tool 0 gets no number. For the others the number is drawn here, so the pot loop does not add
  // it again.
  if (tool != 0) {
    char buf[16];
    c_snprintf(buf, sizeof buf, "%02d", tool);
    label_text(dc, buf, number_box(rect), DT_RIGHT | DT_SINGLELINE, kCyan);
  }

  const InterferenceRecord& hit = g_interference_record;
  // A negative tool number in the record matches nothing. Otherwise two red crosses mark the
  // lowest and highest recorded points on the right half of the matching tool.
  if (hit.tool == tool && hit.tool >= 0) {
    select_pen(dc, create_pen(PS_SOLID, 1, kRed));
    for (auto [r, h] : {std::pair{hit.min_radius, hit.min_height}, std::pair{hit.max_radius, hit.max_height}}) {
      const int32_t x = x0 + round_px(s * r), y = y0 - round_px(s * h);
      line(dc, x - 2, y, x + 3, y);
      line(dc, x, y - 2, x, y + 3);
    }
  }
  select_pen(dc, old_pen);
  select_clip_rect(dc, had_clip ? &old_clip : nullptr);
  return 1;
}

// ---------------------------------------------------------------------------
// Dimensions.

void draw_dimension_text(DeviceContext& dc, int32_t label, Rect& row, double value) {
  row.top += 15;
  row.bottom += 15;
  std::string text = label >= 0 && label < 19 ? g_tool_dimension_labels[label] : "";
  text += format_value("=%6.2f", value);
  draw_status_text(dc, row, text, SBT_NOBORDERS);
}

// Joins the tool name, arbor state, table path and move pitch, and adds a star while the sync
// plugin is loaded. A temporary tool 0 gets no path.
std::string tool_window_title(int32_t tool, const ToolRecord& t, const ArborRecord& arbor) {
  std::string name;
  get_tool_type_name(t, name);
  name += arbor.defined ? lang_text("(Arbor Exists)", "(保持具定義有り)") : lang_text("(None Arbor)", "(保持具定義無し)");
  if (!(tool == 0 && g_current_tool.temporary)) name += " in " + g_tool_table.path;
  name += format_value(lang_text(" Move Pitch=%2.2f", " 移動ピッチ=%2.2f"), g_settings.define.pitch_move);
  if (g_sync_plugin.module) name += " *";
  return name;
}

void draw_tool_dimensions(DeviceContext& dc, const Rect& rect, int32_t tool, const ToolRecord& t,
                          const ToolLengthRecord& len, const ArborRecord& arbor) {
  if (g_batch_mode == 1) return;
  // The rows are status cells: in the window's cyan they could not be read
  // on the cells' light face, so they take the cells' own black text.
  const ColorRef old_text = set_text_color(dc, kBlack);
  // One empty cell behind the rows; it must be drawn before them or it would cover them.
  draw_status_text(dc, {rect.right + 4, rect.top - 1, rect.right + 156, rect.bottom + 2}, "", SBT_NOBORDERS);
  // Starts at -10 so that the first row lands at 5. After n rows row.top is 15n - 10, the value
  // the limits further down test.
  Rect row{rect.right + 5, -10, rect.right + 85, 5};
  auto put = [&](int32_t label, double v) { draw_dimension_text(dc, label, row, v); };
  if (t.defined) {
    if (t.shape != TOOL_TAPER_BALL) put(L_DIAMETER, t.diameter);
    switch (t.shape) {
      case TOOL_TAPER_BALL:
        put(L_TOP_R, t.corner_radius);
        put(L_SIDE_ANGLE, t.side_angle);
        if (t.upper_diameter != 0.0f) put(L_UPPER, t.upper_diameter);
        break;
      case TOOL_VERTICAL: put(L_CHIP, t.chip_width); break;
      case TOOL_OVAL:
        put(L_A_RAD, t.f_height);
        put(L_B_RAD, t.edge_width);
        if (t.edge_width > t.diameter / 2.0f) put(L_CORNER, t.corner_radius);
        break;
      case TOOL_BULL: put(L_CORNER, t.corner_radius); break;
      case TOOL_RADIUS:
        put(L_CORNER, t.corner_radius);
        put(L_INNER, t.f_height);
        break;
      case TOOL_T_THROW:
        if (t.upper_diameter != 0.0f && t.upper_diameter != t.diameter) put(L_UPPER, t.upper_diameter);
        // No label of the table belongs to the slot cutter's own values; the
        // nearest ones are used: disc height, corner, edge width, neck height.
        put(L_F_HEIGHT, t.reserved2);
        put(L_CORNER, t.corner_radius);
        put(L_EDGE, t.reserved1);
        put(L_INNER, t.reserved3);
        break;
      default:
        if (t.corner_radius != 0.0f) put(L_CORNER, t.corner_radius);
        // The F height is listed just for hollow corners, that is, a negative corner radius.
        if (t.corner_radius < 0.0f && t.f_height > 0.0f) put(L_F_HEIGHT, t.f_height);
        if (t.bottom_angle > 0.0f) put(L_BOTTOM_ANGLE, t.bottom_angle);
        if (t.side_angle > 0.0f) {
          put(L_SIDE_ANGLE, t.side_angle);
          if (t.upper_diameter != 0.0f) put(L_UPPER, t.upper_diameter);
        }
        break;
    }
    if (t.shape != TOOL_T_THROW && t.shape != TOOL_RADIUS) put(L_FLUTE, t.flute_length);
    if (len.type > 0) {
      if (len.type > 1) {
        // The column is short, so the limits decide which length rows are dropped, the two angles
        // first. After four rows top is 50: neck and taper still fit, moving it to 80, then the
        // angles and shank are skipped and the protrusion goes to 95.
        if (row.top <= 80) put(L_NECK, len.neck_length);
        if (row.top <= 65) put(L_TAPER, len.taper_length);
        if (len.type == LENGTH_3 || len.type == LENGTH_3A) {
          if (row.top <= 35) put(L_A_ANGLE, len.a_angle);
          if (row.top <= 20) put(L_B_ANGLE, len.b_angle);
        }
        if (row.top <= 50) put(L_SHANK, len.shank_diameter);
      }
      if (row.top <= 95) put(L_PROTRUSION, len.protrusion);
    }
  }
  if (arbor.defined) {
    Rect a{rect.right + 90, -10, rect.right + 160, 5};
    auto arow = [&](const char* fmt, double v) {
      a.top += 15;
      a.bottom += 15;
      draw_status_text(dc, a, format_value(fmt, v), SBT_NOBORDERS);
    };
    arow("D1=%6.2f", arbor.diameter[0]);
    arow("H1=%6.2f", arbor.height[0]);
    const char* names[3][2] = {{"D2=%6.2f", "H2=%6.2f"}, {"D3=%6.2f", "H3=%6.2f"}, {"D4=%6.2f", "H4=%6.2f"}};
    // Steps without a diameter are left out, but the others keep their own number in the label.
    for (int k = 1; k <= 3; ++k)
      if (arbor.diameter[k] > 0.0f) {
        arow(names[k - 1][0], arbor.diameter[k]);
        arow(names[k - 1][1], arbor.height[k]);
      }
  }
  set_text_color(dc, old_text);
  if (g_tool_window_hooks.window)
    if (WindowHandle w = g_tool_window_hooks.window()) set_window_text(w, tool_window_title(tool, t, arbor).c_str());
}

// ---------------------------------------------------------------------------
// The window.

void paint_tool_window(int32_t mode) {
  if (g_batch_mode == 1) return;
  WindowHandle window = g_tool_window_hooks.window ? g_tool_window_hooks.window() : nullptr;
  DeviceContext own;
  DeviceContext* dcp = g_tool_window_hooks.paint_dc ? g_tool_window_hooks.paint_dc() : nullptr;
  if (!dcp) {
    if (!window) return;
    own = get_window_dc(window);
    dcp = &own;
  }
  DeviceContext& dc = *dcp;
  set_bk_mode(dc, TRANSPARENT_MODE);
  set_text_color(dc, kCyan);
  if (g_color_hooks.main_font) select_font(dc, g_color_hooks.main_font());
  const Brush black = create_solid_brush(kBlack), grey = create_solid_brush(kGrey);
  // Returns a reference to the element or to the fallback argument. Both callers copy the value in
  // the same statement, because a literal fallback does not live any longer.
  auto record = [](int32_t n, const auto& v, const auto& fallback) -> decltype(fallback) {
    return n >= 0 && static_cast<size_t>(n) < v.size() ? v[n] : fallback;
  };
  auto shift_of = [&](int32_t n) {
    const float s = record(n, g_tool_table.shifts, 0.0f);
    // The unset marker is not a real height, so it is treated as no shift.
    return s == TOOL_SHIFT_UNSET ? 0.0 : static_cast<double>(s);
  };
  auto pen_of = [&](int32_t n) {
    const int32_t k = record(n, g_tool_table.pens, 0);
    // Pens 1 to 7 use colours 0 to 6; any other number uses the first colour.
    return create_pen(PS_SOLID, 1, g_colors.pen_color[k >= 1 && k <= 7 ? k - 1 : 0]);
  };
  const int32_t spindle = g_spindle_tool;
  if (mode == 1 || mode == 3) {
    fill_rect(dc, g_tool_window_rect, black);
    select_current_tool(spindle, 0, 0.0);
    // A reference to the shared record, not a copy: the next select_current_tool changes what it
    // shows.
    const CurrentTool& c = g_current_tool;
    draw_tool_profile(dc, g_tool_window_rect, spindle, c.tool, c.length, c.arbor, shift_of(spindle), pen_of(spindle));
    draw_tool_dimensions(dc, g_tool_window_rect, spindle, c.tool, c.length, c.arbor);
  }
  auto centred_label = [&](const Rect& cell, const char* text, int32_t down) {
    const Rect r{cell.left, cell.top + 15 + down, cell.right, cell.bottom - 15 + down};
    label_text(dc, text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, kRed);
  };
  auto number = [&](const Rect& cell, int32_t n) {
    char buf[16];
    c_snprintf(buf, sizeof buf, "%02d", n);
    label_text(dc, buf, number_box(cell), DT_RIGHT | DT_SINGLELINE, kCyan);
  };
  // A temporary tool has no place in the magazine, so the pots are greyed out and the ready one is
  // marked.
  if (g_current_tool.temporary) {
    for (const Rect& r : g_pot_rects) fill_rect(dc, r, grey);
    select_current_tool(0, 0, 0.0);
    centred_label(g_pot_rects[TOOL_WINDOW_READY_POT], "TMP", 0);
  } else {
    // With fewer pots in the magazine than cells in the strip, the numbers wrap and a tool can
    // appear more than once.
    const int32_t pots = std::max(g_tool_table.pot_count, 1);
    for (int32_t i = 0; i < TOOL_WINDOW_POTS; ++i) {
      const Rect& cell = g_pot_rects[i];
      fill_rect(dc, cell, black);
      const int32_t n = pot_tool_number(g_next_tool, i, pots);
      if (tool_defined(n)) {
        select_current_tool(n, 0, 0.0);
        const CurrentTool& c = g_current_tool;
        // The pot of the tool now in the spindle is shown grey with a label and no profile.
        if (n == spindle) {
          fill_rect(dc, cell, grey);
          number(cell, n);
          centred_label(cell, lang_text("Used", "使用中"), 0);
        } else {
          draw_tool_profile(dc, cell, n, c.tool, c.length, c.arbor, shift_of(n), pen_of(n));
          if (i == TOOL_WINDOW_READY_POT) centred_label(cell, lang_text("Ready", "待機中"), 10);
        }
      } else {
        number(cell, n);
      }
    }
  }
  // The pots above left another tool selected. This puts the spindle tool back, now with the work
  // grid's pitch in place of the 0.0 used for drawing.
  select_current_tool(spindle, 0, g_work_grid.pitch);
  // The magazine's turn around the prepared pot.
  const Rect& p5 = g_pot_rects[TOOL_WINDOW_READY_POT];
  const int32_t cx = (p5.left + p5.right) / 2, e = g_pot_rects[TOOL_WINDOW_READY_POT - 1].left;
  const Pen old = select_pen(dc, create_pen(PS_SOLID, 1, kBlack));
  // Two arcs around the neighbour pot's left edge e, 4 pixels either side of the ready pot's
  // centre. With cx 40 and e 100 the radii are 64 and 56, reaching x 36 and 44. Each is a quarter
  // circle above the cells and another below.
  for (int32_t radius : {e - (cx - 4), e - (cx + 4)}) {
    const int32_t r = std::abs(radius);
    arc(dc, e - r, p5.top - r, e + r, p5.top + r, e, p5.top - r, e - r, p5.top);
    arc(dc, e - r, p5.bottom - r, e + r, p5.bottom + r, e - r, p5.bottom, e, p5.bottom + r);
  }
  select_pen(dc, old);
}

// Lets the tool table code return the display to its default option and zoom through a hook,
// without calling this window directly.
void install_tool_window_hooks() {
  g_table_hooks.clear_tool_display_option = [] {
    g_tool_display_option = 0;
    g_tool_view_zoom = 0;
  };
}
