// The fast run (-X6F) against the normal run (-X6) as a user starts them:
// win_main with a command line in a copy of the samples folder, the works
// saved as DMF and compared cell by cell. Every tool of the sample table,
// the radius mill's lowest circle along a line and along an arc on every
// band count, a compensation started on an arc under a rotation, and the
// cells exactly at a tool's rim cut alike whatever plane is active or
// rotation turned the move onto an axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "samples_folder.h"
#include "tools/batch_job_folder.h"
#include "app/startup.h"
#include "platform/message_box.h"

namespace {

using batch_job_folder::read_file;
using batch_job_folder::set_ini_value;

// The heights of a saved DMF work (the full-grid layout the jobs write).
struct SavedWork {
  int32_t nx = 0, ny = 0;
  double pitch = 0.0, origin_x = 0.0, origin_y = 0.0;
  std::vector<float> z;

  float at(double x, double y) const {
    const int32_t col = static_cast<int32_t>(std::lround((x - origin_x) / pitch));
    const int32_t row = static_cast<int32_t>(std::lround((y - origin_y) / pitch));
    return z[static_cast<size_t>(row) * nx + col];
  }
  // Material removed below the block's top at 0 (interior cells: the cuts
  // here stay off the edges).
  double volume() const {
    double v = 0.0;
    for (float h : z) v -= h;
    return v * pitch * pitch;
  }
};

SavedWork parse_work(const std::string& bytes) {
  SavedWork w;
  if (bytes.size() < 168) {
    ADD_FAILURE() << "no saved work (" << bytes.size() << " bytes)";
    return w;
  }
  double transform[12];
  std::memcpy(transform, bytes.data() + 16, sizeof transform);
  w.origin_x = transform[9];
  w.origin_y = transform[10];
  std::memcpy(&w.nx, bytes.data() + 112, 4);
  std::memcpy(&w.ny, bytes.data() + 116, 4);
  std::memcpy(&w.pitch, bytes.data() + 124, 8);
  int32_t uniform = 0;
  std::memcpy(&uniform, bytes.data() + 152, 4);
  const size_t cells = static_cast<size_t>(w.nx) * w.ny;
  w.z.resize(cells);
  if (uniform) {
    float h;
    std::memcpy(&h, bytes.data() + 156, 4);
    w.z.assign(cells, h);
  } else if (bytes.size() >= 156 + cells * 4) {
    std::memcpy(w.z.data(), bytes.data() + 156, cells * 4);
  } else {
    ADD_FAILURE() << "a saved work shorter than its grid";
  }
  return w;
}

// Cells whose heights differ by more than the scallops the normal run's
// steps leave (0.06 mm on the 0.5 mm grid and steps), and the largest
// difference.
struct Difference {
  size_t cells = 0;
  double most = 0.0;
};

Difference compare(const SavedWork& a, const SavedWork& b) {
  Difference d;
  EXPECT_EQ(a.z.size(), b.z.size());
  for (size_t i = 0; i < a.z.size() && i < b.z.size(); ++i) {
    const double e = std::fabs(static_cast<double>(a.z[i]) - b.z[i]);
    if (e > 0.06) ++d.cells;
    d.most = std::max(d.most, e);
  }
  return d;
}

class FastRunToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_fast_tools", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    batch_job_folder::reset_program();
    ASSERT_TRUE(set_ini_value("PITCH(WORK)", "0.5"));
    ASSERT_TRUE(set_ini_value("PITCH(MOVE)", "0.5"));
    ASSERT_TRUE(set_ini_value("threadnc", "NO"));
  }
  void TearDown() override {
    batch_job_folder::reset_program();
    samples_folder::leave(dir_, old_cwd_);
  }
  // Runs "<run> -D<box> -O work.dmf <program>" and returns the saved work.
  SavedWork job(const std::string& run, const std::string& box, const std::string& program) {
    batch_job_folder::reset_program();
    std::remove("work.dmf");
    const std::string line = run + " -D" + box + " -O work.dmf " + program;
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0) << line;
    EXPECT_TRUE(message_box_log().empty()) << line;
    return parse_work(read_file("work.dmf"));
  }
  // Both runs of the program in the 70 x 50 block: the cell (x, y) cut to z
  // in each, and no cell apart.
  void expect_both_runs_cut(const char* name, const std::string& program, double x, double y, float z) {
    std::ofstream(name, std::ios::binary) << program;
    const std::string box = "(70,50,0,-10,-10,-20)";
    const SavedWork normal = job("-X6", box, name);
    const SavedWork fast = job("-X6F", box, name);
    ASSERT_FALSE(normal.z.empty());
    EXPECT_FLOAT_EQ(normal.at(x, y), z);
    EXPECT_FLOAT_EQ(fast.at(x, y), z);
    const Difference d = compare(normal, fast);
    EXPECT_EQ(d.cells, 0u) << "worst " << d.most;
  }
  std::string dir_;
  std::string old_cwd_;
};

// Each tool of the sample table (a scribing tool scribing 0.2 mm deep among
// them) along level lines in X, Y and oblique and along arcs each way: the
// fast run leaves the work of the normal run. The tools cut by steps in both
// (the scribing tools) leave exactly the same heights; the others differ
// only where the normal run's steps leave their scallops (the closed forms
// are exact) and on cells exactly at the tool's radius.
TEST_F(FastRunToolsTest, EveryToolOfTheTableCutsTheFastRunsWorkAsTheNormalRun) {
  std::string table = read_file("atc.ttl");
  const std::string scriber = "MAGAZINE 12 KEGAKI 1, 5";
  ASSERT_NE(table.find(scriber), std::string::npos);
  table.replace(table.find(scriber), scriber.size(), "MAGAZINE 12 KEGAKI 1, 0.2");
  std::ofstream("atc.ttl", std::ios::binary | std::ios::trunc) << table;
  const struct {
    int32_t tool;
    const char* what;
    float deepest;  // the lowest height the runs leave
    size_t cells;   // cells beyond the scallops: those exactly at the tool's rim
  } cases[] = {
      {1, "flat", -3.0f, 10},
      {2, "ball", -3.0f, 0},
      {3, "bull nose", -3.0f, 10},
      {4, "chamfer", -3.0f, 0},
      {5, "taper ball", -3.0f, 40},  // its steep side under the steps' scallops
      {6, "vertical", -3.0f, 4},
      {7, "oval with corner", -3.0f, 4},
      {8, "oval", -3.0f, 10},
      {9, "T-slot", -3.0f, 0},
      {10, "radius mill", -3.0f, 10},
      {11, "flat named KEGAKI: scribes 10 mm deep", -10.0f, 0},
      {12, "scriber 0.2 mm deep", -0.2f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char program[512];
    std::snprintf(program, sizeof program,
                  "%%\nG90 G17 G40 G49 G80\nT%d M06\nS8000 M03\nG00 X5. Y5. Z10.\nG01 Z-3. F300.\nX30.\nY20.\n"
                  "G02 X20. Y10. I-10. J0\nG03 X10. Y20. I0 J10.\nG01 Y25.\nX12.5 Y17.\nG00 Z10.\nM30\n%%\n",
                  c.tool);
    const std::string box = "(40,30,0,0,0,-20)";
    std::ofstream("tool.nc", std::ios::binary | std::ios::trunc) << program;
    const SavedWork normal = job("-X6", box, "tool.nc");
    const SavedWork fast = job("-X6F", box, "tool.nc");
    ASSERT_FALSE(normal.z.empty());
    ASSERT_FALSE(fast.z.empty());
    EXPECT_FLOAT_EQ(*std::min_element(normal.z.begin(), normal.z.end()), c.deepest);
    EXPECT_FLOAT_EQ(*std::min_element(fast.z.begin(), fast.z.end()), c.deepest);
    const Difference d = compare(normal, fast);
    EXPECT_LE(d.cells, c.cells);
    // The scribers are stepped alike in both runs.
    if (c.tool >= 11) {
      EXPECT_EQ(d.most, 0.0);
    }
    EXPECT_NEAR(fast.volume(), normal.volume(), 0.01 * normal.volume());
  }
}

// A radius mill (D 10, corner R 2, centre face 1.5 high) plunged to -2 at
// the origin leaves a ring; along G01 X20 its lowest circle (radius 3) then
// passes over every cell of the path row from X-3 to X23, also over those
// behind the start and those it crosses between two steps. Each run saves
// the same bytes on every band count, and the fast run the normal run's
// heights.
TEST_F(FastRunToolsTest, RadiusMillCutsEveryCellItsLowestCirclePassesOver) {
  std::ofstream("radius.nc", std::ios::binary)
      << "%\nG90 G17 G40 G49 G80\nT10 M06\nS8000 M03\nG00 X0 Y0 Z10.\nG01 Z-2. F300.\nX20.\nG00 Z10.\nM30\n%\n";
  const std::string box = "(30,10,0,-10,-10,-10)";
  std::string reference, fast_reference;
  for (const char* threadnc : {"NO", "1", "2", "3", "8", "16"}) {
    ASSERT_TRUE(set_ini_value("threadnc", threadnc));
    job("-X6F", box, "radius.nc");
    const std::string fast_bytes = read_file("work.dmf");
    if (fast_reference.empty())
      fast_reference = fast_bytes;
    else
      EXPECT_TRUE(fast_bytes == fast_reference) << "threadnc=" << threadnc << " saved another fast work";
    const SavedWork w = job("-X6", box, "radius.nc");
    ASSERT_FALSE(w.z.empty());
    const std::string bytes = read_file("work.dmf");
    if (reference.empty()) {
      reference = bytes;
      // The path row: the lowest circle reached X-3 .. X23.
      for (double x = -3.0; x <= 23.0; x += 0.5) EXPECT_FLOAT_EQ(w.at(x, 0.0), -2.0f) << "X" << x;
      // Beyond it the corner arc (R 2 about a centre at the rim's height,
      // 0) rises: 0.5 outside the circle it lies sqrt(4 - 0.25) below 0.
      EXPECT_NEAR(w.at(-3.5, 0.0), -std::sqrt(3.75), 1e-5);
      EXPECT_NEAR(w.at(23.5, 0.0), -std::sqrt(3.75), 1e-5);
      // Off the path row by 1 the circle passes as well; by 4 only the arc
      // at 4 from the axis: sqrt(4 - 1) below the rim.
      EXPECT_FLOAT_EQ(w.at(10.0, 1.0), -2.0f);
      EXPECT_NEAR(w.at(10.0, 4.0), -std::sqrt(3.0), 1e-5);
    } else {
      EXPECT_TRUE(bytes == reference) << "threadnc=" << threadnc << " saved another work";
    }
  }
  EXPECT_LT(compare(parse_work(reference), parse_work(fast_reference)).most, 1e-5);
}

// The same radius mill plunged to -2 at the origin, then G03 X10 Y-10 I10:
// a quarter circle of radius 10 about (10, 0), starting towards -Y. Its
// lowest circle (radius 3) passes over the cells behind the start, where
// the plunge left its centre face 1.5 above the tip, as over those it
// crosses between two steps. Inside the arc, at X6 Y-3.5 (sqrt(28.25) from
// the centre, between two steps), the corner arc (R 2 about a centre at 0,
// 3 from the axis) meets the cell's distance from the path less 3: no
// deeper (a step cut along its chord comes 0.003 closer there, 0.005
// deeper) and no higher (the steps cut at their ends alone stand 0.003
// higher). Each run saves the same bytes on every band count, and the fast
// run the normal run's heights.
TEST_F(FastRunToolsTest, RadiusMillAlongAnArcCutsEveryCellItsLowestCirclePassesOver) {
  std::ofstream("arc.nc", std::ios::binary)
      << "%\nG90 G17 G40 G49 G80\nT10 M06\nS8000 M03\nG00 X0 Y0 Z10.\nG01 Z-2. F300.\nG03 X10. Y-10. I10. J0\n"
         "G00 Z10.\nM30\n%\n";
  const std::string box = "(30,10,0,-10,-20,-10)";
  std::string reference, fast_reference;
  for (const char* threadnc : {"NO", "1", "2", "3", "8", "16"}) {
    SCOPED_TRACE(threadnc);
    ASSERT_TRUE(set_ini_value("threadnc", threadnc));
    for (const char* run : {"-X6", "-X6F"}) {
      SCOPED_TRACE(run);
      const SavedWork w = job(run, box, "arc.nc");
      ASSERT_FALSE(w.z.empty());
      const std::string bytes = read_file("work.dmf");
      std::string& first = std::string(run) == "-X6" ? reference : fast_reference;
      if (!first.empty()) {
        EXPECT_TRUE(bytes == first) << "another work than with threadnc=NO";
        continue;
      }
      first = bytes;
      // Behind the start, and 3 before the start and beyond the end.
      for (double y : {0.5, 1.0, 2.0}) EXPECT_FLOAT_EQ(w.at(0.0, y), -2.0f) << "X0 Y" << y;
      EXPECT_FLOAT_EQ(w.at(-3.0, 0.0), -2.0f);
      EXPECT_FLOAT_EQ(w.at(13.0, -10.0), -2.0f);
      // 2.73 outside the path halfway along it.
      EXPECT_FLOAT_EQ(w.at(1.0, -9.0), -2.0f);
      const double inside = 10.0 - std::sqrt(28.25) - 3.0;
      EXPECT_NEAR(w.at(6.0, -3.5), -std::sqrt(4.0 - inside * inside), 2e-4);
    }
  }
  EXPECT_LT(compare(parse_work(reference), parse_work(fast_reference)).most, 1e-5);
}

// Cutter compensation started on a block that is G02 only modally, under a
// rotation of 30 degrees: the start-up arc keeps its programmed start
// (radius 10 about its centre) and ends offset outward by the tool radius
// (G41 on a clockwise arc: radius 15), so the flat end mill of radius 5
// sweeps from 5..15 about the centre at the arc's start to 10..20 at its end.
// The swept cells, worked out along the programmed path (the plunge, the
// quarter arc before, the start-up arc, the offset line and the cancel
// move), are 2991 cells of the 0.5 mm grid cut 2 mm deep: 1495.5 mm3. Both
// runs cut them.
TEST_F(FastRunToolsTest, CompensationStartedOnAModalArcUnderARotationCutsTheSameInBothRuns) {
  std::ofstream("rotated.nc", std::ios::binary)
      << "%\nG90 G17 G40 G49 G80\nT1 M06\nS8000 M03\nG68 X0 Y0 R30.\nG00 X0 Y-20. Z10.\nG01 Z-2. F300.\n"
         "G02 X-10. Y-10. I0 J10.\nG41 D01 X0 Y0 I10. J0\nG01 X20.\nG40 X30.\nG00 Z10.\nG69\nM30\n%\n";
  const std::string box = "(40,40,0,-40,-40,-10)";
  const double c = std::cos(30.0 * 3.141592653589793 / 180.0), s = std::sin(30.0 * 3.141592653589793 / 180.0);
  auto rotated = [&](const SavedWork& w, double x, double y) { return w.at(x * c - y * s, x * s + y * c); };
  for (const char* run : {"-X6", "-X6F"}) {
    SCOPED_TRACE(run);
    const SavedWork w = job(run, box, "rotated.nc");
    ASSERT_FALSE(w.z.empty());
    EXPECT_NEAR(w.volume(), 1495.5, 0.01);
    // 17 from the arc's centre at 135 degrees: only the widening start-up
    // arc reaches it; 6 from it at 100 degrees: only an arc that kept the
    // radius 10 would.
    EXPECT_FLOAT_EQ(rotated(w, 17.0 * std::cos(2.356194490192345), -10.0 + 17.0 * std::sin(2.356194490192345)),
                    -2.0f);
    EXPECT_FLOAT_EQ(rotated(w, 6.0 * std::cos(1.7453292519943295), -10.0 + 6.0 * std::sin(1.7453292519943295)),
                    0.0f);
  }
}

// A level move right after a tool change starts where the new tool has cut
// nothing yet: the cells behind its start that the larger new tool reaches
// are cut in the fast run as in the normal run.
TEST_F(FastRunToolsTest, ALevelMoveRightAfterAToolChangeIsCutWithTheNewTool) {
  // 4.6 mm from the move's start: inside the new flat D10, outside the ball.
  expect_both_runs_cut(
      "change.nc",
      "%\nG90 G17 G40 G49 G80 G54\nT2 M06\nG00 Z10.\nG00 X18.5 Y6.\nG01 Z-0.8 F250.\nG01 X38.5 Y10.\n"
      "T1 M06\nX18.5 Y6.\nG00 Z10.\nM30\n%\n",
      39.5, 14.5, -0.8f);
}

// A modal G02 without a centre after a half circle keeps that centre and
// the half circle's start direction: it starts off the tool, and both runs
// walk from the tool straight onto its start (through X37 Y12.5, the
// centre), then about the centre, its two radii equal.
TEST_F(FastRunToolsTest, AModalArcWithoutACentreIsWalkedFromTheToolInBothRuns) {
  // Under the bull D10's flat where it reaches the small arc's start, off
  // the half circle's cut and the small arc's sweep.
  expect_both_runs_cut(
      "modal.nc",
      "%\nG90 G17 G40 G49 G80 G54\nT3 M06\nS6000 M03\nG00 Z10.\nG00 X31. Y12.5\nG01 Z-0.3 F350.\n"
      "G02 X43. Z-0.3 I6. K35.75\nX38.\nM30\n%\n",
      35.0, 10.0, -0.3f);
}

// A bull nose D10 R1 1.2 deep along X: the rows 5 from the path (Y16 and
// Y26) lie exactly at its rim, where the corner arc ends 0.2 below the top.
// The line is the same move in G17, G18 and G19 (the plane only chooses
// where arcs lie): each run saves the same heights in all three, and the
// rim rows are cut between the steps too (the move's 12.078 mm do not fall
// on the grid's columns).
TEST_F(FastRunToolsTest, ALineCutsTheCellsAtTheToolsRimAlikeInEveryPlane) {
  const std::string box = "(60,40,0,0,0,-20)";
  for (const char* run : {"-X6", "-X6F"}) {
    SCOPED_TRACE(run);
    std::string reference;
    for (int plane : {17, 18, 19}) {
      SCOPED_TRACE(plane);
      char program[256];
      std::snprintf(program, sizeof program,
                    "%%\nG90 G%d G40 G49 G80\nT3 M06\nS8000 M03\nG00 X37. Y21. Z10.\nG01 Z-1.2 F300.\nG01 X49.078\n"
                    "G00 Z10.\nM30\n%%\n",
                    plane);
      std::ofstream("line.nc", std::ios::binary | std::ios::trunc) << program;
      const SavedWork w = job(run, box, "line.nc");
      ASSERT_FALSE(w.z.empty());
      for (double x = 37.0; x <= 49.0; x += 0.5) {
        EXPECT_FLOAT_EQ(w.at(x, 26.0), -0.2f) << "X" << x;
        EXPECT_FLOAT_EQ(w.at(x, 16.0), -0.2f) << "X" << x;
        EXPECT_FLOAT_EQ(w.at(x, 26.5), 0.0f) << "X" << x;
      }
      const std::string bytes = read_file("work.dmf");
      if (reference.empty())
        reference = bytes;
      else
        EXPECT_TRUE(bytes == reference) << "G" << plane << " saved another work than G17";
    }
  }
}

// A flat D10 0.9 deep along two lines under G68 R90 about (28.5, 23): the
// turned positions lie some 1e-15 off the axes they were turned onto. The
// program cuts what the same program turned by hand cuts, in each run and
// on every band count: the columns X30.5 and X40.5 and the row Y19 lie
// exactly at the tool's rim and are cut.
TEST_F(FastRunToolsTest, AProgramTurnedByARotationCutsWhatItCutsTurnedByHand) {
  std::ofstream("turned.nc", std::ios::binary)
      << "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS3000 M03\nG00 Z10.\nG68 X28.5 Y23. R90.\nG00 X3.5 Y16.\n"
         "G01 Z-0.9 F250.\nG01 X19.5\nG01 Y20.078\nG00 Z10.\nG69\nM30\n%\n";
  std::ofstream("by_hand.nc", std::ios::binary)
      << "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS3000 M03\nG00 Z10.\nG00 X35.5 Y-2.\n"
         "G01 Z-0.9 F250.\nG01 Y14.\nG01 X31.422\nG00 Z10.\nM30\n%\n";
  const std::string box = "(70,50,0,-10,-10,-20)";
  for (const char* threadnc : {"NO", "3"}) {
    ASSERT_TRUE(set_ini_value("threadnc", threadnc));
    for (const char* run : {"-X6", "-X6F"}) {
      SCOPED_TRACE(std::string(run) + " threadnc=" + threadnc);
      const SavedWork hand = job(run, box, "by_hand.nc");
      const std::string hand_bytes = read_file("work.dmf");
      ASSERT_FALSE(hand.z.empty());
      for (double y = -2.0; y <= 14.0; y += 0.5) {
        EXPECT_FLOAT_EQ(hand.at(30.5, y), -0.9f) << "Y" << y;
        EXPECT_FLOAT_EQ(hand.at(40.5, y), -0.9f) << "Y" << y;
      }
      for (double x = 32.0; x <= 35.0; x += 0.5) EXPECT_FLOAT_EQ(hand.at(x, 19.0), -0.9f) << "X" << x;
      const SavedWork turned = job(run, box, "turned.nc");
      ASSERT_FALSE(turned.z.empty());
      const Difference d = compare(hand, turned);
      EXPECT_EQ(d.most, 0.0) << d.cells << " cells beyond the scallops";
      EXPECT_TRUE(read_file("work.dmf") == hand_bytes);
    }
  }
}

}  // namespace
