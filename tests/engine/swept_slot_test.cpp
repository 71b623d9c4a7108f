// Straight cuts checked against the slot they must leave, worked out cell by
// cell from the tool's shape: a cell at distance d from the path (in XY) is
// cut down to the tool's surface there (the tip for a flat end, the sphere
// for a ball), the others keep their height. Along the grid's last row and
// column, with steps longer than the pitch, and with steps queued across a
// tool change.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace enginetest;

namespace {

class SweptSlotTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    stop_cutter_threads();
    engine::use_vector_passes(true);
    g_batch_mode = 0;
    reset_all();
  }
};

// A pitch of 0.3 and paths through nodes or 0.05 or 0.15 beside them put no
// cell at exactly 2 mm (the tools' radius) from a path.
constexpr double kPitch = 0.3;
constexpr float kTop = 10.0f;

struct Line {
  double from[3], to[3];  // a plunge at `from`, then the move; to[2] == from[2]
  bool ball;              // else a flat end; both 4 mm across
};

double distance_to(const Line& l, double x, double y) {
  const double ux = l.to[0] - l.from[0], uy = l.to[1] - l.from[1];
  const double len2 = ux * ux + uy * uy;
  double t = len2 > 0 ? ((x - l.from[0]) * ux + (y - l.from[1]) * uy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double px = l.from[0] + t * ux - x, py = l.from[1] + t * uy - y;
  return std::sqrt(px * px + py * py);
}

// The heights the lines leave on a flat block, by hand.
std::vector<float> expected_heights(const Work& w, const std::vector<Line>& lines) {
  const double r = 2.0;
  std::vector<float> z(w.z.size(), kTop);
  for (int32_t row = 0; row < w.ny; ++row)
    for (int32_t col = 0; col < w.nx; ++col) {
      float& h = z[static_cast<size_t>(row) * w.nx + col];
      for (const Line& l : lines) {
        const double d = distance_to(l, col * w.pitch, row * w.pitch);
        if (d >= r) continue;
        const double tip = l.from[2];
        const double surface = l.ball ? tip + r - std::sqrt(r * r - d * d) : tip;
        h = std::min(h, static_cast<float>(surface));
      }
    }
  return z;
}

// Where the cut differs from the slot: the first few cells, and how many.
std::string differences(const Work& w, const std::vector<float>& want) {
  std::string s;
  int n = 0;
  for (int32_t row = 0; row < w.ny; ++row)
    for (int32_t col = 0; col < w.nx; ++col) {
      const size_t i = static_cast<size_t>(row) * w.nx + col;
      if (std::fabs(w.z[i] - want[i]) <= 1e-3f) continue;
      if (++n <= 6)
        s += " (col " + std::to_string(col) + ", row " + std::to_string(row) + ": " + std::to_string(w.z[i]) +
             " for " + std::to_string(want[i]) + ")";
    }
  return n ? std::to_string(n) + " cells differ:" + s : std::string();
}

Envelope tool_for(bool ball, bool with_holder) {
  Envelope t = ball ? ball_tool(4) : flat_tool(4);
  if (with_holder) {
    // A shank above a neck longer than the cut is deep, and a holder far up:
    // only the cutting part reaches the work.
    add_length2(t, 40, 20, 2, 8);
    add_holder(t, {{40, 30}});
  }
  return t;
}

// The lines cut one after another as a run makes them: the plunge, then the
// move, in steps of step_len; the tool changed before a line of the other
// shape.
void cut_lines(Work& w, const std::vector<Line>& lines, double step_len, int32_t display_mode, bool with_holder,
               int32_t* reported_cuts = nullptr) {
  StepLog log;
  int32_t shape = -1;
  for (const Line& l : lines) {
    if (shape != static_cast<int32_t>(l.ball)) {
      use_tool(tool_for(l.ball, with_holder));
      shape = l.ball;
    }
    ++g_motion.line;
    const double above[3] = {l.from[0], l.from[1], kTop + 2.0};
    cut_line(w, above, l.from, step_len, &log, display_mode);
    ++g_motion.line;
    cut_line(w, l.from, l.to, step_len, &log, display_mode);
  }
  flush_cut_steps();  // what is still queued, as at the run's end
  if (reported_cuts) {
    *reported_cuts = 0;
    for (const StepResult& r : log.results) *reported_cuts += r.cut;
  }
}

// A deep cut along the last row and the last column (and along row and
// column 0), where the window of the cutting part is clamped to the grid:
// the edge cells are cut like every other, in every mode of cutting.
TEST_F(SweptSlotTest, DeepCutsAlongTheGridsEdgesReachTheEdgeCells) {
  Work probe(24, 18, kPitch, kTop);
  const double xmax = (probe.nx - 1) * kPitch, ymax = (probe.ny - 1) * kPitch;
  const struct {
    const char* name;
    Line line;
  } cases[] = {
      {"last row, +X", {{3, ymax, 4}, {20, ymax, 4}, false}},
      {"last row, -X", {{20, ymax, 4}, {3, ymax, 4}, false}},
      {"last column, +Y", {{xmax, 3, 4}, {xmax, 15, 4}, false}},
      {"last column, -Y", {{xmax, 15, 4}, {xmax, 3, 4}, false}},
      {"row 0, +X", {{3, 0, 4}, {20, 0, 4}, false}},
      {"column 0, -Y", {{0, 15, 4}, {0, 3, 4}, false}},
      {"last row, ball", {{3, ymax, 4}, {20, ymax, 4}, true}},
      {"last column, ball", {{xmax, 15, 4}, {xmax, 3, 4}, true}},
      {"beside the last row", {{3, ymax - 0.05, 4}, {20, ymax - 0.05, 4}, false}},
  };
  for (const auto& c : cases)
    for (int32_t arbor : {0, 3})
      for (int32_t bands : {0, 3})
        for (int32_t display_mode : {1, 3}) {
          const std::string what = std::string(c.name) + ", arbor check " + std::to_string(arbor) + ", bands " +
                                   std::to_string(bands) + ", display mode " + std::to_string(display_mode);
          reset_all();
          g_batch_mode = 1;
          g_check_modes.arbor = arbor;
          allocate_cut_bands(bands);
          if (bands > 0) start_cutter_threads();
          Work w(24, 18, kPitch, kTop);
          cut_lines(w, {c.line}, kPitch, display_mode, arbor != 0);
          stop_cutter_threads();
          EXPECT_EQ(differences(w, expected_heights(w, {c.line})), "") << what;
        }
}

// The baseline row passes and the vector ones, with steps longer than the
// pitch: the cells between two positions of an axis-parallel move are cut as
// the slot says, not only those under the positions.
TEST_F(SweptSlotTest, LongStepsCutTheCellsBetweenThePositions) {
  const Line lines[] = {
      {{2.1, 5.05, 8}, {21.3, 5.05, 8}, false},   // +X
      {{21.3, 9.15, 8}, {2.1, 9.15, 8}, true},    // -X
      {{5.05, 2, 8.5}, {5.05, 16, 8.5}, true},  // +Y
      {{17.95, 16, 8.5}, {17.95, 2, 8.5}, false},  // -Y
  };
  for (bool vector : {true, false})
    for (double step : {kPitch, 0.7, 1.3, 3.1})
      for (const Line& l : lines)
        for (int32_t bands : {0, 3}) {
          const std::string what = std::string(vector ? "vector" : "baseline") + " passes, step " +
                                   std::to_string(step) + ", " + (l.ball ? "ball" : "flat") + " from (" +
                                   std::to_string(l.from[0]) + ", " + std::to_string(l.from[1]) + "), bands " +
                                   std::to_string(bands);
          reset_all();
          engine::use_vector_passes(vector);
          allocate_cut_bands(bands);
          if (bands > 0) start_cutter_threads();
          Work w(24, 18, kPitch, kTop);
          cut_lines(w, {l}, step, 1, false);
          stop_cutter_threads();
          EXPECT_EQ(differences(w, expected_heights(w, {l})), "") << what;
        }
}

// In result mode the steps wait in a queue; a tool change in the middle must
// not cut the flat tool's waiting steps with the ball (nor the other way).
TEST_F(SweptSlotTest, QueuedStepsAcrossAToolChangeKeepTheirTool) {
  const std::vector<Line> lines = {
      {{2.1, 4.05, 8.5}, {21.3, 4.05, 8.5}, false},
      {{21.3, 4.6, 8.0}, {2.1, 4.6, 8.0}, true},  // over the flat slot's side
      {{4.15, 9, 8.2}, {4.15, 16, 8.2}, false},
      {{19.9, 16, 8.8}, {19.9, 9, 8.8}, true},
  };
  for (int32_t bands : {0, 2})
    for (bool batch : {false, true}) {
      const std::string what = "bands " + std::to_string(bands) + (batch ? ", batch" : "");
      reset_all();
      g_batch_mode = batch;
      allocate_cut_bands(bands);
      if (bands > 0) start_cutter_threads();
      Work w(24, 18, kPitch, kTop);
      int32_t reported = 0;
      cut_lines(w, lines, kPitch, 3, false, &reported);
      stop_cutter_threads();
      EXPECT_EQ(differences(w, expected_heights(w, lines)), "") << what;
      // The steps were queued: their calls reported nothing.
      EXPECT_LT(reported, 20) << what;
    }
}

}  // namespace
