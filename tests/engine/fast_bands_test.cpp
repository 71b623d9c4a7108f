// A fast run's whole-block cuts leave the same work and find the same things
// whatever the band count: the blocks' lines are split over the bands, each
// piece with its own findings.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/fast_cutter.h"
#include "engine_fixture.h"

using namespace enginetest;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Block {
  int32_t type = 1;  // 0 rapid, 1 line, 2/3 arcs
  int32_t plane = 17;
  double from[3] = {}, to[3] = {}, centre[3] = {};
  double radius = 0.0, sweep = 0.0, start_dir[3] = {};
};

Block line(double x0, double y0, double z0, double x1, double y1, double z1, int32_t type = 1) {
  Block b;
  b.type = type;
  b.from[0] = x0, b.from[1] = y0, b.from[2] = z0;
  b.to[0] = x1, b.to[1] = y1, b.to[2] = z1;
  return b;
}

// An arc in the plane of axes (i, j) from the angle phi0 through sweep.
Block arc(int32_t plane, int32_t type, double cx, double cy, double cz, double r, double phi0, double sweep) {
  Block b;
  b.type = type;
  b.plane = plane;
  b.centre[0] = cx, b.centre[1] = cy, b.centre[2] = cz;
  b.radius = r;
  b.sweep = sweep;
  const int32_t i = plane == 17 ? 0 : plane == 18 ? 2 : 1;
  const int32_t j = plane == 17 ? 1 : plane == 18 ? 0 : 2;
  const double sense = type == 2 ? -1.0 : 1.0;
  for (int a = 0; a < 3; ++a) b.from[a] = b.to[a] = b.centre[a];
  b.from[i] += r * std::cos(phi0);
  b.from[j] += r * std::sin(phi0);
  b.to[i] += r * std::cos(phi0 + sense * sweep);
  b.to[j] += r * std::sin(phi0 + sense * sweep);
  b.start_dir[i] = std::cos(phi0);
  b.start_dir[j] = std::sin(phi0);
  return b;
}

void set_plane(int32_t plane) {
  g_plane_code = plane;
  if (plane == 17) g_plane_axes = PlaneAxes{0, 1, 2};
  if (plane == 18) g_plane_axes = PlaneAxes{2, 0, 1};
  if (plane == 19) g_plane_axes = PlaneAxes{1, 2, 0};
}

// What one block found, as the run loop reads it after the call.
struct Found {
  int32_t result = 0, cut = 0, taper = 0, arbor = 0, paint = 0, watched = 0;
  double min_r = 0, min_h = 0, max_r = 0, max_h = 0;
  bool operator==(const Found&) const = default;
};

struct Outcome {
  std::vector<float> z;
  std::vector<uint8_t> attr;
  std::vector<int32_t> line;
  std::vector<int16_t> screen;
  std::vector<Found> found;
  int32_t stop_block = -1;  // the first block with an interference
  int64_t queued = 0;       // blocks that waited in a queue
  int32_t box[4] = {};
};

// A ball tool on a LENGTH2 neck with a stepped arbor: level passes 1.5 mm
// under the top bring the arbor's first step into the work (a holder hit),
// shallow ramps and vertical arcs stay clear of it and are cut whole.
Envelope arbor_ball() {
  Envelope t = ball_tool(4.0, 1.0);
  add_length2(t, 1.2, 2.0, 0.5, 6.0);
  add_arbor(t, {{10.0, 5.0}});
  return t;
}

const std::vector<Block>& program() {
  static const std::vector<Block> p = {
      line(5, 20, 9.3, 50, 20, 9.3),                   // level +X, clear of the arbor
      line(50, 26, 9.4, 8, 26, 9.4),                   // level -X
      line(12, 5, 9.3, 12, 52, 9.3),                   // level +Y
      line(40, 50, 9.5, 40, 6, 9.5, 0),                // level -Y, rapid
      line(6, 8, 9.4, 52, 45, 9.4),                    // oblique
      line(6, 33, 9.8, 54, 33, 9.2),                   // XZ ramp down
      line(50, 38, 9.2, 8, 38, 9.7),                   // XZ ramp up, -X
      line(30, 4, 9.7, 30, 54, 9.2),                   // YZ ramp
      line(10, 50, 9.8, 48, 12, 9.3),                  // general ramp down
      line(48, 8, 9.3, 14, 44, 9.8),                   // general ramp up
      arc(17, 3, 30, 30, 9.4, 14, 0.0, 1.5 * kPi),     // G17 CCW
      arc(17, 2, 30, 30, 9.6, 9, 0.5, 1.2 * kPi),      // G17 CW
      arc(18, 3, 25, 45, 9.9, 0.6, -kPi / 2, kPi / 2),  // G18 quarter, bottom to side
      arc(19, 2, 44, 30, 9.7, 0.8, kPi, kPi),          // G19 over the top
      line(8, 14, 8.5, 52, 14, 8.5),                   // level, the arbor cuts: holder hit
      line(52, 46, 8.5, 20, 46, 8.5),                  // and again
      arc(17, 3, 30, 30, 8.5, 20, -kPi / 2, kPi / 2),  // an arc whose arbor cuts
      arc(17, 2, 28, 31, 9.2, 11, 0.3, 2 * kPi),       // G17 full circle
      arc(18, 2, 20, 42, 10.6, 1.0, -kPi / 2, kPi),    // G18 under the bottom
      line(54, 4, 9.1, 6, 56, 9.9),                    // general ramp up, -X +Y
  };
  return p;
}

// How the blocks are handed to the cutter: as a skip and result run with a
// watched cell, where every block is cut at once (IN_TURN), or as a fast
// result run that reads only alarms, with (QUEUED) or without (AT_ONCE) the
// blocks waiting in queues.
enum Handout { IN_TURN, AT_ONCE, QUEUED };

Outcome run_fast(int32_t bands, Handout handout = IN_TURN) {
  reset_all();
  allocate_cut_bands(bands);
  g_fast_run = 1;
  g_check_modes.arbor = 3;
  g_check_modes.rapid = 1;
  g_blocks_may_wait = handout == QUEUED;
  Work w(60, 60, 0.1, 10.0f);
  use_tool(arbor_ball());
  Outcome o;
  o.screen.assign(2 * w.z.size(), 0);
  g_screen_grid = o.screen.data();
  if (handout == IN_TURN) {
    g_watched_cell.index = static_cast<int64_t>(200) * w.nx + 300;  // (30, 20): on the first pass
    g_watched_cell.height = 10.0f;
  }
  const std::vector<Block>& p = program();
  for (size_t k = 0; k < p.size(); ++k) {
    const Block& b = p[k];
    set_plane(b.plane);
    g_motion.type = b.type;
    g_motion.line = static_cast<int32_t>(10 * (k + 1));
    g_motion.start_radius = g_motion.end_radius = b.radius;
    g_motion.sweep = b.sweep;
    for (int a = 0; a < 3; ++a) {
      g_motion.start_dir[a] = b.start_dir[a];
      g_tool_move.from[a] = b.from[a];
      g_tool_move.to[a] = b.to[a];
      g_tool_move.centre[a] = b.centre[a];
    }
    g_control_point = {b.to[0], b.to[1], b.to[2]};
    g_paint_state = 0;
    g_watched_cell_cut = 0;
    g_interference_record = InterferenceRecord();
    // Skip mode (reprojecting) for even blocks, result mode for odd ones.
    const int32_t mode = handout != IN_TURN || k % 2 == 1 ? 3 : 2;
    Found f;
    f.result = cut_whole_block(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch,
                               mode);
    const StepResult& s = g_step_result;
    f.cut = s.cut, f.taper = s.taper_hit, f.arbor = s.arbor_hit, f.paint = g_paint_state;
    f.watched = g_watched_cell_cut;
    const InterferenceRecord& ir = g_interference_record;
    f.min_r = ir.min_radius, f.min_h = ir.min_height, f.max_r = ir.max_radius, f.max_h = ir.max_height;
    if (o.stop_block < 0 && (s.taper_hit || s.arbor_hit)) o.stop_block = static_cast<int32_t>(k);
    o.found.push_back(f);
    if (k == 0) {
      o.box[0] = g_cut_dirty_box.min_x, o.box[1] = g_cut_dirty_box.min_y;
      o.box[2] = g_cut_dirty_box.max_x, o.box[3] = g_cut_dirty_box.max_y;
    }
  }
  flush_cut_steps();  // what is still queued, as at the run's end
  o.queued = cutter_usage().queued_blocks;
  g_screen_grid = nullptr;
  o.z = w.z;
  o.attr = w.attr;
  o.line = w.line;
  set_plane(17);
  g_fast_run = 0;
  reset_all();
  return o;
}

TEST(FastBandsTest, EveryBandCountCutsAndFindsTheSame) {
  const Outcome ref = run_fast(0);
  // The program must exercise what the split could break: a holder hit with
  // its record, every case cut, marks and a watched cell.
  ASSERT_GE(ref.stop_block, 14);
  EXPECT_EQ(ref.stop_block, 14);
  EXPECT_EQ(ref.found[14].arbor, 1);
  EXPECT_GT(ref.found[14].max_r, 2.0);
  EXPECT_EQ(ref.found[0].watched, 1);
  for (size_t k = 0; k < ref.found.size(); ++k) {
    EXPECT_EQ(ref.found[k].result, 0) << "block " << k;
    EXPECT_EQ(ref.found[k].cut, 1) << "block " << k;
  }
  EXPECT_LT(ref.box[0], ref.box[2]);
  EXPECT_TRUE(std::any_of(ref.attr.begin(), ref.attr.end(), [](uint8_t a) { return (a & 0x01) != 0; }));

  for (int32_t bands : {1, 2, 3, 8, 16}) {
    SCOPED_TRACE("bands " + std::to_string(bands));
    const Outcome o = run_fast(bands);
    EXPECT_TRUE(o.z == ref.z);
    EXPECT_TRUE(o.attr == ref.attr);
    EXPECT_TRUE(o.line == ref.line);
    EXPECT_TRUE(o.screen == ref.screen);
    EXPECT_EQ(o.stop_block, ref.stop_block);
    for (size_t k = 0; k < ref.found.size(); ++k) EXPECT_TRUE(o.found[k] == ref.found[k]) << "block " << k;
    EXPECT_TRUE(std::equal(o.box, o.box + 4, ref.box));
  }
}

TEST(FastBandsTest, QueuedBlocksCutTheSameAndStopAtTheSameBlock) {
  const Outcome ref = run_fast(0, AT_ONCE);
  ASSERT_EQ(ref.stop_block, 14);
  EXPECT_EQ(ref.queued, 0);
  for (int32_t bands : {0, 1, 2, 3, 8, 16}) {
    SCOPED_TRACE("bands " + std::to_string(bands));
    const Outcome o = run_fast(bands, QUEUED);
    // The blocks clear of the arbor waited; the rapid one and the ones whose
    // arbor reaches the material were cut at once, with their findings.
    EXPECT_GE(o.queued, 12);
    EXPECT_LE(o.queued, static_cast<int64_t>(ref.found.size()) - 4);
    EXPECT_TRUE(o.z == ref.z);
    EXPECT_TRUE(o.attr == ref.attr);
    EXPECT_TRUE(o.line == ref.line);
    EXPECT_EQ(o.stop_block, ref.stop_block);
    for (size_t k : {3u, 14u, 15u, 16u}) EXPECT_TRUE(o.found[k] == ref.found[k]) << "block " << k;
    // Every other block either reports its own findings or, queued, none.
    for (size_t k = 0; k < ref.found.size(); ++k) {
      const Found& f = o.found[k];
      const bool none = f.result == 0 && f.cut == 0 && f.taper == 0 && f.arbor == 0 && f.paint == 0;
      EXPECT_TRUE(f == ref.found[k] || none) << "block " << k;
    }
  }
}

TEST(FastBandsTest, WorkersStartedForABlockStopWithTheEngine) {
  reset_all();
  allocate_cut_bands(4);
  g_fast_run = 1;
  Work w(40, 40, 0.1, 10.0f);
  use_tool(ball_tool(6.0));
  EXPECT_EQ(cutter_threads_running(), 0);
  g_motion.type = 1;
  const double from[3] = {5, 20, 9}, to[3] = {35, 20, 9};
  for (int a = 0; a < 3; ++a) g_tool_move.from[a] = from[a], g_tool_move.to[a] = to[a];
  ASSERT_EQ(cut_whole_block(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch, 3),
            0);
  EXPECT_EQ(cutter_threads_running(), 3);
  EXPECT_EQ(w.at(20, 20), 9.0f);
  g_fast_run = 0;
  reset_all();
  EXPECT_EQ(cutter_threads_running(), 0);
}

}  // namespace
