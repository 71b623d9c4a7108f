// Numbers that pass a reader but that no cut, count or buffer can hold: tool
// sizes, pitches, coordinates, the extent of a work. Each job runs in its own
// process (forked, from a fresh program state) in a copy of the samples
// folder, as a user starts it; what counts is the exit code, the line the
// user reads and that no good file was replaced.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_probes.h"
#include "forked_job.h"
#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "ini/ini_settings.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Replaces the value of key in the INI text (the line "key=...").
void set_ini_value(const std::string& ini, const std::string& key, const std::string& value) {
  std::string text = read_file(ini);
  size_t at = text.find("\n" + key + "=");
  ASSERT_NE(at, std::string::npos) << key;
  size_t from = at + 1 + key.size() + 1;
  size_t end = text.find_first_of("\r\n", from);
  text.replace(from, end - from, value);
  write_file(ini, text);
}

// A short program of one tool: a plunge and two cuts through the block of
// -D(20,10,5,0,0,0).
const char kProgram[] = "%\nG90 G17 G00 X0 Y0 Z5.\nT1 M06\nG01 Z-1. F300.\nX10. Y5.\nX15.\nM30\n%\n";

class HostileNumbersTest : public forked_job::FolderTest {
 protected:
  HostileNumbersTest() : FolderTest("voxmil_numbers") {}
  void SetUp() override {
    FolderTest::SetUp();
    if (HasFatalFailure()) return;
    write_file(at("cut.nc"), kProgram);
    ini_ = read_file(at("voxmil.ini"));
    table_ = read_file(at("atc.ttl"));
  }

  std::string ini_;
  std::string table_;
};

// The table with the line of tool 1 replaced.
std::string with_tool_one(const std::string& table, const std::string& line) {
  const std::string head = "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"";
  std::string t = table;
  const size_t at = t.find(head);
  if (at == std::string::npos) return t;
  t.replace(at, head.size(), line);
  return t;
}

void report_tools(FILE* f) {
  for (int n = 1; n <= 3; ++n) std::fprintf(f, "%d", g_tool_table.tools[n].defined);
  std::fprintf(f, " %d\n", g_tool_table.arbors[2].defined);
}

// Sizes of every shape that no cutter can take: the line is told with its
// number, the tool is not defined (a program that calls it keeps the tool it
// has), the other tools are read, and the job runs to its end.
TEST_F(HostileNumbersTest, ToolSizesThatCannotCutAreRefusedWithTheirLine) {
  const std::string negative = "寸法がゼロまたは負です", huge = "寸法が大きすぎます",
                    corner = "コーナー半径が工具の半径より大きいです",
                    angle = "角度が0度以上90度未満ではありません";
  struct Case {
    const char* line;  // of tool 1 (line 5 of the table)
    std::string why;   // empty: the tool is taken
  } cases[] = {
      {"MAGAZINE 1 FLAT -5, 30", negative},
      {"MAGAZINE 1 FLAT 0, 30", negative},
      {"MAGAZINE 1 FLAT 1e30, 30", huge},
      {"MAGAZINE 1 FLAT 10, -30", negative},
      {"MAGAZINE 1 BALL -5, 30", negative},
      {"MAGAZINE 1 BALL 0, 30", negative},
      {"MAGAZINE 1 BALL 1e30, 30", huge},
      {"MAGAZINE 1 BULL -5, 1, 30", negative},
      {"MAGAZINE 1 BULL 0, 1, 30", negative},
      {"MAGAZINE 1 BULL 10, 6, 30", corner},
      {"MAGAZINE 1 BULL 10, -6, 30", corner},
      {"MAGAZINE 1 BULL 1e30, 1, 30", huge},
      {"MAGAZINE 1 CUTTER -5, 0, 0, 0, 0, 0, 30", negative},
      {"MAGAZINE 1 CUTTER 0, 0, 0, 0, 0, 0, 30", negative},
      {"MAGAZINE 1 CUTTER 10, 0, 0, 0, 0, 5, 1e30", huge},
      {"MAGAZINE 1 CUTTER 10, 0, 0, 0, 0, -5, 30", angle},
      {"MAGAZINE 1 CUTTER 10, 0, 0, 0, 85, 10, 0", "側面角に対して刃長が短すぎます"},
      {"MAGAZINE 1 OVAL -5, 2, 5, 20", negative},
      {"MAGAZINE 1 OVAL 10, 0, 5, 20", negative},
      {"MAGAZINE 1 OVALR -5, 3, 8, 1, 20", negative},
      {"MAGAZINE 1 OVALR 12, 3, 8, 7, 20", corner},
      {"MAGAZINE 1 T-THROW -5, 5, 2, 0, 0", negative},
      {"MAGAZINE 1 T-THROW 20, 5, 11, 0, 0", corner},
      {"MAGAZINE 1 VERTICAL -5, 2, 30", negative},
      {"MAGAZINE 1 VERTICAL 12, 0, 30", negative},
      {"MAGAZINE 1 VERTICAL 12, 7, 30", "刃幅が工具の半径より大きいです"},
      {"MAGAZINE 1 TAPERBALL -1, 3, 20", negative},
      {"MAGAZINE 1 TAPERBALL 1, -3, 20", angle},
      {"MAGAZINE 1 TAPERBALL 0, 3, 20", negative},
      {"MAGAZINE 1 RADIUS -10, 2, 1.5", negative},
      {"MAGAZINE 1 RADIUS 10, 6, 1.5", corner},
      // Sizes at the edge are tools.
      {"MAGAZINE 1 BULL 10, 5, 30", ""},
      {"MAGAZINE 1 OVAL 10, 2, 5, 20", ""},
      {"MAGAZINE 1 FLAT 10, 0", ""},
      {"MAGAZINE 1 VERTICAL 12, 6, 30", ""},
      {"MAGAZINE 1 KEGAKI 0, 5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_file(at("atc.ttl"), with_tool_one(table_, c.line));
    std::remove(at("out.dmf").c_str());
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", report_tools), 0);
    const std::string e = err();
    if (c.why.empty()) {
      EXPECT_EQ(e.find("行 5:"), std::string::npos) << e;
      EXPECT_EQ(read_file(at("child.txt")), "111 1\n");
    } else {
      EXPECT_NE(e.find("行 5: 切削できない工具のため定義しません: " + c.why + "\n"), std::string::npos) << e;
      EXPECT_EQ(read_file(at("child.txt")), "011 1\n");
    }
    EXPECT_EQ(read_file(at("out.dmf")).substr(0, 6), "VOXMIL");
  }
}

// Arbors of negative or oversized steps, in the tool table and in an arbor
// table it names: the arbor is not used, the tool is.
TEST_F(HostileNumbersTest, ArborsOfNegativeStepsAreNotUsed) {
  write_file(at("bad.atl"), "ARBOR -40, 30\n");
  struct Case {
    const char* tool_two;  // the line after tool 2's LENGTH2
    const char* why;
  } cases[] = {
      {"ARBOR 40, -30", "アーバーを使用しません: アーバーの高さが負または大きすぎます"},
      {"ARBOR -40, 30", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
      {"ARBOR3 40, 30, 0, -50", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
      {"ARBOR 1e30, 30", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
      {"ATL=bad.atl", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_two);
    std::string t = table_;
    const std::string after = "LENGTH2 50, 20, 10, 10\n";
    t.insert(t.find(after) + after.size(), std::string(c.tool_two) + "\n");
    write_file(at("atc.ttl"), t);
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", report_tools), 0);
    EXPECT_NE(err().find("行 9: " + std::string(c.why) + "\n"), std::string::npos) << err();
    EXPECT_EQ(read_file(at("child.txt")), "111 0\n");
  }
}

const char kTimeStamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}：)";

// One time-stamped line of the log that is exactly `what` (a regex).
::testing::AssertionResult has_line(const std::string& log, const std::string& what) {
  if (std::regex_search(log, std::regex(std::string("(^|\n)") + kTimeStamp + what + "\r?\n")))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no line \"" << what << "\" in:\n" << log;
}

std::string escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Pitches on the command line from the finest a work file holds to the range
// of the positions: beyond either end the line is not carried out (nothing
// saved over the good work); at the ends the job runs and its work loads.
TEST_F(HostileNumbersTest, CommandLinePitchesOutsideTheirRangeAreRefused) {
  ASSERT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc"), 0);
  const std::string good = read_file(at("out.dmf"));
  ASSERT_EQ(good.substr(0, 6), "VOXMIL");
  const std::string refused = " - コマンドラインを読めません: ピッチが範囲 0\\.0001 - 99999 mm の外です";
  struct Case {
    const char* pitch;
    const char* block;
    bool taken;
  } cases[] = {
      {"-P(1,0.00000001)", "(20,10,5,0,0,0)", false},
      {"-P(1,0.00009)", "(20,10,5,0,0,0)", false},
      {"-P(1,100000)", "(20,10,5,0,0,0)", false},
      {"-P(1e300,1e300)", "(20,10,5,0,0,0)", false},
      {"-P(0.00009,1)", "(20,10,5,0,0,0)", false},
      {"-P(100000,1)", "(20,10,5,0,0,0)", false},
      {"-P(-1,1)", "(20,10,5,0,0,0)", false},
      {"-P(1,0.0001)", "(20,10,5,0,0,0)", true},
      {"-P(1,99999)", "(20,10,5,0,0,0)", true},
      {"-P(99999,1)", "(20,10,5,0,0,0)", true},
      {"-P(0.0001,1)", "(0.02,0.01,5,0,0,0)", true},
      // 0 leaves that pitch to the settings file.
      {"-P(1,0)", "(20,10,5,0,0,0)", true},
      {"-P(0,1)", "(20,10,5,0,0,0)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    if (c.taken) std::remove(at("out.dmf").c_str());
    else write_file(at("out.dmf"), good);
    const int code = run(std::string(c.pitch) + " -X6 -D" + c.block + " -O out.dmf cut.nc");
    if (!c.taken) {
      EXPECT_EQ(code, BATCH_EXIT_COMMAND_LINE);
      EXPECT_TRUE(has_line(log(), escaped(c.pitch) + refused));
      EXPECT_EQ(read_file(at("out.dmf")), good);
      continue;
    }
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(exists(at("out.dmf")));
    EXPECT_EQ(run("-D out.dmf -O back.dmf"), 0) << err();
    EXPECT_EQ(read_file(at("back.dmf")), read_file(at("out.dmf")));
  }
}

// Pitches of the settings beyond their range are said and take the default
// 1.0 (an automatic move pitch the factor 1.0): the work is the one that
// pitch cuts. Values at the ends are taken without a word.
TEST_F(HostileNumbersTest, SettingsPitchesOutsideTheirRangeTakeTheDefault) {
  const std::string job = "-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc";
  ASSERT_EQ(run(job), 0);
  const std::string by_default = read_file(at("out.dmf"));
  struct Case {
    const char* key;
    const char* value;
    bool refused;
  } cases[] = {
      {"PITCH(MOVE)", "0.00000001", true}, {"PITCH(MOVE)", "AUTO0.00000001", true},
      {"PITCH(MOVE)", "0.00009", true},    {"PITCH(MOVE)", "1e300", true},
      {"PITCH(MOVE)", "0.0001", false},    {"PITCH(MOVE)", "99999", false},
      {"PITCH(WORK)", "1e300", true},      {"PITCH(WORK)", "100000", true},
      {"PITCH(WORK)", "99999", false},
      // A pitch that is no number lies within no range.
      {"PITCH(MOVE)", "nan", true},        {"PITCH(WORK)", "nan", true},
      {"PITCH(WORK)", "-nan", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    write_file(at("voxmil.ini"), ini_);
    set_ini_value(at("voxmil.ini"), c.key, c.value);
    EXPECT_EQ(run(job), 0);
    const std::string said = escaped(at("voxmil.ini")) + " - \\[Define\\] " + escaped(c.key) +
                             " は 0\\.0001 から 99999 mm にしてください。1\\.0 を使います。";
    if (c.refused) {
      EXPECT_TRUE(has_line(log(), said));
      EXPECT_EQ(read_file(at("out.dmf")), by_default);
    } else {
      EXPECT_FALSE(std::regex_search(log(), std::regex(said))) << log();
    }
  }
}

// Positions beyond the range of the work's coordinates, given straight, as an
// arc's centre, through a rotation or as a cycle's depth: the check run of
// the report stops with the alarm on its line and keeps the old report; a
// run logs the alarm as its result and its work still loads. Positions at
// the range's end are taken.
TEST_F(HostileNumbersTest, PositionsBeyondTheRangeRaiseAnAlarmOnTheirLine) {
  const std::string head = "%\nG90 G17 G00 X0 Y0 Z5.\nT1 M06\nG01 Z-1. F300.\n";
  struct Case {
    const char* body;  // from line 5
    int alarm_line;    // 0: no alarm
  } cases[] = {
      {"G01 X3000000000. F300.\n", 5},
      {"G01 X100000. F300.\n", 5},
      {"G01 Y-100000. F300.\n", 5},
      {"G00 Z100000.\n", 5},
      {"G02 X0 Y0 I100000. J0 F300.\n", 5},
      // Ends and centre within the range, the arc beyond it.
      {"G02 X0 Y0 I60000. J0 F300.\n", 5},
      {"G03 X0 Y0 I-60000. J0 F300.\n", 5},
      {"G03 X0 Y99000. I60000. J49500. F300.\n", 5},
      {"G17 G02 X0 Y99000. I60000. J49500. F300.\n", 0},
      {"G18 G02 X0 Z-1. I0 K60000. F300.\n", 5},
      {"G68 X99999. Y99999. R180.\nG01 X10. F300.\n", 6},
      {"G00 Z10.\nG81 X10. Y5. Z-3000000000. R7. F200.\n", 6},
      // Words within the range in a system whose origin lies beyond it.
      {"G92 X-3000000000.\nG01 X0 F300.\n", 6},
      {"G52 X-200000.\nG01 X0 F300.\n", 6},
      {"G92 X-99990.\nG01 X9. F300.\n", 0},
      {"G92 X150000.\nG01 X150010. F300.\n", 0},
      {"G01 X99999. F300.\n", 0},
      {"G01 X-99999. Y99999. F300.\nG00 Z-99999.\n", 0},
  };
  const std::string old_report = "the report of an earlier check\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    write_file(at("far.nc"), head + c.body + "M30\n%\n");
    write_file(at("verify.txt"), old_report);
    const int report_code = run("-C hanuc.ctl -V6 far.nc");
    const std::string alarm = "far\\.nc\\(" + std::to_string(c.alarm_line) + "\\) - 位置が範囲外です!";
    if (c.alarm_line) {
      EXPECT_EQ(report_code, BATCH_EXIT_NC);
      EXPECT_TRUE(has_line(log(), alarm));
      EXPECT_EQ(read_file(at("verify.txt")), old_report);
    } else {
      EXPECT_EQ(report_code, 0) << log();
      EXPECT_NE(read_file(at("verify.txt")), old_report);
    }
    std::remove(at("out.dmf").c_str());
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -C hanuc.ctl -O out.dmf far.nc"), 0);
    if (c.alarm_line) EXPECT_TRUE(has_line(log(), alarm));
    else EXPECT_EQ(log().find("位置が範囲外です"), std::string::npos) << log();
    EXPECT_EQ(run("-D out.dmf -O back.dmf"), 0);
  }
}

// A program whose rapid path is longer than 2^31 mm, every move within the
// range: the report gives the whole length.
TEST_F(HostileNumbersTest, TheReportSumsPathsBeyondThirtyTwoBits) {
  std::string program = "%\nG90 G17 G00 X0 Y0 Z5.\n";
  const long long pairs = 11000;
  for (long long i = 0; i < pairs; ++i) program += "X99999.\nX-99999.\n";
  write_file(at("long.nc"), program + "M30\n%\n");
  ASSERT_EQ(run("-C hanuc.ctl -V6 long.nc"), 0) << log();
  const long long rapid = 5 + 99999 + (2 * pairs - 1) * 199998;
  ASSERT_GT(rapid, 1LL << 32);
  const std::string report = read_file(at("verify.txt"));
  // The report's lines end as the form's do (CR LF).
  EXPECT_NE(report.find("Rapid         : " + std::to_string(rapid) + "\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Total         : " + std::to_string(rapid) + "\r\n"), std::string::npos) << report;
}

void report_layers(FILE* f) {
  std::fprintf(f, "%d %d\n", g_settings.dmf_data.backup_enabled ? 1 : 0, g_settings.dmf_data.nc_search_enabled ? 1 : 0);
}

// The memory gate leaves a quarter of the memory there is to the rest of the
// program and the system: a work that would take more is refused with
// "Memory over" before anything is allocated, as is a pitch chosen for more
// cells than that, or a mesh whose stray vertex lies far beyond the range. The
// job's memory is bounded by its address space, so no test takes much.
TEST_F(HostileNumbersTest, WorksThatLeaveNoRoomAreRefusedAsMemoryOver) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O small.dmf", report_layers), 0);
  int backup = 0, lines = 0;
  ASSERT_EQ(std::sscanf(read_file(at("child.txt")).c_str(), "%d %d", &backup, &lines), 2);
  const double per_cell = 9 + 5 * backup + 4 * lines;  // the buffers of one cell
  const uint64_t memory = uint64_t{256} << 20;
  // The side (mm at a pitch of 0.01) of a square block whose buffers take
  // this share of the memory.
  auto side = [&](double share) { return std::to_string(std::sqrt(share * memory / per_cell) / 100.0); };
  auto stl = [](double y) {
    return "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 " + std::to_string(y) +
           " 1\nendloop\nendfacet\nendsolid t\n";
  };
  write_file(at("far.stl"), stl(134217728.0));
  write_file(at("edge.stl"), stl(99999.0));
  write_file(at("beyond.stl"), stl(150000.0));  // a lattice that fits, of a mesh beyond the range
  write_file(at("out.dmf"), "a work of the user's\n");
  const std::string memory_over = "Work Size - Memory over! Try again!";
  struct Case {
    std::string line;
    const char* pitch_work;  // PITCH(WORK), null as the samples have it
    std::string refused;     // the log line (a regex), empty when the job runs
  } cases[] = {
      {"-P(0.01,1) -D(" + side(0.9) + "," + side(0.9) + ",5,0,0,0) -O out.dmf", nullptr, memory_over},
      {"-P(0.01,1) -D(" + side(0.8) + "," + side(0.8) + ",5,0,0,0) -O out.dmf", nullptr, memory_over},
      {"-P(0.01,1) -D(" + side(0.5) + "," + side(0.5) + ",5,0,0,0) -O out.dmf", nullptr, ""},
      {"-D(20,10,5,0,0,0) -O out.dmf", "AUTO2147483647", memory_over},
      {"-D(20,10,5,0,0,0) -O out.dmf", "AUTO20000", ""},
      {"-D far.stl -O out.dmf", nullptr, "far\\.stl - Work Size: Memory over! Try again!"},
      {"-D beyond.stl -O out.dmf", nullptr, "beyond\\.stl - Work Size: Memory over! Try again!"},
      {"-D edge.stl -O out.dmf", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + (c.pitch_work ? std::string(" with PITCH(WORK)=") + c.pitch_work : ""));
    write_file(at("voxmil.ini"), ini_);
    if (c.pitch_work) set_ini_value(at("voxmil.ini"), "PITCH(WORK)", c.pitch_work);
    const std::string before = read_file(at("out.dmf"));
    const int code = run(c.line, nullptr, memory);
    if (c.refused.empty()) {
      EXPECT_EQ(code, 0) << log();
      EXPECT_EQ(read_file(at("out.dmf")).substr(0, 6), "VOXMIL");
    } else {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_TRUE(has_line(log(), c.refused));
      EXPECT_EQ(read_file(at("out.dmf")), before);
    }
  }
}

// The lattice columns of a saved work file (its header's nx), -1 when the
// file is no work file.
int saved_columns(const std::string& bytes) {
  if (bytes.size() < 156 || bytes.compare(0, 6, "VOXMIL") != 0) return -1;
  int32_t nx = 0;
  std::memcpy(&nx, bytes.data() + 112, 4);
  return nx;
}

// A box whose maximum corner (given first) lies below its minimum on any
// axis is a command line that cannot be read: the word is named, nothing is
// done and the good work stays. A box flat in Z is a box.
TEST_F(HostileNumbersTest, ABoxTurnedRoundIsACommandLineThatCannotBeRead) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O out.dmf"), 0);
  const std::string good = read_file(at("out.dmf"));
  const std::string refused =
      " - コマンドラインを読めません: 直方体の最大の角（先に書く）が最小の角より小さいです";
  struct Case {
    const char* box;
    bool taken;
  } cases[] = {
      {"-D(-50,-50,-20,150,100,0)", false},
      {"-D(20,10,-5,0,0,0)", false},
      {"-D(20,-10,5,0,0,0)", false},
      {"-D(-20,10,5,0,0,0)", false},
      {"-D(20,10,5,0,0,5)", true},
      {"-D(150,100,0,-50,-50,-20)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    write_file(at("out.dmf"), good);
    const int code = run(std::string(c.box) + " -O out.dmf");
    if (c.taken) {
      EXPECT_EQ(code, 0) << log();
      EXPECT_NE(read_file(at("out.dmf")), good);
      EXPECT_EQ(run("-D out.dmf -O back.dmf"), 0) << log();
    } else {
      EXPECT_EQ(code, BATCH_EXIT_COMMAND_LINE);
      EXPECT_TRUE(has_line(log(), escaped(c.box) + refused));
      EXPECT_EQ(err(), "voxmil: " + std::string(c.box) + refused + "\n");
      EXPECT_EQ(read_file(at("out.dmf")), good);
    }
  }
}

// A fixed PITCH(WORK) is taken as it is given, below MINIMUM PITCH(WORK)
// too, as -P takes it; the minimum bounds only the automatic choice, and a
// pitch it makes that no work holds is told and makes no work.
TEST_F(HostileNumbersTest, AFixedSettingsPitchBelowTheMinimumIsTaken) {
  struct Case {
    const char* pitch_work;
    const char* minimum;
    const char* line;
    int columns;
  } cases[] = {
      {"0.0005", "0.001", "-D(1,1,1,0,0,0) -O out.dmf", 2001},
      {"1.0", "0.001", "-P(0.0005,1) -D(1,1,1,0,0,0) -O out.dmf", 2001},
      {"0.25", "0.3", "-D(1,1,1,0,0,0) -O out.dmf", 5},
      {"AUTO20000", "0.3", "-D(1,1,1,0,0,0) -O out.dmf", 4},
      // A minimum beyond the range makes no work (below).
      {"AUTO20000", "1e9", "-D(1,1,1,0,0,0) -O out.dmf", -1},
      {"AUTO20000", "99999", "-D(1,1,1,0,0,0) -O out.dmf", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pitch_work) + " " + c.minimum + " " + c.line);
    write_file(at("voxmil.ini"), ini_);
    set_ini_value(at("voxmil.ini"), "PITCH(WORK)", c.pitch_work);
    set_ini_value(at("voxmil.ini"), "MINIMUM PITCH(WORK)", c.minimum);
    std::remove(at("out.dmf").c_str());
    const int code = run(c.line);
    if (c.columns < 0) {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_TRUE(has_line(log(), "Work Size - 被切削材のピッチ 1e\\+09 mm が 0\\.0001 から 99999 mm の範囲外です。"));
      EXPECT_FALSE(exists(at("out.dmf")));
      continue;
    }
    EXPECT_EQ(code, 0) << log();
    EXPECT_FALSE(exists(at("voxmil.log"))) << log();
    EXPECT_EQ(saved_columns(read_file(at("out.dmf"))), c.columns);
    EXPECT_EQ(run("-D out.dmf -O back.dmf"), 0) << log();
  }
  // A mesh sized by a pitch no work holds is refused too.
  write_file(at("voxmil.ini"), ini_);
  set_ini_value(at("voxmil.ini"), "PITCH(WORK)", "AUTO20000");
  set_ini_value(at("voxmil.ini"), "MINIMUM PITCH(WORK)", "1e9");
  write_file(at("t.stl"), "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 1\n"
                          "endloop\nendfacet\nendsolid t\n");
  std::remove(at("out.dmf").c_str());
  EXPECT_EQ(run("-D t.stl -O out.dmf"), BATCH_EXIT_WORK_LOAD);
  EXPECT_FALSE(exists(at("out.dmf")));
}

// Turned by the rotary load, a work that would reach beyond the range of
// positions and heights is refused as the load's failure; nothing is saved.
TEST_F(HostileNumbersTest, ARotaryLoadBeyondTheRangeFailsTheLoad) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O block.dmf"), 0);
  struct Case {
    const char* turn;
    bool taken;
  } cases[] = {
      {"-DX(0,99990,90)", false},
      {"-DX(0,-99999,90)", false},
      {"-DX(0,0,90)", true},
      {"-DX(0,99980,90)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turn);
    std::remove(at("out.dmf").c_str());
    const int code = run(std::string(c.turn) + " block.dmf -O out.dmf");
    if (c.taken) {
      EXPECT_EQ(code, 0) << log();
      EXPECT_EQ(run("-D out.dmf -O back.dmf"), 0) << log();
    } else {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_TRUE(has_line(log(), "block\\.dmf - 警告: 回転した被切削材が位置と高さの範囲（99999 mm）を超えます。 block\\.dmf"));
      EXPECT_FALSE(exists(at("out.dmf")));
    }
  }
}

// A block whose box reaches beyond the range of positions and heights is
// not made (it would be saved and then refused on load); one at the range's
// ends is made and loads again.
TEST_F(HostileNumbersTest, ABlockBeyondTheRangeIsNotMade) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O out.dmf"), 0);
  const std::string good = read_file(at("out.dmf"));
  struct Case {
    const char* box;
    bool taken;
  } cases[] = {
      {"-D(150010,10,5,150000,0,0)", false}, {"-D(20,10,1e30,0,0,0)", false},
      {"-D(20,10,5,0,0,-100000)", false},    {"-D(20,100000,5,0,0,0)", false},
      {"-D(99999,10,5,99990,0,0)", true},    {"-D(-99990,10,5,-99999,0,-99999)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    write_file(at("out.dmf"), good);
    const int code = run(std::string(c.box) + " -O out.dmf");
    if (c.taken) {
      EXPECT_EQ(code, 0) << log();
      EXPECT_EQ(run("-D out.dmf -O back.dmf"), 0) << log();
    } else {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_TRUE(has_line(log(), "Work Size - 被切削材の直方体が位置と高さの範囲（99999 mm）を超えます。"));
      EXPECT_EQ(read_file(at("out.dmf")), good);
    }
  }
}

// A work file whose pitch or origin puts its lattice beyond the range is
// refused on load, before anything is exported from it.
TEST_F(HostileNumbersTest, AWorkFileBeyondTheRangeIsRefused) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O block.dmf"), 0);
  const std::string good = read_file(at("block.dmf"));
  auto with = [&](size_t offset, double value, size_t second = 0) {
    std::string bytes = good;
    std::memcpy(&bytes[offset], &value, 8);
    if (second) std::memcpy(&bytes[second], &value, 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"pitch 1e9", with(124, 1e9, 132), false},
      {"pitch 100000", with(124, 100000, 132), false},
      {"origin X 1e30", with(88, 1e30), false},
      {"origin Y -1e30", with(96, -1e30), false},
      {"origin X 100000", with(88, 100000), false},
      {"far corner beyond", with(88, 99999 - 20 + 2), false},
      {"far corner at the end", with(88, 99999 - 20), true},
      {"origin X -99999", with(88, -99999), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(at("far.dmf"), c.bytes);
    std::remove(at("out.stl").c_str());
    const int code = run("-D far.dmf -O out.stl");
    if (c.taken) {
      EXPECT_EQ(code, 0) << log();
      EXPECT_EQ(run("-D out.stl -O back.dmf"), 0) << log();
    } else {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_TRUE(has_line(log(), "far\\.dmf - 警告: データが壊れています。ワークファイルの値（Zの単位、ピッチ、原点、底面）が範囲外です。 far\\.dmf"));
      EXPECT_FALSE(exists(at("out.stl")));
    }
  }
}

void report_tool_one(FILE* f) {
  std::fprintf(f, "%g %g\n", g_tool_table.tools[1].diameter, g_tool_table.tools[1].flute_length);
}

// Words that spell no number where a table wants one ("nan", "inf") refuse
// their line as a number out of range does, in every table: the line is told
// with its number and what it would have set stays as it was.
TEST_F(HostileNumbersTest, ANumberThatIsNoNumberRefusesItsTableLine) {
  const std::string machine = read_file(at("pemba.mtl"));
  const std::string controller = read_file(at("hanuc.ctl"));
  const std::string not_a_number = "数値ではありません";
  struct Case {
    const char* file;
    const char* line;    // replaces the line at `replaces`
    const char* replaces;
    std::string told;    // in standard error; empty: taken without a word
  } cases[] = {
      {"atc.ttl", "MAGAZINE 1 FLAT nan, 5", "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"", "行 5: " + not_a_number},
      {"atc.ttl", "MAGAZINE 1 FLAT 10, NaN", "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"", "行 5: " + not_a_number},
      {"atc.ttl", "MAGAZINE 1 FLAT inf, 30", "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"", "行 5: " + not_a_number},
      {"atc.ttl", "MAGAZINE 1 FLAT Infinity, 30", "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"", "行 5: " + not_a_number},
      {"atc.ttl", "LENGTH nan", "LENGTH 60", "行 6: " + not_a_number},
      {"atc.ttl", "MAGAZINE 1 FLAT 10, 30 \"nan inf\"", "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"", ""},
      {"pemba.mtl", "ACCELERATION(X)=nan", "ACCELERATION(X)=0.3", "行 13: " + not_a_number},
      {"pemba.mtl", "RAPID(X)=inf", "RAPID(X)=24000", "行 5: " + not_a_number},
      {"pemba.mtl", "TOOL CHANGE TIME=nan", "TOOL CHANGE TIME=4.0", "行 4: " + not_a_number},
      {"hanuc.ctl", "R-TOLERANCE=nan", "R-TOLERANCE=0.01", "行 14: " + not_a_number},
      {"hanuc.ctl", "MEMORY H01= nan,0.000000", "MEMORY H01= 100.000000,0.000000", "行 39: " + not_a_number},
      {"hanuc.ctl", "# a comment may say nan", "CODE CHECK=NO", ""},
      {"hanuc.ctl", "WAIT M-CODE=100 inf", "CODE CHECK=NO", ""},
      {"hanuc.ctl", "REPLACE 'NAN' 'X'", "CODE CHECK=NO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    write_file(at("atc.ttl"), table_);
    write_file(at("pemba.mtl"), machine);
    write_file(at("hanuc.ctl"), controller);
    std::string text = read_file(at(c.file));
    const size_t where = text.find(c.replaces);
    ASSERT_NE(where, std::string::npos);
    text.replace(where, std::strlen(c.replaces), c.line);
    write_file(at(c.file), text);
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -C hanuc.ctl -O out.dmf cut.nc", report_tool_one), 0);
    const std::string e = err();
    if (c.told.empty()) {
      EXPECT_EQ(e.find(not_a_number), std::string::npos) << e;
    } else {
      EXPECT_NE(e.find(c.told + "\n"), std::string::npos) << e;
    }
    // A refused MAGAZINE line starts its tool without sizes (never the
    // number behind the word); every other line leaves tool 1 as it was.
    const bool tool_refused = std::strncmp(c.line, "MAGAZINE 1", 10) == 0 && !c.told.empty();
    EXPECT_EQ(read_file(at("child.txt")), tool_refused ? "0 0\n" : "10 30\n");
  }
}

// An arbor table line of a number that is no number is not used.
TEST_F(HostileNumbersTest, AnArborTableNumberThatIsNoNumberIsNotUsed) {
  write_file(at("bad.atl"), "ARBOR nan, 30\n");
  std::string t = table_;
  const std::string after = "LENGTH2 50, 20, 10, 10\n";
  t.insert(t.find(after) + after.size(), "ATL=bad.atl\n");
  write_file(at("atc.ttl"), t);
  EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", report_tools), 0);
  EXPECT_NE(err().find("アーバー定義ファイルの数値が数値ではありません"), std::string::npos) << err();
  EXPECT_EQ(read_file(at("child.txt")), "111 0\n");
}

// Accelerations of the machine table that no move can be timed by: below
// zero, no number, or above zero but below a thousandth of a G. The line is
// told and the report times the moves as without it; 0 (no acceleration
// model) and 0.001 are taken.
TEST_F(HostileNumbersTest, AccelerationsThatTimeNoMoveAreRefused) {
  const std::string machine = read_file(at("pemba.mtl"));
  auto report_with = [&](const std::string& table) {
    write_file(at("pemba.mtl"), table);
    std::remove(at("verify.txt").c_str());
    EXPECT_EQ(run("-C hanuc.ctl -V6 cut.nc"), 0) << log();
    return read_file(at("verify.txt"));
  };
  auto without = [&](const std::string& line) {
    std::string t = machine;
    t.erase(t.find(line), line.size() + 1);
    return t;
  };
  struct Case {
    const char* line;
    const char* replaces;
    const char* told;  // null: taken
  } cases[] = {
      {"ACCELERATION(X)=1e-30", "ACCELERATION(X)=0.3", "行 13: 加速度が 0.001 G 未満です（なしは 0）"},
      {"ACCELERATION(X)=0.0009", "ACCELERATION(X)=0.3", "行 13: 加速度が 0.001 G 未満です（なしは 0）"},
      {"ACCELERATION(X)=-1", "ACCELERATION(X)=0.3", "行 13: 加速度が負です"},
      {"RAPID ACCELERATION(X)=1e-30", "RAPID ACCELERATION(X)=0.2", "行 8: 加速度が 0.001 G 未満です（なしは 0）"},
      {"MAXIMUM ACCELERATION(X)=1e-30", "ACCELERATION(X)=0.3", "行 13: 加速度が 0.001 G 未満です（なしは 0）"},
      {"ACCELERATION(X)=0", "ACCELERATION(X)=0.3", nullptr},
      {"ACCELERATION(X)=0.001", "ACCELERATION(X)=0.3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string unchanged = report_with(without(c.replaces));
    std::string t = machine;
    t.replace(t.find(c.replaces), std::strlen(c.replaces), c.line);
    const std::string report = report_with(t);
    if (c.told) {
      EXPECT_NE(err().find(std::string(c.told) + "\n"), std::string::npos) << err();
      EXPECT_EQ(report, unchanged);
    } else {
      EXPECT_EQ(err().find("加速度"), std::string::npos) << err();
    }
  }
}

// With the English message file the same refusals speak English.
TEST_F(HostileNumbersTest, TheRefusalsSpeakEnglishWithTheMessageFile) {
  write_file(at("voxmil.mes"), "# English texts\n");
  write_file(at("far.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nG01 X100000. F300.\nM30\n%\n");
  struct Case {
    std::string line;
    const char* table_line;  // tool 1's line, null as the samples have it
    const char* pitch_move;  // PITCH(MOVE), null as the samples have it
    std::string said;        // in the log (regex)
  } cases[] = {
      {"-P(1,0.00000001) -X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", nullptr, nullptr,
       "-P\\(1,0\\.00000001\\) - The command line cannot be read: a pitch is outside 0\\.0001 - 99999 mm"},
      {"-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", nullptr, "0.00000001",
       escaped(at("voxmil.ini")) + " - \\[Define\\] PITCH\\(MOVE\\) must be from 0\\.0001 to 99999 mm\\. 1\\.0 is used\\."},
      {"-C hanuc.ctl -V6 far.nc", nullptr, nullptr, "far\\.nc\\(3\\) - Position out of range!"},
      {"-D(-50,-50,-20,150,100,0) -O out.dmf", nullptr, nullptr,
       "-D\\(-50,-50,-20,150,100,0\\) - The command line cannot be read: the box's maximum corner \\(given first\\) "
       "lies below its minimum corner"},
      {"-D(150010,10,5,150000,0,0) -O out.dmf", nullptr, nullptr,
       "Work Size - The work box reaches beyond the range of positions and heights \\(99999 mm\\)\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_file(at("voxmil.ini"), ini_);
    if (c.pitch_move) set_ini_value(at("voxmil.ini"), "PITCH(MOVE)", c.pitch_move);
    run(c.line);
    EXPECT_TRUE(has_line(log(), c.said));
  }
  write_file(at("voxmil.ini"), ini_);
  write_file(at("atc.ttl"), with_tool_one(table_, "MAGAZINE 1 BULL 10, 6, 30"));
  EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc"), 0);
  EXPECT_NE(err().find("line 5: the tool cannot cut and is not defined: the corner radius is larger than the "
                       "tool's radius\n"),
            std::string::npos)
      << err();
}

}  // namespace
