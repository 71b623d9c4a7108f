// Block words and modal state: number rules, G/M/T/D/H/F/S/P words, work
// systems and the one-line alarm table.
#include <cmath>

#include "nc_fixture.h"
#include "tables/tool_table.h"

namespace {

// Fixture on which both the word tests and the alarm table stand. A test sets the global tables,
// calls start() so that the reset sees them, then feeds blocks through interp() and reads the
// globals. Modal state lasts from one interp() to the next, so a G91 still holds for the block
// after it.
class WordsTest : public NcTest {
 protected:
  // Resets the interpreter for the tables in force and interprets blocks.
  void start() {
    // The reset takes the tool's position from the control point, so zero it first; the G92 test
    // sets another point and calls reset_interpreter() itself for that reason.
    g_control_point = Vector{0, 0, 0};
    reset_interpreter();
  }
  void interp(const char* block) {
    std::string text = std::string(block) + "\n";
    snprintf(g_block_text, sizeof g_block_text, "%s", text.c_str());
    // These two are cleared by hand for each block, while the rest of the modal state is left to
    // carry over.
    g_nc_modal.last_g = 0;
    g_block_m_code = -1;
    interpret_block(g_block_text);
  }
};

// With decimal 0 a number without a point is divided by the unit: X15 at unit 10000 gives 0.0015.
// With a point, or with decimal 3, it is taken as written. A second point ends the number, so
// X1.2.3 reads 1.2.
TEST_F(WordsTest, NumbersWithoutAPointCountInUnits) {
  struct {
    int32_t decimal;
    int32_t unit;
    const char* block;
    double x;
  } cases[] = {
      {0, 1000, "X1000", 1.0},      {0, 1000, "X1000.", 1000.0}, {0, 10000, "X15", 0.0015},
      {3, 1000, "X1000", 1000.0},   {0, 1000, "X-.5", -0.5},     {0, 1000, "X 25.", 25.0},
      {0, 1000, "X+2.25", 2.25},    {0, 100, "X1", 0.01},        {3, 1000, "X1.2.3", 1.2},
      {3, 1000, "X12345678901234567890.5", 12345678901234567890.5},
  };
  for (auto& c : cases) {
    g_controller.decimal_point = c.decimal;
    g_controller.unit = c.unit;
    start();
    interp(c.block);
    EXPECT_DOUBLE_EQ(g_motion.end[0], c.x) << c.block;
  }
}

// In a G04 block X is a time and not a move, so the end point stays at 0. P without a point is
// divided by 1000 (P1500 gives 1.5), while P500. gives 500. In the block with both X10 and P2. the
// dwell is 2.
TEST_F(WordsTest, DwellWords) {
  struct {
    const char* block;
    double dwell;
    double x;
  } cases[] = {
      {"G04 X1.5", 1.5, 0}, {"G04 P1500", 1.5, 0}, {"G04 X10 Y5 P2.", 2.0, 0}, {"G04 P500", 0.5, 0},
      {"G04 P500.", 500.0, 0},
  };
  for (auto& c : cases) {
    start();
    interp(c.block);
    EXPECT_DOUBLE_EQ(g_nc_modal.dwell, c.dwell) << c.block;
    EXPECT_EQ(g_nc_modal.dwell_in_block, 1);
    EXPECT_DOUBLE_EQ(g_motion.end[0], c.x) << c.block;
    EXPECT_DOUBLE_EQ(g_motion.end[1], 0.0) << c.block;
  }
}

TEST_F(WordsTest, WordScanEndsAndComments) {
  g_controller.decimal_point = 3;
  start();
  // An X directly behind the M is not read as an axis word, so the axis stays at 0; the blank in
  // the next block makes it one.
  interp("MX10");
  EXPECT_EQ(g_motion.end[0], 0.0);
  interp("M X10");
  EXPECT_EQ(g_motion.end[0], 10.0);
  interp("G01 (move) Y5");
  EXPECT_EQ(g_motion.end[1], 5.0);
  // A comment that is not closed swallows the rest of the block, so Y keeps the 5 of the block
  // before.
  interp("G01 (open Y7");
  EXPECT_EQ(g_motion.end[1], 5.0);
  interp("X1 ; Y9");
  EXPECT_EQ(g_motion.end[1], 9.0);
  // The semicolon starts a comment in this dialect only; the block above read Y9 behind it. The
  // reset returns Y to 0, which is what shows that the word was skipped.
  g_controller.dialect = DIALECT_HEIDENHAIN;
  start();
  interp("X1 ; Y9");
  EXPECT_EQ(g_motion.end[1], 0.0);
}

TEST_F(WordsTest, IncrementalAndScaling) {
  g_controller.decimal_point = 3;
  start();
  interp("G91 G01 X10 F100");
  interp("X10");
  EXPECT_DOUBLE_EQ(g_motion.end[0], 20.0);
  start();
  interp("G51 X0 Y0 Z0 P2000");
  interp("G91 G01 X10 F100");
  EXPECT_DOUBLE_EQ(g_nc_modal.programmed_position[0], 10.0);
  EXPECT_DOUBLE_EQ(g_motion.end[0], 20.0);
  // Increments add up in programmed coordinates and are scaled afterwards: 10 + 10 = 20
  // programmed, times the factor 2 from P2000 gives an end of 40.
  interp("X10");
  EXPECT_DOUBLE_EQ(g_nc_modal.programmed_position[0], 20.0);
  EXPECT_DOUBLE_EQ(g_motion.end[0], 40.0);
}

TEST_F(WordsTest, WorkSystemSelectionKeepsTheMachinePosition) {
  // Each row gets its own X origin, ten times its number, so the origin alone tells which row was
  // taken.
  for (int r = 0; r < CTL_WORK_OFFSET_ROWS; r++) g_work_offsets[r][0] = r * 10.0;
  struct {
    const char* block;
    // G54 to G59 stand for rows 1 to 6 and P counts on from there: P3 is 6 + 3 = 9 and P194 is
    // 200. G54.1 without P gives row 7, the same as P1.
    int32_t row;
  } cases[] = {{"G54 P3", 9}, {"G54.1 P3", 9}, {"G54.1", 7}, {"G59", 6}, {"G55", 2}, {"G54", 1}, {"G54 P194", 200}};
  for (auto& c : cases) {
    g_controller.decimal_point = 3;
    start();
    interp("G01 X5 F100");
    // Origin plus end point is the place on the machine, which a change of system must not move.
    // With origin 10 and end 5 the sum is 15; once G59 puts the origin at 60, the end has to read
    // -45.
    double machine = g_work_origin[0] + g_motion.end[0];
    interp(c.block);
    EXPECT_EQ(g_work_system, c.row) << c.block;
    EXPECT_DOUBLE_EQ(g_work_origin[0], c.row * 10.0) << c.block;
    EXPECT_DOUBLE_EQ(g_work_origin[0] + g_motion.end[0], machine) << c.block;
  }
}

TEST_F(WordsTest, MirrorWordsLeaveTheWorkSystem) {
  g_controller.decimal_point = 3;
  start();
  interp("G51.1 X0 Y0");
  EXPECT_EQ(g_nc_modal.mirror_on, 1);
  // Cancelling names single axes: X is released, but mirroring stays on as long as Y is still
  // mirrored.
  interp("G50.1 X0");
  EXPECT_EQ(g_nc_modal.mirror_axis[0], 0);
  EXPECT_EQ(g_nc_modal.mirror_axis[1], 1);
  EXPECT_EQ(g_nc_modal.mirror_on, 1);
  EXPECT_EQ(g_work_system, 1);
}

TEST_F(WordsTest, ToolWordWithOffsetDigits) {
  g_machine.atc_type = ATC_DIRECT;
  g_machine.t_code_mode = 4;
  // The last two digits are split off as the length offset: T1203 is tool 12 with offset 3, whose
  // length is geometry plus wear, 100 + 0.5.
  g_machine.t_code_offset_digits = 2;
  g_tool_offsets.h_geometry[3] = 100.0f;
  g_tool_offsets.h_wear[3] = 0.5f;
  start();
  interp("T1203");
  EXPECT_EQ(g_pending_tool, 12);
  EXPECT_EQ(g_nc_modal.h_number, 3);
  EXPECT_EQ(g_nc_modal.length_comp, 1);
  EXPECT_DOUBLE_EQ(g_nc_modal.tool_length, 100.5);
  // Offset digits 00 cancel the length compensation but still name the tool, so 12 stays pending.
  interp("T1200");
  EXPECT_EQ(g_pending_tool, 12);
  EXPECT_EQ(g_nc_modal.length_comp, 0);
  EXPECT_EQ(g_nc_modal.tool_length, 0.0);
}

TEST_F(WordsTest, LengthAndRadiusOffsets) {
  g_tool_offsets.h_geometry[5] = 50.0f;
  g_tool_offsets.d_geometry[7] = 4.0f;
  g_tool_offsets.d_wear[7] = -0.25f;
  start();
  interp("G43 H5");
  EXPECT_DOUBLE_EQ(g_nc_modal.tool_length, 50.0);
  // G44 applies the same offset with its sign turned.
  interp("G44 H5");
  EXPECT_DOUBLE_EQ(g_nc_modal.tool_length, -50.0);
  interp("H0");
  EXPECT_EQ(g_nc_modal.length_comp, 0);
  interp("G41 D7");
  EXPECT_DOUBLE_EQ(g_nc_modal.comp_radius, 3.75);
  // Geometry and wear add up to 4 - 0.25 = 3.75; G42 stores it negative, so the sign of
  // comp_radius carries the side.
  interp("G42 D7");
  EXPECT_DOUBLE_EQ(g_nc_modal.comp_radius, -3.75);
  // A D number of 1000 is not stored: d_number goes to 0 although the block before named D7.
  interp("D1000");
  EXPECT_EQ(g_nc_modal.d_number, 0);
}

TEST_F(WordsTest, FeedMemoryModes) {
  g_controller.f_memory[5] = 777.0f;
  g_controller.f_memory[50] = 888.0f;
  struct {
    int32_t mode;
    const char* block;
    double feed;
  } cases[] = {{2, "F5", 777}, {2, "F50", 50}, {3, "F50", 888}, {1, "F5.7", 777}, {0, "F5", 5}};
  for (auto& c : cases) {
    g_controller.feedrate = c.mode;
    start();
    interp(c.block);
    EXPECT_DOUBLE_EQ(g_motion.feed, c.feed) << c.mode << " " << c.block;
    EXPECT_DOUBLE_EQ(g_nc_modal.modal_feed, c.feed);
  }
}

TEST_F(WordsTest, SiemensToolByName) {
  g_controller.product.siemens = 1;
  g_tool_table.tools.resize(10);
  g_tool_table.tools[4].defined = 1;
  g_tool_table.tools[4].name = std::string("Ball6");
  start();
  // Names are compared without regard to case but in full: BALL6 finds Ball6, while "ball" finds
  // nothing and sets the pending tool back to 0.
  interp("T=\"BALL6\"");
  EXPECT_EQ(g_pending_tool, 4);
  interp("T = \"ball\"");
  EXPECT_EQ(g_pending_tool, 0);
  interp("T=5");
  EXPECT_EQ(g_pending_tool, 5);
  // The tool table is global and would otherwise carry over into later tests.
  g_tool_table.tools.clear();
}

TEST_F(WordsTest, IntegerWordsSaturate) {
  start();
  interp("N99999999999999999999 T99999999999");
  EXPECT_EQ(g_nc_modal.n_word, INT32_MAX);
  EXPECT_EQ(g_nc_modal.t_word, INT32_MAX);
  interp("S-99999999999");
  EXPECT_EQ(g_spindle_speed, INT32_MIN);
}

TEST_F(WordsTest, G92MovesTheOriginAndKeepsTheTool) {
  g_controller.decimal_point = 3;
  // start() would zero the control point, so the reset is called directly. G92 X0 Y0 Z0 then makes
  // the point where the tool stands the origin: 100, 50, 30.
  g_control_point = Vector{100, 50, 30};
  reset_interpreter();
  interp("G92 X0 Y0 Z0");
  EXPECT_DOUBLE_EQ(g_work_origin[0], 100.0);
  EXPECT_DOUBLE_EQ(g_work_origin[1], 50.0);
  EXPECT_DOUBLE_EQ(g_work_origin[2], 30.0);
  EXPECT_DOUBLE_EQ(g_motion.start[0], 0.0);
}

TEST_F(WordsTest, G10WritesOffsetsAndWorkRows) {
  g_controller.decimal_point = 3;
  start();
  interp("G10 L12 P3 R4.5");
  EXPECT_FLOAT_EQ(g_tool_offsets.d_geometry[3], 4.5f);
  interp("G10 L10 P3 R120.");
  EXPECT_FLOAT_EQ(g_tool_offsets.h_geometry[3], 120.0f);
  interp("G10 L2 P2 X10 Y20");
  EXPECT_DOUBLE_EQ(g_work_offsets[2][0], 10.0);
  EXPECT_DOUBLE_EQ(g_work_offsets[2][1], 20.0);
  // L20 counts the additional rows, so P1 writes row 6 + 1 = 7, while P2 under L2 above writes row
  // 2 itself.
  interp("G10 L20 P1 Z-5");
  EXPECT_DOUBLE_EQ(g_work_offsets[7][2], -5.0);
}

// One program line each; the alarm it ends in.
struct AlarmCase {
  // More than a label: EndsTheRun picks its settings from the ending "_unchecked" and the
  // beginnings "f_memory" and "osp", so renaming a case can change what it tests.
  const char* name;
  const char* line;
  // 0 stands for a run that ends without an alarm.
  int32_t alarm;
};

// In the radius case the centre lies at X4: the start is 4 away and the end at X10 is 6 away, far
// outside the tolerance of 0.01. Work row P195 would be row 201, one past the last row that G54
// P194 reaches.
const AlarmCase kAlarms[] = {
    {"radius", "G02 X10. Y0 I4. J0 F100.", NC_ALARM_RADIUS},
    {"feed_zero", "G01 X10.", NC_ALARM_FEED_ZERO},
    // A negative feed is F0's alarm, with or without CHECK F0.
    {"feed_negative", "G01 X10. F-100.", NC_ALARM_FEED_ZERO},
    {"feed_negative_unchecked", "G01 X10. F-100.", NC_ALARM_FEED_ZERO},
    {"feed_negative_arc_unchecked", "G02 X10. Y0 R5. F-0.5", NC_ALARM_FEED_ZERO},
    // A full circle ends where it starts: it still moves.
    {"feed_negative_circle", "G02 I10. F-100.", NC_ALARM_FEED_ZERO},
    {"feed_negative_circle_unchecked", "G03 J-10. F-100.", NC_ALARM_FEED_ZERO},
    {"feed_negative_rapid_unchecked", "G00 X10. F-100.", 0},
    {"work_row", "G54 P195", NC_ALARM_BAD_NUMBER},
    {"work_row_negative", "G54 P-1", NC_ALARM_BAD_NUMBER},
    {"g10_row", "G10 L2 P201 X1.", NC_ALARM_BAD_NUMBER},
    {"g10_offset", "G10 L12 P1000 R1.", NC_ALARM_BAD_NUMBER},
    {"f_memory", "F1000", NC_ALARM_BAD_NUMBER},
    {"f_memory_negative", "F-1", NC_ALARM_BAD_NUMBER},
    {"d_negative", "D-2", NC_ALARM_BAD_NUMBER},
    {"h_negative", "H-2", NC_ALARM_BAD_NUMBER},
    {"osp_work_row", "G15 H300", NC_ALARM_BAD_NUMBER},
    {"no_alarm", "G01 G01 G01 X1. F10. (((", 0},
};

class AlarmTest : public WordsTest, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmTest, EndsTheRun) {
  const AlarmCase& c = GetParam();
  const std::string name = c.name;
  // The length test comes first because size() is unsigned: for a name shorter than the ten
  // characters of the ending, size() - 10 would wrap to a huge position.
  g_controller.check_f0 = name.size() > 10 && name.compare(name.size() - 10, 10, "_unchecked") == 0 ? 0 : 1;
  g_controller.r_tolerance = 0.01f;
  if (std::string(c.name).rfind("f_memory", 0) == 0) g_controller.feedrate = 1;  // INDIRECT
  if (std::string(c.name).rfind("osp", 0) == 0) {
    g_controller.dialect = DIALECT_OSP;
    g_controller.product.osp = 1;
  }
  std::string line = c.line;
  std::string program = "G90\n" + line + "\nG01 X5. F100.\n";
  run(program);
  EXPECT_EQ(result_.alarm, c.alarm);
  if (c.alarm) {
    EXPECT_EQ(result_.alarm_line, 2);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(OneLine, AlarmTest, ::testing::ValuesIn(kAlarms),
                         [](const ::testing::TestParamInfo<AlarmCase>& i) { return std::string(i.param.name); });

}  // namespace
