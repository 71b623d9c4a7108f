// The optimized NC as a machinist takes it: "Cut and Write Optimized NC"
// (-X7) on a program, then OPTNC.NC run as the program itself, through
// win_main in a copy of the samples. It must cut the same block the same way
// and its check run must reach the same places; it holds no word a
// controller would act on differently (a call or return of a subprogram that
// is already written out, an F0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "file_probes.h"
#include "samples_folder.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "nc/nc_input.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

// Programs of other styles, with the tables they run with (written beside
// the samples in nc/).
struct ForeignFile {
  const char* name;
  const char* text;
};

const ForeignFile kForeignFiles[] = {
    // A G92 after a rapid (the rapid is still pending when the G92 comes),
    // and a second one later.
    {"g92.nc",
     "%\nG90 G00 X10. Y10. Z5.\nG92 X0 Y0 Z6.\nG01 Z0 F300.\nX20.\nY10.\nG00 Z6.\nX30. Y0\n"
     "G92 X0 Y0 Z10.\nG01 Z4.\nX-10.\nG00 Z10.\nM30\n%\n"},
    // Work systems: G54, G55, a G52 shift, an extended offset, G54 again.
    {"offsets.nc",
     "%\nG90 G54 G00 X0 Y0 Z10.\nG01 Z-1. F400.\nX20.\nG00 Z10.\nG55 X0 Y0\nG01 Z-1.\nY15.\nG00 Z10.\n"
     "G52 X5. Y5.\nX0 Y0\nG01 Z-2.\nX10.\nG00 Z10.\nG52 X0 Y0\nG54.1 P2 X0 Y0\nG01 Z-1.\nX-10.\nG00 Z10.\n"
     "G54 X30. Y30.\nG01 Z-1.\nY40.\nG00 Z20.\nM30\n%\n"},
    // A change of work system between two contours under cutter compensation.
    {"comp_offsets.nc",
     "%\nG90 G54 G00 X-20. Y-20. Z5.\nG01 Z-2. F300.\nG41 D01 X0 Y0\nY20.\nX20.\nY0\nX0\nG40 G01 X-20. Y-20.\n"
     "G00 Z5.\nG55 X-20. Y-20.\nG01 Z-2.\nG41 D01 X0 Y0\nY20.\nX20.\nG40 G01 X30. Y30.\nG00 Z10.\nM30\n%\n"},
    // Nested subprograms from the program memory.
    {"call_memory.nc",
     "%\nG90 G00 X0 Y0 Z10.\nM98 P200\nG00 X40. Y0\nM98 P200\nG00 Z20.\nM30\n"
     "O200\nG91 G00 X5. Y5.\nG90 G01 Z-1. F300.\nG91 X10.\nM98 P201\nG90 G00 Z10.\nM99\n"
     "O201\nG91 G01 Y10.\nX-10.\nM99\n%\n"},
    // Subprograms from files, without the program memory; an M98 P that
    // calls nothing then.
    {"call_file.nc",
     "%\nG90 G00 X0 Y0 Z10.\nM198 P300\nG90 G00 X40. Y20.\nM98<O300>\nG90 G00 Z20.\nM98 P5\nM30\n%\n"},
    {"O300", "G91 G01 Z-11. F250.\nX10. Y5.\nG90 G00 Z10.\nM99\n"},
    {"cycles.nc",
     "%\nG90 G00 X0 Y0 Z10.\nG99 G81 X10. Y10. Z-3. R2. F200.\nX20.\n"
     "G98 G83 X30. Y10. Z-6. R2. Q2. F150.\nG73 X40. Y10. Z-4. R1. Q1.5\nG80 G00 Z20.\nM30\n%\n"},
    // Rapids before the first F, one of them down to the work.
    {"rapids.nc", "%\nG90 G00 X0 Y0 Z10.\nG00 X5. Y5. Z2.\nG00 X10. Y10.\nG01 Z-1. F300.\nX30.\nG00 Z10.\nX0 Y0\nM30\n%\n"},
    // Work-offset rows written by the program: the active row, another row
    // selected after it, an incremental write, a G54.1 row.
    {"g10.nc",
     "%\nG90 G54 G00 X0 Y0 Z10.\nG10 L2 P1 X15. Y20. Z0\nG00 X15. Y2.\nG01 Z-1. F300.\nX25.\nG00 Z10.\n"
     "G10 L2 P2 X-40. Y-30.\nG55 X10. Y10.\nG01 Z-2.\nY30.\nG00 Z10.\nG91 G10 L2 P2 X5.\nG90 G00 X10. Y10.\n"
     "G01 Z-1.\nX20.\nG00 Z10.\nG10 L20 P2 X30. Y-20. Z0\nG54.1 P2 X0 Y0\nG01 Z-1.\nY10.\nG00 Z20.\nM30\n%\n"},
    // Tool offsets written by the program, with G43, G92 and G52 after them.
    {"g10_tools.nc",
     "%\nG90 G54 G00 X0 Y0\nG10 L10 P1 R-0.5\nG43 H01 Z10.\nG00 X10. Y10.\nG01 Z-1. F300.\nX30.\n"
     "G00 Z10.\nG92 X0 Y0 Z10.\nG01 Z-2.\nY10.\nG00 Z10.\nG52 X-20. Y0\nG00 X0 Y0\nG01 Z-1.\nX10.\n"
     "G00 Z10.\nG10 L10 P1 R0\nG43 H01 Z10.\nG00 X-5. Y0\nG01 Z-3.\nY10.\nG00 Z10.\nM30\n%\n"},
    // Compensation started and ended on arcs, to both sides: the first arc
    // keeps its start on the programmed circle, the last one its end.
    {"comp_arcs.nc",
     "%\nG90 G00 X0 Y0 Z5.\nG01 Z-2. F300.\nG42 D01 G02 X20. Y0 I10. J0\nG01 Y-20.\nX40.\n"
     "G40 G03 X50. Y-10. I0 J10.\nG00 Z5.\nG00 X0 Y30.\nG01 Z-1.\nG41 D01 G03 X20. Y30. I10. J0\nG01 Y50.\nX0\n"
     "G40 G02 X-10. Y60. I0 J10.\nG00 Z5.\nM30\n%\n"},
    {"nurbs.nc",
     "%\nG90 G00 X0 Y0 Z5.\nG01 Z-4. F300.\nG06.2 P3 K0 X0 Y0 F400.\nK0 X20. Y40.\nK0 X60. Y-20.\nK1. X80. Y20.\n"
     "K2.\nK2.\nK2.\nG00 Z5.\nM30\n%\n"},
};

// The sample mill's table with two more work rows (G56, and row 8 that
// G54.1 P2 selects), with and without the program memory.
void write_foreign_tables() {
  const std::string mill = read_file("nc/default_mill.ctl");
  const std::string rows = "MEMORY G56= (0.0,50.0,0.0)\nMEMORY WK8= (-20.0,40.0,0.0)\n";
  write_file("nc/mill.ctl", mill + rows);
  std::string files;
  std::istringstream lines(mill);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("RUN TYPE", 0) != 0) files += line + "\n";
  write_file("nc/file.ctl", files + rows);
  write_file("nc/tools.ctl", mill + rows + "G10MODE = FANUC-A\n");
  write_file("nc/preread.ctl", mill + rows + "PRE READ = NEW\n");
  for (const ForeignFile& f : kForeignFiles) write_file(std::string("nc/") + f.name, f.text);
}

struct ProgramCase {
  const char* program;  // in nc/
  const char* table;    // in nc/
  bool nurbs;           // its curve is written as lines: the same volume, not the same heights
  // Its check run walks the same path as the program the optimize run cuts
  // when no move becomes an escape. Not so for peck cycles (the cutting runs
  // drill them in one plunge) and asynchronous rapids (the check run goes
  // straight, the output writes each leg).
  bool same_path;
  // It holds arcs whose radius changes along the sweep: the check run bounds
  // each by the circle of its start, which the lines of the written steps do
  // not reach.
  bool spiral = false;
};

std::ostream& operator<<(std::ostream& os, const ProgramCase& c) { return os << c.program; }

const ProgramCase kCases[] = {
    {"default_mill.nc", "default_mill.ctl", false, true},
    {"default_named_call.nc", "default_named_call.ctl", false, false},
    {"default_radius_comp.nc", "default_radius_comp.ctl", false, true},
    {"heidenhain_iso.nc", "heidenhain_iso.ctl", false, false},
    {"osp_sub.nc", "osp_sub.ctl", false, true},
    {"osp_turret.nc", "osp_turret.ctl", false, true},
    {"siemens_contour.nc", "siemens_contour.ctl", false, true},
    {"sub_slot.nc", "sub_slot.ctl", false, true},
    {"g92.nc", "mill.ctl", false, true},
    {"offsets.nc", "mill.ctl", false, true},
    {"comp_offsets.nc", "mill.ctl", false, true},
    {"call_memory.nc", "mill.ctl", false, true},
    {"call_file.nc", "file.ctl", false, true},
    {"cycles.nc", "mill.ctl", false, false},
    {"rapids.nc", "mill.ctl", false, true},
    {"g10.nc", "mill.ctl", false, true},
    {"g10_tools.nc", "tools.ctl", false, true},
    {"comp_arcs.nc", "mill.ctl", false, true, true},
    {"comp_arcs.nc", "preread.ctl", false, true, true},
    {"nurbs.nc", "mill.ctl", true, false},
};

// The heights of a saved work (float heights or counts of the Z unit).
std::vector<double> work_heights(const std::string& path) {
  const std::string b = read_file(path);
  std::vector<double> z;
  if (b.size() < 168) return z;
  int32_t nx, ny, uniform;
  double unit;
  std::memcpy(&nx, b.data() + 112, 4);
  std::memcpy(&ny, b.data() + 116, 4);
  std::memcpy(&unit, b.data() + 140, 8);
  std::memcpy(&uniform, b.data() + 152, 4);
  const size_t n = uniform == 1 ? 1 : static_cast<size_t>(nx) * static_cast<size_t>(ny);
  if (b.size() < 156 + 4 * n) return z;
  for (size_t i = 0; i < n; i++) {
    if (unit == 0.0) {
      float f;
      std::memcpy(&f, b.data() + 156 + 4 * i, 4);
      z.push_back(f);
    } else {
      int32_t c;
      std::memcpy(&c, b.data() + 156 + 4 * i, 4);
      z.push_back(c * unit);
    }
  }
  return z;
}

// What the check-run report gives: the extents of all moves (machine) and the
// whole path length.
struct CheckFigures {
  double max[3] = {0, 0, 0}, min[3] = {0, 0, 0};
  double total = -1;
};

CheckFigures read_check_report(const std::string& text) {
  CheckFigures f;
  std::smatch m;
  const std::string number = " *([-0-9.]+)";
  const std::regex extents("All moves +max X" + number + " Y" + number + " Z" + number + "\\s+min X" + number +
                           " Y" + number + " Z" + number);
  if (std::regex_search(text, m, extents)) {
    for (int a = 0; a < 3; a++) {
      f.max[a] = std::stod(m[1 + a].str());
      f.min[a] = std::stod(m[4 + a].str());
    }
  }
  if (std::regex_search(text, m, std::regex("Path lengths[^\\n]*\\n(?:[^\\n]*\\n)*?Total +: +([0-9.]+)")))
    f.total = std::stod(m[1].str());
  return f;
}

// The M numbers a program text holds, comments left out.
std::set<int> m_words(const std::string& text) {
  std::string plain;
  int depth = 0;
  for (char c : text) {
    if (c == '(') depth++;
    else if (c == ')' && depth > 0) depth--;
    else if (depth == 0) plain += c;
  }
  std::set<int> m;
  const std::regex word("[Mm]([0-9]+)");
  for (std::sregex_iterator i(plain.begin(), plain.end(), word), e; i != e; ++i) m.insert(std::stoi((*i)[1].str()));
  return m;
}

// The optimize settings of the run: as shipped (air moves become escapes),
// or OPT-AIRCUT NO (every move stays, rapids are fed).
enum class AirCut { kEscape, kNo };

std::string air_cut_name(AirCut a) { return a == AirCut::kEscape ? "Escape" : "AirCutNo"; }

class OptimizedProgram : public samples_folder::SamplesTest<OptimizedProgram> {
 protected:
  OptimizedProgram() : SamplesTest("voxmil_optnc") {}
  friend SamplesTest;
  static void reset_all() {
    samples_folder::reset_program_state();
    g_nc_path.clear();
  }
  // The check run of program (the block made first, so that it starts where
  // the cutting runs start), and where it started.
  CheckFigures check(const std::string& program, const std::string& table) {
    std::filesystem::remove("verify.txt");
    EXPECT_EQ(run(kBlock + " -V6 -C " + table + " " + program), 0);
    const std::string report = read_file("verify.txt");
    CheckFigures f = read_check_report(report);
    EXPECT_GE(f.total, 0) << report;
    return f;
  }
  const std::string kBlock = "-D(150,100,0,-50,-50,-20)";
  // Where that new block puts the tool: its lowest corner in X and Y, on top.
  const double kStart[3] = {-50, -50, 0};
};

class OptimizedProgramTest : public OptimizedProgram,
                             public ::testing::WithParamInterface<std::tuple<ProgramCase, AirCut>> {};

TEST_P(OptimizedProgramTest, CutsTheSameWorkAsItsProgram) {
  const ProgramCase& c = std::get<0>(GetParam());
  const AirCut air = std::get<1>(GetParam());
  write_foreign_tables();
  if (air == AirCut::kNo) {
    std::string ini = read_file("voxmil.ini");
    const size_t at = ini.find("OPT-AIRCUT=ESCAPE");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, std::strlen("OPT-AIRCUT=ESCAPE"), "OPT-AIRCUT=NO");
    write_file("voxmil.ini", ini);
  }
  const std::string program = std::string("nc/") + c.program, table = std::string("nc/") + c.table;

  ASSERT_EQ(run("-X7 " + kBlock + " -C " + table + " " + program), 0);
  const std::string optimized = read_file("OPTNC.NC");
  ASSERT_FALSE(optimized.empty());
  // The optimized program is run from beside its original, as a user keeps it.
  write_file("nc/optimized.nc", optimized);
  ASSERT_EQ(run("-X6 " + kBlock + " -C " + table + " -O original.dmf " + program), 0);
  ASSERT_EQ(run("-X6 " + kBlock + " -C " + table + " -O optimized.dmf nc/optimized.nc"), 0);
  const std::string log = read_file("voxmil.log");
  EXPECT_EQ(log.find(" - "), std::string::npos) << "an alarm:\n" << log << "\n" << optimized;

  const std::vector<double> a = work_heights("original.dmf"), b = work_heights("optimized.dmf");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 1u);
  double removed_a = 0, removed_b = 0, worst = 0;
  size_t worst_cell = 0;
  for (size_t i = 0; i < a.size(); i++) {
    removed_a += -a[i];
    removed_b += -b[i];
    if (std::fabs(a[i] - b[i]) > worst) worst = std::fabs(a[i] - b[i]), worst_cell = i;
  }
  EXPECT_GT(removed_a, 0.0) << "the program cuts nothing";
  if (c.nurbs) {
    EXPECT_NEAR(removed_b, removed_a, removed_a * 0.001) << optimized;
  } else {
    EXPECT_LE(worst, 0.001) << "cell " << worst_cell << ": " << a[worst_cell] << " against " << b[worst_cell] << "\n"
                            << optimized;
  }

  // Every word the output keeps is one its program has, and none calls or
  // returns: the subprograms are written out in place.
  const std::set<int> original_m = m_words(read_file(program) + read_file("nc/O300") + read_file("nc/sub_slot.nc") +
                                           read_file("nc/osp_sub.nc"));
  for (int m : m_words(optimized)) {
    EXPECT_TRUE(original_m.count(m)) << "M" << m << " is not the program's\n" << optimized;
    EXPECT_TRUE(m != 98 && m != 99 && m != 198) << "M" << m << "\n" << optimized;
  }
  EXPECT_FALSE(std::regex_search(optimized, std::regex("F0(?![0-9.])"))) << optimized;

  // The check runs reach the same places, the start included (an escape
  // leaves the start point straight up, which the program's first move does
  // not as one end point).
  const CheckFigures fa = check(program, table);
  const CheckFigures fb = check("nc/optimized.nc", table);
  const double* start = kStart;
  if (!c.nurbs && !c.spiral) {  // the curve's extents are those of its control points
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(std::max(fa.max[k], start[k]), std::max(fb.max[k], start[k])) << "max of axis " << k;
      EXPECT_EQ(std::min(fa.min[k], start[k]), std::min(fb.min[k], start[k])) << "min of axis " << k;
    }
  }
  if (air == AirCut::kNo && c.same_path) {
    // Such an arc's length is counted as its mean radius times its sweep,
    // a little short of the steps it turns through.
    EXPECT_NEAR(fb.total, fa.total, c.spiral ? 0.02 * fa.total : 1.0) << optimized;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, OptimizedProgramTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(AirCut::kEscape, AirCut::kNo)),
                         [](const ::testing::TestParamInfo<std::tuple<ProgramCase, AirCut>>& info) {
                           std::string name = std::get<0>(info.param).program;
                           name = name.substr(0, name.find('.'));
                           if (std::string(std::get<0>(info.param).table) == "preread.ctl") name += "PreRead";
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name + air_cut_name(std::get<1>(info.param));
                         });

// Each sample of a curve is a block of its own, the last one too: the
// samples of a span lie evenly along it, so the last block is as long as the
// one before it, not the two last samples joined.
TEST_F(OptimizedProgram, EachSampleOfACurveIsABlock) {
  write_foreign_tables();
  ASSERT_EQ(run("-X7 " + kBlock + " -C nc/mill.ctl nc/nurbs.nc"), 0);
  std::istringstream lines(read_file("OPTNC.NC"));
  const std::regex point("^X(-?[0-9]+)Y(-?[0-9]+)");
  std::vector<std::pair<double, double>> curve;
  bool in_curve = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("F400") != std::string::npos) in_curve = true;
    if (line.rfind("G00", 0) == 0) in_curve = false;
    std::smatch m;
    if (in_curve && std::regex_search(line, m, point))
      curve.push_back({std::stod(m[1].str()) / 1000, std::stod(m[2].str()) / 1000});
  }
  ASSERT_GT(curve.size(), 50u);
  EXPECT_EQ(curve.back(), std::make_pair(80.0, 20.0));
  const auto chord = [&](size_t i) {
    return std::hypot(curve[i].first - curve[i - 1].first, curve[i].second - curve[i - 1].second);
  };
  const size_t last = curve.size() - 1;
  EXPECT_LT(chord(last), 1.25 * chord(last - 1));
}

}  // namespace

// A block the run does not walk under a rotation (one that moves nothing, the
// G68 block itself) keeps its words in the optimized NC: an M08 given with
// the rotation and the M30 of a program that ends with it in force.
TEST_F(OptimizedProgram, KeepsTheWordsOfBlocksARotationDoesNotWalk) {
  write_file("nc/rotated.nc",
             "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 Z10.\nG68 X32. Y21.5 R35. M08\nG00 X30. Y20.\n"
             "G01 Z-1. F250.\nX40.\nG00 Z10.\nM09\nM30\n%\n");
  ASSERT_EQ(run("-X7 " + kBlock + " nc/rotated.nc"), 0);
  const std::string optimized = read_file("OPTNC.NC");
  const size_t m08 = optimized.find("M08"), m09 = optimized.find("M09"), m30 = optimized.find("M30");
  ASSERT_NE(m08, std::string::npos) << optimized;
  ASSERT_NE(m09, std::string::npos) << optimized;
  ASSERT_NE(m30, std::string::npos) << optimized;
  EXPECT_LT(m08, optimized.find("Z-1.0")) << optimized;
  EXPECT_LT(m09, m30) << optimized;
}

// --- words read ahead by cutter compensation ----------------------------------

namespace {

// The tables of the ordinary generator and of the pre-read one in both forms.
const char* const kGenerators[] = {"", "PRE READ = 1\n", "PRE READ = NEW\n"};

std::string generator_name(const char* g) { return *g ? g : "ordinary"; }

// A text file's lines ended in LF alone.
std::string lf_lines(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The lines of an optimized NC that hold only T, M and S words, in order.
std::vector<std::string> word_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, std::regex("([TMS][0-9]+)+"))) out.push_back(line);
  }
  return out;
}

// The per-tool lines of a verify report ("  1 | T01  | ...").
std::vector<std::string> report_tool_lines(const std::string& report) {
  std::vector<std::string> out;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, std::regex(R"( *\d+ \| T *\d+ +\|.*)"))) out.push_back(line);
  }
  return out;
}

}  // namespace

// Compensation reads blocks ahead of the motion it hands out: the M, S and T
// words of blocks without a motion of their own after the last compensated
// move must still be written after it, each on its own line, in the order
// of the program, before the move of the next tool.
TEST_F(OptimizedProgram, WordsReadAheadByCompensationStayBetweenTheirMoves) {
  write_file("nc/words.nc",
             "%\nG90 G00 X-20. Y-20. Z5.\nT1 M06\nS3000 M03\nM08\nG01 Z-2. F300.\nG41 D01 X0 Y0\nY20.\nX20.\nY0\n"
             "X0\nG00 Z10.\nG40\nM09\nT2 M06\nS6000\nM03\nM08\nG00 X40. Y40.\nG01 Z-1. F200.\nX60.\nG00 Z10.\n"
             "M30\n%\n");
  for (const char* gen : kGenerators) {
    SCOPED_TRACE(generator_name(gen));
    write_file("nc/words.ctl", read_file("nc/default_mill.ctl") + gen);
    std::remove("OPTNC.NC");
    ASSERT_EQ(run("-X7 " + kBlock + " -C nc/words.ctl nc/words.nc"), 0);
    const std::string opt = lf_lines(read_file("OPTNC.NC"));
    EXPECT_EQ(word_lines(opt), (std::vector<std::string>{"T01M06", "M03S3000", "M08", "M09", "T02M06", "S6000",
                                                         "M03", "M08", "M30"}))
        << opt;
    // Tool 1's last compensated move (along Y-5 to X0) and its retract, the
    // words, then the way to tool 2's slot.
    EXPECT_NE(opt.find("\nX0\nG00Z10000\nM09\nT02M06\nS6000\nM03\nM08\nG00X40000Y40000\n"), std::string::npos)
        << opt;
    // The check run counts the speed read ahead.
    std::remove("verify.txt");
    ASSERT_EQ(run(kBlock + " -V6 -C nc/words.ctl nc/words.nc"), 0);
    EXPECT_TRUE(std::regex_search(read_file("verify.txt"), std::regex("Spindle +: +6000"))) << read_file("verify.txt");
  }
}

// The contour goes on in a subprogram: a word read before the call is
// still written after the main program's last move (and its corner), not
// before it.
TEST_F(OptimizedProgram, AWordBeforeASubprogramCallInsideCompensationStaysInItsPlace) {
  write_file("nc/call.nc",
             "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y-10. Z10.\nG01 Z-1. F300.\nG41 D01 X0 Y0\nY20.\n"
             "M08\nM98 P100\nG40 X30. Y-10.\nG00 Z10.\nM30\nO100\nX20.\nY0\nM99\n%\n");
  for (const char* gen : kGenerators) {
    SCOPED_TRACE(generator_name(gen));
    write_file("nc/call.ctl", read_file("nc/default_mill.ctl") + gen);
    std::remove("OPTNC.NC");
    ASSERT_EQ(run("-X7 " + kBlock + " -C nc/call.ctl nc/call.nc"), 0);
    const std::string opt = lf_lines(read_file("OPTNC.NC"));
    EXPECT_EQ(word_lines(opt), (std::vector<std::string>{"T01M06", "M08", "M30"})) << opt;
    // Y20. to X-5 Y20 (in 0.001 mm), its corner to Y25 and X0, then M08
    // and the subprogram's X20.
    EXPECT_NE(opt.find("\nY20000\nY25000\nX0\nM08\nG01X20000"), std::string::npos) << opt;
  }
}

// A tool change between two blocks of a compensated contour comes after the
// corner moves that join them: those belong to the older block and are cut
// by its tool, in every generator, whether the change has a block of its own
// or is made on the block that moves on. A plunge read after the change is
// the new tool's, and the corner follows it.
TEST_F(OptimizedProgram, AToolChangeInsideACompensationComesAfterTheCornerInEveryGenerator) {
  const std::string head = "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y-10. Z10.\nG01 Z-1. F300.\nG41 D01 X0 Y0\nY20.\n";
  const std::string tail = "Y0\nG40 X30. Y-10.\nG00 Z10.\nM30\n%\n";
  struct Case {
    const char* change;
    const char* written;  // the optimized NC there
  };
  // The corner at X-2 Y20 (in 0.001 mm): to Y22, then to X0 on the offset
  // of X20.
  const Case cases[] = {
      {"T2 M06\nX20.\n", "\nY20000\nY22000\nX0\nT02M06\nG01X20000"},
      {"G01 X20. T2 M06\n", "\nY20000\nY22000\nX0\nT02M06\nG01X20000"},
      {"T2 M06\nZ-2.\nX20.\n", "\nY20000\nT02M06\nG01Z-2000F300\nY22000\nX0\nX20000"},
  };
  for (const Case& c : cases) {
    const char* change = c.change;
    write_file("nc/change.nc", head + change + tail);
    std::vector<double> first_work;
    std::vector<std::string> first_tools;
    for (const char* gen : kGenerators) {
      SCOPED_TRACE(generator_name(gen) + " " + change);
      write_file("nc/change.ctl", read_file("nc/default_mill.ctl") + "MEMORY D01= 2.0\n" + gen);
      std::remove("OPTNC.NC");
      ASSERT_EQ(run("-X7 " + kBlock + " -C nc/change.ctl nc/change.nc"), 0);
      const std::string opt = lf_lines(read_file("OPTNC.NC"));
      EXPECT_NE(opt.find(c.written), std::string::npos) << opt;
      std::filesystem::remove("w.dmf");
      ASSERT_EQ(run("-X6 " + kBlock + " -C nc/change.ctl -O w.dmf nc/change.nc"), 0);
      std::remove("verify.txt");
      ASSERT_EQ(run(kBlock + " -V6 -C nc/change.ctl nc/change.nc"), 0);
      const std::vector<double> work = work_heights("w.dmf");
      const std::vector<std::string> tools = report_tool_lines(read_file("verify.txt"));
      ASSERT_EQ(tools.size(), 4u) << read_file("verify.txt");
      if (first_work.empty()) {
        first_work = work;
        first_tools = tools;
        continue;
      }
      EXPECT_TRUE(work == first_work) << "the work differs from the ordinary generator's";
      EXPECT_EQ(tools, first_tools);
    }
  }
}

// Under a tool length offset the optimized NC writes the tool's points; the
// centre of a G18 or G19 arc is the tool's too, so the arc written is the
// one the program cuts.
TEST_F(OptimizedProgram, AnArcInAnUprightPlaneKeepsItsCentreUnderALengthOffset) {
  std::string table = read_file("hanuc.ctl");
  const size_t at = table.find("H-CODE VALUE=AUTO");
  ASSERT_NE(at, std::string::npos);
  table.erase(at, std::strlen("H-CODE VALUE=AUTO"));
  write_file("nc/length.ctl", table + "MEMORY H03= 1.000000,0.000000\n");
  const char* arcs[] = {"G18\nG02 X36.5 Z-1.3 I3.5 K2.753\n", "G19\nG03 Y30. Z-1.3 J3.5 K2.753\n"};
  for (const char* arc : arcs) {
    SCOPED_TRACE(arc);
    write_file("nc/upright.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT2 M06\nS4000 M03\nG00 Z10.\nG43 H3 Z10.\n"
                                            "G00 X29.5 Y23.\nG01 Z-1.3 F250.\n") +
                                    arc + "G17\nG00 Z10.\nG49\nM30\n%\n");
    ASSERT_EQ(run("-X7 " + kBlock + " -C nc/length.ctl nc/upright.nc"), 0);
    write_file("nc/optimized.nc", read_file("OPTNC.NC"));
    ASSERT_EQ(run("-X6 " + kBlock + " -C nc/length.ctl -O original.dmf nc/upright.nc"), 0);
    ASSERT_EQ(run("-X6 " + kBlock + " -C nc/length.ctl -O optimized.dmf nc/optimized.nc"), 0);
    const std::vector<double> a = work_heights("original.dmf"), b = work_heights("optimized.dmf");
    ASSERT_EQ(a.size(), b.size());
    double worst = 0, removed = 0;
    for (size_t i = 0; i < a.size(); i++) {
      worst = std::max(worst, std::fabs(a[i] - b[i]));
      removed -= a[i];
    }
    EXPECT_GT(removed, 0.0);
    EXPECT_LE(worst, 0.001) << read_file("nc/optimized.nc");
  }
}

// A G10 L2 of the row in force moves the origin with the G52 shift kept; a
// G10 L2 of another row moves nothing until that row is selected. The
// program and its optimized NC cut the same groove.
TEST_F(OptimizedProgram, AnOffsetWriteKeepsTheLocalShiftAndLeavesOtherRowsForLater) {
  write_file("nc/shifted.nc",
             "%\nG90 G17 G40 G49 G80 G54\nT4 M06\nG00 Z10.\nG52 X-1. Y2.\nG10 L2 P1 X1.5 Y1. Z0\n"
             "G10 L2 P2 X20. Y20. Z0\nG00 X29.5 Y17.\nG01 Z-0.9 F250.\nG00 Z10.\nM30\n%\n");
  ASSERT_EQ(run("-X7 " + kBlock + " nc/shifted.nc"), 0);
  write_file("nc/optimized.nc", read_file("OPTNC.NC"));
  for (const char* program : {"nc/shifted.nc", "nc/optimized.nc"}) {
    SCOPED_TRACE(program);
    std::filesystem::remove("verify.txt");
    ASSERT_EQ(run("-X6 -VA " + kBlock + " " + program), 0);
    // 29.5 + 1.5 - 1 and 17 + 1 + 2: the plunge's place in the machine.
    EXPECT_NE(read_file("verify.txt").find("Cutting    max X   30.000 Y   20.000 Z   -0.900"), std::string::npos)
        << read_file("verify.txt") << read_file("nc/optimized.nc");
  }
}
