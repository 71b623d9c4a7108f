// Check run: extents, path lengths and machining time of small programs
// against values worked out by hand.
#include "nc/check_run.h"

#include <gtest/gtest.h>

#include "../nc/nc_fixture.h"
#include "records/check_modes.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/tool_table.h"

namespace {

class CheckRunTest : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    g_controller.decimal_point = 3;
    g_check_modes = CheckModes{};
    reset_settings();
    g_settings.define.progress_bar = 0;
    reset_work_origin();
  }
  const CheckRunResult& check(const std::string& program) {
    g_nc_path = write("check.nc", program);
    g_check_run_mode = 1;
    run_data_check();
    g_check_run_mode = 0;
    return g_check_result;
  }
};

TEST_F(CheckRunTest, SingleFeedLineHasNoAccelerationPhase) {
  // 10 mm/s: the start and end speeds of 0 count as 10 mm/s.
  const CheckRunResult& r = check("G90G01X100.F600\nM30\n");
  EXPECT_EQ(g_nc_alarm, 0);
  EXPECT_DOUBLE_EQ(r.len2, 100.0);
  EXPECT_DOUBLE_EQ(r.lenf, 100.0);
  EXPECT_NEAR(r.time2, 10.0, 1e-9);
  EXPECT_NEAR(r.timef, 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(r.time1, 0.0);
  EXPECT_DOUBLE_EQ(r.max[0], 100.0);
  EXPECT_DOUBLE_EQ(r.min[0], 100.0);
  EXPECT_DOUBLE_EQ(r.max2[0], 100.0);
  EXPECT_DOUBLE_EQ(r.maxf, 600.0);
  EXPECT_DOUBLE_EQ(r.minf, 600.0);
  EXPECT_DOUBLE_EQ(r.maxf2, 600.0);
  EXPECT_DOUBLE_EQ(r.maxs, CHECK_MAX_RESET);  // no S word
  EXPECT_EQ(r.line_count, 2);
}

TEST_F(CheckRunTest, RapidTimesTrapezoidAndTriangle) {
  // 10000 mm/min, RAPID ACCELERATION 0.1 G (machine-table defaults).
  const struct {
    const char* program;
    double time;
  } cases[] = {
      {"G00X100.\nM30\n", 0.7503},
      {"G00X5.\nM30\n", 0.1239},
      {"G00X100.Y100.\nM30\n", 0.7503},  // diagonal with equal travels: timed on X
  };
  for (const auto& c : cases) {
    const CheckRunResult& r = check(c.program);
    EXPECT_NEAR(r.time1, c.time, 0.0001) << c.program;
    EXPECT_NEAR(r.timer, c.time, 0.0001) << c.program;
    EXPECT_DOUBLE_EQ(r.time2, 0.0);
    EXPECT_DOUBLE_EQ(r.len2, 0.0);
    EXPECT_DOUBLE_EQ(r.max2[0], CHECK_MAX_RESET);  // a rapid is no cutting move
  }
  EXPECT_NEAR(check("G00X100.Y100.\nM30\n").len1, 141.42136, 1e-5);
}

TEST_F(CheckRunTest, CollinearMovesMergeCornersSplit) {
  // 100 mm/s at ACCELERATION 0.3 G: 2940 mm/s^2.
  const CheckRunResult& merged = check("G01X50.F6000\nX100.\nM30\n");
  EXPECT_NEAR(merged.time2, 1.027551, 1e-5);  // one segment of 100 mm
  EXPECT_DOUBLE_EQ(merged.len2, 100.0);
  const CheckRunResult& corner = check("G01X50.F6000\nY50.\nM30\n");
  EXPECT_NEAR(corner.time2, 2 * 0.527551, 1e-5);  // two of 50 mm, each ending at 10 mm/s
  EXPECT_DOUBLE_EQ(corner.len2, 100.0);
  EXPECT_DOUBLE_EQ(corner.max[1], 50.0);
}

TEST_F(CheckRunTest, ArcExtentsCrossQuadrants) {
  // Clockwise half circle from (10,0) over (0,-10) to (-10,0).
  const CheckRunResult& r = check("G00X10.Y0\nG17G02X-10.Y0I-10.J0F600\nM30\n");
  EXPECT_NEAR(r.max[0], 10.0, 1e-9);
  EXPECT_NEAR(r.min[0], -10.0, 1e-9);
  EXPECT_NEAR(r.min[1], -10.0, 1e-9);
  EXPECT_NEAR(r.max[1], 0.0, 1e-9);
  EXPECT_NEAR(r.min2[1], -10.0, 1e-9);
  EXPECT_NEAR(r.max2[0], 10.0, 1e-9);
  EXPECT_NEAR(r.len2, 10.0 * 3.14159265358979, 1e-6);
  EXPECT_NEAR(r.time2, r.len2 / 10.0, 1e-6);  // 10 mm/s: no acceleration phase
}

TEST_F(CheckRunTest, FeedAtRapidFeedrateCountsAsRapid) {
  g_check_modes.rapid_feedrate = 1000.0;
  const CheckRunResult& r = check("G01X10.F500\nX20.F2000\nM30\n");
  EXPECT_DOUBLE_EQ(r.lenf, 10.0);
  EXPECT_DOUBLE_EQ(r.lenr, 10.0);
  EXPECT_DOUBLE_EQ(r.len2, 20.0);
  EXPECT_GT(r.timer, 0.0);
  EXPECT_GT(r.timef, 0.0);
  EXPECT_NEAR(r.time2, r.timer + r.timef, 1e-9);
  EXPECT_DOUBLE_EQ(r.max2[0], 10.0);  // the fast move does not count as cutting
  EXPECT_DOUBLE_EQ(r.max[0], 20.0);
  EXPECT_DOUBLE_EQ(r.maxf2, 500.0);
  EXPECT_DOUBLE_EQ(r.maxf, 2000.0);
  EXPECT_DOUBLE_EQ(r.minf, 500.0);
}

TEST_F(CheckRunTest, DwellsAndSpindleSpeed) {
  const CheckRunResult& r = check("S1200M03\nG00X5.\nG04P2.0\nS800\nM30\n");
  EXPECT_NEAR(r.time1, 0.1239 + 2.0, 0.0001);
  EXPECT_NEAR(r.timer, 0.1239 + 2.0, 0.0001);
  EXPECT_DOUBLE_EQ(r.time2, 0.0);
  EXPECT_DOUBLE_EQ(r.maxs, 1200.0);
  const CheckRunResult& f = check("G01X10.F600\nG04P1.5\nM30\n");
  EXPECT_NEAR(f.time2, 1.0 + 1.5, 1e-9);
  EXPECT_NEAR(f.timef, 1.0 + 1.5, 1e-9);
}

TEST_F(CheckRunTest, ExtentsInMachineCoordinates) {
  g_work_offsets[1][0] = 100.0;  // G54
  g_work_offsets[1][2] = -50.0;
  reset_work_origin();
  const CheckRunResult& r = check("G54G00X10.Y5.Z20.\nG01Z-1.F100\nM30\n");
  EXPECT_DOUBLE_EQ(r.max[0], 110.0);
  EXPECT_DOUBLE_EQ(r.max[2], -30.0);
  EXPECT_DOUBLE_EQ(r.min[2], -51.0);
  EXPECT_DOUBLE_EQ(r.max2[2], -51.0);  // only the feed move cuts
}

TEST_F(CheckRunTest, CodesUsedAndOffsets) {
  const CheckRunResult& r = check("G90G54G00X1.\nG41D12G01X2.F100\nG43H3Z1.\nG40X3.\nM30\n");
  (void)r;
  EXPECT_EQ(g_code_used_d[12], 1);
  EXPECT_EQ(g_code_used_h[3], 1);
  EXPECT_EQ(g_code_used_d[1], 0);
  EXPECT_EQ(g_code_used_g[54], 1);
  EXPECT_EQ(g_code_used_m[30], 1);
  EXPECT_EQ(g_code_used_g[2], 0);
}

TEST_F(CheckRunTest, MissingStartCodeIsAlarm3AndAlarmKeepsResults) {
  g_controller.eor = '%';
  check("G01X10.F600\nM30\n");
  EXPECT_EQ(g_nc_alarm, NC_ALARM_NO_START);
  g_controller.eor = ' ';
  g_controller.check_f0 = 1;
  const CheckRunResult& r = check("G01X10.F600\nG01X20.F0\nX30.\nM30\n");
  EXPECT_EQ(g_nc_alarm, NC_ALARM_FEED_ZERO);
  EXPECT_DOUBLE_EQ(r.len2, 10.0);  // gathered up to the alarm, the open segment booked
  EXPECT_NEAR(r.time2, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(r.max[0], 10.0);
}

TEST_F(CheckRunTest, ToolChangesOpenSlotsAndRestoreTheSpindleTool) {
  alloc_tool_arrays(20);
  for (int n : {1, 2}) {
    g_tool_table.tools[n].defined = 1;
    g_tool_table.tools[n].diameter = 10.0f;
  }
  g_spindle_tool = 5;
  g_next_tool = 6;
  g_machine.atc_type = ATC_DIRECT;
  g_machine.tool_change_time = 2.5f;
  const CheckRunResult& r = check("T1M06\nG01X10.F600\nT2M06\nG01X20.\nT9M06\nM30\n");
  EXPECT_NEAR(r.time1, 5.0, 1e-9);  // T9 is not a defined tool: no change
  EXPECT_NEAR(r.timer, 5.0, 1e-9);
  const ToolSlotStats& s = g_tool_slot_stats;
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.slot[1].tool, 1);
  EXPECT_DOUBLE_EQ(s.slot[1].length, 10.0);
  EXPECT_DOUBLE_EQ(s.slot[1].cut_length, 10.0);
  EXPECT_NEAR(s.slot[1].time, 1.0, 1e-9);
  EXPECT_EQ(s.slot[2].tool, 2);
  EXPECT_DOUBLE_EQ(s.slot[2].length, 10.0);
  EXPECT_NEAR(s.slot[2].time, 1.0, 1e-9);
  EXPECT_EQ(g_tool_used[1], 1);
  EXPECT_EQ(g_tool_used[9], 1);
  EXPECT_EQ(g_tool_used[3], 0);
  EXPECT_EQ(g_spindle_tool, 5);  // the check changes no tool for good
  EXPECT_EQ(g_next_tool, 6);

  // WAIT: a T word alone only prepares the tool.
  g_machine.atc_type = ATC_WAIT;
  const CheckRunResult& w = check("T1\nG01X10.F600\nT2M06\nM30\n");
  EXPECT_NEAR(w.time1, 2.5, 1e-9);
  EXPECT_EQ(g_tool_slot_stats.slot[1].tool, 5);
  EXPECT_EQ(g_tool_slot_stats.slot[2].tool, 2);
  free_tool_arrays();
}

TEST_F(CheckRunTest, ProgramWithoutEndCodeEndsAtTheLastLine) {
  const CheckRunResult& r = check("G01X10.F600\nX20.");
  EXPECT_EQ(g_nc_alarm, 0);
  EXPECT_DOUBLE_EQ(r.len2, 20.0);
  EXPECT_EQ(r.line_count, 2);
}

TEST(CheckTimeModel, ComputeMoveTime) {
  // Trapezoid and triangle of the rapid examples, and the 10 mm/s floor.
  EXPECT_NEAR(compute_move_time(100, 0, 10000 / 60.0, 0, 0.1), 0.7503, 0.0001);
  EXPECT_NEAR(compute_move_time(5, 0, 10000 / 60.0, 0, 0.1), 0.1239, 0.0001);
  EXPECT_NEAR(compute_move_time(100, 0, 10, 0, 0.3), 10.0, 1e-12);
}

}  // namespace
