// Pixel rules of the drawing layer.
#include <gtest/gtest.h>

#include "platform/gdi.h"

namespace {

// Draws small shapes into in-memory surfaces and compares the resulting pixels with counts or
// positions worked out by hand, or with a second drawing of the same shape made another way. The
// usual path is a Surface, a DeviceContext made on it, pens, brushes and a clip selected into that
// context, then one drawing call whose result is read straight from the surface's pixels. A
// recording context also logs the calls, so tests can check what was asked for as well as what was
// painted. Tests share no surface; they rely on a new one starting out as all zero, which is what
// kBlack stands for.
constexpr uint32_t kBlack = 0;
const uint32_t kRed = color_to_pixel(rgb_color(255, 0, 0));
const uint32_t kBlue = color_to_pixel(rgb_color(0, 0, 255));

// Compares whole 32-bit values, so p must be in stored pixel form, as kRed and kBlue are, or the
// raw value 1 that the polygon tests fill with; a plain colour value would not match.
int count_pixels(const Surface& s, uint32_t p) {
  int n = 0;
  for (uint32_t v : s.pixels) n += v == p;
  return n;
}

// Reads the pixel through a byte pointer because memory order matters here: blue comes first, then
// green, then red. The fourth byte is left unchecked.
TEST(Gdi, PixelLayoutIsBgrx) {
  const uint32_t p = color_to_pixel(rgb_color(1, 2, 3));
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&p);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(pixel_to_color(p), rgb_color(1, 2, 3));
}

TEST(Gdi, LinesLeaveOutTheirLastPixel) {
  // Each case gives start, end and expected count. From (2,5) to (7,5) columns 2 to 6 are painted,
  // which is 5; drawn backwards it is columns 7 to 3, again 5. A line that ends where it starts
  // paints nothing.
  struct Case {
    Point a, b;
    int pixels;
  } cases[] = {{{2, 5}, {7, 5}, 5}, {{5, 2}, {5, 7}, 5}, {{1, 1}, {4, 4}, 3}, {{3, 3}, {3, 3}, 0}, {{7, 5}, {2, 5}, 5}};
  for (const Case& c : cases) {
    Surface s(10, 10);
    DeviceContext dc = make_dc(&s);
    select_pen(dc, create_pen(PS_SOLID, 1, rgb_color(255, 0, 0)));
    move_to(dc, c.a.x, c.a.y);
    line_to(dc, c.b.x, c.b.y);
    EXPECT_EQ(count_pixels(s, kRed), c.pixels);
    EXPECT_EQ(s.row(c.b.y)[c.b.x], kBlack);
    // The current position still moves onto the unpainted end point, so a following line_to starts
    // there and joined lines have no gap.
    EXPECT_EQ(dc.position, c.b);
  }
}

// A solid line cut by the clip keeps exactly the pixels the whole line has
// inside it, whether it starts inside, crosses an edge, lies wholly outside or
// ends far beyond the surface.
TEST(Gdi, ClippedLinesKeepThePixelsOfTheWholeLine) {
  // The list covers lines inside, crossing, touching and missing the clip. (0,0) to (9,39) stays
  // left of column 10, while (10,29) to (29,29) runs along the last row that is still inside.
  const Point segments[][2] = {{{12, 12}, {27, 20}}, {{5, 15}, {35, 22}},  {{15, 5}, {22, 35}},
                               {{-40, -30}, {70, 60}}, {{0, 0}, {9, 39}},   {{31, 2}, {39, 38}},
                               {{29, 29}, {10, 10}},   {{-60, 25}, {100, 12}}, {{20, -50}, {21, 90}},
                               {{30, 10}, {10, 30}},   {{10, 29}, {29, 29}}};
  // Shifts the reference line so that all of it fits on the 200 by 200 surface without a clip: the
  // lowest coordinate, -60, becomes 20 and the highest, 100, becomes 180.
  constexpr int32_t kOffset = 80;
  const Rect clip{10, 10, 30, 30};
  for (const auto& sgm : segments) {
    SCOPED_TRACE(testing::Message() << sgm[0].x << "," << sgm[0].y << " - " << sgm[1].x << "," << sgm[1].y);
    Surface whole(200, 200);
    DeviceContext wd = make_dc(&whole);
    select_pen(wd, create_pen(PS_SOLID, 1, rgb_color(255, 0, 0)));
    move_to(wd, sgm[0].x + kOffset, sgm[0].y + kOffset);
    line_to(wd, sgm[1].x + kOffset, sgm[1].y + kOffset);
    Surface s(40, 40);
    DeviceContext dc = make_dc(&s);
    select_pen(dc, create_pen(PS_SOLID, 1, rgb_color(255, 0, 0)));
    select_clip_rect(dc, &clip);
    move_to(dc, sgm[0].x, sgm[0].y);
    line_to(dc, sgm[1].x, sgm[1].y);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        // The clip's right and bottom are exclusive, so columns and rows 10 to 29 count as inside.
        // There each pixel must equal the shifted reference; a line restarted from a rounded point
        // on the clip edge could step at different pixels and fail here.
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        const uint32_t want = inside ? whole.row(y + kOffset)[x + kOffset] : kBlack;
        ASSERT_EQ(s.row(y)[x], want) << x << "," << y;
      }
  }
}

// Segments drawn in one call give the pixels, records and end position of
// the same segments drawn one by one, styled pens starting each anew.
TEST(Gdi, LineSegmentsDrawAsSeparateLines) {
  // Points are taken in pairs, start then end. The fourth pair, (20,20) twice, has no length, and
  // the third starts outside the surface at x = -10.
  const Point ends[] = {{2, 3}, {30, 9}, {5, 25}, {5, 2}, {-10, 15}, {12, 28}, {20, 20}, {20, 20}, {31, 1}, {8, 27}};
  constexpr int32_t kSegments = 5;
  for (int32_t style : {PS_SOLID, PS_DOT, PS_DASHDOT}) {
    SCOPED_TRACE(style);
    const Rect clip{1, 1, 28, 26};
    std::vector<DrawRecord> one_log, each_log;
    Surface one(32, 32), each(32, 32);
    DeviceContext a = make_recording_dc(&one_log, &one), b = make_recording_dc(&each_log, &each);
    for (DeviceContext* dc : {&a, &b}) {
      select_pen(*dc, create_pen(style, 1, rgb_color(255, 0, 0)));
      select_clip_rect(*dc, &clip);
    }
    line_segments(a, ends, kSegments);
    for (int32_t i = 0; i < kSegments; ++i) {
      move_to(b, ends[2 * i].x, ends[2 * i].y);
      line_to(b, ends[2 * i + 1].x, ends[2 * i + 1].y);
    }
    EXPECT_EQ(one.pixels, each.pixels);
    // Two empty surfaces would also compare equal, so this makes sure that something was really
    // drawn.
    EXPECT_GT(count_pixels(one, kRed), 20);
    EXPECT_EQ(a.position, b.position);
    // Keeps just the points of the line records, so the comparison does not depend on other kinds
    // of record in the logs.
    auto lines = [](const std::vector<DrawRecord>& log) {
      std::vector<std::vector<Point>> out;
      for (const DrawRecord& r : log)
        if (r.kind == DrawKind::line) out.push_back(r.points);
      return out;
    };
    EXPECT_EQ(lines(one_log), lines(each_log));
    // The segment without length paints no pixel but still leaves a record, hence 5 and not 4.
    EXPECT_EQ(lines(one_log).size(), static_cast<size_t>(kSegments));
  }
}

TEST(Gdi, EndMarkerPolylineIsASquareWithOneDiagonal) {
  Surface s(10, 10);
  DeviceContext dc = make_dc(&s);
  select_pen(dc, create_pen(PS_SOLID, 1, rgb_color(255, 0, 0)));
  const int x = 5, y = 5;
  // The first five points close the square around (5,5), painting 8 pixels. The last stretch runs
  // from (4,4) to (6,6) and adds the centre, which makes 9. Its end pixel is left out by the line
  // rule but is already painted as a corner.
  const Point pts[] = {{x - 1, y - 1}, {x - 1, y + 1}, {x + 1, y + 1}, {x + 1, y - 1}, {x - 1, y - 1}, {x + 1, y + 1}};
  polyline(dc, pts, 6);
  for (int yy = y - 1; yy <= y + 1; ++yy)
    for (int xx = x - 1; xx <= x + 1; ++xx) EXPECT_EQ(s.row(yy)[xx], kRed) << xx << "," << yy;
  EXPECT_EQ(count_pixels(s, kRed), 9);
}

TEST(Gdi, RectanglesAreRightAndBottomExclusiveAndClipped) {
  Surface s(10, 10);
  DeviceContext dc = make_dc(&s);
  fill_rect(dc, {2, 3, 5, 7}, create_solid_brush(rgb_color(255, 0, 0)));
  // Columns 2 to 4 by rows 3 to 6 give 3 * 4 = 12.
  EXPECT_EQ(count_pixels(s, kRed), 12);
  const Rect clip{0, 0, 3, 4};
  select_clip_rect(dc, &clip);
  fill_rect(dc, {-5, -5, 50, 50}, create_solid_brush(rgb_color(0, 0, 255)));
  EXPECT_EQ(count_pixels(s, kBlue), 12);
  // A null rectangle removes the clip, so the same oversized fill now reaches all 100 pixels.
  select_clip_rect(dc, nullptr);
  fill_rect(dc, {-5, -5, 50, 50}, create_solid_brush(rgb_color(0, 0, 255)));
  EXPECT_EQ(count_pixels(s, kBlue), 100);
}

TEST(Gdi, AdjacentPolygonsNeitherOverlapNorLeaveCracks) {
  // A fan of triangles around a centre tiles the square exactly once.
  Surface s(40, 40);
  const Point c{17, 23};
  const Point ring[] = {{3, 2}, {20, 1}, {37, 4}, {38, 21}, {35, 37}, {13, 38}, {2, 36}, {1, 15}};
  std::vector<int> hits(40 * 40, 0);
  // Each triangle gets its own surface and is filled with the value 1, so adding the surfaces
  // counts how often a pixel was covered. A 2 in the sum is an overlap, and a 0 where the whole
  // outline has a 1 is a crack. The modulo joins the last ring point to the first and closes the
  // fan.
  for (int i = 0; i < 8; ++i) {
    Surface t(40, 40);
    const Point tri[] = {c, ring[i], ring[(i + 1) % 8]};
    fill_polygon_pixels(t, t.bounds(), tri, 3, 1);
    for (size_t k = 0; k < t.pixels.size(); ++k) hits[k] += t.pixels[k];
  }
  Surface whole(40, 40);
  fill_polygon_pixels(whole, whole.bounds(), ring, 8, 1);
  for (size_t k = 0; k < hits.size(); ++k) ASSERT_EQ(hits[k], static_cast<int>(whole.pixels[k])) << k;
}

TEST(Gdi, PolygonFillRuleTable) {
  // A pixel belongs to the polygon when its centre does, with left edges in and right edges out.
  // In the half square the slanted edge crosses row 0 at x = 3.5, so centres 0.5 to 2.5 count, and
  // the rows give 3 + 2 + 1 + 0 = 6. The bow tie's rows give 1 + 3 + 5 + 5 + 3 + 1 = 18.
  struct Case {
    std::vector<Point> pts;
    int pixels;
  } cases[] = {
      {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 16},               // square: right and bottom edges excluded
      {{{0, 0}, {4, 0}, {0, 4}}, 6},                        // half square: centres on the slanted right edge are out
      {{{2, 2}, {2, 2}, {2, 2}}, 0},                        // a point
      {{{0, 0}, {5, 0}, {9, 0}}, 0},                        // zero height
      {{{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 2}, {4, 2}, {4, 4}, {0, 4}}, 36 - 8},  // even-odd bite
      {{{0, 0}, {6, 6}, {6, 0}, {0, 6}}, 18},               // bow tie
  };
  for (const Case& c : cases) {
    Surface s(10, 10);
    fill_polygon_pixels(s, s.bounds(), c.pts.data(), static_cast<int32_t>(c.pts.size()), 1);
    EXPECT_EQ(count_pixels(s, 1), c.pixels);
  }
}

TEST(Gdi, PolyPolygonFillsEachPolygonOnItsOwn) {
  Surface s(10, 10);
  DeviceContext dc = make_dc(&s);
  // The null pen keeps an outline from adding pixels to the count.
  select_pen(dc, create_pen(PS_NULL, 1, 0));
  select_brush(dc, create_solid_brush(rgb_color(255, 0, 0)));
  const Point pts[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {3, 3}, {9, 3}, {9, 9}, {3, 9}};
  const int32_t counts[] = {4, 4};
  poly_polygon(dc, pts, counts, 2);
  // The two 6 by 6 squares share a 3 by 3 corner, so their union is 63. One even-odd fill over
  // both outlines would leave that corner empty and give 54.
  EXPECT_EQ(count_pixels(s, kRed), 36 + 36 - 9);
}

TEST(Gdi, LargePolygonMatchesSmallPath) {
  // A concave wall-like outline with many points, filled by the general path,
  // equals the union of its trapezoids filled by the small path.
  std::vector<Point> wall;
  // Builds a zigzag top edge between y = 10 and y = 20: i = 0, 1, 2 give 10, 17, 13. With the two
  // bottom corners the outline has 23 points.
  for (int i = 0; i <= 20; ++i) wall.push_back({i * 3, 10 + (i * 7) % 11});
  wall.push_back({60, 40});
  wall.push_back({0, 40});
  Surface a(64, 48), b(64, 48);
  fill_polygon_pixels(a, a.bounds(), wall.data(), static_cast<int32_t>(wall.size()), 1);
  for (int i = 0; i < 20; ++i) {
    // Neighbouring trapezoids share a vertical side, and their top edges are the very segments of
    // the outline, so both fills must round those slopes alike.
    const Point q[] = {wall[i], wall[i + 1], {wall[i + 1].x, 40}, {wall[i].x, 40}};
    fill_polygon_pixels(b, b.bounds(), q, 4, 1);
  }
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(Gdi, DottedPenAndBackgroundMode) {
  Surface s(20, 3);
  DeviceContext dc = make_dc(&s);
  select_pen(dc, create_pen(PS_DOT, 1, rgb_color(255, 0, 0)));
  set_bk_mode(dc, TRANSPARENT_MODE);
  move_to(dc, 0, 1);
  // The end at x = 20 is left out, so the line covers exactly the 20 columns of the surface.
  line_to(dc, 20, 1);
  const int on = count_pixels(s, kRed);
  EXPECT_GT(on, 0);
  EXPECT_LT(on, 20);
  EXPECT_EQ(count_pixels(s, kBlack), 60 - on);  // gaps untouched
  set_bk_mode(dc, OPAQUE_MODE);
  set_bk_color(dc, rgb_color(0, 0, 255));
  move_to(dc, 0, 1);
  line_to(dc, 20, 1);
  // In opaque mode the gaps take the background colour, so red and blue together fill the row.
  EXPECT_EQ(count_pixels(s, kRed) + count_pixels(s, kBlue), 20);
  // The wide dotted pen is drawn solid.
  Surface w(20, 6);
  DeviceContext dw = make_dc(&w);
  select_pen(dw, create_pen(PS_DOT, 2, rgb_color(255, 0, 0)));
  move_to(dw, 0, 2);
  line_to(dw, 20, 2);
  // Two rows of 20 pixels without a gap make 40.
  EXPECT_EQ(count_pixels(w, kRed), 40);
}

TEST(Gdi, CirclesAreClosedAndArcsRunCounterClockwise) {
  Surface s(21, 21);
  DeviceContext dc = make_dc(&s);
  select_pen(dc, create_pen(PS_SOLID, 1, rgb_color(255, 0, 0)));
  // The box is exclusive at 21, so the circle touches columns and rows 0 and 20 around the centre
  // (10,10).
  ellipse_outline(dc, 0, 0, 21, 21);
  EXPECT_EQ(s.row(0)[10], kRed);
  EXPECT_EQ(s.row(20)[10], kRed);
  EXPECT_EQ(s.row(10)[0], kRed);
  EXPECT_EQ(s.row(10)[20], kRed);
  EXPECT_EQ(s.row(10)[10], kBlack);
  // From the top to the left, counter-clockwise: the upper-left quarter only.
  Surface q(21, 21);
  DeviceContext dq = make_dc(&q);
  select_pen(dq, create_pen(PS_SOLID, 1, rgb_color(255, 0, 0)));
  // The last four numbers are the start point (10,0) and the end point (0,10). Drawn clockwise,
  // the arc would cover the other three quarters and fail the loop below.
  arc(dq, 0, 0, 21, 21, 10, 0, 0, 10);
  EXPECT_EQ(q.row(3)[3], kRed);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x)
      if (q.row(y)[x] == kRed) { EXPECT_TRUE(x <= 10 && y <= 10) << x << "," << y; }
}

TEST(Gdi, BitBltCopiesClippedAreas) {
  Surface a(8, 8, kRed), b(8, 8);
  DeviceContext da = make_dc(&a), db = make_dc(&b);
  bit_blt(db, 6, 6, 5, 5, da, 0, 0);  // partly outside the destination
  // Just columns and rows 6 and 7 of the destination exist, so 2 * 2 pixels arrive.
  EXPECT_EQ(count_pixels(b, kRed), 4);
  bit_blt(db, 0, 0, 4, 4, da, 6, 6);  // partly outside the source
  // The source has only 2 * 2 pixels from (6,6) on, which adds 4 at the top left. The rest of the
  // 4 by 4 target keeps its old content, as the black pixel at (3,3) shows.
  EXPECT_EQ(count_pixels(b, kRed), 8);
  EXPECT_EQ(get_pixel(db, 1, 1), rgb_color(255, 0, 0));
  EXPECT_EQ(get_pixel(db, 3, 3), rgb_color(0, 0, 0));
  // Reading outside the surface yields this value instead of a colour.
  EXPECT_EQ(get_pixel(db, 9, 0), 0xFFFFFFFFu);
}

TEST(Gdi, TextHasExtentAndInk) {
  Surface s(200, 20);
  DeviceContext dc = make_dc(&s);
  const Size e = get_text_extent(dc, "Control Point");
  ASSERT_GT(e.cx, 30);
  EXPECT_GE(e.cy, 13);
  // Japanese in UTF-8 and the same text in CP932 measure the same.
  EXPECT_EQ(get_text_extent(dc, "\xE5\x88\xB6\xE5\xBE\xA1"), get_text_extent(dc, "\x90\xA7\x8C\xE4"));
  EXPECT_GT(get_text_extent(dc, "\xE5\x88\xB6").cx, 6);
  set_text_color(dc, rgb_color(255, 0, 0));
  set_bk_mode(dc, TRANSPARENT_MODE);
  draw_text(dc, "Ag", {0, 0, 200, 20}, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  int leftmost = 200;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x)
      if (s.row(y)[x] == kRed) leftmost = std::min(leftmost, x);
  EXPECT_GT(leftmost, 170);
}

TEST(Gdi, StatusTextAlignsAtTabs) {
  Surface s(200, 15);
  DeviceContext dc = make_dc(&s);
  set_text_color(dc, rgb_color(0, 0, 0));
  // Returns the first and last column holding black text. This works because the cell paints its
  // own non-black background; bare zero pixels would count as ink.
  auto ink_range = [&](const char* text) {
    s.resize(200, 15);
    draw_status_text(dc, {0, 0, 200, 15}, text, SBT_NOBORDERS);
    int lo = 200, hi = -1;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 200; ++x)
        if (s.row(y)[x] == 0) lo = std::min(lo, x), hi = std::max(hi, x);
    return std::pair<int, int>(lo, hi);
  };
  const auto left = ink_range("W");
  const auto centre = ink_range("\tW");
  const auto right = ink_range("\t\tW");
  EXPECT_LT(left.second, 20);
  // The middle of the inked columns is compared with the cell's middle, 100, with 4 pixels allowed
  // for the shape of the letter.
  EXPECT_NEAR((centre.first + centre.second) / 2.0, 100, 4);
  EXPECT_GT(right.first, 180);
  // Sunken cells are dark at the top left, raised ones light.
  s.resize(50, 15);
  draw_status_text(dc, {0, 0, 50, 15}, "", SBT_SUNKEN);
  EXPECT_EQ(s.row(0)[0], color_to_pixel(kButtonShadowColor));
  EXPECT_EQ(s.row(14)[49], color_to_pixel(kButtonHighlightColor));
  draw_status_text(dc, {0, 0, 50, 15}, "", SBT_POPOUT);
  EXPECT_EQ(s.row(0)[0], color_to_pixel(kButtonHighlightColor));
  EXPECT_EQ(s.row(7)[7], color_to_pixel(kButtonFaceColor));
}

TEST(Gdi, RecordingContextKeepsCallsAndState) {
  std::vector<DrawRecord> log;
  // No surface is given here, so the calls are only logged.
  DeviceContext dc = make_recording_dc(&log);
  set_text_color(dc, rgb_color(9, 8, 7));
  draw_status_text(dc, {5, 22, 135, 37}, "\tControl Point", SBT_POPOUT);
  const Point pts[] = {{0, 0}, {3, 0}, {0, 3}};
  polygon(dc, pts, 3);
  // Setting the text colour makes no record of its own; the colour appears inside the text record.
  // The assertion also stops the test before a shorter log is indexed.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, DrawKind::status_text);
  EXPECT_EQ(log[0].text, "\tControl Point");
  EXPECT_EQ(log[0].style, SBT_POPOUT);
  EXPECT_EQ(log[0].text_color, rgb_color(9, 8, 7));
  EXPECT_EQ(log[1].points.size(), 3u);
}

}  // namespace
