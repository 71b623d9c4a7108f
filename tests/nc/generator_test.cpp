// The motion generator: queued work handed out one motion per call, the
// start code, reference returns and subprogram calls from files and memory.
#include <unistd.h>

#include "nc_fixture.h"
#include "platform/files.h"

namespace {

class GeneratorTest : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    g_controller.decimal_point = 3;
  }
};

TEST_F(GeneratorTest, AsyncRapidSplitsIntoAxisMoves) {
  g_controller.g00mode = 1;
  std::vector<std::string> got = run("G00 X10 Y20 Z5\nG00 X0\n");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], "1 G00 S(0.0000,0.0000,0.0000) E(10.0000,20.0000,5.0000) F0.0000");
  EXPECT_EQ(got[3], "2 G00 S(10.0000,20.0000,5.0000) E(0.0000,20.0000,5.0000) F0.0000");
}

TEST_F(GeneratorTest, CannedCycleIsHandedOutBeforeTheNextLine) {
  std::vector<NcMotion> ms = run_motions("G00 X0 Y0 Z10\nG81 X10 Y10 Z-5 R2 F100\nG80\nG01 X20 F100\n");
  ASSERT_GE(ms.size(), 4u);
  // Every cycle move belongs to line 2 and comes before line 4's move.
  size_t i = 1;
  while (i < ms.size() && ms[i].line == 2) i++;
  EXPECT_GE(i, 4u);
  ASSERT_EQ(i + 1, ms.size());
  EXPECT_EQ(ms[i].line, 4);
  EXPECT_DOUBLE_EQ(ms[i].end[0], 20.0);
  bool bottom = false;
  for (size_t k = 1; k < i; k++) bottom |= ms[k].end[2] == -5.0;
  EXPECT_TRUE(bottom);
}

TEST_F(GeneratorTest, StartCodeAndEndCode) {
  g_controller.eor = '%';
  std::vector<std::string> got = run("G01 X5 F100\n%\nG01 X1 F100\n %\nG01 X2 F100\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "3 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000");
  EXPECT_EQ(g_program_end, 2);
}

TEST_F(GeneratorTest, ReferenceReturnLegs) {
  g_controller.reference_points.flag[0] = 1;
  g_controller.reference_points.point[0][2] = 50.0f;
  std::vector<std::string> got = run("G01 X5 Y5 Z-2 F100\nG91 G28 Z3\nG90 G01 X7\n");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], "2 G00 S(5.0000,5.0000,-2.0000) E(5.0000,5.0000,1.0000) F100.0000");
  EXPECT_EQ(got[2], "2 G00 S(5.0000,5.0000,1.0000) E(5.0000,5.0000,50.0000) F100.0000");
  EXPECT_EQ(got[3], "3 G01 S(5.0000,5.0000,50.0000) E(7.0000,5.0000,50.0000) F100.0000");
}

TEST_F(GeneratorTest, UndefinedReferencePointReturnsToTheStart) {
  std::vector<NcMotion> ms = run_motions("G01 X5 Y5 Z-2 F100\nG30 P3 Z10\n");
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_DOUBLE_EQ(ms[2].end[2], 0.0);
}

TEST_F(GeneratorTest, FileSubprogramCalls) {
  write("O12", "G01 X1 F100\nG01 X2\n");
  write("O0034", "G01 Y1 F100\n");
  write("probe.nc", "G01 Z-1 F100\nM99\nG01 Z-9\n");
  std::vector<std::string> got = run("M198 P12\nM198 P34\nM98<probe.nc>\nG01 X0 Y0 Z0\n");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "1 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000");
  EXPECT_EQ(got[1], "2 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000");
  EXPECT_EQ(got[2], "1 G01 S(2.0000,0.0000,0.0000) E(2.0000,1.0000,0.0000) F100.0000");
  EXPECT_EQ(got[3], "1 G01 S(2.0000,1.0000,0.0000) E(2.0000,1.0000,-1.0000) F100.0000");
  EXPECT_EQ(got[4], "4 G01 S(2.0000,1.0000,-1.0000) E(0.0000,0.0000,0.0000) F100.0000");
}

TEST_F(GeneratorTest, MemorySubprogramCallsFollowTheFileLines) {
  g_controller.run_type_memory = 1;
  std::vector<std::string> got = run("M98 P100\nM98 P100\nM30\nO0100\nG91 G01 X1 F100\nG90\nM99\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "5 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000");
  EXPECT_EQ(got[1], "5 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000");
  EXPECT_EQ(g_program_end, 2);
}

// Calls that cannot be made (a fifth level, a subprogram that is not there,
// M98 P without RUN TYPE MEMORY) are skipped without an alarm and without a
// line in the alarm list, and the program goes on.
TEST_F(GeneratorTest, CallsThatCannotBeMadeAreSkipped) {
  struct Case {
    const char* name;
    int32_t memory;  // RUN TYPE MEMORY
    int32_t osp;
    const char* file;  // a subprogram file "rec.nc", when not empty
    const char* program;
    std::vector<std::string> want;
  };
  // The O5 of the memory programs at lines 4 to 8, called four times.
  const std::vector<std::string> four_levels_in_memory = {
      "5 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000",
      "5 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000",
      "5 G01 S(2.0000,0.0000,0.0000) E(3.0000,0.0000,0.0000) F100.0000",
      "5 G01 S(3.0000,0.0000,0.0000) E(4.0000,0.0000,0.0000) F100.0000",
      "7 G01 S(4.0000,0.0000,0.0000) E(4.0000,1.0000,0.0000) F100.0000",
      "7 G01 S(4.0000,1.0000,0.0000) E(4.0000,2.0000,0.0000) F100.0000",
      "7 G01 S(4.0000,2.0000,0.0000) E(4.0000,3.0000,0.0000) F100.0000",
      "7 G01 S(4.0000,3.0000,0.0000) E(4.0000,4.0000,0.0000) F100.0000",
      "2 G01 S(4.0000,4.0000,0.0000) E(0.0000,0.0000,0.0000) F100.0000"};
  const std::vector<Case> cases = {
      // Four levels of O5; the fifth call is not made, and each level ends
      // with its Y move.
      {"fifth level from a file", 0, 0, "", "M198 P5\nG90 G01 X0 Y0\n",
       {"1 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000",
        "1 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000",
        "1 G01 S(2.0000,0.0000,0.0000) E(3.0000,0.0000,0.0000) F100.0000",
        "1 G01 S(3.0000,0.0000,0.0000) E(4.0000,0.0000,0.0000) F100.0000",
        "3 G01 S(4.0000,0.0000,0.0000) E(4.0000,1.0000,0.0000) F100.0000",
        "3 G01 S(4.0000,1.0000,0.0000) E(4.0000,2.0000,0.0000) F100.0000",
        "3 G01 S(4.0000,2.0000,0.0000) E(4.0000,3.0000,0.0000) F100.0000",
        "3 G01 S(4.0000,3.0000,0.0000) E(4.0000,4.0000,0.0000) F100.0000",
        "2 G01 S(4.0000,4.0000,0.0000) E(0.0000,0.0000,0.0000) F100.0000"}},
      {"fifth level from memory", 1, 0, "", "M98 P5\nG90 G01 X0 Y0\nM30\nO5\nG91 G01 X1 F100\nM98 P5\nG01 Y1\nM99\n",
       four_levels_in_memory},
      // A named call that is not made leaves the rest of its block to be
      // read: the fifth level moves Y1 instead.
      {"fifth level by name", 0, 0, "G91 G01 X1 F100\nM98<rec.nc> Y1\n", "M98<rec.nc>\nG90 G01 X0 Y0\n",
       {"1 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000",
        "1 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000",
        "1 G01 S(2.0000,0.0000,0.0000) E(3.0000,0.0000,0.0000) F100.0000",
        "1 G01 S(3.0000,0.0000,0.0000) E(4.0000,0.0000,0.0000) F100.0000",
        "2 G01 S(4.0000,0.0000,0.0000) E(4.0000,1.0000,0.0000) F100.0000",
        "2 G01 S(4.0000,1.0000,0.0000) E(0.0000,0.0000,0.0000) F100.0000"}},
      {"fifth level by CALL", 1, 1, "", "CALL O5\nG90 G01 X0 Y0\nM02\nO5\nG91 G01 X1 F100\nCALL O5\nG01 Y1\nRTS\n",
       four_levels_in_memory},
      {"missing file", 0, 0, "", "M198 P77\nG01 X1 F100\n",
       {"2 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000"}},
      {"missing named file", 0, 0, "", "M98<none.nc>\nG01 X1 F100\n",
       {"2 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000"}},
      {"missing in memory", 1, 0, "", "M98 P6\nG01 X1 F100\nM30\nO5\nM99\n",
       {"2 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000"}},
      // Without RUN TYPE MEMORY nothing is called and the rest of the block is not read.
      {"M98 P without RUN TYPE MEMORY", 0, 0, "", "M98 P5 G01 X9 F100\nG01 X1 F100\n",
       {"2 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a fresh folder of its own (the fixture enters it).
    TearDown();
    SetUp();
    g_controller.decimal_point = 3;
    g_controller.run_type_memory = c.memory;
    if (c.osp) {
      g_controller.dialect = DIALECT_OSP;
      g_controller.product.osp = 1;
    }
    // Over-offset entries would be listed: the calls must add nothing.
    g_controller.check_radius_offset.any = 1;
    g_controller.check_radius_offset.list = 1;
    write("O5", "G91 G01 X1 F100\nM198 P5\nG01 Y1\n");
    if (*c.file) write("rec.nc", c.file);
    EXPECT_EQ(run(c.program), c.want);
    EXPECT_EQ(result_.alarm, 0);
    EXPECT_EQ(g_program_end, 2);
    EXPECT_EQ(g_subprogram_level, 0);
    EXPECT_NE(access("alarm.txt", F_OK), 0) << "the run wrote an alarm list";
  }
}

TEST_F(GeneratorTest, MemorySubprogramWithoutAReturnStopsAtTheEndOfTheText) {
  g_controller.run_type_memory = 1;
  g_controller.optional_block_skip.switches[0] = 1;
  g_controller.optional_block_skip.any = 1;
  // The loader indexes O1 (its M99 is there), but the skip switch removes it
  // when the subprogram runs.
  std::vector<std::string> got = run("M98 P1\nG01 X9 F100\nM30\nO1\nG01 Y1 F100\n/M99\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "2 G01 S(0.0000,1.0000,0.0000) E(9.0000,1.0000,0.0000) F100.0000");
}

TEST_F(GeneratorTest, OspCallAndRtsFromMemory) {
  g_controller.dialect = DIALECT_OSP;
  g_controller.product.osp = 1;
  g_controller.run_type_memory = 1;
  std::vector<std::string> got = run("CALL O5\nG01 X9 F100\nM02\nO5\nG01 Y1 F100\nRTS\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "5 G01 S(0.0000,0.0000,0.0000) E(0.0000,1.0000,0.0000) F100.0000");
  EXPECT_EQ(got[1], "2 G01 S(0.0000,1.0000,0.0000) E(9.0000,1.0000,0.0000) F100.0000");
}

TEST_F(GeneratorTest, EndCodeInsideASubprogramOnlySkipsItsLine) {
  g_controller.eor = '%';
  write("O8", "%\nG01 X1 F100\n%\n");
  std::vector<std::string> got = run("%\nM198 P8\nG01 X2 F100\n%\nG01 X3\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "2 G01 S(0.0000,0.0000,0.0000) E(1.0000,0.0000,0.0000) F100.0000");
  EXPECT_EQ(got[1], "3 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000");
}

TEST_F(GeneratorTest, M99InTheMainProgramDoesNothing) {
  EXPECT_EQ(run("M99\nG01 X1 F100\n").size(), 1u);
}

TEST_F(GeneratorTest, LocalShiftKeepsTheMachinePosition) {
  std::vector<NcMotion> ms = run_motions("G01 X10 Y0 F100\nG52 X5\nG01 X10\n");
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_DOUBLE_EQ(ms[1].start[0], 5.0);
  EXPECT_DOUBLE_EQ(ms[1].end[0], 10.0);
  EXPECT_DOUBLE_EQ(g_work_origin[0], 5.0);
}

TEST_F(GeneratorTest, LineLengthAndSweepAreZeroForLines) {
  std::vector<NcMotion> ms = run_motions("G02 X10 Y0 R5 F100\nG01 X20\n");
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_GT(ms[0].length, 0.0);
  EXPECT_EQ(ms[1].length, 0.0);
  EXPECT_EQ(ms[1].sweep, 0.0);
}

}  // namespace

namespace {

// A reader plug-in stand-in: a line, a tool change, a half circle, the end.
int g_plugin_step = 0;
int32_t fake_plugin_path(int32_t& line) {
  PluginPathInputs& p = g_plugin_path;
  p = PluginPathInputs{};
  g_plugin_step++;
  line = 100 + g_plugin_step;
  switch (g_plugin_step) {
    case 1: p.motion = 1; p.end[0] = 10; p.feed = 500; p.status = 1; break;
    case 2: p.motion = 1005; p.status = 1; break;
    case 3:
      p.motion = 3; p.end[0] = 10; p.end[1] = 10; p.centre[0] = 10; p.centre[1] = 5;
      p.plane = 17; p.feed = 400; p.status = 1;
      break;
    default: p.status = 0; break;
  }
  return p.status;
}

TEST_F(GeneratorTest, ReaderPluginMotionsAreTakenOver) {
  g_plugin_step = 0;
  g_nc_reader_kind = 0;
  g_nc_input_hooks.read_plugin_path = fake_plugin_path;
  std::vector<NcMotion> ms = run_motions("");
  g_nc_input_hooks.read_plugin_path = nullptr;
  g_nc_reader_kind = -1;
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].line, 101);
  EXPECT_DOUBLE_EQ(ms[0].end[0], 10.0);
  EXPECT_DOUBLE_EQ(ms[0].feed, 500.0);
  EXPECT_EQ(ms[1].type, MOTION_CCW);
  EXPECT_EQ(ms[1].line, 103);
  EXPECT_NEAR(ms[1].sweep, 3.14159265358979, 1e-9);
  EXPECT_DOUBLE_EQ(ms[1].start_radius, 5.0);
  EXPECT_EQ(g_pending_tool, 5);
  EXPECT_EQ(g_program_end, 2);
}

}  // namespace

namespace {

TEST_F(GeneratorTest, SkipToNextMotionStopsAtAMoveOrAnArc) {
  std::string path = write("skip.nc", "G90 G17\nG01 F100\nX0 Y0\nG02 X0 Y0 I5 J0\nG01 X7\n");
  g_control_point = Vector{0, 0, 0};  // the run starts at the origin, whatever ran before
  g_motion = NcMotion{};
  ASSERT_EQ(open_nc_program(path.c_str()), 1);
  load_nc_config();
  reset_interpreter();
  skip_to_next_motion();
  EXPECT_EQ(g_nc_line, 4);  // the full circle moves nowhere but is an arc
  skip_to_next_motion();
  EXPECT_EQ(g_nc_line, 5);
  EXPECT_DOUBLE_EQ(g_motion.end[0], 7.0);
  skip_to_next_motion();
  EXPECT_EQ(g_program_end, 2);
  close_nc_program();
}

}  // namespace
