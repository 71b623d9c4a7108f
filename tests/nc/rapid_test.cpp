/*
 * Checks how a rapid is broken into the pieces that the machine axes really travel, and how a
 * reference return runs in two legs. The planner tests pass their inputs in a RapidPlanInputs and
 * look at the points that come back, or at the global speed profile in the time-stepped mode. The
 * return tests set the modal state and call the first leg, then the second, which starts where the
 * first ended. The program tests send the same rapids through both generators, and the last test
 * covers the globals that force a straight move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "nc/rapid_moves.h"
#include "nc_fixture.h"
#include "nc_program_runner.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"

namespace {

using Points = std::vector<std::vector<double>>;

// Runs the planner and collects its points whatever the mode. RAPID_ASYNC2 leaves its result in
// the global profile, which is sampled by step numbers from 1 to count; the other modes fill pts
// from index 0. An empty result stands for a rapid that stays one move.
Points plan(const RapidPlanInputs& in, int mode, std::vector<double> s, std::vector<double> e) {
  double pts[RAPID_MAX_POINTS][3];
  int32_t count = -1;
  plan_rapid_path_with(in, mode, s.data(), e.data(), count, pts);
  Points out;
  if (mode == RAPID_ASYNC2) {
    for (int i = 1; i <= count; ++i) {
      double p[3];
      rapid_profile_point(count, i, p);
      out.push_back({p[0], p[1], p[2]});
    }
    return out;
  }
  for (int i = 0; i < count; ++i) out.push_back({pts[i][0], pts[i][1], pts[i][2]});
  return out;
}

int32_t g_cell_found = 0;
// Stands in for the cell search. With g_cell_found at 0 it reports nothing and leaves out
// untouched; otherwise it names the point (3, 4).
int32_t fake_cell(const double*, const double*, double, double out[2]) {
  if (!g_cell_found) return 0;
  out[0] = 3;
  out[1] = 4;
  return 1;
}

}  // namespace

TEST(RapidMoves, AsyncSplitsByTheSharedSpeed) {
  RapidPlanInputs in;
  struct Case {
    std::vector<double> end;
    Points want;
  };
  // The axes share one speed, so a piece ends whenever an axis arrives. For (10, 20, 5) Z stops
  // after 5 mm at (5, 5, 5), X after 10 mm at (10, 10, 5) and Y after 20 mm at the end. If the
  // moving axes arrive together there is nothing to split.
  const std::vector<Case> cases = {
      {{10, 20, 30}, {{10, 10, 10}, {10, 20, 20}, {10, 20, 30}}},
      {{10, 20, 5}, {{5, 5, 5}, {10, 10, 5}, {10, 20, 5}}},
      {{10, 10, 0}, {}},               // equal pair, third still
      {{7, 7, 7}, {}},                 // all equal
      {{0, 0, 25}, {}},                // one axis
      {{10, 20, 0}, {{10, 10, 0}, {10, 20, 0}}},
      {{-10, 20, -30}, {{-10, 10, -10}, {-10, 20, -20}, {-10, 20, -30}}},
  };
  for (const Case& c : cases) {
    // Packs the end point into one number for the failure message: (10, 20, 5) shows as 52010.
    SCOPED_TRACE(c.end[0] + c.end[1] * 100 + c.end[2] * 10000);
    EXPECT_EQ(plan(in, RAPID_ASYNC, {0, 0, 0}, c.end), c.want);
  }
}

TEST(RapidMoves, LineModeAndStraightRequestsStayOneMove) {
  RapidPlanInputs in;
  EXPECT_TRUE(plan(in, RAPID_LINE, {0, 0, 0}, {10, 20, 30}).empty());
  // The straight flag wins over the mode, so requests that would otherwise be split give no
  // points.
  in.straight = 1;
  EXPECT_TRUE(plan(in, RAPID_ASYNC, {0, 0, 0}, {10, 20, 30}).empty());
  EXPECT_TRUE(plan(in, RAPID_UNKNOWN, {0, 0, 0}, {10, 20, 30}).empty());
}

TEST(RapidMoves, Async2ProfileSteps) {
  RapidPlanInputs in;
  in.pitch_move = 1.0;
  // Equal axes stay one move.
  EXPECT_TRUE(plan(in, RAPID_ASYNC2, {0, 0, 0}, {50, 50, 0}).empty());

  // A slower Y axis: X leads with 50 steps, the last exactly at the end.
  in.rate[1] = 5000;
  Points pts = plan(in, RAPID_ASYNC2, {0, 0, 0}, {50, 30, 0});
  ASSERT_EQ(pts.size(), 50u);
  EXPECT_EQ(pts.back(), (std::vector<double>{50, 30, 0}));
  double px = 0, py = 0;
  // Neither axis may step back, and Y, which arrives before X, has to wait at 30 without
  // overshooting.
  for (const auto& p : pts) {
    EXPECT_GE(p[0], px);
    EXPECT_GE(p[1], py);
    EXPECT_LE(p[1], 30.0);
    px = p[0];
    py = p[1];
  }
  // Decreasing coordinates run the other way.
  pts = plan(in, RAPID_ASYNC2, {0, 0, 0}, {-50, -30, 0});
  ASSERT_EQ(pts.size(), 50u);
  EXPECT_EQ(pts.back(), (std::vector<double>{-50, -30, 0}));
  EXPECT_LT(pts[0][0], 0);

  // A rate or an acceleration of zero does not divide by zero: the rapid stays straight.
  in.accel[0] = 0;
  EXPECT_TRUE(plan(in, RAPID_ASYNC2, {0, 0, 0}, {50, 30, 0}).empty());
  // The acceleration is made valid again first, so that the zero pitch alone is what keeps the
  // next rapid straight.
  in.accel[0] = 0.1;
  in.pitch_move = 0;
  EXPECT_TRUE(plan(in, RAPID_ASYNC2, {0, 0, 0}, {50, 30, 0}).empty());
}

TEST(RapidMoves, Async2TriangleAndTrapezoidProfiles) {
  RapidPlanInputs in;
  in.pitch_move = 0.5;
  in.rate[0] = 6000;  // 100 mm/s
  in.accel[0] = 1;    // 1000 mm/s^2: full speed after 5 mm
  in.rate[1] = 60;    // 1 mm/s: the lead although its distance is short
  in.accel[1] = 1;
  double pts[RAPID_MAX_POINTS][3];
  int32_t count = 0;
  const double s[3] = {0, 0, 0}, e[3] = {20, 2, 0};
  plan_rapid_path_with(in, RAPID_ASYNC2, s, e, count, pts);
  // x and y refer into the global profile, which the second plan overwrites, so the first plan's
  // values are checked before that call.
  const RapidAxisProfile& x = g_rapid_profile.axis[0];
  EXPECT_GT(x.constant, 0);
  // Reaching 100 mm/s at 1000 mm/s^2 takes 0.1 s and 5 mm. Speeding up and braking use 10 of the
  // 20 mm, which leaves a stretch at constant speed.
  EXPECT_NEAR(x.t1, 0.1, 1e-12);
  EXPECT_NEAR(x.s1, 5, 1e-12);
  const RapidAxisProfile& y = g_rapid_profile.axis[1];
  // Y needs 0.001 s each to speed up and to brake, 0.001 mm together, and covers the other 1.999
  // mm at 1 mm/s. Its 2.001 s exceed the 0.3 s of X, so Y sets the step count.
  EXPECT_NEAR(y.total, 0.002 + 1.999, 1e-12);
  EXPECT_EQ(count, 4);                                     // ceil(2 / 0.5)
  EXPECT_GT(y.total, x.total);

  in.rate[1] = 60000;  // now Y is fast and short: a triangle
  plan_rapid_path_with(in, RAPID_ASYNC2, s, e, count, pts);
  EXPECT_LE(g_rapid_profile.axis[1].constant, 0);
  // Full speed would take 500 mm, so Y speeds up for 1 mm and brakes for 1 mm, sqrt(2 / 1000) s
  // each. That is about 0.09 s, less than X needs.
  EXPECT_NEAR(g_rapid_profile.axis[1].total, 2 * std::sqrt(2 / 1000.0), 1e-12);
  EXPECT_EQ(count, 40);  // X leads: ceil(20 / 0.5)
}

TEST(RapidMoves, UnknownTracesBothDogLegsOrPassesTheHighCell) {
  RapidPlanInputs in;
  in.find_cell_above = fake_cell;
  g_cell_found = 0;
  // Which axis arrives first is not known, so both corners are traced at the end height: Y first,
  // then back to the start and X first.
  EXPECT_EQ(plan(in, RAPID_UNKNOWN, {0, 0, 10}, {10, 20, 5}),
            (Points{{0, 0, 5}, {0, 20, 5}, {10, 20, 5}, {0, 0, 5}, {10, 0, 5}, {10, 20, 5}}));
  EXPECT_EQ(plan(in, RAPID_UNKNOWN, {0, 0, 10}, {10, 0, 5}), (Points{{0, 0, 5}, {10, 0, 5}}));
  g_cell_found = 1;
  EXPECT_EQ(plan(in, RAPID_UNKNOWN, {0, 0, 5}, {10, 20, 5}), (Points{{3, 4, 5}, {10, 20, 5}}));
  // A move along Y alone has no dog leg and stays whole, even though the cell search would still
  // report a cell.
  EXPECT_TRUE(plan(in, RAPID_UNKNOWN, {0, 0, 5}, {0, 20, 5}).empty());
}

namespace {

// Puts the tool at (5, 6, 7) and clears phase and alarm, so one test can run several returns in a
// row. The point index counts from 0.
void start_return(int code, int point) {
  g_nc_modal = NcModalState{};
  g_motion = NcMotion{};
  g_refret_phase = 0;
  g_nc_alarm = 0;
  g_motion.end[0] = 5;
  g_motion.end[1] = 6;
  g_motion.end[2] = 7;
  g_nc_modal.refret_code = code;
  g_nc_modal.refret_point = point;
}

}  // namespace

TEST(ReferenceReturn, TwoLegsToTheReferencePoint) {
  g_controller = ControllerTable{};
  g_controller.reference_points.flag[0] = 1;
  g_controller.reference_points.point[0][2] = 400;
  start_return(1, 0);
  // Z is the one axis flagged, so X and Y keep their 5 and 6 through both legs even though the
  // return goes to a reference point.
  g_nc_modal.refret_via_set[2] = 1;
  g_nc_modal.refret_via[2] = 20;
  refret_first_leg();
  EXPECT_EQ(g_refret_phase, 1);
  EXPECT_EQ(g_motion.type, MOTION_RAPID);
  EXPECT_EQ(g_motion.end[0], 5);
  EXPECT_EQ(g_motion.end[2], 20);
  refret_second_leg();
  // Phase 2 is left after a return to a defined point; the undefined point and the G29 case below
  // end with phase 0.
  EXPECT_EQ(g_refret_phase, 2);
  EXPECT_EQ(g_motion.start[2], 20);
  EXPECT_EQ(g_motion.end[0], 5);
  EXPECT_EQ(g_motion.end[1], 6);
  EXPECT_EQ(g_motion.end[2], 400);
  EXPECT_EQ(g_nc_modal.programmed_position[2], 400);
  g_controller = ControllerTable{};
}

TEST(ReferenceReturn, UndefinedPointGoesToTheStartAndBadIndexAlarms) {
  g_controller = ControllerTable{};
  start_return(1, 2);  // G30 P3: REF-PT 3, not defined
  g_nc_modal.refret_via_set[0] = g_nc_modal.refret_via_set[2] = 1;
  g_nc_modal.start_point[0] = -1;
  g_nc_modal.start_point[2] = 100;
  g_nc_modal.length_comp = 1;
  g_nc_modal.tool_length = 30;
  refret_first_leg();
  refret_second_leg();
  EXPECT_EQ(g_refret_phase, 0);
  EXPECT_EQ(g_motion.end[0], -1);
  EXPECT_EQ(g_motion.end[1], 6);
  // The start height of 100 is where the tool ends up with its length of 30 added, so the
  // programmed Z is 100 - 30 = 70.
  EXPECT_EQ(g_motion.end[2], 70);

  start_return(1, 7);
  refret_first_leg();
  refret_second_leg();
  EXPECT_EQ(g_nc_alarm, NC_ALARM_BAD_NUMBER);

  start_return(2, 0);  // G29 to the given point
  g_nc_modal.refret_from_set[1] = 1;
  g_nc_modal.refret_from[1] = -9;
  refret_first_leg();
  EXPECT_EQ(g_motion.end[1], 6);  // the first leg moves nothing
  refret_second_leg();
  EXPECT_EQ(g_motion.end[1], -9);
  EXPECT_EQ(g_refret_phase, 0);
}

// ---- Rapids of programs through the generator ------------------------------------

namespace {

class RapidProgram : public CutProgramTest {};

}  // namespace

TEST_F(RapidProgram, SplitRapidsAreHandedOutOneByOneInBothGenerators) {
  g_controller.g00mode = RAPID_ASYNC;
  // From (0,0,20) to (30,10,5) the axes run 30, 10 and 15 mm at one speed:
  // all three together for 10 mm to (10,10,10), then X and Z for the 5 mm
  // Z still has to go to (15,10,5), then X alone to (30,10,5). Every piece
  // keeps the rapid's own start; the tool moves from where it stands.
  const std::vector<std::string> want = {
      "1 G00 S(0.0000,0.0000,0.0000) E(0.0000,0.0000,20.0000) F0.0000",
      "2 G00 S(0.0000,0.0000,20.0000) E(10.0000,10.0000,10.0000) F0.0000",
      "2 G00 S(0.0000,0.0000,20.0000) E(15.0000,10.0000,5.0000) F0.0000",
      "2 G00 S(0.0000,0.0000,20.0000) E(30.0000,10.0000,5.0000) F0.0000",
      "3 G01 S(30.0000,10.0000,5.0000) E(0.0000,10.0000,5.0000) F100.0000",
  };
  for (int pre = 0; pre <= 1; ++pre) {
    SCOPED_TRACE(pre);
    g_controller.pre_read = pre;
    auto got = cut("G90 G17 G00 X0 Y0 Z20\nG00 X30 Y10 Z5\nG01 X0 F100\nM30\n");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(format_motion(got[i].m), want[i]) << i;
      EXPECT_EQ(got[i].inserted, 0) << i;
      // The motion repeats the start of the whole rapid in each piece, so the chain of real
      // positions has to be checked on the tool move: each one begins where the last ended.
      EXPECT_EQ(got[i].tool.from[0], i == 0 ? 0.0 : got[i - 1].tool.to[0]) << i;
    }
    EXPECT_EQ(got[2].tool.to[0], 15);
  }
}

TEST_F(RapidProgram, Async2StepsEndExactlyAtTheRapidsEnd) {
  g_controller.g00mode = RAPID_ASYNC2;
  g_machine.rapid[1] = 5000;
  const double pitch = g_settings.define.pitch_move;
  g_settings.define.pitch_move = 10;
  for (int pre = 0; pre <= 1; ++pre) {
    SCOPED_TRACE(pre);
    g_controller.pre_read = pre;
    auto got = cut("G00 X50 Y30\nM30\n");
    ASSERT_EQ(got.size(), 5u);  // ceil(50 / 10) time steps
    EXPECT_EQ(got.back().tool.to[0], 50);
    EXPECT_EQ(got.back().tool.to[1], 30);
    // At constant speed the first of five equal time steps would already reach X 10.
    EXPECT_LT(got[0].tool.to[0], 10.0);  // still accelerating
  }
  g_settings.define.pitch_move = pitch;
}

TEST(RapidMoves, PathLineKeepsPathRunsStraightAndRotationKeepsEveryRunStraight) {
  g_controller = ControllerTable{};
  g_controller.g00path = 1;
  // plan_rapid_path() takes its conditions from globals, unlike the planner call with explicit
  // inputs, so the run mode and rotation state are saved and put back.
  const int32_t run_mode = g_run_mode;
  const int32_t rotation = g_rotation_state;
  const double s[3] = {0, 0, 0}, e[3] = {10, 20, 30};
  double pts[RAPID_MAX_POINTS][3];
  int32_t count = 0;
  struct Case {
    int32_t run_mode, rotation, g00path, want;
  };
  // A count of 3 is the normal split of (10, 20, 30), 0 a straight move. Run modes 4 and 5 go
  // straight when g00path is set, while rotation state 2 does so with g00path off and in run mode
  // 1 too.
  for (Case c : {Case{4, 0, 1, 0}, Case{5, 0, 1, 0}, Case{1, 0, 1, 3}, Case{4, 0, 0, 3}, Case{1, 2, 0, 0}}) {
    g_run_mode = c.run_mode;
    g_rotation_state = c.rotation;
    g_controller.g00path = c.g00path;
    plan_rapid_path(RAPID_ASYNC, s, e, count, pts);
    EXPECT_EQ(count, c.want) << c.run_mode << " " << c.rotation << " " << c.g00path;
  }
  g_run_mode = run_mode;
  g_rotation_state = rotation;
  g_controller = ControllerTable{};
}
