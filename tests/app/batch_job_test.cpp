// Start-up jobs run end to end through win_main, headless, in a copy of the
// samples folder: what files they leave, the batch log lines, the exit code
// and what shutdown does in batch mode.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "samples_folder.h"
#include "shell_link_builder.h"
#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "app/work_commands.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

std::vector<uint32_t> g_sent_runs;

LResult record_run(WindowHandle, uint32_t id, LParam) {
  g_sent_runs.push_back(id);
  return 0;
}

LResult escape_stopped_run(WindowHandle, uint32_t id, LParam) {
  g_sent_runs.push_back(id);
  g_exit_code = -1;
  return 0;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class BatchJobTest : public samples_folder::SamplesTest<BatchJobTest> {
 protected:
  BatchJobTest() : SamplesTest("voxmil_job") {}
  friend SamplesTest;
  void SetUp() override {
    SamplesTest::SetUp();
    if (HasFatalFailure()) return;
    ini_before_ = read_all("voxmil.ini");
  }
  static void reset_all() {
    samples_folder::reset_program_state();
    g_nc_path.clear();
    g_sent_runs.clear();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }
  std::string ini_before_;
};

TEST_F(BatchJobTest, RunAndQuitJobMakesTheWorkRunsAndSavesWorkAndImage) {
  g_run_command_hook = record_run;
  int code = win_main(nullptr, "-X6 -D(60,40,20,0,0,0) -O out.dmf -W out.png nc/default_mill.nc", 1);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(g_sent_runs.size(), 1u);
  EXPECT_EQ(g_sent_runs[0], static_cast<uint32_t>(CMD_RUN_RESULT));
  EXPECT_EQ(g_work_grid.nx, 60 + 1);  // the sample INI's work pitch is 1 mm
  ASSERT_TRUE(exists("out.dmf"));
  EXPECT_EQ(read_all("out.dmf").compare(0, 6, "VOXMIL"), 0);
  std::string png = read_all("out.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
  // Batch mode: no boxes, and the settings are not written back.
  EXPECT_TRUE(message_box_log().empty());
  EXPECT_EQ(read_all("voxmil.ini"), ini_before_);
  EXPECT_NE(g_startup_trace.find("message_loop_end;freed;"), std::string::npos);
}

TEST_F(BatchJobTest, StartUpRunsInTheFixedOrder) {
  win_main(nullptr, "-X6 -D(10,10,5,0,0,0) nc/default_mill.nc", 1);
  EXPECT_EQ(g_startup_trace,
            "describe_os;load_plugin_modules;parse_command_line;wire_program;read_ini_settings;read_tables;"
            "create_gdi_resources;allocate_thread_buffers;main_window;message_loop_end;freed;");
  EXPECT_TRUE(is_iconic(g_main_window));  // batch mode: minimized
  EXPECT_EQ(g_window_ready, 1);
  EXPECT_EQ(g_mouse_popup_menu, nullptr);
}

TEST_F(BatchJobTest, MissingProgramLeavesOneLogLineAndEnds) {
  g_run_command_hook = record_run;
  int code = win_main(nullptr, "-X6 nope.nc", 1);
  EXPECT_EQ(code, BATCH_EXIT_NC);
  EXPECT_TRUE(g_sent_runs.empty());
  std::string log = read_all("voxmil.log");
  // time stamp, full-width colon, the program as named, the message
  std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}(：|\x81\x46).* - (The NC data does not exist\.|NCデータが存在しません)\r?\n$)");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
}

// The stamp is the local time of the moment the line was written: read
// against the clock in a zone whose offset moves the hour and the minute
// away from UTC, every field must be that of a second the job ran in.
TEST_F(BatchJobTest, LogLineStampIsTheLocalTimeOfTheJob) {
  const char* old_tz = getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  setenv("TZ", "XNT-5:45", 1);
  tzset();
  auto stamp_of = [](time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text);
  };
  const time_t before = time(nullptr);
  const int code = win_main(nullptr, "-X6 nope.nc", 1);
  const time_t after = time(nullptr);
  std::vector<std::string> seconds;
  for (time_t t = before; t <= after; ++t) seconds.push_back(stamp_of(t));
  if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(code, BATCH_EXIT_NC);
  const std::string log = read_all("voxmil.log");
  ASSERT_GE(log.size(), 19u) << log;
  const std::string stamp = log.substr(0, 19);
  bool matched = false;
  std::string expected;
  for (const std::string& second : seconds) {
    expected += second + " ";
    matched = matched || stamp == second;
  }
  EXPECT_TRUE(matched) << "stamp " << stamp << ", the job ran at " << expected;
  EXPECT_EQ(log.compare(19, 3, "\xEF\xBC\x9A"), 0) << log;
}

TEST_F(BatchJobTest, EscapeStoppedRunAndQuitJobExitsWithMinusOne) {
  g_run_command_hook = escape_stopped_run;
  EXPECT_EQ(win_main(nullptr, "-X7 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), -1);
  ASSERT_EQ(g_sent_runs.size(), 1u);
  EXPECT_EQ(g_sent_runs[0], static_cast<uint32_t>(CMD_RUN_OPTIMIZE));
}

TEST_F(BatchJobTest, RunCommandFollowsModeAndSuffix) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"-X2 prog", CMD_RUN_CUT},        {"-X3 prog", CMD_RUN_SKIP},
      {"-X3f prog", CMD_FAST_RUN_SKIP}, {"-X4f prog", CMD_FAST_RUN_RESULT},
      {"-X5 prog", CMD_RUN_RESULT},
  };
  for (const auto& c : cases) {
    reset_all();
    g_run_command_hook = record_run;
    std::string line = std::string(c.first) + " -D(10,10,5,0,0,0)";
    line.replace(line.find("prog"), 4, "nc/default_mill.nc");
    win_main(nullptr, line.c_str(), 1);
    ASSERT_EQ(g_sent_runs.size(), 1u) << line;
    EXPECT_EQ(g_sent_runs[0], c.second) << line;
  }
}

TEST_F(BatchJobTest, ConversionLoadsAndSavesInAnotherFormat) {
  ASSERT_EQ(win_main(nullptr, "-X6 -D(20,10,5,0,0,0) -O block.dmf nc/default_mill.nc", 1), 0);
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-D block.dmf -O block.stl", 1), 0);
  std::string stl = read_all("block.stl");
  EXPECT_EQ(stl.compare(0, 5, "solid"), 0);
  EXPECT_EQ(read_all("voxmil.ini"), ini_before_);
  // And back: an STL work is imported and saved as a work file.
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-D block.stl -O back.dmf", 1), 0);
  EXPECT_EQ(read_all("back.dmf").compare(0, 6, "VOXMIL"), 0);
}

TEST_F(BatchJobTest, EditJobWithMissingWorkEndsWithoutSaving) {
  ASSERT_EQ(win_main(nullptr, "-D w.dmf -XR2 -O w2.dmf", 1), BATCH_EXIT_WORK_LOAD);
  EXPECT_FALSE(exists("w2.dmf"));
  std::string log = read_all("voxmil.log");
  EXPECT_NE(log.find("w.dmf"), std::string::npos);
}

TEST_F(BatchJobTest, RealRunCutsTheBlockAndLeavesOneLogLine) {
  ASSERT_EQ(win_main(nullptr,
                     "-X6 -D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -O cut.dmf -W cut.png "
                     "nc/siemens_contour.nc",
                     1),
            0);
  // A cut work is stored cell by cell; an uncut block is a short record.
  EXPECT_GT(read_all("cut.dmf").size(), 10000u);
  ASSERT_TRUE(exists("cut.png"));
  // The run's entry with the program's path, closed by one line end.
  std::string log = read_all("voxmil.log");
  std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}(：|\x81\x46)nc/siemens_contour\.nc[^\n]*\n$)");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
}

}  // namespace

namespace {

LResult close_during_run(WindowHandle window, uint32_t id, LParam) {
  g_sent_runs.push_back(id);
  // The user closes the window while the run pumps messages.
  send_message(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(is_window(window));  // not destroyed under the run
  return 0;
}

TEST_F(BatchJobTest, CloseDuringARunWaitsForTheRunToReturn) {
  g_run_command_hook = close_during_run;
  EXPECT_EQ(win_main(nullptr, "-X2 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  ASSERT_EQ(g_sent_runs.size(), 1u);
  EXPECT_FALSE(is_window(g_main_window));  // closed once the run returned
}

}  // namespace

namespace {

TEST_F(BatchJobTest, JobWithoutAWorkGetsABlockFittingTheProgram) {
  g_run_command_hook = record_run;
  ASSERT_EQ(win_main(nullptr, "-X6 -C nc/siemens_contour.ctl -O fit.dmf nc/siemens_contour.nc", 1), 0);
  ASSERT_EQ(g_sent_runs.size(), 1u);
  EXPECT_EQ(read_all("fit.dmf").compare(0, 6, "VOXMIL"), 0);
}

}  // namespace

namespace {

// A new block made over the layers of an earlier work of the same size shows
// none of that work's attribute bytes or NC lines.
TEST(NewBlockTest, StartsWithoutTheFormerWorksMarks) {
  reset_work_grid();
  g_work_box = WorkBox{0, 0, -10, 20, 10, 0};
  g_settings.define.pitch_work = 1.0;
  g_command_line.work_given = 1;
  g_command_line.work_box_given = 1;
  load_work_command(nullptr, 0);
  WorkGrid& g = g_work_grid;
  ASSERT_TRUE(g.allocated);
  const uint8_t* first_layer = g.attr;
  for (size_t i = 0; i < g.cell_count; ++i) {
    g.attr[i] = 0xFF;
    if (g.nc_line) g.nc_line[i] = 77;
  }
  g_command_line.work_box_given = 1;
  load_work_command(nullptr, 0);
  ASSERT_EQ(g.attr, first_layer);  // the same layer was reused
  for (size_t i = 0; i < g.cell_count; ++i) {
    ASSERT_EQ(g.attr[i], 0) << i;
    if (g.nc_line) { ASSERT_EQ(g.nc_line[i], 0) << i; }
  }
  g_command_line.work_given = 0;
  reset_work_grid();
}

TEST_F(BatchJobTest, WithoutADisplayOnlyJobsThatEndByThemselvesStart) {
  // As the program is started from a shell without a desktop.
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  struct Case {
    std::vector<std::string> args;
    int code;
    bool report;  // the verify report written
  } cases[] = {
      {{"-V5", "nc/siemens_contour.nc", "-C", "nc/siemens_contour.ctl"}, 0, true},
      {{"-X2", "-V5", "nc/siemens_contour.nc", "-C", "nc/siemens_contour.ctl"}, 1, false},
      {{"nc/siemens_contour.nc"}, 1, false},
  };
  for (Case& c : cases) {
    reset_all();
    std::remove("verify.txt");
    std::vector<char*> argv = {const_cast<char*>("voxmil")};
    std::string line;
    for (std::string& a : c.args) {
      argv.push_back(a.data());
      line += (line.empty() ? "" : " ") + a;
    }
    argv.push_back(nullptr);
    set_process_arguments(static_cast<int>(argv.size()) - 1, argv.data());
    const int code = win_main(nullptr, line.c_str(), 1);
    set_process_arguments(0, nullptr);
    EXPECT_EQ(code, c.code) << line;
    EXPECT_EQ(exists("verify.txt"), c.report) << line;
  }
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(BatchJobTest, AShortcutOnTheCommandLineNamesItsTarget) {
  // Made on the other system beside the programs: its relative path leads here.
  const std::vector<uint8_t> link = shell_link_builder::make_link({"", u"", u"nc\\default_mill.nc"});
  std::ofstream("mill.lnk", std::ios::binary).write(reinterpret_cast<const char*>(link.data()), link.size());
  g_run_command_hook = record_run;
  EXPECT_EQ(win_main(nullptr, "-X6 -D(60,40,20,0,0,0) mill.lnk", 1), 0);
  EXPECT_EQ(g_nc_path, "nc/default_mill.nc");
  EXPECT_EQ(g_sent_runs.size(), 1u);
}

TEST_F(BatchJobTest, ShortcutsWithADescriptionOrLeadingToShortcutsEndTheJob) {
  using shell_link_builder::make_link;
  struct Link {
    const char* file;
    shell_link_builder::LinkParts parts;
  };
  struct Case {
    const char* what;
    std::vector<Link> links;  // the first is on the command line
    const char* nc;           // the program the job cuts, or empty when none
  } cases[] = {
      {"a description before the path", {{"mill.lnk", {"", u"", u"nc\\default_mill.nc", u"Mill the block"}}},
       "nc/default_mill.nc"},
      // Japanese: the description's length counts characters of two bytes each.
      {"a description in Japanese",
       {{"mill.lnk", {"", u"", u"nc\\default_mill.nc", u"\u90E8\u54C1\u3092\u524A\u308B\u30D7\u30ED\u30B0\u30E9\u30E0"}}},
       "nc/default_mill.nc"},
      {"a link to itself", {{"self.lnk", {"", u"", u"self.lnk"}}}, ""},
      {"a link to another link",
       {{"first.lnk", {"", u"", u"second.lnk", u"first"}}, {"second.lnk", {"", u"", u"nc\\default_mill.nc"}}},
       ""},
      {"two links leading to each other",
       {{"ping.lnk", {"", u"", u"pong.lnk"}}, {"pong.lnk", {"", u"", u"ping.lnk"}}},
       ""},
  };
  for (const Case& c : cases) {
    reset_all();
    for (const Link& l : c.links) {
      const std::vector<uint8_t> bytes = make_link(l.parts);
      std::ofstream(l.file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    g_run_command_hook = record_run;
    const std::string line = std::string("-X6 -D(60,40,20,0,0,0) ") + c.links[0].file;
    win_main(nullptr, line.c_str(), 1);
    EXPECT_EQ(g_nc_path, c.nc) << c.what;
    EXPECT_EQ(g_sent_runs.size(), *c.nc ? 1u : 0u) << c.what;
    for (const Link& l : c.links) std::remove(l.file);
  }
}


// Every bundled program, with the table beside it, cuts the block the README
// names without an alarm: the batch log holds its line alone and the verify
// report a removed volume above zero. One program a test (a fresh program
// each, as each run of the README starts one).
const char* const kSamplePrograms[] = {"default_mill", "default_named_call", "default_radius_comp", "heidenhain_iso",
                                       "osp_sub",      "osp_turret",         "siemens_contour",     "sub_slot"};

class SampleProgramTest : public BatchJobTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleProgramTest, CutsTheBlockWithItsOwnTable) {
  const std::string name = GetParam();
  const std::string nc = "nc/" + name + ".nc", ctl = "nc/" + name + ".ctl";
  ASSERT_TRUE(exists(ctl)) << name << " has no table";
  const std::string line = "-X6 -D(150,100,0,-50,-50,-20) -C " + ctl + " -VA " + nc;
  EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0);
  std::smatch m;
  const std::string report = read_all("verify.txt");
  ASSERT_TRUE(std::regex_search(report, m, std::regex("Removed volume: *([0-9.]+) mm3"))) << report;
  EXPECT_GT(std::stod(m[1].str()), 0.0) << "cuts nothing";
  const std::string log = read_all("voxmil.log");
  EXPECT_NE(log.find(nc), std::string::npos) << log;
  EXPECT_EQ(log.find(" - "), std::string::npos) << log;
}

// Without a work the job fits a block to the program with the sample INI's
// margins: a program that cuts at one depth, or along the block's edge,
// still removes stock from it.
TEST_P(SampleProgramTest, CutsTheBlockFittedToIt) {
  const std::string name = GetParam();
  const std::string line = "-X6 -C nc/" + name + ".ctl -VA nc/" + name + ".nc";
  EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0);
  std::smatch m;
  const std::string report = read_all("verify.txt");
  ASSERT_TRUE(std::regex_search(report, m, std::regex("Removed volume: *([0-9.]+) mm3"))) << report;
  EXPECT_GT(std::stod(m[1].str()), 0.0) << "cuts nothing";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleProgramTest, ::testing::ValuesIn(kSamplePrograms));

// The table above is every program of the folder, and the copy that key X
// starts runs a program and a table that are there.
TEST_F(BatchJobTest, TheSampleTableHoldsEveryProgramAndKeyXNamesOne) {
  std::vector<std::string> programs;
  for (const auto& e : std::filesystem::directory_iterator("nc"))
    if (e.path().extension() == ".nc") programs.push_back(e.path().stem().string());
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, std::vector<std::string>(std::begin(kSamplePrograms), std::end(kSamplePrograms)));
  read_ini_settings();
  std::istringstream words(g_settings.exec_self.exec_option);
  std::vector<std::string> option;
  for (std::string w; words >> w;) option.push_back(w);
  ASSERT_GE(option.size(), 2u) << g_settings.exec_self.exec_option;
  EXPECT_TRUE(exists(option.back())) << g_settings.exec_self.exec_option;
  const auto table = std::find(option.begin(), option.end(), "/C");
  ASSERT_TRUE(table != option.end() && table + 1 != option.end()) << g_settings.exec_self.exec_option;
  EXPECT_TRUE(exists(*(table + 1))) << g_settings.exec_self.exec_option;
}

}  // namespace

namespace {

// The job's verify report of a program with and without an S word, in both
// languages: a program that never names a speed is said to have none, not
// given the gathering's start value as one.
TEST_F(BatchJobTest, VerifyReportSaysWhenNoSpindleSpeedWasGiven) {
  struct Case {
    const char* program;
    bool english;
    const char* spindle;  // the report's line
  };
  const Case cases[] = {{"siemens_contour", true, "Spindle       : NO"},
                        {"siemens_contour", false, "Spindle       : なし"},
                        {"default_mill", true, "Spindle       :     8000"},
                        {"default_mill", false, "Spindle       :     8000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.english ? " in English" : " in Japanese"));
    reset_all();
    g_language_english = 0;  // as a fresh process starts
    std::filesystem::remove("voxmil.mes");
    if (c.english) std::filesystem::copy_file("lang/voxmil.mes", "voxmil.mes");
    const std::string line = std::string("-X6 -D(150,100,0,-50,-50,-20) -C nc/") + c.program + ".ctl -VA nc/" +
                             c.program + ".nc";
    ASSERT_EQ(win_main(nullptr, line.c_str(), 1), 0);
    const std::string report = read_all("verify.txt");
    const size_t at = report.find("Spindle       :");
    ASSERT_NE(at, std::string::npos) << report;
    std::string got = report.substr(at, report.find('\n', at) - at);
    if (!got.empty() && got.back() == '\r') got.pop_back();
    EXPECT_EQ(got, c.spindle);
  }
}

// The part of a verify report from its first line starting with `from` to
// the line starting with `to`.
std::string report_part(const std::string& report, const std::string& from, const std::string& to) {
  const size_t a = report.find(from);
  const size_t b = report.find(to, a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos) return "(no " + from + " in)\n" + report;
  return report.substr(a, b - a);
}

// A report after the run checks the program from the machine as the run
// began, as a report alone does: on a WAIT2 changer, where the run leaves
// another tool in the spindle and another waiting, its tool slots are those
// of the report made on its own.
TEST_F(BatchJobTest, AReportAfterTheRunChecksFromTheToolsTheRunBeganWith) {
  std::string mtl = std::regex_replace(read_all("pemba.mtl"), std::regex("ATC TYPE=WAIT"), "ATC TYPE=WAIT2");
  ASSERT_NE(mtl.find("ATC TYPE=WAIT2"), std::string::npos);
  std::ofstream("wait2.mtl", std::ios::binary) << mtl;
  std::ofstream("change.nc", std::ios::binary)
      << "%\nG90 G54 G17 G40 G49 G80\nT2 M06\nG00 X0 Y0 Z10.\nG01 Z-1. F300\nX20.\nG00 Z10.\nT3 M06\n"
         "G01 Z-1.\nY20.\nG00 Z10.\nM30\n%\n";
  ASSERT_EQ(win_main(nullptr, "-V6 -D(40,30,0,-10,-15,-10) -M wait2.mtl -C nc/default_mill.ctl change.nc", 1), 0);
  const std::string alone = read_all("verify.txt");
  std::remove("verify.txt");
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-X6 -VA -D(40,30,0,-10,-15,-10) -M wait2.mtl -C nc/default_mill.ctl change.nc", 1), 0);
  const std::string after = read_all("verify.txt");
  const std::string slots = report_part(alone, "--- Per tool ---", "--- Extents");
  EXPECT_NE(slots.find("T01"), std::string::npos) << alone;
  EXPECT_EQ(report_part(after, "--- Per tool ---", "--- Extents"), slots);
}

// A G10 of the program writes the work offsets the run goes on with; the
// report after the run checks the program from the offsets it began with,
// so its paths and extents are those of a report alone.
TEST_F(BatchJobTest, AReportAfterTheRunChecksFromTheOffsetsTheRunBeganWith) {
  std::ofstream("g10.nc", std::ios::binary)
      << "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y0 Z10.\nG10 L2 P1 X1.5 Y1.5 Z0\nG00 X20. Y10.\n"
         "G01 Z-1. F300\nX30.\nG00 Z10.\nM30\n%\n";
  ASSERT_EQ(win_main(nullptr, "-V6 -D(40,30,0,-10,-15,-10) -C nc/default_mill.ctl g10.nc", 1), 0);
  const std::string alone = read_all("verify.txt");
  std::remove("verify.txt");
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-X6 -VA -D(40,30,0,-10,-15,-10) -C nc/default_mill.ctl g10.nc", 1), 0);
  const std::string after = read_all("verify.txt");
  const std::string checked = report_part(alone, "--- Path lengths", "--- Feeds and speed");
  EXPECT_NE(checked.find("min X    0.000 Y    0.000"), std::string::npos) << alone;
  EXPECT_EQ(report_part(after, "--- Path lengths", "--- Feeds and speed"), checked);
}

// A run that pauses at a stop block (-X4 with the sample table's STOP
// OPTION=NORMAL) returns before the program's end: the report asked for
// after it is written once the user has let the run go on to its end.
LResult pause_then_go_on(WindowHandle window, uint32_t id, LParam) {
  g_sent_runs.push_back(id);
  run_command(window, static_cast<int32_t>(id));
  if (g_run_paused) {
    EXPECT_FALSE(exists("verify.txt")) << "written before the run ended";
    go_key_pressed(window);  // what the G key does: the run's command is posted again
  } else {
    post_message(window, WM_COMMAND, CMD_EXIT, 0);
  }
  return 0;
}

TEST_F(BatchJobTest, AReportAfterARunThatPausedIsWrittenWhenTheRunEnds) {
  std::ofstream("stop.nc", std::ios::binary)
      << "%\nG90 G17 G00 X0 Y0 Z10.\nG01 Z-1. F300.\nX40. F1200.\nM00\nY20.\nG00 Z10.\nM30\n%\n";
  // A job that stays open for its user, in a process of its own: a program
  // start is one job.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_run_command_hook = pause_then_go_on;
        const int code = win_main(nullptr, "-X4n -VA -D(60,40,0,-10,-10,-10) stop.nc", 1);
        // The run, and its resumption after the pause; then the report.
        const bool ok = code == 0 && g_sent_runs.size() == 2 && read_all("verify.txt").find("stop.nc") != std::string::npos;
        std::fprintf(stderr, "runs %zu, report %s\n", g_sent_runs.size(), exists("verify.txt") ? "written" : "missing");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "runs 2, report written");
}

}  // namespace

// The tool offsets the same way: a G10 L10 after the program's first G43
// writes the length the run goes on with; the report after the run checks
// the first cut with the length the run began with, as a report alone does.
TEST_F(BatchJobTest, AReportAfterTheRunChecksFromTheToolOffsetsTheRunBeganWith) {
  std::ofstream("lengths.ctl", std::ios::binary) << read_all("nc/default_mill.ctl") << "\nMEMORY H01= 5.0\n";
  std::ofstream("g10.nc", std::ios::binary)
      << "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y0\nG43 H01 Z10.\nG00 X20. Y10.\nG01 Z-1. F300\nX30.\n"
         "G00 Z10.\nG10 L10 P1 R2.\nG43 H01 Z10.\nG00 X20. Y0\nG01 Z-1.\nX30.\nG00 Z10.\nM30\n%\n";
  ASSERT_EQ(win_main(nullptr, "-V6 -D(40,30,0,-10,-15,-10) -C lengths.ctl g10.nc", 1), 0);
  const std::string alone = read_all("verify.txt");
  std::remove("verify.txt");
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-X6 -VA -D(40,30,0,-10,-15,-10) -C lengths.ctl g10.nc", 1), 0);
  const std::string after = read_all("verify.txt");
  const std::string checked = report_part(alone, "--- Path lengths", "--- Feeds and speed");
  EXPECT_EQ(report_part(after, "--- Path lengths", "--- Feeds and speed"), checked) << alone << after;
  EXPECT_EQ(report_part(after, "--- Extents", "---"), report_part(alone, "--- Extents", "---")) << alone << after;
}
