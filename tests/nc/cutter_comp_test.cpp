#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nc/cutter_comp.h"

namespace {

PathSegment line(double x0, double y0, double x1, double y1, double z0 = 0, double z1 = 0) {
  PathSegment s;
  s.type = 1;
  s.start[0] = x0; s.start[1] = y0; s.start[2] = z0;
  s.end[0] = x1; s.end[1] = y1; s.end[2] = z1;
  return s;
}

PathSegment arc(int type, double x0, double y0, double x1, double y1, double cx, double cy) {
  PathSegment s;
  s.type = type;
  s.start[0] = x0; s.start[1] = y0;
  s.end[0] = x1; s.end[1] = y1;
  s.centre[0] = cx; s.centre[1] = cy;
  s.radius = std::hypot(x0 - cx, y0 - cy);
  return s;
}

}  // namespace

TEST(CompGeometry, IntersectionTable) {
  struct Case {
    const char* name;
    PathSegment a, b;
    int found, status;
    double x, y, t, u;
  };
  const std::vector<Case> cases = {
      {"lines cross", line(0, 0, 10, 0), line(5, -5, 5, 5), 1, 0, 5, 0, 0.5, 0.5},
      {"lines parallel", line(0, 0, 10, 0), line(0, 1, 10, 1), 0, -2, 0, 0, 0, 0},
      {"lines meet outside", line(0, 0, 10, 0), line(15, -5, 15, 5), 1, -1, 15, 0, 1.5, 0.5},
      {"line through a ccw arc", line(0, 5, 10, 5), arc(3, 5, 0, 5, 10, 5, 5), 1, 0, 10, 5, 1, 0.5},
      {"line misses the arc", line(0, 20, 10, 20), arc(3, 5, 0, 5, 10, 5, 5), 0, 0, 0, 0, 0, 0},
      {"line meets the circle off the arc", line(0, 5, 1, 5), arc(3, 5, 0, 5, 10, 5, 5), 0, -1, 0, 0, 0, 0},
      {"arc then line", arc(3, 5, 0, 5, 10, 5, 5), line(0, 5, 10, 5), 1, 0, 10, 5, 0.5, 1},
      {"arcs cross once on both", arc(3, 10, 0, 0, 10, 0, 0), arc(3, 10, 10, 0, 0, 10, 0), 1, 0, 5, 8.660254037844386,
       2.0 / 3, 1.0 / 3},
      {"clockwise second arc misses", arc(3, 10, 0, 0, 10, 0, 0), arc(2, 10, 10, 0, 0, 10, 0), 0, -1, 0, 0, 0, 0},
      {"concentric arcs", arc(3, 10, 0, 0, 10, 0, 0), arc(3, 5, 0, 0, 5, 0, 0), 0, -2, 0, 0, 0, 0},
      {"arcs far apart", arc(3, 1, 0, 0, 1, 0, 0), arc(3, 11, 0, 10, 1, 10, 0), 0, -2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentIntersection r = intersect_path_segments(c.a, c.b, 0, 1);
    EXPECT_EQ(r.status, c.status);
    if (c.status == -2) continue;
    EXPECT_EQ(r.found, c.found);
    if (c.found == 1 && c.status == 0) {
      EXPECT_NEAR(r.on_first[0], c.x, 1e-9);
      EXPECT_NEAR(r.on_first[1], c.y, 1e-9);
      EXPECT_NEAR(r.t, c.t, 1e-9);
      EXPECT_NEAR(r.u, c.u, 1e-9);
    }
  }
}

TEST(CompGeometry, PointAtTheArcStartIsOnTheArc) {
  // The line ends exactly where the arc starts: parameter 0 on the arc, not a full turn.
  SegmentIntersection r = intersect_path_segments(line(10, -10, 10, 0), arc(3, 10, 0, 0, 10, 0, 0), 0, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.found, 1);
  EXPECT_NEAR(r.u, 0.0, 1e-12);
  EXPECT_NEAR(r.t, 1.0, 1e-12);
}

TEST(CompGeometry, NormalAxisFollowsEachSegment) {
  SegmentIntersection r = intersect_line_line(line(0, 0, 10, 0, 0, 10), line(5, -5, 5, 5, 4, 4), 0, 1);
  EXPECT_NEAR(r.on_first[2], 5.0, 1e-12);
  EXPECT_NEAR(r.on_second[2], 4.0, 1e-12);
}

TEST(CompGeometry, OuterCornerPolygon) {
  const double c[3] = {10, 0, 0};
  CornerPolygon p;
  // 90 degree clockwise corner of radius 2 about (10,0): from (10,2) to (12,0).
  const double s1[3] = {10, 2, 1}, e1[3] = {12, 0, 1};
  arc_to_tangent_polygon(2, s1, e1, c, 2, 0, 1, p);
  ASSERT_EQ(p.count, 2);
  EXPECT_NEAR(p.point[0][0], 12, 1e-12);
  EXPECT_NEAR(p.point[0][1], 2, 1e-12);
  EXPECT_EQ(p.point[1][0], 12);
  EXPECT_EQ(p.point[1][1], 0);

  // A sharper turn (135 degrees): along the old direction, across, to the end.
  const double e2[3] = {10 + std::sqrt(2.0), -std::sqrt(2.0), 1};
  p = CornerPolygon{};
  arc_to_tangent_polygon(2, s1, e2, c, 2, 0, 1, p);
  ASSERT_EQ(p.count, 3);
  EXPECT_NEAR(p.point[0][0], 12, 1e-12);
  EXPECT_NEAR(p.point[0][1], 2, 1e-12);
  EXPECT_NEAR(p.point[2][0], e2[0], 1e-12);

  // Offset points closer than 0.001 mm: only the end.
  const double e3[3] = {10.0002, 2, 1};
  p = CornerPolygon{};
  arc_to_tangent_polygon(2, s1, e3, c, 2, 0, 1, p);
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(p.point[0][0], 10.0002);
}

TEST(CompGeometry, IncrementRoundingIsHalfAwayFromZero) {
  EXPECT_EQ(to_increment_units(0.0005, 1000), 1);
  EXPECT_EQ(to_increment_units(-0.0005, 1000), -1);
  EXPECT_EQ(to_increment_units(-0.0004, 1000), 0);
  EXPECT_EQ(to_increment_units(0, 1000), 0);
}
