// The pre-read generator must cut the same tool path as the ordinary one:
// every sample program and a table of compensation, cycle and rapid programs
// run through both, and the motion lists are compared field by field.
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "nc/rapid_moves.h"
#include "nc_fixture.h"
#include "nc_program_runner.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

namespace {

struct Cut {
  NcMotion m;
  int32_t inserted = 0;
  int32_t in_subprogram = 0;
  double origin[3] = {0, 0, 0};  // the work origin the motion is cut in
};

std::string describe(const Cut& c) {
  char o[96];
  c_snprintf(o, sizeof o, " O(%.4f,%.4f,%.4f)", tidy(c.origin[0]), tidy(c.origin[1]), tidy(c.origin[2]));
  return format_motion(c.m) + o + (c.inserted ? " INS" : "");
}

std::string listing(const std::vector<Cut>& list) {
  std::string s;
  for (const Cut& c : list) s += describe(c) + "\n";
  return s;
}

// Both generators compute the same values; a different but equivalent order
// of operations in degenerate corners leaves differences far below a micron.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-7; }
bool near3(const double* a, const double* b) { return near(a[0], b[0]) && near(a[1], b[1]) && near(a[2], b[2]); }

bool is_arc(int32_t type) { return type == MOTION_CW || type == MOTION_CCW; }

// The fields both generators must agree on. The pre-read generator names the
// line of the moves it inserts (corner and queued vertical moves) by the line
// the user sees, and marks its vertical moves inserted: those two fields are
// left out for its inserted moves. Its lines count the main program's lines,
// also while a subprogram runs.
std::string difference(const Cut& a, const Cut& b) {
  std::string d;
  if (a.m.type != b.m.type) d += " type";
  if (!near3(a.m.start, b.m.start)) d += " start";
  if (!near3(a.m.end, b.m.end)) d += " end";
  if (!near(a.m.feed, b.m.feed)) d += " feed";
  if (!near3(a.origin, b.origin)) d += " origin";
  // An arc block without a chord (start = end with R) is not cut; its arc
  // fields are left over.
  const bool sweeps = a.m.sweep > 0 || b.m.sweep > 0;
  if (is_arc(a.m.type) && is_arc(b.m.type) && sweeps) {
    if (!near3(a.m.centre, b.m.centre)) d += " centre";
    if (!near(a.m.start_radius, b.m.start_radius) || !near(a.m.end_radius, b.m.end_radius)) d += " radii";
    if (!near(a.m.sweep, b.m.sweep)) d += " sweep";
  }
  if (!b.inserted) {
    if (a.m.line != b.m.line && !a.in_subprogram) d += " line";
    if (a.inserted != b.inserted) d += " inserted";
  }
  return d;
}

void expect_same_lists(const std::vector<Cut>& plain, const std::vector<Cut>& pre) {
  const std::string both = "ordinary:\n" + listing(plain) + "pre-read:\n" + listing(pre);
  ASSERT_EQ(plain.size(), pre.size()) << both;
  for (size_t i = 0; i < plain.size(); ++i) {
    const std::string d = difference(plain[i], pre[i]);
    EXPECT_EQ(d, "") << "motion " << i << "\n" << both;
    if (!d.empty()) return;
  }
}

class GeneratorsAgree : public NcTest {
 protected:
  // Every motion handed out to be cut, also those that do not move (an extra
  // motion of zero length is an extra block for the optimized NC and the
  // check run), as the run loop sees them.
  std::vector<Cut> run_with(const std::string& path, int32_t pre_read, NcRunResult& r) {
    g_controller.pre_read = pre_read;
    std::vector<Cut> out;
    r = NcRunResult{};
    g_control_point = Vector{0, 0, 0};
    if (!open_nc_program(path.c_str())) return out;
    r.opened = 1;
    load_nc_config();
    reset_interpreter();
    g_run_mode = 1;
    // A generator that stops making progress ends the run instead of hanging it.
    constexpr int32_t kMaxCalls = 100000;
    for (; r.calls < kMaxCalls; ++r.calls) {
      next_motion();
      if (g_nc_alarm) {
        r.alarm = g_nc_alarm;
        break;
      }
      const bool look_ahead = g_nc_config.pre_read && preread_block_is_real();
      if (g_motion_handed_out && !g_block_no_motion && !look_ahead) {
        apply_motion_transform();
        out.push_back(Cut{g_motion, g_motion_inserted, g_subprogram_level > 0, {g_work_origin[0], g_work_origin[1], g_work_origin[2]}});
        g_control_point = Vector{g_motion.end[0], g_motion.end[1], g_motion.end[2]};
      }
      if (g_program_end == 2) break;
    }
    g_run_mode = 0;
    close_nc_program();
    close_alarm_list();
    EXPECT_LT(r.calls, kMaxCalls) << "pre-read " << pre_read;
    return out;
  }
  // Runs the program through both generators and compares the lists.
  void compare(const std::string& path) {
    NcRunResult a, b;
    const std::vector<Cut> plain = run_with(path, 0, a);
    const std::vector<Cut> pre = run_with(path, 10, b);
    g_controller.pre_read = 0;
    EXPECT_EQ(a.alarm, b.alarm);
    expect_same_lists(plain, pre);
  }
  void compare_text(const std::string& text) { compare(write("program.nc", text)); }
};

// D1 of every case: 1.5875 mm (1/16 inch).
struct Program {
  const char* name;
  int32_t g00mode;
  int32_t only_g40;
  const char* text;
};

const Program kPrograms[] = {
    // Programs a user reported: the first move of a canned cycle, corner
    // starts, the last compensated block, a plunge inside the contour and a
    // bare G40.
    {"cycle entry split", RAPID_ASYNC, 1, "G0 X0 Y0 Z10\nG81 X5 Y20 Z-2 R1 F100\nG80\nM2\n"},
    {"corner starts", RAPID_LINE, 1, "G0 X0 Y-10 Z0\nG41 D1 G1 X0 Y0 F100\nG1 Y30\nG1 X30\nG40 G0 X40 Y0\nM2\n"},
    {"end while compensated", RAPID_LINE, 1, "G0 X0 Y0 Z0\nG41 D1 G1 X0 Y10 F100\nG1 X40 Y10\nG1 X80 Y10\nG1 X100 Y30\nM2\n"},
    {"plunge inside the contour", RAPID_LINE, 1,
     "G0 X0 Y-10 Z5\nG41 D1 G1 X0 Y0 F500\nG1 Y20\nG1 Z-1 F50\nG1 X20 F500\nG40 G0 X30 Y30\nM2\n"},
    {"bare G40", RAPID_LINE, 1, "G0 X0 Y-10 Z0\nG41 D1 G1 X0 Y0 F100\nG1 Y20\nG40\nG0 Y30\nM2\n"},
    {"split rapid start", RAPID_ASYNC, 1, "G90 G17 G00 X0 Y0 Z20\nG00 X30 Y10 Z5\nM30\n"},
    // Compensation.
    {"island G41", RAPID_LINE, 1, "G90 G17 G00 X-10 Y-10 Z5\nG01 Z-1 F100\nG41 D1 X0 Y0\nY10\nX10\nY0\nX0\nG40 X-10 Y-10\nM30\n"},
    {"pocket G42", RAPID_LINE, 1, "G90 G17 G00 X-10 Y-10 Z5\nG01 Z-1 F100\nG42 D1 X0 Y0\nY10\nX10\nY0\nX0\nG40 X-10 Y-10\nM30\n"},
    {"sharp outer turn", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nX10 Y0\nG40 X20 Y0\nM30\n"},
    {"arc without compensation", RAPID_LINE, 1, "G00 X1 Y2 Z3\nG01 X4 F100\nG02 X8 Y2 R2\nG00 Z10\nM30\n"},
    {"collinear", RAPID_LINE, 1, "G00 X0 Y-10\nG01 F100\nG41 D1 X0 Y0\nX5\nX10\nG40 X10 Y-10\nM30\n"},
    {"line into arc", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nX10\nG02 X20 Y0 I5 J5\nG01 G40 X30 Y0\nM30\n"},
    {"concave arc", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG42 D1 X0 Y0\nX10\nG02 X20 Y0 I5 J5\nG01 G40 X30 Y0\nM30\n"},
    {"two arcs", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nG02 X10 Y0 I5 J0\nG02 X20 Y0 I5 J0\nG01 G40 X30 Y0\nM30\n"},
    {"G39 corner arc", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG39\nX10\nG40 X20 Y20\nM30\n"},
    {"G39 arc still out at the next corner", RAPID_LINE, 1,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG39\nX10\nY0\nG40 X20 Y-10\nM30\n"},
    {"start-up cancelled at once", RAPID_LINE, 1, "G00 X0 Y0\nG01 F100\nG41 D1 X10 Y1\nG40 X9 Y-6\nG01 X0 Y0\nM30\n"},
    {"bare G40 after the start-up", RAPID_LINE, 1, "G00 X10 Y10\nG01 F100\nG42 D1 X19 Y14\nG40\nG01 X17 Y16\nM30\n"},
    {"Z moves after the last block", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D1 X10 Y0\nY10\nZ-2\nM30\n"},
    {"start-up then the end", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D1 X10 Y0\nZ-1\nM30\n"},
    {"Z-only blocks", RAPID_LINE, 1, "G00 X-10 Y-10 Z5\nG01 F100\nG41 D1 X0 Y0\nY10\nZ-2\nZ-3\nX10\nG40 X20 Y20\nM30\n"},
    {"Z before the contour", RAPID_LINE, 1, "G00 X-10 Y-10 Z5\nG01 F100\nG41 D1 X0 Y0\nZ-2\nY10\nX10\nG40 X20 Y20\nM30\n"},
    {"G41 without plane motion", RAPID_LINE, 1, "G00 X-10 Y-10 Z5\nG01 F100\nG41 D1\nX0 Y0\nY10\nX10\nG40 X20 Y20\nM30\n"},
    // After a G41 without motion the first block that moves starts the
    // compensation, also when it moves in Z only.
    {"G41, then the end", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nM30\n"},
    {"G41, a block without motion, then the end", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nM08\nM30\n"},
    {"G41, then EOR", RAPID_LINE, 1, "%\nG00 X0 Y0 Z5\nG01 F100\nG41 D01\n%\n"},
    {"G41, then Z, then the end", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nZ-2\nM30\n"},
    {"G41, then Z, then X", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nZ-2\nX15\nM30\n"},
    {"G41, then Z, then a contour", RAPID_LINE, 1,
     "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nM08\nZ-2\nZ-3\nX15\nY10\nG40 X0 Y0\nM30\n"},
    {"G41, then Z, then G40", RAPID_LINE, 1, "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nZ-2\nG40 X15\nM30\n"},
    {"G41, then Z, then a bare G40", RAPID_LINE, 2, "G00 X0 Y0 Z5\nG01 F100\nG41 D01\nZ-2\nG40\nX15\nM30\n"},
    {"over-offset", RAPID_LINE, 1, "G00 X-20 Y0\nG01 F100\nG42 D1 X0 Y0\nY10\nX1\nY0\nG40 X20 Y0\nM30\n"},
    {"G40 then Z, OFFSET", RAPID_LINE, 1, "G00 X-10 Y0 Z0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40\nZ5\nX-10\nM30\n"},
    {"G40 then Z, RESET", RAPID_LINE, 2, "G00 X-10 Y0 Z0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40\nZ5\nX-10\nM30\n"},
    // EOR ends: a program between two % lines.
    {"EOR after a bare G40", RAPID_LINE, 1, "%\nG00 X0 Y-10\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nG40\n%\n"},
    {"EOR after a bare G40, RESET", RAPID_LINE, 2, "%\nG00 X0 Y-10\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nG40\n%\n"},
    {"EOR after a bare G40, inner corner", RAPID_LINE, 1, "%\nG00 X0 Y-10\nG01 F100\nG42 D1 X0 Y0\nY10\nX10\nG40\n%\n"},
    {"EOR while compensated", RAPID_LINE, 1, "%\nG00 X0 Y-10\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\n%\n"},
    {"EOR after Z", RAPID_LINE, 1, "%\nG00 X0 Y-10 Z5\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nZ10\n%\n"},
    {"bare G40, RESET", RAPID_LINE, 2, "G0 X0 Y-10 Z0\nG41 D1 G1 X0 Y0 F100\nG1 Y20\nG40\nG0 Y30\nM2\n"},
    {"G40 with a move", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nG40 G00 X20 Y20\nG00 Z50\nM30\n"},
    {"two contours", RAPID_LINE, 1,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nG40 X20 Y20\nG00 X30 Y0\nG42 D1 G01 X40 Y0\nY10\nX50\nG40 X60 Y0\nM30\n"},
    {"G52 inside the contour", RAPID_LINE, 1,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG52 X5 Y5\nX10\nY0\nG52 X0 Y0\nX0\nG40 X-10 Y-10\nM30\n"},
    {"G52 with a move inside the contour", RAPID_LINE, 1,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG52 X5 Y5\nG01 X10 Y10\nY0\nG40 X-10 Y-10\nM30\n"},
    {"G52 after a motionless block inside the contour", RAPID_LINE, 1,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nM08\nG52 X5 Y5\nX10\nY0\nG52 X0 Y0\nX0\nG40 X-10 Y-10\nM30\n"},
    {"two G52 inside the contour", RAPID_LINE, 1,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG52 X5 Y5\nG52 X2 Y3\nX10\nY0\nG52 X0 Y0\nX0\nG40 X-10 Y-10\nM30\n"},
    // A G52 with a bare G40: in one block, before it and after it.
    {"G40 G52 in one block", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40 G52 X5 Y5\nX10\nY0\nM30\n"},
    {"G40 G52 in one block, RESET", RAPID_LINE, 2,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40 G52 X5 Y5\nX10\nY0\nM30\n"},
    {"G52 then a bare G40", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG52 X5 Y5\nG40\nX10\nY0\nM30\n"},
    {"G52 then a bare G40, RESET", RAPID_LINE, 2,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG52 X5 Y5\nG40\nX10\nY0\nM30\n"},
    {"a bare G40 then G52", RAPID_LINE, 1, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40\nG52 X5 Y5\nX10\nY0\nM30\n"},
    {"a bare G40 then G52, RESET", RAPID_LINE, 2,
     "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40\nG52 X5 Y5\nX10\nY0\nM30\n"},
    {"arc contour G18", RAPID_LINE, 1, "G18 G00 X-10 Z0\nG01 F100\nG41 D1 X0 Z0\nX10\nG02 X20 Z0 R5\nG01 X30\nG40 X40 Z-10\nM30\n"},
    {"compensation in a rapid program", RAPID_ASYNC, 1,
     "G00 X-10 Y-10 Z20\nG00 X-5 Y-8 Z5\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nG40 X20 Y20\nG00 X0 Y0 Z30\nM30\n"},
    // Cycles.
    {"G81 G98", RAPID_LINE, 1, "G90 G00 X0 Y0 Z50\nG98 G81 X10 Y10 R2 Z-5 F100\nX20\nG80\nM30\n"},
    {"G83 peck", RAPID_ASYNC, 1, "G90 G00 X0 Y0 Z50\nG99 G83 X10 Y10 R2 Z-5 Q2 F100\nG80\nG00 X0 Y0\nM30\n"},
    {"G91 K3", RAPID_ASYNC, 1, "G90 G00 X0 Y0 Z20\nG91 G81 X10 Y5 R-18 Z-5 K3 F100\nG80 G90\nG00 X0 Y0\nM30\n"},
    {"cycle ended by G01", RAPID_LINE, 1, "G90 G00 X0 Y0 Z20\nG81 X10 Y10 R2 Z-5 F100\nG01 X20 Y20\nM30\n"},
    {"cycle then compensation", RAPID_ASYNC, 1,
     "G00 X0 Y0 Z20\nG81 X5 Y5 R2 Z-3 F80\nG80\nG01 X-10 Y-10 F100\nG41 D1 X0 Y0\nY10\nX10\nG40 X20 Y20\nM30\n"},
    // Rapids.
    {"ASYNC rapids", RAPID_ASYNC, 1, "G00 X10 Y20 Z5\nG01 X0 F100\nG00 X-10 Y-30 Z40\nM30\n"},
    {"ASYNC2 rapid", RAPID_ASYNC2, 1, "G00 X50 Y30\nG00 X0 Y0 Z10\nM30\n"},
    {"UNKNOWN rapid", RAPID_UNKNOWN, 1, "G00 X0 Y0 Z10\nG00 X10 Y20 Z5\nM30\n"},
};

}  // namespace

TEST_F(GeneratorsAgree, ProgramTable) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    SetUp();
    g_controller.decimal_point = 3;
    g_tool_offsets.d_geometry[1] = 1.5875;
    g_controller.g00mode = p.g00mode;
    g_controller.only_g40 = p.only_g40;
    g_controller.eor = p.text[0] == '%' ? '%' : ' ';
    g_machine.rapid[1] = 5000;  // ASYNC2 splits only unlike axes
    compare_text(p.text);
    TearDown();
  }
}
namespace {

std::vector<std::string> g_sample_paths;
int collect_program(const char* path, const struct stat*, int type, struct FTW*) {
  const std::string p = path;
  if (type == FTW_F && p.size() > 3 && p.compare(p.size() - 3, 3, ".nc") == 0) g_sample_paths.push_back(p);
  return 0;
}

bool readable(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

// The tables a sample program runs with sit beside it (NAME.ctl, .mtl, .ttl).
void load_tables_beside(const std::string& base) {
  if (readable(base + ".ctl")) {
    g_controller.path = base + ".ctl";
    ASSERT_EQ(read_controller_table(), 1) << base;
  }
  if (readable(base + ".mtl")) {
    g_machine.path = base + ".mtl";
    ASSERT_EQ(read_machine_table(), 1) << base;
  }
  if (readable(base + ".ttl")) {
    g_tool_table.path = base + ".ttl";
    ASSERT_EQ(read_tool_table(), 1) << base;
  }
}

}  // namespace

TEST_F(GeneratorsAgree, EverySampleProgram) {
  g_sample_paths.clear();
  nftw(VOXMIL_SAMPLES, collect_program, 16, FTW_PHYS);
  std::sort(g_sample_paths.begin(), g_sample_paths.end());
  ASSERT_FALSE(g_sample_paths.empty());
  const ToolTable tools = g_tool_table;
  for (const std::string& path : g_sample_paths) {
    SCOPED_TRACE(path);
    SetUp();
    g_tool_table = tools;
    load_tables_beside(path.substr(0, path.size() - 3));
    compare(path);
    TearDown();
  }
  g_tool_table = tools;
}

// Random contour programs: compensation started and cancelled anywhere (also
// right after a start-up or with nothing in between, and by a G41 or G42
// without a move), arcs of both kinds,
// G39, Z-only blocks and lines that also move in Z, rapids, canned cycles between the
// contours, M30 and EOR ends, both G40 modes.
// NC_RANDOM_MANY=1 in the environment runs 20000 programs instead of 400.
TEST_F(GeneratorsAgree, RandomContours) {
  uint32_t seed = 777;
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto xy = [&](int x, int y) { return " X" + std::to_string(x) + " Y" + std::to_string(y); };
  g_controller.decimal_point = 3;
  g_tool_offsets.d_geometry[1] = 1.5;
  for (int program = 0; program < (getenv("NC_RANDOM_MANY") ? 20000 : 400) && !HasFailure(); ++program) {
    std::string text = "G90 G17 G00 X0 Y0 Z5\nG01 F500\n";
    for (int b = 0; b < 25; ++b) {
      int x = int(next() % 41) - 20, y = int(next() % 41) - 20;
      const std::string r = " R" + std::to_string(25 + next() % 30);
      const uint32_t kind = next() % 12;
      switch (kind) {
        // G41 and G42 now and then without a move: the next block that moves
        // starts the compensation. (With an arc modal, an EOR line after it
        // would be taken for an arc by the ordinary generator's start-up.)
        case 0: text += "G41 D1" + (next() % 3 ? xy(x, y) : std::string(" G01")) + "\n"; break;
        case 1: text += "G42 D1" + (next() % 3 ? xy(x, y) : std::string(" G01")) + "\n"; break;
        case 2:
          if (next() % 2) {
            text += "G40\n";
          } else {
            text += "G40" + xy(x, y) + "\n";
          }
          break;
        case 3: text += "G02" + xy(x, y) + r + "\n"; break;
        case 4: text += "Z-" + std::to_string(next() % 5) + "\n"; break;
        case 5: text += "G00" + xy(x, y) + "\nG01\n"; break;
        case 6: text += "G03" + xy(x, y) + r + "\n"; break;
        case 7:
          if (next() % 2) {
            text += "G39\n";
          } else {
            text += "G02" + xy(x, y) + " I" + std::to_string(x / 2) + " J" + std::to_string(y / 2) + "\n";
          }
          break;
        case 8:
          if (next() % 3) {
            text += "G01" + xy(x, y) + " Z-" + std::to_string(next() % 3) + "\n";
          } else {
            text += "G40 G00" + xy(x, y) + " Z5\nG81 X" + std::to_string(y) + " R2 Z-3 K" + std::to_string(next() % 3) +
                    "\nG80 G01\n";
          }
          break;
        default: text += "G01" + xy(x, y) + "\n"; break;
      }
    }
    const bool eor = program % 4 == 3;
    text = eor ? "%\n" + text + "%\n" : text + "M30\n";
    g_controller.eor = eor ? '%' : ' ';
    g_controller.only_g40 = 1 + program % 2;
    g_controller.g00mode = program % 3 == 0 ? RAPID_ASYNC : RAPID_LINE;
    SCOPED_TRACE(text);
    compare_text(text);
  }
}

// The reported programs (and an EOR end) with the pre-read generator, against
// motions worked out by hand (D1 = 1.5875 to the left of the path).
TEST_F(GeneratorsAgree, ProgramsCutWhatTheProgramSays) {
  struct Case {
    const char* name;
    int32_t g00mode;
    const char* text;
    std::vector<std::string> want;  // in this order among the motions
  };
  const std::vector<Case> cases = {
      // ASYNC positioning of the cycle: X and Y together for 5 mm, then Y.
      {"cycle entry split", RAPID_ASYNC, "G0 X0 Y0 Z10\nG81 X5 Y20 Z-2 R1 F100\nG80\nM2\n",
       {"2 G00 S(0.0000,0.0000,10.0000) E(5.0000,5.0000,10.0000)", "2 G00 S(0.0000,0.0000,10.0000) E(5.0000,20.0000,10.0000)",
        "2 G00 S(5.0000,20.0000,10.0000) E(5.0000,20.0000,1.0000)"}},
      // The corner at (0,30): x = -1.5875 and y = 31.5875 meet at (-1.5875, 31.5875).
      {"corner starts", RAPID_LINE, "G0 X0 Y-10 Z0\nG41 D1 G1 X0 Y0 F100\nG1 Y30\nG1 X30\nG40 G0 X40 Y0\nM2\n",
       {"3 G01 S(-1.5875,0.0000,0.0000) E(-1.5875,30.0000,0.0000)",
        "G01 S(-1.5875,30.0000,0.0000) E(-1.5875,31.5875,0.0000)",
        "G01 S(-1.5875,31.5875,0.0000) E(0.0000,31.5875,0.0000)",
        "4 G01 S(0.0000,31.5875,0.0000) E(30.0000,31.5875,0.0000)"}},
      // The last block X100 Y30 runs at 45 degrees: its offset is
      // 1.5875 / sqrt 2 = 1.1225 in -X and +Y; it starts where that line meets
      // y = 11.5875: x = 80 - 1.1225 + (11.5875 - 11.1225) = 79.3425.
      {"end while compensated", RAPID_LINE,
       "G0 X0 Y0 Z0\nG41 D1 G1 X0 Y10 F100\nG1 X40 Y10\nG1 X80 Y10\nG1 X100 Y30\nM2\n",
       {"5 G01 S(79.3424,11.5875,0.0000) E(98.8775,31.1225,0.0000)"}},
      // The plunge goes straight down at the end of Y20; the corner follows at Z-1.
      {"plunge inside the contour", RAPID_LINE,
       "G0 X0 Y-10 Z5\nG41 D1 G1 X0 Y0 F500\nG1 Y20\nG1 Z-1 F50\nG1 X20 F500\nG40 G0 X30 Y30\nM2\n",
       {"3 G01 S(-1.5875,0.0000,5.0000) E(-1.5875,20.0000,5.0000)",
        "4 G01 S(-1.5875,20.0000,5.0000) E(-1.5875,20.0000,-1.0000)",
        "G01 S(-1.5875,20.0000,-1.0000) E(-1.5875,21.5875,-1.0000)"}},
      // The bare G40: the next move is the cancel move to the programmed X0 Y30.
      {"bare G40", RAPID_LINE, "G0 X0 Y-10 Z0\nG41 D1 G1 X0 Y0 F100\nG1 Y20\nG40\nG0 Y30\nM2\n",
       {"3 G01 S(-1.5875,0.0000,0.0000) E(-1.5875,20.0000,0.0000)", "5 G00 S(-1.5875,20.0000,0.0000) E(0.0000,30.0000,0.0000)"}},
      // An EOR end after a bare G40 (OFFSET) is the cancel: back from the
      // offset end of X10 to its programmed end.
      {"EOR after a bare G40", RAPID_LINE, "%\nG00 X0 Y-10\nG01 F100\nG41 D1 X0 Y0\nY10\nX10\nG40\n%\n",
       {"G01 S(-1.5875,11.5875,0.0000) E(0.0000,11.5875,0.0000)", "6 G01 S(0.0000,11.5875,0.0000) E(10.0000,11.5875,0.0000)",
        "G01 S(10.0000,11.5875,0.0000) E(10.0000,10.0000,0.0000)"}},
      // G52 X5 Y5 with the bare G40: Y10 is cut in the old system; the cancel
      // move carries the change, leaving from where Y10 ended, (-1.5875, 10)
      // or (-6.5875, 5) in the new system, to X10 of the new system (the Y
      // held as it was).
      {"G40 G52 in one block", RAPID_LINE, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40 G52 X5 Y5\nX10\nY0\nM30\n",
       {"4 G01 S(-1.5875,0.0000,0.0000) E(-1.5875,10.0000,0.0000) F100.0000 O(0.0000,0.0000,0.0000)",
        "6 G01 S(-6.5875,5.0000,0.0000) E(10.0000,10.0000,0.0000) F100.0000 O(5.0000,5.0000,0.0000)",
        "7 G01 S(10.0000,10.0000,0.0000) E(10.0000,0.0000,0.0000) F100.0000 O(5.0000,5.0000,0.0000)"}},
      // Behind a bare G40 the G52 block is the cancel move's target: its own
      // position, (0, 10) or (-5, 5) in the new system, where X10 starts.
      {"a bare G40 then G52", RAPID_LINE, "G00 X-10 Y0\nG01 F100\nG41 D1 X0 Y0\nY10\nG40\nG52 X5 Y5\nX10\nY0\nM30\n",
       {"6 G01 S(-6.5875,5.0000,0.0000) E(-5.0000,5.0000,0.0000) F100.0000 O(5.0000,5.0000,0.0000)",
        "7 G01 S(-5.0000,5.0000,0.0000) E(10.0000,5.0000,0.0000) F100.0000 O(5.0000,5.0000,0.0000)"}},
      // G41 without motion, then Z: the Z block is the start-up move, to the
      // offset start of X15; X15 is cut offset by the radius.
      {"G41, then Z, then X", RAPID_LINE, "G00 X0 Y0 Z5\nG01 F100\nG41 D1\nZ-2\nX15\nM30\n",
       {"4 G01 S(0.0000,0.0000,5.0000) E(0.0000,1.5875,-2.0000) F100.0000",
        "5 G01 S(0.0000,1.5875,-2.0000) E(15.0000,1.5875,-2.0000) F100.0000"}},
      {"G41, then Z, then the end", RAPID_LINE, "G00 X0 Y0 Z5\nG01 F100\nG41 D1\nZ-2\nM30\n",
       {"4 G01 S(0.0000,0.0000,5.0000) E(0.0000,0.0000,-2.0000) F100.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g_controller.decimal_point = 3;
    g_tool_offsets.d_geometry[1] = 1.5875;
    g_controller.g00mode = c.g00mode;
    g_controller.eor = c.text[0] == '%' ? '%' : ' ';
    NcRunResult r;
    const std::vector<Cut> got = run_with(write("program.nc", c.text), 10, r);
    const std::string text = listing(got);
    size_t at = 0;
    for (const std::string& w : c.want) {
      const size_t found = text.find(w, at);
      EXPECT_NE(found, std::string::npos) << w << "\n" << text;
      if (found != std::string::npos) at = found + w.size();
    }
    TearDown();
  }
}
