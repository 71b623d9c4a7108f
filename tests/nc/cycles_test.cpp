/*
 * Checks how drilling cycles turn into lists of moves, first by calling expand_drilling_cycle
 * directly and then by running whole program texts through cut(). The direct tests fill a
 * CycleParams with hole(), let the expansion write into a List through its CycleSink, and compare
 * flags and Z values with expect_moves. A nonzero status means that the list is full but the cycle
 * is not finished: the caller empties the list and calls continue_drilling_cycle until the status
 * is 0. That call gets nothing but a sink, so the progress of the cycle is kept outside the List.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nc/canned_cycles.h"
#include "nc_fixture.h"
#include "nc_program_runner.h"

namespace {

// Flag 1 is a feed and 0 a rapid. X and Y are left out because they stay the same within a hole;
// tests that care read List::point.
struct Move {
  int flag;
  double z;
};

// Only entries below count are valid, as flag and point start uninitialised.
struct List {
  int32_t count = 0;
  int32_t flag[1000];
  double point[1000][3];
  // The sink points into this List, so the List must outlive the call that uses it. A capacity
  // below 1000 makes the expansion stop early and hand out parts; one above 1000 would let it
  // write past the arrays.
  CycleSink sink(int32_t capacity = 1000) { return CycleSink{&count, flag, point, capacity}; }
  std::vector<Move> z_moves() const {
    std::vector<Move> out;
    for (int i = 0; i < count; ++i) out.push_back({flag[i], point[i][2]});
    return out;
  }
};

// The start Z equals the initial level of 50. Return mode 1 ends a hole there, 0 ends it at R and
// 2 at osp_return. R and bottom are absolute unless the caller sets incremental; then -48 and -7
// mean R = 50 - 48 = 2 and bottom = 2 - 7 = -5.
CycleParams hole(int code, double r, double bottom, int return_mode) {
  CycleParams p;
  p.code = code;
  p.start[0] = 0; p.start[1] = 0; p.start[2] = 50;
  p.end[0] = 10; p.end[1] = 10; p.end[2] = 50;
  p.r = r;
  p.bottom = bottom;
  p.return_mode = return_mode;
  p.initial_level = 50;
  return p;
}

void expect_moves(const List& l, const std::vector<Move>& want) {
  auto got = l.z_moves();
  // A failed ASSERT leaves only this helper, not the calling test. It keeps the loop below from
  // indexing past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].flag, want[i].flag) << "entry " << i;
    EXPECT_DOUBLE_EQ(got[i].z, want[i].z) << "entry " << i;
  }
}

}  // namespace

TEST(CannedCycles, StraightCyclesAndTheirReturns) {
  struct Case {
    int code;
    int return_mode;
    std::vector<Move> want;
  };
  const std::vector<Case> cases = {
      {81, 1, {{0, 50}, {0, 2}, {1, -5}, {0, 50}}},           // G98: back to the initial level
      {81, 0, {{0, 50}, {0, 2}, {1, -5}, {0, 2}}},            // G99: back to R
      {84, 1, {{0, 50}, {0, 2}, {1, -5}, {1, 2}, {0, 50}}},   // tapping feeds out to R
      {84, 0, {{0, 50}, {0, 2}, {1, -5}, {1, 2}}},
      {74, 0, {{0, 50}, {0, 2}, {1, -5}, {1, 2}}},
      {76, 1, {{0, 50}, {0, 2}, {1, -5}, {0, 50}}},
      {85, 1, {{0, 50}, {0, 2}, {1, -5}, {1, 2}, {0, 50}}},
      {89, 0, {{0, 50}, {0, 2}, {1, -5}, {1, 2}}},
  };
  for (const Case& c : cases) {
    // Codes 81 and 84 occur twice, so the trace alone does not tell which return mode failed.
    SCOPED_TRACE(c.code);
    reset_canned_cycles();
    List l;
    EXPECT_EQ(expand_drilling_cycle(hole(c.code, 2, -5, c.return_mode), l.sink()), 0);
    expect_moves(l, c.want);
    // Even the first entry is already at the hole's X10 Y10: the start point itself is not listed.
    for (int i = 0; i < l.count; ++i) {
      EXPECT_EQ(l.point[i][0], 10);
      EXPECT_EQ(l.point[i][1], 10);
    }
  }
}

TEST(CannedCycles, DeepPeckSequence) {
  List l;
  CycleParams p = hole(83, 2, -5, 1);
  // Each feed goes 2 deeper than the last depth: 2 to 0, then -2, -4, and finally -5 because -6
  // would pass the bottom. Between feeds the tool rapids out to R and back to g83_d above the
  // depth reached, for example -2 + 1 = -1.
  p.q = 2;
  p.g83_d = 1.0;
  expand_drilling_cycle(p, l.sink());
  expect_moves(l, {{0, 50}, {0, 2}, {1, 0}, {0, 2}, {0, 1}, {1, -2}, {0, 2}, {0, -1},
                   {1, -4}, {0, 2}, {0, -3}, {1, -5}, {0, 50}});
}

TEST(CannedCycles, HighSpeedPeckAndShortenedRuns) {
  List l;
  CycleParams p = hole(73, 2, -5, 0);
  // The tool backs off only 0.5 here instead of going out to R. The next depth counts from the
  // last depth, not from the backed-off point: -1 - 3 = -4, though the feed starts at -0.5. The
  // last peck would reach -7 and is cut to -5.
  p.q = 3;
  p.g73_d = 0.5;
  expand_drilling_cycle(p, l.sink());
  expect_moves(l, {{0, 50}, {0, 2}, {1, -1}, {0, -0.5}, {1, -4}, {0, -3.5}, {1, -5}, {0, 2}});

  List skip;
  // Shortened runs merge the pecks into one feed from R to the bottom; the approach and the return
  // stay as they were.
  p.shorten_pecks = 1;
  expand_drilling_cycle(p, skip.sink());
  expect_moves(skip, {{0, 50}, {0, 2}, {1, -5}, {0, 2}});
}

TEST(CannedCycles, ZeroRepeatOnlyPositionsAndClearanceAddsARapid) {
  List l;
  CycleParams p = hole(81, 2, -5, 1);
  // With no repeats the tool still moves to the hole position, but does not go down to R.
  p.repeat = 0;
  expand_drilling_cycle(p, l.sink());
  expect_moves(l, {{0, 50}});

  List c;
  p.repeat = 1;
  // The extra rapid ends at R - clearance = 2 - 0.5 = 1.5, and the feed starts from there.
  p.clearance = 0.5;
  expand_drilling_cycle(p, c.sink());
  expect_moves(c, {{0, 50}, {0, 2}, {0, 1.5}, {1, -5}, {0, 50}});
}

TEST(CannedCycles, IncrementalRepeatsStepByThePlaneIncrement) {
  List l;
  CycleParams p = hole(81, -48, -7, 0);  // G91: R and Z relative
  p.incremental = 1;
  p.repeat = 3;
  // The step is end minus start, 10 in X and 0 in Y, so the holes lie at X 10, 20 and 30. Return
  // mode 0 would end at R, yet with repeats each hole ends at 50.
  p.end[0] = 10; p.end[1] = 0;
  EXPECT_EQ(expand_drilling_cycle(p, l.sink()), 0);
  ASSERT_EQ(l.count, 12);
  for (int h = 0; h < 3; ++h) {
    EXPECT_EQ(l.point[h * 4][0], 10.0 * (h + 1));
    EXPECT_EQ(l.point[h * 4][2], 50);       // plane move at the initial level
    EXPECT_EQ(l.point[h * 4 + 1][2], 2);    // R level = 50 - 48
    EXPECT_EQ(l.point[h * 4 + 2][2], -5);   // bottom = R - 7
    EXPECT_EQ(l.point[h * 4 + 3][2], 50);   // repeats return to the initial level
  }
}

TEST(CannedCycles, LargeRepeatIsHandedOutInParts) {
  reset_canned_cycles();
  List l;
  CycleParams p = hole(81, -48, -7, 1);
  p.incremental = 1;
  p.repeat = 300;
  p.end[0] = 1; p.end[1] = 0;
  int parts = 0, holes = 0;
  double last_x = 0;
  // 300 holes of at least one feed each cannot fit into 100 entries, so the status must be nonzero
  // at first.
  int32_t status = expand_drilling_cycle(p, l.sink(100));
  for (;;) {
    ++parts;
    ASSERT_LE(l.count, 100);
    for (int i = 0; i < l.count; ++i)
      if (l.flag[i] == 1) { ++holes; EXPECT_GT(l.point[i][0], last_x); last_x = l.point[i][0]; }
    if (status == 0) break;
    // The loop reads from entry 0, so the old part has to be dropped or its holes would be counted
    // again. Strictly growing X values would expose a hole handed out twice.
    l.count = 0;
    status = continue_drilling_cycle(l.sink(100));
  }
  EXPECT_EQ(holes, 300);
  EXPECT_EQ(last_x, 300);
  EXPECT_GT(parts, 1);
  EXPECT_EQ(drilling_cycle_pending(), 0);
}

TEST(CannedCycles, OspReturnLevel) {
  List l;
  CycleParams p = hole(81, 2, -5, 2);
  // The OSP level replaces both the initial level and R as the final height. Tapping still feeds
  // out to R at 2 before the rapid to 20.
  p.osp_return = 20;
  expand_drilling_cycle(p, l.sink());
  expect_moves(l, {{0, 50}, {0, 2}, {1, -5}, {0, 20}});
  List tap;
  p.code = 84;
  expand_drilling_cycle(p, tap.sink());
  expect_moves(tap, {{0, 50}, {0, 2}, {1, -5}, {1, 2}, {0, 20}});
}

TEST(CannedCycles, PeckingHolesAreNeverCutShortByTheListEnd) {
  reset_canned_cycles();
  List l;
  CycleParams p = hole(83, -48, -10, 0);  // R 2, bottom -8: ten pecks of 1 mm per hole
  p.incremental = 1;
  p.repeat = 20;
  p.q = 1;
  p.end[0] = 1;
  p.end[1] = 0;
  // Twenty holes with ten feeds each make at least 200 entries, so several parts are needed.
  int32_t status = expand_drilling_cycle(p, l.sink(100));
  int holes = 0;
  for (;;) {
    // Every part ends with whole holes: the last entry is a return to the initial level.
    ASSERT_GT(l.count, 0);
    EXPECT_EQ(l.point[l.count - 1][2], 50);
    for (int i = 0; i < l.count; ++i)
      if (l.flag[i] == 1 && l.point[i][2] == -8) ++holes;
    if (status == 0) break;
    l.count = 0;
    status = continue_drilling_cycle(l.sink(100));
  }
  EXPECT_EQ(holes, 20);
}

TEST(CannedCycles, ZeroPeckStaysWithinTheList) {
  List l;
  CycleParams p = hole(83, 2, -5, 1);
  // A peck of 0 gains no depth, so pecking alone would never reach -5. The list limit ends it,
  // with room kept for the last two entries.
  p.q = 0;
  expand_drilling_cycle(p, l.sink());
  ASSERT_LE(l.count, 1000);
  EXPECT_GT(l.count, 990);
  // The last feed reaches the bottom and the return still fits.
  EXPECT_EQ(l.flag[l.count - 2], 1);
  EXPECT_EQ(l.point[l.count - 2][2], -5);
  EXPECT_EQ(l.point[l.count - 1][2], 50);
}

TEST(CannedCycles, HeidenhainLevelsAndPeck) {
  List l;
  CycleParams p = hole(83, 0, 0, 1);
  // R and bottom are passed as 0 because the hh_ fields decide the levels. The first plunge ends
  // at 50 - 20 = 30; the second would reach 10 and stops at the bottom, 18.
  p.heidenhain = 1;
  p.initial_level = 50;
  p.start[2] = 50;
  p.hh_clearance = 2;
  p.hh_depth = -30;  // bottom = 50 - 2 - 30
  p.hh_plunge = 20;
  expand_drilling_cycle(p, l.sink());
  // R level is the initial level, so no rapid to R; d is 0.6 for a small plunge.
  expect_moves(l, {{0, 50}, {1, 30}, {0, 50}, {0, 30.6}, {1, 18}, {0, 50}});
}

// ---- Cycles of programs through the generator -----------------------------------

namespace {

class CycleProgram : public CutProgramTest {
 protected:
  // Strips each CutMotion down to its NcMotion. The run's alarm is left in result_, which tests
  // check before they trust the list.
  std::vector<NcMotion> motions(const std::string& program) {
    std::vector<NcMotion> out;
    for (const CutMotion& c : cut(program)) out.push_back(c.m);
    return out;
  }
};

}  // namespace

TEST_F(CycleProgram, EachHoleIsHandedOutMoveByMove) {
  // The block with only X20 drills again because G81 is modal, and it keeps Y10. That makes one
  // positioning move plus two holes of four moves.
  auto got = motions("G90 G00 X0 Y0 Z50\nG98 G81 X10 Y10 R2 Z-5 F100\nX20\nG80\nM30\n");
  ASSERT_EQ(result_.alarm, 0);
  const std::vector<std::vector<double>> want = {
      {0, 0, 50},   {10, 10, 50}, {10, 10, 2}, {10, 10, -5}, {10, 10, 50},
      {20, 10, 50}, {20, 10, 2},  {20, 10, -5}, {20, 10, 50}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[i].end[a], want[i][a], 1e-9) << i;
  EXPECT_EQ(got[3].type, MOTION_LINE);
  EXPECT_EQ(got[4].type, MOTION_RAPID);
}

TEST_F(CycleProgram, LongIncrementalRepeatIsRefilled) {
  // The initial level is 10, so R is 10 - 8 = 2 and the bottom 2 - 3 = -1. Holes 1 mm apart from
  // X0 put the last one at X400.
  auto got = motions("G90 G00 X0 Y0 Z10\nG91 G99 G81 X1 R-8 Z-3 K400 F100\nG80\nM30\n");
  ASSERT_EQ(result_.alarm, 0);
  int feeds = 0;
  for (const NcMotion& m : got)
    if (m.type == MOTION_LINE) ++feeds;
  EXPECT_EQ(feeds, 400);
  ASSERT_FALSE(got.empty());
  EXPECT_NEAR(got.back().end[0], 400, 1e-9);
  EXPECT_NEAR(got.back().end[2], 10, 1e-9);  // repeats come back to the initial level
}

TEST_F(CycleProgram, AMotionCodeEndsTheCycle) {
  // After one hole, G00 to G03 end the cycle: the next two blocks are plain
  // motions of that code, one motion each, and no further hole is drilled.
  struct Case {
    const char* code;
    int32_t type;
    const char* words;  // arcs: a half circle of radius 5 per 10 mm
  };
  const Case cases[] = {{"G00", MOTION_RAPID, ""}, {"G01", MOTION_LINE, ""}, {"G02", MOTION_CW, " R5"},
                        {"G03", MOTION_CCW, " R5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = std::string("G90 G00 X0 Y0 Z20\nG98 G81 X10 Y10 R2 Z-5 F100\n") + c.code +
                             " X20 Y10" + c.words + "\nX30" + c.words + "\nM30\n";
    auto got = motions(text);
    ASSERT_EQ(result_.alarm, 0);
    // The hole: to X10 Y10 at Z20, down to R2, feed to Z-5, back to Z20 (G98).
    ASSERT_EQ(got.size(), 7u);
    EXPECT_NEAR(got[4].end[2], 20, 1e-9);
    for (size_t i = 5; i < 7; ++i) {
      EXPECT_EQ(got[i].line, int32_t(i - 2));
      EXPECT_EQ(got[i].type, c.type);
      EXPECT_NEAR(got[i].start[0], 10.0 * double(i - 4), 1e-9);
      EXPECT_NEAR(got[i].end[0], 10.0 * double(i - 3), 1e-9);
      EXPECT_NEAR(got[i].end[2], 20, 1e-9);
      // The comparison relies on the two arc types having higher values than rapid and line. The
      // sweep is positive in both directions, so the type alone tells them apart.
      if (c.type >= MOTION_CW) { EXPECT_NEAR(got[i].sweep, M_PI, 1e-9); }
    }
  }
}
