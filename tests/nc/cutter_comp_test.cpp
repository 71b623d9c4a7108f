#include <gtest/gtest.h>
#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nc/cutter_comp.h"
#include "nc_fixture.h"
#include "nc_program_runner.h"
#include "nc/alarm_list.h"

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

TEST(CompGeometry, CornerArcsAboveAQuarterTurnTakeThreeMoves) {
  // A clockwise corner arc of radius 2 about the origin from (0, 2) through
  // phi degrees. Up to 90 degrees one move to where the two tangents meet,
  // start + tan(phi/2) x (2, 0), then the end; beyond it along the old
  // direction by the radius, across to end - tE (tE the end tangent), then the end.
  const double c[3] = {0, 0, 0}, s[3] = {0, 2, 0};
  for (double phi : {60.0, 90.0, 100.0, 119.0, 135.0}) {
    SCOPED_TRACE(phi);
    const double end_angle = (90.0 - phi) * M_PI / 180;
    const double e[3] = {2 * std::cos(end_angle), 2 * std::sin(end_angle), 0};
    CornerPolygon p;
    arc_to_tangent_polygon(2, s, e, c, 2, 0, 1, p);
    if (phi <= 90) {
      ASSERT_EQ(p.count, 2);
      EXPECT_NEAR(p.point[0][0], 2 * std::tan(phi * M_PI / 360), 1e-12);
      EXPECT_NEAR(p.point[0][1], 2, 1e-12);
    } else {
      ASSERT_EQ(p.count, 3);
      EXPECT_NEAR(p.point[0][0], 2, 1e-12);
      EXPECT_NEAR(p.point[0][1], 2, 1e-12);
      EXPECT_NEAR(p.point[1][0], e[0] - e[1], 1e-12);
      EXPECT_NEAR(p.point[1][1], e[1] + e[0], 1e-12);
    }
    EXPECT_EQ(p.point[p.count - 1][0], e[0]);
    EXPECT_EQ(p.point[p.count - 1][1], e[1]);
  }
}

TEST(CompGeometry, IncrementRoundingIsHalfAwayFromZero) {
  EXPECT_EQ(to_increment_units(0.0005, 1000), 1);
  EXPECT_EQ(to_increment_units(-0.0005, 1000), -1);
  EXPECT_EQ(to_increment_units(-0.0004, 1000), 0);
  EXPECT_EQ(to_increment_units(0, 1000), 0);
}

// ---- Compensated programs through the generator --------------------------------

namespace {

struct Xy {
  double x, y;
};

class CompProgram : public CutProgramTest {
 protected:
  void SetUp() override {
    CutProgramTest::SetUp();
    g_tool_offsets.d_geometry[1] = 2;
  }

  static void expect_path(const std::vector<CutMotion>& got, const std::vector<Xy>& want) {
    std::string listing;
    for (const CutMotion& c : got) listing += format_motion(c.m) + "\n";
    ASSERT_EQ(got.size(), want.size()) << listing;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].m.end[0], want[i].x, 1e-9) << "motion " << i;
      EXPECT_NEAR(got[i].m.end[1], want[i].y, 1e-9) << "motion " << i;
    }
  }
};

const char* kIsland =
    "G90 G17 G00 X-10 Y-10 Z5\n"
    "G01 Z-1 F100\n"
    "G41 D1 X0 Y0\n"
    "Y10\n"
    "X10\n"
    "Y0\n"
    "X0\n"
    "G40 X-10 Y-10\n"
    "M30\n";

}  // namespace

TEST_F(CompProgram, OuterCornersOfASquareIsland) {
  auto got = cut(kIsland);
  expect_path(got, {{-10, -10}, {-10, -10},  // rapid, plunge
                    {-2, 0},                 // start-up to the offset start of the next block
                    {-2, 10}, {-2, 12}, {0, 12},
                    {10, 12}, {12, 12}, {12, 10},
                    {12, 0}, {12, -2}, {10, -2},
                    {0, -2},
                    {-10, -10}});            // cancel move
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[4].inserted, 1);  // corner moves are inserted
  EXPECT_EQ(got[3].inserted, 0);
  EXPECT_EQ(got[4].m.line, 5);  // handed out after the next block was read
}

TEST_F(CompProgram, InnerCornersOfAPocketMeetExactly) {
  // The same square with G42: the tool runs inside, every corner an intersection.
  std::string text = kIsland;
  text.replace(text.find("G41"), 3, "G42");
  auto got = cut(text);
  expect_path(got, {{-10, -10}, {-10, -10}, {2, 0}, {2, 8}, {8, 8}, {8, 2}, {0, 2}, {-10, -10}});
  for (const CutMotion& m : got) EXPECT_EQ(m.inserted, 0);
}

TEST_F(CompProgram, CollinearLinesGiveNoCornerMove) {
  auto got = cut("G00 X0 Y-10\nG01 F100\nG41 D1 X0 Y0\nX5\nX10\nG40 X10 Y-10\nM30\n");
  expect_path(got, {{0, -10}, {0, 2}, {5, 2}, {10, 2}, {10, -10}});
}

TEST_F(CompProgram, SharpOuterTurnGivesThreeMoves) {
  // Up, then down-right at 45 degrees: the corner arc exceeds 90 degrees.
  auto got = cut("G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nX10 Y0\nG40 X20 Y0\nM30\n");
  const double s = std::sqrt(2.0);
  // Along the old direction by the radius, across, then to the next offset start.
  expect_path(got, {{-10, 0}, {-2, 0}, {-2, 10}, {-2, 12}, {0, 10 + 2 * s}, {s, 10 + s}, {10 + s, s}, {20, 0}});
}

TEST_F(CompProgram, InnerCornerTooSmallForTheRadiusIsAnOverOffset) {
  g_controller.check_radius_offset.any = 1;
  g_controller.check_radius_offset.list = 1;
  g_tool_offsets.d_geometry[1] = 5;
  // The list is written in the current folder: this test's own, so suites
  // running beside it cannot meet its file.
  const std::string old_dir = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  struct Back {
    std::string dir;
    ~Back() { (void)!chdir(dir.c_str()); }
  } back{old_dir};
  // A 2 mm step between two long sides: the inner offsets do not meet, so
  // each corner is joined by a straight feed move to the next offset start.
  auto got = cut("G00 X-20 Y0\nG01 F100\nG42 D1 X0 Y0\nY10\nX2\nY0\nG40 X20 Y0\nM30\n");
  // The flag marks the blocks of the corner only: the blocks after it clear it.
  EXPECT_EQ(g_over_offset_flag, 0);
  expect_path(got, {{-20, 0}, {5, 0}, {5, 10}, {0, 5}, {2, 5}, {-3, 10}, {-3, 0}, {20, 0}});
  close_alarm_list();
  FILE* f = std::fopen("alarm.txt", "rb");
  ASSERT_NE(f, nullptr);
  char buf[512] = {};
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text = buf;  // written in text mode: CR LF line ends
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_NE(text.find("\nINTERFERENCE IN RADIUS(-5.000) OFFSET\n5:X2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nINTERFERENCE IN RADIUS(-5.000) OFFSET\n6:Y0\n"), std::string::npos) << text;
  std::remove("alarm.txt");
}

TEST_F(CompProgram, VerticalMovesAreHeldAndCornersTakeTheLastZ) {
  auto got = cut("G00 X-10 Y-10 Z5\nG01 F100\nG41 D1 X0 Y0\nY10\nZ-2\nZ-3\nX10\nG40 X20 Y20\nM30\n");
  // start-up, side, the two Z moves, the corner at the new Z, the next side.
  ASSERT_GE(got.size(), 7u);
  EXPECT_NEAR(got[2].m.end[1], 10, 1e-9);
  EXPECT_NEAR(got[3].m.end[2], -2, 1e-9);
  EXPECT_NEAR(got[4].m.end[2], -3, 1e-9);
  EXPECT_NEAR(got[5].m.end[0], -2, 1e-9);
  EXPECT_NEAR(got[5].m.end[1], 12, 1e-9);
  EXPECT_NEAR(got[5].m.end[2], -3, 1e-9);
}

TEST_F(CompProgram, G39MakesTheOuterCornerAnArc) {
  auto got = cut("G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG39\nX10\nG40 X20 Y20\nM30\n");
  bool arc = false;
  for (const CutMotion& m : got)
    if (m.m.type == MOTION_CW) {
      arc = true;
      EXPECT_NEAR(m.m.end[0], 0, 1e-9);
      EXPECT_NEAR(m.m.end[1], 12, 1e-9);
    }
  EXPECT_TRUE(arc);
}

TEST_F(CompProgram, PreReadHandsOutZOnlyBlocksWithTheirOwnLines) {
  g_controller.pre_read = 1;
  auto got = cut("G00 X-10 Y-10 Z5\nG01 F100\nG41 D1 X0 Y0\nY10\nZ-2\nZ-3\nX10\nG40 X20 Y20\nM30\n");
  std::vector<int32_t> z_lines;
  for (const CutMotion& c : got)
    if (c.tool.from[0] == c.tool.to[0] && c.tool.from[1] == c.tool.to[1]) z_lines.push_back(c.m.line);
  EXPECT_EQ(z_lines, (std::vector<int32_t>{5, 6}));  // each Z block on its own line
  // The older block, its Z moves where the program has them (not folded into
  // the corner), then the corner at the last Z: the offset of Y10 by the
  // radius 2 to the left, (-2, 12), then the offset start of X10, (0, 12).
  const std::vector<std::string> want = {
      "3 G01 S(-10.0000,-10.0000,5.0000) E(-2.0000,0.0000,5.0000) F100.0000",
      "4 G01 S(-2.0000,0.0000,5.0000) E(-2.0000,10.0000,5.0000) F100.0000",
      "5 G01 S(-2.0000,10.0000,5.0000) E(-2.0000,10.0000,-2.0000) F100.0000",
      "6 G01 S(-2.0000,10.0000,-2.0000) E(-2.0000,10.0000,-3.0000) F100.0000",
      "4 G01 S(-2.0000,10.0000,-3.0000) E(-2.0000,12.0000,-3.0000) F100.0000",
      // handed out once line 8 was read: the older held block is then X10
      "7 G01 S(-2.0000,12.0000,-3.0000) E(0.0000,12.0000,-3.0000) F100.0000",
      "7 G01 S(0.0000,12.0000,-3.0000) E(10.0000,12.0000,-3.0000) F100.0000",
      "8 G01 S(10.0000,12.0000,-3.0000) E(20.0000,20.0000,-3.0000) F100.0000",
  };
  ASSERT_EQ(got.size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(format_motion(got[i + 1].m), want[i]) << i;
    EXPECT_EQ(got[i + 1].inserted, i >= 2 && i <= 5 ? 1 : 0) << i;
  }
}

TEST_F(CompProgram, PreReadMakesNoReferenceReturnLegs) {
  g_controller.reference_points.flag[0] = 1;
  g_controller.reference_points.point[0][2] = 100;
  const char* text = "G00 X0 Y0 Z0\nG28 Z10\nG01 X5 F100\nM30\n";
  auto plain = cut(text);
  g_controller.pre_read = 1;
  auto pre = cut(text);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_NEAR(plain[1].m.end[2], 100, 1e-9);
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_NEAR(pre[0].m.end[0], 5, 1e-9);
  EXPECT_EQ(g_nc_modal.comp_state, 0);
}

TEST_F(CompProgram, PreReadReusesTheVerticalQueueWithoutLookAheadQueries) {
  // 16 Z-only blocks in all, 4 between each pair of sides; the check run's
  // way of driving the generator does not ask preread_block_is_real.
  g_controller.pre_read = 1;
  std::string text = "G00 X-10 Y-10 Z5\nG01 F100\nG41 D1 X0 Y0\n";
  const char* sides[] = {"Y10", "X10", "Y0", "X0"};
  for (const char* side : sides) {
    text += std::string(side) + "\n";
    for (int z = 1; z <= 4; ++z) text += "Z-" + std::to_string(z) + ".\n";
  }
  text += "G40 X-10 Y-10\nM30\n";
  const std::string path = write("vertical.nc", text);
  ASSERT_TRUE(open_nc_program(path.c_str()));
  load_nc_config();
  reset_interpreter();
  int calls = 0;
  while (calls++ < 10000 && !g_nc_alarm && g_program_end != 2) next_motion();
  EXPECT_EQ(g_nc_alarm, 0);
  EXPECT_EQ(g_program_end, 2);
  close_nc_program();
}

TEST_F(CompProgram, LineIntoAnArcMeetsAtTheIntersection) {
  auto got = cut("G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nX10\nG02 X20 Y0 I5 J5\nG01 G40 X30 Y0\nM30\n");
  const double r = 5 * std::sqrt(2.0) + 2;
  const double x = 15 - std::sqrt(r * r - 9);
  const double s = std::sqrt(0.5);
  expect_path(got, {{-10, 0}, {0, 2}, {x, 2}, {20 + 2 * s, -2 * s}, {30, 0}});
  ASSERT_EQ(got.size(), 5u);
  const NcMotion& arc = got[3].m;
  EXPECT_EQ(arc.type, MOTION_CW);
  EXPECT_NEAR(arc.start_radius, r, 1e-9);
  EXPECT_NEAR(arc.end_radius, r, 1e-9);
  EXPECT_NEAR(arc.start[0], x, 1e-9);
  // The sweep loses the part before the intersection: 3/4 turn in all.
  const double before = -0.75 * M_PI - std::atan2(2 - 5, x - 15);  // clockwise from the start direction
  EXPECT_NEAR(arc.sweep, 1.5 * M_PI - before, 1e-9);
}

TEST_F(CompProgram, TwoArcsMeetAtTheIntersectionOfTheirOffsetCircles) {
  // Two upper half circles meeting in a cusp at (10, 0); the offset circles of
  // radius 7 cross at (10, sqrt(24)).
  auto got = cut("G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nG02 X10 Y0 I5 J0\nG02 X20 Y0 I5 J0\nG01 G40 X30 Y0\nM30\n");
  const double h = std::sqrt(24.0);
  expect_path(got, {{-10, 0}, {-2, 0}, {10, h}, {22, 0}, {30, 0}});
  ASSERT_EQ(got.size(), 5u);
  const double turn = std::atan2(h, 5);  // the part of each half circle beyond the crossing
  EXPECT_NEAR(got[2].m.sweep, M_PI - turn, 1e-9);
  EXPECT_NEAR(got[3].m.sweep, M_PI - turn, 1e-9);
  EXPECT_NEAR(got[3].m.start[0], 10, 1e-9);
  for (const CutMotion& c : got) EXPECT_EQ(c.inserted, 0);
}

TEST_F(CompProgram, ConcaveArcFeedAndReversedArcAlarm) {
  // G42 inside a clockwise arc of radius 10: the tool runs on radius 8 at 80 % feed.
  auto got = cut("G00 X-10 Y0\nG01 F100\nG42 D1 X0 Y0\nX10\nG02 X20 Y0 I5 J5\nG01 G40 X30 Y0\nM30\n");
  bool arc = false;
  for (const CutMotion& c : got)
    if (c.m.type == MOTION_CW) {
      arc = true;
      const double r = 5 * std::sqrt(2.0);
      EXPECT_NEAR(c.m.feed, (r - 2) * 100 / r, 1e-9);
    }
  EXPECT_TRUE(arc);

  g_controller.check_reverse_arc = 1;
  cut("G00 X-10 Y0\nG01 F100\nG42 D1 X0 Y0\nX1\nG02 X3 Y0 R1\nG01 X10\nG40 X10 Y-10\nM30\n");
  EXPECT_EQ(result_.alarm, NC_ALARM_REVERSE_ARC);
}

TEST_F(CompProgram, CancelWithoutPlaneMotion) {
  const char* text = "G00 X-10 Y0 Z0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40\nZ5\nX-10\nM30\n";
  struct Case {
    int only_g40;
    std::vector<std::vector<double>> tail;  // the last motions, X Y Z
  };
  const std::vector<Case> cases = {
      // RESET: the cancel move goes to the block read after G40, which moves only in Z.
      {2, {{-2, 10, 0}, {-2, 10, 5}, {0, 10, 5}, {-10, 10, 5}}},
      // OFFSET: the cancel waits for the next move in the plane.
      {1, {{-2, 10, 0}, {-2, 10, 5}, {-10, 10, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only_g40);
    g_controller.only_g40 = c.only_g40;
    auto got = cut(text);
    ASSERT_GE(got.size(), c.tail.size());
    const size_t first = got.size() - c.tail.size();
    for (size_t i = 0; i < c.tail.size(); ++i)
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[first + i].m.end[a], c.tail[i][a], 1e-9) << i << " " << a;
  }
}

TEST_F(CompProgram, ManyVerticalMovesDoNotOverrunTheQueue) {
  std::string text = "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\n";
  for (int i = 1; i <= 12; ++i) text += "Z-" + std::to_string(i) + ".\n";
  text += "X10\nG40 X20 Y20\nM30\n";
  cut(text);
  EXPECT_EQ(result_.alarm, NC_ALARM_QUEUE_FULL);
}

TEST_F(CompProgram, PreReadCornerMovesComeOneStepLate) {
  // Each cut motion with the number of lines read when it was handed out.
  g_controller.pre_read = 1;
  const std::string path = write("island.nc", kIsland);
  ASSERT_TRUE(open_nc_program(path.c_str()));
  load_nc_config();
  reset_interpreter();
  g_control_point = Vector{0, 0, 0};
  std::vector<std::string> got;
  for (int calls = 0; calls < 200 && !g_nc_alarm && g_program_end != 2; ++calls) {
    next_motion();
    if (!g_motion_handed_out || g_block_no_motion || preread_block_is_real()) continue;
    const NcMotion& m = g_motion;
    if (m.start[0] == m.end[0] && m.start[1] == m.end[1] && m.start[2] == m.end[2]) continue;
    char buf[96];
    std::snprintf(buf, sizeof buf, "read %d: %d (%g,%g)", g_nc_line, m.line, m.end[0], m.end[1]);
    got.push_back(buf);
  }
  close_nc_program();
  // The corner at (0,10) between Y10 (offset x = -2) and X10 (offset y = 12):
  // Y10 goes out once line 5 is read, the first corner point (-2,12) at the
  // next call without a new line, the second (0,12) after line 6 was read,
  // then X10.
  const std::vector<std::string> want_part = {"read 5: 4 (-2,10)", "read 5: 4 (-2,12)", "read 6: 5 (0,12)",
                                              "read 6: 5 (10,12)"};
  auto first = std::find(got.begin(), got.end(), want_part[0]);
  ASSERT_NE(first, got.end()) << ::testing::PrintToString(got);
  ASSERT_GE(size_t(got.end() - first), want_part.size());
  for (size_t i = 0; i < want_part.size(); ++i) EXPECT_EQ(first[i], want_part[i]) << ::testing::PrintToString(got);
}
