// The NC, table and work commands as a user drives them at the window:
// file dialogs and questions answered by responders, in a copy of the
// samples folder, headless but not in batch mode.
#include "samples_folder.h"
#include "app/nc_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_handlers.h"
#include "app/command_line.h"
#include "tools/batch_job_folder.h"
#include "records/commands.h"
#include "app/control_point.h"
#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/work_dialogs.h"
#include "app/edit_commands.h"
#include "app/keyboard.h"
#include "records/display_options.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/startup.h"
#include "app/work_commands.h"
#include "plugins/progress.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/dialog_common.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_edits.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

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

int32_t g_fake_now = 1000;
int32_t fake_clock() { return g_fake_now; }

struct Snapshot {
  int32_t nx = 0, ny = 0;
  double origin_x = 0, origin_y = 0, pitch = 0;
  std::vector<float> z;
  std::vector<uint8_t> attr;
  static Snapshot take() {
    const WorkGrid& g = g_work_grid;
    Snapshot s;
    s.nx = g.nx;
    s.ny = g.ny;
    s.origin_x = g.origin_x;
    s.origin_y = g.origin_y;
    s.pitch = g.pitch;
    if (g.z) s.z.assign(g.z, g.z + g.cell_count);
    if (g.attr) s.attr.assign(g.attr, g.attr + g.cell_count);
    return s;
  }
};

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_cmds", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    reset_all();
    g_batch_mode = 0;
    read_ini_settings();
    ASSERT_EQ(read_tool_table(), 1);
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
    wire_nc_command_hooks();
    wire_work_file_hooks();
    register_main_window_class(nullptr);
    ASSERT_EQ(create_main_window(nullptr, 1), 1);
    window_ = g_main_window;
    set_file_dialog_responder([this](const FileDialogRequest& r) {
      requests_.push_back(r);
      if (answers_.empty()) return FileDialogAnswer{};
      FileDialogAnswer a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    });
    set_message_box_responder([this](const MessageBoxRecord& r) {
      auto it = box_answers_.find(r.text);
      return it != box_answers_.end() ? it->second : message_box_default_answer(r.style);
    });
  }
  void TearDown() override {
    if (window_ && is_window(window_)) destroy_window(window_);
    reset_all();
    set_clock_source_for_test(nullptr);
    samples_folder::leave(dir_, old_cwd_);
  }
  static void reset_all() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    g_settings_command_line = SettingsCommandLine{};
    g_ini_file_name = "voxmil.ini";
    reset_work_grid();
    reset_dmf_state();
    reset_progress();
    reset_file_dialogs();
    g_turn_over_on_load = 0;
    g_rotary = RotaryTransform{};
    g_hook_apply_rotary_transform = nullptr;
    g_hook_rotary_axis = nullptr;
    g_nc_input_hooks.read_plugin_path = nullptr;
    g_nc_input_hooks.comment_hook = nullptr;
    g_nc_input_hooks.reset_comment_hooks = nullptr;
    reset_nc_commands();
    reset_work_file_commands();
    clear_message_box_log();
    clear_common_dialogs();
    set_message_box_responder(nullptr);
    g_nc_path.clear();
    g_nc_reader_kind = -1;
    g_work_load_path.clear();
    g_work_save_path.clear();
    g_basic_model_path.clear();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
    g_batch_mode = 0;
    g_batch_run_mode = -1;
  }
  void answer(const std::string& path, int filter = 0) { answers_.push_back(FileDialogAnswer{true, path, filter}); }
  LResult command(uint32_t id, LParam arg = 0) { return send_message(window_, WM_COMMAND, id, arg); }
  bool box_shown(const std::string& text) const {
    for (const MessageBoxRecord& r : message_box_log())
      if (r.text.find(text) != std::string::npos) return true;
    return false;
  }
  int boxes_with(const std::string& text) const {
    int n = 0;
    for (const MessageBoxRecord& r : message_box_log()) n += r.text.find(text) != std::string::npos;
    return n;
  }
  bool enabled(uint32_t id) const { return (get_menu_state(g_main_menu, id, MF_BYCOMMAND) & MF_GRAYED) == 0; }
  // Selects the sample program through the dialog and accepts the offered work.
  void select_sample_program() {
    answer(dir_ + "/nc/default_mill.ctl");
    command(CMD_SELECT_CTL);
    ASSERT_EQ(g_controller.path, dir_ + "/nc/default_mill.ctl");
    answer(dir_ + "/nc/default_mill.nc");
    box_answers_["Is the most suitable work set?"] = IDYES;
    box_answers_["最適な被切削材をセットしますか？"] = IDYES;
    command(CMD_SELECT_NC);
    ASSERT_EQ(g_nc_path, dir_ + "/nc/default_mill.nc");
    ASSERT_TRUE(g_work_grid.allocated);
  }

  std::string dir_;
  std::string old_cwd_;
  WindowHandle window_ = nullptr;
  std::vector<FileDialogAnswer> answers_;
  std::vector<FileDialogRequest> requests_;
  std::map<std::string, int> box_answers_;
};

// The day at the window: program, the work it offers, a run, save, load back.
TEST_F(WindowCommandsTest, SelectRunSaveAndLoadBack) {
  ASSERT_FALSE(enabled(CMD_RUN_RESULT));
  select_sample_program();
  EXPECT_EQ(g_nc_selected, 1);
  EXPECT_EQ(g_nc_reader_kind, -1);
  EXPECT_TRUE(enabled(CMD_RUN_RESULT));
  EXPECT_TRUE(enabled(CMD_VERIFY_REPORT));
  // The NC dialog leads with the user's pattern, then the built-in list.
  const FileDialogRequest& nc = requests_.back();
  ASSERT_GE(nc.filters.size(), 3u);
  EXPECT_EQ(nc.filters[0].patterns, "*.NC");
  EXPECT_EQ(nc.filter_index, 1);
  // The block fits the program's cuts, its bottom 10 mm below the deepest.
  const WorkGrid& g = g_work_grid;
  EXPECT_GE(g.nx, 2);
  EXPECT_DOUBLE_EQ(g.bottom_z, g_check_result.min2[2] - 10.0);
  EXPECT_LE(g.origin_x, g_check_result.min2[0]);
  EXPECT_GE(g.max_x, g_check_result.max2[0]);
  EXPECT_EQ(g_work_grid.state, WORK_UNIFORM);

  g_batch_mode = 1;  // the run itself draws nothing
  dispatch_run_command(window_, CMD_RUN_RESULT, 0);
  g_batch_mode = 0;
  EXPECT_EQ(g.state, WORK_SHAPED);
  const Snapshot cut = Snapshot::take();
  size_t lowered = 0;
  for (float h : cut.z) lowered += h < g.top_z - 0.5;
  EXPECT_GT(lowered, 0u);

  g_settings.dmf_data.save_level = 3;  // heights, attributes and NC lines
  answer("cut.dmf", 1);
  command(CMD_SAVE_WORK);
  EXPECT_EQ(g_work_save_kind, 1);
  ASSERT_EQ(read_all("cut.dmf").compare(0, 6, "VOXMIL"), 0);

  // A fresh block replaces the work, then the saved one comes back.
  g_work_box = WorkBox{0, 0, 0, 5, 5, 5};
  command(CMD_SELECT_NC_DEFINE_WORK + 0);  // no dialog answer: cancelled, nothing changes
  EXPECT_EQ(g.nx, cut.nx);
  answer("cut.dmf", 1);
  command(CMD_LOAD_WORK);
  const Snapshot back = Snapshot::take();
  EXPECT_EQ(back.nx, cut.nx);
  EXPECT_EQ(back.ny, cut.ny);
  EXPECT_DOUBLE_EQ(back.origin_x, cut.origin_x);
  EXPECT_EQ(back.z, cut.z);
  EXPECT_EQ(back.attr, cut.attr);
  EXPECT_EQ(g_work_file_kind, 1);
  EXPECT_EQ(g_work_load_path, dir_ + "/cut.dmf");
  // Loaded through the dialog, the work is the basic model; the image and
  // the next save take its name.
  EXPECT_EQ(g_basic_model_path, dir_ + "/cut.dmf");
  EXPECT_EQ(g_image_path, "cut");
}

TEST_F(WindowCommandsTest, CancelledProgramDialogResetsTheLineStateOnly) {
  g_nc_line = 12;
  g_editor_line = 7;
  command(CMD_SELECT_NC);
  EXPECT_EQ(g_nc_line, 0);
  EXPECT_EQ(g_editor_line, 0);
  EXPECT_EQ(g_nc_selected, 0);
  EXPECT_FALSE(enabled(CMD_RUN_CUT));
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(WindowCommandsTest, RefusedWorkOfferAsksForALoad) {
  answer(dir_ + "/nc/default_mill.nc");
  box_answers_["Is the most suitable work set?"] = IDNO;
  box_answers_["最適な被切削材をセットしますか？"] = IDNO;
  command(CMD_SELECT_NC);
  EXPECT_EQ(g_nc_selected, 1);
  EXPECT_FALSE(g_work_grid.allocated);
  EXPECT_TRUE(box_shown("Please Load Work.") || box_shown("被切削材をLOADして下さい"));
}

TEST_F(WindowCommandsTest, SecondSelectionWithAWorkClearsItsNcLines) {
  g_work_box = WorkBox{0, 0, -5, 10, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  ASSERT_NE(g_work_grid.nc_line, nullptr);
  for (int pass = 1; pass <= 2; ++pass) {
    g_work_grid.nc_line[4] = 17;
    answer(dir_ + "/nc/default_mill.nc");
    command(CMD_SELECT_NC);
    EXPECT_EQ(g_nc_selected, pass);
    EXPECT_EQ(g_work_grid.nc_line[4], pass == 1 ? 17 : 0) << pass;
  }
  EXPECT_TRUE(message_box_log().empty());  // a work exists: nothing to ask
}

TEST_F(WindowCommandsTest, VerifyRestoresTheControlPointOrReportsTheAlarm) {
  select_sample_program();
  g_control_point = Vector{99, 99, 99};
  command(CMD_VERIFY_REPORT, 1);
  EXPECT_EQ(g_nc_alarm, 0);
  EXPECT_DOUBLE_EQ(g_control_point.x, g_nc_modal.start_point[0]);
  EXPECT_DOUBLE_EQ(g_control_point.z, g_nc_modal.start_point[2]);
  // An arc whose end is off its circle stops the check with an alarm box.
  write_file("bad.nc", "G90 G17\nG01 X0 Y0 F100\nG02 X10 Y0 I1 J0\nM30\n");
  answer(dir_ + "/bad.nc");
  command(CMD_SELECT_NC);
  clear_message_box_log();
  g_control_point = Vector{99, 99, 99};
  command(CMD_VERIFY_REPORT, 1);
  EXPECT_GT(g_nc_alarm, 0);
  EXPECT_FALSE(message_box_log().empty());
  EXPECT_DOUBLE_EQ(g_control_point.x, 99.0);
}

TEST_F(WindowCommandsTest, UnreadableProgramKeepsTheSelection) {
  select_sample_program();
  const std::string before = g_nc_path;
  write_file("image.nc", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
  answer(dir_ + "/image.nc");
  command(CMD_SELECT_NC);
  EXPECT_EQ(g_nc_path, before);
  EXPECT_TRUE(box_shown("The NC data cannot be read.") || box_shown("NCデータを読み込めません"));
}

// A program named on the command line that is not found is reported by its
// name, and the caption then says that no program is selected.
TEST_F(WindowCommandsTest, ProgramNamedButNotFoundLeavesNoneSelected) {
  const struct {
    int english;
    const char* report;
    const char* none;
  } cases[] = {{1, "The NC data does not exist.", " - Not Selected("},
               {0, "NCデータが存在しません", " - NCデータ未選択("}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.none);
    g_language_english = c.english;
    clear_message_box_log();
    g_command_line.nc_given = 1;
    g_nc_path = "missing_program.nc";
    command(CMD_SELECT_NC);
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].text, c.report);
    EXPECT_EQ(message_box_log()[0].caption, "missing_program.nc");
    const std::string caption = get_window_text(window_);
    EXPECT_NE(caption.find(c.none), std::string::npos) << caption;
    EXPECT_EQ(caption.find("missing_program"), std::string::npos) << caption;
  }
  g_language_english = 0;
}

// A load keeps its backup of the work as the file held it, taken before the
// bottom filter of a work file and the crack filter of a mesh, so that C
// brings back the unfiltered work; the filters did change the load.
TEST_F(WindowCommandsTest, CBringsBackTheWorkAsLoadedBeforeItsFilter) {
  g_work_box = WorkBox{0, 0, -10, 20, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  ASSERT_TRUE(g_work_grid.allocated);
  WorkGrid& g = g_work_grid;
  const int nx = g.nx;
  g.z[5 * nx + 4] = -10.0f;  // a one-cell crack down to the bottom
  g.state = WORK_SHAPED;
  g_work_save_path = "filtered.stl";
  command(CMD_SAVE_WORK, 3);
  g.z[5 * nx + 10] = -14.0f;  // a cell below the bottom
  g_work_save_path = "filtered.dmf";
  command(CMD_SAVE_WORK, 1);
  g_settings.dmf_data.backup_enabled = 1;
  const struct {
    const char* file;
    int cell;
    int* filter;
    float filtered, as_read;
  } cases[] = {{"filtered.dmf", 5 * nx + 10, &g_settings.dmf_data.bottom_filter, -10.0f, -14.0f},
               {"filtered.stl", 5 * nx + 4, &g_settings.dmf_data.stl_filter, 0.0f, -10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    g_settings.dmf_data.bottom_filter = 0;
    g_settings.dmf_data.stl_filter = 0;
    *c.filter = 1;
    answer(c.file);
    command(CMD_LOAD_WORK);
    ASSERT_EQ(g_work_grid.nx, nx);
    EXPECT_NEAR(g_work_grid.z[c.cell], c.filtered, 1e-3);
    send_message(window_, WM_KEYDOWN, 'C', 1);
    EXPECT_NEAR(g_work_grid.z[c.cell], c.as_read, 1e-3);
  }
}

// Difference lines shown over a work go when a new lattice replaces it:
// made for a program, loaded or defined.
TEST_F(WindowCommandsTest, NewLatticeDropsTheDifferenceLines) {
  g_work_box = WorkBox{0, 0, -10, 20, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_work_save_path = "basic.dmf";
  command(CMD_SAVE_WORK, 1);
  g_difference_mode = 1;
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"load", [&] { answer("basic.dmf"); command(CMD_LOAD_WORK); }},
      {"define", [&] {
         g_work_box = WorkBox{0, 0, -10, 40, 30, 0};
         command(CMD_DEFINE_WORK_2POINTS);
       }},
      {"make", [&] {
         answer(dir_ + "/nc/default_mill.ctl");
         command(CMD_SELECT_CTL);
         answer(dir_ + "/nc/default_mill.nc");
         box_answers_["Do you update the work?"] = IDYES;
         box_answers_["被切削材を更新してよいですね？"] = IDYES;
         command(CMD_SELECT_NC_DEFINE_WORK);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_basic_model_path = dir_ + "/basic.dmf";
    free_basic_grid();
    answer("basic.dmf");
    command(CMD_LOAD_WORK);
    // L shows the lines (a second L, should they still be up, hides them).
    for (int i = 0; i < 2 && g_difference_display != 1; ++i) send_message(window_, WM_KEYDOWN, 'L', 1);
    ASSERT_EQ(g_difference_display, 1);
    const size_t cells = g_work_grid.cell_count;
    c.make();
    EXPECT_EQ(g_difference_display, 0);
    if (std::string(c.what) != "load") {
      EXPECT_NE(g_work_grid.cell_count, cells);
    }
  }
  g_difference_mode = 0;
}

// A crop taken back with C gives the work its whole box again: an edit after
// it and the settings written at exit keep that box, not the cropped one.
TEST_F(WindowCommandsTest, InitialSizeAfterACropTakenBackIsTheWholeWork) {
  g_work_box = WorkBox{0, 0, -10, 20, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_settings.dmf_data.backup_enabled = 1;
  g_work_grid.z[3] = -2.0f;
  g_work_grid.state = WORK_SHAPED;
  set_dialog_script(IDD_XYZ_CUT, [](DialogDriver& d) {
    d.click(1255);  // XMAX
    d.set_text(1016, "12");
    d.press_ok();
  });
  command(CMD_XYZ_CUT);
  set_dialog_script(IDD_XYZ_CUT, nullptr);
  ASSERT_DOUBLE_EQ(g_work_grid.max_x, 12.0);
  send_message(window_, WM_KEYDOWN, 'C', 1);
  ASSERT_DOUBLE_EQ(g_work_grid.max_x, 20.0);
  g_settings.define.offset_value = 1.0f;
  set_dialog_script(IDD_WORK_OFFSET, [](DialogDriver& d) { d.press_ok(); });
  command(CMD_OFFSET_WORK);
  set_dialog_script(IDD_WORK_OFFSET, nullptr);
  save_settings(window_);
  std::string line;
  get_private_profile_string("DMFdata", "INITIAL SIZE", "", line, g_ini_path.c_str());
  EXPECT_EQ(line, "(0,0,-10,20,10,0)");
}

// A fine work of millions of cells is backed up by stretches on the threads
// of the INI's bands: C after a crop brings back every cell, heights and
// attributes alike.
TEST_F(WindowCommandsTest, CBringsBackEveryCellOfAFineWork) {
  ASSERT_TRUE(batch_job_folder::set_ini_value("threadnc", "4"));
  read_ini_settings();
  g_work_box = WorkBox{0, 0, -10, 30, 20, 0};
  g_settings.define.pitch_work = 0.01;
  command(CMD_DEFINE_WORK_2POINTS);
  ASSERT_TRUE(g_work_grid.allocated);
  WorkGrid& g = g_work_grid;
  ASSERT_GT(g.cell_count, size_t{4} << 20);
  for (size_t i = 0; i < g.cell_count; ++i) {
    g.z[i] = -static_cast<float>(i % 997) * 0.01f;
    g.attr[i] = static_cast<uint8_t>(i % 7);
  }
  g.state = WORK_SHAPED;
  const std::vector<float> heights(g.z, g.z + g.cell_count);
  const std::vector<uint8_t> attributes(g.attr, g.attr + g.cell_count);
  g_settings.dmf_data.backup_enabled = 1;
  set_dialog_script(IDD_XYZ_CUT, [](DialogDriver& d) {
    d.click(1255);  // XMAX
    d.set_text(1016, "12");
    d.press_ok();
  });
  command(CMD_XYZ_CUT);
  set_dialog_script(IDD_XYZ_CUT, nullptr);
  ASSERT_DOUBLE_EQ(g_work_grid.max_x, 12.0);
  send_message(window_, WM_KEYDOWN, 'C', 1);
  ASSERT_EQ(g.cell_count, heights.size());
  EXPECT_TRUE(std::equal(heights.begin(), heights.end(), g.z));
  EXPECT_TRUE(std::equal(attributes.begin(), attributes.end(), g.attr));
}

// Each save kind through the dialog, read back.
TEST_F(WindowCommandsTest, EverySaveKindReadsBack) {
  g_work_box = WorkBox{0, 0, -10, 20, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);  // the dialog's OK keeps the box
  ASSERT_TRUE(g_work_grid.allocated);
  ASSERT_EQ(g_work_grid.nx, 21);
  // A notch, so that the exports carry a shape.
  WorkGrid& g = g_work_grid;
  for (int i = 3; i < 6; ++i) g.z[5 * g.nx + i] = -4.0f;
  g.state = WORK_SHAPED;
  const Snapshot made = Snapshot::take();
  struct Case {
    int filter;
    const char* name;
    const char* head;
  } cases[] = {{1, "k1.dmf", "VOXMIL"}, {2, "k2.stl", "solid"}, {3, "k3.stl", ""},
               {4, "k4.stl", ""},       {5, "k5.wrl", "#VRML"}, {6, "k6", "#VRML"}};
  for (const Case& c : cases) {
    answer(c.name, c.filter);
    command(CMD_SAVE_WORK);
    EXPECT_EQ(g_work_save_kind, c.filter) << c.name;
    std::string file = c.name;
    if (c.filter == 6) file += ".WRL";  // a name without an ending gets the filter's
    const std::string data = read_all(file);
    ASSERT_FALSE(data.empty()) << file;
    EXPECT_EQ(data.compare(0, std::strlen(c.head), c.head), 0) << file;
  }
  // The name's ending decides the work file's form with either DMF filter,
  // and the compressed filter lends its ending to a bare name: each file
  // loads back as the work saved.
  struct Dmf {
    const char* answered;
    int filter;
    const char* file;
    int compressed;
  } dmfs[] = {{"d1.dmfz", 1, "d1.dmfz", 1},
              {"d7.dmfz", 7, "d7.dmfz", 1},
              {"d7", 7, "d7.DMFZ", 1},
              {"d7.dmf", 7, "d7.dmf", 0}};
  for (const Dmf& d : dmfs) {
    answer(d.answered, d.filter);
    command(CMD_SAVE_WORK);
    EXPECT_EQ(g_work_save_kind, 1) << d.file;
    EXPECT_EQ(is_compressed_dmf(d.file), d.compressed) << d.file;
  }
  for (const Dmf& d : dmfs) {
    clear_message_box_log();
    answer(d.file, 3);
    command(CMD_LOAD_WORK);
    EXPECT_TRUE(message_box_log().empty()) << d.file;
    const Snapshot back = Snapshot::take();
    EXPECT_EQ(back.nx, made.nx) << d.file;
    EXPECT_EQ(back.z, made.z) << d.file;
  }
  // The batch form puts a bare name into the start-up work folder.
  ASSERT_EQ(mkdir("works", 0755), 0);
  g_settings.dmf_data.work_file_dir = dir_ + "/works/";
  g_work_save_path = "bare.dmf";
  command(CMD_SAVE_WORK, 1);
  EXPECT_EQ(read_all("works/bare.dmf").compare(0, 6, "VOXMIL"), 0);
  // The meshes and the work file come back as the same heights.
  for (const char* name : {"k1.dmf", "k2.stl", "k3.stl", "k4.stl"}) {
    answer(name, 3);
    command(CMD_LOAD_WORK);
    const Snapshot back = Snapshot::take();
    ASSERT_EQ(back.nx, made.nx) << name;
    ASSERT_EQ(back.ny, made.ny) << name;
    double worst = 0;
    for (size_t i = 0; i < made.z.size(); ++i) worst = std::max(worst, std::fabs(double(back.z[i]) - made.z[i]));
    EXPECT_LT(worst, 1e-3) << name;
  }
  EXPECT_EQ(g_work_file_kind, 4);  // the last one: binary big-endian STL
}

TEST_F(WindowCommandsTest, CompressedAndDmeFilesLoadByTheirEnding) {
  g_work_box = WorkBox{0, 0, -5, 8, 6, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_work_grid.z[3] = -2.0f;
  g_work_grid.state = WORK_SHAPED;
  const Snapshot made = Snapshot::take();
  g_work_save_path = "w.dmfz";
  command(CMD_SAVE_WORK, 1);  // the batch form compresses a ".DMFZ" name
  ASSERT_EQ(is_compressed_dmf((dir_ + "/w.dmfz").c_str()), 1);
  g_work_save_path = "w.stl";
  command(CMD_SAVE_WORK, 3);
  ASSERT_EQ(std::rename("w.stl", "w.dme"), 0);
  for (const char* name : {"w.dmfz", "w.dme"}) {
    g_work_box = WorkBox{0, 0, 0, 3, 3, 3};
    command(CMD_DEFINE_WORK_2POINTS);
    answer(name);
    command(CMD_LOAD_WORK);
    EXPECT_EQ(g_work_file_kind, std::string(name) == "w.dme" ? 101 : 1) << name;
    EXPECT_EQ(g_work_grid.nx, made.nx) << name;
    ASSERT_EQ(g_work_grid.cell_count, made.z.size()) << name;
    EXPECT_NEAR(g_work_grid.z[3], -2.0f, 1e-3) << name;
  }
}

TEST_F(WindowCommandsTest, TurnOverAndRotaryLoadsGoThroughTheirDialogs) {
  g_work_box = WorkBox{0, 0, -5, 10, 4, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_work_grid.z[0] = -3.0f;  // the first cell of the front row
  g_work_grid.state = WORK_SHAPED;
  g_work_save_path = "t.dmf";
  command(CMD_SAVE_WORK, 1);
  // Plain, then turned over: the dialog runs and the turned work differs.
  answer("t.dmf");
  command(CMD_LOAD_WORK);
  const Snapshot plain = Snapshot::take();
  clear_dialog_log();
  answer("t.dmf");
  command(CMD_LOAD_WORK_REVERSE);
  ASSERT_FALSE(dialog_log().empty());
  EXPECT_EQ(dialog_log().back().template_id, IDD_REVERSE_SETTING);
  EXPECT_EQ(g_turn_over_on_load, 0);  // lives for one load only
  EXPECT_NE(Snapshot::take().z, plain.z);
  EXPECT_TRUE(g_basic_model_path.empty());  // a turned load is no basic model
  // A rotary load the user cancels loads nothing and leaves the transform off.
  const Snapshot before = Snapshot::take();
  set_dialog_script(IDD_ROTARY_METHOD, [](DialogDriver& d) { d.press_cancel(); });
  answer("t.dmf");
  command(CMD_LOAD_WORK_ROTARY);
  set_dialog_script(IDD_ROTARY_METHOD, nullptr);
  EXPECT_EQ(g_rotary.enabled, 0);
  EXPECT_EQ(Snapshot::take().z, before.z);
  // Accepted (a quarter turn about X): the block stands up, 5 mm deep in Y now.
  g_rotary.axis = 0;
  g_rotary.angle = 90;
  answer("t.dmf");
  command(CMD_LOAD_WORK_ROTARY);
  EXPECT_EQ(g_rotary.enabled, 0);
  ASSERT_TRUE(g_work_grid.allocated);
  EXPECT_NE(Snapshot::take().ny, before.ny);
}

TEST_F(WindowCommandsTest, BadWorkFilesLeaveTheWorkInForce) {
  g_work_box = WorkBox{0, 0, -5, 10, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_work_save_path = "good.dmf";
  command(CMD_SAVE_WORK, 1);
  const Snapshot before = Snapshot::take();
  const std::string good = read_all("good.dmf");
  write_file("short.dmf", good.substr(0, good.size() / 2));
  std::string huge = good;
  const int32_t big = 2000000000;
  std::memcpy(&huge[112], &big, 4);
  std::memcpy(&huge[116], &big, 4);
  write_file("huge.dmf", huge);
  write_file("junk.stl", "this is no mesh at all\n");
  // A block too large for memory, asked for by two points: refused the same way.
  g_work_box = WorkBox{0, 0, 0, 99999, 99999, 1};
  command(CMD_DEFINE_WORK_2POINTS);
  EXPECT_TRUE(box_shown("Memory over! Try again!"));
  EXPECT_EQ(g_work_grid.nx, before.nx);
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, before.pitch);
  EXPECT_EQ(Snapshot::take().z, before.z);
  for (const char* name : {"short.dmf", "huge.dmf", "junk.stl"}) {
    clear_message_box_log();
    answer(name);
    command(CMD_LOAD_WORK);
    EXPECT_FALSE(message_box_log().empty()) << name;
    const Snapshot now = Snapshot::take();
    EXPECT_EQ(now.nx, before.nx) << name;
    EXPECT_EQ(now.z, before.z) << name;
  }
}

// A disk that fills up under the save: the file size limit stands in for it.
TEST_F(WindowCommandsTest, SaveOntoAFullDiskKeepsTheOldFile) {
  g_work_box = WorkBox{0, 0, -5, 100, 100, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  WorkGrid& g = g_work_grid;
  for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = -static_cast<float>(i % 7) * 0.5f;
  g.state = WORK_SHAPED;
  write_file("old.dmf", "old");
  write_file("old.stl", "old");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (auto [name, filter] : {std::pair<const char*, int>{"old.dmf", 1}, {"old.stl", 2}}) {
    clear_message_box_log();
    answer(name, filter);
    command(CMD_SAVE_WORK);
    EXPECT_EQ(read_all(name), "old") << name;
    EXPECT_EQ(boxes_with("Write Error"), 1) << name;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
}

TEST_F(WindowCommandsTest, TwoPointAndOriginDefinitions) {
  g_settings.define.pitch_work = 1.0;
  g_work_box = WorkBox{3, 0, 0, 3, 10, 5};  // equal X counts as reversed
  command(CMD_DEFINE_WORK_2POINTS);
  EXPECT_FALSE(g_work_grid.allocated);
  EXPECT_TRUE(box_shown("The maximum and the minimum of X value are reversed.") ||
              box_shown("X値の最大最小が逆転しています"));
  g_work_box = WorkBox{0, 0, 0, 0.4, 10, 5};
  command(CMD_DEFINE_WORK_2POINTS);
  EXPECT_EQ(g_work_grid.nx, 2);
  EXPECT_DOUBLE_EQ(g_work_grid.max_x, 1.0);
  // LEFT with size 100 and margins 5 and 10; TOP with Z size 30, margins 2 and 3.
  InitialSize2& s = g_settings.dmf_data.initial_size2;
  s.align[0] = -1;
  s.size[0] = 100;
  s.margin[0] = 5;
  s.margin[1] = 10;
  s.align[2] = 1;
  s.size[2] = 30;
  s.margin[4] = 2;
  s.margin[5] = 3;
  command(CMD_DEFINE_WORK_ORIGIN);
  const WorkGrid& g = g_work_grid;
  EXPECT_DOUBLE_EQ(g.origin_x, -5.0);
  EXPECT_EQ(g.nx, 116);
  EXPECT_DOUBLE_EQ(g.max_x, 110.0);
  EXPECT_DOUBLE_EQ(g.bottom_z, -32.0);
  EXPECT_DOUBLE_EQ(g.top_z, 3.0);
  EXPECT_TRUE(g_work_load_path.empty());
}

TEST_F(WindowCommandsTest, TableAndColourCommandsOpenTheirDialogs) {
  clear_dialog_log();
  command(CMD_COLOR_SETTINGS);
  ASSERT_FALSE(dialog_log().empty());
  EXPECT_EQ(dialog_log().back().template_id, 218);
  // Each table dialog starts in the table's folder; a refused table keeps
  // the one in force.
  const std::string ttl = g_tool_table.path;
  write_file("zero.ttl", "");
  answer(dir_ + "/zero.ttl");
  command(CMD_SELECT_TTL);
  EXPECT_EQ(g_tool_table.path, ttl);
  EXPECT_TRUE(box_shown("The table file is empty.") || box_shown("設定ファイルが空です"));
  answer(dir_ + "/pemba.mtl");
  command(CMD_SELECT_MTL);
  EXPECT_EQ(g_machine.path, dir_ + "/pemba.mtl");
  ASSERT_GE(requests_.size(), 2u);
  EXPECT_EQ(requests_.back().filters.at(0).patterns, "*.MTL");
  EXPECT_EQ(g_settings.table.target_mtl_dir, dir_);
}

// ---------------------------------------------------------------- drops

TEST_F(WindowCommandsTest, EveryDroppedKindGoesToItsCommand) {
  g_work_box = WorkBox{0, 0, -5, 10, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_work_save_path = "drop.dmf";
  command(CMD_SAVE_WORK, 1);
  write_file("other.mtl", read_all("pemba.mtl"));
  write_file("mine.ttl", read_all("atc.ttl"));
  ASSERT_TRUE(deliver_dropped_files(window_, {dir_ + "/other.mtl"}, Point{200, 200}));
  EXPECT_EQ(g_machine.path, dir_ + "/other.mtl");
  deliver_dropped_files(window_, {dir_ + "/dark.ctc"}, Point{200, 200});
  EXPECT_TRUE(message_box_log().empty());
  // A tool table, a controller table and a program together: the controller
  // table, then the tool table, then the program (no work question: a work exists).
  deliver_dropped_files(window_, {dir_ + "/nc/default_mill.nc", dir_ + "/mine.ttl", dir_ + "/nc/default_mill.ctl"},
                        Point{200, 200});
  EXPECT_EQ(g_controller.path, dir_ + "/nc/default_mill.ctl");
  EXPECT_EQ(g_tool_table.path, dir_ + "/mine.ttl");
  EXPECT_EQ(g_nc_path, dir_ + "/nc/default_mill.nc");
  EXPECT_EQ(g_nc_selected, 1);
  EXPECT_EQ(g_file_given, 0);
  // A work file: loaded as the work.
  g_work_box = WorkBox{0, 0, 0, 3, 3, 3};
  command(CMD_DEFINE_WORK_2POINTS);
  deliver_dropped_files(window_, {dir_ + "/drop.dmf"}, Point{200, 200});
  EXPECT_EQ(g_work_grid.nx, 11);
  EXPECT_EQ(g_work_load_path, dir_ + "/drop.dmf");
  EXPECT_TRUE(g_basic_model_path.empty());  // only a work chosen in the dialog is
  // With Ctrl held it is the basic model instead.
  set_key_down(VK_CONTROL, true);
  g_work_load_path.clear();
  deliver_dropped_files(window_, {dir_ + "/drop.dmf"}, Point{200, 200});
  set_key_down(VK_CONTROL, false);
  EXPECT_EQ(g_basic_model_path, dir_ + "/drop.dmf");
  EXPECT_TRUE(g_work_load_path.empty());
}

TEST_F(WindowCommandsTest, WorkAndProgramDroppedTogetherAskNothing) {
  g_work_box = WorkBox{0, 0, -5, 10, 10, 0};
  g_settings.define.pitch_work = 1.0;
  command(CMD_DEFINE_WORK_2POINTS);
  g_work_save_path = "both.dmf";
  command(CMD_SAVE_WORK, 1);
  reset_work_grid();
  deliver_dropped_files(window_, {dir_ + "/nc/default_mill.nc", dir_ + "/both.dmf"}, Point{200, 200});
  EXPECT_EQ(g_nc_path, dir_ + "/nc/default_mill.nc");
  EXPECT_EQ(g_work_grid.nx, 11);
  EXPECT_TRUE(message_box_log().empty());
  EXPECT_EQ(g_work_dropped, 0);
}

TEST_F(WindowCommandsTest, BadDropsAreRefusedWithAMessage) {
  select_sample_program();
  const std::string program = g_nc_path, tools = g_tool_table.path;
  const float diameter = g_tool_table.tools[1].diameter;
  ASSERT_EQ(mkdir("folder.nc", 0755), 0);
  write_file("photo.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11));
  write_file("junk.ttl", std::string("MAGAZINE 1\0\0\0\x01\x02", 15));
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"folder.nc", "A folder cannot be opened"},
               {"photo.jpg", "The file is not NC data"},
               {"junk.ttl", "The file is not a table"}};
  g_language_english = 1;
  for (const Case& c : cases) {
    clear_message_box_log();
    deliver_dropped_files(window_, {dir_ + "/" + c.name}, Point{200, 200});
    EXPECT_EQ(boxes_with(c.message), 1) << c.name;
    EXPECT_EQ(g_nc_path, program) << c.name;
    EXPECT_EQ(g_tool_table.path, tools) << c.name;
    EXPECT_EQ(g_tool_table.tools[1].diameter, diameter) << c.name;
  }
  g_language_english = 0;
}

TEST_F(WindowCommandsTest, CtrlDropWithoutAWorkDoesNothing) {
  write_file("m.dmf", "x");
  set_key_down(VK_CONTROL, true);
  deliver_dropped_files(window_, {dir_ + "/m.dmf"}, Point{200, 200});
  set_key_down(VK_CONTROL, false);
  EXPECT_TRUE(g_basic_model_path.empty());
  EXPECT_FALSE(g_work_grid.allocated);
  EXPECT_TRUE(message_box_log().empty());
}

// ---------------------------------------------------------------- the watcher

// Rewrites a file so that its time surely moves on.
void rewrite(const std::string& path, const std::string& text) {
  const int64_t before = get_file_time_ns(path.c_str());
  write_file(path, text);
  for (int i = 0; i < 200 && get_file_time_ns(path.c_str()) == before; ++i) {
    usleep(2000);
    write_file(path, text);
  }
}

TEST_F(WindowCommandsTest, WatcherTakesAChangedTableOnceItHeldStill) {
  set_clock_source_for_test(fake_clock);
  g_language_english = 1;
  const std::string ttl = g_tool_table.path;
  const std::string text = read_all(ttl);
  const float diameter = g_tool_table.tools[1].diameter;
  // Half a table: the writer is still at it when the watcher looks.
  std::string changed = text;
  const size_t at = changed.find(std::to_string(static_cast<int>(diameter)));
  ASSERT_NE(at, std::string::npos);
  rewrite(ttl, text.substr(0, text.size() / 3));
  reload_changed_tables(window_);
  EXPECT_EQ(boxes_with("TTL-file has been update"), 0);
  EXPECT_TRUE(has_timer(window_, TIMER_TABLE_WATCH));
  EXPECT_EQ(g_tool_table.tools[1].diameter, diameter);
  // It goes on writing: the next look sees another size and waits again.
  changed.replace(at, std::to_string(static_cast<int>(diameter)).size(), "7");
  rewrite(ttl, changed);
  reload_changed_tables(window_);
  EXPECT_EQ(boxes_with("TTL-file has been update"), 0);
  // Held still until the watcher's tick: read once, the whole new table.
  g_fake_now += TABLE_WATCH_PERIOD_MS + 10;
  run_modal_pass(nullptr);
  EXPECT_EQ(boxes_with("TTL-file has been update"), 1);
  EXPECT_FLOAT_EQ(g_tool_table.tools[1].diameter, 7.0f);
  EXPECT_FALSE(has_timer(window_, TIMER_TABLE_WATCH));
  reload_changed_tables(window_);
  reload_changed_tables(window_);
  EXPECT_EQ(boxes_with("TTL-file has been update"), 1);
  g_language_english = 0;
}

TEST_F(WindowCommandsTest, WatcherKeepsTheTableInForceWhenTheNewOneIsGarbage) {
  g_language_english = 1;
  const std::string ctl = g_controller.path;
  const std::string name = g_controller.name;
  rewrite(ctl, std::string("\0\0\0garbage\0", 11));
  for (int i = 0; i < 4; ++i) reload_changed_tables(window_);
  EXPECT_EQ(message_box_log().size(), 1u);  // only why it was not taken
  EXPECT_EQ(boxes_with("The file is not a table"), 1);
  EXPECT_EQ(g_controller.name, name);
  EXPECT_EQ(g_controller.path, ctl);
  // A missing table is told once, then no longer watched.
  clear_message_box_log();
  std::remove(g_machine.path.c_str());
  g_machine.status = -1;
  reload_changed_tables(window_);
  reload_changed_tables(window_);
  EXPECT_EQ(boxes_with("The MTL-file is not found."), 1);
  g_language_english = 0;
}

TEST_F(WindowCommandsTest, WatcherSleepsOutsideTheStartUpFolder) {
  const std::string ttl = g_tool_table.path;
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  ASSERT_EQ(chdir("elsewhere"), 0);
  rewrite(ttl, read_all(ttl) + "\n");
  reload_changed_tables(window_);
  reload_changed_tables(window_);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_TRUE(message_box_log().empty());
}

}  // namespace
