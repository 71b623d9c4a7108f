// Optimized NC: number words, the feed table, merging of steps into blocks,
// escapes and approaches; the cutting data in both forms; the marking path.
#include "ncout/opt_nc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/control_point.h"
#include "app/run_loop.h"
#include "app/main_window.h"
#include "engine/cutter.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "ncout/cut_data.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/mouse_view.h"
#include "workmodel/work_grid.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Text as the files hold it: every line end CR LF.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class OptNcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    g_controller = ControllerTable{};
    g_controller.unit = 1000;
    g_controller.decimal_point = 1;
    g_machine = MachineTable{};
    g_current_tool = CurrentTool{};
    g_step_result = StepResult{};
    g_work_origin[0] = g_work_origin[1] = g_work_origin[2] = 0;
    g_plane_code = 17;
    g_nc_line = 0;
    g_motion = NcMotion{};
    g_nc_modal = NcModalState{};
    g_control_point = Vector{0, 0, 0};
    char tmpl[] = "/tmp/optnc_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    dir_ += "/";
    OptimizeSettings& o = g_settings.optimize;
    o.opt_nc = 1;
    o.opt_nc_name_mode = 0;
    o.target_opt_nc_dir = dir_;
    o.target_cut_data_dir = dir_;
    o.cut_data = 0;
    o.opt_cut = 1;
    o.opt_aircut = 0;
    o.escape_width = 1.0f;
    o.escape_height = 3.0f;
    ToolOptimizeRecord& t = g_current_tool.optimize;
    t.used[0] = 1;
    t.count[0] = 2;
    t.threshold[0][0] = 1.0f;
    t.threshold[0][1] = 0.5f;
    t.feed[0][0] = 600;
    t.feed[0][1] = 800;
    t.feed[0][2] = 1000;
    g_current_tool.opt_first_feed = 50;
  }
  void TearDown() override {
    close_nc_outputs();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  // One program move of n steps from the control point to end; removal per step.
  void move(int32_t line, int32_t type, const double end[3], int32_t n, int32_t cut, double removal,
            double feed = 500, const double* centre = nullptr) {
    g_nc_line = line;
    g_motion.line = line;
    g_motion.type = type;
    g_motion.feed = feed;
    const Vector from = g_control_point;
    if (centre) {
      // The program's centre, and the tool's as the transform makes it (no length offset).
      std::copy(centre, centre + 3, g_motion.centre);
      std::copy(centre, centre + 3, g_tool_move.centre);
      // The arc from where the tool stands, as the interpreter completes it.
      const int32_t normal = g_plane_code == 18 ? 1 : (g_plane_code == 19 ? 0 : 2);
      const double start[3] = {from.x, from.y, from.z};
      double rs = 0, re = 0;
      for (int32_t a = 0; a < 3; a++) {
        g_tool_move.from[a] = start[a];
        g_tool_move.arc_normal[a] = a == normal ? 1 : 0;
        g_motion.start_dir[a] = a == normal ? 0 : start[a] - centre[a];
        rs += g_motion.start_dir[a] * g_motion.start_dir[a];
        if (a != normal) re += (end[a] - centre[a]) * (end[a] - centre[a]);
      }
      g_motion.start_radius = std::sqrt(rs);
      g_motion.end_radius = std::sqrt(re);
      for (double& d : g_motion.start_dir) d = rs > 0 ? d / std::sqrt(rs) : 0;
    }
    for (int32_t s = 1; s <= n; s++) {
      const double t = static_cast<double>(s) / n;
      g_control_point = Vector{from.x + (end[0] - from.x) * t, from.y + (end[1] - from.y) * t,
                               from.z + (end[2] - from.z) * t};
      g_step_result.cut_side = cut ? 0 : -1;
      g_removal_per_length = removal;
      output_nc_block(cut, s);
    }
  }
  std::string finish() {
    close_nc_outputs();
    return read_all(dir_ + "OPTNC.NC");
  }
  std::string dir_;
};

std::string word_text(const char* address, int32_t count) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  write_nc_word(f, address, count);
  fclose(f);
  std::string s(buf, size);
  free(buf);
  return s;
}

TEST_F(OptNcTest, NumberWords) {
  const struct {
    int32_t unit, decimal_point, count;
    const char* out;
  } cases[] = {
      {1000, 1, 500, "X0.5"},     {1000, 1, 340, "X0.34"},   {1000, 1, 345, "X0.345"},
      {1000, 1, 0, "X0.0"},       {1000, 1, -5, "X-0.005"},  {1000, 0, 345, "X345"},
      {1000, 1, 12000, "X12.0"},  {1000, 1, -1050, "X-1.05"}, {10000, 3, 300, "X0.03"},
      {10000, 3, 450, "X0.045"},  {10000, 3, 456, "X0.0456"}, {10000, 3, -30, "X-0.003"},
      {100, 1, 120, "X1.2"},      {100, 1, 125, "X1.25"},    {1000, 2, 345, "X345"},
  };
  for (const auto& c : cases) {
    g_controller.unit = c.unit;
    g_controller.decimal_point = c.decimal_point;
    EXPECT_EQ(word_text("X", c.count), c.out) << c.unit << " " << c.count;
  }
}

TEST_F(OptNcTest, FeedFromThresholds) {
  const struct {
    double removal;
    int32_t feed;
  } cases[] = {{1.5, 600}, {0.7, 800}, {0.2, 1000}, {0.0, 1000}};
  g_motion.feed = 432.9;
  for (const auto& c : cases) {
    g_removal_per_length = c.removal;
    g_step_result.cut_side = 2;  // set 2 unused: set 0
    EXPECT_EQ(lookup_optimized_feed(), c.feed) << c.removal;
  }
  g_current_tool.optimize.used[0] = 2;  // a set that is not plainly on: the programmed feed
  EXPECT_EQ(lookup_optimized_feed(), 432);
}

TEST_F(OptNcTest, StepsMergeAndSplitByFeed) {
  g_controller.eor = '%';
  open_nc_outputs();
  const double a[3] = {10, 0, -1};
  move(1, MOTION_LINE, a, 40, 1, 0.7);  // one block at 800
  const double b[3] = {30, 0, -1};
  g_control_point = Vector{10, 0, -1};
  g_nc_line = 2;
  g_motion.line = 2;
  for (int32_t s = 1; s <= 20; s++) {  // heavy for 10 steps, then light
    g_control_point.x = 10 + s;
    g_step_result.cut_side = 0;
    g_removal_per_length = s <= 10 ? 1.5 : 0.2;
    output_nc_block(1, s);
  }
  (void)b;
  EXPECT_EQ(finish(), crlf("%\nG01X10.0Y0.0Z-1.0F800\nX20.0F600\nX30.0F1000\n%\n"));
}

TEST_F(OptNcTest, ArcsKeepCentreAndPlaneWord) {
  open_nc_outputs();
  const double c1[3] = {5, 0, 0};
  const double e1[3] = {10, 0, 0};
  move(1, MOTION_CW, e1, 3, 1, 0.7, 500, c1);
  g_plane_code = 18;
  const double c2[3] = {10, 0, -5};
  const double e2[3] = {10, 0, -10};
  move(2, MOTION_CW, e2, 2, 1, 0.7, 500, c2);
  EXPECT_EQ(finish(), crlf("G02X10.0Y0.0Z0.0I5.0F800\nG18Z-10.0K-5.0\n"));
}

TEST_F(OptNcTest, LatheDoublesXButNotCentreWords) {
  g_settings.output_data.machine_type = 2;
  open_nc_outputs();
  const double c[3] = {5, 0, 0};
  const double e[3] = {10, 0, 0};
  move(1, MOTION_CCW, e, 1, 1, 0.7, 500, c);
  g_motion.start[0] = 4;
  g_motion.start[1] = 0;
  g_motion.start[2] = 1;
  write_output_g92();
  EXPECT_EQ(finish(), crlf("G03X20.0Y0.0Z0.0I5.0F800\nG92X8.0Y0.0Z1.0\n"));
}

TEST_F(OptNcTest, RapidThatCutsBecomesFedAndFlushRepeatsModalWords) {
  open_nc_outputs();
  const double e[3] = {5, 0, 0};
  move(1, MOTION_RAPID, e, 2, 1, 1.5);
  flush_opt_nc();
  const double f[3] = {5, 5, 0};
  move(2, MOTION_LINE, f, 1, 1, 1.5);
  EXPECT_EQ(finish(), crlf("G01X5.0Y0.0Z0.0F600\nG01Y5.0F600\n"));
}

TEST_F(OptNcTest, EscapeRetractsAcrossAndApproaches) {
  g_settings.optimize.opt_aircut = 1;  // air moves become escapes
  open_nc_outputs();
  const double cut1[3] = {10, 0, -1};
  move(1, MOTION_LINE, cut1, 2, 1, 0.7);
  const double up[3] = {10, 0, 5};
  move(2, MOTION_RAPID, up, 1, 0, 0);
  const double over[3] = {40, 0, 5};
  move(3, MOTION_RAPID, over, 1, 0, 0);
  const double down[3] = {40, 0, -1};
  move(4, MOTION_LINE, down, 1, 0, 0);
  const double cut2[3] = {50, 0, -1};
  move(5, MOTION_LINE, cut2, 1, 1, 0.7);
  // The air steps of lines 2 to 4 make one escape from (10,0,-1) to
  // (40,0,-1); off the grid the height along it is that of its ends.
  EXPECT_EQ(finish(), crlf("G01X10.0Y0.0Z-1.0F800\n"
                           "G00Z2.0\n"
                           "X40.0\n"
                           "Z-1.0\n"
                           "G01X50.0F50\n"));
}

TEST_F(OptNcTest, EscapeAboveTheWorkHasNoRetract) {
  g_settings.optimize.opt_aircut = 1;
  g_work_grid.top_z = -10.0;  // the last written Z (-1) is above the work
  open_nc_outputs();
  const double a[3] = {10, 0, -1};
  move(1, MOTION_LINE, a, 1, 1, 0.7);
  const double b[3] = {40, 0, -1};
  move(2, MOTION_RAPID, b, 1, 0, 0);
  const double c[3] = {50, 0, -1};
  move(3, MOTION_LINE, c, 1, 1, 0.7);
  g_work_grid.top_z = 0.0;
  EXPECT_EQ(finish(), crlf("G01X10.0Y0.0Z-1.0F800\nG00X40.0\nG01X50.0F50\n"));
}

TEST_F(OptNcTest, ShortHopInsideOneLineIsCutThrough) {
  g_settings.optimize.opt_aircut = 1;
  open_nc_outputs();
  const double a[3] = {10, 0, -1};
  move(1, MOTION_LINE, a, 1, 1, 0.7);
  // Within the same program line: the tool leaves the work for 0.5 mm.
  g_motion.feed = 500;
  g_control_point = Vector{10.5, 0, -1};
  g_step_result.cut_side = -1;
  output_nc_block(0, 2);
  g_control_point = Vector{12, 0, -1};
  g_step_result.cut_side = 0;
  g_removal_per_length = 0.7;
  output_nc_block(1, 3);
  EXPECT_EQ(finish(), crlf("G01X10.0Y0.0Z-1.0F800\nX12.0F50\n"));
}

TEST_F(OptNcTest, ApproachAfterEscapeWhenTheCutStartsElsewhere) {
  g_settings.optimize.opt_aircut = 1;
  open_nc_outputs();
  // An escape was written last (G00 at X20 Z5); the cut starts at (20,10,-1).
  OptNcState& s = g_opt_nc;
  s.last_motion = 0;
  s.last_kind = 0;
  s.last_x = 20000;
  s.last_z = 5000;
  s.last_known[0] = s.last_known[1] = s.last_known[2] = 1;
  s.pending_kind = 1;
  s.pending_motion = MOTION_LINE;
  s.pending_cut = 1;
  s.pending_feed = 50;
  const double from[3] = {20, 10, -1}, to[3] = {30, 10, -1};
  std::copy(from, from + 3, s.pending_from);
  std::copy(to, to + 3, s.pending_to);
  flush_opt_nc_move(0);
  s.pending_kind = -1;  // the caller starts the next move
  EXPECT_EQ(finish(), crlf("Y10.0\nZ1.0\nG01Z-1.0F50\nX30.0\n"));
}

TEST_F(OptNcTest, NamesOfTheOutputs) {
  OptimizeSettings& o = g_settings.optimize;
  g_settings.nc_data.target_nc_dir = "/nc";
  o.target_opt_nc_dir.clear();
  o.target_cut_data_dir = "/cd";
  g_nc_path = "/data/A.B.NC";
  EXPECT_EQ(make_opt_nc_file_name(0), "/nc/OPTNC.NC");
  EXPECT_EQ(make_opt_nc_file_name(1), "/nc/A.ONC");
  g_nc_path = "/data/PART";
  EXPECT_EQ(make_opt_nc_file_name(1), "/nc/PART.ONC");
  EXPECT_EQ(make_cut_data_file_name(0, 1), "/cd/CUTDATA.TXT");
  EXPECT_EQ(make_cut_data_file_name(0, 3), "/cd/CUTDATA.BIN");
  g_nc_path = "/data/PART.NC";
  EXPECT_EQ(make_cut_data_file_name(1, 4), "/cd/PART.BIN");
}

TEST_F(OptNcTest, UnwritableOutputIsSkipped) {
  g_settings.optimize.target_opt_nc_dir = dir_ + "missing/deeper";
  open_nc_outputs();
  EXPECT_EQ(g_opt_nc_file, nullptr);
  const double a[3] = {10, 0, -1};
  move(1, MOTION_LINE, a, 2, 1, 0.7);  // nothing is written, nothing breaks
  close_nc_outputs();
}

// A G92 block comes after the interpreter moved the control point into the
// new system: the rapid still pending goes out in the old one first, as an
// escape before a move (where the tool stands is not known yet: it retracts
// 3 mm above the highest end, off the grid).
TEST_F(OptNcTest, PendingEscapeGoesOutBeforeTheG92) {
  g_settings.optimize.opt_aircut = 1;
  g_controller.eor = '%';
  open_nc_outputs();
  const double p[3] = {10, 10, 5};
  move(1, MOTION_RAPID, p, 1, 0, 0);
  g_control_point = Vector{0, 0, 0};
  std::fill(g_motion.start, g_motion.start + 3, 0.0);
  write_output_g92();
  const double q[3] = {0, 0, -4};
  move(3, MOTION_LINE, q, 1, 1, 0.7, 300);
  EXPECT_EQ(finish(), crlf("%\nG00Z8.0\nX10.0Y10.0\nZ5.0\nG92X0.0Y0.0Z0.0\nG01Z-4.0F800\n%\n"));
}

// A change of work system between two cuts: the first ends in the old
// system, the words of the new one follow, and an axis whose origin moved is
// written again.
TEST_F(OptNcTest, WorkSystemChangeWritesItsWords) {
  struct Case {
    int32_t dialect, row;
    double origin[3], local_shift[3];
    const char* words;  // between the two cuts
    const char* second;
  };
  const Case cases[] = {
      {DIALECT_DEFAULT, 2, {100, 0, 0}, {0, 0, 0}, "G55\n", "X-80.0\n"},
      {DIALECT_DEFAULT, 6, {0, 50, 0}, {0, 0, 0}, "G59\n", "X20.0Y-50.0\n"},
      {DIALECT_DEFAULT, 8, {-20, 40, 0}, {0, 0, 0}, "G54.1P2\n", "X40.0Y-40.0\n"},
      {DIALECT_DEFAULT, 1, {5, 5, 0}, {5, 5, 0}, "G52X5.0Y5.0Z0.0\n", "X15.0Y-5.0\n"},
      {DIALECT_OSP, 3, {0, 0, 2}, {0, 0, 0}, "G15H3\n", "X20.0Z-3.0\n"},
      // A row for one block that leaves the origin (OSP G16): nothing to say.
      {DIALECT_OSP, 3, {0, 0, 0}, {0, 0, 0}, "", "X20.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    g_nc_config.dialect = c.dialect;
    g_work_system = c.dialect == DIALECT_DEFAULT ? 1 : 0;
    std::fill(g_work_origin, g_work_origin + 3, 0.0);
    g_nc_modal = NcModalState{};
    g_control_point = Vector{0, 0, -1};
    g_opt_nc = OptNcState{};
    open_nc_outputs();
    const double a[3] = {10, 0, -1};
    move(1, MOTION_LINE, a, 1, 1, 0.7);
    // The block that selects the row, as the interpreter leaves it.
    g_work_system = c.row;
    std::copy(c.local_shift, c.local_shift + 3, g_nc_modal.local_shift[c.row]);
    std::copy(c.origin, c.origin + 3, g_work_origin);
    g_control_point = Vector{10 - c.origin[0], -c.origin[1], -1 - c.origin[2]};
    write_output_work_system();
    const double b[3] = {20 - c.origin[0], -c.origin[1], -1 - c.origin[2]};
    move(2, MOTION_LINE, b, 1, 1, 0.7);
    EXPECT_EQ(finish(), crlf(std::string("G01X10.0Y0.0Z-1.0F800\n") + c.words + c.second));
  }
  g_nc_config = NcConfig{};
  g_work_system = 1;
  std::fill(g_work_origin, g_work_origin + 3, 0.0);
}

// An escape pending when the work system changes goes out in the system it
// was planned in, retracted by the heights there (the new origin lies 2 mm
// higher: taken instead, the last Z would seem above the work).
TEST_F(OptNcTest, EscapePendingAtAWorkSystemChangeIsWrittenInTheOldSystem) {
  g_settings.optimize.opt_aircut = 1;
  open_nc_outputs();
  const double a[3] = {10, 0, -1};
  move(1, MOTION_LINE, a, 1, 1, 0.7);
  const double b[3] = {40, 0, -1};
  move(2, MOTION_RAPID, b, 1, 0, 0);
  g_work_system = 2;
  g_work_origin[2] = 2;
  g_control_point = Vector{40, 0, -3};
  write_output_work_system();
  EXPECT_EQ(finish(), crlf("G01X10.0Y0.0Z-1.0F800\nG00Z2.0\nX40.0\nZ-1.0\nG55\n"));
  g_work_system = 1;
  g_work_origin[2] = 0;
}

// Before any F a rapid kept in the program has no feed to be written with:
// it stays a rapid. The air-cut feed is taken where one is set.
TEST_F(OptNcTest, RapidWithoutAFeedStaysARapid) {
  struct Case {
    int32_t opt_aircut;
    const char* text;
  };
  const Case cases[] = {
      {0, "G00X10.0Y10.0Z5.0\nG01Z-1.0F800\n"},
      {2, "G01X10.0Y10.0Z5.0F4000\nZ-1.0F800\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opt_aircut);
    g_settings.optimize.opt_aircut = c.opt_aircut;
    g_current_tool.optimize.used[0] = 0;  // a tool without its own feeds
    g_current_tool.opt_last_feed = 4000;
    g_control_point = Vector{0, 0, 0};
    open_nc_outputs();
    const double p[3] = {10, 10, 5};
    move(1, MOTION_RAPID, p, 1, 0, 0, 0);
    g_current_tool.optimize.used[0] = 1;
    const double q[3] = {10, 10, -1};
    move(2, MOTION_LINE, q, 1, 1, 0.7, 300);
    EXPECT_EQ(finish(), crlf(c.text));
  }
}

// ---- cutting data ----

class CutDataTest : public OptNcTest {
 protected:
  void SetUp() override {
    OptNcTest::SetUp();
    g_settings.optimize.opt_nc = 0;
    g_spindle_tool = 3;
  }
  void step(int32_t line, int32_t type, double x, double y, double z, int32_t side, double removal, int32_t n) {
    g_motion.line = line;
    g_nc_line = line;
    g_motion.type = type;
    g_control_point = Vector{x, y, z};
    g_step_result.cut_side = side;
    g_removal_per_length = removal;
    output_nc_block(side >= 0, n);
  }
};

TEST_F(CutDataTest, TextLines) {
  g_settings.optimize.cut_data = 1;
  g_controller.eor = '%';
  open_nc_outputs();
  EXPECT_EQ(g_opt_nc_file, nullptr);  // OPT-NC NO: the feed is still chosen for the data
  g_motion.feed = 1000;
  g_current_tool.optimize.feed[0][1] = 800;
  step(25, MOTION_LINE, 10, 5, -1, 2, 0.7, 3);  // set 2 unused: set 0, 0.7 -> 800
  g_motion.start[0] = 1;
  write_output_g92();
  step(26, MOTION_NURBS, 1, 2, 3, -1, 0, 1);
  write_cut_data_tool_line(7);
  close_nc_outputs();
  EXPECT_EQ(read_all(dir_ + "CUTDATA.TXT"),
            crlf("%\n"
                 "N25(0003)G01X10.000000Y5.000000Z-1.000000F1000(U0.700000F800)\n"
                 "G92X1.000000Y0.000000Z0.000000\n"
                 "N26(0001)NURBSX1.000000Y2.000000Z3.000000(N)\n"
                 "T07\n"
                 "%\n"));
}

TEST_F(CutDataTest, RecordFormByteExact) {
  g_settings.optimize.cut_data = 3;
  g_settings.optimize.v_value = 1;  // TORQUE: the record carries the moment
  g_control_point = Vector{0, 0, 50};
  open_nc_outputs();
  g_motion.start[0] = 1;
  g_motion.start[1] = 2;
  g_motion.start[2] = 3;
  write_output_g92();  // before the first step: the header's position
  g_motion.feed = 500.9;
  g_moment_per_length = 0.5;
  step(7, MOTION_LINE, 1, 2, 3, 0, 1.5, 1);  // heavy: 600
  step(7, MOTION_LINE, 1, 4, 3, 0, 1.5, 2);  // only Y changes
  g_motion.start[1] = 4;
  write_output_g92();  // after the header: the base of the comparison stays
  step(8, MOTION_NURBS, 1, 4, 3, -1, 0, 1);
  close_nc_outputs();
  const std::string got = read_all(dir_ + "CUTDATA.BIN");
  const unsigned char want[] = {
      // header: 1.0f, 2.0f, 3.0f
      0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
      // first record: line, type, feed, side, value, block feed (mask 0x03c6)
      0xc6, 0x03, 0x07, 0x00, 0x00, 0x00, 0x01, 0xf4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f,
      0x58, 0x02, 0x00, 0x00,
      // Y only
      0x10, 0x00, 0x00, 0x00, 0x80, 0x40,
      // NURBS, nothing cut: line, type, side, block feed (mask 0x0286)
      0x86, 0x02, 0x08, 0x00, 0x00, 0x00, 0x84, 0xff, 0xe8, 0x03, 0x00, 0x00,
  };
  EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(want), sizeof want));
}

TEST_F(CutDataTest, MarkingPathOfTwoStrokes) {
  g_controller.eor = '%';
  g_control_point = Vector{0, 0, 20};
  // Two strokes: the second point ends the first.
  const StrokePoint pts[4] = {{{1, 2, -0.5f}, 1}, {{-0.0019f, 2, -0.5f}, 0}, {{10, 10, 0}, 1}, {{11, 10, 0}, 1}};
  const std::string path = dir_ + "mark.nc";
  g_nc_output_path = path;
  g_hand_stroke.count = 0;
  EXPECT_EQ(write_marking_path_nc(), 0);
  EXPECT_FALSE(std::ifstream(path).good());
  ASSERT_EQ(write_marking_path(path.c_str(), pts, 4), 1);
  EXPECT_EQ(read_all(path), crlf("%\nG92X0Y0Z20000\n"
                                 "G00X1000Y2000\nZ4500\nG01X1000Y2000Z-500\n"
                                 "X-1Y2000Z-500\n"
                                 "G00Z20000\nX10000Y10000\nZ5000\nG01X10000Y10000Z0\n"
                                 "X11000Y10000Z0\n"
                                 "G00Z20000\nX0Y0\n%\n"));
}

}  // namespace
