// The worker bands: the split of a window's rows, and results that do not
// depend on how many bands cut a step.
#include <sched.h>

#include <array>
#include <cmath>

#include "engine_fixture.h"

using namespace enginetest;

namespace {

class BandsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
};

TEST_F(BandsTest, RowsAreSplitInOrderAndMayBeEmpty) {
  struct Case {
    int32_t count;
    double y;  // tool centre row (pitch 1, radius 5 window)
    std::vector<std::pair<int32_t, int32_t>> bands;
  } cases[] = {
      {3, 15, {{10, 13}, {14, 16}, {17, 20}}},
      {1, 15, {{10, 20}}},
      // Rows 0..1 (the grid has two rows) over three bands: one empty.
      {3, 0, {{0, 0}, {1, 0}, {1, 1}}},
  };
  for (const Case& c : cases) {
    reset_all();
    Work w(40, c.y == 0 ? 1 : 40, 1.0, 10.0f);
    use_tool(flat_tool(10));
    allocate_cut_bands(c.count);
    cut_line(w, {20, c.y, 11}, {20, c.y, 9}, 5);
    for (int32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(g_cut_bands[i].first_row, c.bands[i].first) << c.count << " band " << i;
      EXPECT_EQ(g_cut_bands[i].last_row, c.bands[i].second) << c.count << " band " << i;
    }
  }
}

struct Snapshot {
  std::vector<float> z;
  std::vector<uint8_t> attr;
  std::vector<int32_t> line;
  std::vector<StepResult> steps;
  std::vector<InterferenceRecord> touches;
  ToolLengthNeeds needs;
  int32_t paint_state = 0;
  int64_t queued_steps = 0;
  int64_t seeded_steps = 0;
  int64_t queued_cut_steps = 0;
  // The cells of the work and the results of the steps cut into it.
  void keep(const Work& w, const StepLog& log) {
    z = w.z;
    attr = w.attr;
    line = w.line;
    steps = log.results;
  }
};

void expect_same(const Snapshot& a, const Snapshot& b, bool with_touches, const char* what) {
  ASSERT_EQ(a.steps.size(), b.steps.size()) << what;
  EXPECT_TRUE(a.z == b.z) << what;
  EXPECT_TRUE(a.attr == b.attr) << what;
  EXPECT_TRUE(a.line == b.line) << what;
  for (size_t i = 0; i < a.steps.size(); ++i) {
    const StepResult &x = a.steps[i], &y = b.steps[i];
    EXPECT_EQ(x.cut, y.cut) << what << " step " << i;
    EXPECT_EQ(x.removed_volume, y.removed_volume) << what << " step " << i;
    EXPECT_EQ(x.removed_moment, y.removed_moment) << what << " step " << i;
    EXPECT_EQ(x.taper_hit, y.taper_hit) << what << " step " << i;
    EXPECT_EQ(x.arbor_hit, y.arbor_hit) << what << " step " << i;
    EXPECT_EQ(x.attachment_hit, y.attachment_hit) << what << " step " << i;
    EXPECT_EQ(x.over_length_hit, y.over_length_hit) << what << " step " << i;
    EXPECT_EQ(x.over_chip_hit, y.over_chip_hit) << what << " step " << i;
    EXPECT_EQ(x.contact, y.contact) << what << " step " << i;
    EXPECT_EQ(x.cut_side, y.cut_side) << what << " step " << i;
    if (with_touches) {
      const InterferenceRecord &p = a.touches[i], &q = b.touches[i];
      EXPECT_EQ(p.tool, q.tool) << what << " step " << i;
      EXPECT_EQ(p.min_radius, q.min_radius) << what << " step " << i;
      EXPECT_EQ(p.min_height, q.min_height) << what << " step " << i;
      EXPECT_EQ(p.max_radius, q.max_radius) << what << " step " << i;
      EXPECT_EQ(p.max_height, q.max_height) << what << " step " << i;
    }
  }
  EXPECT_EQ(a.needs.flute_length, b.needs.flute_length) << what;
  EXPECT_EQ(a.needs.stick_out, b.needs.stick_out) << what;
  EXPECT_EQ(a.needs.under_neck, b.needs.under_neck) << what;
  EXPECT_EQ(a.paint_state, b.paint_state) << what;
}

// One program of moves: a bull-nose slot, a ramp, diagonal and Y moves, a
// neck that dips into the work (arbor check marks), the depth limit and a
// rapid into the material.
Snapshot run_program(int32_t bands, int32_t thread_limit, bool optimizing, int32_t arbor_mode,
                     int32_t height_mode = 1, int32_t rapid_mode = 1, int32_t v_value = 1, double corner = 2,
                     bool volumes = true) {
  reset_all();
  g_check_modes.arbor = arbor_mode;
  g_check_modes.height = height_mode;
  g_check_modes.rapid = rapid_mode;
  g_optimize_run = optimizing;
  if (optimizing) g_check_modes.clearance_mode = 1;
  if (volumes) give_spindle_tool_a_limit();
  Envelope t = plain_tool(8, corner, 30);
  add_length2(t, 40, 4, 3, 12);
  t.tool_search_offset = 0.1;
  t.check_radius = t.cutting_radius + 0.1;
  use_tool(t);
  g_settings.optimize.v_value = v_value;
  allocate_cut_bands(bands);
  set_cutter_thread_limit(thread_limit);
  if (bands > 0) start_cutter_threads();
  Work w(40, 30, 0.1, 10.0f);
  Snapshot s;
  StepLog log;
  auto walk = [&](std::initializer_list<double> a, std::initializer_list<double> b, int type) {
    g_motion.type = type;
    size_t before = log.results.size();
    cut_line(w, a, b, 0.35, &log);
    for (size_t i = before; i < log.results.size(); ++i) s.touches.push_back(g_interference_record);
  };
  walk({5, 5, 12}, {5, 5, 8.5}, 1);
  walk({5, 5, 8.5}, {30, 5, 8.5}, 1);
  walk({30, 5, 8.5}, {30, 25, 7}, 1);
  walk({30, 25, 7}, {8, 12, 4}, 1);    // the neck dips below the top
  walk({8, 12, 4}, {8, 28, 4}, 1);
  walk({8, 28, 12}, {20, 15, 9}, 0);   // rapid into the material
  stop_cutter_threads();
  s.keep(w, log);
  s.needs = g_tool_length_needs;
  s.paint_state = g_paint_state;
  g_settings.optimize.v_value = 0;
  return s;
}

TEST_F(BandsTest, ResultsDoNotDependOnTheBandCount) {
  for (int32_t arbor : {1, 2, 3}) {
    const Snapshot inline_cut = run_program(0, -1, false, arbor);
    ASSERT_GT(inline_cut.steps.size(), 10u);
    for (int32_t bands : {1, 2, 3, 8, 16}) {
      std::string what = "arbor " + std::to_string(arbor) + ", bands " + std::to_string(bands);
      expect_same(inline_cut, run_program(bands, -1, false, arbor), true, what.c_str());
    }
  }
  // The program must exercise what the merge combines.
  const Snapshot s = run_program(0, -1, false, 3);
  bool taper = false, rapid_touch = false, mixed = false;
  for (size_t i = 0; i < s.steps.size(); ++i) {
    taper |= s.steps[i].taper_hit != 0;
    mixed |= s.steps[i].cut_side == 0;
    rapid_touch |= s.touches[i].max_radius > 0.0;
  }
  EXPECT_TRUE(taper);
  EXPECT_TRUE(rapid_touch);
  EXPECT_TRUE(mixed);
  EXPECT_EQ(s.paint_state, 2);
}

TEST_F(BandsTest, ShortLoopOfTheCuttingPartMatchesTheFullCellUpdate) {
  // Without per-cell checks the cutting part takes a shorter loop; a check
  // that changes nothing in the grid (the flute-length need) sends every
  // cell through the full update. Both must leave the same work.
  // Flat, bull-nose and ball tools take different short loops, with and
  // without volumes.
  for (double corner : {0.0, 2.0, 4.0}) {
    for (int32_t arbor : {0, 2}) {
      for (bool volumes : {false, true}) {
        std::string what = "corner " + std::to_string(corner) + (arbor ? " arbor 2" : " arbor 0") +
                           (volumes ? " volumes" : "");
        Snapshot shortcut = run_program(0, -1, false, arbor, 0, 0, 0, corner, volumes);
        Snapshot full = run_program(0, -1, false, arbor, 1, 0, 0, corner, volumes);
        full.needs.flute_length = shortcut.needs.flute_length;
        expect_same(shortcut, full, true, what.c_str());
        expect_same(shortcut, run_program(8, -1, false, arbor, 0, 0, 0, corner, volumes), true,
                    (what + ", 8 bands").c_str());
      }
    }
  }
}

// The cell passes kept to the baseline instruction set while it lives.
struct VectorPasses {
  explicit VectorPasses(bool on) { engine::use_vector_passes(on); }
  ~VectorPasses() { engine::use_vector_passes(true); }
};

// A rough surface cut by moves of every kind the row passes tell apart:
// along X both ways (a path-line half-row), along Y both ways (rows on the
// swept side), diagonal, ramped and plunging, across the grid's edges and
// with the axis outside it, down to the work's bottom. Ball and flat tools
// take the row passes without checks; the flute-length need sends every
// cell through the full update instead.
// A batch run (batch) cuts one queue on the bands while the next fills; the
// thread limit leaves bands without a worker.
// raster: that many lines along X at the end, of close steps (a queue of
// them in a line).
Snapshot run_rough(const Envelope& tool, int32_t bands, bool full, double width = 20, int32_t display_mode = 1,
                   bool batch = false, int32_t thread_limit = -1, int32_t raster = 0) {
  reset_all();
  g_batch_mode = batch;
  g_check_modes.height = full ? 1 : 0;
  use_tool(tool);
  allocate_cut_bands(bands);
  set_cutter_thread_limit(thread_limit);
  if (bands > 0) start_cutter_threads();
  Work w(width, 16, 0.1, 10.0f);
  uint32_t seed = 12345;
  for (float& h : w.z) {
    seed = seed * 1664525u + 1013904223u;
    h = 9.0f + static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  }
  g_work_grid.bottom_z = 7.6;
  Snapshot s;
  StepLog log;
  auto walk = [&](std::initializer_list<double> a, std::initializer_list<double> b, double step) {
    ++g_motion.line;
    double from[3], to[3];
    std::copy(a.begin(), a.end(), from);
    std::copy(b.begin(), b.end(), to);
    cut_line(w, from, to, step, &log, display_mode);
  };
  walk({-2, 3, 9.2}, {22, 3, 9.2}, 0.1);     // along +X, in and out of the grid
  walk({21, 6.05, 9.0}, {1, 6.05, 9.0}, 0.1);  // along -X
  walk({4, -2, 8.8}, {4, 18, 8.8}, 0.1);     // along +Y
  walk({15, 17, 8.7}, {15, 1, 8.7}, 0.07);   // along -Y
  walk({1, 1, 9.5}, {19, 15, 7.0}, 0.13);    // diagonal ramp below the bottom
  walk({10, 8, 10.5}, {10, 8, 7.0}, 0.2);    // plunge
  walk({19.98, 0.03, 8.5}, {19.98, 15.97, 8.6}, 0.3);
  walk({-1.5, -1.5, 8.0}, {-1.5, 17.5, 8.0}, 0.25);  // axis off the grid
  // A wavy line of short moves, up and down, then the same back a little
  // aside, and a zigzag of plunges and lifts on the spot.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 40; ++i) {
      const double x0 = pass ? 19.5 - 0.45 * i : 0.5 + 0.45 * i, x1 = pass ? x0 - 0.45 : x0 + 0.45;
      const double y = pass ? 11.3 : 11.0;
      walk({x0, y, 8.6 + 0.5 * std::sin(x0)}, {x1, y + 0.01 * i, 8.6 + 0.5 * std::sin(x1)}, 0.1);
    }
  walk({6, 13, 9.5}, {6, 13, 8.2}, 0.05);
  walk({6, 13, 8.2}, {6, 13, 8.9}, 0.05);
  walk({6, 13, 8.9}, {6.02, 13.01, 7.9}, 0.05);
  // Steps apart by less than a float step of the heights, each its own block:
  // the later one may not take over a cell it does not cut deeper.
  walk({12, 4, 9.5}, {12, 4, 8.3}, 0.1);
  walk({12, 4, 8.3}, {12.0000001, 4.00000005, 8.3}, 1);
  walk({12.0000001, 4.00000005, 8.3}, {12.0000002, 4.0000001, 8.2999999}, 1);
  for (int i = 0; i < raster; ++i) {
    const double y = 1.3 + 2.9 * i, z = 9.1 - 0.15 * i;
    if (i % 2)
      walk({width + 1, y, z}, {-1, y + 0.4, z}, 0.025);
    else
      walk({-1, y, z}, {width + 1, y, z}, 0.025);
  }
  stop_cutter_threads();
  s.queued_steps = cutter_usage().queued_steps;
  s.seeded_steps = cutter_usage().seeded_steps;
  g_batch_mode = 0;
  s.keep(w, log);
  return s;
}

TEST_F(BandsTest, RowPassesMatchTheFullCellUpdate) {
  const struct {
    const char* name;
    Envelope tool;
  } tools[] = {{"ball 3", ball_tool(3)}, {"flat 3", flat_tool(3)}, {"ball 0.35", ball_tool(0.35)},
               {"flat 0.25", flat_tool(0.25)}};
  for (bool vector : {true, false})
  for (const auto& t : tools) {
    const VectorPasses passes(vector);
    const Snapshot full = run_rough(t.tool, 0, true);
    ASSERT_GT(full.steps.size(), 500u);
    bool cut = false, mixed = false;
    for (const StepResult& r : full.steps) cut |= r.cut != 0, mixed |= r.cut_side == 0;
    EXPECT_TRUE(cut && mixed) << t.name;
    for (int32_t bands : {0, 3, 8}) {
      const std::string what =
          std::string(t.name) + ", bands " + std::to_string(bands) + (vector ? "" : ", baseline passes");
      expect_same(full, run_rough(t.tool, bands, false), false, what.c_str());
    }
    // A work one cell wide.
    expect_same(run_rough(t.tool, 0, true, 0), run_rough(t.tool, 0, false, 0), false,
                (std::string(t.name) + ", one column").c_str());
  }
}

TEST_F(BandsTest, QueuedRowPassStepsLeaveTheCellsOfSingleSteps) {
  // In result mode the steps are queued and cut a batch at a time, where a
  // ball step leaves alone what its neighbours in the batch cut deeper and a
  // flat step what the flat step before it handled: the heights, attributes
  // and NC lines must be those of single steps.
  for (bool vector : {true, false})
  for (const Envelope& tool : {ball_tool(3), ball_tool(0.35), flat_tool(3)}) {
    const VectorPasses passes(vector);
    // Step by step: no step waits in display mode 1.
    const Snapshot single = run_rough(tool, 0, false, 20, 1, false, -1, 6);
    // The run holds more steps than several queues: in a batch run the lanes
    // cut the full queues (each lane its rows, queue after queue) while the
    // calling thread fills the next, and it takes over the lanes whose
    // worker is late or missing.
    ASSERT_GT(single.steps.size(), static_cast<size_t>(6 * engine::kMaxQueuedSteps));
    const struct {
      int32_t bands;
      bool batch;
      int32_t thread_limit;
    } runs[] = {{0, false, -1}, {1, false, -1}, {2, false, -1}, {8, false, -1}, {0, true, -1}, {1, true, -1},
                {3, true, -1},  {8, true, -1},  {8, true, 2},   {8, true, 1},   {16, true, 0}};
    for (const auto& run : runs) {
      const int32_t bands = run.bands;
      const Snapshot queued = run_rough(tool, bands, false, 20, 3, run.batch, run.thread_limit, 6);
      const std::string what = "diameter " + std::to_string(tool.diameter) + ", bands " + std::to_string(bands) +
                               (run.batch ? ", batch" : "") +
                               (run.thread_limit >= 0 ? ", workers at most " + std::to_string(run.thread_limit)
                                                      : "") +
                               (vector ? "" : ", baseline passes");
      EXPECT_TRUE(queued.z == single.z) << what;
      EXPECT_TRUE(queued.attr == single.attr) << what;
      EXPECT_TRUE(queued.line == single.line) << what;
      // The steps were queued: their calls report nothing.
      int32_t reported = 0;
      for (const StepResult& r : queued.steps) reported += r.cut;
      EXPECT_LT(reported, 20) << what;
      if (bands > 0) {
        EXPECT_GT(queued.queued_steps, 5 * engine::kMaxQueuedSteps) << what;
      }
      // Most of them the bands set up from the step before them; the
      // moves that leave the grid, each move's first step and each queue's
      // first took the long way.
      EXPECT_GT(queued.seeded_steps, 4 * engine::kMaxQueuedSteps) << what;
      EXPECT_LT(queued.seeded_steps, static_cast<int64_t>(single.steps.size())) << what;
    }
  }
}

// Flat steps along rows of one Y: each queued step starts its search for a
// row's ends at the step before's and leaves out what that one cut. The
// moves go one cell at a time with the tool's rim on cell centres (the
// reach's test ties), by less than a cell, by several cells, both ways,
// deeper and higher, across the grid's edges, along Y and slanted; each
// cut with a per-cell check, step by step and queued on 0 to 16 bands.
Snapshot run_flat_rows(const Envelope& tool, int32_t bands, bool full, int32_t display_mode, bool batch) {
  reset_all();
  g_batch_mode = batch;
  g_check_modes.height = full ? 1 : 0;
  use_tool(tool);
  allocate_cut_bands(bands);
  if (bands > 0) start_cutter_threads();
  Work w(20, 16, 0.1, 10.0f);
  uint32_t seed = 777;
  for (float& h : w.z) {
    seed = seed * 1664525u + 1013904223u;
    h = 9.0f + static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  }
  g_work_grid.bottom_z = 8.1;
  Snapshot s;
  StepLog log;
  const struct {
    double from[3], to[3], step;
  } moves[] = {
      {{2, 3, 9.3}, {18, 3, 9.3}, 0.1},          // a cell a step, rim on cell centres
      {{18, 3.15, 9.3}, {2, 3.15, 9.3}, 0.1},    // back, half a cell aside
      {{-2, 5, 9.4}, {22, 5, 9.0}, 0.1},         // deeper each step, off both ends
      {{21, 7.02, 8.9}, {-1, 7.02, 9.45}, 0.1},  // higher each step
      {{1, 9, 9.2}, {19, 9, 9.2}, 0.37},         // several cells a step
      {{19, 9.3, 9.1}, {1, 9.3, 9.1}, 0.03},     // less than a cell
      {{1, 0.2, 9.0}, {19, 0.2, 9.0}, 0.1},      // the window's rows off the grid
      {{3, 15.9, 9.0}, {17, 15.9, 9.0}, 0.1},
      {{12, 1, 9.25}, {12, 15, 9.25}, 0.1},      // along +Y and -Y
      {{14, 15, 9.25}, {14, 1, 9.25}, 0.1},
      {{2, 2, 8.95}, {18, 12, 8.95}, 0.1},       // slanted
      {{5, 12, 8.0}, {15, 12, 8.0}, 0.1},        // below the work's bottom
      {{1, 13, 9.15}, {9, 13, 9.15}, 0.1},       // one row of two lines
      {{9, 13, 9.15}, {19.5, 13, 9.15}, 0.1},
      {{19.5, 13, 9.15}, {1, 13, 9.15}, 0.1},    // back over what they cut
      {{3, 13.4, 9.15}, {17, 13.4, 9.15}, 0.1},  // a little aside
  };
  for (const auto& m : moves) {
    ++g_motion.line;
    cut_line(w, m.from, m.to, m.step, &log, display_mode);
  }
  stop_cutter_threads();
  flush_cut_steps();
  g_batch_mode = 0;
  s.keep(w, log);
  s.queued_cut_steps = cutter_usage().queued_cut_steps;
  return s;
}

// The steps that lowered a cell: those cut at once and those the queues
// counted.
int64_t steps_that_cut(const Snapshot& s) {
  int64_t n = s.queued_cut_steps;
  for (const StepResult& r : s.steps) n += r.cut ? 1 : 0;
  return n;
}

TEST_F(BandsTest, QueuedFlatStepsAlongRowsLeaveTheCellsOfTheFullUpdate) {
  for (const double d : {3.0, 10.0, 0.25, 1.05}) {
    const Envelope tool = flat_tool(d);
    const Snapshot full = run_flat_rows(tool, 0, true, 1, false);
    const Snapshot single = run_flat_rows(tool, 0, false, 1, false);
    const std::string name = "diameter " + std::to_string(d);
    expect_same(full, single, false, name.c_str());
    const struct {
      int32_t bands;
      bool batch;
    } runs[] = {{0, false}, {1, false}, {3, false}, {0, true}, {1, true}, {2, true}, {8, true}, {16, true}};
    for (const auto& run : runs) {
      const Snapshot queued = run_flat_rows(tool, run.bands, false, 3, run.batch);
      const std::string what = name + ", bands " + std::to_string(run.bands) + (run.batch ? ", batch" : "");
      EXPECT_TRUE(queued.z == full.z) << what;
      EXPECT_TRUE(queued.attr == full.attr) << what;
      EXPECT_TRUE(queued.line == full.line) << what;
      EXPECT_EQ(steps_that_cut(queued), steps_that_cut(full)) << what;
    }
  }
}

// A run along X over cells below the flat height but for two: one on the
// first step's axis (that step cuts at once, the later ones are still to
// cut) and one placed in turn at each cell near the tool's rim where the
// run starts and in the rows at its edge. Queued, each placement cuts the
// cells and records the steps as the per-cell update does: the steps a
// cell at the rim's reach belongs to, and a row just past the reach of the
// cell nearest the axis, go as when the steps cut in turn.
Snapshot run_one_raised_cell(const Envelope& tool, bool full, double step, double dir, double start, int32_t col,
                             int32_t row) {
  reset_all();
  g_batch_mode = !full;
  g_check_modes.height = full ? 1 : 0;
  use_tool(tool);
  Work w(12, 8, 0.1, 10.0f);
  std::fill(w.z.begin(), w.z.end(), 8.9f);
  g_work_grid.bottom_z = 8.0;
  const double y = 4.0, from = dir > 0 ? start : 12.0 - start, to = from + dir * 5.0;
  const int32_t axis_col = static_cast<int32_t>(std::lround((from + dir * step) / w.pitch));
  w.z[static_cast<size_t>(std::lround(y / w.pitch)) * w.nx + axis_col] = 9.5f;
  w.z[static_cast<size_t>(row) * w.nx + col] = 9.5f;
  StepLog log;
  ++g_motion.line;
  const double a[3] = {from, y, 9.0}, b[3] = {to, y, 9.0};
  cut_line(w, a, b, step, &log, full ? 1 : 3);
  flush_cut_steps();
  g_batch_mode = 0;
  Snapshot s;
  s.keep(w, log);
  s.queued_cut_steps = cutter_usage().queued_cut_steps;
  return s;
}

TEST_F(BandsTest, QueuedFlatRunsCutAndRecordACellAtTheRimAsTheFullUpdate) {
  const struct {
    double diameter, step, start;
  } runs[] = {
      {3.0, 0.1, 3.0},    // a cell a step, rim on cell centres
      {3.0, 0.01, 3.0},   // a tenth of a cell: the first disc column near the axis
      {3.0, 0.01, 3.004},
      {3.0, 0.03, 3.02},
      {1.05, 0.1, 3.0},
      {2.0, 0.2, 3.05},
  };
  for (const auto& run : runs)
    for (const double dir : {1.0, -1.0}) {
      const double r = run.diameter / 2, from = dir > 0 ? run.start : 12.0 - run.start;
      const int32_t axis = static_cast<int32_t>(std::lround(from / 0.1)), centre = 40;
      const int32_t reach = static_cast<int32_t>(std::lround(r / 0.1));
      for (int32_t row = centre - reach - 1; row <= centre + reach + 1; ++row) {
        // The rows at the edge over all the columns near the start; the
        // others near the front of the first steps.
        const bool edge = std::abs(std::abs(row - centre) - reach) <= 1;
        const int32_t cols_lo = edge ? axis - reach - 2 : axis + static_cast<int32_t>(dir) * (reach - 2);
        const int32_t cols_hi = edge ? axis + reach + 4 : axis + static_cast<int32_t>(dir) * (reach + 5);
        for (int32_t col = std::min(cols_lo, cols_hi); col <= std::max(cols_lo, cols_hi); ++col) {
          const Snapshot full = run_one_raised_cell(flat_tool(run.diameter), true, run.step, dir, run.start, col, row);
          const Snapshot queued =
              run_one_raised_cell(flat_tool(run.diameter), false, run.step, dir, run.start, col, row);
          const std::string what = "diameter " + std::to_string(run.diameter) + ", step " +
                                   std::to_string(run.step) + ", start " + std::to_string(run.start) +
                                   (dir > 0 ? ", right" : ", left") + ", cell " + std::to_string(col) + "," +
                                   std::to_string(row);
          ASSERT_TRUE(queued.z == full.z) << what;
          ASSERT_TRUE(queued.attr == full.attr) << what;
          ASSERT_TRUE(queued.line == full.line) << what;
          ASSERT_EQ(steps_that_cut(queued), steps_that_cut(full)) << what;
        }
      }
    }
}

TEST_F(BandsTest, ContactCheckKeepsTheGridAndResults) {
  // Only the touch record of the contact check may differ with the bands.
  const Snapshot inline_cut = run_program(0, -1, true, 3);
  for (int32_t bands : {2, 8}) expect_same(inline_cut, run_program(bands, -1, true, 3), false, "contact");
}

TEST_F(BandsTest, BandsWithoutAWorkerAreCutByTheCallingThread) {
  const Snapshot inline_cut = run_program(0, -1, false, 3);
  // No worker may start, or only two of seven: the same result.
  expect_same(inline_cut, run_program(8, 0, false, 3), true, "no workers");
  expect_same(inline_cut, run_program(8, 2, false, 3), true, "two workers");
}

TEST_F(BandsTest, MoreBandsThanProcessorsStartNoMoreWorkersThanTheyHold) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int32_t processors = CPU_COUNT(&set);
  allocate_cut_bands(processors + 3);
  start_cutter_threads();
  // The calling thread is the last one that cuts.
  EXPECT_EQ(cutter_threads_running(), processors - 1);
  stop_cutter_threads();
  // The bands of no worker are cut by the threads that run.
  const Snapshot inline_cut = run_program(0, -1, false, 3);
  expect_same(inline_cut, run_program(processors + 3, -1, false, 3), true, "bands beyond the processors");
}

TEST_F(BandsTest, WorkersStartAndStopRepeatedly) {
  Work w(20, 20, 0.1, 10.0f);
  use_tool(ball_tool(6));
  allocate_cut_bands(4);
  for (int run = 0; run < 20; ++run) {
    start_cutter_threads();
    EXPECT_EQ(cutter_threads_running(), 3);
    if (run % 2) cut_line(w, {5, 5, 9.0 - run * 0.1}, {15, 15, 9.0 - run * 0.1}, 0.5);
    stop_cutter_threads();
    EXPECT_EQ(cutter_threads_running(), 0);
  }
  // A single band has no worker: the calling thread cuts it.
  allocate_cut_bands(1);
  start_cutter_threads();
  EXPECT_EQ(cutter_threads_running(), 0);
  cut_line(w, {10, 10, 12}, {10, 10, 5}, 1);
  EXPECT_EQ(w.at(10, 10), 5.0f);
  stop_cutter_threads();
}

TEST_F(BandsTest, BandsFollowAChangedBandCountAtTheNextRunOrCut) {
  // The settings reader writes g_cut_band_count; the bands made before must
  // follow it, whether a run start or the first cut comes next.
  const struct {
    int32_t made, setting;
    bool run_start;  // the run loop starts the workers (band count above 0)
    int32_t workers, bands;
  } cases[] = {
      {4, 2, true, 1, 2},
      {0, 8, true, 7, 8},
      {8, 0, false, 0, 0},
      {2, 1, true, 0, 1},
  };
  for (const auto& c : cases) {
    reset_all();
    Work w(20, 20, 0.1, 10.0f);
    use_tool(ball_tool(6));
    allocate_cut_bands(c.made);
    g_cut_band_count = c.setting;
    g_cut_worker_count = std::max(c.setting - 1, 0);
    if (c.run_start) start_cutter_threads();
    EXPECT_EQ(cutter_threads_running(), c.workers) << c.made << " to " << c.setting;
    cut_line(w, {5, 5, 9.5}, {15, 15, 9.5}, 0.5);
    EXPECT_EQ(cutter_usage().bands, c.bands) << c.made << " to " << c.setting;
    EXPECT_EQ(g_cut_band_count, c.setting);
    stop_cutter_threads();
  }
  // Workers that run keep their bands until they stop.
  reset_all();
  Work w(20, 20, 0.1, 10.0f);
  use_tool(ball_tool(6));
  allocate_cut_bands(4);
  start_cutter_threads();
  g_cut_band_count = 2;
  cut_line(w, {5, 5, 9.5}, {15, 15, 9.5}, 0.5);
  EXPECT_EQ(cutter_threads_running(), 3);
  EXPECT_EQ(cutter_usage().bands, 4);
  stop_cutter_threads();
  start_cutter_threads();
  EXPECT_EQ(cutter_threads_running(), 1);
  stop_cutter_threads();
}

TEST_F(BandsTest, WithoutBandsResultModeStepsWaitForTheQueue) {
  // Nothing allocated and no bands (a fresh engine): a result-mode step is
  // queued as on one band, cut by the calling thread when the queue is cut.
  Work w(20, 20, 0.1, 10.0f);
  use_tool(flat_tool(4));
  StepLog log;
  const double from[3] = {10, 10, 12}, to[3] = {10, 10, 9};
  cut_line(w, from, to, 5, &log, 3);
  ASSERT_EQ(log.results.size(), 1u);
  EXPECT_EQ(log.results[0].cut, 0);  // reported when queued: nothing yet
  EXPECT_EQ(w.at(10, 10), 10.0f);
  flush_cut_steps();
  EXPECT_EQ(w.at(10, 10), 9.0f);
  const CutterUsage used = cutter_usage();
  EXPECT_EQ(used.bands, 0);
  EXPECT_EQ(used.workers, 0);
  EXPECT_EQ(used.threads, 1);
}

}  // namespace

namespace {

class DirtyBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    g_screen_grid = nullptr;
    reset_all();
  }
};

TEST_F(DirtyBoxTest, ResetAndReprojectionByDisplayMode) {
  Work w(20, 20, 0.5, 10.0f);
  std::vector<int16_t> screen(2 * w.z.size(), 7777);
  g_screen_grid = screen.data();
  use_tool(flat_tool(4));
  auto step = [&](double x, int32_t mode, int32_t step_no, double depth) {
    g_control_point = {x, 10, depth};
    g_step_start_point[0] = x, g_step_start_point[1] = 10, g_step_start_point[2] = depth;
    g_step_position[0] = x, g_step_position[1] = 10, g_step_position[2] = depth;
    cut_tool_step(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch,
                  w.pitch * w.pitch, mode, step_no, 0, 0, 0);
  };
  // RUN_RESULT: heights change, points are not reprojected, the box is kept.
  g_cut_dirty_box = ChangedBox();
  g_cut_dirty_box.add(1, 2);
  step(5, 3, 0, 9);
  flush_cut_steps();  // the step may wait for the run's end
  EXPECT_EQ(w.at(5, 10), 9.0f);
  EXPECT_EQ(screen[static_cast<size_t>(20) * w.nx + 10], 7777);
  EXPECT_EQ(g_cut_dirty_box.min_x, 1);
  EXPECT_EQ(g_cut_dirty_box.max_y, 2);
  // RUN_CUT: reset per step, changed cells reprojected.
  step(5, 1, 1, 8);
  EXPECT_NE(screen[static_cast<size_t>(20) * w.nx + 10], 7777);
  ChangedBox first = g_cut_dirty_box;
  EXPECT_LE(first.min_x, first.max_x);
  // RUN_SKIP keeps the box after step 1: a second cut elsewhere only grows it.
  step(15, 2, 1, 8);
  ChangedBox skip1 = g_cut_dirty_box;
  step(5, 2, 2, 7);
  EXPECT_LE(g_cut_dirty_box.min_x, std::min(skip1.min_x, first.min_x));
  EXPECT_GE(g_cut_dirty_box.max_x, std::max(skip1.max_x, first.max_x));
  // In batch mode only the heights change.
  g_batch_mode = 1;
  std::fill(screen.begin(), screen.end(), 7777);
  step(5, 1, 1, 6);
  g_batch_mode = 0;
  EXPECT_EQ(w.at(5, 10), 6.0f);
  EXPECT_EQ(screen[static_cast<size_t>(20) * w.nx + 10], 7777);
}

TEST_F(DirtyBoxTest, ToolAboveTheTopCutsNothingAndResets) {
  Work w(20, 20, 0.5, 10.0f);
  use_tool(flat_tool(4));
  g_step_result.cut = 1;
  g_step_result.taper_hit = 1;
  cut_line(w, {10, 10, 10.001}, {10, 10, 10.001}, 1);
  EXPECT_EQ(g_step_result.cut, 0);
  EXPECT_EQ(g_step_result.taper_hit, 0);
  EXPECT_EQ(g_step_result.cut_side, -1);
  // Exactly at the top the tool cuts (a flat tool at the top lowers nothing,
  // a ball at the top reaches the same height: nothing below it).
  cut_line(w, {10, 10, 10}, {10, 10, 10}, 1);
  EXPECT_EQ(g_step_result.cut, 0);
  cut_line(w, {10, 10, 9.5}, {10, 10, 9.5}, 1);
  EXPECT_EQ(g_step_result.cut, 1);
  EXPECT_EQ(g_step_result.cut_side, 1);  // a plunge
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
}

TEST_F(DirtyBoxTest, WindowAtTheGridEdge) {
  struct Case {
    double x, y, radius;
    int32_t direction;
    double dx, dy;
    int32_t ok, ix0, ix1, iy0, iy1;
  } cases[] = {
      {5, 5, 2, 0, 0, 0, 1, 3, 7, 3, 7},
      // A centre within a pitch left of the origin does not reach column 0.
      {-0.5, 5, 0.3, 0, 0, 0, 0, 0, -1, 0, 0},
      {-0.5, 5, 0.6, 0, 0, 0, 1, -1, 0, 5, 5},
      // The direction code replaces the bound behind the tool by the
      // previous centre.
      {5, 5, 2, 1, 1, 0, 1, 4, 7, 3, 7},
      {5, 5, 2, -1, -1, 0, 1, 3, 6, 3, 7},
      {5, 5, 2, 2, 0, 1, 1, 3, 7, 4, 7},
      {5, 5, 2, -2, 0, -1, 1, 3, 7, 3, 6},
      {25, 5, 2, 0, 0, 0, 0, 23, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double pos[3] = {c.x, c.y, 0};
    int32_t ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
    int32_t ok = get_tool_cell_window(pos, c.radius, 1.0, 20, 20, c.direction, c.dx, c.dy, &ix0, &ix1, &iy0, &iy1);
    EXPECT_EQ(ok, c.ok) << c.x << "," << c.y;
    EXPECT_EQ(ix0, c.ix0) << c.x << "," << c.y << " dir " << c.direction;
    if (!ok && c.ix0 >= 20) continue;
    EXPECT_EQ(ix1, c.ix1) << c.x << "," << c.y << " dir " << c.direction;
    if (!ok) continue;
    EXPECT_EQ(iy0, c.iy0) << c.x << "," << c.y << " dir " << c.direction;
    EXPECT_EQ(iy1, c.iy1) << c.x << "," << c.y << " dir " << c.direction;
  }
}

}  // namespace

namespace {

// Result mode hands the bands many steps at once. A run of moves there, as
// the run loop makes it: each step's findings read after the call, the run
// stopping at the first step with an alarm.
struct ResultRun {
  std::vector<float> z;
  std::vector<uint8_t> attr;
  std::vector<int32_t> line;
  std::vector<StepResult> steps;
  std::vector<InterferenceRecord> records;
  int32_t stop_step = -1;  // index of the step that stopped the run
  ToolLengthNeeds needs;
  int32_t paint_state = 0;
  int64_t handed_over = 0;  // steps the walk handed over with a move
  // The step's start, control point and position after each move's walk.
  std::vector<double> records_left;
};

// How the run walks its moves: each step alone, at from + d * i / n; each
// step at from + i * (d / n) as the run loop walks, a move's later steps
// following its first; or so and the later steps of a line handed over
// together where the engine takes them.
enum class Walk { kAlone, kSameMove, kHandedOver };

bool step_stops(const StepResult& s) {
  return s.taper_hit || s.arbor_hit || s.attachment_hit || s.over_length_hit || s.over_chip_hit;
}

// A block with a channel (floor 13 below the top) along y = 30. A slot at
// y = 10, then a ramp down the channel: the cutting part cuts the floor, and
// from a tip 10 below the top on the holder (20 above the tip, 40 wide)
// reaches the block beside the channel.
// A batch run (batch) lets the bands cut one queue while the next fills. In
// display mode 1 every step is cut at once and its results read.
ResultRun run_in_result_mode(int32_t bands, int32_t arbor_mode, bool batch, int32_t display_mode = 3,
                             Walk walk = Walk::kAlone) {
  reset_all();
  g_batch_mode = batch;
  g_check_modes.rapid = 1;
  g_check_modes.arbor = arbor_mode;
  Envelope t = flat_tool(8);
  add_length2(t, 20, 12, 2, 12);
  add_holder(t, {{40, 30}});
  use_tool(t);
  allocate_cut_bands(bands);
  if (bands > 0) start_cutter_threads();
  Work w(60, 45, 0.25, 10.0f);
  for (int32_t r = 0; r < w.ny; ++r)
    for (int32_t c = 0; c < w.nx; ++c)
      if (std::fabs(r * w.pitch - 30) <= 8) w.z[static_cast<size_t>(r) * w.nx + c] = -3.0f;
  ResultRun run;
  struct Move {
    double from[3], to[3];
    int32_t type, line;
  } moves[] = {
      {{5, 10, 12}, {5, 10, 8}, 1, 10},     // plunge
      {{5, 10, 8}, {50, 10, 8}, 1, 11},     // slot
      {{50, 10, 8}, {50, 10, 7}, 1, 12},    // one step deeper at its end
      {{50, 10, 7}, {5, 10, 7}, 1, 13},     // back, overwriting the slot's lines
      {{5, 10, 7}, {2, 19, 8}, 1, 16},      // over to a pass beside the channel
      {{2, 19, 8}, {58, 19, 8}, 1, 17},     // there and back: more steps than a queue holds
      {{58, 19, 8}, {2, 19.5, 8}, 1, 18},
      {{2, 19.5, 8}, {-6, 19.5, 8}, 1, 19},  // level, off the grid and beyond the tool's reach
      {{5, 10, 12}, {5, 30, 12}, 0, 14},    // rapid above the work
      {{5, 30, 5}, {55, 30, -25}, 1, 15},   // down the channel
  };
  for (const Move& m : moves) {
    if (run.stop_step >= 0) break;
    g_motion.type = m.type;
    g_motion.line = m.line;
    const double d[3] = {m.to[0] - m.from[0], m.to[1] - m.from[1], m.to[2] - m.from[2]};
    const int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 0.25)));
    const double step[3] = {d[0] / n, d[1] / n, d[2] / n};
    auto point = [&](int i, double* p) {
      for (int a = 0; a < 3; ++a)
        p[a] = i == n ? m.to[a] : walk == Walk::kAlone ? m.from[a] + d[a] * i / n : m.from[a] + i * step[a];
    };
    double prev[3] = {m.from[0], m.from[1], m.from[2]};
    for (int i = 1; i <= n; ++i) {
      if (walk == Walk::kHandedOver && i > 1 && display_mode == 3) {
        const int64_t next = queue_line_steps(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1,
                                              w.ny - 1, w.pitch, w.pitch * w.pitch, m.from, step, m.to, i, n);
        // Each step taken reports what its own call would (nothing).
        for (int64_t k = i; k < next; ++k) {
          run.steps.push_back(g_step_result);
          run.records.push_back(g_interference_record);
        }
        run.handed_over += next - i;
        if (next > n) break;
        if (next > i) point(static_cast<int>(next) - 1, prev);
        i = static_cast<int>(next);
      }
      double p[3];
      point(i, p);
      g_control_point = {p[0], p[1], p[2]};
      for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a], g_step_position[a] = p[a];
      g_step_of_same_move = walk != Walk::kAlone && i > 1 ? 1 : 0;
      cut_tool_step(w.z.data(), w.attr.data(), w.line.data(), w.nx, w.ny, w.nx - 1, w.ny - 1, w.pitch,
                    w.pitch * w.pitch, display_mode, display_mode == 3 ? 0 : i, p[0] - prev[0], p[1] - prev[1],
                    p[2] - prev[2]);
      run.steps.push_back(g_step_result);
      run.records.push_back(g_interference_record);
      for (int a = 0; a < 3; ++a) prev[a] = p[a];
      if (step_stops(g_step_result)) {
        run.stop_step = static_cast<int32_t>(run.steps.size()) - 1;
        break;
      }
    }
    const double left[9] = {g_step_start_point[0], g_step_start_point[1], g_step_start_point[2],
                            g_control_point.x,     g_control_point.y,     g_control_point.z,
                            g_step_position[0],    g_step_position[1],    g_step_position[2]};
    run.records_left.insert(run.records_left.end(), left, left + 9);
  }
  flush_cut_steps();  // what is still queued, as at the run's end
  stop_cutter_threads();
  run.z = w.z;
  run.attr = w.attr;
  run.line = w.line;
  run.needs = g_tool_length_needs;
  run.paint_state = g_paint_state;
  g_batch_mode = 0;
  return run;
}

TEST_F(BandsTest, QueuedStepsOfResultModeStopWhereSingleStepsStop) {
  for (int32_t arbor : {3, 2}) {
    // Step by step: no step waits in display mode 1.
    const ResultRun single = run_in_result_mode(0, arbor, false, 1);
    if (arbor == 3) {
      // The holder stops the run in the middle of the last move, after the
      // cutting part cut the channel floor.
      ASSERT_GT(single.stop_step, 0);
      const StepResult& s = single.steps[single.stop_step];
      EXPECT_EQ(s.attachment_hit, 1);
      EXPECT_EQ(s.taper_hit, 0);
      EXPECT_LT(single.stop_step, static_cast<int32_t>(single.steps.size()) + 50);
      EXPECT_EQ(single.paint_state, 2);
      EXPECT_GE(single.records[single.stop_step].min_radius, 6.0);  // beyond the shank
    } else {
      EXPECT_EQ(single.stop_step, -1);
    }
    bool floor_cut = false;
    for (size_t k = 0; k < single.z.size(); ++k) floor_cut |= single.z[k] < -3.0f;
    EXPECT_TRUE(floor_cut);
    for (int32_t run_kind = 0; run_kind < 6 * 2; ++run_kind) {
      const int32_t bands = std::array<int32_t, 6>{0, 1, 2, 3, 8, 16}[run_kind / 2];
      const bool batch = run_kind % 2 != 0;
      const std::string what = "arbor " + std::to_string(arbor) + ", bands " + std::to_string(bands) +
                               (batch ? ", batch" : "");
      const ResultRun r = run_in_result_mode(bands, arbor, batch);
      EXPECT_EQ(r.stop_step, single.stop_step) << what;
      ASSERT_EQ(r.steps.size(), single.steps.size()) << what;
      EXPECT_TRUE(r.z == single.z) << what;
      EXPECT_TRUE(r.attr == single.attr) << what;
      EXPECT_TRUE(r.line == single.line) << what;
      EXPECT_EQ(r.paint_state, single.paint_state) << what;
      EXPECT_EQ(r.needs.stick_out, single.needs.stick_out) << what;
      int32_t queued = 0;
      for (size_t i = 0; i < r.steps.size(); ++i) {
        const StepResult &x = r.steps[i], &y = single.steps[i];
        // A queued step is cut later: its call reports nothing (the run
        // reads no result of such a step), and it can have no finding.
        if (x.cut == 0 && y.cut == 1) {
          ++queued;
          EXPECT_FALSE(step_stops(y)) << what << " step " << i;
          EXPECT_EQ(y.contact, 0) << what << " step " << i;
          continue;
        }
        EXPECT_EQ(x.cut, y.cut) << what << " step " << i;
        EXPECT_EQ(x.cut_side, y.cut_side) << what << " step " << i;
        EXPECT_EQ(x.taper_hit, y.taper_hit) << what << " step " << i;
        EXPECT_EQ(x.arbor_hit, y.arbor_hit) << what << " step " << i;
        EXPECT_EQ(x.attachment_hit, y.attachment_hit) << what << " step " << i;
        EXPECT_EQ(x.contact, y.contact) << what << " step " << i;
        const InterferenceRecord &p = r.records[i], &q = single.records[i];
        EXPECT_EQ(p.tool, q.tool) << what << " step " << i;
        EXPECT_EQ(p.min_radius, q.min_radius) << what << " step " << i;
        EXPECT_EQ(p.min_height, q.min_height) << what << " step " << i;
        EXPECT_EQ(p.max_radius, q.max_radius) << what << " step " << i;
        EXPECT_EQ(p.max_height, q.max_height) << what << " step " << i;
        EXPECT_EQ(p.position[0], q.position[0]) << what << " step " << i;
      }
      // Most of the steps that cut are queued, also without bands: the
      // calling thread then cuts the queue alone, as a single band (which
      // has no worker) does.
      EXPECT_GT(queued, 100) << what;
    }
  }
}

// The later steps of a line handed over with the move leave what they
// leave one by one: the cells, the step the holder stops the run at, what
// every step reports, on every band count. Most of them are taken so, also
// across a queue that fills in the middle of a move.
TEST_F(BandsTest, LineStepsHandedOverWithTheMoveLeaveWhatSingleStepsLeave) {
  for (int32_t arbor : {3, 2}) {
    for (int32_t run_kind = 0; run_kind < 6 * 2; ++run_kind) {
      const int32_t bands = std::array<int32_t, 6>{0, 1, 2, 3, 8, 16}[run_kind / 2];
      const bool batch = run_kind % 2 != 0;
      const std::string what = "arbor " + std::to_string(arbor) + ", bands " + std::to_string(bands) +
                               (batch ? ", batch" : "");
      const ResultRun single = run_in_result_mode(bands, arbor, batch, 3, Walk::kSameMove);
      const ResultRun r = run_in_result_mode(bands, arbor, batch, 3, Walk::kHandedOver);
      EXPECT_EQ(single.handed_over, 0) << what;
      EXPECT_GT(r.handed_over, 900) << what;
      if (arbor == 3) EXPECT_GT(r.stop_step, 0) << what;
      EXPECT_EQ(r.stop_step, single.stop_step) << what;
      ASSERT_EQ(r.steps.size(), single.steps.size()) << what;
      EXPECT_TRUE(r.z == single.z) << what;
      EXPECT_TRUE(r.attr == single.attr) << what;
      EXPECT_TRUE(r.line == single.line) << what;
      EXPECT_EQ(r.paint_state, single.paint_state) << what;
      EXPECT_EQ(r.needs.stick_out, single.needs.stick_out) << what;
      for (size_t i = 0; i < r.steps.size(); ++i) {
        const StepResult &x = r.steps[i], &y = single.steps[i];
        EXPECT_TRUE(x.cut == y.cut && x.cut_side == y.cut_side && x.taper_hit == y.taper_hit &&
                    x.arbor_hit == y.arbor_hit && x.attachment_hit == y.attachment_hit && x.contact == y.contact)
            << what << " step " << i;
        const InterferenceRecord &p = r.records[i], &q = single.records[i];
        EXPECT_TRUE(p.tool == q.tool && p.min_radius == q.min_radius && p.min_height == q.min_height &&
                    p.max_radius == q.max_radius && p.max_height == q.max_height && p.position[0] == q.position[0])
            << what << " step " << i;
      }
      // The step records are the last step's, as the walk leaves them.
      EXPECT_TRUE(r.records_left == single.records_left) << what;
    }
  }
}

}  // namespace

namespace {

TEST_F(BandsTest, SlotLeavesTheFlatBottomExactlyWithinTheToolsReach) {
  // A D8 flat slot from (10, 10) to (30, 10), 1.5 deep in a block at 10: a
  // node at most 4 from the segment is at 8.5 exactly, a node beyond it is
  // untouched. Nodes within 1e-6 of the outline are left out (rounding).
  for (int32_t mode : {1, 3}) {
    for (int32_t bands : {0, 3, 8}) {
      reset_all();
      g_check_modes.arbor = 3;
      use_tool(flat_tool(8));
      allocate_cut_bands(bands);
      if (bands > 0) start_cutter_threads();
      Work w(40, 20, 0.1, 10.0f);
      const double from[3] = {10, 10, 11}, down[3] = {10, 10, 8.5}, to[3] = {30, 10, 8.5};
      cut_line(w, from, down, 0.25, nullptr, mode);
      cut_line(w, down, to, 0.25, nullptr, mode);
      stop_cutter_threads();
      int32_t wrong = 0, inside = 0;
      for (int32_t r = 0; r < w.ny; ++r)
        for (int32_t c = 0; c < w.nx; ++c) {
          const double x = c * w.pitch, y = r * w.pitch;
          const double sx = std::clamp(x, 10.0, 30.0);
          const double dist = std::hypot(x - sx, y - 10.0);
          if (std::fabs(dist - 4.0) < 1e-6) continue;
          const float want = dist < 4.0 ? 8.5f : 10.0f;
          inside += dist < 4.0;
          wrong += w.z[static_cast<size_t>(r) * w.nx + c] != want;
        }
      EXPECT_EQ(wrong, 0) << "mode " << mode << ", bands " << bands;
      EXPECT_GT(inside, 16000) << "mode " << mode << ", bands " << bands;
    }
  }
}

}  // namespace

namespace {

TEST_F(BandsTest, AHalfRowIsPassedOverOnlyWithNoCellAboveTheEnvelope) {
  // A plunge leaves the envelope in the work; one cell near the axis is then
  // raised a little above it (still far below the envelope at the rim). The
  // same plunge again must cut that cell back to the envelope, and leave a
  // cell raised exactly to it alone. Tip at 5, pitch 0.1, axis at (10, 10).
  struct Case {
    const char* name;
    Envelope tool;
    double r;          // distance of the raised cell, along +X
    double envelope;   // the envelope's height there, from the tool's shape
  } cases[] = {
      {"ball D6", ball_tool(6), 1.0, 5 + 3 - std::sqrt(9.0 - 1.0)},
      {"flat D6", flat_tool(6), 2.0, 5.0},
      {"bull D8 R2", plain_tool(8, 2, 30), 3.0, 5 + 2 - std::sqrt(4.0 - 1.0)},
  };
  for (const Case& k : cases) {
    for (int32_t arbor : {0, 3}) {
      reset_all();
      g_check_modes.arbor = arbor;
      use_tool(k.tool);
      Work w(20, 20, 0.1, 10.0f);
      cut_line(w, {10, 10, 5}, {10, 10, 5}, 1);
      const size_t cell = static_cast<size_t>(100) * w.nx + 100 + static_cast<size_t>(std::lround(k.r / 0.1));
      const size_t other = static_cast<size_t>(100) * w.nx + 100 - static_cast<size_t>(std::lround(k.r / 0.1));
      ASSERT_NEAR(w.z[cell], k.envelope, 1e-5) << k.name;
      const float cut = w.z[cell];
      w.z[cell] = cut + 0.01f;
      cut_line(w, {10, 10, 5}, {10, 10, 5}, 1);
      EXPECT_EQ(w.z[cell], cut) << k.name << ", arbor " << arbor;
      EXPECT_EQ(g_step_result.cut, 1) << k.name << ", arbor " << arbor;
      // At the envelope already: nothing to cut in the whole step.
      w.z[other] = w.z[cell];
      cut_line(w, {10, 10, 5}, {10, 10, 5}, 1);
      EXPECT_EQ(g_step_result.cut, 0) << k.name << ", arbor " << arbor;
    }
  }
}

}  // namespace
