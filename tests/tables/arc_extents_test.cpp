/*
 * Checks the boxes computed for circular moves, mostly by stepping along the same arc and
 * comparing with the points found. The box of the bare arc must equal the sampled one within a
 * tolerance, while the box of the tool band merely has to contain the sampled points. Start and
 * end points of the generated cases come from one start angle and one sweep, so a case cannot
 * contradict itself. Type 2 turns towards falling angles and type 3 towards rising ones.
 */
#include "common/arc_extents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct Box {
  double lo[3], hi[3];
};

// The box of finely sampled points of the arc.
Box sampled_arc(int i, int j, int k, int type, const double start[3], const double end[3], const double centre[3],
                double radius, double sweep) {
  // The range of atan2 does not matter here: the angle is used only inside cos and sin, which
  // repeat after a full turn.
  const double a0 = std::atan2(start[j] - centre[j], start[i] - centre[i]);
  const double dir = type == 2 ? -1.0 : 1.0;
  Box b;
  // Seeding with the start point keeps the origin out of the box when the arc does not reach it.
  for (int a = 0; a < 3; ++a) b.lo[a] = b.hi[a] = start[a];
  // The longest sweep gives steps of about 3.1e-5 rad. An extreme is missed by at most half a
  // step, about 7 * (1.6e-5)^2 / 2 = 9e-10 for radius 7, far below the tolerance of 1e-6.
  const int n = 200000;
  for (int s = 0; s <= n; ++s) {
    const double t = a0 + dir * sweep * s / n;
    double p[3];
    p[i] = centre[i] + radius * std::cos(t);
    p[j] = centre[j] + radius * std::sin(t);
    // The third axis moves evenly with the sweep, so the path is a helix and its extent there is
    // set by the two ends.
    p[k] = start[k] + (end[k] - start[k]) * s / n;
    for (int a = 0; a < 3; ++a) b.lo[a] = std::min(b.lo[a], p[a]), b.hi[a] = std::max(b.hi[a], p[a]);
  }
  return b;
}

TEST(ArcExtents, BoxMatchesSampledArcInEveryPlane) {
  // Each row gives i, j, k in cyclic order, so a rising angle turns the same way about axis k in
  // all three planes.
  const int planes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  const double sweeps[] = {M_PI / 2, M_PI, 1.5 * M_PI, 2 * M_PI - 0.02, 0.3};
  const double starts[] = {0.2, 1.9, 3.5, 5.1};  // one start angle per quadrant
  const double centre[3] = {3, -2, 1}, radius = 7;
  for (const auto& pl : planes)
    for (int type : {2, 3})
      for (double sweep : sweeps)
        for (double a0 : starts) {
          const int i = pl[0], j = pl[1], k = pl[2];
          const double a1 = a0 + (type == 2 ? -sweep : sweep);
          double start[3], end[3];
          start[i] = centre[i] + radius * std::cos(a0), start[j] = centre[j] + radius * std::sin(a0);
          end[i] = centre[i] + radius * std::cos(a1), end[j] = centre[j] + radius * std::sin(a1);
          start[k] = 4, end[k] = -3;
          double lo[3], hi[3];
          extend_box_for_arc(i, j, k, type, start, end, centre, radius, sweep, lo, hi);
          const Box s = sampled_arc(i, j, k, type, start, end, centre, radius, sweep);
          for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(lo[a], s.lo[a], 1e-6) << "plane " << i << j << " type " << type << " sweep " << sweep
                                              << " start " << a0 << " axis " << a;
            EXPECT_NEAR(hi[a], s.hi[a], 1e-6) << "plane " << i << j << " type " << type << " sweep " << sweep
                                              << " start " << a0 << " axis " << a;
          }
        }
}

TEST(ArcExtents, NamedCases) {
  const double c[3] = {0, 0, 0};
  double lo[3], hi[3];
  // Counter-clockwise quarter from angle 0 to pi/2.
  const double s1[3] = {10, 0, 0}, e1[3] = {0, 10, 0};
  // EXPECT_DOUBLE_EQ allows 4 units in the last place, so an expected 0 cannot be met by 10 *
  // cos(pi/2), about 6e-16. The limits have to come from the end points or from centre plus or
  // minus radius.
  extend_box_for_arc(0, 1, 2, 3, s1, e1, c, 10, M_PI / 2, lo, hi);
  EXPECT_DOUBLE_EQ(lo[0], 0);
  EXPECT_DOUBLE_EQ(hi[0], 10);
  EXPECT_DOUBLE_EQ(lo[1], 0);
  EXPECT_DOUBLE_EQ(hi[1], 10);
  // Clockwise half through -pi/2.
  const double e2[3] = {-10, 0, 0};
  // hi[1] still holds 10 from the call before, and 0 is expected after this one: the function
  // starts a new box instead of growing the one passed in.
  extend_box_for_arc(0, 1, 2, 2, s1, e2, c, 10, M_PI, lo, hi);
  EXPECT_DOUBLE_EQ(lo[1], -10);
  EXPECT_DOUBLE_EQ(hi[1], 0);
  // Nearly full sweeps.
  extend_box_for_arc(0, 1, 2, 3, s1, s1, c, 10, 2 * M_PI - 0.005, lo, hi);
  // Start and end are the same point, so the sweep alone tells this turn from no move at all.
  EXPECT_DOUBLE_EQ(lo[0], -10);
  extend_box_for_arc(0, 1, 2, 3, s1, s1, c, 10, 2 * M_PI - 0.02, lo, hi);
  EXPECT_DOUBLE_EQ(lo[1], -10);
  EXPECT_DOUBLE_EQ(hi[0], 10);
  // A start at the centre: the end points' box only.
  const double s3[3] = {0.0005, 0, 0}, e3[3] = {3, 4, 1};
  extend_box_for_arc(0, 1, 2, 3, s3, e3, c, 5, 1.0, lo, hi);
  EXPECT_DOUBLE_EQ(lo[0], 0.0005);
  EXPECT_DOUBLE_EQ(hi[1], 4);
}

// A point on an axis belongs to the quadrant that begins there: (5, 1) is offset (4, 0) from the
// centre and gives 1, (1, 5) is offset (0, 4) and gives 2. An offset of 0.0005 is too short for a
// direction and gives 0.
TEST(ArcExtents, Quadrants) {
  const double c[2] = {1, 1};
  struct Case {
    double p[2];
    int q;
  } cases[] = {{{5, 1}, 1}, {{1, 5}, 2}, {{-3, 1}, 3}, {{1, -3}, 4}, {{2, 2}, 1}, {{0, 2}, 2},
               {{0, 0}, 3}, {{2, 0}, 4}, {{1.0005, 1}, 0}};
  for (const Case& k : cases) EXPECT_EQ(get_direction_quadrant(k.p, c), k.q) << k.p[0] << "," << k.p[1];
}

TEST(ToolArcExtents, BandContainsTheSweptDiscs) {
  // The band box holds every position of the tool disc along the arc
  // outside the disc at the start, which the cut before it already made.
  const double centre[2] = {2, 1}, R = 10, r = 3;
  for (int type : {2, 3})
    for (double sweep : {0.4, M_PI / 2, M_PI, 1.6 * M_PI, 2 * M_PI - 0.02})
      for (double a0 : {0.1, 1.7, 3.3, 4.9}) {
        const double dir = type == 2 ? -1.0 : 1.0;
        const double a1 = a0 + dir * sweep;
        const double start[2] = {centre[0] + R * std::cos(a0), centre[1] + R * std::sin(a0)};
        const double end[2] = {centre[0] + R * std::cos(a1), centre[1] + R * std::sin(a1)};
        // The box starts inside out, so whatever the call adds becomes the limit.
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        extend_box_for_tool_arc(type, start, end, centre, R, sweep, r, lo, hi);
        const int n = 2000, m = 180;
        for (int s = 0; s <= n; ++s) {
          const double t = a0 + dir * sweep * s / n;
          const double px = centre[0] + R * std::cos(t), py = centre[1] + R * std::sin(t);
          for (int e = 0; e < m; ++e) {
            const double u = 2 * M_PI * e / m;
            const double qx = px + r * std::cos(u), qy = py + r * std::sin(u);
            // The rim points of the first disc lie exactly r from the start; the 1e-9 keeps
            // rounding from letting them through.
            if (std::hypot(qx - start[0], qy - start[1]) <= r + 1e-9) continue;
            EXPECT_GE(qx, lo[0] - 1e-3);
            EXPECT_LE(qx, hi[0] + 1e-3);
            EXPECT_GE(qy, lo[1] - 1e-3);
            EXPECT_LE(qy, hi[1] + 1e-3);
            // Leaving at the first miss avoids up to 2001 * 180 further reports for one case.
            if (::testing::Test::HasFailure()) {
              ADD_FAILURE() << "type " << type << " sweep " << sweep << " start " << a0 << " step " << s;
              return;
            }
          }
        }
      }
}

TEST(ToolArcExtents, StartAtTheCentreWritesNothing) {
  const double c[2] = {0, 0}, s[2] = {0.0001, 0}, e[2] = {5, 5};
  double lo[2] = {7, 7}, hi[2] = {8, 8};
  extend_box_for_tool_arc(3, s, e, c, 5, 1.0, 1, lo, hi);
  EXPECT_EQ(lo[0], 7);
  EXPECT_EQ(hi[1], 8);
  // A full turn is handled even from this start: the box becomes centre plus or minus 5 + 1. hi[1]
  // drops from 8 to 6, so here the box is replaced, not extended.
  extend_box_for_tool_arc(3, s, e, c, 5, 2 * M_PI, 1, lo, hi);
  EXPECT_EQ(lo[0], -6);
  EXPECT_EQ(hi[1], 6);
}

}  // namespace
