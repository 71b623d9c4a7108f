/*
 * Feeds small controller tables as text to the reader and checks the globals it fills, then
 * changes those globals and checks how they are written back to the file. The results live in
 * globals such as g_controller, g_tool_offsets and g_work_offsets, which outlast a reading, so
 * loops over cases reset them first. Reading returns 1 on success and -1 when the table cannot be
 * read; a rewrite returns 1 or 0. The rewrite tests need a successful reading first, because the
 * rewrite works from the path and offsets held in those globals.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "nc/motion.h"
#include "platform/files.h"
#include "table_fixture.h"

namespace {

using ControllerTableTest = TableTest;

// An empty text is a valid table: it returns 1 and leaves the defaults, unlike a missing file,
// which returns -1.
TEST_F(ControllerTableTest, EmptyTableGivesTheDefaults) {
  ASSERT_EQ(read_ctl(""), 1);
  EXPECT_EQ(g_controller.status, 1);
  // The unit is held as steps per length unit, so 1000 stands for an increment of 1/1000, and
  // half_increment is half of that.
  EXPECT_EQ(g_controller.unit, 1000);
  EXPECT_DOUBLE_EQ(g_controller.half_increment, 0.0005);
  EXPECT_EQ(g_controller.decimal_point, 0);
  EXPECT_EQ(g_controller.initial_plane, 17);
  EXPECT_EQ(g_controller.tool_offset_memory, 3);
  EXPECT_EQ(g_controller.product.fanuc, 1);
  EXPECT_EQ(g_controller.dialect, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_controller.scale[i], 1.0);
    EXPECT_EQ(g_grid_axes.axis[i], i);
  }
  // Without axis codes each plane maps to itself with a positive sign.
  EXPECT_EQ(g_plane_map.g17, 17);
  EXPECT_EQ(g_plane_map.g18, 18);
  EXPECT_EQ(g_plane_map.g19, 19);
  EXPECT_STREQ(g_controller.axis_letters.axis_labels[1], "\tY");
  EXPECT_TRUE(message_box_log().empty());
}

// The value is a function because it has to be fetched after the table was read. Returning double
// lets integer, float and character fields share one list.
struct KeywordCase {
  const char* text;
  std::function<double()> value;
  double expected;
};

TEST_F(ControllerTableTest, KeywordLines) {
  const ControllerTable& c = g_controller;
  // Some rows pack several fields into decimal digits: SCALE EFFECT(Y)=OFF gives 1, 0, 1 and so
  // 101, and NAME COLOR gives 3 * 10 + 4 = 34, which also shows 4.9 cut to 4. Expected values with
  // an f suffix belong to float fields: 0.05f widened to double differs from 0.05 by more than
  // EXPECT_DOUBLE_EQ allows.
  const KeywordCase cases[] = {
      {"UNIT=1/100\n", [&] { return c.unit; }, 100},
      {"UNIT=1/100\n", [&] { return c.half_increment; }, 0.0005},
      {"UNIT=.0001\n", [&] { return c.half_increment; }, 0.00005},
      {"UNIT(SCALE)=1/100000\n", [&] { return c.unit_scale; }, 100000},
      {"UNIT(SCALE)=1/100000\n", [&] { return c.unit; }, 1000},  // not taken as UNIT
      {"UNIT(DEG)=0.00001\n", [&] { return c.unit_deg; }, 100000},
      {"DECIMAL POINT=NORMAL\n", [&] { return c.decimal_point; }, 3},
      {"DECIMAL POINT=no\n", [&] { return c.decimal_point; }, 0},
      {"DECIMAL POINT=MAYBE\n", [&] { return c.decimal_point; }, 2},
      {"PRODUCT=OSP\n", [&] { return c.dialect * 10 + c.product.osp + c.product.fanuc; }, 11},
      {"PRODUCT=OSP\n", [&] { return g_work_system; }, 0},
      {"PRODUCT=HEIDENHAIN\n", [&] { return c.dialect; }, 11},
      {"PRODUCT=MAZAK\n", [&] { return c.product.mazak - c.product.fanuc; }, 1},
      {"PRODUCT=SIEMENS\n", [&] { return c.product.siemens - c.product.fanuc; }, 1},
      {"PRE READ=5\n", [&] { return c.pre_read; }, 5},
      {"PRE READ = NEW\n", [&] { return c.pre_read; }, 10},
      {"ONLY G40=RESET\n", [&] { return c.only_g40; }, 2},
      {"INITIAL PLANE=ZX\n", [&] { return g_plane_code; }, 18},
      {"INITIAL PLANE=G19\n", [&] { return c.initial_plane; }, 19},
      {"RETURN LEVEL=R\n", [&] { return c.return_level; }, 0},
      {"CHECK F0=YES\n", [&] { return c.check_f0; }, 1},
      {"R-TOLERANCE=0.05\n", [&] { return c.r_tolerance; }, 0.05f},
      {"CHECK CHAR=\"ABC\" x\n", [&] { return c.check_char_length; }, 3},
      {"CHECK RADIUS OFFSET=STOP+LIST\n", [&] { return c.check_radius_offset.stop * 10 + c.check_radius_offset.list; }, 11},
      {"CHECK RADIUS OFFSET=OPEN+PENKI\n", [&] { return c.check_radius_offset.list * 10 + c.check_radius_offset.penki; }, 21},
      {"CHECK RADIUS OFFSET=PENKI\n", [&] { return c.check_radius_offset.any; }, 1},
      {"SMOOTH ANGLE=5\n", [&] { return c.smooth_angle; }, 5},
      {"FEEDRATE=INDIRECT\n", [&] { return c.feedrate; }, 1},
      {"FEEDRATE=AUTO2\n", [&] { return c.feedrate; }, 3},
      {"TOOL OFFSET MEMORY=A\n", [&] { return c.tool_offset_memory; }, 1},
      {"TOOL OFFSET MEMORY=b\n", [&] { return c.tool_offset_memory; }, 3},  // upper case only
      {"G10MODE=FANUC-B\n", [&] { return c.tool_offset_memory; }, 2},
      {"G92MODE=MOVE\n", [&] { return c.g92mode; }, 1},
      {"G49MODE=KEEP\n", [&] { return c.g49mode; }, 1},
      {"G00MODE=ASYNC2\n", [&] { return c.g00mode; }, 2},
      {"G00MODE=ASYNC\n", [&] { return c.g00mode; }, 1},
      {"G00MODE=UNKNOWN\n", [&] { return c.g00mode; }, 9},
      {"G00PATH=LINE\n", [&] { return c.g00path; }, 1},
      {"OPTIONAL BLOCK SKIP=1,3,12\n", [&] { return c.optional_block_skip.switches[1] + c.optional_block_skip.switches[3]; }, 2},
      {"OPTIONAL BLOCK SKIP=1,3,12\n", [&] { return c.optional_block_skip.any; }, 1},
      {"CONCAVE-ARC FEED=KEEP\n", [&] { return c.concave_arc_feed; }, 0},
      {"STOP OPTION=SINGLE\n", [&] { return c.stop_option; }, 3},
      {"EOR= %\n", [&] { return c.eor; }, '%'},
      {"D-CODE VALUE=AUTO\n", [&] { return c.d_code_value_auto; }, 1},
      {"H-CODE VALUE=AUTO\n", [&] { return c.h_code_value_auto; }, 1},
      {"RUN TYPE=MEMORY\n", [&] { return c.run_type_memory; }, 1},
      {"CYCLE(D)=2.5\n", [&] { return c.g73_d + c.g83_d; }, 5.0},
      {"G73_D=0.5\n", [&] { return c.g73_d; }, 0.5},
      {"G83_D=0.7\n", [&] { return c.g83_d; }, 0.7f},
      {"G83 CLEARANCE=2.5\n", [&] { return c.cycle_clearance[83]; }, 2.5},
      {"G73 CLEARANCE=1.5\n", [&] { return c.cycle_clearance[73]; }, 1.5},
      {"CYCLE(L0)=IGNORE\n", [&] { return c.cycle_l0_ignore; }, 1},
      {"CYCLE(K0)=IGNORE\n", [&] { return c.cycle_k0_ignore; }, 1},
      {"SCALE EFFECT(Y)=OFF\n", [&] { return c.scale_effect[0] * 100 + c.scale_effect[1] * 10 + c.scale_effect[2]; }, 101},
      {"SCALE(Z)=0.5\n", [&] { return c.scale[2]; }, 0.5},
      {"ROTATION ANGLE=30\n", [&] { return c.rotation_angle; }, 30},
      {"CHAR(Y)=V\n", [&] { return c.axis_letters.char_letter[1] + c.axis_letters.axis_letter[1]; }, 2 * 'V'},
      {"NAME COLOR=1,2,3,4.9,5,6\n", [&] { return c.name_text_color[2] * 10 + c.name_back_color[0]; }, 34},
      {"MEMORY REF-PT2=(1,2,3)\n", [&] { return c.reference_points.flag[1] * 1000 + c.reference_points.point[1][2]; }, 1003},
      {"MEMORY REF-PT=(4,5,6)\n", [&] { return c.reference_points.point[0][0]; }, 4},
  };
  for (const KeywordCase& k : cases) {
    // A reading keeps some fields from the one before, so without this reset the 2.5 that CYCLE(D)
    // puts into both g73_d and g83_d would still be there in later rows.
    reset_controller_table();
    ASSERT_EQ(read_ctl(k.text), 1) << k.text;
    EXPECT_DOUBLE_EQ(k.value(), k.expected) << k.text;
  }
}

// Blanks before the name are dropped and those inside it stay, which makes 9 characters.
TEST_F(ControllerTableTest, NameTakesTheRestOfTheLine) {
  read_ctl("NAME(MAX20)=  MY MILL 2\n");
  EXPECT_EQ(g_controller.name, "MY MILL 2");
  EXPECT_EQ(g_controller.name_length, 9);
}

// The pointer leads into a global and is followed after the reading, so it must name the very slot
// that the text should fill.
struct MemoryCase {
  const char* text;
  const float* value;
  float expected;
};

TEST_F(ControllerTableTest, MemoryItems) {
  const ToolOffsetMemory& o = g_tool_offsets;
  // The number after the letter picks the slot, and the second value is the wear. It may follow a
  // comma or a blank, and counts as 0 when absent.
  const MemoryCase cases[] = {
      {"MEMORY D05= 1.5,0.02\n", &o.d_geometry[5], 1.5f},
      {"MEMORY D05= 1.5,0.02\n", &o.d_wear[5], 0.02f},
      {"MEMORY D05= 1.5 0.02\n", &o.d_wear[5], 0.02f},
      {"MEMORY D05= 1.5\n", &o.d_wear[5], 0.0f},
      {"MEMORY D100= 2.0\n", &o.d_geometry[100], 2.0f},
      {"MEMORY H999= 7\n", &o.h_geometry[999], 7.0f},
      {"MEMORY D005= 1.5\n", &o.d_geometry[5], 1.5f},  // leading zeros do not shift the value
      {"MEMORY F120= 800\n", &g_controller.f_memory[120], 800.0f},
      {"D07 = -3.25,0.1\n", &o.d_geometry[7], -3.25f},  // bare item
      {"H12= 80.5\n", &o.h_geometry[12], 80.5f},
  };
  for (const MemoryCase& m : cases) {
    reset_controller_table();
    ASSERT_EQ(read_ctl(m.text), 1);
    EXPECT_FLOAT_EQ(*m.value, m.expected) << m.text;
  }
  reset_controller_table();
  read_ctl("MEMORY WK120= (1,2,3)\nMEMORY G54= (10,20,30)\nMEMORY G59=(4,5,6)\nMEMORY EXOFS=(7,8,9)\n");
  // WK numbers are slots as they stand, G54 to G59 are slots 1 to 6, and EXOFS is slot 0. The
  // origin checked last is 10 from G54 plus 7 from EXOFS.
  EXPECT_EQ(g_work_offsets[120][2], 3.0);
  EXPECT_EQ(g_work_offsets[1][0], 10.0);
  EXPECT_EQ(g_work_offsets[6][1], 5.0);
  EXPECT_EQ(g_work_offsets[0][2], 9.0);
  // The origin of the default dialect adds the external offset to G54.
  EXPECT_EQ(g_work_origin[0], 17.0);
}

TEST_F(ControllerTableTest, OutOfRangeNumbersAreRefusedWithAMessage) {
  ASSERT_EQ(read_ctl("MEMORY D1000= 5\nMEMORY WK201= (1,2,3)\nMEMORY F5000= 1\nMEMORY G53= (1,1,1)\n"
                     "MEMORY D01= 2\n"),
            1);
  EXPECT_EQ(g_tool_offsets.d_geometry[1], 2.0f);
  // The four refusals share one message box that names each line, so a bad table does not open a
  // box per line.
  ASSERT_EQ(message_box_log().size(), 1u);
  const std::string& text = message_box_log()[0].text;
  for (const char* line : {"line 1", "line 2", "line 3", "line 4"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// A negative code is a plane with its two axes in reverse order. With X and Y swapped, XY becomes
// YX, hence -17; ZX becomes ZY, the reverse of YZ, hence -19; and YZ becomes XZ, hence -18.
// Negating X flips the two planes that contain X and leaves 19 positive.
TEST_F(ControllerTableTest, AxisMapping) {
  struct Case {
    const char* text;
    int g17, g18, g19;
    int grid[3];
  } cases[] = {
      {"X-CODE=Y\nY-CODE=X\n", -17, -19, -18, {0, 1, 2}},
      {"X-CODE=-X\n", -17, -18, 19, {0, 1, 2}},
      {"X-CODE=Z\nZ-CODE=X\n", -19, -18, -17, {1, 2, 0}},
  };
  for (const Case& k : cases) {
    reset_controller_table();
    read_ctl(k.text);
    EXPECT_EQ(g_plane_map.g17, k.g17) << k.text;
    EXPECT_EQ(g_plane_map.g18, k.g18) << k.text;
    EXPECT_EQ(g_plane_map.g19, k.g19) << k.text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_grid_axes.axis[i], k.grid[i]) << k.text;
  }
}

// Lists carry on from one line to the next: two wait codes and then one make 3, three stop words
// and then one make 4. Commas, blanks and tabs all separate stop words.
TEST_F(ControllerTableTest, WaitCodesStopWordsAndReplacements) {
  std::string text = "WAIT M-CODE = 100, 101 JOBEND\nWAIT M-CODE=102 AVERYLONGWAITFILENAME\n"
                     "STOP CHARACTER= M00, M01\tAVERYLONGSTOPWORD\nSTOP CHARACTER=M30\n"
                     "REPLACE \"G5.1\" \"\"\nREPLACE 'A\"B' 'C'\nREPLACE \"\" \"X\"\n";
  // Two usable pairs come before these 30, which makes 32 for a list that ends at 30. P0 lands at
  // index 2 and P27 at index 29; P28 and P29 are dropped without failing the reading.
  for (int i = 0; i < 30; ++i) text += "REPLACE \"P" + std::to_string(i) + "\" \"Q\"\n";
  ASSERT_EQ(read_ctl(text), 1);
  const WaitMCodes& w = g_controller.wait_m_code;
  ASSERT_EQ(w.count, 3);
  EXPECT_EQ(w.entries[0].m_code, 100);
  // A code without a name gets "waitfile".
  EXPECT_EQ(w.entries[0].file_name, "waitfile");
  EXPECT_EQ(w.entries[1].m_code, 101);
  EXPECT_EQ(w.entries[1].file_name, "JOBEND");
  // File names are cut to 14 characters, and stop words further down to 10.
  EXPECT_EQ(w.entries[2].file_name, "AVERYLONGWAITF");
  const StopCharacters& s = g_controller.stop_character;
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s.words[2], "AVERYLONGS");
  EXPECT_EQ(s.words[3], "M30");
  ASSERT_EQ(g_replace_pairs.count, 30);
  EXPECT_EQ(g_replace_pairs.pairs[0].from, "G5.1");
  EXPECT_EQ(g_replace_pairs.pairs[0].to, "");
  // Either quote mark may enclose a text, so the other one can appear inside it.
  EXPECT_EQ(g_replace_pairs.pairs[1].from, "A\"B");
  EXPECT_EQ(g_replace_pairs.pairs[2].from, "P0");  // the empty first text was ignored
  EXPECT_EQ(g_replace_pairs.pairs[29].from, "P27");
}

// Reading the table itself deletes the wait files. Code 100 has no name and so stands for
// "waitfile", which goes, while a name with a folder in it is left alone.
TEST_F(ControllerTableTest, WaitFilesAreDeletedOnlyInTheCurrentFolder) {
  write("waitfile", "x");
  fs::create_directory(dir_ / "sub");
  write("sub/keep", "x");
  read_ctl("WAIT M-CODE=100, 101 sub/keep, 102 ../x\n");
  EXPECT_FALSE(fs::exists(dir_ / "waitfile"));
  EXPECT_TRUE(fs::exists(dir_ / "sub/keep"));
}

// What every reading resets, and what it keeps from the reading before.
constexpr const char* kFirstTable =
    "NAME(MAX20)=FIRST\nR-TOLERANCE=0.1\nSMOOTH ANGLE=7\nG73_D=0.3\nG83_D=0.4\nG81 CLEARANCE=4\n"
    "MEMORY REF-PT2=(1,2,3)\nMEMORY F3= 5\nUNIT=1/10000\nMEMORY D01= 4\nMEMORY G54= (1,2,3)\n"
    "REPLACE \"A\" \"B\"\nSTOP OPTION=M01\nPRODUCT=OSP\n";

// kFirstTable moves each of these fields away from its default, so finding the default again
// proves a reset. A field added here needs a line in that table, or its check proves nothing.
void expect_reset_fields() {
  const ControllerTable& c = g_controller;
  EXPECT_EQ(c.unit, 1000);
  EXPECT_EQ(c.stop_option, 0);
  EXPECT_EQ(c.dialect, 0);
  EXPECT_EQ(c.product.fanuc, 1);
  // The flag is cleared although the coordinates of the same point are kept, as expect_kept_fields
  // checks, so old coordinates no longer count as given.
  EXPECT_EQ(c.reference_points.flag[1], 0);
  EXPECT_EQ(g_tool_offsets.d_geometry[1], 0.0f);
  EXPECT_EQ(g_work_offsets[1][0], 0.0);
  EXPECT_EQ(g_replace_pairs.count, 0);
  EXPECT_EQ(g_work_system, 1);
}

// These values come from kFirstTable and must survive a later reading that does not mention them.
// The exact float comparisons hold because text and literal round to the same float.
void expect_kept_fields() {
  const ControllerTable& c = g_controller;
  EXPECT_EQ(c.name, "FIRST");
  EXPECT_EQ(c.name_length, 5);
  EXPECT_EQ(c.r_tolerance, 0.1f);
  EXPECT_EQ(c.smooth_angle, 7.0f);
  EXPECT_EQ(c.g73_d, 0.3f);
  EXPECT_EQ(c.g83_d, 0.4f);
  EXPECT_EQ(c.cycle_clearance[81], 4.0);
  EXPECT_EQ(c.reference_points.point[1][2], 3.0f);
  EXPECT_EQ(c.f_memory[3], 5.0f);
}

TEST_F(ControllerTableTest, EveryReadingResetsAllButTheKeptFields) {
  ASSERT_EQ(read_ctl(kFirstTable), 1);
  // Confirms that the first table took effect; otherwise the reset checks below would pass on
  // values that had never changed.
  ASSERT_EQ(g_controller.dialect, 1);
  ASSERT_EQ(read_ctl("CHECK F0=YES\n"), 1);
  expect_reset_fields();
  expect_kept_fields();
  // A later table sets them as any other field.
  ASSERT_EQ(read_ctl("NAME(MAX20)=SECOND\nR-TOLERANCE=0.2\n"), 1);
  EXPECT_EQ(g_controller.name, "SECOND");
  EXPECT_EQ(g_controller.r_tolerance, 0.2f);
  EXPECT_EQ(g_controller.smooth_angle, 7.0f);
}

// A failed reading clears the same fields as a successful one, so offsets of the previous table
// are not used under the new path. A path that names a folder counts as missing.
TEST_F(ControllerTableTest, AMissingTableResetsToTheDefaults) {
  // Static because the hook below is a lambda without captures, which cannot reach an ordinary
  // local variable.
  static int resets;
  for (const std::string& path : {(dir_ / "missing.ctl").string(), dir_.string()}) {
    SCOPED_TRACE(path);
    reset_controller_table();
    ASSERT_EQ(read_ctl(kFirstTable), 1);
    // The static counter outlives each pass of the loop, so it starts again from 0 just before the
    // failing reading.
    resets = 0;
    g_table_hooks.reset_program_memory = [] { ++resets; };
    g_controller.path = path;
    EXPECT_EQ(read_controller_table(), -1);
    EXPECT_EQ(g_controller.status, -1);
    // The path stays as set even though nothing could be read from it.
    EXPECT_EQ(g_controller.path, path);
    expect_reset_fields();
    expect_kept_fields();
    EXPECT_EQ(resets, 1);  // the program in memory goes with the table
    // The hook is global; left in place, it would also run during the next pass and in later
    // tests.
    g_table_hooks.reset_program_memory = nullptr;
  }
}

// 1.2345 * 1000 is 1234.5 and goes to 1235, and the negative goes to -1235. Adding 0.5 and
// rounding down would give -1234 for the second, so the sign has to be handled.
TEST(ControllerUnits, RoundHalfAwayFromZero) {
  reset_controller_table();
  g_controller.unit = 1000;
  EXPECT_EQ(to_controller_units(1.2345), 1235);
  EXPECT_EQ(to_controller_units(-1.2345), -1235);
  EXPECT_EQ(to_controller_units(0.0), 0);
}

// --- MEMORY rewrite -----------------------------------------------------

class RewriteTest : public TableTest {
 protected:
  // Mixed line ends, a bare offset line, odd spacing and a long comment:
  // everything but the offsets must come back byte for byte.
  const std::string original_ =
      "NAME(MAX20)=TEST\r\n"
      "# comment   with  spaces\n"
      "MEMORY D01= 5.000000,0.000000\r\n"
      "TOOL OFFSET MEMORY=C\r\n"
      "MEMORY H01= 100.0\r\n"
      "D02=3\r\n"
      "MEMORY D03= 1.0\r\n"
      "MEMORY G54= (1,2,3)\r\n"
      "MEMORY WK7= (0,0,0)\r\n" +
      std::string(1500, 'x') + "\r\n" +
      "MEMORY D1000= 9\r\n"
      "UNIT=1/1000";
  std::string path_;
  // Each test starts from original_ on disk and the same values in memory, so it needs to set just
  // the offsets it changes.
  void SetUp() override {
    TableTest::SetUp();
    path_ = write("r.ctl", original_);
    g_controller.path = path_;
    ASSERT_EQ(read_controller_table(), 1);
    // The D1000 line is refused with a message on each reading. Clearing it here lets a test count
    // the messages of its own rewrite.
    clear_message_box_log();
  }
};

// Existing lines are changed where they stand, and new ones go to the end in number order. D03
// keeps its line because its wear is not 0, while D02 has both values 0 and loses its line. The
// last line had no line end, so one is added before D12. The refused D1000 line comes back as it
// was.
TEST_F(RewriteTest, ToolOffsetsRoundTripKeepingEveryOtherLine) {
  g_tool_offsets.d_geometry[1] = 6.5f;
  g_tool_offsets.d_geometry[2] = 0.0f;  // the bare line is dropped too
  g_tool_offsets.d_geometry[3] = 0.0f;
  g_tool_offsets.d_wear[3] = 0.25f;
  g_tool_offsets.d_geometry[12] = 2.0f;
  g_tool_offsets.d_geometry[150] = 1.0f;
  // The argument picks the kind of offset: 0 for D, 1 for H.
  ASSERT_EQ(rewrite_ctl_tool_offsets(0), 1);
  const std::string expected =
      "NAME(MAX20)=TEST\r\n"
      "# comment   with  spaces\n"
      "MEMORY D01= 6.500000,0.000000\r\n"
      "TOOL OFFSET MEMORY=C\r\n"
      "MEMORY H01= 100.0\r\n"
      "MEMORY D03= 0.000000,0.250000\r\n"
      "MEMORY G54= (1,2,3)\r\n"
      "MEMORY WK7= (0,0,0)\r\n" +
      std::string(1500, 'x') + "\r\n" +
      "MEMORY D1000= 9\r\n"
      "UNIT=1/1000\r\n"
      "MEMORY D12= 2.000000,0.000000\r\n"
      "MEMORY D150= 1.000000,0.000000\r\n";
  EXPECT_EQ(slurp(path_), expected);
  // The backup holds the bytes from before the rewrite.
  EXPECT_EQ(slurp(path_ + ".bak"), original_);
  // The stored time must follow the new file, since the table in memory now matches it.
  EXPECT_EQ(g_controller.file_time, get_file_time_ns(path_.c_str()));

  // A copy is needed because the next reading overwrites g_tool_offsets. Exact comparison works
  // since the values, such as 6.5 and 0.25, survive being printed with six decimals.
  const ToolOffsetMemory before = g_tool_offsets;
  ASSERT_EQ(read_controller_table(), 1);
  for (int n : {1, 2, 3, 12, 150}) {
    EXPECT_EQ(g_tool_offsets.d_geometry[n], before.d_geometry[n]) << n;
    EXPECT_EQ(g_tool_offsets.d_wear[n], before.d_wear[n]) << n;
  }
}

// With memory type 1 a line carries one value, so the wear of H02 does not reach the file. H01 has
// geometry 0 and is dropped, and H02 is written before H04 although it was set later.
TEST_F(RewriteTest, MemoryTypeAWritesGeometryOnly) {
  g_controller.tool_offset_memory = 1;
  g_tool_offsets.h_geometry[1] = 0.0f;
  g_tool_offsets.h_geometry[4] = 50.0f;
  g_tool_offsets.h_geometry[2] = 40.0f;
  g_tool_offsets.h_wear[2] = 1.0f;
  ASSERT_EQ(rewrite_ctl_tool_offsets(1), 1);
  const std::string text = slurp(path_);
  EXPECT_EQ(text.find("MEMORY H01"), std::string::npos);
  EXPECT_NE(text.find("UNIT=1/1000\r\nMEMORY H02= 40.000000\r\nMEMORY H04= 50.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("D02=3\r\n"), std::string::npos);  // the other kind stays
}

// Slots 1 to 6 are written under their G names and higher ones as WK, so slot 3 becomes G56 and
// slot 7 stays WK7. G54 shows the new 5 beside the 2 and 3 that were read from the file. Slots
// without a line are added at the end in slot order.
TEST_F(RewriteTest, WorkOffsets) {
  g_work_offsets[1][0] = 5.0;
  g_work_offsets[7][2] = -1.5;
  g_work_offsets[3][1] = 2.0;
  g_work_offsets[120][0] = 1.0;
  ASSERT_EQ(rewrite_ctl_work_offsets(), 1);
  const std::string text = slurp(path_);
  EXPECT_NE(text.find("MEMORY G54= (5.000000,2.000000,3.000000)\r\n"), std::string::npos);
  EXPECT_NE(text.find("MEMORY WK7= (0.000000,0.000000,-1.500000)\r\n"), std::string::npos);
  EXPECT_NE(text.find("UNIT=1/1000\r\nMEMORY G56= (0.000000,2.000000,0.000000)\r\n"
                      "MEMORY WK120= (1.000000,0.000000,0.000000)\r\n"),
            std::string::npos);
  ASSERT_EQ(read_controller_table(), 1);
  EXPECT_EQ(g_work_offsets[3][1], 2.0);
  EXPECT_EQ(g_work_offsets[120][0], 1.0);
}

TEST_F(RewriteTest, AFailedWriteLeavesTheTableUntouched) {
  g_tool_offsets.d_geometry[1] = 9.0f;
  // The stored time has to stay as it is after each failure, because the file on disk has not
  // changed.
  const int64_t time = g_controller.file_time;
  // A ".bak" that cannot be replaced, one on a full disk, and a new table
  // that does not fit the disk after the backup was written (a file-size
  // limit of the old table's length stands in for the full disk).
  struct Block {
    const char* name;
    std::function<void(const std::string&)> make;
    // The limit equals the old length, so the backup just fits. The new table must come out longer
    // than the old one, or this case would succeed.
    rlim_t size_limit;
  } blocks[] = {
      {"bak is a folder",
       [](const std::string& p) {
         // A folder with something in it cannot be replaced by a file, which is why "keep" is put
         // inside.
         fs::create_directory(p + ".bak");
         std::ofstream(p + ".bak/keep") << "x";
       },
       RLIM_INFINITY},
      {"bak on a full disk", [](const std::string& p) { fs::create_symlink("/dev/full", p + ".bak"); }, RLIM_INFINITY},
      {"table on a full disk", [](const std::string&) {}, static_cast<rlim_t>(original_.size())},
  };
  // Exceeding the size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error that the rewrite can handle.
  signal(SIGXFSZ, SIG_IGN);
  for (const Block& b : blocks) {
    clear_message_box_log();
    // The obstacle is set up before the limit applies, since it may write a file of its own.
    b.make(path_);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    limit.rlim_cur = b.size_limit;
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(rewrite_ctl_tool_offsets(0), 0) << b.name;
    // Restored straight after the call, so that the limit does not affect other writes of the test
    // program.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(slurp(path_), original_) << b.name;
    EXPECT_EQ(g_controller.file_time, time) << b.name;
    ASSERT_EQ(message_box_log().size(), 1u) << b.name;
    EXPECT_NE(message_box_log()[0].text.find("left unchanged"), std::string::npos) << b.name;
    // Clears the way for the next case. For the symbolic link this removes the link itself and not
    // /dev/full.
    fs::remove_all(path_ + ".bak");
    // The one entry left in the folder must be the table.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator{}), 1)
        << b.name;  // no temporary left
  }
  signal(SIGXFSZ, SIG_DFL);
  // A folder that does not exist (or a path below a file): nothing to read.
  g_controller.path = (dir_ / "r.ctl" / "t.ctl").string();
  // The path runs through r.ctl, which is a file and not a folder, so the table cannot be opened.
  // The rewrite returns 0 and r.ctl keeps its contents.
  EXPECT_EQ(rewrite_ctl_work_offsets(), 0);
  EXPECT_EQ(slurp(path_), original_);
}

}  // namespace
