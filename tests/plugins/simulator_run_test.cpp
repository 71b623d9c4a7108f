// Simulator plug-in runs with a cutting test module: the moves, arcs by the
// module's path types, the tool and arbor it is handed, the result word and
// the alarm path.
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/run_fixture.h"
#include "app/batch_log.h"
#include "app/command_handlers.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "platform/message_box.h"
#include "app/edit_commands.h"
#include "engine/cutter.h"
#include "plugins/plugins.h"

namespace {

namespace fs = std::filesystem;

struct SimStats {
  int parameter, getwork, start, gettool, gettoollen, getarbor, cutwork, end;
  int by_motion[4];
  float diameter;
  int arbor_defined, arbor_steps;
  int last_line;
  int on_line[16];
  int tools;
  float tool_diameters[8];
  char pass_through[16];
};
struct SimConfig {
  int parameter_ok, start_ok;
  int path_types[3];
  int alarm_at, alarm_code;
  int stop_at;
  int spoil;
  double spoil_value;
};

class SimulatorRunTest : public runtest::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    reset_plugins();
    plugin_dir_ = dir_ + "/plugins";
    fs::create_directory(plugin_dir_);
    chmod(plugin_dir_.c_str(), 0755);
    g_plugin_dir = plugin_dir_;
  }
  void TearDown() override {
    unload_plugin_modules();
    reset_plugins();
    g_plugin_dir.clear();
    RunTest::TearDown();
  }
  // Loads the fixture as the first simulator module.
  void load(const char* fixture) {
    const std::string to = plugin_dir_ + "/vxsim.so";
    fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/" + fixture + ".so", to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
    load_plugin_modules();
    init_plugin_modules(nullptr, nullptr, 1);
    ASSERT_NE(g_sim_plugins.modules[0], nullptr);
    auto reset = reinterpret_cast<void (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_reset"));
    ASSERT_NE(reset, nullptr);
    reset();
    stats_ = reinterpret_cast<SimStats* (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_stats"))();
    config_ = reinterpret_cast<SimConfig* (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_config"))();
  }
  // The run as the menu item (or F8) starts it.
  void simulate(const std::string& program) {
    g_nc_path = write("sim.nc", program);
    LResult result = -1;
    ASSERT_TRUE(handle_work_edit_command(window_, CMD_PLUGIN_SIM_FIRST, 0, &result));
    EXPECT_EQ(result, 0);
  }
  float height_at(double x, double y) const {
    const WorkGrid& g = g_work_grid;
    const int c = static_cast<int>(std::lround((x - g.origin_x) / g.pitch));
    const int r = static_cast<int>(std::lround((y - g.origin_y) / g.pitch));
    return g.z[static_cast<size_t>(r) * g.nx + c];
  }
  void sim_reset() { reinterpret_cast<void (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_reset"))(); }
  std::string plugin_dir_;
  SimStats* stats_ = nullptr;
  SimConfig* config_ = nullptr;
};

const char* kSlotAndArc =
    "%\n"
    "G90 G17 G00 X0 Y0 Z10.\n"
    "G01 Z-2. F300.\n"        // vertical: stepped
    "X30. F1200.\n"           // whole
    "G03 X30. Y20. I0 J10.\n" // a half circle in XY: whole
    "G00 Z10.\n"
    "M30\n"
    "%\n";

TEST_F(SimulatorRunTest, TheModuleCutsItsShapeFromTheMovesItIsHanded) {
  load("sim_cutter");
  simulate(kSlotAndArc);
  EXPECT_EQ(stats_->parameter, 1);
  EXPECT_EQ(stats_->getwork, 1);
  EXPECT_EQ(stats_->start, 1);
  EXPECT_EQ(stats_->end, 1);
  EXPECT_GE(stats_->gettool, 1);
  EXPECT_EQ(stats_->gettoollen, stats_->gettool);
  EXPECT_EQ(stats_->getarbor, stats_->gettool);
  EXPECT_FLOAT_EQ(stats_->diameter, g_current_tool.tool.diameter);
  EXPECT_EQ(stats_->arbor_defined, g_current_tool.arbor.defined);
  EXPECT_EQ(stats_->by_motion[3], 1);  // the arc came whole
  EXPECT_GT(stats_->by_motion[1], 2);  // the plunge in steps, the line whole
  // The slot along Y = 0 and the half circle around (30, 10) are 2 mm deep;
  // the middle of the circle and the far corner are untouched.
  EXPECT_FLOAT_EQ(height_at(15, 0), -2.0f);
  EXPECT_FLOAT_EQ(height_at(40, 10), -2.0f);
  EXPECT_FLOAT_EQ(height_at(30, 10), 0.0f);
  EXPECT_FLOAT_EQ(height_at(55, 35), 0.0f);
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_interference_record.tool, -1);
}

TEST_F(SimulatorRunTest, ArcsAndLinesGoWholeOrInStepsByThePathTypes) {
  const char* helix = "%\nG90 G17 G00 X0 Y0 Z1.\nG01 Z0 F300.\nG03 X20. Y0 Z-1. I10. J0\nM30\n%\n";
  // A half circle in the XZ plane.
  const char* side_arc = "%\nG90 G18 G00 X0 Y10. Z1.\nG01 Z0 F300.\nG03 X20. Z0 I10. K0\nM30\n%\n";
  struct Case {
    const char* fixture;
    int path_types[3];
    const char* program;
    int whole_arcs;
  } cases[] = {
      {"sim_cutter_no_pathtype", {1, 1, 1}, helix, 1},  // no entry: every arc whole, helices too
      {"sim_cutter", {1, 1, 0}, helix, 0},              // helices stepped
      {"sim_cutter", {0, 1, 1}, kSlotAndArc, 0},        // no arc whole
      {"sim_cutter", {1, 1, 1}, side_arc, 1},
      {"sim_cutter", {1, 0, 1}, side_arc, 0},           // arcs in the XY plane only
      {"sim_cutter", {1, 0, 1}, kSlotAndArc, 1},
  };
  for (const Case& c : cases) {
    unload_plugin_modules();
    reset_plugins();
    fresh_work();
    load(c.fixture);
    std::copy(c.path_types, c.path_types + 3, config_->path_types);
    simulate(c.program);
    EXPECT_EQ(stats_->by_motion[3], c.whole_arcs) << c.fixture << " " << c.path_types[2];
    EXPECT_GT(stats_->by_motion[1], 0);
  }
  // A line of 0.05 mm in X or Y and 5 mm down is stepped; 0.2 mm goes whole.
  unload_plugin_modules();
  reset_plugins();
  load("sim_cutter");
  g_settings.define.pitch_move = 0.5;
  for (const auto& [program, calls] : {std::pair{"%\nG90 G00 X0 Y0 Z5.\nG01 X0.05 Z0 F300.\nM30\n%\n", 10},
                                       std::pair{"%\nG90 G00 X0 Y0 Z5.\nG01 X0.2 Z0 F300.\nM30\n%\n", 1},
                                       std::pair{"%\nG90 G00 X0 Y0 Z5.\nG01 Y0.05 Z0 F300.\nM30\n%\n", 10},
                                       std::pair{"%\nG90 G00 X0 Y0 Z5.\nG01 Y0.2 Z0 F300.\nM30\n%\n", 1}}) {
    sim_reset();
    simulate(program);
    EXPECT_EQ(stats_->on_line[3], calls) << program;
  }
}

TEST_F(SimulatorRunTest, AnAlarmEndsTheRunWithTheWorkAsFarAsItGot) {
  load("sim_cutter");
  simulate("%\nG90 G17 G00 X0 Y0 Z10.\nM30\n%\n");
  const int base = stats_->cutwork;
  sim_reset();
  fresh_work();
  // The 22nd step of the plunge from Z10 in 0.5 mm steps answers the alarm:
  // the 21st cut down to -0.5.
  config_->alarm_at = base + 22;
  config_->alarm_code = 6;
  const Vector start = g_control_point;
  simulate(kSlotAndArc);
  EXPECT_EQ(stats_->cutwork, base + 22);  // nothing after the alarm
  EXPECT_EQ(stats_->end, 1);
  EXPECT_EQ(g_run_mode, RUN_IDLE);
  EXPECT_EQ(g_interference_record.tool, g_spindle_tool);
  EXPECT_DOUBLE_EQ(g_control_point.z, start.z);  // back where the run started
  // The plunge's steps cut; the slot was never reached.
  EXPECT_FLOAT_EQ(height_at(0, 0), -0.5f);
  EXPECT_FLOAT_EQ(height_at(15, 0), 0.0f);
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
}

TEST_F(SimulatorRunTest, AStopRefusalsAndAnUntouchedWork) {
  load("sim_cutter");
  config_->stop_at = 3;
  simulate(kSlotAndArc);
  EXPECT_EQ(stats_->cutwork, 3);
  EXPECT_EQ(stats_->end, 1);
  EXPECT_EQ(g_interference_record.tool, -1);  // a stop is no alarm

  // PARAMETER refuses: nothing is asked of the module after it.
  sim_reset();
  config_->parameter_ok = 0;
  simulate(kSlotAndArc);
  EXPECT_EQ(stats_->getwork, 0);
  EXPECT_EQ(stats_->end, 0);
  // START refuses: END follows, no move.
  sim_reset();
  config_->start_ok = 0;
  simulate(kSlotAndArc);
  EXPECT_EQ(stats_->start, 1);
  EXPECT_EQ(stats_->end, 1);
  EXPECT_EQ(stats_->cutwork, 0);

  // Moves that cut nothing leave a uniform work uniform.
  sim_reset();
  fresh_work();
  g_work_grid.state = WORK_UNIFORM;
  simulate("%\nG90 G00 X0 Y0 Z10.\nX20.\nM30\n%\n");
  EXPECT_GT(stats_->cutwork, 0);
  EXPECT_EQ(g_work_grid.state, WORK_UNIFORM);
}

// A lattice no work holds, handed back by the module before the run (a
// pitch, an origin or a height beyond the range, or no number): the run is
// refused with its reason and the work stays as it was.
TEST_F(SimulatorRunTest, AWorkTheModuleHandsBackBeyondTheRangeIsRefused) {
  load("sim_cutter");
  g_batch_mode = 0;  // the refusal is the user's box
  struct Case {
    int spoil;
    double value;
    bool refused;
  } cases[] = {
      {1, std::nan(""), true}, {1, 1e9, true},   {1, -1, true},     {1, 0.00009, true},
      {2, std::nan(""), true}, {2, 1e30, true},  {2, 100000, true}, {3, std::nan(""), true},
      {3, 1e30, true},         {3, 100000, true}, {3, -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.spoil) + " " + std::to_string(c.value));
    fresh_work();
    const WorkGrid& g = g_work_grid;
    const std::vector<float> before(g.z, g.z + g.cell_count);
    const double pitch = g.pitch, origin = g.origin_x;
    sim_reset();
    config_->spoil = c.spoil;
    config_->spoil_value = c.value;
    clear_message_box_log();
    simulate("%\nG90 G00 X0 Y0 Z10.\nM30\n%\n");
    EXPECT_EQ(g.pitch, pitch);
    EXPECT_EQ(g.origin_x, origin);
    EXPECT_EQ(stats_->getwork, 1);
    if (c.refused) {
      EXPECT_EQ(stats_->cutwork, 0);
      ASSERT_EQ(message_box_log().size(), 1u);
      EXPECT_EQ(message_box_log()[0].text, lang_text("The plug-in returned a pitch, origin or heights out of range.",
                                                     "プラグインの結果のピッチ、原点または高さが範囲外です"));
      EXPECT_EQ(std::vector<float>(g.z, g.z + g.cell_count), before);
    } else {
      EXPECT_EQ(g.z[g.nx + 1], -5.0f);
    }
  }
}

// A run-and-quit job with the simulator: -X5s1 runs the first module and
// logs its alarm on the job's one line.
TEST(SimulatorBatchJob, RunAndQuitJobLogsTheModulesAlarm) {
  char pattern[] = "/tmp/voxmil_simjob_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(std::system(("cp -r '" + runtest::samples() + "/.' '" + dir + "'").c_str()), 0);
  fs::create_directory(dir + "/plugins");
  chmod((dir + "/plugins").c_str(), 0755);
  fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/sim_cutter.so", dir + "/plugins/vxsim.so");
  char old_cwd[4096];
  ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  reset_window_system();
  reset_main_window_state();
  reset_command_line();
  reset_settings();
  reset_work_grid();
  reset_plugins();
  g_plugin_dir = dir + "/plugins";
  // The module's configuration lives in the module: set it once it is
  // loaded, from the first command of the job.
  g_run_command_hook = nullptr;
  FILE* nc = std::fopen("sim.nc", "w");
  std::fputs(kSlotAndArc, nc);
  std::fclose(nc);
  load_plugin_modules();
  ASSERT_NE(g_sim_plugins.modules[0], nullptr);
  reinterpret_cast<void (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_reset"))();
  SimConfig* config = reinterpret_cast<SimConfig* (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_config"))();
  config->alarm_at = 3;
  config->alarm_code = 6;
  // win_main loads the modules again: the loaded image (and its settings)
  // is shared while this reference is held.
  void* keep = dlopen((dir + "/plugins/vxsim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  unload_plugin_modules();
  reset_plugins();
  g_plugin_dir = dir + "/plugins";
  const int code = win_main(nullptr, "-X5s1 -D(40,30,10,-5,-5,0) -O out.dmf sim.nc", 1);
  EXPECT_EQ(code, 0);
  SimStats* stats = reinterpret_cast<SimStats* (*)()>(dlsym(keep, "sim_test_stats"))();
  EXPECT_EQ(stats->cutwork, 3);
  EXPECT_EQ(stats->end, 1);
  std::ifstream log("voxmil.log");
  std::string line;
  std::getline(log, line);
  EXPECT_NE(line.find("sim.nc"), std::string::npos);
  EXPECT_NE(line.find(") - "), std::string::npos) << line;  // the alarm: "(line) - text"
  struct stat st;
  EXPECT_EQ(stat("out.dmf", &st), 0);
  unload_plugin_modules();
  reset_plugins();
  g_plugin_dir.clear();
  dlclose(keep);
  reset_window_system();
  reset_main_window_state();
  reset_command_line();
  reset_work_grid();
  ASSERT_EQ(chdir(old_cwd), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The work-modifier commands with a module that lowers the work.
TEST_F(SimulatorRunTest, ModifierPlugInChangesTheWorkOrAsksForTheBasicModel) {
  const char* names[] = {"mod_lower", "mod_lower_basic"};
  for (const char* fixture : names) {
    unload_plugin_modules();
    reset_plugins();
    fresh_work();
    g_work_grid.state = WORK_UNIFORM;
    const std::string to = plugin_dir_ + "/vxmod.so";
    fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/" + fixture + ".so", to, fs::copy_options::overwrite_existing);
    load_plugin_modules();
    init_plugin_modules(nullptr, nullptr, 1);
    ASSERT_NE(g_mod_plugins.modules[0], nullptr) << fixture;
    const float top = static_cast<float>(g_work_grid.top_z);
    clear_message_box_log();
    LResult result = -1;
    ASSERT_TRUE(handle_work_edit_command(window_, CMD_PLUGIN_MOD_FIRST, 0, &result));
    auto calls = reinterpret_cast<int (*)()>(dlsym(g_mod_plugins.modules[0], "mod_test_calls"));
    if (std::string(fixture) == "mod_lower") {
      EXPECT_EQ(calls(), 1);
      EXPECT_FLOAT_EQ(g_work_grid.z[0], top - 1);
      EXPECT_EQ(g_work_grid.state, WORK_UNIFORM);  // lowered evenly: still a uniform block
      EXPECT_FLOAT_EQ(static_cast<float>(g_work_grid.top_z), top - 1);
    } else {
      // No basic model to give: refused, the work as it was.
      EXPECT_EQ(calls(), 0);
      EXPECT_FLOAT_EQ(g_work_grid.z[0], top);
    }
  }
}

TEST_F(SimulatorRunTest, ToolChangesFollowTheAtcTypeAndM06) {
  load("sim_cutter");
  // Tool 1 is the D10 flat end mill, tool 2 the R3 ball.
  struct Case {
    int32_t atc;
    const char* change;
    std::vector<float> diameters;  // of every tool handed to the module, the first at the start
    int32_t next_tool;
  } cases[] = {
      {ATC_DIRECT, "T2", {10, 6}, 2},
      {ATC_WAIT, "T2", {10}, 2},          // only prepared
      {ATC_WAIT, "T2 M06", {10, 6}, 2},
      {ATC_WAIT2, "T2 M06", {10, 10}, 2},  // the prepared tool 1 goes in, 2 waits
      // T called ahead, M06 on a later block: the tool changes at the M06.
      {ATC_DIRECT, "T2\nM06", {10, 6}, 2},
      {ATC_WAIT, "T2\nM06", {10, 6}, 2},
      {ATC_WAIT2, "T2\nM06", {10, 6}, 2},
  };
  for (const Case& c : cases) {
    fresh_work();
    g_machine.atc_type = c.atc;
    g_spindle_tool = g_next_tool = 1;
    select_current_tool(1, 0, g_work_grid.pitch);
    auto reset = reinterpret_cast<void (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_reset"));
    reset();
    simulate(std::string("%\nG90 G00 X0 Y0 Z10.\n") + c.change + "\nG01 Z-1. F300.\nX10.\nM30\n%\n");
    EXPECT_EQ(std::vector<float>(stats_->tool_diameters, stats_->tool_diameters + stats_->tools), c.diameters)
        << c.atc << " " << c.change;
    EXPECT_EQ(g_next_tool, c.next_tool) << c.atc << " " << c.change;
  }
}

TEST_F(SimulatorRunTest, TheBlockThatCancelsLengthWithKeepIsNotHandedOver) {
  load("sim_cutter");
  const std::string program = "%\nG90 G00 X0 Y0 Z10.\nG43 H01 Z5.\nG01 Z-6. F300.\nX30.\nG49 X60.\nM30\n%\n";
  int handed[2] = {0, 0};
  for (int keep = 0; keep < 2; ++keep) {
    std::ifstream in(runtest::samples() + "/nc/default_mill.ctl", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf() << "\nMEMORY H01= 5.0\nG49MODE=" << (keep ? "KEEP" : "NORMAL") << "\n";
    g_controller.path = dir_ + "/g49.ctl";
    std::ofstream(g_controller.path, std::ios::binary) << text.str();
    ASSERT_EQ(read_controller_table(), 1);
    fresh_work();
    auto reset = reinterpret_cast<void (*)()>(dlsym(g_sim_plugins.modules[0], "sim_test_reset"));
    reset();
    simulate(program);
    handed[keep] = stats_->on_line[6];
  }
  EXPECT_GT(handed[0], 0) << "NORMAL cuts the cancelling block";
  EXPECT_EQ(handed[1], 0) << "KEEP leaves it";
}

TEST_F(SimulatorRunTest, TheReaderPlugInsPassThroughDataReachesTheModule) {
  const std::string reader = plugin_dir_ + "/vxread.so";
  fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/script_reader.so", reader);
  chmod(reader.c_str(), 0755);
  load("sim_cutter");
  ASSERT_NE(g_reader_plugins.modules[0], nullptr);
  // As the program starts: the interpreter reads through the reader's hooks.
  wire_program();
  g_nc_reader_kind = 0;
  g_nc_path = write("part.scr", "any");
  LResult result = -1;
  ASSERT_TRUE(handle_work_edit_command(window_, CMD_PLUGIN_SIM_FIRST, 0, &result));
  g_nc_reader_kind = -1;
  ASSERT_GT(stats_->cutwork, 0);
  // The reader writes "step n" for its n-th motion; the last cut is its last.
  EXPECT_STREQ(stats_->pass_through, "step 3");
}

}  // namespace
