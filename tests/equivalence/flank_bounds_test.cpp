// The bounds the equivalence checks give a tool's flank, on the flank of the
// taper ball: the ridges its steps leave there pass, a fault of the cut
// does not. Each work is cut through the program as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "equivalence/equivalence_checks.h"

namespace equivalence {
namespace {

// A slot of the taper ball: a plunge at (x0, y0) to `depth`, a feed to
// (x1, y1), with `tool` and the plane words before the feed.
Program slot(const std::string& x0, const std::string& y0, const std::string& depth, const std::string& x1,
             const std::string& y1, const std::string& tool = "T5 M06", const std::string& plane = "") {
  Program p;
  p.used = bit(kToolTaper) | bit(kAtcDirect) | bit(kToolChangeJoined);
  p.pre_read = "0";
  p.main = {Line{"G90 G17 G40 G49 G80 G54"},
            Line{tool},
            Line{"G00 X" + x0 + " Y" + y0 + " Z10.", true},
            Line{"G00 Z2.", true},
            Line{"G01 Z" + depth + " F250.", true}};
  if (!plane.empty()) p.main.push_back(Line{plane});
  p.main.push_back(Line{"G01 X" + x1 + " Y" + y1 + " F900.", true});
  p.main.push_back(Line{"G00 Z10.", true});
  p.main.push_back(Line{"G17"});
  return p;
}

// The flat mill's slot along Y 4.7 to Z-1, then its ramp along `y` from X0
// Z-0.4 down to X22 Z-0.7: 22.002 mm, that the normal run cuts in 45 steps
// and the fast run in 44 of 0.5, each ending on a column of the grid. The
// ramp's footprints reach 5 either side: their rims pass through the cells
// of Y 10 and 20 at Y 15, and the slot's rim stops short of Y 10, so that a
// wall one cell thick stands there between the two cuts.
Program ramp_beside_slot(const std::string& y = "15.") {
  Program p;
  p.used = bit(kToolFlat) | bit(kAtcDirect) | bit(kToolChangeJoined);
  p.pre_read = "0";
  p.main = {Line{"G90 G17 G40 G49 G80 G54"}, Line{"T1 M06"},
            Line{"G00 X-2. Y4.7 Z10.", true},  Line{"G00 Z2.", true},
            Line{"G01 Z-1. F250.", true},      Line{"G01 X26. F900.", true},
            Line{"G00 Z10.", true},            Line{"G00 X0 Y" + y, true},
            Line{"G00 Z2.", true},             Line{"G01 Z-0.4 F250.", true},
            Line{"G01 X22. Z-0.7 F900.", true}, Line{"G00 Z10.", true}};
  return p;
}

// The work of p's normal run (-X6F with `fast`).
Heights cut(Folder& f, const Program& p, bool fast = false) {
  f.write("prog.nc", p.text());
  f.remove("w.dmf");
  const int code = f.job(std::string(fast ? "-X6F" : "-X6") + " -I t1.ini -C c0.ctl " + kBlock +
                         " -T t.ttl -M m.mtl -O w.dmf prog.nc");
  EXPECT_EQ(code, 0) << p.text();
  return work_heights(f.read("w.dmf"));
}

// The bounds with no cell on a flank or rim let off beyond them, and
// without the flank's bound.
HeightBounds every_cell(HeightBounds b) {
  b.edge_cells = b.rim_cells = 0;
  return b;
}
HeightBounds without_flanks(HeightBounds b) {
  b.flank = FlankBound{};
  return every_cell(b);
}

HeightBounds without_rims(HeightBounds b) {
  b.flank.footprint_rims = false;
  return b;
}

class FlankBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { f.set_up(slot("0", "5.", "-1.5", "39.", "13.")); }
  Folder f;
};

// On the taper ball's nearly upright flank the ridges between two steps
// stand up to some tenths of a millimetre above the swept outline: the fast
// run's sweep of a slot across the grid, and a slot along the grid cut once
// swept (a move along one axis) and once stamped step by step (the same move
// off it by 0.001 at its end, within the written precision), differ by more
// than any fixed allowance, and within the flank's.
TEST_F(FlankBoundsTest, TheRidgesOfTheStepsPass) {
  const Program across = slot("0", "5.", "-1.5", "39.", "13.");
  const Heights normal = cut(f, across), fast = cut(f, across, true);
  const size_t cells = cut_cells(normal);
  EXPECT_EQ(compare_heights(normal, fast, every_cell(fast_run_bounds(across.used, cells))), "");
  EXPECT_NE(compare_heights(normal, fast, without_flanks(fast_run_bounds(across.used, cells))), "");

  const Program swept = slot("14.", "10.949", "-1.2", "32.675", "10.949");
  const Program stamped = slot("14.", "10.949", "-1.2", "32.675", "10.95");
  const Heights a = cut(f, swept), b = cut(f, stamped);
  EXPECT_EQ(compare_heights(a, b, every_cell(optimized_bounds(swept, cut_cells(a)))), "");
  EXPECT_NE(compare_heights(a, b, without_flanks(optimized_bounds(swept, cut_cells(a)))), "");
}

// The ramp's rim cells, the wall's among them, are taken by the fast run's
// steps and kept by the normal run's: they pass by what the footprint that
// took each leaves, and only by that. The rim reaching a cell further, the
// wall cut deeper than the ramp goes there, and the ramp a cell aside fail.
TEST_F(FlankBoundsTest, ARampsRimCellsMayTurnWhereItsStepsEndElsewhere) {
  const Program ramp = ramp_beside_slot();
  const Heights normal = cut(f, ramp), fast = cut(f, ramp, true);
  const HeightBounds bounds = fast_run_bounds(ramp.used, cut_cells(normal));
  auto cell = [&](double x, double y) {
    return static_cast<size_t>(std::lround((y + 10) / kCellPitch)) * normal.nx +
           static_cast<size_t>(std::lround((x + 10) / kCellPitch));
  };
  ASSERT_EQ(normal.z[cell(11, 10)], 0.0);  // the wall
  ASSERT_LT(fast.z[cell(11, 10)], -0.5);
  EXPECT_EQ(compare_heights(normal, fast, every_cell(bounds)), "");
  EXPECT_NE(compare_heights(normal, fast, without_rims(bounds)), "");

  auto changed = [&](double y, double by, bool to_row_below) {
    Heights h = fast;
    for (double x = 0.5; x < 22; x += kCellPitch)
      h.z[cell(x, y)] = (to_row_below ? h.z[cell(x, y - kCellPitch)] : h.z[cell(x, y)]) + by;
    return h;
  };
  struct Fault {
    const char* what;
    Heights work;
  };
  const std::vector<Fault> faults = {
      {"the rim a cell further", changed(20.5, 0, true)},
      {"the wall cut 0.1 mm deeper than the ramp", changed(10, -0.1, false)},
      {"the ramp a cell aside", cut(f, ramp_beside_slot("15.5"), true)},
  };
  for (const Fault& x : faults) EXPECT_NE(compare_heights(normal, x.work, bounds), "") << x.what;
}

// A slot cut 0.05 mm too deep, by the ball of another tool, or 0.1 mm
// aside, fails the bounds of the optimized NC; the ridges the steps leave
// on its flank are no excuse.
TEST_F(FlankBoundsTest, AFaultOfTheCutFails) {
  const Program right = slot("0", "5.", "-1.5", "39.", "13.");
  const Heights want = cut(f, right);
  const HeightBounds bounds = optimized_bounds(right, cut_cells(want));
  struct Fault {
    const char* what;
    Program p;
  };
  const std::vector<Fault> faults = {
      {"0.05 mm too deep", slot("0", "5.", "-1.55", "39.", "13.")},
      {"cut by the ball of another tool", slot("0", "5.", "-1.5", "39.", "13.", "T2 M06")},
      {"0.1 mm aside", slot("0", "5.1", "-1.5", "39.", "13.1")},
  };
  for (const Fault& x : faults) EXPECT_NE(compare_heights(want, cut(f, x.p), bounds), "") << x.what;
}

// The bound is the slope's where the tool cuts the cell: the same rise
// passes high on a taper ball's flank, where the outline stands nearly
// upright, and fails low on it, where the ball is gentle.
TEST(FlankBounds, TheSameRisePassesOnlyWhereTheFlankIsSteep) {
  // A groove of the taper ball along X, its tip at -1.5 and 0.02 off the
  // row at Y 5: the rows about it lie 0.02, 0.48, 0.52, 0.98 and 1.02 from
  // its path.
  Heights swept;
  swept.nx = swept.ny = 20;
  for (int r = 0; r < swept.ny; ++r)
    for (int c = 0; c < swept.nx; ++c)
      swept.z.push_back(std::min(0.0, -1.5 + tool_outline(kToolTaper, std::fabs(r * kCellPitch - 5.02))));
  FlankBound flank;
  flank.tools = bit(kToolTaper);
  flank.a_ridges = flank.b_ridges = true;
  auto raised = [&](int row, double by) {
    Heights h = swept;
    for (int c = 2; c < 18; ++c) h.z[static_cast<size_t>(row * h.nx + c)] += by;
    return h;
  };
  const double tol = 0.034;
  EXPECT_EQ(compare_heights(swept, raised(12, 0.15), tol, 0, 0, flank), "");  // 0.98 from the path
  EXPECT_NE(compare_heights(swept, raised(12, 0.15), tol, 0, 0), "");
  EXPECT_NE(compare_heights(swept, raised(11, 0.15), tol, 0, 0, flank), "");  // 0.48 from it
}

// A wall one cell thick between two grooves of the taper ball, its top 0.98
// from the nearer path: the steps keep it where the exact sweep takes its
// top off, so the top may stand higher in the work whose steps leave ridges
// by what the flank bounds there, and not in the other.
TEST(FlankBounds, AOneCellWallsTopIsAFlankFromBothSides) {
  Heights swept;
  swept.nx = swept.ny = 20;
  for (int r = 0; r < swept.ny; ++r)
    for (int c = 0; c < swept.nx; ++c) {
      const double y = r * kCellPitch;
      const double d = std::min(std::fabs(y - 5.02), std::fabs(y - 7.0));
      swept.z.push_back(std::min(0.0, -1.5 + tool_outline(kToolTaper, d)));
    }
  FlankBound flank;
  flank.tools = bit(kToolTaper);
  flank.a_ridges = true;
  const double tol = 0.034;
  Heights walled = swept;  // row 12 (Y 6) stands 0.98 and 1.0 from the paths
  for (int c = 2; c < 18; ++c) walled.z[static_cast<size_t>(12 * walled.nx + c)] = 0.0;
  ASSERT_LT(swept.z[12 * swept.nx + 5], -tol);  // the sweep takes the wall's top off
  EXPECT_EQ(compare_heights(walled, swept, tol, 0, 0, flank), "");
  EXPECT_NE(compare_heights(walled, swept, tol, 0, 0), "");
  flank.a_ridges = false;
  flank.b_ridges = true;  // the other work's ridges do not lower a wall
  EXPECT_NE(compare_heights(walled, swept, tol, 0, 0, flank), "");
}

// A scriber's mark along a 45 degree line: cells at its rim marked in one
// run and not in the other, where the steps stand elsewhere along it, pass
// for a program with a scriber; the mark moved by a cell fails.
TEST(FlankBounds, AScribersRimCellsMayTurnWhereItsStepsStandElsewhere) {
  auto mark = [](int shift, int every) {
    Heights h;
    h.nx = h.ny = 60;
    h.z.assign(60 * 60, 0.0);
    for (int k = 5; k < 55; ++k) {
      h.z[static_cast<size_t>(k * 60 + k + shift)] = -0.2;
      if (every > 0 && k % every == 0) h.z[static_cast<size_t>(k * 60 + k + shift + 1)] = -0.2;  // a rim cell
    }
    return h;
  };
  Program p;
  p.used = bit(kToolScribe);
  const Heights want = mark(0, 0);
  const size_t cut = cut_cells(want);
  EXPECT_EQ(compare_heights(want, mark(0, 4), optimized_bounds(p, cut, cut_cells(want, kScribeDepth))), "");
  EXPECT_NE(compare_heights(want, mark(0, 4), optimized_bounds(p, cut)), "");
  EXPECT_NE(compare_heights(want, mark(1, 0), optimized_bounds(p, cut, cut_cells(want, kScribeDepth))), "");
}

}  // namespace
}  // namespace equivalence
