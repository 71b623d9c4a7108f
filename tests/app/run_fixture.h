// A run set up as the shell would have it: sample tables, a block of stock,
// the main window, batch mode (nothing drawn), and a cutter that walks the
// motions straight through the engine for comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/control_point.h"
#include "app/instance_sync.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "platform/window.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace runtest {

inline std::string samples() { return VOXMIL_SAMPLES; }

// Stands in for the main window's procedure: a posted command reaches run_command() just as run()
// calls it. Timer messages get default handling, so a test calls pause_monitor_tick() itself.
inline LResult run_window_proc(WindowHandle w, uint32_t msg, WParam wp, LParam lp) {
  if (msg == WM_COMMAND) {
    run_command(w, static_cast<int32_t>(loword(wp)));
    return 0;
  }
  return def_window_proc(w, msg, wp, lp);
}

// The program keeps its state in globals, so SetUp resets them before each test and TearDown
// clears up after it. Tests write a program, run it and compare the work grid's heights.
class RunTest : public ::testing::Test {
 protected:
  std::string dir_;
  std::string old_cwd_;
  WindowHandle window_ = nullptr;

  void SetUp() override {
    char buf[4096];
    // If the folder can't be read, "." makes the chdir in TearDown harmless.
    old_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
    // mkdtemp() replaces the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/voxmil_run_XXXXXX";
    dir_ = mkdtemp(tmpl);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    reset_window_system();
    reset_run_loop();
    reset_instance_sync();
    reset_settings();
    reset_check_modes();
    update_stop_on_check();
    g_interference_log = InterferenceLog{};
    g_batch_mode = 1;
    g_batch_run_mode = -1;
    g_quit_after_batch_run = 0;
    g_exit_code = 0;
    g_settings.define.progress_bar = 0;
    g_settings.define.pitch_move = 0.5;
    // The tables come before the block because make_block() ends by selecting tool 1.
    read_tables("default_mill.ctl");
    make_block(0.5);
    WindowClass wc;
    wc.name = "VoxmilRunTest";
    wc.proc = run_window_proc;
    register_class(wc);
    window_ = create_window("VoxmilRunTest", "run", 0, 0, 0, 800, 600, nullptr, nullptr, nullptr);
    g_main_window = window_;
  }

  void TearDown() override {
    // A paused run still has its monitor timer on the window, so it is stopped while the window
    // exists.
    if (g_run_paused) stop_paused_run(window_, 1);
    reset_run_loop();
    reset_instance_sync();
    reset_check_modes();
    update_stop_on_check();
    close_interference_log();
    destroy_window(window_);
    g_main_window = nullptr;
    reset_work_grid();
    g_batch_mode = 0;
    // Leaves the temporary folder before it is deleted.
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::system(("rm -rf " + dir_).c_str());
  }

  // The ASSERT macros return from this helper only, and they need it to return void.
  void read_tables(const char* ctl) {
    g_controller.path = samples() + "/nc/" + ctl;
    g_machine.path = samples() + "/pemba.mtl";
    g_tool_table.path = samples() + "/atc.ttl";
    alloc_tool_arrays(200);
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
    ASSERT_EQ(read_tool_table(), 1);
  }

  // Stock from (-10, -10, -20) to (60, 40, 0).
  void make_block(double pitch) {
    WorkGrid& g = g_work_grid;
    reset_work_grid();
    g.pitch = pitch;
    g.origin_x = -10;
    g.origin_y = -10;
    g.bottom_z = -20;
    g.top_z = 0;
    // Counts grid points, not intervals, so both edges have one: at pitch 0.5, 70 / 0.5 = 140
    // intervals give 141 columns and 50 / 0.5 = 100 give 101 rows. The 1e-9 keeps a quotient a
    // hair under a whole number from losing a column.
    g.nx = static_cast<int32_t>(std::floor(70 / pitch + 1e-9)) + 1;
    g.ny = static_cast<int32_t>(std::floor(50 / pitch + 1e-9)) + 1;
    derive_work_lattice();
    ASSERT_TRUE(alloc_work_grids(1));
    g.allocated = 1;
    // Set to none first, so the check below shows that init_new_work() really made a work.
    g.state = WORK_NONE;
    init_new_work();
    ASSERT_NE(g.state, WORK_NONE);
    // Z50 is well above the stock; tests look for this height when a run puts the control point
    // back.
    g_control_point = Vector{0, 0, 50};
    g_spindle_tool = 1;
    g_next_tool = 1;
    select_current_tool(1, 0, pitch);
  }

  // Returns a full path, and a second call with the same name replaces the file. Binary mode
  // writes the text's line ends unchanged.
  std::string write(const char* name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
  }

  // Returns a copy, so the result outlives a later fresh_work() or run.
  std::vector<float> heights() const {
    const WorkGrid& g = g_work_grid;
    return std::vector<float>(g.z, g.z + g.cell_count);
  }

  // Sums the depth below the stock's top times the cell area; an untouched block gives exactly 0.
  double removed_volume() const {
    const WorkGrid& g = g_work_grid;
    double v = 0;
    for (size_t i = 0; i < g.cell_count; ++i) v += (g.top_z - g.z[i]) * g.cell_area;
    return v;
  }

  // Refills the heights and puts back the start point and tool 1's shape, without building a new
  // grid. The spindle and next tool numbers stay as the last run left them.
  void fresh_work() {
    const WorkGrid& g = g_work_grid;
    for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = static_cast<float>(g.top_z);
    g_control_point = Vector{0, 0, 50};
    select_current_tool(1, 0, g.pitch);
  }

  // Runs command on program to its end (or its first pause).
  void run(const std::string& program, int32_t command) {
    g_nc_path = program;
    run_command(window_, command);
  }

  // Delivers what is posted (a resume) until the queue is empty.
  void deliver_posted() {
    int done = 0;
    // The limit of 100 passes ends the loop even if commands keep posting others.
    for (int i = 0; i < 100 && queued_message_count() > 0; ++i) run_modal_pass(&done);
  }

  // The same program cut by walking each motion in steps of the move pitch
  // straight through the engine (lines only).
  void cut_directly(const std::string& program) {
    WorkGrid& g = g_work_grid;
    ASSERT_TRUE(open_nc_program(program.c_str()));
    reset_interpreter();
    g_run_mode = RUN_RESULT;
    set_cutter_model(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.cell_area);
    const double pitch = g_settings.define.pitch_move;
    // Stops at the program's end or at an NC alarm; the guard bounds a program that reaches
    // neither.
    for (int guard = 0; guard < 100000 && g_program_end < 2 && !g_nc_alarm; ++guard) {
      next_motion();
      // A tool change is carried out before the block's motion, so that motion already cuts with
      // the new tool.
      if (g_pending_tool) {
        g_spindle_tool = g_pending_tool;
        select_current_tool(g_pending_tool, 0, g.pitch);
        g_pending_tool = 0;
      }
      if (!g_motion_handed_out || g_block_no_motion) continue;
      apply_motion_transform();
      const double* f = g_tool_move.from;
      const double* t = g_tool_move.to;
      const double d[3] = {t[0] - f[0], t[1] - f[1], t[2] - f[2]};
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // Set before the skips below, so a move that isn't stepped still carries the control point
      // to its end.
      g_control_point = Vector{t[0], t[1], t[2]};
      if (len < g_controller.half_increment) continue;
      if (d[2] > 0 && d[0] == 0 && d[1] == 0) continue;  // upward plunge
      // Both ends must be strictly above the top: a plunge from Z10 to Z-1 is stepped all the way,
      // air included.
      if (f[2] > g.top_z && t[2] > g.top_z) continue;   // above the work
      // Rounds up so no step exceeds the pitch: 10 mm at 0.3 gives 33.3, so 34 steps. The 1e-12
      // stops rounding noise from turning 20 steps into 21.
      const int n = std::max(1, static_cast<int>(std::ceil(len / pitch - 1e-12)));
      double prev[3] = {f[0], f[1], f[2]};
      for (int i = 1; i <= n; ++i) {
        double p[3];
        // Points are measured from the move's start, so errors don't add up, and the last one is
        // the exact target.
        for (int a = 0; a < 3; ++a) p[a] = i == n ? t[a] : f[a] + i * d[a] / n;
        for (int a = 0; a < 3; ++a) g_step_start_point[a] = prev[a];
        g_control_point = Vector{p[0], p[1], p[2]};
        // X and Y are relative to the grid's origin, while Z stays absolute.
        g_step_position[0] = p[0] - g.origin_x;
        g_step_position[1] = p[1] - g.origin_y;
        g_step_position[2] = p[2];
        cut_tool_step(g.z, g.attr, g.nc_line, g.nx, g.ny, g.last_col, g.last_row, g.pitch, g.cell_area, 3, 0,
                      p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]);
        for (int a = 0; a < 3; ++a) prev[a] = p[a];
      }
    }
    flush_cut_steps();  // as the run's end does
    g_run_mode = RUN_IDLE;
    close_nc_program();
  }
};

// A pocket of straight moves with a tool change.
inline const char* kLinesProgram =
    "%\n"
    "N10 G90 G17 G40 G49 G80\n"
    "N20 T1 M06\n"
    "N30 S8000 M03\n"
    "N40 G00 X0 Y0 Z10.\n"
    "N50 G01 Z-1. F300.\n"
    "N60 X40. F1200.\n"
    "N70 Y20.\n"
    "N80 X5. Y25.\n"
    "N90 Z-2.\n"
    "N100 X30. Y5.\n"
    "N110 G00 Z10.\n"
    "N120 M30\n"
    "%\n";

}  // namespace runtest
