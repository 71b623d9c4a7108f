// Where two features meet in one program: jobs through win_main in a copy of
// the samples, checked on what the user gets (the verify report's lines, the
// saved work's bytes, the check run's extents).
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_probes.h"
#include "samples_folder.h"
#include "app/startup.h"
#include "nc/nc_input.h"
#include "platform/files.h"
#include "plugins/plugins.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

// A table of the samples with lines appended (later lines win).
void write_table(const std::string& from, const std::string& to, const std::string& extra) {
  write_file(to, read_file(from) + "\n" + extra + "\n");
}

class FeatureMeetingTest : public samples_folder::SamplesTest<FeatureMeetingTest> {
 protected:
  FeatureMeetingTest() : SamplesTest("voxmil_meet") {}
  friend SamplesTest;
  static void reset_all() {
    samples_folder::reset_program_state();
    g_nc_path.clear();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }

  // Runs a job; the verify report it wrote (empty when none).
  std::string job(const std::string& line, int want_exit = 0) {
    reset_all();
    std::remove("verify.txt");
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), want_exit) << line << "\n" << read_file("voxmil.log");
    return read_file("verify.txt");
  }
};

// The value after a label of the report form, e.g. "Removed volume:".
std::string report_value(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return "<no " + label + ">";
  const size_t from = at + label.size();
  std::string v = report.substr(from, report.find('\n', from) - from);
  if (!v.empty() && v.back() == '\r') v.pop_back();
  return v;
}

// The per-tool lines of the report ("  1 | T01  | ..."), of both tables.
std::vector<std::string> tool_lines(const std::string& report) {
  std::vector<std::string> out;
  std::regex slot(R"(^ *\d+ \| T *\d+ +\|[^\n]*$)");
  std::istringstream in(report);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (std::regex_match(l, slot)) out.push_back(l);
  }
  return out;
}

// The "max X.. Y.. Z.." and "min ..." of the all-moves extents.
std::string extents(const std::string& report) {
  return report_value(report, "All moves  max") + " /" + report_value(report, "           min");
}

// --- tool changes: T called ahead, M06 on a later block ---------------------

TEST_F(FeatureMeetingTest, M06AfterTheTWordChangesTheToolOnEveryChanger) {
  // A slot with the flat tool 1, then one with the ball tool 2; the change is
  // called one block ahead ("T2") and made by a later "M06", or both at once.
  // (The report's check run follows the run and starts with the tools the
  // run left: the first change is made the same way, so that a WAIT2
  // changer mounts tool 1 whichever tool waits in it.)
  auto program = [](const char* change1, const char* change2) {
    return std::string("%\nG90 G54 G17 G40 G49 G80\n") + change1 + "G00 X0 Y0 Z10.\nG01 Z-2. F300\nX20.\nG00 Z10.\n" +
           change2 + "G00 X30. Y0\nG01 Z-2.\nX45.\nG00 Z10.\nM30\n%\n";
  };
  write_file("ahead.nc", program("T1\nM06\n", "T2\nM06\n"));
  write_file("joined.nc", program("T1 M06\n", "T2 M06\n"));
  const std::string common = " -D(60,20,0,-10,-10,-10) -C nc/default_mill.ctl -VA -O w.dmf ";
  struct Row {
    const char* atc;
    const char* run;  // the run's mode letters
  };
  const Row rows[] = {
      {"DIRECT", "-X6"},  {"DIRECT", "-X6f"}, {"WAIT", "-X6"}, {"WAIT2", "-X6"}, {"WAIT", "-X6f"}, {"WAIT2", "-X6f"},
  };
  // The reference: both slots cut with their own tool, the change in one block.
  write_table("pemba.mtl", "m.mtl", "ATC TYPE=DIRECT");
  const std::string ref = job("-X6 -M m.mtl" + common + "joined.nc");
  const std::string ref_volume = report_value(ref, "Removed volume:");
  const std::vector<std::string> ref_tools = tool_lines(ref);
  ASSERT_EQ(ref_tools.size(), 4u) << ref;  // the time lines, then the length lines
  EXPECT_NE(ref_tools[0].find("T01"), std::string::npos);
  EXPECT_NE(ref_tools[1].find("T02"), std::string::npos);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.atc) + " " + r.run);
    write_table("pemba.mtl", "m.mtl", std::string("ATC TYPE=") + r.atc);
    const std::string got = job(std::string(r.run) + " -M m.mtl" + common + "ahead.nc");
    EXPECT_EQ(report_value(got, "Removed volume:"), ref_volume);
    EXPECT_EQ(tool_lines(got), ref_tools) << got;
    EXPECT_EQ(report_value(got, "Tools         :"), " 01,02");
  }
}

// --- an over-offset corner, then a separate slot ---------------------------

// A saved work: its grid and attribute bytes.
struct SavedWork {
  int32_t nx = 0, ny = 0;
  double origin_x = 0, origin_y = 0, pitch = 0;
  std::vector<uint8_t> attr;
  std::vector<float> z;
  // False unless the heights (and, without heights_only, the attributes)
  // were read.
  bool read(const std::string& path, bool heights_only = false) {
    const std::string d = read_file(path);
    if (d.size() < 156) return false;
    std::memcpy(&origin_x, d.data() + 16 + 9 * 8, 8);
    std::memcpy(&origin_y, d.data() + 16 + 10 * 8, 8);
    std::memcpy(&nx, d.data() + 112, 4);
    std::memcpy(&ny, d.data() + 116, 4);
    std::memcpy(&pitch, d.data() + 124, 8);
    int32_t layout = 0, uniform = 0;
    std::memcpy(&layout, d.data() + 148, 4);
    std::memcpy(&uniform, d.data() + 152, 4);
    const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    if (uniform != 0 || d.size() < 156 + cells * 4) return false;
    z.resize(cells);
    std::memcpy(z.data(), d.data() + 156, cells * 4);
    // The attribute layer only where the save level keeps it.
    if (layout < 1 || d.size() < 156 + cells * 5) return heights_only;
    attr.assign(d.begin() + static_cast<long>(156 + cells * 4), d.begin() + static_cast<long>(156 + cells * 5));
    return true;
  }
  // The height of the cell nearest (x, y).
  float height_at(double x, double y) const {
    const auto c = static_cast<int32_t>(std::lround((x - origin_x) / pitch));
    const auto r = static_cast<int32_t>(std::lround((y - origin_y) / pitch));
    return z[static_cast<size_t>(r) * nx + c];
  }
  // Cells marked with the paint bit whose centre lies at y >= from_y.
  int marked(double from_y, double to_y) const {
    int n = 0;
    for (int32_t r = 0; r < ny; ++r) {
      const double y = origin_y + r * pitch;
      if (y < from_y || y > to_y) continue;
      for (int32_t c = 0; c < nx; ++c) n += attr[static_cast<size_t>(r) * nx + c] & 1;
    }
    return n;
  }
};

TEST_F(FeatureMeetingTest, AnOverOffsetCornerMarksOnlyItsOwnCuts) {
  // A 2 mm step in a G42 contour with a 5 mm offset: the inner corner cannot
  // be joined. After G40 a slot far away is cut with nothing wrong in it.
  write_table("nc/default_mill.ctl", "penki.ctl", "CHECK RADIUS OFFSET=PENKI");
  write_file("step.nc",
             "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X-20. Y0 Z10.\nG01 Z-1. F300\n"
             "G42 D01 X0 Y0\nY10.\nX2.\nY0\nG40 X20. Y0\nG00 Z10.\n"
             "X30. Y30.\nG01 Z-1.\nX55.\nG00 Z10.\nM30\n%\n");
  // Works saved with their attribute bytes.
  std::string ini = read_file("voxmil.ini");
  ASSERT_NE(ini.find("SAVE_LEVEL=1"), std::string::npos);
  ini.replace(ini.find("SAVE_LEVEL=1"), 12, "SAVE_LEVEL=2");
  write_file("voxmil.ini", ini);
  const char* runs[] = {"-X6", "-X6f"};
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    job(std::string(run) + " -D(60,40,0,-30,-10,-10) -C penki.ctl -O w.dmf step.nc");
    SavedWork w;
    ASSERT_TRUE(w.read("w.dmf"));
    EXPECT_GT(w.marked(-10, 18), 0);  // the contour's cells around the corner
    EXPECT_EQ(w.marked(22, 40), 0);   // the slot (Y 25 to 35)
  }
}

// --- a line longer than 255 characters ------------------------------------

TEST_F(FeatureMeetingTest, ALongCommentLineStaysAComment) {
  // 330 characters: what lies past the 255th is still the comment.
  std::string comment = "(clamp the part on the left side of the vice; ";
  comment += std::string(330 - comment.size() - 26, '-') + " Z-50. is the fixture top)";
  ASSERT_EQ(comment.size(), 330u);
  std::string ctl = read_file("nc/default_mill.ctl");
  ctl.erase(ctl.find("RUN TYPE = MEMORY"), 17);
  write_file("file.ctl", ctl);
  const std::string head = "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y0 Z10.\n";
  const std::string slot = "G01 Z-2. F300\nX20.\n";
  const std::string tail = "G00 Z10.\nM30\n";
  write_file("O100", slot + comment + "\nM99\n");
  struct Row {
    const char* name;
    const char* ctl;
    std::string program;
  };
  const Row rows[] = {
      {"in the program file", "file.ctl", head + slot + comment + "\n" + tail + "%\n"},
      {"after a word", "file.ctl", head + "G01 Z-2. F300\nX20. " + comment + "\n" + tail + "%\n"},
      {"in a subprogram held in memory", "nc/default_mill.ctl",
       head + "M98 P100\n" + tail + "O100\n" + slot + comment + "\nM99\n%\n"},
      {"in a subprogram file", "file.ctl", head + "M198 P100\n" + tail + "%\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    write_file("long.nc", r.program);
    const std::string got = job(std::string("-V6 -C ") + r.ctl + " long.nc");
    EXPECT_EQ(extents(got), " X   20.000 Y    0.000 Z   10.000 / X    0.000 Y    0.000 Z   -2.000") << got;
  }
}

// --- G52 inside a compensated contour --------------------------------------

// A contour in G41 or G42 with a G52 shift of (5, shift_y) between two of
// its moves; shifted false gives the same contour written without the G52,
// its later words moved by the shift instead.
std::string shifted_contour(const char* side, int turn, double shift_y, bool shifted) {
  auto word = [&](char letter, double v, double shift) {
    char b[32];
    std::snprintf(b, sizeof b, "%c%.1f", letter, shifted ? v : v + shift);
    return std::string(b);
  };
  auto x = [&](double v) { return word('X', v, 5); };
  auto y = [&](double v) { return word('Y', v, shift_y); };
  std::string p = "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y-10. Z10.\nG01 Z-1. F300\n";
  p += std::string(side) + " D01 X0 Y0\nY20.\n";
  char g52[48];
  std::snprintf(g52, sizeof g52, "G52 X5. Y%.1f\n", shift_y);
  p += shifted ? g52 : "";
  // The corner after the shift turns right (+X) or left (-X).
  p += x(turn * 15.0) + " " + y(20.0 - shift_y) + "\n" + y(40.0) + "\nG40 " + x(turn * 15.0) + " " + y(50.0) +
       "\nG00 Z10.\n";
  p += shifted ? "G52 X0\n" : "";
  return p + "M30\n%\n";
}

TEST_F(FeatureMeetingTest, G52InsideACompensatedContourShiftsOnlyTheLaterMoves) {
  struct Row {
    const char* side;
    int turn;
    const char* corner;
  };
  // G41 (the tool left of the path) turning right meets an outer corner,
  // joined by queued corner moves; turning left an inner one, joined by
  // intersection. G42 the other way round.
  const Row rows[] = {
      {"G41", +1, "outer"}, {"G41", -1, "inner"}, {"G42", +1, "inner"}, {"G42", -1, "outer"},
  };
  const char* generators[] = {"", "PRE READ=1"};
  const double shifts_y[] = {0.0, 3.0};  // along the move after the G52, and across it too
  for (const char* gen : generators) {
    write_table("nc/default_mill.ctl", "comp.ctl", std::string("MEMORY D01= 2.0\n") + gen);
    for (const Row& r : rows)
      for (const double sy : shifts_y) {
        SCOPED_TRACE(std::string(r.side) + " " + r.corner + (*gen ? " pre-read" : "") + (sy != 0 ? " shift Y" : ""));
        write_file("plain.nc", shifted_contour(r.side, r.turn, sy, false));
        write_file("g52.nc", shifted_contour(r.side, r.turn, sy, true));
        const std::string want = job("-V6 -C comp.ctl plain.nc");
        const std::string got = job("-V6 -C comp.ctl g52.nc");
        EXPECT_EQ(extents(got), extents(want)) << got;
        EXPECT_EQ(report_value(got, "Cutting    max"), report_value(want, "Cutting    max"));
        EXPECT_EQ(report_value(got, "           min X"), report_value(want, "           min X"));
      }
    // A G52 as the contour's last block: the held block still goes out where
    // the program put it.
    SCOPED_TRACE(std::string("G52 before the end") + (*gen ? " pre-read" : ""));
    const std::string head = "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y-10. Z10.\nG01 Z-1. F300\nG41 D01 X0 Y0\nY20.\n";
    write_file("plain.nc", head + "M30\n%\n");
    write_file("g52.nc", head + "G52 X5.\nM30\n%\n");
    EXPECT_EQ(extents(job("-V6 -C comp.ctl g52.nc")), extents(job("-V6 -C comp.ctl plain.nc")));
  }
}

// --- a tool change inside a compensated contour ----------------------------

// The cutting length the report's time table gives tool `tool` ("T01"), -1
// when it has no line.
int tool_cut_length(const std::string& report, const std::string& tool) {
  for (const std::string& l : tool_lines(report)) {
    std::smatch m;
    if (std::regex_search(l, m, std::regex("\\| " + tool + " +\\| +(\\d+) +\\|"))) return std::stoi(m[1]);
  }
  return -1;
}

TEST_F(FeatureMeetingTest, AToolChangeInsideACompensatedContourComesAfterTheBlocksBeforeIt) {
  // Compensation hands out each block once the next one is read: the blocks
  // before the change must still be cut with the tool before it, and a
  // change read ahead must not be lost. With the change right after the
  // start-up block, tool 1 cuts the plunge and the start-up move; after
  // "Y20." it cuts that 20 mm too.
  auto program = [](const char* before_y20, const char* after_y20) {
    return std::string("%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y-10. Z10.\nG01 Z-1. F300\nG41 D01 X0 Y0\n") +
           before_y20 + "Y20.\n" + after_y20 + "X20.\nY0\nG40 X30. Y-10.\nG00 Z10.\nM30\n%\n";
  };
  struct Row {
    const char* atc;
    const char* change;
  };
  const Row rows[] = {
      {"DIRECT", "T2 M06\n"}, {"DIRECT", "T2\nM06\n"}, {"WAIT", "T2\nM06\n"}, {"WAIT", "T2 M06\n"},
      {"WAIT2", "T2\nM06\n"},
  };
  for (const char* gen : {"", "PRE READ=1", "PRE READ=NEW"}) {
    write_table("nc/default_mill.ctl", "comp.ctl", std::string("MEMORY D01= 2.0\n") + gen);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(*gen ? gen : "ordinary") + " " + r.atc + " " + r.change);
      write_table("pemba.mtl", "m.mtl", std::string("ATC TYPE=") + r.atc);
      write_file("early.nc", program(r.change, ""));
      write_file("late.nc", program("", r.change));
      const std::string early = job("-V6 -M m.mtl -C comp.ctl early.nc");
      const std::string late = job("-V6 -M m.mtl -C comp.ctl late.nc");
      const int t1_early = tool_cut_length(early, "T01"), t1_late = tool_cut_length(late, "T01");
      ASSERT_GT(t1_early, 0) << early;
      EXPECT_GE(t1_late, t1_early + 19) << "Y20. was not cut with tool 1:\n" << late;
      EXPECT_GT(tool_cut_length(late, "T02"), 0) << "the change was lost:\n" << late;
      EXPECT_EQ(report_value(late, "Tools         :"), " 01,02");
      // The run cuts as the report counts: 4 mm left of Y20.'s path (2 mm
      // beside the programmed line) only the flat D10 of tool 1 reaches, the
      // R3 ball of tool 2 does not.
      std::remove("w.dmf");
      job("-X6 -M m.mtl -C comp.ctl -D(40,30,0,-10,-15,-10) -O w.dmf late.nc");
      SavedWork w;
      ASSERT_TRUE(w.read("w.dmf", true));
      EXPECT_FLOAT_EQ(w.height_at(-6.0, 10.0), -1.0f) << "Y20. was not cut with tool 1";
      // The optimized NC changes the tool there too: its T02 and M06 after
      // the end of Y20. (X-2 Y20 in 0.001 mm) and before X20. (whose block
      // repeats its motion word after the change).
      std::remove("OPTNC.NC");
      job("-X7 -M m.mtl -C comp.ctl -D(40,30,0,-10,-15,-10) late.nc");
      const std::string opt = read_file("OPTNC.NC");
      const size_t y20 = opt.find("\nY20000"), x20 = opt.find("X20000");
      ASSERT_NE(y20, std::string::npos) << opt;
      ASSERT_NE(x20, std::string::npos) << opt;
      const size_t t02 = opt.find("T02"), m06 = opt.find("M06", y20);
      EXPECT_TRUE(y20 < t02 && t02 < x20) << "T02 not between Y20. and X20.:\n" << opt;
      EXPECT_LT(m06, x20) << "M06 not between Y20. and X20.:\n" << opt;
    }
  }
}

// --- the tool-length report ------------------------------------------------

void replace_in_file(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_file(path, text);
}

// The report's lines, as UTF-8.
std::vector<std::string> report_lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(read_file(path));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(text_as_utf8(l));
  }
  return out;
}

TEST_F(FeatureMeetingTest, ToolLengthReportNamesTheToolsTheProgramRan) {
  replace_in_file("voxmil.ini", "HEIGHT CHECK=NO", "HEIGHT CHECK=OUTPUT");
  // Tool 20 has no name in the table.
  write_table("atc.ttl", "t.ttl", "ATL=bt40.atl\nMAGAZINE 20 FLAT 6, 20\nLENGTH 50");
  write_file("two.nc",
             "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y0 Z10.\nG01 Z-2. F300\nX20.\nG00 Z10.\n"
             "T20 M06\nX30. Y0\nG01 Z-3.\nX45.\nG00 Z10.\nM30\n%\n");
  write_file("ball.nc", "%\nG90 G54 G17 G40 G49 G80\nT2 M06\nG00 X0 Y0 Z10.\nG01 Z-1. F300\nX20.\nM30\n%\n");
  const std::string common = " -D(60,20,0,-10,-10,-10) -C nc/default_mill.ctl -T t.ttl ";
  // A fast run of another program first: it writes no report and leaves
  // tool 2 behind as the tool that ran.
  job("-X6f" + common + "ball.nc");
  struct Row {
    const char* language;  // the message file copied in for English
    const char* file;
    std::vector<std::string> tools;
  };
  const Row rows[] = {
      {"", "有効刃長.txt", {"T01:FLAT D10:刃長=   3.000以上", "T20:フラットエンドミル:刃長=   4.000以上"}},
      {"lang/voxmil.mes", "height.txt", {"T01:FLAT D10:Height=   3.000", "T20:Flat End mill:Height=   4.000"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    if (*r.language) write_file("voxmil.mes", read_file(r.language));
    job("-X6" + common + "two.nc");
    std::vector<std::string> want{"two.nc"};
    want.insert(want.end(), r.tools.begin(), r.tools.end());
    EXPECT_EQ(report_lines(r.file), want);
  }
}

}  // namespace

