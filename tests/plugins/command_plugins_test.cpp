// The shell's commands with plug-ins that act: a reader that makes the
// motions, a model loader and saver, and the NC-communication module's
// file and comment hooks. The modules are built from C here.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_handlers.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/control_point.h"
#include "app/dialogs/file_dialogs.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/mouse_modes.h"
#include "app/nc_commands.h"
#include "app/startup.h"
#include "app/work_commands.h"
#include "plugins/progress.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/plugin_tools.h"
#include "platform/dialog_common.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class CommandPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voxmil-cmdplug-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    plugins_ = dir_ + "/plugins";
    ASSERT_EQ(mkdir(plugins_.c_str(), 0755), 0);
    ASSERT_EQ(std::system(("cp -r '" + std::string(VOXMIL_SAMPLES) + "/.' '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset_state();
    g_plugin_dir = plugins_;
    read_ini_settings();
    g_controller.path = dir_ + "/nc/default_mill.ctl";
    ASSERT_EQ(read_tool_table(), 1);
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
    set_file_dialog_responder([this](const FileDialogRequest& r) {
      requests_.push_back(r);
      if (answers_.empty()) return FileDialogAnswer{};
      FileDialogAnswer a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    });
  }
  void TearDown() override {
    if (window_ && is_window(window_)) destroy_window(window_);
    unload_plugin_modules();
    reset_state();
    ASSERT_EQ(chdir(old_cwd_), 0);
    fs::remove_all(dir_);
  }
  static void reset_state() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    g_settings_command_line = SettingsCommandLine{};
    reset_work_grid();
    reset_progress();
    reset_plugins();
    reset_file_dialogs();
    reset_nc_commands();
    reset_work_file_commands();
    clear_message_box_log();
    clear_common_dialogs();
    g_nc_path.clear();
    g_nc_reader_kind = -1;
    g_nccom_enabled = 1;
    g_work_load_path.clear();
    g_work_save_path.clear();
    g_batch_mode = 0;
    g_batch_run_mode = -1;
    g_nc_input_hooks.read_plugin_path = nullptr;
    g_nc_input_hooks.comment_hook = nullptr;
    g_nc_input_hooks.reset_comment_hooks = nullptr;
  }
  void place(const char* fixture, const char* name) {
    const std::string to = plugins_ + "/" + name + ".so";
    fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/" + fixture + ".so", to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
  }
  // Loads the placed modules and opens the main window (which starts them).
  void open_window() {
    load_plugin_modules();
    wire_nc_command_hooks();
    register_main_window_class(nullptr);
    ASSERT_EQ(create_main_window(nullptr, 1), 1);
    window_ = g_main_window;
  }
  void* module_of(const char* family) const {
    if (std::string(family) == "read") return g_reader_plugins.modules[0];
    if (std::string(family) == "load") return g_load_plugins.modules[0];
    if (std::string(family) == "save") return g_save_plugins.modules[0];
    return g_nccom_plugin.module;
  }
  int counter(const char* family, const char* name) const {
    auto fn = reinterpret_cast<int (*)()>(dlsym(module_of(family), name));
    return fn ? fn() : -1;
  }
  std::string last_path(const char* family) const {
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(module_of(family), "fixture_last_path"));
    return fn ? fn() : "";
  }
  void answer(const std::string& path, int filter = 0) { answers_.push_back(FileDialogAnswer{true, path, filter}); }
  LResult command(uint32_t id, LParam arg = 0) { return send_message(window_, WM_COMMAND, id, arg); }
  void make_block() {
    g_work_box = WorkBox{-20, -20, -10, 40, 20, 0};
    g_settings.define.pitch_work = 1.0;
    command(CMD_DEFINE_WORK_2POINTS);
    ASSERT_TRUE(g_work_grid.allocated);
  }

  std::string dir_, plugins_;
  char old_cwd_[4096];
  WindowHandle window_ = nullptr;
  std::vector<FileDialogAnswer> answers_;
  std::vector<FileDialogRequest> requests_;
};

// The reader's suffix picks it at selection; its motions feed the interpreter
// through the path entry, its lines become the program's lines.
TEST_F(CommandPluginTest, ReaderPathDrivesTheInterpreter) {
  place("script_reader", "vxread");
  open_window();
  ASSERT_NE(g_reader_plugins.modules[0], nullptr);
  make_block();
  write_file("part.scr", std::string("\x01\0binary is the reader's business", 34));
  answer(dir_ + "/part.scr");
  command(CMD_SELECT_NC);
  EXPECT_EQ(g_nc_reader_kind, 0);
  // The NC dialog offered the reader's kind after the built-in entries.
  ASSERT_FALSE(requests_.empty());
  EXPECT_EQ(requests_.back().filters.back().patterns, "*.scr");

  start_plugin_reader();
  EXPECT_EQ(last_path("read"), dir_ + "/part.scr");
  std::vector<int32_t> lines;
  while (read_next_block()) lines.push_back(g_nc_line);
  EXPECT_EQ(lines, (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_GT(g_program_end, 0);
  EXPECT_EQ(g_plugin_path_colour, 0);  // out of the module's range
  EXPECT_STREQ(g_plugin_pass_through, "step 3");

  // The skip form: the status display's copies, the motion record untouched.
  start_plugin_reader();
  g_plugin_path.motion = 77;
  int32_t line = 0;
  ASSERT_EQ(read_plugin_path_skip(line), 1);
  ASSERT_EQ(read_plugin_path_skip(line), 1);
  EXPECT_EQ(line, 20);
  EXPECT_EQ(g_plugin_skip_motion.motion, 1);
  EXPECT_DOUBLE_EQ(g_plugin_skip_motion.end[0], 10.0);
  EXPECT_EQ(g_plugin_path.motion, 77);
}

// The NC search with a reader: the module is skipped to the picked line; a
// paused run's position (its line) is read up to again afterwards.
TEST_F(CommandPluginTest, NcSearchAdvancesTheReaderToThePickedLine) {
  place("script_reader", "vxread");
  open_window();
  make_block();
  write_file("part.scr", "x");
  answer(dir_ + "/part.scr");
  command(CMD_SELECT_NC);
  ASSERT_EQ(g_nc_reader_kind, 0);
  const int before = counter("read", "fixture_calls");
  advance_reader_plugin_to_line(30);
  EXPECT_EQ(counter("read", "fixture_calls") - before, 3);  // lines 10, 20, 30
  EXPECT_EQ(g_plugin_skip_motion.motion, 1003);
  EXPECT_DOUBLE_EQ(g_plugin_skip_motion.end[0], 10.0);
  // A line past the program's end stops at the module's end, not later.
  const int mid = counter("read", "fixture_calls");
  advance_reader_plugin_to_line(99);
  EXPECT_EQ(counter("read", "fixture_calls") - mid, 5);  // four motions and the end
  // Paused at line 20: skip to 40, then the run's motions again up to 20.
  g_run_paused = 1;
  g_nc_line = 20;
  g_plugin_path.end[0] = -5;
  const int paused = counter("read", "fixture_calls");
  advance_reader_plugin_to_line(40);
  EXPECT_EQ(counter("read", "fixture_calls") - paused, 4 + 2);
  EXPECT_DOUBLE_EQ(g_plugin_path.end[0], 10.0);  // the run's second motion again
  EXPECT_EQ(g_plugin_skip_motion.end[0], 20.0);
  g_run_paused = 0;
  g_nc_line = 0;
}

TEST_F(CommandPluginTest, ToolCallOfTheReaderEndsTheTemporaryTool) {
  place("script_reader", "vxread");
  open_window();
  make_block();
  write_file("part.scr", "x\n");
  answer(dir_ + "/part.scr");
  command(CMD_SELECT_NC);
  ASSERT_EQ(g_nc_reader_kind, 0);
  // The motions one by one, as the run loop takes them.
  reset_interpreter();
  start_plugin_reader();
  g_current_tool.temporary = 1;
  std::vector<int32_t> flags, lines;
  for (int i = 0; i < 50 && g_program_end != 2; ++i) {
    next_motion();
    flags.push_back(g_current_tool.temporary);
    lines.push_back(g_nc_line);
  }
  ASSERT_GE(flags.size(), 3u);
  EXPECT_EQ(flags[0], 1);  // the rapid and the line leave the tool alone
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(lines[1], 20);
  EXPECT_EQ(flags.back(), 0);  // line 30 called tool 3 of the table
  EXPECT_EQ(g_pending_tool, 3);
}

// A feed below zero from the reader is refused as one in the program's text:
// the run stops at that block with the feed alarm.
TEST_F(CommandPluginTest, NegativeFeedOfTheReaderStopsTheRunAtItsBlock) {
  place("script_reader", "vxread");
  open_window();
  make_block();
  struct Case {
    const char* text;
    int32_t alarm;
    int32_t line;  // where the run stopped
  } cases[] = {{"F500", 0, 40}, {"F-500", NC_ALARM_FEED_ZERO, 20}, {"F-0.5", NC_ALARM_FEED_ZERO, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file("part.scr", c.text);
    answer(dir_ + "/part.scr");
    command(CMD_SELECT_NC);
    ASSERT_EQ(g_nc_reader_kind, 0);
    command(CMD_RUN_RESULT);
    EXPECT_EQ(g_nc_alarm, c.alarm);
    EXPECT_EQ(g_nc_line, c.line);
  }
}

// A loader plug-in's file, dropped: its lattice, heights and control point.
TEST_F(CommandPluginTest, LoaderPluginMakesTheWork) {
  place("script_loader", "vxload");
  open_window();
  ASSERT_NE(g_load_plugins.modules[0], nullptr);
  write_file("model.ldm", "m");
  deliver_dropped_files(window_, {dir_ + "/model.ldm"}, Point{300, 300});
  EXPECT_EQ(g_work_file_kind, 6);
  EXPECT_EQ(last_path("load"), dir_ + "/model.ldm");
  const WorkGrid& g = g_work_grid;
  ASSERT_TRUE(g.allocated);
  EXPECT_EQ(g.nx, 11);
  EXPECT_EQ(g.ny, 6);
  EXPECT_FLOAT_EQ(g.z[7], 4.0f);
  EXPECT_DOUBLE_EQ(g.top_z, 8.0);
  EXPECT_EQ(g.state, WORK_SHAPED);
  EXPECT_DOUBLE_EQ(g_control_point.x, 1.0);
  EXPECT_DOUBLE_EQ(g_control_point.z, 30.0);
  // The work open dialog lists the loader after its own three entries.
  answers_.clear();
  command(CMD_LOAD_WORK);
  ASSERT_FALSE(requests_.empty());
  ASSERT_EQ(requests_.back().filters.size(), 4u);
  EXPECT_EQ(requests_.back().filters[3].patterns, "*.ldm");
}

TEST_F(CommandPluginTest, SaverPluginIsTheSeventhSaveKind) {
  place("script_saver", "vxsave");
  open_window();
  ASSERT_NE(g_save_plugins.modules[0], nullptr);
  make_block();
  // Its type follows the built-in six and the compressed DMF.
  answer("out.svm", 8);
  command(CMD_SAVE_WORK);
  ASSERT_FALSE(requests_.empty());
  EXPECT_EQ(requests_.back().filters.size(), 8u);
  EXPECT_EQ(g_work_save_kind, 7);
  const WorkGrid& g = g_work_grid;
  char expected[128];
  std::snprintf(expected, sizeof expected, "%d %d %.3f %.3f\n", g.nx, g.ny, g.pitch, 0.0);
  EXPECT_EQ(read_all("out.svm"), expected);
  // The batch form with its kind: the same module.
  g_work_save_path = dir_ + "/batch.svm";
  command(CMD_SAVE_WORK, 7);
  EXPECT_EQ(read_all("batch.svm"), expected);
}

// The NC-communication module: its file hook at selection, its line hook
// for the comments of every run until it says it is done; the tool it finds
// is the temporary tool until the next selection reads the table again.
TEST_F(CommandPluginTest, NcCommunicationHooksAtSelectionAndPerComment) {
  place("script_nccom", "vxnccom");
  open_window();
  ASSERT_NE(g_nccom_plugin.module, nullptr);
  make_block();
  write_file("t6.nc", "%\nG90 G00 X0 Y0 Z10 (T6)\nG01 Z-1 F100 (cut)\nX10\nM30\n%\n");
  answer(dir_ + "/t6.nc");
  command(CMD_SELECT_NC);
  EXPECT_EQ(counter("nccom", "fixture_file_calls"), 1);
  EXPECT_EQ(last_path("nccom"), dir_ + "/t6.nc");
  // The tool comes with the first comment, and the module asks not to be
  // called again in this run; the next run asks it again.
  for (int run = 0; run < 2; ++run) {
    const int before = counter("nccom", "fixture_calls");
    g_check_run_mode = 1;
    run_data_check(window_);
    g_check_run_mode = 0;
    EXPECT_EQ(counter("nccom", "fixture_calls") - before, 1) << run;
    EXPECT_EQ(g_current_tool.temporary, 1);
    EXPECT_FLOAT_EQ(g_current_tool.tool.diameter, 6.0f);
  }
  // The next selection ends the temporary tool and reads the table again.
  answer(dir_ + "/t6.nc");
  command(CMD_SELECT_NC);
  EXPECT_EQ(g_current_tool.temporary, 0);
  EXPECT_EQ(g_nc_selected, 2);
  // Switched off, the module is not asked.
  g_nccom_enabled = 0;
  const int calls = counter("nccom", "fixture_calls"), files = counter("nccom", "fixture_file_calls");
  answer(dir_ + "/t6.nc");
  command(CMD_SELECT_NC);
  g_check_run_mode = 1;
  run_data_check(window_);
  g_check_run_mode = 0;
  EXPECT_EQ(counter("nccom", "fixture_calls"), calls);
  EXPECT_EQ(counter("nccom", "fixture_file_calls"), files);
}

}  // namespace
