/*
 * Checks NURBS curves from the basis functions up to the drawn picture. The curve under test lives
 * in the shared g_nurbs buffers, filled either directly by load_curve or by the interpreter when a
 * G06.2 program runs. The evaluating, measuring, polyline and drawing calls take no curve argument
 * and read that shared state, so a curve has to be in place before they are called. Expected
 * values come from small curves that can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nc/nurbs.h"
#include "nc_program_runner.h"
#include "platform/gdi.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "view/nurbs_curve.h"
#include "records/display_options.h"

namespace {

// Fills g_nurbs without checking anything: every point needs three coordinates, and weights is
// either empty, which makes each weight 1, or has one entry per point. The counts must fit the
// buffers.
void load_curve(int order, const std::vector<std::vector<double>>& pts, const std::vector<double>& knots,
                const std::vector<double>& weights = {}) {
  // Start from new buffers, whatever curve an earlier test left behind.
  free_nurbs_buffers();
  alloc_nurbs_buffers();
  g_nurbs.order = order;
  g_nurbs.point_count = int32_t(pts.size());
  g_nurbs.knot_count = int32_t(knots.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    g_nurbs.x[i] = pts[i][0];
    g_nurbs.y[i] = pts[i][1];
    g_nurbs.z[i] = pts[i][2];
    g_nurbs.weight[i] = weights.empty() ? 1.0 : weights[i];
  }
  for (size_t i = 0; i < knots.size(); ++i) g_nurbs.knots[i] = knots[i];
}

}  // namespace

TEST(Nurbs, BasisIsAPartitionOfUnityAndMatchesTheClampedCubic) {
  const double knots[] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  for (int k = 2; k <= 4; ++k) {
    for (int i = 3; i <= 5; ++i) {
      // The step 0.125 is exact in binary, so t reaches knots[i + 1] exactly and both ends of the
      // span are tested.
      for (double t = knots[i]; t <= knots[i + 1]; t += 0.125) {
        double n[16];
        eval_nurbs_basis(k, knots, i, t, n);
        double sum = 0;
        for (int j = 0; j < k; ++j) {
          EXPECT_GE(n[j], -1e-15);
          sum += n[j];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << "k " << k << " span " << i << " t " << t;
      }
    }
  }
  // Clamped cubic at its first knot span, t = 0.5: hand-evaluated values.
  double n[4];
  eval_nurbs_basis(4, knots, 3, 0.5, n);
  EXPECT_NEAR(n[0], 0.125, 1e-12);          // (1 - t)^3
  EXPECT_NEAR(n[1], 0.59375, 1e-12);        // 19/32
  EXPECT_NEAR(n[2], 0.260416666666667, 1e-12);  // 25/96
  EXPECT_NEAR(n[3], 0.0208333333333333, 1e-12); // t^3 / 6
}

// At t = 0.5 the quadratic basis is 1/4, 1/2, 1/4, so the plain curve gives x = 0.5 + 0.5 = 1, y =
// 2/2 = 1 and z = 4/4 = 1. Span 2 is the only one with length, from knots[2] = 0 to knots[3] = 1.
TEST(Nurbs, PointsOfAPlainAndARationalCurve) {
  load_curve(3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 4}}, {0, 0, 0, 1, 1, 1});
  double p[3];
  nurbs_point(2, 0.5, p);
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_NEAR(p[2], 1.0, 1e-12);
  nurbs_point(2, 1.0, p);
  EXPECT_NEAR(p[0], 2.0, 1e-12);

  // A quarter circle of radius 10 as a rational quadratic.
  const double w = std::sqrt(0.5);
  load_curve(3, {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 0, 0, 1, 1, 1}, {1, w, 1});
  for (double t = 0; t <= 1.0; t += 0.1) {
    nurbs_point(2, t, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 10.0, 1e-9);
  }
  nurbs_point(2, 0.5, p);
  EXPECT_NEAR(p[0], 10 * w, 1e-12);
  // Ten equal chords would measure 200 sin(pi/40) = 15.692 against an arc of 15.708, so the
  // tolerance of 0.02 just covers the shortfall.
  EXPECT_NEAR(measure_nurbs_length(), 5 * M_PI, 0.02);  // ten chords per span
  EXPECT_LT(measure_nurbs_length(), 5 * M_PI);  // chords are shorter than the arc
}

TEST(Nurbs, EmptySpansAddNoLengthAndAreNotDrawn) {
  // A double interior knot makes span 3 empty; the line-like control polygon
  // keeps the length exact.
  load_curve(2, {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {0, 0, 1, 1, 2, 2});
  // Span i runs from knots[i] to knots[i + 1]: 0 to 1, then 1 to 1, then 1 to 2.
  EXPECT_EQ(nurbs_span_is_used(1), 1);
  EXPECT_EQ(nurbs_span_is_used(2), 0);
  EXPECT_EQ(nurbs_span_is_used(3), 1);
  EXPECT_DOUBLE_EQ(measure_nurbs_span(2), 0.0);
  EXPECT_NEAR(measure_nurbs_length(), 20.0, 1e-12);

  std::vector<NurbsPolylinePoint> poly;
  nurbs_polyline(3.0, poly);
  ASSERT_EQ(poly.size(), 2u * (4 + 1));  // two spans of truncate(10 / 3) + 1 chords
  EXPECT_EQ(poly[0].first_of_span, 1);
  EXPECT_EQ(poly[5].first_of_span, 1);
  EXPECT_DOUBLE_EQ(poly[4].p[0], 10.0);
  EXPECT_DOUBLE_EQ(poly.back().p[0], 20.0);
  nurbs_polyline(0.0, poly);  // no pitch: one chord per span, no division by zero
  EXPECT_EQ(poly.size(), 4u);
}

// With all weights zero the rational division would be 0/0, yet the point must come out finite.
TEST(Nurbs, CountsOutOfRangeAreRefusedAndZeroWeightsStayFinite) {
  load_curve(3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, {0, 0, 0, 1, 1, 1}, {0, 0, 0});
  double p[3];
  nurbs_point(2, 0.5, p);
  EXPECT_TRUE(std::isfinite(p[0]));
  EXPECT_EQ(check_nurbs_counts(), nullptr);

  struct Case { int order, points, knots; };
  // The first five cases satisfy knots = points + order, so only the size of a count can refuse
  // them; the last has 7 knots where 5 + 3 = 8 are needed.
  for (Case c : {Case{17, 20, 37}, Case{1, 3, 4}, Case{4, 3, 7}, Case{4, 1001, 1005}, Case{12, 1000, 1012},
                 Case{3, 5, 7}}) {
    g_nurbs.order = c.order;
    g_nurbs.point_count = c.points;
    g_nurbs.knot_count = c.knots;
    EXPECT_NE(check_nurbs_counts(), nullptr) << c.order << " " << c.points;
    EXPECT_EQ(measure_nurbs_length(), 0.0);
  }
  free_nurbs_buffers();
  EXPECT_EQ(measure_nurbs_length(), 0.0);
}

// ---- Reading NURBS blocks from a program ----------------------------------------

namespace {

// Taken for its decimal point setting; the tests use run and run_motions, not cut.
class NurbsProgram : public CutProgramTest {};

}  // namespace

// Each of the three point lines also brings a knot, and the three lines with K alone complete the
// 3 + 3 = 6 knots.
TEST_F(NurbsProgram, ControlPointsWeightsAndKnotsOverSeveralLines) {
  auto motions = run_motions(
      "G90 G00 X0 Y0 Z0\n"
      "G06.2 P3 K0 X0 Y0 R1 F200\n"
      "K0 X10 Y10\n"
      "K0 X20 R0.5\n"
      "K1\n"
      "K1\n"
      "K1\n"
      "G01 X30\n"
      "M30\n");
  EXPECT_EQ(result_.alarm, 0);
  EXPECT_EQ(g_nurbs.order, 3);
  EXPECT_EQ(g_nurbs.point_count, 3);
  EXPECT_EQ(g_nurbs.knot_count, 6);
  EXPECT_EQ(g_nurbs.y[2], 10);         // Y carried from the previous point
  EXPECT_EQ(g_nurbs.weight[1], 1.0);   // R missing: weight 1
  EXPECT_EQ(g_nurbs.weight[2], 0.5);
  EXPECT_EQ(g_nurbs.knots[3], 1);
  EXPECT_EQ(g_nurbs.knots[5], 1);
  bool nurbs = false;
  for (const NcMotion& m : motions) {
    if (m.type == MOTION_NURBS) {
      nurbs = true;
      EXPECT_EQ(m.end[0], 20);
      EXPECT_EQ(m.end[1], 10);
      EXPECT_EQ(m.feed, 200);
    }
  }
  EXPECT_TRUE(nurbs);
  ASSERT_FALSE(motions.empty());
  EXPECT_EQ(motions.back().end[0], 30);
  // The line after the curve starts from the last control point, so Y is still 10.
  EXPECT_EQ(motions.back().start[1], 10);
  double p[3];
  nurbs_point(2, 1.0, p);
  EXPECT_NEAR(p[0], 20, 1e-12);
}

TEST_F(NurbsProgram, CountsOutOfRangeEndInAnAlarm) {
  const char* programs[] = {
      "G06.2 P17 K0 X0 Y0\nK0 X1\nM30\n",                          // order beyond the basis
      "G06.2 P3 K0 X0 Y0\nK0 X1\nK1\nK1\nK1\nM30\n",                // fewer points than the order
      "G06.2 P3 K0 X0 Y0\nK0 X1\nK0 X2\nK1\n",                      // the program ends inside the knots
      "G06.2 P0 K0 X0\nM30\n",
  };
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    run(text);
    EXPECT_EQ(result_.alarm, NC_ALARM_BAD_NUMBER);
  }
  // More control points than the buffers hold.
  std::string many = "G06.2 P3 K0 X0 Y0\n";
  // With the point on the first line this makes NURBS_MAX_POINTS + 6 points.
  for (int i = 1; i <= NURBS_MAX_POINTS + 5; ++i) many += "K0 X" + std::to_string(i) + "\n";
  many += "K1\nK1\nK1\nM30\n";
  run(many);
  EXPECT_EQ(result_.alarm, NC_ALARM_BAD_NUMBER);
}

TEST(NurbsDrawing, OnePolylinePerCurveAndAMarkPerSpan) {
  load_curve(2, {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {0, 0, 1, 1, 2, 2});
  std::vector<DrawRecord> log;
  // The recording context writes into the local log, so the saved one must be back before the test
  // returns.
  const DeviceContext saved = g_paint.dc;
  g_paint.dc = make_recording_dc(&log);
  const Pen pen = create_pen(PS_SOLID, 1, 0x0000ff);
  // A colour different from the curve's pen lets the marks be told from the chords in the log.
  g_gdi.pen_construction = create_pen(PS_SOLID, 1, 0x00ff00);
  g_settings.define.pitch_move = 1.0;
  g_construction_point = 0;
  draw_nurbs_curve(pen);
  size_t lines = 0;
  for (const DrawRecord& r : log)
    if (r.kind == DrawKind::line) {
      ++lines;
      EXPECT_EQ(r.pen, pen);
    }
  // Two used spans of truncate(10 / PITCH(MOVE) 1.0) + 1 = 11 chords, joined.
  EXPECT_EQ(lines, 2u * 11 + 1);

  log.clear();
  g_construction_point = 1;
  draw_nurbs_curve(pen);
  size_t marks = 0;
  // Chords are logged again in this second drawing, so only lines in the construction pen count:
  // four for each of the two used spans.
  for (const DrawRecord& r : log)
    if (r.kind == DrawKind::line && r.pen == g_gdi.pen_construction) ++marks;
  EXPECT_EQ(marks, 2u * 4);
  g_construction_point = 0;
  g_paint.dc = saved;
  free_nurbs_buffers();
}
