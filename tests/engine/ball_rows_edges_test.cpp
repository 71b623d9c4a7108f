// The ball's row passes at the cells where a bound taken without the square
// root could settle a cell wrongly: heights tied with the envelope to the
// float step (above, equal and below it), cells at the tool's rim, heights far
// from zero where a float step is coarse, and columns far along a wide grid.
// Queued batches (where a neighbour's line along the rows clips the columns
// once per step) and single steps must leave the cells of the full cell
// update.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace enginetest;

namespace {

class BallRowsEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    engine::use_vector_passes(true);
    reset_all();
  }
};

struct Cells {
  std::vector<float> z;
  std::vector<uint8_t> attr;
  std::vector<int32_t> line;
  int64_t queued = 0;
};

struct Case {
  const char* name;
  double diameter, pitch, width, depth, level;
};

enum class Way { full, single, queued };

// The ball's height over a cell for the tool tip at p, in double, rounded
// to float: what the heights are tied to.
float ball_height(double radius, const double* p, double x, double y) {
  const double tx = p[0] - x, ty = p[1] - y;
  const double s = radius * radius - (tx * tx + ty * ty);
  return static_cast<float>(p[2] + radius - std::sqrt(s > 0.0 ? s : 0.0));
}

Cells cut_case(const Case& k, Way way, int32_t bands) {
  reset_all();
  // The flute-length need sends every cell through the full update.
  g_check_modes.height = way == Way::full ? 1 : 0;
  const double radius = k.diameter / 2;
  use_tool(ball_tool(k.diameter));
  allocate_cut_bands(bands);
  if (bands > 0) start_cutter_threads();
  const float top = static_cast<float>(k.level + 2.0 * radius);
  Work w(k.width, k.depth, k.pitch, top);
  const double x0 = k.width - 6.0 * radius - 7.3 * k.pitch, y0 = k.depth / 2;
  const double z0 = k.level;
  // Where the first step of the first move stands: the cells under it lie
  // within two float steps of its envelope, some exactly on it.
  const double first[3] = {x0 + k.pitch, y0, z0};
  uint32_t seed = 777;
  for (int32_t r = 0; r < w.ny; ++r)
    for (int32_t c = 0; c < w.nx; ++c) {
      const double x = c * k.pitch, y = r * k.pitch;
      const double dx = first[0] - x, dy = first[1] - y;
      if (dx * dx + dy * dy > radius * radius * 1.0001) continue;
      seed = seed * 1664525u + 1013904223u;
      float h = ball_height(radius, first, x, y);
      for (int32_t u = static_cast<int32_t>(seed >> 29) % 5 - 2; u != 0; u += u < 0 ? 1 : -1)
        h = std::nextafter(h, u < 0 ? -INFINITY : INFINITY);
      w.z[static_cast<size_t>(r) * w.nx + c] = std::min(h, top);
    }
  const int32_t mode = way == Way::queued ? 3 : 1;
  auto walk = [&](std::initializer_list<double> a, std::initializer_list<double> b, double step) {
    ++g_motion.line;
    double from[3], to[3];
    std::copy(a.begin(), a.end(), from);
    std::copy(b.begin(), b.end(), to);
    cut_line(w, from, to, step, nullptr, mode);
  };
  const double p = k.pitch, far = x0 - 12.0 * radius;
  // Along -X in steps of a cell, once, again on the same path (every cell
  // the step before left lies exactly on this step's envelope) and a float
  // step lower, then higher.
  walk({x0, y0, z0}, {far, y0, z0}, p);
  walk({x0, y0, z0}, {far, y0, z0}, p);
  const double lower = std::nextafter(static_cast<float>(z0), -INFINITY);
  walk({x0, y0, lower}, {far, y0, lower}, p);
  walk({x0, y0, z0 + 1e-7 * (1.0 + std::fabs(z0))}, {far, y0, z0}, p);
  // Along +X a third of the radius aside, ramping down by a fraction of a
  // cell per step (the neighbours' lines move along the row), and back at
  // the ramp's end level.
  walk({far, y0 + radius / 3, z0 + 0.02}, {x0, y0 + radius / 3, z0 - 0.01}, p);
  walk({x0, y0 + radius / 3, z0 - 0.01}, {far, y0 + radius / 3, z0 - 0.01}, 0.7 * p);
  // Across the rows and diagonally (the lines cross the rows), over the
  // cut cells of the moves along X, and a plunge at the rim of a cut.
  walk({far + radius, y0 - 2 * radius, z0 - 0.005}, {far + radius, y0 + 2 * radius, z0 - 0.005}, p);
  walk({far, y0 - radius, z0 + 0.01}, {x0, y0 + radius, z0 - 0.02}, 1.3 * p);
  walk({x0 - radius, y0 + radius, z0 + 1.0}, {x0 - radius, y0 + radius, z0 - 0.015}, p);
  // Along X into the grid from beyond its last column and out past its
  // first, ramping (the cells nearest the edges).
  walk({k.width + radius / 2, y0 - radius / 2, z0 - 0.02}, {k.width - 4 * radius, y0 - radius / 2, z0 - 0.03}, p);
  walk({3 * radius, y0 + radius / 2, z0 - 0.03}, {-radius / 2, y0 + radius / 2, z0 - 0.02}, p);
  flush_cut_steps();
  Cells s;
  s.queued = cutter_usage().queued_steps;
  stop_cutter_threads();
  s.z = w.z;
  s.attr = w.attr;
  s.line = w.line;
  return s;
}

TEST_F(BallRowsEdgesTest, TiedRimAndFarCellsAreCutAsByTheFullUpdate) {
  const Case cases[] = {
      {"ball 6, grid 0.05", 6.0, 0.05, 20.0, 8.0, 10.0},
      {"ball 6 at 40000 mm", 6.0, 0.05, 20.0, 8.0, 40000.0},
      {"ball 6 far along a wide grid", 6.0, 0.5, 3000.0, 10.0, 512.3},
      {"ball 0.35 below zero", 0.35, 0.01, 4.0, 0.5, -2000.7},
  };
  for (const Case& k : cases) {
    for (bool vector : {true, false}) {
      engine::use_vector_passes(vector);
      const std::string what = std::string(k.name) + (vector ? "" : ", baseline passes");
      const Cells full = cut_case(k, Way::full, 0);
      const Cells single = cut_case(k, Way::single, 0);
      EXPECT_TRUE(single.z == full.z) << what;
      EXPECT_TRUE(single.attr == full.attr) << what;
      EXPECT_TRUE(single.line == full.line) << what;
      for (int32_t bands : {0, 1, 3, 8}) {
        const Cells queued = cut_case(k, Way::queued, bands);
        const std::string where = what + ", queued, bands " + std::to_string(bands);
        EXPECT_GT(queued.queued, 100) << where;
        EXPECT_TRUE(queued.z == full.z) << where;
        EXPECT_TRUE(queued.attr == full.attr) << where;
        EXPECT_TRUE(queued.line == full.line) << where;
      }
    }
  }
}

}  // namespace
