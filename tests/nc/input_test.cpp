// Program input: line ends, long lines, text replacement, the character
// check, optional block skip, the stop check and the subprogram stack.
#include <unistd.h>

#include "nc_fixture.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/program_state.h"

namespace {

// Blocks read_next_block delivers for a program, with their line numbers.
class InputTest : public NcTest {
 protected:
  std::vector<std::string> blocks(const std::string& text, bool interpret = false) {
    std::string path = write("in.nc", text);
    EXPECT_EQ(open_nc_program(path.c_str()), 1);
    load_nc_config();
    if (g_nc_config.run_type_memory) load_program_index();
    reset_interpreter();
    std::vector<std::string> out;
    while (read_next_block()) {
      out.push_back(g_block_text);
      if (interpret) interpret_block(g_block_text);
    }
    return out;
  }
};

TEST_F(InputTest, LineEndsBecomeOneNewline) {
  using V = std::vector<std::string>;
  EXPECT_EQ(blocks("G01 X1\r\nG01 X2\r\n"), (V{"G01 X1\n", "G01 X2\n"}));
  EXPECT_EQ(blocks("G01 X1\nG01 X2"), (V{"G01 X1\n", "G01 X2\n"}));
  EXPECT_EQ(blocks("\n\r\n"), (V{"\n", "\n"}));
  EXPECT_EQ(g_nc_line, 2);
  EXPECT_EQ(g_program_end, 2);
}

// A line is one block however long it is, up to the bound of a text line:
// its line end normalised, and the lines after it keep their numbers.
TEST_F(InputTest, LongLinesAreReadWhole) {
  using V = std::vector<std::string>;
  const std::string x = "X" + std::string(254, '1');  // 255 characters
  const std::string bound(static_cast<size_t>(NC_BLOCK_CHARS) - 1, '5');  // the bound with its LF
  struct Case {
    const char* name;
    std::string line;
    V want;
  };
  const Case cases[] = {
      {"300 characters", "X" + std::string(299, '1') + "\n", V{"X" + std::string(299, '1') + "\n"}},
      {"600 characters", std::string(600, '2') + "\n", V{std::string(600, '2') + "\n"}},
      {"253 and CR LF", std::string(253, '3') + "\r\n", V{std::string(253, '3') + "\n"}},
      {"254 and CR LF", std::string(254, '4') + "\r\n", V{std::string(254, '4') + "\n"}},
      {"255 and CR LF", x + "\r\n", V{x + "\n"}},
      {"330 characters of comment", "(" + std::string(328, '-') + ")\r\n", V{"(" + std::string(328, '-') + ")\n"}},
      {"at the bound", bound + "\n", V{bound + "\n"}},
      {"255 at the end of the file", x, V{x + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V want = c.want;
    want.insert(want.begin(), "G01 X1\n");
    want.push_back("G01 X2\n");
    const bool at_end = c.line.back() == '1';
    if (at_end) want.pop_back();
    EXPECT_EQ(blocks("G01 X1\n" + c.line + (at_end ? "" : "G01 X2\n")), want);
    EXPECT_EQ(g_nc_alarm, 0);
    EXPECT_EQ(g_nc_line, static_cast<int32_t>(want.size()));
    if (at_end) continue;
    // A subprogram in memory gives the same blocks (a CR before the line end
    // goes with it), and the lines after it keep their numbers.
    g_controller.run_type_memory = 1;
    const V sub = blocks("M98 P1\nM30\nO1\n" + c.line + "M99\nO2\nM99\n", true);
    g_controller.run_type_memory = 0;
    V expect = {"M98 P1\n", "O1\n"};
    for (std::string b : c.want) {
      if (b.size() >= 2 && b[b.size() - 2] == '\r') b.erase(b.size() - 2, 1);
      expect.push_back(b);
    }
    expect.push_back("M99\n");
    ASSERT_GE(sub.size(), expect.size());
    EXPECT_EQ(V(sub.begin(), sub.begin() + static_cast<long>(expect.size())), expect);
    ASSERT_EQ(g_program_index.count, 2);
    EXPECT_EQ(g_program_index.first_line[1], 4 + static_cast<int32_t>(c.want.size()));
  }
}

// A long comment is one block: nothing of it is read as words, and the
// lines after it keep their numbers.
TEST_F(InputTest, LongCommentLineRunsThrough) {
  g_controller.decimal_point = 3;
  const std::string comment = "(" + std::string(300, '-') + " finishing pass, tool 6 mm ball)";
  std::vector<std::string> got = run("G90 G01 X1 F100\n" + comment + "\nG01 X2\nM30\n");
  EXPECT_EQ(result_.alarm, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "3 G01 S(1.0000,0.0000,0.0000) E(2.0000,0.0000,0.0000) F100.0000");
}

TEST_F(InputTest, ReplacementResumesAfterTheMatchAndIgnoresCase) {
  add_replace("AB", "X");
  EXPECT_EQ(blocks("ABAB\n"), std::vector<std::string>{"XAB\n"});
  EXPECT_EQ(blocks("abcab\n"), std::vector<std::string>{"XcX\n"});
}

TEST_F(InputTest, ReplacementOrderAndGrowth) {
  add_replace("G1", "G01");
  add_replace("G", "H");
  EXPECT_EQ(blocks("G1X5G2\n"), std::vector<std::string>{"G01X5H2\n"});
}

TEST_F(InputTest, ReplacementThatOverflowsTheLineIsAnAlarm) {
  add_replace("A", std::string(40, 'B').c_str());
  blocks(std::string(60000, 'A') + "\n");  // every second A matches: beyond the bound
  EXPECT_EQ(g_nc_alarm, NC_ALARM_LINE_TOO_LONG);
}

TEST_F(InputTest, MemorySubprogramIsReplacedOnce) {
  add_replace("A", "AB");
  g_controller.run_type_memory = 1;
  std::vector<std::string> got = blocks("M98 P100\nM30\nO0100\nA1\nM99\n", true);
  // The subprogram's lines were replaced when the program was loaded and are
  // not replaced again when the call reads them.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "M98 P100\n");
  EXPECT_EQ(got[1], "O0100\n");
  EXPECT_EQ(got[2], "AB1\n");
  EXPECT_EQ(got[3], "M99\n");
  EXPECT_EQ(g_editor_line, 1);  // back in the main program after M99
}

struct CheckCase {
  const char* allowed;
  const char* line;
  int32_t alarm;
  int32_t position;
  char found;
};

TEST_F(InputTest, CharacterCheckTable) {
  const CheckCase cases[] = {
      {"GXYZ.", "G01 X1\n", 4, 4, ' '},
      {"GXYZ. ", "G01 X1\n", 0, 0, 0},
      {"GX ", "G01 (A)\n", 4, 5, '('},
      {"GX ()", "G01 (a;b)\n", 0, 0, 0},
      {"XY.", "X1.2.3\n", 5, 5, '.'},
      {"XY.", "X1.2Y3.4\n", 0, 0, 0},
      {"", "anything.. goes\n", 5, 10, '.'},
  };
  for (const CheckCase& c : cases) {
    g_controller.code_check = 1;
    g_controller.check_char = c.allowed;
    std::vector<std::string> got = blocks(c.line);
    EXPECT_EQ(g_nc_alarm, c.alarm) << c.line;
    if (c.alarm) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(g_check_char_position, c.position) << c.line;
      EXPECT_EQ(g_check_char_found, c.found) << c.line;
    }
  }
}

TEST_F(InputTest, OptionalBlockSkipSwitches) {
  struct {
    int sw;
    const char* line;
    bool skipped;
  } cases[] = {
      {3, "/3G01X1\n", true}, {0, "/3G01X1\n", false}, {0, "/G01X1\n", true},
      {0, "/0G01X1\n", true}, {3, "/G01X1\n", false},  {0, "G01X1\n", false},
  };
  for (auto& c : cases) {
    g_controller.optional_block_skip = OptionalBlockSkip{};
    g_controller.optional_block_skip.switches[c.sw] = 1;
    g_controller.optional_block_skip.any = 1;
    EXPECT_EQ(blocks(c.line).empty(), c.skipped) << c.sw << " " << c.line;
  }
}

TEST_F(InputTest, StopCheckTable) {
  struct {
    int32_t mode;
    const char* line;
    int32_t stop;
  } cases[] = {
      {STOP_NORMAL, "M00\n", 1},      {STOP_NORMAL, "M0\n", 1},        {STOP_NORMAL, "M01\n", 0},
      {STOP_NORMAL, "M30\n", 0},      {STOP_NORMAL, "M00 M08\n", 0},   {STOP_NORMAL, "G01 (M0) X1\n", 0},
      {STOP_M01, "M01\n", 1},         {STOP_M01, "M00\n", 1},          {STOP_M01, "M02\n", 0},
      {STOP_SINGLE, "G01 X1\n", 1},   {STOP_DEFINE, "T12 M06\n", 1},   {STOP_DEFINE, "T1 M6\n", 0},
      {STOP_NONE, "M00\n", 0},
  };
  for (auto& c : cases) {
    g_controller.stop_option = c.mode;
    g_controller.stop_character = StopCharacters{};
    g_controller.stop_character.count = 1;
    g_controller.stop_character.words[0] = "M06";
    load_nc_config();
    EXPECT_EQ(is_stop_block(c.line), c.stop) << c.mode << " " << c.line;
  }
  g_controller.stop_option = STOP_NONE;
  load_nc_config();
  g_pause_requested = 1;
  EXPECT_EQ(is_stop_block("G01\n"), 1);
  EXPECT_EQ(g_pause_requested, 0);
  EXPECT_EQ(is_stop_block("G01\n"), 0);
}

TEST_F(InputTest, FileSubprogramTriesBothNamesAndReturnsAtItsEnd) {
  write("O0012", "G01 X1\nG01 X2\n");
  std::vector<std::string> got = blocks("M198 P12\nG01 X3\n", true);
  EXPECT_EQ(got, (std::vector<std::string>{"M198 P12\n", "G01 X1\n", "G01 X2\n", "G01 X3\n"}));
  EXPECT_EQ(g_subprogram_level, 0);
}

TEST_F(InputTest, ProgramIndexStopsAtAFirstWordEnd) {
  g_controller.run_type_memory = 1;
  blocks("G00 M30\nO100\nM99\nM30\nO200\nG01\nM99\n");
  // "G00 M30" does not end the main part, so O100 starts no subprogram.
  EXPECT_EQ(g_program_index.count, 1);
  EXPECT_EQ(find_subprogram(200), 0);
  EXPECT_EQ(find_subprogram(100), -1);
  EXPECT_EQ(g_program_index.first_line[0], 4);
}

TEST_F(InputTest, ProgramIndexReloadsOnlyWhenTheFileChanges) {
  g_controller.run_type_memory = 1;
  blocks("M30\nO1\nM99\n");
  EXPECT_EQ(g_program_index.count, 1);
  g_program_index.count = 0;  // a stale index stays when the file is the same
  load_program_index();
  EXPECT_EQ(g_program_index.count, 0);
  blocks("M30\nO1\nM99\nO2\nM99\n");
  EXPECT_EQ(g_program_index.count, 2);
}

// A line beyond the bound of a text line is the line alarm, from the file
// as from memory. Held in memory it is kept only in part (still too long),
// and the lines after it and their subprograms are indexed as from a file.
TEST_F(InputTest, ALineBeyondTheBoundIsTheLineAlarm) {
  using V = std::vector<std::string>;
  const std::string endless(TEXT_LINE_MAX_BYTES + 10, '1');
  EXPECT_EQ(blocks("G01 X1\nX" + endless + "\nG01 X2\n"), V{"G01 X1\n"});
  EXPECT_EQ(g_nc_alarm, NC_ALARM_LINE_TOO_LONG);
  EXPECT_EQ(g_nc_line, 2);
  g_controller.run_type_memory = 1;
  const std::string text = "M98 P5\nM30\nX" + endless + "\nO5\nX" + endless + "\nM99\n";
  EXPECT_EQ(blocks(text, true), (V{"M98 P5\n", "O5\n"}));
  EXPECT_LE(g_program_index.text.size(), text.size());
  EXPECT_EQ(g_program_index.count, 1);
  EXPECT_EQ(g_program_index.first_line[0], 3);
  EXPECT_EQ(g_nc_alarm, NC_ALARM_LINE_TOO_LONG);
}

// A program larger than the in-memory index can address runs from its file,
// with a message saying so, and no stale index of another program is kept.
TEST_F(InputTest, ProgramTooLargeForMemoryRunsFromItsFile) {
  g_controller.run_type_memory = 1;
  blocks("M30\nO1\nM99\n");
  ASSERT_EQ(g_program_index.count, 1);
  const std::string path = write("large.nc", "G01 X1\n");
  ASSERT_EQ(truncate(path.c_str(), NC_PROGRAM_TEXT_MAX + 1), 0);  // sparse: no disk used
  g_language_english = 1;
  clear_message_box_log();
  ASSERT_EQ(open_nc_program(path.c_str()), 1);
  load_program_index();
  EXPECT_EQ(g_program_index.count, 0);
  EXPECT_TRUE(g_program_index.text.empty());
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_NE(message_box_log()[0].text.find("too large to be held in memory"), std::string::npos);
  reset_interpreter();
  ASSERT_EQ(read_next_block(), 1);
  EXPECT_STREQ(g_block_text, "G01 X1\n");
  close_nc_program();
}

TEST_F(InputTest, OspRtsEndsAnIndexedSubprogram) {
  g_controller.run_type_memory = 1;
  g_controller.product.osp = 1;
  g_controller.dialect = DIALECT_OSP;
  blocks("M02\nO7\nG01\nRTS\n");
  EXPECT_EQ(find_subprogram(7), 0);
}

}  // namespace
