// The whole-block cutter against the stepped cutter on the same moves, and
// its own rules (orientation of vertical arcs, the radius rewrite, marks).
#include <algorithm>
#include <functional>

#include "engine/fast_cutter.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Move {
  int32_t type = 1;
  int32_t plane = 17;
  double from[3] = {}, to[3] = {}, centre[3] = {};
  double radius = 0.0, sweep = 0.0;
  double start_dir[3] = {};
  // Point at fraction u of the move (the stepped reference).
  std::function<void(double u, double* p)> at;
};

Move line(std::initializer_list<double> a, std::initializer_list<double> b, int32_t type = 1) {
  Move m;
  m.type = type;
  std::copy(a.begin(), a.end(), m.from);
  std::copy(b.begin(), b.end(), m.to);
  double f[3], t[3];
  std::copy(a.begin(), a.end(), f);
  std::copy(b.begin(), b.end(), t);
  m.at = [f, t](double u, double* p) {
    for (int i = 0; i < 3; ++i) p[i] = f[i] + (t[i] - f[i]) * u;
  };
  return m;
}

// An arc in the plane of axes (i, j), from the start angle phi0 (from axis i
// towards axis j) through sweep; clockwise for type 2.
Move arc(int32_t plane, int32_t type, std::initializer_list<double> centre, double r, double phi0, double sweep) {
  Move m;
  m.type = type;
  m.plane = plane;
  std::copy(centre.begin(), centre.end(), m.centre);
  m.radius = r;
  m.sweep = sweep;
  const int32_t i = plane == 17 ? 0 : plane == 18 ? 2 : 1;
  const int32_t j = plane == 17 ? 1 : plane == 18 ? 0 : 2;
  const double sense = type == 2 ? -1.0 : 1.0;
  double c[3];
  std::copy(centre.begin(), centre.end(), c);
  m.at = [=](double u, double* p) {
    const double phi = phi0 + sense * sweep * u;
    for (int a = 0; a < 3; ++a) p[a] = c[a];
    p[i] += r * std::cos(phi);
    p[j] += r * std::sin(phi);
  };
  m.at(0.0, m.from);
  m.at(1.0, m.to);
  m.start_dir[i] = std::cos(phi0);
  m.start_dir[j] = std::sin(phi0);
  return m;
}

void set_plane(int32_t plane) {
  g_plane_code = plane;
  if (plane == 17) g_plane_axes = PlaneAxes{0, 1, 2};
  if (plane == 18) g_plane_axes = PlaneAxes{2, 0, 1};
  if (plane == 19) g_plane_axes = PlaneAxes{1, 2, 0};
}

void give_motion(const Move& m) {
  set_plane(m.plane);
  g_motion.type = m.type;
  g_motion.start_radius = g_motion.end_radius = m.radius;
  g_motion.sweep = m.sweep;
  for (int a = 0; a < 3; ++a) {
    g_motion.start_dir[a] = m.start_dir[a];
    g_tool_move.from[a] = m.from[a];
    g_tool_move.to[a] = m.to[a];
    g_tool_move.centre[a] = m.centre[a];
  }
}

// One stepped cut at p.
void step_at(Work& w, const double* p, const double* prev, int32_t step_no) {
  g_control_point = {p[0], p[1], p[2]};
  for (int a = 0; a < 3; ++a) {
    g_step_start_point[a] = prev[a];
    g_step_position[a] = p[a];
  }
  cut_tool_step(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch,
                w.pitch * w.pitch, 3, step_no, p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]);
}

void stepped(Work& w, const Move& m, int32_t n) {
  double prev[3];
  m.at(0.0, prev);
  for (int32_t i = 1; i <= n; ++i) {
    double p[3];
    m.at(static_cast<double>(i) / n, p);
    step_at(w, p, prev, i);
    std::copy(p, p + 3, prev);
  }
}

int32_t whole(Work& w, const Move& m, int32_t display_mode = 3) {
  give_motion(m);
  return cut_whole_block(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch,
                         display_mode);
}

class FastCutterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    g_fast_run = 1;
    set_plane(17);
  }
  void TearDown() override {
    set_plane(17);
    g_fast_run = 0;
    reset_all();
  }
};

TEST_F(FastCutterTest, WholeMovesMatchTheSteppedCutter) {
  struct Case {
    const char* name;
    bool ball;
    Move move;
  };
  const Case cases[] = {
      {"level +X flat", false, line({8, 15, 7}, {22, 15, 7})},
      {"level -X ball", true, line({22, 15, 7}, {8, 15, 7})},
      {"level +Y flat", false, line({15, 8, 7}, {15, 22, 7})},
      {"level -Y ball", true, line({15, 22, 7.5}, {15, 8, 7.5})},
      {"oblique flat", false, line({8, 8, 7}, {22, 19, 7})},
      {"oblique ball back", true, line({22, 19, 7}, {8, 8, 7})},
      // Paths off the lattice by 0.1: a cell at exactly the tool's radius is
      // cut only when a step lands right beside it.
      {"XZ down -X", true, line({22, 15.1, 9}, {8, 15.1, 6})},
      {"XZ down +X", true, line({8, 15.1, 9}, {22, 15.1, 6})},
      {"XZ up +X", true, line({8, 15.1, 6}, {22, 15.1, 9})},
      {"XZ up -X", true, line({22, 15.1, 6}, {8, 15.1, 9})},
      {"YZ down +Y", true, line({15.1, 8, 9}, {15.1, 22, 6})},
      {"YZ up -Y", true, line({15.1, 22, 6}, {15.1, 8, 9})},
      {"ramp down", true, line({8, 8, 9}, {22, 19, 6})},
      {"ramp up", true, line({22, 8, 6}, {8, 19, 9})},
      {"G17 CW quarter flat", false, arc(17, 2, {15, 15, 7}, 8.1, 0.0, kPi / 2)},
      {"G17 CCW three quarters ball", true, arc(17, 3, {15, 15, 7}, 8.1, kPi / 4, 1.5 * kPi)},
      {"G17 full circle flat", false, arc(17, 3, {15.1, 15, 8}, 6, 0.0, 2 * kPi)},
      // G18: angles from Z towards X; over the top from X 9 to X 21.
      {"G18 over the top", true, arc(18, 3, {15, 15.1, 2}, 6, -kPi / 2, kPi)},
      {"G18 under the bottom", true, arc(18, 2, {15, 15.1, 8}, 5, -kPi / 2, kPi)},
      // G19: angles from Y towards Z; G02 from Y 9 to Y 21 runs over the top.
      {"G19 over the top", true, arc(19, 2, {15.1, 15, 2}, 6, kPi, kPi)},
      {"G19 under the bottom", true, arc(19, 3, {15.1, 15, 8}, 5, kPi, kPi)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Work ref(30, 30, 0.25, 10.0f);
    Work fast(30, 30, 0.25, 10.0f);
    use_tool(c.ball ? ball_tool(6.0) : flat_tool(6.0));
    give_motion(c.move);
    // The start's disc was cut by the move before.
    step_at(ref, c.move.from, c.move.from, 1);
    step_at(fast, c.move.from, c.move.from, 1);
    stepped(ref, c.move, 4000);
    fast.bind();
    ASSERT_EQ(whole(fast, c.move), 0);
    EXPECT_EQ(g_step_result.cut, 1);
    double worst = 0.0;
    size_t worst_at = 0;
    for (size_t i = 0; i < ref.z.size(); ++i) {
      double d = std::fabs(static_cast<double>(ref.z[i]) - fast.z[i]);
      if (d > worst) worst = d, worst_at = i;
    }
    EXPECT_LT(worst, 2e-3) << "at column " << worst_at % ref.nx << " row " << worst_at / ref.nx << ": stepped "
                           << ref.z[worst_at] << " whole " << fast.z[worst_at];
  }
}

TEST_F(FastCutterTest, LevelLineLeavesTheDiscBehindItsStart) {
  Work w(30, 30, 0.5, 10.0f);
  use_tool(flat_tool(6.0));
  ASSERT_EQ(whole(w, line({10, 15, 7}, {20, 15, 7})), 0);
  EXPECT_EQ(w.at(10, 15), 7.0f);
  EXPECT_EQ(w.at(15, 18), 7.0f);
  EXPECT_EQ(w.at(22.5, 15), 7.0f);   // the half-disc past the end
  EXPECT_EQ(w.at(20, 12.5), 7.0f);
  EXPECT_EQ(w.at(9.5, 15), 10.0f);   // behind the start
  EXPECT_EQ(w.at(7.5, 15), 10.0f);
  EXPECT_EQ(w.at(15, 18.5), 10.0f);  // beside the path
  EXPECT_EQ(w.attr[static_cast<size_t>(30) * w.nx + 30], 0x02);
  EXPECT_EQ(w.line[static_cast<size_t>(30) * w.nx + 30], 7);
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
}

TEST_F(FastCutterTest, MovesThatCutNothingOrAreLeftToTheSteps) {
  Work w(30, 30, 0.5, 10.0f);
  use_tool(ball_tool(6.0));
  const std::vector<float> before = w.z;
  EXPECT_EQ(whole(w, line({10, 15, 7}, {10.00005, 15.00005, 7})), 0);  // shorter than 0.0001 in XY
  EXPECT_EQ(whole(w, line({10, 15, 11}, {20, 15, 12})), 0);       // above the work
  EXPECT_EQ(whole(w, line({10, 15, 9}, {10, 15, 6})), -1);        // a plunge
  // A G18 quarter arc through its circle's leftmost point.
  EXPECT_EQ(whole(w, arc(18, 3, {15, 15, 7}, 5, -3 * kPi / 4, kPi / 2)), -1);
  EXPECT_EQ(g_step_result.cut, 0);
  EXPECT_EQ(w.z, before);
  // Off the grid, the same arc cuts nothing and is done.
  EXPECT_EQ(whole(w, arc(18, 3, {60, 15, 7}, 5, -3 * kPi / 4, kPi / 2)), 0);
}

TEST_F(FastCutterTest, NegativeRadiusIsRewrittenInTheMotion) {
  Work ref(30, 30, 0.25, 10.0f), w(30, 30, 0.25, 10.0f);
  use_tool(flat_tool(4.0));
  Move m = arc(17, 2, {15, 15, 7}, 8, 0.0, kPi / 2);
  ASSERT_EQ(whole(ref, m), 0);
  // The same arc as an offset leaves it: negative radius, reversed directions.
  give_motion(m);
  g_motion.start_radius = g_motion.end_radius = -8.0;
  for (int a = 0; a < 3; ++a) g_motion.start_dir[a] = -m.start_dir[a], g_motion.end_dir[a] = 0.5;
  w.bind();
  ASSERT_EQ(cut_whole_block(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch, 3),
            0);
  EXPECT_EQ(g_motion.start_radius, 8.0);
  EXPECT_EQ(g_motion.end_radius, 8.0);
  EXPECT_EQ(g_motion.start_dir[0], m.start_dir[0]);
  EXPECT_EQ(g_motion.end_dir[0], -0.5);
  EXPECT_EQ(w.z, ref.z);
}

TEST_F(FastCutterTest, ArborCellsAndRapidMarks) {
  // A flat tool on a LENGTH2 neck with a stepped arbor, 1.5 mm under the top:
  // the neck stays above the top, the arbor's first step reaches into the
  // work.
  Envelope t = flat_tool(4.0, 1.0);
  add_length2(t, 1.2, 2.0, 0.5, 6.0);
  add_arbor(t, {{10.0, 5.0}});
  g_check_modes.arbor = 3;
  Work w(30, 30, 0.25, 10.0f);
  use_tool(t);
  ASSERT_EQ(whole(w, line({10, 15, 8.5}, {20, 15, 8.5})), 0);
  EXPECT_EQ(g_step_result.arbor_hit, 1);
  EXPECT_EQ(g_step_result.taper_hit, 0);  // the neck rises above the top
  EXPECT_EQ(g_paint_state, 2);
  EXPECT_GE(g_interference_record.max_radius, 3.0);
  EXPECT_EQ(w.attr[static_cast<size_t>(15 * 4 + 4 * 4) * w.nx + 60] & 0x01, 0x01);  // 4 mm off the path

  // A ramp or a vertical arc of that tool is left to the stepped cutter,
  // which checks the neck and the arbor; with the check off it is cut whole.
  const std::vector<float> before = w.z;
  EXPECT_EQ(whole(w, line({10, 8, 9}, {20, 8, 8.5})), -1);
  EXPECT_EQ(whole(w, arc(18, 3, {15, 8, 7}, 3, -kPi / 2, kPi)), -1);
  EXPECT_EQ(w.z, before);
  g_check_modes.arbor = 0;
  EXPECT_EQ(whole(w, line({10, 8, 9}, {20, 8, 8.5})), 0);
  EXPECT_EQ(g_step_result.cut, 1);

  // A rapid ramp with the rapid check marks its cells and their neighbours;
  // an arc at rapid feed does not.
  reset_all();
  g_fast_run = 1;
  g_check_modes.rapid = 1;
  Work r(30, 30, 0.5, 10.0f);
  use_tool(ball_tool(4.0));
  ASSERT_EQ(whole(r, line({5, 10, 9}, {25, 10, 8}, 0)), 0);
  auto painted = [&](Work& k, double x, double y) {
    return k.attr[static_cast<size_t>(std::lround(y / k.pitch)) * k.nx + std::lround(x / k.pitch)] & 0x01;
  };
  EXPECT_EQ(painted(r, 20, 10), 1);
  EXPECT_EQ(painted(r, 20, 10 + 2.0), 1);  // beyond the cut, a neighbour of its edge
  EXPECT_EQ(painted(r, 20, 10 + 3.0), 0);
  EXPECT_EQ(g_step_result.taper_hit + g_step_result.arbor_hit, 0);
  g_check_modes.rapid_feedrate = 1000.0;
  g_motion.feed = 5000.0;
  Work a(30, 30, 0.5, 10.0f);
  Move m = arc(17, 2, {15, 15, 8}, 6, 0.0, kPi);
  give_motion(m);
  g_motion.feed = 5000.0;
  ASSERT_EQ(cut_whole_block(a.z.data(), a.attr.data(), a.line.data(), a.nx, a.ny, a.nx - 1, a.ny - 1, a.pitch, 3), 0);
  EXPECT_EQ(g_step_result.cut, 1);
  for (uint8_t b : a.attr) ASSERT_EQ(b & 0x01, 0);
}

TEST_F(FastCutterTest, SkipRunReprojectsResultRunDoesNot) {
  Work w(20, 20, 0.5, 10.0f);
  std::vector<int16_t> screen(2 * w.z.size(), 7777);
  g_screen_grid = screen.data();
  use_tool(flat_tool(4.0));
  const size_t cell = static_cast<size_t>(20) * w.nx + 20;  // (10, 10)
  g_cut_dirty_box = ChangedBox();
  g_cut_dirty_box.add(1, 2);
  ASSERT_EQ(whole(w, line({5, 10, 9}, {15, 10, 9}), 3), 0);
  EXPECT_EQ(w.at(10, 10), 9.0f);
  EXPECT_EQ(screen[cell], 7777);
  EXPECT_EQ(g_cut_dirty_box.min_x, 1);
  EXPECT_EQ(g_cut_dirty_box.max_y, 2);
  ASSERT_EQ(whole(w, line({5, 10, 8}, {15, 10, 8}), 2), 0);
  EXPECT_NE(screen[cell], 7777);
  EXPECT_LE(g_cut_dirty_box.min_x, g_cut_dirty_box.max_x);
  EXPECT_FALSE(g_cut_dirty_box.min_x == 1 && g_cut_dirty_box.max_y == 2);
  g_screen_grid = nullptr;
}

}  // namespace
