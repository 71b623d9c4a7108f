// A work loaded with a quarter turn from the command line, as a user runs
// "voxmil -DY(0,0,90) box.dmf -O r.dmf": the saved work is the block turned
// exactly, edge rows and columns included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "samples_folder.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"

namespace {

class RotaryLoadTest : public samples_folder::SamplesTest<RotaryLoadTest> {
 protected:
  RotaryLoadTest() : SamplesTest("voxmil_rotary") {}
  friend SamplesTest;
  static void reset_all() { samples_folder::reset_program_state(); }
};

struct QuarterTurn {
  char axis;  // 'X' or 'Y'
  int degrees;
};

// The box's corners turned with exact integer sines and cosines about the
// axis through the origin: the turned block's extent.
void exact_turned_box(const QuarterTurn& t, double lo[3], double hi[3]) {
  const double box_lo[3] = {0, 0, 0}, box_hi[3] = {20, 10, 5};
  const int c = t.degrees == 90 || t.degrees == 270 ? 0 : t.degrees == 180 ? -1 : 1;
  const int s = t.degrees == 90 ? 1 : t.degrees == 270 ? -1 : 0;
  for (int i = 0; i < 3; ++i) lo[i] = 1e9, hi[i] = -1e9;
  for (int k = 0; k < 8; ++k) {
    double p[3] = {k & 1 ? box_hi[0] : box_lo[0], k & 2 ? box_hi[1] : box_lo[1], k & 4 ? box_hi[2] : box_lo[2]};
    double q[3] = {p[0], p[1], p[2]};
    if (t.axis == 'X') {
      q[1] = c * p[1] - s * p[2];
      q[2] = s * p[1] + c * p[2];
    } else {
      q[0] = c * p[0] + s * p[2];
      q[2] = c * p[2] - s * p[0];
    }
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], q[i]), hi[i] = std::max(hi[i], q[i]);
  }
}

TEST_F(RotaryLoadTest, QuarterTurnsAboutXAndYGiveTheExactlyTurnedBlock) {
  ASSERT_EQ(win_main(nullptr, "-D(20,10,5,0,0,0) -O box.dmf", 1), 0);
  const QuarterTurn turns[] = {{'X', 90}, {'X', 180}, {'X', 270}, {'Y', 90}, {'Y', 180}, {'Y', 270}};
  for (const QuarterTurn& t : turns) {
    const std::string line = std::string("-D") + t.axis + "(0,0," + std::to_string(t.degrees) + ") box.dmf -O r.dmf";
    SCOPED_TRACE(line);
    reset_all();
    ASSERT_EQ(win_main(nullptr, line.c_str(), 1), 0);
    reset_all();
    ASSERT_EQ(load_dmf_work("r.dmf"), 1);
    double lo[3], hi[3];
    exact_turned_box(t, lo, hi);
    const WorkGrid& g = g_work_grid;
    EXPECT_DOUBLE_EQ(g.origin_x, lo[0]);
    EXPECT_DOUBLE_EQ(g.origin_y, lo[1]);
    EXPECT_DOUBLE_EQ(g.max_x, hi[0]);
    EXPECT_DOUBLE_EQ(g.max_y, hi[1]);
    EXPECT_NEAR(g.bottom_z, lo[2], 1e-6);
    int wrong = 0;
    std::string first;
    for (int32_t r = 0; r < g.ny; ++r)
      for (int32_t col = 0; col < g.nx; ++col) {
        const float z = g.z[static_cast<size_t>(r) * g.nx + col];
        if (std::fabs(z - hi[2]) > 1e-4) {
          if (!wrong++) first = "row " + std::to_string(r) + " col " + std::to_string(col) + " at " + std::to_string(z);
        }
      }
    EXPECT_EQ(wrong, 0) << "cells off the turned top, first " << first;
  }
}

}  // namespace
