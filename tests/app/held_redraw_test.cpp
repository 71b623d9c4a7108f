// Real Cutting on a display that shows the window in composed frames: what
// each frame shows, and the window at the end, are what drawing every step
// shows at that moment, but for the cells that a joined render of the
// frame's steps walks in another order than the steps' own renders. The
// display here is a stand-in for the desktop's: it
// takes a copy of the main window's surface whenever it composes, and the
// clock moves on by a fixed amount at each look, so that both runs pump (and
// take their frames) at the same points of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "samples_folder.h"
#include "startup_wait.h"
#include "app/command_line.h"
#include "app/environment.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "common/message_pump.h"
#include "ini/ini_settings.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "records/display_options.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

namespace {

struct Frame {
  int32_t pump = 0;  // how many pumps came before it
  int32_t redraws = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> image;  // the off-screen image then
  std::vector<uint32_t> full;   // at the end: the same state rendered whole
  std::vector<float> heights;   // at the end: the work
  std::vector<uint8_t> attributes;
};

struct Display {
  int32_t every = 1;  // a frame at every how-many-th pump
  int32_t pumps = 0;
  int32_t redraws_before = 0;  // the redraws counted before the run
  std::vector<Frame> frames;
} g_display;

int32_t g_clock = 0;
int32_t stepping_clock() { return g_clock += 25; }

std::vector<uint32_t> window_pixels() {
  const Surface* s = g_main_window ? get_window_surface(g_main_window) : nullptr;
  return s ? s->pixels : std::vector<uint32_t>{};
}

// The off-screen image cut to the window's size, pixel for pixel beside it.
std::vector<uint32_t> image_pixels() {
  const Surface* w = g_main_window ? get_window_surface(g_main_window) : nullptr;
  const Surface* s = g_view_target.offscreen.surface;
  if (!w || !s) return {};
  std::vector<uint32_t> out(static_cast<size_t>(w->width) * w->height, 0);
  for (int32_t y = 0; y < std::min(w->height, s->height); ++y)
    std::copy_n(s->row(y), std::min(w->width, s->width), out.begin() + static_cast<ptrdiff_t>(y) * w->width);
  return out;
}

void install_display() {
  DesktopBackendOps ops;
  ops.start = [](int, char**) { return true; };
  ops.frame_due = [] { return g_display.pumps % g_display.every == 0; };
  ops.pump = [] {
    if (g_display.pumps % g_display.every == 0)
      g_display.frames.push_back(
          Frame{g_display.pumps, g_run_redraw_count - g_display.redraws_before, window_pixels(), image_pixels(), {}, {}, {}});
    ++g_display.pumps;
  };
  register_desktop_backend(ops);
}

// What later tests of this program find: no desktop to start.
void remove_display() {
  backend_shutdown();
  DesktopBackendOps none;
  none.start = [](int, char**) { return false; };
  register_desktop_backend(none);
}

// The sample contour: a 1 mm deep pass from the program origin, lines and arcs.
constexpr const char* kContour =
    "T=5\nG90 G17 G00 X0 Y0 Z5\nG01 Z-1 F5\nX30\nG02 X40 Y10 R10\nG01 Y40 F60\nG03 X30 Y50 I-10 J0\nG01 X0\nG00 Z5\nM30\n";
// An L about the program origin, where the basic axes are drawn: frames
// that hold a corner of the L join steps on both sides of the axes.
constexpr const char* kCornerAboutTheAxes = "T=5\nG90 G17 G00 X30 Y-30 Z5\nG01 Z-1 F50\nX-30\nY30\nG00 Z5\nM30\n";
// Shallow diagonal passes with the fine taper ball, each a little deeper
// than the last so that every pass cuts.
std::string fine_diagonals() {
  std::string p = "T=5\nG90 G17 G00 X-40 Y-40 Z5\nG01 F50\n";
  for (int32_t k = 1; k <= 6; ++k) p += "Z-0." + std::to_string(k) + "\nX40 Y40\nY-40\nX-40 Y40\nY-40\n";
  return p + "G00 Z5\nM30\n";
}

class HeldRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    close_session();
    remove_display();
    set_clock_source_for_test(nullptr);
  }

  void reset_all() {
    startup_wait::reset_for_a_new_start();
  }

  void close_session() {
    if (g_main_window && is_window(g_main_window)) destroy_window(g_main_window);
    delete_gdi_resources();
    free_work_grids();
    reset_all();
    g_pump_enabled = 0;
    if (!dir_.empty()) samples_folder::leave(dir_, old_cwd_);
    dir_.clear();
  }

  // A fresh session in a fresh copy of the samples cuts the program with
  // Real Cutting; the display composes every `every`-th pump. Returns the
  // window and the off-screen image at the end.
  Frame real_cut(const std::vector<std::pair<std::string, std::string>>& ini_changes, int32_t every,
                                 const char* program = kContour, bool desktop = true) {
    dir_ = samples_folder::enter("voxmil_held", &old_cwd_);
    EXPECT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/nc/held.nc", std::ios::binary) << program;
    for (const auto& [from, to] : ini_changes) replace_in_ini(from, to);
    g_display = Display{};
    g_display.every = every;
    g_clock = 0;
    set_clock_source_for_test(stepping_clock);
    if (desktop) {
      install_display();
      char arg0[] = "voxmil", arg1[] = "--backend=qt";
      char* argv[] = {arg0, arg1, nullptr};
      EXPECT_EQ(backend_init(2, argv), BACKEND_DESKTOP);
    }
    describe_os();  // start-up learns the system before the main window is made
    EXPECT_TRUE(startup_wait::start_main_window("-D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl nc/held.nc"));
    EXPECT_TRUE(startup_wait::wait_for_startup_job());
    EXPECT_NE(g_work_grid.state, WORK_NONE);
    EXPECT_EQ(g_pump_enabled, 1);
    g_display.frames.clear();
    g_display.pumps = 0;
    g_display.redraws_before = g_run_redraw_count;
    send_message(g_main_window, WM_COMMAND, 32774, 0);  // Real Cutting, as the menu sends it
    startup_wait::pump();
    EXPECT_EQ(g_run_mode, 0);
    Frame end{g_display.pumps, g_run_redraw_count - g_display.redraws_before, window_pixels(), image_pixels(), {}, {}, {}};
    // The same state rendered whole, for how faithful the images are.
    render_offscreen_image();
    end.full = image_pixels();
    const WorkGrid& g = g_work_grid;
    if (g.z) end.heights.assign(g.z, g.z + g.cell_count);
    if (g.attr) end.attributes.assign(g.attr, g.attr + g.cell_count);
    close_session();
    remove_display();
    return end;
  }

  // A line of the folder's INI changed as the user would edit it.
  void replace_in_ini(const std::string& from, const std::string& to) {
    const std::string path = dir_ + "/voxmil.ini";
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string dir_, old_cwd_;
};

// How many pixels of the off-screen image a joined render may leave other
// than the steps' own renders: a box's edge cuts the cells it clips at
// other places than the steps' boxes do, which moves a few edge pixels
// between neighbouring cells (0 to 2 per frame on the contour, up to 33 on
// long overlapping steps), against some 250 to 290 by which either image
// differs from the state rendered whole.
constexpr size_t kWalkOrderPixels = 64;

size_t pixels_apart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

// A held frame (or the window at the end) against the step-by-step one at
// the same pump: the windows differ only where each shows its own off-screen
// image and the images differ; the held window differs from its image only
// where the step-by-step window differs from its own too (the tool, the
// axes); the images differ in a few pixels at most.
void expect_same_picture(const Frame& held, const Frame& each, const std::string& what) {
  ASSERT_EQ(held.pixels.size(), each.pixels.size()) << what;
  ASSERT_EQ(held.image.size(), held.pixels.size()) << what;
  ASSERT_EQ(each.image.size(), each.pixels.size()) << what;
  size_t stale = 0, unshown = 0;
  for (size_t i = 0; i < held.pixels.size(); ++i) {
    const bool held_shows_image = held.pixels[i] == held.image[i], each_shows_image = each.pixels[i] == each.image[i];
    if (held.pixels[i] != each.pixels[i] && !(held_shows_image && each_shows_image && held.image[i] != each.image[i]))
      ++stale;
    if (!held_shows_image && each_shows_image) ++unshown;
  }
  EXPECT_EQ(stale, 0u) << what << ": pixels that differ from the step-by-step picture other than by the image";
  EXPECT_EQ(unshown, 0u) << what << ": pixels of the view that do not show the off-screen image";
  EXPECT_LE(pixels_apart(held.image, each.image), kWalkOrderPixels) << what << ": off-screen image pixels that differ";
}

// Each frame of the held run against the frame of the step-by-step run
// taken at the same pump.
void expect_same_frames(const std::vector<Frame>& held, const std::vector<Frame>& each, const std::string& what) {
  ASSERT_GT(held.size(), 3u) << what;
  size_t j = 0, compared = 0;
  for (const Frame& f : held) {
    while (j < each.size() && each[j].pump < f.pump) ++j;
    ASSERT_LT(j, each.size()) << what;
    ASSERT_EQ(each[j].pump, f.pump) << what;
    EXPECT_EQ(each[j].redraws, f.redraws) << what << " at pump " << f.pump;
    expect_same_picture(f, each[j], what + ", the frame at pump " + std::to_string(f.pump));
    ++compared;
  }
  EXPECT_GT(compared, 3u) << what;
}

struct Case {
  const char* name;
  const char* program;
  std::vector<std::pair<std::string, std::string>> ini_changes;
  std::vector<int32_t> frame_every;  // pumps per frame of the held runs
};

TEST_F(HeldRedrawTest, EveryFrameAndTheEndShowWhatDrawingEachStepShows) {
  const std::string diagonals = fine_diagonals();
  const std::vector<Case> cases = {
      {"contour", kContour, {}, {2, 7, 40}},
      {"corner about the axes", kCornerAboutTheAxes, {}, {5, 20}},
      // Long steps whose boxes overlap: the joined boxes clip most cells.
      {"fine diagonals", diagonals.c_str(), {{"PITCH(MOVE)=1.0", "PITCH(MOVE)=20.0"}}, {12, 30}},
      // The path is drawn on the window at each block: drawn step by step.
      {"path shown", kContour, {{"PATH(START)=NO", "PATH(START)=YES"}}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame each_end = real_cut(c.ini_changes, 1, c.program);
    const std::vector<Frame> each = g_display.frames;
    ASSERT_GT(each.empty() ? 0 : each.back().redraws, 50) << "the program cut too little to compare";
    for (int32_t every : c.frame_every) {
      const std::string what = std::string(c.name) + ", a frame every " + std::to_string(every) + " pumps";
      const Frame held_end = real_cut(c.ini_changes, every, c.program);
      expect_same_picture(held_end, each_end, what + ", the window at the end");
      // Rendering the frame's steps joined shows the state at least as
      // faithfully as rendering them one by one.
      ASSERT_EQ(held_end.full.size(), held_end.image.size()) << what;
      EXPECT_LE(pixels_apart(held_end.image, held_end.full), pixels_apart(each_end.image, each_end.full)) << what;
      expect_same_frames(g_display.frames, each, what);
    }
  }
}

// The work a held run leaves is the one drawing every step without a
// desktop leaves, cell for cell: the ball's and the flat's steps take the
// row passes there and leave alone what the step before handled.
TEST_F(HeldRedrawTest, TheWorkIsTheOneCutWithoutADesktop) {
  const std::string ball =
      "T2 M06\nG90 G17 G00 X-40 Y-40 Z5\nG01 Z-1 F500\nX40 Y-30 Z-2.5\nX-40 Y-20 Z-0.5\nX40 Y-10 Z-3\n"
      "X-40 Y0 Z-1.5\nX0 Y30 Z-2\nG00 Z5\nM30\n";
  std::string flat = "T1 M06\nG90 G17 G00 X-45 Y-45 Z5\nG01 F500\n";
  for (int32_t k = 0; k < 12; ++k)
    flat += "Z-" + std::to_string(1 + k % 3) + "\nY" + std::to_string(-45 + 7 * k) + "\nX" + (k % 2 ? "-45" : "95") + "\n";
  flat += "G00 Z5\nM30\n";
  const std::pair<const char*, std::string> programs[] = {{"ball", ball}, {"flat", flat}, {"contour", kContour}};
  for (const auto& [name, program] : programs) {
    SCOPED_TRACE(name);
    const Frame alone = real_cut({}, 1, program.c_str(), false);
    ASSERT_FALSE(alone.heights.empty());
    ASSERT_NE(std::count(alone.heights.begin(), alone.heights.end(), alone.heights.front()),
              static_cast<ptrdiff_t>(alone.heights.size()))
        << "the program cut nothing";
    for (int32_t every : {1, 9}) {
      SCOPED_TRACE("a frame every " + std::to_string(every) + " pumps");
      const Frame held = real_cut({}, every, program.c_str());
      EXPECT_EQ(held.heights, alone.heights);
      EXPECT_EQ(held.attributes, alone.attributes);
    }
  }
}

}  // namespace
