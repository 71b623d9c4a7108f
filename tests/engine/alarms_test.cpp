// Alarm texts, the stop-or-pause decision and the interference logs.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/batch_log.h"
#include "app/message_file.h"
#include "engine_fixture.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"

using namespace enginetest;

namespace {

class AlarmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    // The log is closed before the structure is overwritten; otherwise the pointer to an open file
    // would be lost.
    close_interference_log();
    g_interference_log = InterferenceLog();
    char tmpl[] = "/tmp/voxmil_alarms_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_dir_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    clear_message_box_log();
    g_nc_line = 12;
    std::snprintf(g_block_text, sizeof g_block_text, "G01X10.\n");
  }
  void TearDown() override {
    close_interference_log();
    ASSERT_EQ(chdir(old_dir_), 0);
    std::free(old_dir_);
    std::system(("rm -rf " + dir_).c_str());
    reset_all();
    g_language_english = 0;
  }
  static std::string read(const char* name) {
    // Binary mode keeps the CR LF pairs that the expected texts spell out.
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  char* old_dir_ = nullptr;
};

TEST_F(AlarmsTest, StopOrPauseDecision) {
  // One row of the decision table: the check modes and the step's hits go in; the return value and
  // the exact set of flags come out.
  struct Case {
    const char* name;
    CheckModes modes;
    StepResult hits;
    int32_t motion_type;
    int32_t stop;
    std::vector<int> flags;
  };
  auto modes = [](int rapid, int arbor, int height, int chip, int spindle) {
    CheckModes m;
    m.rapid = rapid, m.arbor = arbor, m.height = height, m.chip_w = chip, m.spindle = spindle;
    return m;
  };
  auto hits = [](int taper, int arbor, int attachment, int length) {
    StepResult s;
    s.cut = 1, s.taper_hit = taper, s.arbor_hit = arbor, s.attachment_hit = attachment, s.over_length_hit = length;
    return s;
  };
  // A mode value decides what a hit does. An arbor hit under mode 3 stops the run and sets no
  // flag, while under mode 4 it returns 0 and sets a flag for the log. When both kinds occur in
  // one step the result is a stop, but the flag is still recorded.
  const Case cases[] = {
      {"stop values only", modes(1, 3, 2, 0, 0), hits(0, 1, 0, 0), 1, 1, {}},
      {"arbor pause", modes(0, 4, 0, 0, 0), hits(0, 1, 0, 0), 1, 0, {IFLAG_ARBOR}},
      {"taper wins over arbor", modes(0, 4, 0, 0, 0), hits(1, 1, 0, 0), 1, 0, {IFLAG_TAPER}},
      {"attachment", modes(0, 4, 0, 0, 0), hits(0, 0, 1, 0), 1, 0, {IFLAG_ATTACHMENT}},
      {"a stop value wins", modes(0, 4, 2, 0, 0), hits(0, 1, 0, 1), 1, 1, {IFLAG_ARBOR}},
      {"rapid pause", modes(2, 0, 0, 0, 0), hits(0, 0, 0, 0), 0, 0, {IFLAG_RAPID}},
      {"too fast", modes(2, 0, 0, 0, 0), hits(0, 0, 0, 0), 1, 0, {IFLAG_TOO_FAST}},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty log, since flags left by the case before would fail the
    // comparison.
    g_interference_log = InterferenceLog();
    g_check_modes = c.modes;
    // Must follow the copy of the modes, which would overwrite it. With the limit equal to the
    // feed, a cutting move already counts as too fast, while a move of type 0 sets the rapid flag.
    g_check_modes.rapid_feedrate = 1000.0;  // the motion's feed
    g_stop_on_check = any_check_pauses(c.modes);
    g_step_result = c.hits;
    g_motion.type = c.motion_type;
    EXPECT_EQ(decide_interference_stop(), c.stop) << c.name;
    // Goes through all the flags, so one set by mistake fails as well: with taper and arbor both
    // hit, the arbor flag has to stay 0.
    for (int f = 0; f < IFLAG_COUNT; ++f) {
      bool want = std::find(c.flags.begin(), c.flags.end(), f) != c.flags.end();
      EXPECT_EQ(g_interference_log.flags[f], want ? 1 : 0) << c.name << " flag " << f;
    }
    EXPECT_EQ(g_interference_log.state, c.flags.empty() ? 0 : 1) << c.name;
  }
}

TEST_F(AlarmsTest, SummaryLogNamesTheFlagsOfEachBlock) {
  g_interference_log.flags[IFLAG_ARBOR] = 1;
  g_interference_log.flags[IFLAG_TAPER] = 1;
  g_interference_log.state = 1;
  write_interference_summary();
  EXPECT_EQ(g_interference_log.state, 2);
  // Writing clears the flags, so the second block names only its own finding.
  for (uint8_t f : g_interference_log.flags) EXPECT_EQ(f, 0);
  g_interference_log.flags[IFLAG_ATTACHMENT] = 1;
  g_nc_line = 20;
  std::snprintf(g_block_text, sizeof g_block_text, "G00Z5.\n");
  write_interference_summary();
  close_interference_log();
  // The heading is written once; later blocks are set apart by an empty line.
  EXPECT_EQ(read("interference.txt"),
            "<<< INTERFERENCE INFORMATION >>>\r\n--------------\r\nARBOR + TAPER\r\n12:G01X10.\r\n"
            "\r\nATTATCHMENT\r\n20:G00Z5.\r\n");
}

TEST_F(AlarmsTest, DetailedLogOnlyWhenItsFileExists) {
  g_check_modes.arbor = 4;
  // Both hits are set, yet the expected lines say only TAPER, as it takes precedence over the
  // arbor.
  g_step_result.taper_hit = 1;
  g_step_result.arbor_hit = 1;
  open_interference2_log();
  EXPECT_EQ(g_interference_log.detailed, 0);
  EXPECT_EQ(g_interference_log.file, nullptr);

  // An empty file of this name is enough to switch the detailed log on.
  std::ofstream("interference2.txt").close();
  open_interference2_log();
  ASSERT_NE(g_interference_log.file, nullptr);
  for (int i = 0; i < 3; ++i) {
    write_interference2_line();
    // The plain newline written here is expected back as CR LF.
    std::fputs("step\n", g_interference_log.file);
  }
  g_nc_line = 13;
  // The new NC line number starts a new group with its own block heading; the three lines before
  // it share one. The prefix ends without a newline because the writer of the step adds the rest.
  write_interference2_line();
  close_interference_log();
  EXPECT_EQ(read("interference2.txt"),
            "<<< INTERFERENCE2 INFORMATION >>>\r\n--------------\r\n12:G01X10.\r\nTAPER:step\r\nTAPER:step\r\n"
            "TAPER:step\r\n\r\n13:G01X10.\r\nTAPER:");
}

TEST_F(AlarmsTest, MessagesByCodeAndLanguage) {
  // The same code has different wording for the log and for the message box: with to_log set the
  // text goes to the batch log, otherwise it is the caption of a box that shows the program name.
  struct Case {
    int32_t code;
    int english;
    int to_log;
    const char* expected;
  } cases[] = {
      {2, 1, 0, "Arbor interfered."},
      {2, 0, 0, "工具保持具が干渉しました"},
      {1, 1, 0, "G00 interference or it's possible"},
      {7, 1, 0, "Too heavy Cutting. Tool was dameged.(Up-Cut)"},
      {103, 1, 0, "Start Code(%) is not Fonud !"},
      {103, 1, 1, "(12) - Start Code(%) is Not Found !"},
      {104, 1, 1, "(12) - 5\"%\" - Invalid Character!"},
      {106, 0, 0, "過剰オフセット - 円弧が反転!(12行目)"},
      {106, 1, 1, "(12) - Over Offset - Reverse Arc!"},
      {111, 1, 0, "Line too long (more than 1048576 characters)!"},
      {113, 0, 1, "(12) - サブプログラムの多重度超過!"},
  };
  g_controller.g00mode = 9;
  g_overload_cut_side = 2;
  // Position and character go into the text of code 104, giving 5"%".
  g_check_char_position = 5;
  g_check_char_found = '%';
  for (const Case& c : cases) {
    g_language_english = c.english;
    clear_message_box_log();
    // Opening with wb empties the file, so each case reads back its own message alone.
    g_batch_log = std::fopen("batch.log", "wb");
    report_alarm(nullptr, c.to_log, "prog.nc", c.code);
    // Closing flushes the buffered text, which has to be in the file before it is read.
    std::fclose(g_batch_log);
    g_batch_log = nullptr;
    if (c.to_log) {
      EXPECT_EQ(read("batch.log"), c.expected) << c.code;
      EXPECT_TRUE(message_box_log().empty());
    } else {
      ASSERT_EQ(message_box_log().size(), 1u) << c.code;
      EXPECT_EQ(message_box_log()[0].caption, c.expected) << c.code;
      EXPECT_EQ(message_box_log()[0].text, "prog.nc");
      EXPECT_TRUE(message_box_log()[0].style & MB_TOPMOST);
    }
  }
  clear_message_box_log();
  // A code without a text, here 55, shows no box at all.
  report_alarm(nullptr, 0, "prog.nc", 55);
  EXPECT_TRUE(message_box_log().empty());
}

}  // namespace
