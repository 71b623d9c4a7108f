// Verify report: placeholders, the fixed report, naming and the safe write.
#include "ncout/verify_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/message_file.h"
#include "hostile_sources.h"
#include "platform/files.h"
#include "platform/program_state.h"
#include "records/check_modes.h"
#include "nc/check_run.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "platform/message_box.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/tool_table.h"
#include "tables/machine_table.h"

namespace {

// Binary mode keeps the CR LF pairs as they are stored, so a test can compare line ends. A file
// that cannot be opened reads as an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The report is made from global tables and settings, so SetUp puts those it names back to their
// start values before a test. g_tool_table, g_nc_path and g_program_dir are not assigned here; a
// test that depends on them sets them itself.
class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    g_check_modes = CheckModes{};
    g_machine = MachineTable{};
    g_controller = ControllerTable{};
    std::memset(g_work_offsets, 0, sizeof g_work_offsets);
    reset_check_result();
    g_open_report_with_shell = nullptr;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/verify_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    // With the slash in place the tests append bare file names to dir_.
    dir_ += "/";
    // The string is allocated by the C library and belongs to the fixture until TearDown frees it.
    old_cwd_ = get_current_dir_name();
  }
  void TearDown() override {
    // Some tests change into dir_, so the old folder is entered again before dir_ is deleted.
    if (chdir(old_cwd_) != 0) {
    }
    free(old_cwd_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  // Expands one template line into memory and returns the exact bytes, padding and newline
  // included.
  std::string expand(const char* line) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    expand_verify_line(f, line);
    // buf and size are dependable only after the stream is flushed or closed, so this must come
    // before the string is built. The buffer then has to be freed by the caller.
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
  }
  std::string dir_;
  char* old_cwd_ = nullptr;
};

TEST_F(VerifyTest, PlaceholderTable) {
  CheckRunResult& r = g_check_result;
  // $TIM shows the sum as a clock time: 125.4 + 3600.0 is 3725 whole seconds, which is 01:02:05.
  r.time1 = 125.4;
  r.time2 = 3600.0;
  // Lengths are rounded: 10.5 prints as 11, 200.2 as 200, and their sum 210.7 as 211.
  r.len1 = 10.5;
  r.len2 = 200.2;
  r.max[0] = 12.5;
  r.min[2] = -3.25;
  r.max2[1] = 7.0;
  // Speed and feed lose their fraction instead of being rounded: 12000.9 prints as 12000 and 800.7
  // as 800.
  r.maxs = 12000.9;
  r.maxf = 800.7;
  r.line_count = 42;
  // Row 0 is what $EXOFS prints, row 1 is $G54 and row 12 is $WK12. Row 0 also enters $MAXXE: 12.5
  // - 2.0 gives 10.500.
  g_work_offsets[0][0] = 2.0;
  g_work_offsets[1][1] = -5.0;
  g_work_offsets[12][2] = 1.5;
  // The index is the code number, printed with two digits, so these two flags give 01,12.
  g_code_used_d[1] = g_code_used_d[12] = 1;
  g_code_used_g[54] = g_code_used_g[1] = 1;
  const struct {
    const char* line;
    const char* out;
  } cases[] = {
      {"Time $TIM\n", "Time  01:02:05\n"},
      {"$TIME2$TIME1\n", "   3600    125\n"},
      {"$TIMX\n", " 01:02:05X\n"},
      {"$LEN $LEN1 $LEN2\n", "    211      11     200\n"},
      {"$DCODE|$HCODE\n", "01,12|None\n"},
      {"$MAXX|$MAXXE|$MINZ|$MAXY2\n", "   12.500|   10.500|   -3.250|    7.000\n"},
      {"$MAXS $MAXF $MINF\n", "   12000     800 9999999\n"},
      {"$LINES\n", "      42\n"},
      {"$G54 next\n", "(    0.000,   -5.000,    0.000)next\n"},
      {"$WK12\n", "(    0.000,    0.000,    1.500)\n"},
      {"$EXOFS\n", "(    2.000,    0.000,    0.000)\n"},
      {"$EXOFS;;tail\n", "(    2.000,    0.000,    0.000)tail\n"},
      {"a $? b\n", "a  b\n"},
      {"no dollar here\n", "no dollar here\n"},
      {"$RAPIDFEEDRATE $RAPIDFX\n", "NO   10000\n"},
      {"at end $TIME", "at end    3725\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.line), c.out) << c.line;
  // $GCODEW takes the work systems out of a later $GCODE.
  EXPECT_EQ(expand("$GCODEW $GCODE\n"), "54 01\n");
  // The expansion above took 54 out of the used codes, so it is flagged again below. In this
  // dialect the expected text is that of $GCODE followed by a plain W.
  g_controller.dialect = DIALECT_OSP;
  g_code_used_g[54] = 1;
  EXPECT_EQ(expand("$GCODEW\n"), "01,54W\n");
}

// The tables the report names: one that could not be read is said to be so,
// not named as if the check had used it.
TEST_F(VerifyTest, TablesNotReadAreNamedAsSuch) {
  // The fixture does not reset the tool table, so its path and status are saved here and put back
  // at the end.
  const std::string ttl_path = g_tool_table.path;
  const int32_t ttl_status = g_tool_table.status;
  g_tool_table.path = "atc.ttl";
  // A status of 1 prints the bare path, while both -1 and 0 add the note that the table could not
  // be read.
  g_tool_table.status = 1;
  g_controller.path = "gone.ctl";
  g_controller.status = -1;
  g_machine.path = "told.mtl";
  g_machine.status = 0;  // missing, and told once already
  EXPECT_EQ(expand("$TTL|$CTL|$MTL\n"), "atc.ttl|gone.ctl（読み込めませんでした）|told.mtl（読み込めませんでした）\n");
  g_tool_table.path = ttl_path;
  g_tool_table.status = ttl_status;
}

TEST_F(VerifyTest, CodeListsAndHms) {
  // Hours have at least two digits and do not wrap: 359999 s is 99:59:59, and one second more
  // needs three digits.
  const struct {
    int32_t seconds;
    const char* out;
  } hms[] = {{0, " 00:00:00"}, {3725, " 01:02:05"}, {359999, " 99:59:59"}, {360000, " 100:00:00"}};
  for (const auto& c : hms) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    write_hms(f, c.seconds);
    fclose(f);
    EXPECT_EQ(std::string(buf, size), c.out);
    free(buf);
  }
}

TEST_F(VerifyTest, NamingFixedAndAuto) {
  OutputDataSettings& o = g_settings.output_data;
  o.target_verify_dir = "/out";
  o.verify_suffix = "txt";
  // Mode 1 gives the fixed name verify plus the suffix, inside the target folder.
  o.naming_mode_verify = 1;
  EXPECT_EQ(make_verify_file_name(), "/out/verify.txt");
  // Mode 2 builds the name from the NC path and stays in that file's folder, so /out no longer
  // appears.
  o.naming_mode_verify = 2;
  // Only a dot after the last separator starts an extension: a.b.nc loses .nc alone, and the dot
  // in the folder nc.d is left as it is. A backslash counts as a separator too.
  const struct {
    const char* nc;
    const char* out;
  } cases[] = {{"/nc/part.nc", "/nc/part_verify.txt"},
               {"/nc/a.b.nc", "/nc/a.b_verify.txt"},
               {"/nc.d/part", "/nc.d/part_verify.txt"},
               {"C:\\nc.d\\part", "C:\\nc.d\\part_verify.txt"}};
  for (const auto& c : cases) {
    g_nc_path = c.nc;
    EXPECT_EQ(make_verify_file_name(), c.out);
  }
}

TEST_F(VerifyTest, TemplateFromCurrentFolderWrittenAndAppended) {
  // The template is looked up by name in the current folder, so the test has to move there first.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::ofstream(dir_ + "verify_form.def") << "Lines:$LINES\nplain\n";
  // This folder does not exist yet; the write has to create it.
  g_settings.output_data.target_verify_dir = dir_ + "reports";
  g_check_result.line_count = 7;
  write_verify_report(nullptr, 1);
  const std::string path = dir_ + "reports/verify.txt";
  EXPECT_EQ(read_all(path), "Lines:       7\r\nplain\r\n");
  // With mode 1 the second report goes behind the first, so the text for 7 must still be there
  // before the one for 8.
  g_settings.output_data.create_mode_verify = 1;
  g_check_result.line_count = 8;
  write_verify_report(nullptr, 1);
  EXPECT_EQ(read_all(path), "Lines:       7\r\nplain\r\nLines:       8\r\nplain\r\n");
  EXPECT_FALSE(std::ifstream(path + ".tmp").good());
}

TEST_F(VerifyTest, FixedReportWithoutTemplate) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Neither the current folder nor this one, which does not exist, holds a template, and that
  // leads to the fixed report.
  g_program_dir = dir_ + "nowhere";
  g_settings.output_data.target_verify_dir = dir_;
  g_nc_path = "/nc/p.nc";
  g_check_result.len1 = 10.4;
  g_check_result.len2 = 20.5;
  // 1.5 and 2.5 add up to 4, yet 5 is expected, as when each is rounded to whole seconds first: 2
  // + 3.
  g_check_result.time1 = 1.5;
  g_check_result.time2 = 2.5;
  // Only X gets a range. Y keeps its start value, which is why -9999999.000 is expected for it
  // below.
  g_check_result.max[0] = 1;
  g_check_result.min[0] = -1;
  write_verify_report(nullptr, 1);
  const std::string text = read_all(dir_ + "verify.txt");
  const std::string en = "Time:      5\r\n";
  if (g_language_english) {
    EXPECT_NE(text.find("<<< \"/nc/p.nc\" Cutting Information >>>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Length of Rapid Path:     10\r\n"), std::string::npos);
    EXPECT_NE(text.find("Length of Feed Path:     21\r\n"), std::string::npos);
    EXPECT_NE(text.find(en), std::string::npos);
  } else {
    EXPECT_NE(text.find("全加工時間:      5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("早送り長さ:     10\r\n"), std::string::npos);
  }
  EXPECT_NE(text.find("X:    1.000 ,Y:-9999999.000"), std::string::npos) << text;
}

// A template that is no regular file is as missing: the one in the program's
// folder, or the fixed report, is written, and nothing blocks. One beyond
// the text readers' size is refused with a message and no report is made.
TEST_F(VerifyTest, TemplateThatIsNoTextFile) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "program").c_str(), 0700), 0);
  std::ofstream(dir_ + "program/verify_form.def") << "from the program folder\n";
  g_program_dir = dir_ + "program";
  g_settings.output_data.target_verify_dir = dir_;
  // The refusal message is compared in English, so the language is set here and put back at the
  // end.
  g_language_english = 1;
  hostile::EndlessPipe pipe;
  struct Case {
    const char* kind;
    const char* report;  // null: no report, a message
  } cases[] = {
      {"device", "from the program folder\r\n"}, {"fifo", "from the program folder\r\n"},
      {"folder", "from the program folder\r\n"}, {"pipe", "from the program folder\r\n"},
      {"large", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A report left by the previous case could otherwise pass for the one this case should write.
    std::remove((dir_ + "verify.txt").c_str());
    const std::string form = dir_ + "verify_form.def";
    // The previous case may have left a folder under this name, which remove_all deletes along
    // with its content.
    std::filesystem::remove_all(form);
    if (std::string(c.kind) == "large") {
      // Truncating an empty file upwards gives it a size one byte over the limit without writing
      // 64 MiB of data.
      std::ofstream(form) << "";
      ASSERT_EQ(truncate(form.c_str(), TEXT_FILE_MAX_BYTES + 1), 0);
    } else if (std::string(c.kind) == "pipe") {
      ASSERT_EQ(symlink(pipe.path().c_str(), form.c_str()), 0);
    } else {
      ASSERT_EQ(hostile::make_source(c.kind, form, pipe), form);
    }
    clear_message_box_log();
    {
      // The inner scope ends the watchdog right after the write, so it does not cover the checks.
      hostile::Watchdog watchdog(std::string("verify template from a ") + c.kind);
      write_verify_report(nullptr, 1);
    }
    if (c.report) {
      EXPECT_EQ(read_all(dir_ + "verify.txt"), c.report);
      EXPECT_TRUE(message_box_log().empty());
    } else {
      EXPECT_FALSE(std::ifstream(dir_ + "verify.txt").good());
      ASSERT_EQ(message_box_log().size(), 1u);
      EXPECT_NE(message_box_log()[0].text.find("The file is larger than 67108864 bytes"), std::string::npos);
    }
  }
  g_language_english = 0;
  std::filesystem::remove_all(dir_ + "verify_form.def");
}

TEST_F(VerifyTest, FailedWriteKeepsTheOldReport) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::ofstream(dir_ + "verify_form.def") << "a new report that is longer than the limit\n";
  std::ofstream(dir_ + "verify.txt") << "old report";
  g_settings.output_data.target_verify_dir = dir_;
  clear_message_box_log();
  // The file system takes 8 bytes of any file: the write fails midway.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
  // that the code can handle.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; with the hard limit unchanged the old value can be set again.
  struct rlimit lim = {8, old_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  write_verify_report(nullptr, 1);
  // The limit holds for the whole process, so it is lifted before the checks, which may themselves
  // write output.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read_all(dir_ + "verify.txt"), "old report");
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].caption, dir_ + "verify.txt");
  // Nothing is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // the template and the report
}

}  // namespace

namespace {

TEST_F(VerifyTest, SampleTemplateLeavesNoPlaceholder) {
  std::ifstream in(std::string(VOXMIL_SAMPLES) + "/verify_form.def");
  ASSERT_TRUE(in.good());
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    // getline drops the newline, which is put back so that the line has the form used in the other
    // tests.
    const std::string out = expand((line + "\n").c_str());
    EXPECT_EQ(out.find('$'), std::string::npos) << line;
    lines++;
  }
  // An empty or nearly empty sample would pass the loop without testing much.
  EXPECT_GT(lines, 10);
}

}  // namespace
