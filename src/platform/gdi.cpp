// The rasterizer: state, fills, polygons, lines, arcs and copies.
#include "platform/gdi.h"
#include "platform/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Draws shapes in software into 32-bit pixel buffers and, for a context with a log, notes the
// calls there. A shape call such as polygon adds its record first and looks at the surface
// afterwards, so a context with a log and no surface still records. Polygons become edges and are
// filled row by row between pairs of crossings, while lines, outlines and arcs are broken into
// segments that draw_segment steps pixel by pixel. They share the state in DeviceContext, where
// pattern_phase runs on from segment to segment until a call resets it. The inner pixel loops rely
// on a clip that lies within the surface, which effective_clip provides.
Rect intersect_rects(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Disjoint inputs would give a negative width. Columns 0 to 5 against 8 to 10 give left 8 and
  // right 5, and right is raised to 8 so that the result is merely empty.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Old contents are dropped, not carried over, and pointers taken from row() before the call must
// not be used after it. A negative size counts as 0.
void Surface::resize(int32_t w, int32_t h, uint32_t fill) {
  width = w > 0 ? w : 0;
  height = h > 0 ? h : 0;
  pixels.assign(static_cast<size_t>(width) * height, fill);
}

// The context only points to the surface, which must outlive it.
DeviceContext make_dc(Surface* s) {
  DeviceContext dc;
  dc.surface = s;
  return dc;
}

DeviceContext make_recording_dc(std::vector<DrawRecord>* log, Surface* s) {
  DeviceContext dc;
  dc.surface = s;
  dc.record = log;
  return dc;
}

// Selecting a pen leaves pattern_phase alone, so a pen changed between two line_to calls goes on
// in mid-pattern.
Pen select_pen(DeviceContext& dc, const Pen& p) { return std::exchange(dc.pen, p); }
Brush select_brush(DeviceContext& dc, const Brush& b) { return std::exchange(dc.brush, b); }
FontHandle select_font(DeviceContext& dc, FontHandle f) { return std::exchange(dc.font, std::move(f)); }
ColorRef set_text_color(DeviceContext& dc, ColorRef c) { return std::exchange(dc.text_color, c); }
ColorRef set_bk_color(DeviceContext& dc, ColorRef c) { return std::exchange(dc.bk_color, c); }
int32_t set_bk_mode(DeviceContext& dc, int32_t mode) { return std::exchange(dc.bk_mode, mode); }
int32_t set_poly_fill_mode(DeviceContext& dc, int32_t mode) { return std::exchange(dc.fill_mode, mode); }

// The rectangle is stored as given and may reach beyond the surface. effective_clip cuts it down
// at each use, so it still holds after the surface is resized.
void select_clip_rect(DeviceContext& dc, const Rect* r) {
  if (r) {
    dc.has_clip = true;
    dc.clip = *r;
  } else {
    dc.has_clip = false;
  }
}

Rect effective_clip(const DeviceContext& dc) {
  if (!dc.surface) return {0, 0, 0, 0};
  Rect r = dc.surface->bounds();
  if (dc.has_clip) r = intersect_rects(r, dc.clip);
  return r;
}

// Takes a snapshot of the drawing state, and the caller adds the geometry through the returned
// pointer. That pointer lasts only until the next record is added, since the log may then move its
// elements. Null means that nothing is being recorded.
DrawRecord* gdi_add_record(DeviceContext& dc, DrawKind kind) {
  if (!dc.record) return nullptr;
  DrawRecord rec{};
  rec.kind = kind;
  rec.pen = dc.pen;
  rec.brush = dc.brush;
  rec.text_color = dc.text_color;
  rec.bk_color = dc.bk_color;
  rec.bk_mode = dc.bk_mode;
  dc.record->push_back(std::move(rec));
  return &dc.record->back();
}

static void fill_rect_pixels(Surface& s, const Rect& area, uint32_t pixel) {
  for (int32_t y = area.top; y < area.bottom; ++y) std::fill(s.row(y) + area.left, s.row(y) + area.right, pixel);
}

// The brush comes from the argument, not from the context, so the record's brush is overwritten to
// match. A hollow brush is recorded but paints nothing.
void fill_rect(DeviceContext& dc, const Rect& r, const Brush& b) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::fill_rect)) {
    rec->rect = r;
    rec->brush = b;
  }
  if (!dc.surface || b.hollow) return;
  Rect area = intersect_rects(effective_clip(dc), r);
  if (area.empty()) return;
  fill_rect_pixels(*dc.surface, area, b.pixel);
}

// ---------------------------------------------------------------------------
// Polygon filling. A pixel belongs to the polygon when its centre
// (x + 0.5, y + 0.5) lies inside by the even-odd rule. With integer vertices a
// centre never lies on a horizontal edge; on a slanted edge the crossing
// column is found exactly in integers, and the span [first, end) is half
// open, so two polygons sharing an edge split its pixels between them.

namespace {

// Which way the edge ran round the polygon is lost when its ends are put in order of y. The
// even-odd rule needs only the crossings.
struct Edge {
  int32_t x0, y0, x1, y1;  // y0 < y1
};

// floor(a / b) for b > 0.
inline int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Integer division rounds towards zero, so a negative quotient with a remainder comes out one
  // too high: -1 / 4 gives 0 and is lowered to -1, while -8 / 4 stays -2.
  if ((a % b) != 0 && a < 0) --q;
  return q;
}

// First pixel column whose centre is at or right of the edge's crossing of
// row y's centre line.
inline int32_t crossing_column(const Edge& e, int32_t y) {
  const int64_t dy = static_cast<int64_t>(e.y1) - e.y0;
  // The crossing is x0 + (2(y - y0) + 1) * dx / (2 * dy), and subtracting half a pixel turns
  // "centre at or right of it" into a plain ceiling. For the edge (0,0) to (3,2), row 0 has n = 1
  // and d = 4, hence column 1: the crossing is at 0.75, past the centre of pixel 0 at 0.5.
  const int64_t n = (2 * (static_cast<int64_t>(y) - e.y0) + 1) * (static_cast<int64_t>(e.x1) - e.x0) - dy;
  const int64_t d = 2 * dy;
  // ceil(n / d) = -floor(-n / d)
  const int64_t c = e.x0 - floor_div(-n, d);
  if (c < INT32_MIN / 2) return INT32_MIN / 2;
  if (c > INT32_MAX / 2) return INT32_MAX / 2;
  return static_cast<int32_t>(c);
}

// Clips columns only; the row must already be inside the clip. When clipping leaves a at or beyond
// b, nothing is written.
inline void fill_span(uint32_t* row, int32_t a, int32_t b, const Rect& clip, uint32_t pixel) {
  if (a < clip.left) a = clip.left;
  if (b > clip.right) b = clip.right;
  for (int32_t x = a; x < b; ++x) row[x] = pixel;
}

// Insertion sort, suited to the at most eight crossings that fill_small_polygon collects.
inline void sort_small(int32_t* v, int n) {
  for (int i = 1; i < n; ++i) {
    int32_t t = v[i];
    int j = i - 1;
    while (j >= 0 && v[j] > t) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = t;
  }
}

// Needs n <= 8, the size of both fixed arrays: each vertex starts at most one edge, and each edge
// adds at most one crossing to a row.
void fill_small_polygon(Surface& s, const Rect& clip, const Point* pts, int32_t n, uint32_t pixel,
                        int32_t ymin, int32_t ymax) {
  Edge edges[8];
  int ne = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[i + 1 == n ? 0 : i + 1];
    // A horizontal edge crosses no row's centre line, and its zero height would make
    // crossing_column divide by zero.
    if (a.y == b.y) continue;
    edges[ne++] = a.y < b.y ? Edge{a.x, a.y, b.x, b.y} : Edge{b.x, b.y, a.x, a.y};
  }
  const int32_t y_begin = std::max(ymin, clip.top);
  const int32_t y_end = std::min(ymax, clip.bottom);
  for (int32_t y = y_begin; y < y_end; ++y) {
    int32_t xs[8];
    int nx = 0;
    // The first two crossings, the whole row of a triangle or a convex quad,
    // stay in registers: reading a pair back from the array just written
    // stalls on the store.
    int32_t a = 0, b = 0;
    // The lower end of an edge is left out, so a vertex where one edge ends and the next goes on
    // downwards counts once. The number of crossings in a row is therefore even, and they pair up
    // into spans.
    for (int i = 0; i < ne; ++i)
      if (edges[i].y0 <= y && y < edges[i].y1) {
        const int32_t c = crossing_column(edges[i], y);
        if (nx == 0) a = c;
        if (nx == 1) b = c;
        xs[nx++] = c;
      }
    uint32_t* row = s.row(y);
    if (nx == 2) {
      if (a > b) std::swap(a, b);
      if (a < b) fill_span(row, a, b, clip, pixel);
      continue;
    }
    sort_small(xs, nx);
    for (int i = 0; i + 1 < nx; i += 2)
      if (xs[i] < xs[i + 1]) fill_span(row, xs[i], xs[i + 1], clip, pixel);
  }
}

// Gives the same pixels as fill_small_polygon for any number of vertices. Edges sorted by their
// top enter the active list as the rows reach them, so a row looks only at edges that cross it.
void fill_large_polygon(Surface& s, const Rect& clip, const Point* pts, int32_t n, uint32_t pixel,
                        int32_t ymin, int32_t ymax) {
  std::vector<Edge> edges;
  edges.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[i + 1 == n ? 0 : i + 1];
    if (a.y == b.y) continue;
    edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y} : Edge{b.x, b.y, a.x, a.y});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  const int32_t y_begin = std::max(ymin, clip.top);
  const int32_t y_end = std::min(ymax, clip.bottom);
  // These point into edges, which must not grow or be reordered from here on.
  std::vector<const Edge*> active;
  std::vector<int32_t> xs;
  size_t next = 0;
  for (int32_t y = y_begin; y < y_end; ++y) {
    // If the clip cuts off the top of the polygon, the first row takes in all edges that began
    // above it, and those that have already ended are passed over.
    while (next < edges.size() && edges[next].y0 <= y) {
      if (edges[next].y1 > y) active.push_back(&edges[next]);
      ++next;
    }
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->y1 <= y; }),
                 active.end());
    xs.clear();
    for (const Edge* e : active) xs.push_back(crossing_column(*e, y));
    std::sort(xs.begin(), xs.end());
    uint32_t* row = s.row(y);
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      if (xs[i] < xs[i + 1]) fill_span(row, xs[i], xs[i + 1], clip, pixel);
  }
}

}  // namespace

// Fewer than three points enclose nothing. The bounding box test drops shapes wholly outside the
// clip before any edge is built.
void fill_polygon_pixels(Surface& s, const Rect& clip, const Point* pts, int32_t n, uint32_t pixel) {
  if (n < 3 || clip.empty()) return;
  int32_t ymin = pts[0].y, ymax = pts[0].y, xmin = pts[0].x, xmax = pts[0].x;
  for (int32_t i = 1; i < n; ++i) {
    ymin = std::min(ymin, pts[i].y);
    ymax = std::max(ymax, pts[i].y);
    xmin = std::min(xmin, pts[i].x);
    xmax = std::max(xmax, pts[i].x);
  }
  if (ymin >= clip.bottom || ymax <= clip.top || xmin >= clip.right || xmax <= clip.left) return;
  // This limit must stay equal to the array sizes in fill_small_polygon.
  if (n <= 8)
    fill_small_polygon(s, clip, pts, n, pixel, ymin, ymax);
  else
    fill_large_polygon(s, clip, pts, n, pixel, ymin, ymax);
}

// ---------------------------------------------------------------------------
// Lines.

namespace {

// Pattern lengths of the styled cosmetic pens, alternating on and off,
// starting with on.
struct Pattern {
  int32_t n;
  int32_t len[4];
};
constexpr Pattern kDash{2, {6, 2, 0, 0}};
constexpr Pattern kDot{2, {2, 2, 0, 0}};
constexpr Pattern kDashDot{4, {6, 2, 2, 2}};

// Null means a solid line, which is also the answer for a styled pen wider than 1.
const Pattern* pattern_of(const Pen& p) {
  if (p.width > 1) return nullptr;
  switch (p.style) {
    case PS_DASH: return &kDash;
    case PS_DOT: return &kDot;
    case PS_DASHDOT: return &kDashDot;
    default: return nullptr;
  }
}

int32_t pattern_period(const Pattern& p) {
  int32_t t = 0;
  for (int i = 0; i < p.n; ++i) t += p.len[i];
  return t;
}

// Takes the run lengths off the phase until it falls within one; runs with an even index are on.
// In kDashDot, with period 12, phase 9 leaves 3 after the 6 and 1 after the 2, so it lies in the
// third run and is on.
bool pattern_on(const Pattern& p, int32_t phase) {
  phase %= pattern_period(p);
  for (int i = 0; i < p.n; ++i) {
    if (phase < p.len[i]) return (i & 1) == 0;
    phase -= p.len[i];
  }
  return true;
}

inline void plot(Surface& s, const Rect& clip, int32_t x, int32_t y, uint32_t pixel) {
  if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) s.row(y)[x] = pixel;
}

void plot_pen(DeviceContext& dc, const Rect& clip, int32_t x, int32_t y) {
  const Pattern* pat = pattern_of(dc.pen);
  Surface& s = *dc.surface;
  if (pat) {
    // The phase advances for clipped pixels and gaps too, so the dashes stay in place on the line
    // whatever the clip is.
    const bool on = pattern_on(*pat, dc.pattern_phase++);
    if (on)
      plot(s, clip, x, y, color_to_pixel(dc.pen.color));
    else if (dc.bk_mode == OPAQUE_MODE)
      plot(s, clip, x, y, color_to_pixel(dc.bk_color));
    return;
  }
  const uint32_t pixel = color_to_pixel(dc.pen.color);
  if (dc.pen.width <= 1) {
    plot(s, clip, x, y, pixel);
    return;
  }
  // The pen is a square of width by width pixels. Width 3 covers -1 to 1; width 2 covers 0 to 1,
  // as the division rounds towards zero, so an even width has its extra pixel to the right and
  // below.
  const int32_t lo = -(dc.pen.width - 1) / 2, hi = dc.pen.width / 2;
  for (int32_t dy = lo; dy <= hi; ++dy)
    for (int32_t dx = lo; dx <= hi; ++dx) plot(s, clip, x + dx, y + dy, pixel);
}

// Bresenham from a to b, leaving out b: plot(x, y) for each of its pixels.
template <class Plot>
void walk_segment(Point a, Point b, int64_t steps, Plot&& plot) {
  // dy is kept negative, so err holds the balance of both axes in one number. From (0,0) to (3,1),
  // err starts at 2 and the three steps plot (0,0), (1,0) and (2,1), stopping short of (3,1).
  const int64_t dx = std::abs(static_cast<int64_t>(b.x) - a.x), dy = -std::abs(static_cast<int64_t>(b.y) - a.y);
  const int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int64_t err = dx + dy;
  int32_t x = a.x, y = a.y;
  // The steps are chosen without branches: which way a line steps next is
  // data the processor cannot guess.
  for (int64_t i = 0; i < steps; ++i) {
    plot(x, y);
    const int64_t e2 = 2 * err;
    const bool step_x = e2 >= dy, step_y = e2 <= dx;
    err += (step_x ? dy : 0) + (step_y ? dx : 0);
    x += step_x ? sx : 0;
    y += step_y ? sy : 0;
  }
}

void draw_segment(DeviceContext& dc, const Rect& clip, Point a, Point b) {
  // A segment far outside the surface costs nothing beyond its length; bound
  // the walk so a wild coordinate cannot stall the UI.
  int64_t steps = std::max(std::abs(static_cast<int64_t>(b.x) - a.x), std::abs(static_cast<int64_t>(b.y) - a.y));
  if (steps > 1 << 20) steps = 1 << 20;
  // Equal ends draw nothing at all, even with a wide pen.
  if (steps == 0) return;
  // These pens need plot_pen for every pixel: a pattern must count the clipped ones, and a wide
  // pen reaches outside the box of its end points, which the tests below go by.
  if (dc.pen.width > 1 || pattern_of(dc.pen)) {
    walk_segment(a, b, steps, [&](int32_t x, int32_t y) { plot_pen(dc, clip, x, y); });
    return;
  }
  // The common cosmetic pen: one pixel value, and the clip decided once for
  // a segment whose pixels all lie inside it (or all outside).
  const int32_t x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const int32_t y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  if (x1 < clip.left || x0 >= clip.right || y1 < clip.top || y0 >= clip.bottom) return;
  const uint32_t pixel = color_to_pixel(dc.pen.color);
  uint32_t* const base = dc.surface->pixels.data();
  const int64_t stride = dc.surface->width;
  if (x0 >= clip.left && x1 < clip.right && y0 >= clip.top && y1 < clip.bottom) {
    walk_segment(a, b, steps, [&](int32_t x, int32_t y) { base[static_cast<int64_t>(y) * stride + x] = pixel; });
    return;
  }
  walk_segment(a, b, steps, [&](int32_t x, int32_t y) {
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
      base[static_cast<int64_t>(y) * stride + x] = pixel;
  });
}

bool pen_draws(const DeviceContext& dc) { return dc.surface && dc.pen.style != PS_NULL; }

}  // namespace

void move_to(DeviceContext& dc, int32_t x, int32_t y, Point* old) {
  if (old) *old = dc.position;
  dc.position = {x, y};
  dc.pattern_phase = 0;
}

// The pattern phase is not reset, so a chain of line_to calls after one move_to carries its dashes
// round the corners. The position moves even when nothing is drawn.
void line_to(DeviceContext& dc, int32_t x, int32_t y) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::line)) rec->points = {dc.position, {x, y}};
  if (pen_draws(dc)) draw_segment(dc, effective_clip(dc), dc.position, {x, y});
  dc.position = {x, y};
}

void line_segments(DeviceContext& dc, const Point* ends, int32_t count) {
  if (count <= 0) return;
  const bool draws = pen_draws(dc);
  const Rect clip = effective_clip(dc);
  for (int32_t i = 0; i < count; ++i) {
    const Point a = ends[2 * i], b = ends[2 * i + 1];
    if (DrawRecord* rec = gdi_add_record(dc, DrawKind::line)) rec->points = {a, b};
    dc.pattern_phase = 0;
    if (draws) draw_segment(dc, clip, a, b);
  }
  dc.position = ends[2 * count - 1];
}

// Unlike line_to, this neither uses nor changes the current position.
void polyline(DeviceContext& dc, const Point* pts, int32_t n) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::polyline)) rec->points.assign(pts, pts + n);
  if (n < 2 || !pen_draws(dc)) return;
  const Rect clip = effective_clip(dc);
  dc.pattern_phase = 0;
  for (int32_t i = 0; i + 1 < n; ++i) draw_segment(dc, clip, pts[i], pts[i + 1]);
}

// Each segment leaves out its last pixel and the next one starts there, so the closing segment
// back to the first point completes the outline without a gap.
static void outline_closed(DeviceContext& dc, const Rect& clip, const Point* pts, int32_t n) {
  if (n < 2 || !pen_draws(dc)) return;
  dc.pattern_phase = 0;
  for (int32_t i = 0; i < n; ++i) draw_segment(dc, clip, pts[i], pts[i + 1 == n ? 0 : i + 1]);
}

void polygon(DeviceContext& dc, const Point* pts, int32_t n) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::polygon)) rec->points.assign(pts, pts + n);
  if (!dc.surface) return;
  const Rect clip = effective_clip(dc);
  // The fill comes first so that the outline lies on top of it.
  if (!dc.brush.hollow) fill_polygon_pixels(*dc.surface, clip, pts, n, dc.brush.pixel);
  outline_closed(dc, clip, pts, n);
}

void poly_polygon(DeviceContext& dc, const Point* pts, const int32_t* counts, int32_t polys) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::poly_polygon)) {
    int32_t total = 0;
    for (int32_t i = 0; i < polys; ++i) total += counts[i];
    rec->points.assign(pts, pts + total);
    rec->counts.assign(counts, counts + polys);
  }
  if (!dc.surface) return;
  const Rect clip = effective_clip(dc);
  const Point* p = pts;
  // Each polygon is filled and outlined before the next, so later ones cover the outlines of
  // earlier ones.
  for (int32_t i = 0; i < polys; ++i) {
    if (!dc.brush.hollow) fill_polygon_pixels(*dc.surface, clip, p, counts[i], dc.brush.pixel);
    outline_closed(dc, clip, p, counts[i]);
    p += counts[i];
  }
}

// Adds no record, and takes its colour from the argument, not from the pen.
void set_pixel(DeviceContext& dc, int32_t x, int32_t y, ColorRef c) {
  if (!dc.surface) return;
  plot(*dc.surface, effective_clip(dc), x, y, color_to_pixel(c));
}

// ---------------------------------------------------------------------------
// Arcs: the ellipse inscribed in the box (right and bottom exclusive), walked
// counter-clockwise as seen on the screen, one point per pixel of length.

static void draw_ellipse_arc(DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             double a0, double sweep) {
  if (!pen_draws(dc)) return;
  // The radii run between the centres of the outermost pixels. A box from 0 to 10 has radius 4.5
  // about 4.5, which reaches columns 0 to 9; an empty box gives a negative radius and is dropped.
  const double rx = (right - left - 1) / 2.0, ry = (bottom - top - 1) / 2.0;
  if (rx < 0 || ry < 0) return;
  const double cx = left + rx, cy = top + ry;
  const double perimeter = 2 * 3.14159265358979 * std::sqrt((rx * rx + ry * ry) / 2);
  // About 1.5 points per pixel of length, so neighbouring points seldom leave a gap, and segments
  // bridge any that do. A full circle of radius 5 has length 31.4 and gets 48 + 2 steps. The added
  // 2 also keeps the divisor below above zero.
  int64_t steps = static_cast<int64_t>(std::ceil(perimeter * sweep / (2 * 3.14159265358979) * 1.5)) + 2;
  if (steps > 20000) steps = 20000;
  const Rect clip = effective_clip(dc);
  dc.pattern_phase = 0;
  Point prev{};
  for (int64_t i = 0; i <= steps; ++i) {
    const double t = a0 + sweep * static_cast<double>(i) / static_cast<double>(steps);
    const Point p{static_cast<int32_t>(std::floor(cx + rx * std::cos(t) + 0.5)),
                  static_cast<int32_t>(std::floor(cy - ry * std::sin(t) + 0.5))};
    if (i > 0 && !(p == prev)) draw_segment(dc, clip, prev, p);
    prev = p;
  }
  // The segments leave out their last pixel, so the end of the arc is plotted here. A box of one
  // pixel has no segments and is drawn by this call alone.
  plot_pen(dc, clip, prev.x, prev.y);
}

void arc(DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs, int32_t ys,
         int32_t xe, int32_t ye) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::arc)) {
    rec->rect = {left, top, right, bottom};
    rec->points = {{xs, ys}, {xe, ye}};
  }
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  // Screen y grows downwards, so the y differences are reversed to make angles grow
  // counter-clockwise.
  const double a0 = std::atan2(cy - ys, xs - cx), a1 = std::atan2(cy - ye, xe - cx);
  // From the top (a quarter turn) to the right (0) the difference is minus a quarter turn, which
  // becomes three quarters: the arc runs through the left and the bottom.
  double sweep = a1 - a0;
  while (sweep <= 0) sweep += 2 * 3.14159265358979323846;
  if (xs == xe && ys == ye) sweep = 2 * 3.14159265358979323846;
  draw_ellipse_arc(dc, left, top, right, bottom, a0, sweep);
}

void ellipse_outline(DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::ellipse)) rec->rect = {left, top, right, bottom};
  draw_ellipse_arc(dc, left, top, right, bottom, 0, 2 * 3.14159265358979323846);
}

// ---------------------------------------------------------------------------

void bit_blt(DeviceContext& dst, int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src,
             int32_t sx, int32_t sy) {
  if (DrawRecord* rec = gdi_add_record(dst, DrawKind::bit_blt)) {
    rec->rect = {x, y, x + w, y + h};
    rec->points = {{sx, sy}};
  }
  if (!dst.surface || !src.surface || w <= 0 || h <= 0) return;
  // Works in destination coordinates. The source's bounds are shifted by (x - sx, y - sy), so with
  // x = 10 and sx = 3 source column 0 lands on 7. Destination pixels with no source pixel keep
  // their value, and the source's own clip plays no part.
  Rect d = intersect_rects(effective_clip(dst), {x, y, x + w, y + h});
  // Limit to what the source holds.
  const Rect s_in_d{src.surface->bounds().left + (x - sx), src.surface->bounds().top + (y - sy),
                    src.surface->width + (x - sx), src.surface->height + (y - sy)};
  d = intersect_rects(d, s_in_d);
  if (d.empty()) return;
  const bool same = dst.surface == src.surface;
  for (int32_t i = 0; i < d.height(); ++i) {
    // Copying within one surface downwards must go bottom-up.
    const int32_t row = (same && y > sy) ? d.height() - 1 - i : i;
    const int32_t dy = d.top + row;
    const uint32_t* from = src.surface->row(dy - y + sy) + (d.left - x + sx);
    // memmove, because source and destination may overlap within a row when one surface is
    // scrolled sideways.
    std::memmove(dst.surface->row(dy) + d.left, from, static_cast<size_t>(d.width()) * 4);
  }
}

// Tests only the surface's bounds, so pixels outside the clip can be read too.
ColorRef get_pixel(const DeviceContext& dc, int32_t x, int32_t y) {
  if (!dc.surface || x < 0 || y < 0 || x >= dc.surface->width || y >= dc.surface->height) return 0xFFFFFFFFu;
  return pixel_to_color(dc.surface->row(y)[x]);
}
