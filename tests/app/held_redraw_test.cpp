// Real Cutting on a display that shows the window in composed frames: what
// each frame shows, and the window at the end, are what drawing every step
// shows at that moment. The display here is a stand-in for the desktop's: it
// takes a copy of the main window's surface whenever it composes, and the
// clock moves on by a fixed amount at each look, so that both runs pump (and
// take their frames) at the same points of the program.
#include <gtest/gtest.h>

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

void install_display() {
  DesktopBackendOps ops;
  ops.start = [](int, char**) { return true; };
  ops.frame_due = [] { return g_display.pumps % g_display.every == 0; };
  ops.pump = [] {
    if (g_display.pumps % g_display.every == 0)
      g_display.frames.push_back(Frame{g_display.pumps, g_run_redraw_count - g_display.redraws_before, window_pixels()});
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

class HeldRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    close_session();
    remove_display();
    set_clock_source_for_test(nullptr);
  }

  void reset_all() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    reset_status_panels();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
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
  // window at the end.
  std::vector<uint32_t> real_cut(const std::vector<std::pair<std::string, std::string>>& ini_changes, int32_t every,
                                 const char* program = kContour) {
    dir_ = samples_folder::enter("voxmil_held", &old_cwd_);
    EXPECT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/nc/held.nc", std::ios::binary) << program;
    for (const auto& [from, to] : ini_changes) replace_in_ini(from, to);
    g_display = Display{};
    g_display.every = every;
    g_clock = 0;
    set_clock_source_for_test(stepping_clock);
    install_display();
    char arg0[] = "voxmil", arg1[] = "--backend=qt";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(backend_init(2, argv), BACKEND_DESKTOP);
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
    std::vector<uint32_t> end = window_pixels();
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

// Each frame of the held run against the frame of the step-by-step run
// taken at the same pump.
void expect_same_frames(const std::vector<Frame>& held, const std::vector<Frame>& each, const char* what) {
  ASSERT_GT(held.size(), 3u) << what;
  size_t j = 0, compared = 0;
  for (const Frame& f : held) {
    while (j < each.size() && each[j].pump < f.pump) ++j;
    ASSERT_LT(j, each.size()) << what;
    ASSERT_EQ(each[j].pump, f.pump) << what;
    EXPECT_EQ(each[j].redraws, f.redraws) << what << " at pump " << f.pump;
    EXPECT_TRUE(each[j].pixels == f.pixels) << what << ": the frame at pump " << f.pump << " (" << f.redraws
                                            << " redraws) differs from the step-by-step picture";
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
  const std::vector<Case> cases = {
      {"contour", kContour, {}, {2, 7, 40}},
      {"corner about the axes", kCornerAboutTheAxes, {}, {5, 20}},
      // The path is drawn on the window at each block: drawn step by step.
      {"path shown", kContour, {{"PATH(START)=NO", "PATH(START)=YES"}}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> each_end = real_cut(c.ini_changes, 1, c.program);
    const std::vector<Frame> each = g_display.frames;
    ASSERT_GT(each.empty() ? 0 : each.back().redraws, 50) << "the program cut too little to compare";
    for (int32_t every : c.frame_every) {
      const std::string what = std::string(c.name) + ", a frame every " + std::to_string(every) + " pumps";
      const std::vector<uint32_t> held_end = real_cut(c.ini_changes, every, c.program);
      EXPECT_TRUE(held_end == each_end) << what << ": the window at the end differs";
      expect_same_frames(g_display.frames, each, what.c_str());
    }
  }
}

}  // namespace
