// The optimized NC cut again cuts what its program cuts, for moves whose cut
// the optimizer cannot tell from the cutter's cut flag alone: a scribing
// tool's feeds (it marks the work wherever its tip stands), a curve that
// does not start where the tool stands, a curve whose samples lie further
// apart than the move pitch, a line after an arc in another plane, an
// escape that ends down in the work where compensation reads a block of
// words ahead, an arc that does not start where the tool stands, the first
// move of a tool mounted down in the work, an arc whose cut starts where an
// air hop before it was left out, and a cycle's holes drilled in air by a
// tool a T word mounted.
// Through win_main in a copy of the samples, as a machinist runs "Cut and
// Write Optimized NC" and then the program it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "equivalence/equivalence_checks.h"
#include "file_probes.h"
#include "samples_folder.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "nc/nc_input.h"
#include "tables/controller_table.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

constexpr const char* kBlock = "-D(70,50,0,-10,-10,-20) -P(0.5,0.5)";

struct Case {
  const char* name;
  const char* tools;  // extra tool lines for a copy of atc.ttl, or null for the shipped tables
  const char* program;
  // A cell (X, Y) the program itself cuts, and the height it leaves there.
  double x, y, z;
  const char* controller = nullptr;  // a controller table of the samples, or null for the INI's
  const char* machine = nullptr;     // extra lines for a copy of pemba.mtl, or null for the INI's
};

const char* const kScriber = "MAGAZINE 15 KEGAKI 1, 0.2 \"SCRIBE\"\n";

const Case kCases[] = {
    // Feeds 10 mm above the block, a line and an arc: the scriber marks the
    // surface under both.
    {"ScriberAboveTheWork", kScriber,
     "%\nG90 G17 G40 G49 G80 G54\nT15 M06\nS7000 M03\nG00 Z10.\nG00 X38. Y21.5\nG01 X42. Y24.5 F900.\n"
     "G02 X52. Y24.5 I5. J0\nG00 Z20.\nM30\n%\n",
     42, 24.5, -0.2},
    // Plunged below the depth it scribes, then a line and an arc in the work.
    {"ScriberInTheWork", kScriber,
     "%\nG90 G17 G40 G49 G80 G54\nT15 M06\nS7000 M03\nG00 X5. Y5. Z10.\nG01 Z-3. F300.\nX25. F900.\n"
     "G03 X35. Y15. I0 J10.\nG00 Z10.\nM30\n%\n",
     15, 5, -0.2},
    // A curve whose first point is 9 mm from the tool: the tool feeds
    // straight to it, then along the curve.
    {"CurveAwayFromTheTool", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 X28. Y19.5 Z10.\nG01 Z-1.1 F350.\nG06.2 P3 K0 X32. Y28. F600.\n"
     "K0 X38. Y27.5\nK0 X44. Y29.5\nK1. X47. Y28.\nK2.\nK2.\nK2.\nG01\nG00 Z10.\nM30\n%\n",
     33.5, 20.5, -1.1},
    // The same curve started where the tool stands.
    {"CurveAtTheTool", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 X32. Y28. Z10.\nG01 Z-1.1 F350.\nG06.2 P3 K0 X32. Y28. F600.\n"
     "K0 X38. Y27.5\nK0 X44. Y29.5\nK1. X47. Y28.\nK2.\nK2.\nK2.\nG01\nG00 Z10.\nM30\n%\n",
     44, 28.5, -1.1},
    // A ball along a curve whose samples, even in its parameter, lie
    // further apart than the move pitch near its ends: each chord is cut as
    // the line the optimized NC writes.
    {"BallAlongFarSamples", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT2 M06\nS7000 M03\nG00 Z10.\nG00 X23. Y20.\nG01 Z-1.4 F400.\n"
     "G06.2 P3 K0 X23. Y20. F600.\nK0 X30. Y16.\nK0 X34. Y23.5\nK1. X41. Y30.\nK2.\nK2.\nK2.\nG00 Z10.\nM30\n%\n",
     29, 18, -1.399},
    // A taper ball's line along X after a G18 arc and back in G17, its steps
    // off the cells: the line sweeps every cell it passes over.
    {"LineInG17AfterAG18Arc", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT5 M06\nS7000 M03\nG00 X5. Y5. Z10.\nG01 Z-1. F300.\n"
     "G18 G02 X9. Z-1. I2. K0 F600.\nG17\nG01 X29.3 F600.\nG00 Z10.\nM30\n%\n",
     20, 5, -1.0},
    // The other way round: a line in G18 after a G17 arc. A line is the
    // same move whatever plane is in force: it sweeps the cells between its
    // steps down to its tip as in G17.
    {"LineInG18AfterAG17Arc", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT5 M06\nS7000 M03\nG00 X5. Y5. Z10.\nG01 Z-1. F300.\n"
     "G03 X9. Y5. I2. J0 F600.\nG18\nG01 X29.3 F600.\nG00 Z10.\nM30\n%\n",
     20, 5, -1.0},
    // Compensation started on an arc whose end runs in a pocket, and the
    // line after it too: one escape from the arc's last cut to the line's
    // corner. A tool change read ahead there writes it before the change:
    // over what stands between, not straight through it at the depth.
    {"EscapeBeforeAToolChangeInCompensation", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS6000 M03\nG00 Z10.\nG00 X31. Y9.\nG01 Z-1.4 F350.\nY16.5\nX47.\n"
     "G00 Z10.\nT5 M06\nG00 X15. Y12.\nG01 Z-0.8 F250.\nG03 X23. Y4. I8. J0 F800.\nG41 D01 X31. Y12. I0 J8.\n"
     "G01 X48.\nT3 M06\nG01 Y20.\nG40 G01 X40.\nG00 Z10.\nM30\n%\n",
     23, 4, -0.8},
    // The same with an M word on its own line where the tool changed.
    {"EscapeBeforeAnMWordInCompensation", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS6000 M03\nG00 Z10.\nG00 X31. Y9.\nG01 Z-1.4 F350.\nY16.5\nX47.\n"
     "G00 Z10.\nT5 M06\nG00 X15. Y12.\nG01 Z-0.8 F250.\nG03 X23. Y4. I8. J0 F800.\nG41 D01 X31. Y12. I0 J8.\n"
     "G01 X48.\nM08\nG01 Y20.\nG40 G01 X40.\nG00 Z10.\nM30\n%\n",
     23, 4, -0.8},
    // A modal G02 without a centre after a half circle about X37 Y12.5 (over
    // its top, X37 Y18.5): it
    // keeps that centre and the half circle's start direction, so it does not
    // start where the tool stands (X43) and its two radii happen to be equal.
    // Written as an arc from the tool, its start direction would be its end's
    // and it a full turn; on a table that checks the radii, refused.
    {"ModalArcWithoutACentre", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT3 M06\nS6000 M03\nG00 Z10.\nG00 X31. Y12.5\nG01 Z-0.3 F350.\n"
     "G02 X43. Z-0.3 I6. K35.75\nX38.\nM30\n%\n",
     37, 18.5, -0.3},
    {"ModalArcWithoutACentreOnATableTakingAnyRadius", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT3 M06\nS6000 M03\nG00 Z10.\nG00 X31. Y12.5\nG01 Z-0.3 F350.\n"
     "G02 X43. Z-0.3 I6. K35.75\nX38.\nM30\n%\n",
     37, 18.5, -0.3, "mazak.ctl"},
    // A tool change read ahead inside compensation at the contour's corner:
    // the bull mounted down in the work where the chamfer stood, partly over
    // what a circle and a rotated arc cleared. Its first move's steps cut
    // only where the tool comes to, so what stands inside it at the change
    // stays; the air steps of that move written as an escape, up and down
    // again, went down into it.
    {"FirstMoveOfAToolMountedInCompensation", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nG10 L2 P5 X3. Y3. Z0\nT3 M06\nS8000 M03\nG00 X35. Y20.\nG01 Z-1.6 F200.\n"
     "G02 X35. Y20. I5.5 J0\nG00 Z10.\nG00 X30. Y20.\nG92 X29. Y22. Z10.\nT10 M06\nG68 X39. Y23.5 R145.\n"
     "G01 Z-1.8 F250.\nG03 X45. Y30.5 R5.\nG01 X39.\nG69\nG00 Z10.\nT4 M06\nG58\nG01 Z-1.2 F250.\n"
     "G42 D02 X13. Y11. I0 J8.\nG01 X29. Y11.\nT3 M06\nG01 Y29.\nG00 Z10.\nM30\n%\n",
     37, 24, -1.8},
    // A line into a half circle about X7 Y10 (over its top, Y18), both in
    // compensation and so read as one program line, after a T word that on a
    // direct changer changes the tool: the line's air tail and
    // the arc's first air step are a hop left to the arc's cut, which starts
    // off the circle where the line's cut ended. Written as a G03 from there,
    // its start lay just past its end's angle: nearly a full turn, under the
    // bottom of the circle where the program cuts nothing.
    {"ArcAfterAHopLeftToIt", nullptr,
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS7000 M03\nG00 Z10.\nG00 X-8. Y8.\nG01 Z-1.2 F250.\n"
     "G01 X32. Y8.\nG01 Y26.\nG01 X8.\nT2\nG01 Z-1.1 F250.\nG41 D02 X15. Y10. I0 J-8.\n"
     "G40 G03 X-1. Y10. I-8. J0\nM30\n%\n",
     7, 18, -1.09, "mazak.ctl", "ATC TYPE=DIRECT\n"},
    // A pocket corner of incremental moves, then a T word that on a direct
    // changer mounts the chamfer, and a pecking cycle of two holes: the
    // first drills inside the corner the flat cleared deeper, an air hole
    // the escape to the second leaves out; the second cuts.
    {"HolesAfterAToolChangedByItsTWord", "",
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS6000 M03\nG00 Z10.\nG00 X20. Y21.\nG91 G01 Z-10.9 F250.\nX5. F800.\n"
     "Y4.\nX-3. Y1.\nG90 G00 Z10.\nT4\nG00 X18. Y26.\nG91 G99 G73 X7. Z-2.3 R-8. Q0.7 K2 F200.\nG80 G90\n"
     "G00 X5. Y5.\nM30\n%\n",
     32, 26, -0.3, nullptr, "ATC TYPE=DIRECT\n"},
    // The same with a second corner where the second hole drills: both
    // holes are air, and the cycle an escape back to where it starts.
    {"AirHolesAfterAToolChangedByItsTWord", "",
     "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS6000 M03\nG00 Z10.\nG00 X20. Y21.\nG91 G01 Z-10.9 F250.\nX5. F800.\n"
     "Y4.\nX-3. Y1.\nG90 G00 Z10.\nG00 X30. Y21.\nG91 G01 Z-10.9 F250.\nX5. F800.\nY4.\nX-3. Y1.\nG90 G00 Z10.\n"
     "T4\nM08\nG00 X18. Y26.\nG91 G99 G73 X7. Z-2.3 R-8. Q0.7 K2 F200.\nG80 G90\nG00 Z10.\nM09\nG00 X5. Y5.\n"
     "M30\n%\n",
     32, 26, -0.9, nullptr, "ATC TYPE=DIRECT\n"},
};

class OptimizedCutAgain : public samples_folder::SamplesTest<OptimizedCutAgain>,
                          public ::testing::WithParamInterface<Case> {
 protected:
  OptimizedCutAgain() : SamplesTest("voxmil_optagain") {}
  friend SamplesTest;
  // Each run starts as a fresh process does, with the controller table's
  // defaults: a reading keeps the radius tolerance the last one left.
  static void reset_all() {
    samples_folder::reset_program_state();
    reset_controller_table();
    g_nc_path.clear();
  }
};

TEST_P(OptimizedCutAgain, CutsWhatItsProgramCuts) {
  const Case& c = GetParam();
  std::string tables;
  if (c.tools) {
    write_file("t.ttl", read_file("atc.ttl") + c.tools);
    tables = " -T t.ttl";
  }
  if (c.controller) tables += std::string(" -C ") + c.controller;
  if (c.machine) {
    write_file("m.mtl", read_file("pemba.mtl") + c.machine);
    tables += " -M m.mtl";
  }
  write_file("nc/p.nc", c.program);
  const std::string common = std::string(kBlock) + tables;

  ASSERT_EQ(run("-X6 " + common + " -O original.dmf nc/p.nc"), 0);
  ASSERT_EQ(run("-X7 " + common + " nc/p.nc"), 0);
  const std::string optimized = read_file("OPTNC.NC");
  ASSERT_FALSE(optimized.empty());
  write_file("nc/optimized.nc", optimized);
  ASSERT_EQ(run("-X6 " + common + " -O optimized.dmf nc/optimized.nc"), 0);
  EXPECT_EQ(equivalence::alarm_lines(read_file("voxmil.log")), "") << optimized;

  const equivalence::Heights a = equivalence::work_heights(read_file("original.dmf"));
  const equivalence::Heights b = equivalence::work_heights(read_file("optimized.dmf"));
  ASSERT_GT(a.nx, 0);
  const size_t col = static_cast<size_t>((c.x + 10) / 0.5 + 0.5), row = static_cast<size_t>((c.y + 10) / 0.5 + 0.5);
  ASSERT_LT(row * a.nx + col, a.z.size());
  EXPECT_NEAR(a.z[row * a.nx + col], c.z, 1e-3) << "the program's own cut at X" << c.x << " Y" << c.y;
  // Positions are written to 0.001 mm: a height on a flank may move by as
  // much, an edge of a cut by a cell.
  EXPECT_EQ(equivalence::compare_heights(a, b, 0.003, 8), "") << optimized;
}

INSTANTIATE_TEST_SUITE_P(Moves, OptimizedCutAgain, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The scriber mounted where the tool before it cut: a rapid after the
// change scribes nothing, so it breaks no tool, and the optimized NC keeps
// it a rapid rather than taking the other tool's last cut for the
// scriber's.
TEST_F(OptimizedCutAgain, AScriberRapidAfterAnotherToolsCutStaysARapid) {
  write_file("t.ttl", read_file("atc.ttl") + kScriber);
  write_file("nc/p.nc",
             "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS6000 M03\nG00 X15. Y20.5 Z10.\nG01 Z-0.6 F250.\nT15 M06\n"
             "G00 X31. Y29.\nM30\n%\n");
  ASSERT_EQ(run(std::string("-X7 ") + kBlock + " -T t.ttl nc/p.nc"), 0);
  EXPECT_EQ(equivalence::alarm_lines(read_file("voxmil.log")), "");
  const std::string optimized = read_file("OPTNC.NC");
  EXPECT_NE(optimized.find("M30"), std::string::npos) << optimized;
  const size_t change = optimized.find("T15M06");
  ASSERT_NE(change, std::string::npos) << optimized;
  EXPECT_EQ(optimized.find("G01", change), std::string::npos) << optimized;
}

}  // namespace
