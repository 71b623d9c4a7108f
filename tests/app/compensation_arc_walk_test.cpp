// Compensation started and cancelled on an arc, as a user runs it: win_main
// with a command line in a copy of the samples, the works saved as DMF and
// compared cell by cell.
//
// The cancel arc starts on its own offset circle, which is not where the
// tool stands when the contour turns into it: the walk goes from the tool
// onto the arc and must cut every cell on that way, in the normal run, the
// fast run and the optimized NC cut again alike. An arc that starts
// compensation turns from the programmed circle to the next block's offset
// start. The optimized NC of both cuts as the program does on each
// controller table. Inside a rotation the pre-read generator hands out the
// block before such an arc as the ordinary one does. A rotation switched on
// just before an arc of one radius puts its start away from the tool too:
// the first step goes straight onto it, far longer than the pitch, and
// every cell on that way is cut. G69 on an arc's block moves nothing. An
// arc whose start a compensation corner moved up a ramp goes down from
// there, turned or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "equivalence/equivalence_checks.h"
#include "platform/message_box.h"
#include "samples_folder.h"
#include "tables/controller_table.h"
#include "tools/batch_job_folder.h"

namespace {

using batch_job_folder::read_file;
using batch_job_folder::set_ini_value;
using equivalence::Heights;

constexpr const char* kBox = " -D(70,50,0,-10,-10,-20) -P(0.5,0.5) ";

class CompensationArcWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_comp_arc_walk", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    batch_job_folder::reset_program();
    ASSERT_TRUE(set_ini_value("threadnc", "NO"));
  }
  void TearDown() override {
    batch_job_folder::reset_program();
    samples_folder::leave(dir_, old_cwd_);
  }
  // Runs "<run> <box> [-O work] <program>"; returns the saved work (when one is asked for).
  // Each job starts as a fresh process does, with the controller table's
  // defaults: a reading keeps the tolerances the last one left.
  Heights job(const std::string& run, const std::string& program, const char* work = "work.dmf") {
    batch_job_folder::reset_program();
    reset_controller_table();
    if (work) std::remove(work);
    const std::string line = run + kBox + (work ? std::string("-O ") + work + " " : std::string()) + program;
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0) << line;
    EXPECT_TRUE(message_box_log().empty()) << line;
    return work ? equivalence::work_heights(read_file(work)) : Heights{};
  }
  static void write(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
  }
  std::string dir_;
  std::string old_cwd_;
};

double height_at(const Heights& h, double x, double y) {
  const int col = static_cast<int>((x + 10.0) / 0.5 + 0.5), row = static_cast<int>((y + 10.0) / 0.5 + 0.5);
  return h.z.at(static_cast<size_t>(row) * h.nx + col);
}

// D01 = 5 (hanuc.ctl). The cancel arcs about X20 Y9 start on their offset
// circle (radius 3 at X23 Y9, or 13 at X33 Y9 for G02) and end on the
// programmed one (radius 8).
TEST_F(CompensationArcWalkTest, TheRunCutsTheWayOntoACancelArcAsItsOptimizedNcDoes) {
  const struct {
    const char* what;
    const char* contour;  // the blocks between the plunge and the cancel arc
    const char* arc;
    double x, y;  // a cell on the way from the tool onto the arc: cut full depth
  } cases[] = {
      // The tool stands at X33 Y9 (left of a line going down), the arc starts at X23 Y9.
      {"G03 after a line going down", "G41 D01 G01 X28. Y20. F800.\nG01 Y9.\n", "G40 G03 X12. Y9. I-8. J0", 26.5,
       4.5},
      // The tool stands at X23 Y9 (left of a line going up), the G02 arc starts at X33 Y9.
      {"G02 after a line going up", "G41 D01 G01 X28. Y-1. F800.\nG01 Y9.\n", "G40 G02 X12. Y9. I-8. J0", 28.0,
       12.0},
      // The tool stands where the arc starts (the start-up line ends there).
      {"G03 right after the start-up", "G41 D01 G01 X28. Y9. F800.\n", "G40 G03 X12. Y9. I-8. J0", 17.0, 17.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("arc.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 X20. Y25. Z10.\nG01 Z-1.4 F250.\n") +
                        c.contour + c.arc + "\nG00 Z10.\nM30\n%\n");
    const Heights normal = job("-X6", "arc.nc");
    ASSERT_FALSE(normal.z.empty());
    EXPECT_NEAR(height_at(normal, c.x, c.y), -1.4, 1e-4);
    const Heights fast = job("-X6F", "arc.nc");
    EXPECT_EQ(equivalence::compare_heights(normal, fast, 0.001, 0), "");
    job("-X7", "arc.nc", nullptr);
    const std::string optimized = read_file("OPTNC.NC");
    ASSERT_FALSE(optimized.empty());
    write("opt.nc", optimized);
    const Heights again = job("-X6", "opt.nc");
    EXPECT_EQ(equivalence::compare_heights(normal, again, 0.001, 0), "") << optimized;
  }
}

// Compensation started on an arc (given with the arc, or on a G02 modal from
// the block before) and cancelled on one, on the built-in table and on the
// MAZAK table, which has no R-TOLERANCE and so takes a G02/G03 whose radius
// changes along it. Such an arc is turned from one circle to the other, cut
// short where it meets the next line's offset, and cut with the way onto a
// cancel arc in pieces: the optimized NC, cut again on the same table, cuts
// what the program cuts, without an alarm.
TEST_F(CompensationArcWalkTest, TheOptimizedNcOfACompensationArcCutsAsItsProgramOnEachTable) {
  const struct {
    const char* what;
    const char* start;   // the rapid to the plunge
    const char* blocks;  // after the plunge
  } cases[] = {
      {"G41 on the arc, then a line", "G00 X4. Y14. Z10.", "G41 D01 G02 X20. Y14. I8. J0 F800.\nG01 X36.\n"},
      {"G41 on a modal G02, then a line", "G00 X4. Y6. Z10.",
       "G02 X12. Y14. I8. J0 F800.\nG41 D01 X20. Y6. I0 J-8.\nG01 X36.\n"},
      {"G40 on a G03 after a line going down", "G00 X20. Y25. Z10.",
       "G41 D01 G01 X28. Y20. F800.\nG01 Y9.\nG40 G03 X12. Y9. I-8. J0\n"},
  };
  for (const char* table : {"hanuc.ctl", "mazak.ctl"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(table) + ": " + c.what);
      write("arc.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT1 M06\n") + c.start + "\nG01 Z-1.2 F250.\n" +
                          c.blocks + "G00 Z10.\nM30\n%\n");
      const std::string run = std::string(" -C ") + table;
      const Heights normal = job("-X6" + run, "arc.nc");
      ASSERT_GT(equivalence::cut_cells(normal), 0u);
      job("-X7" + run, "arc.nc", nullptr);
      const std::string optimized = read_file("OPTNC.NC");
      ASSERT_FALSE(optimized.empty());
      write("opt.nc", optimized);
      std::remove("voxmil.log");
      const Heights again = job("-X6" + run, "opt.nc");
      EXPECT_EQ(equivalence::alarm_lines(read_file("voxmil.log")), "") << optimized;
      EXPECT_EQ(equivalence::compare_heights(normal, again, 0.001, 0), "") << optimized;
    }
  }
}

// Compensation started on an arc whose programmed end lies past where the
// next line's offset starts (the line leaves the arc's end at an angle): the
// arc turns from its start to that offset start and no further. The line
// runs along +X, the tool left of it, so the part lies below its wall; the
// steps had run on to the programmed end's angle, 4 mm down into the part,
// and come back up in one step.
TEST_F(CompensationArcWalkTest, AnArcThatStartsCompensationEndsWhereTheNextOffsetStarts) {
  const struct {
    const char* what;
    const char* program;  // the blocks after the plunge
    double wall;          // the line's programmed Y
  } cases[] = {
      {"G41 on the arc", "G00 X4. Y14. Z10.\nG01 Z-1.2 F250.\nG41 D01 G02 X20. Y14. I8. J0 F800.\nG01 X36.\n", 14},
      {"G41 on a modal G02",
       "G00 X4. Y6. Z10.\nG01 Z-1.2 F250.\nG02 X12. Y14. I8. J0 F800.\nG41 D01 X20. Y6. I0 J-8.\nG01 X36.\n", 6},
  };
  for (const char* table : {"hanuc.ctl", "mazak.ctl"}) {
    const std::string text = read_file(table);
    ASSERT_FALSE(text.empty());
    write("c1.ctl", text + "\nPRE READ=1\n");
    write("cNEW.ctl", text + "\nPRE READ=NEW\n");
    for (const auto& c : cases) {
      write("arc.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT1 M06\n") + c.program + "G00 Z10.\nM30\n%\n");
      for (const std::string& run : {std::string("-X6 -C ") + table, std::string("-X6F -C ") + table,
                                    std::string("-X6 -C c1.ctl"), std::string("-X6 -C cNEW.ctl")}) {
        SCOPED_TRACE(std::string(table) + ", " + c.what + ": " + run);
        const Heights h = job(run, "arc.nc");
        ASSERT_FALSE(h.z.empty());
        // The line's own cut, 2 mm above its wall.
        EXPECT_NEAR(height_at(h, 30, c.wall + 2), -1.2, 1e-4);
        std::string cut_below;
        for (double x = 21; x <= 26; x += 0.5)
          for (double y : {c.wall - 0.5, c.wall - 1.0})
            if (height_at(h, x, y) != 0.0)
              cut_below += " X" + std::to_string(x).substr(0, 4) + " Y" + std::to_string(y).substr(0, 4);
        EXPECT_EQ(cut_below, "");
      }
    }
  }
}

// Inside G68 a G42 contour turns back on itself and is cancelled on an arc
// (or on a line): the corner moves of the turn go out before the line back,
// which the pre-read generator then hands out on its own. It is cut as the
// ordinary generator cuts it.
TEST_F(CompensationArcWalkTest, ThePreReadGeneratorCutsARotatedContourAsTheOrdinaryOne) {
  const std::string table = read_file("hanuc.ctl");
  ASSERT_FALSE(table.empty());
  for (const char* pre : {"0", "1", "NEW"}) write((std::string("c") + pre + ".ctl").c_str(), table + "\nPRE READ=" + pre + "\n");
  for (const char* cancel : {"G40 G03 X1. Y12. I-8. J0", "G40 G01 X13. Y8."}) {
    SCOPED_TRACE(cancel);
    write("rot.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT5\nM06\nG00 Z10.\nG68 X26. Y19. R85.\nG00 X13. Y8.\n"
                                "G01 Z-1.1 F250.\nG42 D01 G01 X17. Y12. F800.\nG01 Y26.\nY12.\n") +
                        cancel + "\nG69\nG00 Z10.\nM30\n%\n");
    const Heights ordinary = job("-X6 -C c0.ctl", "rot.nc");
    ASSERT_FALSE(ordinary.z.empty());
    ASSERT_GT(equivalence::cut_cells(ordinary), 0u);
    const std::string bytes = read_file("work.dmf");
    for (const char* pre : {"1", "NEW"}) {
      SCOPED_TRACE(pre);
      job(std::string("-X6 -C c") + pre + ".ctl", "rot.nc");
      EXPECT_TRUE(read_file("work.dmf") == bytes) << "PRE READ=" << pre << " saved another work";
      EXPECT_EQ(equivalence::compare_heights(ordinary, equivalence::work_heights(read_file("work.dmf")), 0.0, 0), "");
    }
  }
}

// T1 is a flat D10. The half circle G02 X30. Y20. I5. J0 from X20 Y20 is,
// under G68 X20. Y0 R90., the one about X0 Y5 from X0 Y0: between the tool
// and the arc the way is the diagonal X0 Y0 - X20 Y20, 28 mm long. Its middle
// X10 Y10 lies more than the tool's radius from both of its ends and from
// either arc; X20 Y0 lies off every way.
TEST_F(CompensationArcWalkTest, TheWayFromTheToolOntoARotatedArcOfOneRadiusIsCutWhole) {
  write("arc.nc",
        "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 X20. Y20. Z10.\nG01 Z-1.4 F250.\nG68 X20. Y0 R90.\n"
        "G02 X30. Y20. I5. J0 F800.\nG00 Z10.\nM30\n%\n");
  const Heights h = job("-X6", "arc.nc");
  ASSERT_FALSE(h.z.empty());
  for (const double at : {5.0, 10.0, 15.0})
    EXPECT_NEAR(height_at(h, at, at), -1.4, 1e-4) << "X" << at << " Y" << at << " on the way onto the arc";
  EXPECT_NEAR(height_at(h, 20.0, 0.0), 0.0, 1e-4) << "X20 Y0 lies off every way";
}

// G69 on the block of an arc: the program position takes over where the
// tool stands and the tool does not move in that block, as on a block of
// its own. Under G68 X20. Y0 R90. the line to X25 Y0 left the tool at
// X20 Y5; the arc's words (about X30 Y0 from X25 Y0) never become a move.
// Nothing about the machine origin (never a centre here) is cut, in any run.
TEST_F(CompensationArcWalkTest, G69OnAnArcsBlockMovesNothing) {
  for (const char* arc : {"G69 G02 X35. Y0 I5. J0", "G69 G03 X35. Y0 R5."}) {
    SCOPED_TRACE(arc);
    write("arc.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 X20. Y20. Z10.\nG01 Z-1.4 F250.\n"
                                "G68 X20. Y0 R90.\nG01 X25. Y0 F800.\n") +
                        arc + "\nG00 Z10.\nM30\n%\n");
    const Heights normal = job("-X6", "arc.nc");
    ASSERT_FALSE(normal.z.empty());
    EXPECT_NEAR(height_at(normal, 20.0, 12.0), -1.4, 1e-4) << "the line down to X20 Y5";
    for (const double x : {-4.0, 0.0, 4.0, 10.0, 30.0})
      EXPECT_NEAR(height_at(normal, x, 3.0), 0.0, 1e-4) << "X" << x << " Y3 lies off every move";
    EXPECT_EQ(equivalence::compare_heights(normal, job("-X6F", "arc.nc"), 0.001, 0), "");
    job("-X7", "arc.nc", nullptr);
    const std::string optimized = read_file("OPTNC.NC");
    ASSERT_FALSE(optimized.empty());
    write("opt.nc", optimized);
    EXPECT_EQ(equivalence::compare_heights(normal, job("-X6", "opt.nc"), 0.001, 0), "") << optimized;
  }
}

// A sloped line into an inner corner with an arc, under G42: the corner
// cuts the line short on its way down, so the level arc after it starts
// above its centre's level and goes down to it. Turned by a rotation, the
// arc's steps rose from its centre's level rather than from its start and
// ran down to 1.26 mm below the deepest Z of the program (a D10 flat mill,
// D01 = 5, from Z10 to Z-1 over 17 mm).
TEST_F(CompensationArcWalkTest, AnArcStartedUpARampByACornerGoesNoDeeperThanTheProgramWhenTurned) {
  for (const char* turn : {"R0.", "R10.", "R90."}) {
    SCOPED_TRACE(turn);
    write("ramp.nc", std::string("%\nG90 G17 G40 G49 G80 G54\nT1 M06\nS9000 M03\nG00 Z10.\nG68 X27.5 Y19.5 ") +
                         turn +
                         "\nG00 X15. Y8.5\nG42 D01 G01 X19. Y12.5 F800.\nG01 X19. Y26.5\nX36. Z-1.\n"
                         "G02 X36. Y12.5 R9.\nG01 X19.\nG40 G01 X15. Y8.5\nG00 Z10.\nM30\n%\n");
    for (const char* run : {"-X6", "-X6F"}) {
      const Heights h = job(run, "ramp.nc");
      ASSERT_FALSE(h.z.empty());
      double deepest = 0.0;
      for (const double z : h.z) deepest = std::min(deepest, z);
      EXPECT_NEAR(deepest, -1.0, 1e-4) << run << ": the deepest cell";
    }
  }
}

}  // namespace

