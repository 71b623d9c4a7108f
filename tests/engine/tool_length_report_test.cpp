// The tool-length report's lines and file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/message_file.h"
#include "common/file_helpers.h"
#include "engine/tool_length_report.h"
#include "engine_fixture.h"
#include "nc/nc_input.h"

using namespace enginetest;

namespace {

// Checks the wording of a tool-length report line and the file that collects such lines. The tests
// fill the global tool, check modes and measured needs, then either compare the formatted line
// directly or open, write and close a report and read it back from disk. Since all inputs are
// globals, the fixture sets a known tool, language and run mode before each test and puts shared
// state back afterwards. In the file tests order matters: a tool is marked as having run only once
// the report is open, and the file is closed before it is read.
class ToolLengthReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    reset_tool_length_report();
    g_language_english = 1;
    g_run_mode = 1;
    g_settings.define.length_type = 2;
    g_current_tool = CurrentTool();
    g_current_tool.tool.shape = TOOL_FLAT;
    g_current_tool.tool.name = std::string("FLAT6");
    g_spindle_tool = 3;
    g_tool_length_needs = ToolLengthNeeds();
    // A line is written to the file only for a tool that ran; the formatting tests call the
    // formatter directly.
    g_tool_length_needs.tool_ran = 1;
  }
  void TearDown() override {
    reset_tool_length_report();
    // The language decides labels, encoding and file names, so a test that switched to Japanese
    // must not leave it set for the next.
    g_language_english = 1;
    g_run_mode = 0;
    reset_check_modes();
  }
};

// Lengths are printed 1 mm above the measured need: under_neck 4.5 and lt 2.25 give Lu 5.500 and
// Lt 3.250, and a flute need of 12.5 gives 13.500. Tip width and centre height are printed as
// measured, 1.25 staying 1.250. A negative lt prints NG instead of a number, and a temporary tool
// prints TMP in place of its T number.
TEST_F(ToolLengthReportTest, LinesByCheckToolAndStopReason) {
  struct Case {
    const char* name;
    int32_t arbor, height, chip;
    int32_t shape, length_type, arbor_defined, temporary;
    double stick_out, under_neck, lt, flute, tip_w, centre_h;
    // An operator stop outranks the alarm: the "operator" case also passes alarm 7, which alone
    // would read Over Load.
    int32_t operator_stop, alarm;
    const char* line;
  };
  const Case cases[] = {
      {"no arbor, LENGTH2", 1, 0, 0, TOOL_FLAT, 2, 0, 0, 0, 4.5, 2.25, 0, 0, 0, 0, 0,
       "T03:FLAT6:ARBOR not defined :Lu=  5.500 or Lt=  3.250\n"},
      {"LENGTH3 taper cuts", 1, 0, 0, TOOL_FLAT, 3, 1, 0, 7.0, 4.0, -1.0, 0, 0, 0, 0, 0,
       "T03:FLAT6:Length=   8.000:Lu=  5.000 or Lt= NG\n"},
      {"LENGTH1 with arbor", 1, 0, 0, TOOL_FLAT, 1, 1, 0, 2.0, 0, 0, 0, 0, 0, 0, 0, "T03:FLAT6:Length=   3.000\n"},
      {"height", 0, 1, 0, TOOL_FLAT, 0, 0, 0, 0, 0, 0, 12.5, 0, 0, 0, 0, "T03:FLAT6:Height=  13.500\n"},
      {"chip ball", 0, 0, 1, TOOL_BALL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "T03:FLAT6:NOT VERTICAL \n"},
      {"chip vertical", 0, 0, 1, TOOL_VERTICAL, 0, 0, 0, 0, 0, 0, 0, 1.25, 0, 0, 0, "T03:FLAT6:TipW=   1.250\n"},
      {"chip radius mill", 0, 0, 1, TOOL_RADIUS, 0, 0, 1, 0, 0, 0, 0, 0, 0.5, 0, 0, "TMP:FLAT6:CenterH=   0.500\n"},
      {"operator", 0, 1, 0, TOOL_FLAT, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 1, 7,
       "T03:FLAT6:Height=   2.000 *Warning*STOP(Operation)\n"},
      {"over load", 0, 1, 0, TOOL_FLAT, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, 7,
       "T03:FLAT6:Height=   2.000 *Warning*STOP(Over Load)\n"},
      {"interference", 0, 1, 0, TOOL_FLAT, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, 1,
       "T03:FLAT6:Height=   2.000 *Warning*STOP(Interference etc)\n"},
      {"nc error", 0, 1, 0, TOOL_FLAT, 0, 0, 0, 0, 0, 0, 1.0, 0, 0, 0, 101,
       "T03:FLAT6:Height=   2.000 *Warning*STOP(NC Error)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_check_modes.arbor = c.arbor;
    g_check_modes.height = c.height;
    g_check_modes.chip_w = c.chip;
    g_current_tool.tool.shape = c.shape;
    g_current_tool.length.type = c.length_type;
    g_current_tool.arbor.defined = c.arbor_defined;
    g_current_tool.temporary = c.temporary;
    // A reference to the global needs. All six values are set for each case, so nothing carries
    // over from the one before.
    ToolLengthNeeds& n = g_tool_length_needs;
    n.stick_out = c.stick_out;
    n.under_neck = c.under_neck;
    n.lt = c.lt;
    n.flute_length = c.flute;
    n.tip_width = c.tip_w;
    n.centre_height = c.centre_h;
    EXPECT_EQ(format_tool_length_line(c.operator_stop, c.alarm), c.line);
  }
}

TEST_F(ToolLengthReportTest, JapaneseItemsAreCp932) {
  g_language_english = 0;
  g_check_modes.height = 1;
  // The flute need of 1.0 prints as 2.000, and alarm 3 falls under the interference wording, as
  // alarm 1 does. The expected literal is split before "f(" because f is a hex digit and would
  // otherwise be read as part of the \x92 escape.
  g_tool_length_needs.flute_length = 1.0;
  // 刃長 ... 以上, 警告 中断(干渉など)
  EXPECT_EQ(format_tool_length_line(0, 3),
            "T03:FLAT6:\x90n\x92\xb7=   2.000\x88\xc8\x8f\xe3 *\x8cx\x8d\x90*\x92\x86\x92"
            "f(\x8a\xb1\x8f\xc2\x82\xc8\x82\xc7)\n");
}

// With a stick-out need of 1.0, settings 2 and 3 print 2.000, the need plus 1. Setting 4 raises it
// to the under-neck need, 3.0 plus 1, and setting 1 raises it further to 10.000. A need already
// above that floor stands: 12.0 under setting 1 prints 13.000.
TEST_F(ToolLengthReportTest, LengthTypeRaisesTheStickOut) {
  g_check_modes.arbor = 1;
  g_current_tool.arbor.defined = 1;
  g_current_tool.length.type = LENGTH_3;
  g_current_tool.taper_top_height = 6.0;
  g_current_tool.length.taper_length = 2.0;
  struct Case {
    int32_t setting;
    double stick_out;
    const char* length;
  } cases[] = {{1, 1.0, ":Length=  10.000"}, {1, 12.0, ":Length=  13.000"}, {4, 1.0, ":Length=   4.000"},
               {2, 1.0, ":Length=   2.000"}, {3, 1.0, ":Length=   2.000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    g_settings.define.length_type = c.setting;
    g_tool_length_needs.stick_out = c.stick_out;
    g_tool_length_needs.under_neck = 3.0;
    g_tool_length_needs.lt = 0.0;
    std::string line = format_tool_length_line(0, 0);
    // Only the Length item is compared, as the rest of the line is not the subject here.
    EXPECT_NE(line.find(c.length), std::string::npos) << line;
  }
}

TEST_F(ToolLengthReportTest, FileGetsOneLinePerToolThatRanAndNeedsAreCleared) {
  g_check_modes.height = 1;
  std::string dir = ::testing::TempDir() + "length_report";
  // A report left by an earlier run must not mix with the exact text compared below.
  std::remove((dir + "/height.txt").c_str());
  g_settings.output_data.target_length_dir = dir;
  g_settings.output_data.naming_mode_length = 0;
  g_settings.output_data.create_mode_length = 0;
  g_nc_path = dir + "/prog.nc";
  ASSERT_EQ(open_tool_length_report(), 1);
  // The run's first tool ran (the report starts with none).
  g_tool_length_needs.tool_ran = 1;
  g_tool_length_needs.flute_length = 4.0;
  write_tool_length_line(0, 0);
  // Writing a line clears the needs, so the next tool starts from zero and a repeated call finds
  // no tool that ran.
  EXPECT_EQ(g_tool_length_needs.tool_ran, 0);
  EXPECT_EQ(g_tool_length_needs.flute_length, 0.0);
  write_tool_length_line(0, 0);  // the tool did not run again: no line
  g_spindle_tool = 4;
  g_tool_length_needs.tool_ran = 1;
  g_tool_length_needs.flute_length = 0.5;
  g_run_mode = 4;  // a check run writes nothing
  // This call must also leave the needs alone: the next one, in run mode 3, still prints T04 with
  // 0.5 plus 1 without their being set again.
  write_tool_length_line(0, 0);
  g_run_mode = 3;
  write_tool_length_line(0, 1);
  close_tool_length_report();
  // Binary mode keeps the CR of each line end visible to the comparison on every platform.
  std::ifstream in(dir + "/height.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // A text file: lines end in CR LF on disk.
  EXPECT_EQ(s.str(),
            g_nc_path + "\r\nT03:FLAT6:Height=   5.000\r\nT04:FLAT6:Height=   1.500 *Warning*STOP(Interference etc)\r\n");
}

// The Japanese report is CP932 throughout: the program's path on its first
// line and a tool's name from a UTF-8 table are converted like the labels;
// a character CP932 lacks shows as "?". The English report keeps them.
TEST_F(ToolLengthReportTest, TheJapaneseReportIsCp932Throughout) {
  g_check_modes.height = 1;
  const std::string dir = ::testing::TempDir() + "length_report_cp932";
  g_settings.output_data.target_length_dir = dir;
  g_settings.output_data.naming_mode_length = 1;  // length.txt
  g_settings.output_data.create_mode_length = 0;
  g_current_tool.tool.name = std::string("\xe5\xb7\xa5\xe5\x85\xb7");                          // 工具
  g_nc_path = dir + "/\xe5\x8a\xa0\xe5\xb7\xa5\xc3\xa9.nc";                                  // 加工é.nc
  struct Case {
    int32_t english;
    std::string path, name, label;
  };
  // Both cases start from the same UTF-8 path and tool name; only the language differs.
  const Case cases[] = {
      {0, dir + "/\x89\xc1\x8d\x48?.nc", "\x8d\x48\x8b\xef", ":\x90n\x92\xb7=   2.000\x88\xc8\x8f\xe3"},
      {1, g_nc_path, "\xe5\xb7\xa5\xe5\x85\xb7", ":Height=   2.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english ? "English" : "Japanese");
    g_language_english = c.english;
    // Each case starts without the file, so the second cannot pick up the first one's lines.
    std::remove((dir + "/length.txt").c_str());
    ASSERT_EQ(open_tool_length_report(), 1);
    // Set again in each pass, because writing the previous line cleared it.
    g_tool_length_needs.tool_ran = 1;
    g_tool_length_needs.flute_length = 1.0;
    write_tool_length_line(0, 0);
    close_tool_length_report();
    std::ifstream in(dir + "/length.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), c.path + "\r\nT03:" + c.name + c.label + "\r\n");
  }
}

TEST_F(ToolLengthReportTest, NamesAndTheProgramIsNeverTheReport) {
  // Mode 2 ignores the folder and puts the report beside the program, replacing the extension.
  // Both slash kinds end a folder name, so the dot in "a.d" is not taken for an extension.
  EXPECT_EQ(length_report_path(2, "out", "a\\b.nc"), "a\\b_length.txt");
  EXPECT_EQ(length_report_path(2, "out", "a\\b"), "a\\b_length.txt");
  EXPECT_EQ(length_report_path(2, "out", "a.d\\b"), "a.d\\b_length.txt");
  EXPECT_EQ(length_report_path(2, "out", "a.d/b"), "a.d/b_length.txt");
  g_check_modes.chip_w = 1;
  EXPECT_EQ(length_report_path(0, "out", "p.nc"), "out/chip-w.txt");
  // chip_w is still set here, so this also shows that the height check decides the name when both
  // are on.
  g_check_modes.height = 1;
  EXPECT_EQ(length_report_path(0, "out", "p.nc"), "out/height.txt");
  // Mode 1 uses a fixed name, whichever checks are on.
  EXPECT_EQ(length_report_path(1, "out", "p.nc"), "out/length.txt");
  g_language_english = 0;
  EXPECT_EQ(length_report_path(0, "out", "p.nc"), "out/有効刃長.txt");  // UTF-8 as every file name
  g_language_english = 1;
  // A program named like the report in the report's folder stays as it is.
  std::string dir = ::testing::TempDir();
  g_settings.output_data.target_length_dir = dir;
  g_settings.output_data.naming_mode_length = 1;
  g_nc_path = join_path(dir, "length.txt");
  { std::ofstream(g_nc_path) << "G0X1\n"; }
  // The report's path equals the program's, so opening is refused before anything is written, and
  // the program's text must survive.
  EXPECT_EQ(open_tool_length_report(), 0);
  EXPECT_EQ(g_length_report_file, nullptr);
  std::ifstream in(g_nc_path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "G0X1");
  std::remove(g_nc_path.c_str());
}

}  // namespace
