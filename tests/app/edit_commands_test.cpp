// The work edit, paint and output commands: batch edit jobs end to end
// through win_main (compared with the grid operation called directly), the
// interactive handlers through scripted dialogs, refused input, printing
// into a PDF and saving the view as an image.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "samples_folder.h"
#include "app/batch_log.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/edit_commands.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/startup.h"
#include "app/sounds.h"
#include "platform/sound.h"
#include "app/dialogs/paint_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/work_dialogs.h"
#include "platform/menu.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "app/work_commands.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/dialog.h"
#include "platform/dialog_common.h"
#include "platform/message_box.h"
#include "platform/print.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class EditCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_edit", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    // Attributes are kept in the files, so that paint edits show in them.
    std::string ini = read_all("voxmil.ini");
    ini = std::regex_replace(ini, std::regex("SAVE_LEVEL=1"), "SAVE_LEVEL=2");
    write_all("voxmil.ini", ini);
    reset_all();
  }
  void TearDown() override {
    reset_all();
    samples_folder::leave(dir_, old_cwd_);
  }
  static void reset_all() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    reset_grid_edits();
    reset_grid_offset();
    reset_reference_models();
    reset_work_edit_commands();
    reset_print_service();
    clear_message_box_log();
    clear_dialog_scripts();
    clear_dialog_log();
    clear_common_dialogs();
    g_image_path.clear();
    g_nc_path.clear();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }
  // A shaped work on a 30 x 20 mm block: a sloped pocket, and every
  // seventh cell painted with a pen, saved with its attributes.
  void make_shaped_work(const std::string& name, int32_t size_x = 30, int32_t size_y = 20) {
    const std::string line = "-X6 -D(" + std::to_string(size_x) + "," + std::to_string(size_y) +
                             ",10,0,0,0) -O " + name + " nc/default_mill.nc";
    ASSERT_EQ(win_main(nullptr, line.c_str(), 1), 0);
    reset_all();
    ASSERT_EQ(load_dmf_work(name.c_str()), 1);
    WorkGrid& g = g_work_grid;
    for (int32_t r = 0; r < g.ny; ++r)
      for (int32_t c = 0; c < g.nx; ++c) {
        const size_t i = static_cast<size_t>(r) * g.nx + c;
        if (c > 3 && c < g.nx - 4 && r > 3 && r < g.ny - 4) g.z[i] = static_cast<float>(g.top_z - 1 - 0.25 * c);
        if (i % 7 == 0) g.attr[i] = static_cast<uint8_t>(((i % 8) << 1) | (i % 2));
      }
    g.state = WORK_SHAPED;
    g_settings.dmf_data.save_level = 2;
    ASSERT_EQ(save_dmf(name.c_str()), 1);
    reset_all();
  }
  // The file a job leaves, and the same edit done directly on the loaded
  // work (the job's settings still in force) saved next to it.
  std::pair<std::string, std::string> job_and_direct(const std::string& options,
                                                     const std::function<void()>& edit) {
    const std::string line = "-D a.dmf " + options + " -O b.dmf";
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0) << line;
    std::string job = read_all("b.dmf");
    free_work_grids();
    g_work_grid = WorkGrid{};
    EXPECT_EQ(load_dmf_work("a.dmf"), 1);
    edit();
    EXPECT_EQ(save_dmf("c.dmf"), 1);
    return {job, read_all("c.dmf")};
  }
  std::string dir_;
  std::string old_cwd_;
};

TEST_F(EditCommandsTest, BatchEditJobsEditAsTheGridOperationsDo) {
  make_shaped_work("a.dmf");
  const std::string input = read_all("a.dmf");
  reset_all();

  struct Case {
    const char* options;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"-XR1", [] { g_rotate_case = 1; run_rotate_command(); }},
      {"-XR3", [] { g_rotate_case = 3; run_rotate_command(); }},
      {"-XR4", [] { g_rotate_case = 4; run_rotate_command(); }},
      {"-XMS(5,-3,2)",
       [] {
         g_move_mode = 1;
         g_move_delta[0] = 5, g_move_delta[1] = -3, g_move_delta[2] = 2;
         save_work_backup();
         move_work();
       }},
      {"-XON 1.5",
       [] {
         apply_offset_code(1);
         g_settings.define.offset_value = 1.5f;
         run_offset_command();
       }},
      {"-XPP", [] { for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.attr[i] |= CELL_PAINT; }},
      {"-XPC", [] { for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.attr[i] &= ~CELL_PAINT; }},
      {"-XP3C",
       [] {
         for (size_t i = 0; i < g_work_grid.cell_count; ++i)
           if (((g_work_grid.attr[i] >> 1) & 7) == 3) g_work_grid.attr[i] &= 0xF1;
       }},
  };
  for (const Case& c : cases) {
    auto [job, direct] = job_and_direct(c.options, c.edit);
    ASSERT_FALSE(job.empty()) << c.options;
    EXPECT_NE(job, input) << c.options;
    EXPECT_EQ(job, direct) << c.options;
    reset_all();
  }
}

TEST_F(EditCommandsTest, BatchRotationByAQuarterSwapsTheSidesWithoutReallocating) {
  make_shaped_work("a.dmf");
  ASSERT_EQ(win_main(nullptr, "-D a.dmf -XR1 -XPP -O b.dmf", 1), 0);
  // Only the rotation is carried out: no paint in the file.
  ASSERT_EQ(load_dmf_work("a.dmf"), 1);
  const int32_t nx = g_work_grid.nx, ny = g_work_grid.ny;
  ASSERT_NE(nx, ny);
  free_work_grids();
  g_work_grid = WorkGrid{};
  ASSERT_EQ(load_dmf_work("b.dmf"), 1);
  EXPECT_EQ(g_work_grid.nx, ny);
  EXPECT_EQ(g_work_grid.ny, nx);
  size_t painted = 0;
  for (size_t i = 0; i < g_work_grid.cell_count; ++i) painted += g_work_grid.attr[i] & CELL_PAINT;
  EXPECT_LT(painted, g_work_grid.cell_count / 2);
}

TEST_F(EditCommandsTest, MergeJobTakesTheHigherOrLowerSurface) {
  make_shaped_work("a.dmf");
  // The merge model: the uncut block of the same lattice.
  ASSERT_EQ(win_main(nullptr, "-X6 -D(30,20,10,0,0,0) -O block.dmf nc/default_mill.nc", 1), 0);
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-D a.dmf -XAH block.dmf -O high.dmf", 1), 0);
  EXPECT_NE(read_all("high.dmf"), read_all("a.dmf"));  // higher wins: the pocket is filled
  reset_all();
  ASSERT_EQ(win_main(nullptr, "-D a.dmf -XAL block.dmf -O low.dmf", 1), 0);
  EXPECT_EQ(read_all("low.dmf"), read_all("a.dmf"));  // lower wins: the cut work stays
  reset_all();
  auto [job, direct] = job_and_direct("-XAH a.dmf", [] {
    g_merge_model_path = "a.dmf";
    g_merge_direction = 1;
    run_merge_command(nullptr);
  });
  EXPECT_EQ(job, direct);
}

// Bad merge input: a truncated file, one longer than its header says and a
// missing one fail the edit step (exit code 4, nothing saved over the
// output) with the reason in the batch log; the work file stays as it was.
TEST_F(EditCommandsTest, BadMergeModelLeavesTheWorkUnchanged) {
  make_shaped_work("a.dmf");
  const std::string a = read_all("a.dmf");
  write_all("cut.dmf", a.substr(0, a.size() / 2));
  write_all("long.dmf", a + std::string(1000, '\x7f'));
  for (const char* model : {"cut.dmf", "long.dmf", "missing.dmf"}) {
    reset_all();
    std::remove("b.dmf");
    const std::string line = std::string("-D a.dmf -XAH ") + model + " -O b.dmf";
    ASSERT_EQ(win_main(nullptr, line.c_str(), 1), 4) << model;
    EXPECT_FALSE(std::filesystem::exists("b.dmf")) << model;
    EXPECT_EQ(read_all("a.dmf"), a) << model;
    // The reason is in the batch log.
    EXPECT_NE(read_all("voxmil.log"), "") << model;
    std::remove("voxmil.log");
  }
}

// The handlers at the window: a main window of our own, a shaped work
// loaded, dialogs answered by scripts (Enter unless a script says else).
class InteractiveEditTest : public EditCommandsTest {
 protected:
  void SetUp() override {
    EditCommandsTest::SetUp();
    make_shaped_work("a.dmf");
    g_batch_mode = 0;
    read_ini_settings();
    g_settings.define.progress_bar = 0;
    old_english_ = g_language_english;
    g_language_english = 1;
    read_tool_table();
    read_controller_table();
    read_machine_table();
    create_gdi_resources(nullptr);
    allocate_thread_buffers();
    register_main_window_class(nullptr);
    ASSERT_EQ(create_main_window(nullptr, SW_SHOWNORMAL), 1);
    window_ = g_main_window;
    ASSERT_EQ(load_dmf_work("a.dmf"), 1);
    g_work_grid.state = WORK_SHAPED;
    update_view_rotation();
    set_view_centre_to_model_middle();
    fit_view_to_window();
    update_display_stride(1);
    project_grid();
    redraw_full_view(window_);
    input_ = read_all("a.dmf");
  }
  void TearDown() override {
    free_thread_buffers();
    delete_gdi_resources();
    free_work_grids();
    free_basic_grid();
    g_language_english = old_english_;
    EditCommandsTest::TearDown();
  }
  LResult command(uint32_t id) { return send_message(window_, WM_COMMAND, id, 0); }
  std::string saved_work() {
    EXPECT_EQ(save_dmf("now.dmf"), 1);
    return read_all("now.dmf");
  }
  static void cancel(int template_id) {
    set_dialog_script(template_id, [](DialogDriver& d) { d.press_cancel(); });
  }
  std::string last_box() const { return message_box_log().empty() ? "" : message_box_log().back().text; }
  WindowHandle window_ = nullptr;
  std::string input_;
  int old_english_ = 0;
};

TEST_F(InteractiveEditTest, CancelledDialogsChangeNothing) {
  const std::pair<uint32_t, int> cases[] = {
      {CMD_ROTATE_MIRROR_WORK, IDD_ROTATION_MIRROR}, {CMD_MOVE_WORK, IDD_MOVE_WORK},
      {CMD_OFFSET_WORK, IDD_WORK_OFFSET},            {CMD_XYZ_CUT, IDD_XYZ_CUT},
      {CMD_THIN_WORK, IDD_THIN},                     {CMD_CLEAR_PEN_COLOR, IDD_CLEAR_PENKI},
      {CMD_EMPHASIS_PEN, IDD_EMPHASIS_PEN},          {CMD_DIFFERENCE_PENKI, IDD_DIFFERENCE_PENKI},
  };
  for (const auto& [id, dialog] : cases) {
    cancel(dialog);
    clear_dialog_log();
    command(id);
    ASSERT_EQ(dialog_log().size(), 1u) << id;
    EXPECT_EQ(dialog_log()[0].template_id, dialog);
    EXPECT_EQ(saved_work(), input_) << id;
  }
}

TEST_F(InteractiveEditTest, RotationByAQuarterSwapsSidesAndDropsTheBasicModel) {
  g_basic_model_path = "a.dmf";
  enable_menu_item(g_main_menu, CMD_DIFFERENCE_PENKI, MF_ENABLED);
  const int32_t nx = g_work_grid.nx, ny = g_work_grid.ny;
  g_rotate_case = ROTATE_PLUS_90;
  command(CMD_ROTATE_MIRROR_WORK);
  EXPECT_EQ(g_work_grid.nx, ny);
  EXPECT_EQ(g_work_grid.ny, nx);
  EXPECT_TRUE(g_basic_model_path.empty());
  EXPECT_TRUE(get_menu_state(g_main_menu, CMD_DIFFERENCE_PENKI, MF_BYCOMMAND) & MF_GRAYED);
  // "C" gives back the work as it was.
  swap_work_backup();
  complete_work_resize(0);
  g_work_grid.state = WORK_SHAPED;
  EXPECT_EQ(saved_work(), input_);
}

TEST_F(InteractiveEditTest, MoveLeavesABackupEqualToTheMovedWork) {
  g_move_mode = 1;
  g_move_delta[0] = 4, g_move_delta[1] = 0, g_move_delta[2] = -1;
  const double x0 = g_work_grid.origin_x;
  command(CMD_MOVE_WORK);
  EXPECT_DOUBLE_EQ(g_work_grid.origin_x, x0 + 4);
  const std::string moved = saved_work();
  EXPECT_NE(moved, input_);
  swap_work_backup();
  EXPECT_EQ(saved_work(), moved);
  // A move out of the coordinates a work can have is refused.
  clear_message_box_log();
  g_move_delta[0] = 1e300;
  command(CMD_MOVE_WORK);
  EXPECT_EQ(last_box(), "The work cannot be moved there.");
  EXPECT_EQ(saved_work(), moved);
}

TEST_F(InteractiveEditTest, OffsetOfZeroOrLargerThanTheWorkDoesNothing) {
  g_settings.define.offset_value = 0;
  command(CMD_OFFSET_WORK);
  EXPECT_EQ(saved_work(), input_);
  g_settings.define.offset_value = 500;
  apply_offset_code(1);
  command(CMD_OFFSET_WORK);
  EXPECT_EQ(last_box(), "The offset is larger than the work.");
  EXPECT_EQ(saved_work(), input_);
  g_settings.define.offset_value = 1;
  command(CMD_OFFSET_WORK);
  EXPECT_NE(saved_work(), input_);
}

TEST_F(InteractiveEditTest, XyzCutCropsClipsOrRefuses) {
  const WorkGrid& g = g_work_grid;
  // The extents as they stand: nothing changes.
  command(CMD_XYZ_CUT);
  EXPECT_EQ(saved_work(), input_);
  // A rectangle beside the work.
  set_dialog_script(IDD_XYZ_CUT, [&](DialogDriver& d) {
    g_crop_box[0] = g.max_x + 5, g_crop_box[1] = g.origin_y, g_crop_box[2] = g.max_x + 20, g_crop_box[3] = g.max_y;
    d.press_ok();
  });
  command(CMD_XYZ_CUT);
  EXPECT_EQ(last_box(), "The cut area is outside the work.");
  EXPECT_EQ(saved_work(), input_);
  // A crop inside.
  const int32_t nx = g.nx;
  set_dialog_script(IDD_XYZ_CUT, [&](DialogDriver& d) {
    g_crop_box[0] = g.origin_x + 5, g_crop_box[1] = g.origin_y, g_crop_box[2] = g.max_x, g_crop_box[3] = g.max_y;
    d.press_ok();
  });
  command(CMD_XYZ_CUT);
  EXPECT_EQ(g.nx, nx - 5);
  // A clip of the top.
  const double top = g.top_z;
  set_dialog_script(IDD_XYZ_CUT, [&](DialogDriver& d) {
    d.set_text(1014, std::to_string(top - 2));
    d.press_ok();
  });
  command(CMD_XYZ_CUT);
  EXPECT_NEAR(g.top_z, top - 2, 1e-4);
  // Limits that leave no height between them are refused.
  const std::string clipped = saved_work();
  set_dialog_script(IDD_XYZ_CUT, [&](DialogDriver& d) {
    d.set_text(1014, std::to_string(g.bottom_z + 1));
    d.set_text(1019, std::to_string(g.bottom_z + 2));
    d.press_ok();
  });
  command(CMD_XYZ_CUT);
  EXPECT_EQ(last_box(), "The cut leaves nothing of the work.");
  EXPECT_EQ(saved_work(), clipped);
}

TEST_F(InteractiveEditTest, ThinningCoarsensTheLattice) {
  g_settings.define.thin.count = 2;
  const double pitch = g_work_grid.pitch;
  command(CMD_THIN_WORK);
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 2 * pitch);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, 2 * pitch);
  EXPECT_EQ(g_work_grid.state, WORK_SHAPED);
}

TEST_F(InteractiveEditTest, PaintPeelAndEmphasis) {
  WorkGrid& g = g_work_grid;
  std::vector<uint8_t> before(g.attr, g.attr + g.cell_count);
  command(CMD_PAINT_ALL);
  EXPECT_EQ(g_paint_state, 1);
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_EQ(g.attr[i], before[i] | CELL_PAINT);
  command(CMD_REMOVE_PAINT);
  EXPECT_EQ(g_paint_state, 0);
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_EQ(g.attr[i], before[i] & ~CELL_PAINT);
  // Peeling every pen keeps the paint mark and the cut direction.
  for (size_t i = 0; i < g.cell_count; ++i) g.attr[i] = static_cast<uint8_t>(i);
  set_dialog_script(IDD_CLEAR_PENKI, [](DialogDriver& d) { d.click(1024); });  // "all pens"
  command(CMD_CLEAR_PEN_COLOR);
  EXPECT_EQ(g_pen_to_clear, 8);
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_EQ(g.attr[i], static_cast<uint8_t>(i) & 0xF1);
  // Widening pen 2 by two pitches reaches the cells beside a marked one.
  std::fill(g.attr, g.attr + g.cell_count, 0);
  const size_t mid = static_cast<size_t>(g.ny / 2) * g.nx + g.nx / 2;
  g.attr[mid] = 2 << 1;
  g_emphasis_pen = 2;
  g_emphasis_width = 2 * g.pitch;
  command(CMD_EMPHASIS_PEN);
  EXPECT_EQ((g.attr[mid + 1] >> 1) & 7, 2);
  // With no work, painting does nothing.
  g.state = WORK_NONE;
  std::fill(g.attr, g.attr + g.cell_count, 0);
  command(CMD_PAINT_ALL);
  EXPECT_EQ(std::count(g.attr, g.attr + g.cell_count, 0), static_cast<long>(g.cell_count));
}

TEST_F(InteractiveEditTest, BasicModelThenDifferencePaint) {
  // The basic model: the work as it is; then the work is lowered in one cell.
  set_file_dialog_responder([](const FileDialogRequest&) { return FileDialogAnswer{true, "a.dmf", 0}; });
  g_settings.dmf_data.basic_model_set = 1;
  command(CMD_SET_BASIC_MODEL);
  EXPECT_EQ(g_basic_model_path.find("a.dmf") != std::string::npos, true);
  ASSERT_NE(g_basic_grid, nullptr);
  EXPECT_EQ(g_settings.dmf_data.basic_model_set, 0);
  EXPECT_FALSE(get_menu_state(g_main_menu, CMD_DIFFERENCE_PENKI, MF_BYCOMMAND) & MF_GRAYED);
  WorkGrid& g = g_work_grid;
  std::fill(g.attr, g.attr + g.cell_count, 0);
  const size_t cell = static_cast<size_t>(g.ny / 2) * g.nx + 2;
  g.z[cell] += 3;
  g_settings.define.difference.area = 1;
  g_settings.define.difference.direction = 0;
  command(CMD_DIFFERENCE_PENKI);
  EXPECT_EQ(std::count_if(g.attr, g.attr + g.cell_count, [](uint8_t a) { return a != 0; }), 1);
  EXPECT_NE(g.attr[cell], 0);
}

TEST_F(InteractiveEditTest, TruncatedBasicModelIsRefusedWithAMessage) {
  write_all("cut.dmf", input_.substr(0, input_.size() / 3));
  set_file_dialog_responder([](const FileDialogRequest&) { return FileDialogAnswer{true, "cut.dmf", 0}; });
  enable_menu_item(g_main_menu, CMD_DIFFERENCE_PENKI, MF_GRAYED);
  command(CMD_SET_BASIC_MODEL);
  EXPECT_EQ(g_basic_grid, nullptr);
  EXPECT_FALSE(message_box_log().empty());
  EXPECT_TRUE(get_menu_state(g_main_menu, CMD_DIFFERENCE_PENKI, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(saved_work(), input_);
}

TEST_F(InteractiveEditTest, MergeTakesTheChosenModelsHigherCells) {
  WorkGrid& g = g_work_grid;
  const size_t cell = static_cast<size_t>(g.ny / 2) * g.nx + g.nx / 2;
  const float z = g.z[cell];
  g.z[cell] = z + 2;
  ASSERT_EQ(save_dmf("high.dmf"), 1);
  g.z[cell] = z;
  set_file_dialog_responder([](const FileDialogRequest& r) {
    EXPECT_FALSE(r.save);
    return FileDialogAnswer{true, "high.dmf", 0};
  });
  g_merge_direction = 1;
  clear_dialog_log();
  command(CMD_MERGE_WORK);
  ASSERT_EQ(dialog_log().size(), 1u);
  EXPECT_EQ(dialog_log()[0].template_id, IDD_MERGE_WORK);
  EXPECT_FLOAT_EQ(g.z[cell], z + 2);
  EXPECT_EQ(g_merge_grid, nullptr);
  EXPECT_EQ(g_loading_merge_model, 0);
  // "C" gives back the work before the merge.
  swap_work_backup();
  EXPECT_EQ(saved_work(), input_);
}

// Each paint and shape command plays its sound over a shaped work as a loop
// stopped by its closing sound (offset, paint), or synchronously (XYZ cut).
TEST_F(InteractiveEditTest, CommandsPlayTheirSounds) {
  sound_select_backend(SOUND_BACKEND_RECORD);
  g_settings.define.sound = 1;
  reset_sounds();
  switch_sounds(1);
  ASSERT_FALSE(g_sound_hake.bytes.empty());
  struct Want {
    SoundEventKind kind;
    SoundForm form;
    const SoundImage* image;
  };
  const double top = g_work_grid.top_z;
  struct Case {
    uint32_t id;
    std::function<void()> before;
    std::vector<Want> want;
  } cases[] = {
      {CMD_PAINT_ALL, [] {},
       {{SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_hake}, {SOUND_EVENT_STOP, SOUND_SYNC, nullptr},
        {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_kanoku}}},
      {CMD_REMOVE_PAINT, [] {},
       {{SOUND_EVENT_PLAY, SOUND_SYNC, &g_sound_hera1}, {SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_hera2},
        {SOUND_EVENT_STOP, SOUND_SYNC, nullptr}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_heraoku}}},
      {CMD_OFFSET_WORK, [] { g_settings.define.offset_value = -0.5f; apply_offset_code(1); },
       {{SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_grinder2}, {SOUND_EVENT_STOP, SOUND_SYNC, nullptr},
        {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_grindoff}}},
      {CMD_XYZ_CUT,
       [&] {
         set_dialog_script(IDD_XYZ_CUT, [&](DialogDriver& d) {
           d.set_text(1014, std::to_string(top - 3));
           d.press_ok();
         });
       },
       {{SOUND_EVENT_PLAY, SOUND_SYNC, &g_sound_grinder2}, {SOUND_EVENT_STOP, SOUND_SYNC, nullptr},
        {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_grindoff}}},
  };
  for (Case& c : cases) {
    c.before();
    sound_clear_recorded_events();
    command(c.id);
    const auto& e = sound_recorded_events();
    ASSERT_EQ(e.size(), c.want.size()) << c.id;
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].kind, c.want[i].kind) << c.id << " " << i;
      if (e[i].kind != SOUND_EVENT_PLAY) continue;
      EXPECT_EQ(e[i].form, c.want[i].form) << c.id << " " << i;
      EXPECT_EQ(e[i].wave, c.want[i].image->bytes.data()) << c.id << " " << i;
    }
  }
  // The XYZ cut that changes nothing plays nothing.
  clear_dialog_scripts();
  sound_clear_recorded_events();
  command(CMD_XYZ_CUT);
  EXPECT_TRUE(sound_recorded_events().empty());
  sound_clear_recorded_events();
  reset_sounds();
  sound_select_backend(SOUND_BACKEND_AUTO);
}

TEST_F(InteractiveEditTest, CuttingVolumeShowsItsDialog) {
  clear_dialog_log();
  command(CMD_CUTTING_VOLUME);
  ASSERT_EQ(dialog_log().size(), 1u);
  EXPECT_EQ(dialog_log()[0].template_id, IDD_CUTTING_VOLUME);
}

// The pages of a PDF of our writer: the count and each page's image.
// A page's image and where it lies on the page (in points, the page's
// origin at its bottom-left corner as PDF has it).
struct PdfPage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  double place_width = 0, place_height = 0, place_x = -1, place_y = -1;
  double page_width = 0, page_height = 0;
};
std::vector<PdfPage> read_pdf_pages(const std::string& pdf) {
  std::vector<PdfPage> pages;
  size_t at = 0;
  struct Place {
    double w = 0, h = 0, x = -1, y = -1;
  };
  std::vector<Place> places;
  while ((at = pdf.find("\nq ", at)) != std::string::npos) {
    Place p;
    double b = 1, c = 1;
    EXPECT_EQ(std::sscanf(pdf.c_str() + at + 3, "%lf %lf %lf %lf %lf %lf cm", &p.w, &b, &c, &p.h, &p.x, &p.y), 6);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    places.push_back(p);
    at += 3;
  }
  std::vector<std::pair<double, double>> boxes;
  for (at = 0; (at = pdf.find("/MediaBox [0 0 ", at)) != std::string::npos; ++at) {
    double w = 0, h = 0;
    std::sscanf(pdf.c_str() + at, "/MediaBox [0 0 %lf %lf]", &w, &h);
    boxes.emplace_back(w, h);
  }
  at = 0;
  while ((at = pdf.find("/Subtype /Image", at)) != std::string::npos) {
    PdfPage p;
    std::sscanf(pdf.c_str() + pdf.find("/Width", at), "/Width %d /Height %d", &p.width, &p.height);
    size_t length = std::strtoul(pdf.c_str() + pdf.find("/Length", at) + 8, nullptr, 10);
    size_t data = pdf.find("stream\n", at) + 7;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    uLongf size = p.rgb.size();
    EXPECT_EQ(uncompress(p.rgb.data(), &size, reinterpret_cast<const Bytef*>(pdf.data() + data), length), Z_OK);
    if (pages.size() < places.size()) {
      const Place& place = places[pages.size()];
      p.place_width = place.w;
      p.place_height = place.h;
      p.place_x = place.x;
      p.place_y = place.y;
    }
    if (pages.size() < boxes.size()) std::tie(p.page_width, p.page_height) = boxes[pages.size()];
    pages.push_back(std::move(p));
    at = data + length;
  }
  return pages;
}

int count_pages(const std::string& pdf) {
  int n = 0;
  for (size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST_F(InteractiveEditTest, PrintingWritesOnePagePerCopyWithTheViewScaled) {
  set_headless_printer(192, 144, true);  // twice and one and a half times the screen's resolution
  std::vector<PrinterSetup> seen;
  set_print_dialog_responder([&](PrinterSetup& s) {
    seen.push_back(s);
    s.copies = 2;
    s.output_file = "out.pdf";
    return true;
  });
  command(CMD_PRINT);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].landscape);  // the first set-up is landscape
  const std::string pdf = read_all("out.pdf");
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(count_pages(pdf), 2);
  const std::vector<PdfPage> pages = read_pdf_pages(pdf);
  ASSERT_EQ(pages.size(), 2u);
  const Rect v = g_view_target.view_rect;
  const int w = v.right - v.left, h = v.bottom - v.top;
  ASSERT_EQ(pages[0].width, w);
  ASSERT_EQ(pages[0].height, h);
  // trunc(w * 2) by trunc(h * 1.5) device pixels at 192 by 144 dpi, in
  // points, at the top-left corner of a landscape A4 page; every copy alike.
  for (const PdfPage& page : pages) {
    EXPECT_NEAR(page.page_width, 842, 1);
    EXPECT_NEAR(page.page_height, 595, 1);
    EXPECT_NEAR(page.place_width, 2.0 * w * 72 / 192, 0.01);
    EXPECT_NEAR(page.place_height, std::trunc(1.5 * h) * 72 / 144, 0.01);
    EXPECT_NEAR(page.place_x, 0, 0.01);
    EXPECT_NEAR(page.place_y + page.place_height, page.page_height, 0.01);
  }
  // The view's pixels, as the off-screen image holds them.
  int differing = 0, coloured = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t px = g_view_target.surface.row(v.top + y)[v.left + x];
      const uint8_t* rgb = &pages[1].rgb[(static_cast<size_t>(y) * w + x) * 3];
      differing += rgb[0] != ((px >> 16) & 0xFF) || rgb[1] != ((px >> 8) & 0xFF) || rgb[2] != (px & 0xFF);
      coloured += px != g_view_target.surface.row(v.top)[v.left];
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(coloured, w * h / 20);  // the work is in the picture
  // The set-up is kept: the next print starts from the user's choices.
  command(CMD_PRINT);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].copies, 2);
  EXPECT_EQ(seen[1].output_file, "out.pdf");
}

TEST_F(InteractiveEditTest, PrintRefusalsAndCancel) {
  set_print_dialog_responder([](PrinterSetup&) { return false; });
  command(CMD_PRINT);
  EXPECT_EQ(print_dialog_count(), 1);
  EXPECT_TRUE(message_box_log().empty());
  set_headless_printer(300, 300, false);
  set_print_dialog_responder([](PrinterSetup& s) {
    s.output_file = "none.pdf";
    return true;
  });
  command(CMD_PRINT);
  EXPECT_EQ(last_box(), "Cannot Print Raster Images");
  struct stat st;
  EXPECT_NE(stat("none.pdf", &st), 0);
}

struct ViewFacts {
  ViewState view;
  Rect rect;
  std::vector<uint32_t> pixels;
  int32_t stride, column_nodes, row_nodes;
  GridRange range;
  int32_t rendered_stride;
  static ViewFacts now() {
    return {g_view, g_view_target.view_rect, g_view_target.surface.pixels, g_display_lattice.stride,
            g_display_lattice.column_nodes, g_display_lattice.row_nodes, g_drawn_range, g_rendered_stride};
  }
  bool operator==(const ViewFacts& o) const {
    return std::memcmp(&view, &o.view, sizeof view) == 0 && std::memcmp(&rect, &o.rect, sizeof rect) == 0 &&
           pixels == o.pixels && stride == o.stride && column_nodes == o.column_nodes && row_nodes == o.row_nodes &&
           std::memcmp(&range, &o.range, sizeof range) == 0 && rendered_stride == o.rendered_stride;
  }
};

std::pair<int, int> png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
           (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  return {be(16), be(20)};
}

TEST_F(InteractiveEditTest, JobImageLeavesTheViewExactlyAsItWas) {
  // The user has turned and zoomed the view.
  g_view.angle_a = 200;
  g_view.zoom *= 1.7;
  update_view_rotation();
  redraw_full_view(window_);
  const ViewFacts before = ViewFacts::now();
  g_command_line.image_path = "job.png";
  send_message(window_, WM_COMMAND, CMD_SAVE_IMAGE, 1);
  const Rect v = g_view_target.view_rect;
  EXPECT_EQ(png_size(read_all("job.png")), std::make_pair(v.right - v.left, v.bottom - v.top));
  EXPECT_TRUE(ViewFacts::now() == before);
}

TEST_F(InteractiveEditTest, SaveImageRendersAtFullDetailBeforeTheFileDialog) {
  g_settings.define.display_guidance = 2;  // DETAIL
  g_rendered_stride = 3;                   // the view shows a thinned-out image
  int32_t stride_at_dialog = -1;
  set_file_dialog_responder([&](const FileDialogRequest& r) {
    stride_at_dialog = g_rendered_stride;
    EXPECT_TRUE(r.save);
    return FileDialogAnswer{true, "view.png", 0};
  });
  command(CMD_SAVE_IMAGE);
  EXPECT_EQ(stride_at_dialog, 1);
  const Rect v = g_view_target.view_rect;
  EXPECT_EQ(png_size(read_all("view.png")), std::make_pair(v.right - v.left, v.bottom - v.top));
  EXPECT_NE(g_image_path.find("view.png"), std::string::npos);
  // Cancelled: no file.
  set_file_dialog_responder(nullptr);
  g_image_path = "other.png";
  command(CMD_SAVE_IMAGE);
  struct stat st;
  EXPECT_NE(stat("other.png", &st), 0);
}

// A name typed without an ending gets the image filter's ending, as a saved
// work gets its filter's; a name with one, or a dot only in a folder, is kept.
TEST_F(InteractiveEditTest, SaveImageAppendsTheFilterEnding) {
  ASSERT_EQ(mkdir("shots.d", 0755), 0);
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {{"shot", "shot.PNG"}, {"mine.png", "mine.png"}, {"shots.d/view", "shots.d/view.PNG"}};
  for (const auto& c : cases) {
    const std::string typed = c.typed;
    set_file_dialog_responder([typed](const FileDialogRequest&) { return FileDialogAnswer{true, typed, 0}; });
    command(CMD_SAVE_IMAGE);
    const Rect v = g_view_target.view_rect;
    EXPECT_EQ(png_size(read_all(c.written)), std::make_pair(v.right - v.left, v.bottom - v.top)) << c.typed;
    EXPECT_EQ(g_image_path.substr(g_image_path.size() - std::strlen(c.written)), c.written);
  }
  struct stat st;
  EXPECT_NE(stat("shot", &st), 0);
  set_file_dialog_responder(nullptr);
}

// An image that cannot be written is said once, with the reason, and the
// file that stood there is kept.
TEST_F(InteractiveEditTest, UnwritableImageIsOneMessage) {
  ASSERT_EQ(mkdir("taken.png", 0755), 0);  // a folder of that name
  set_file_dialog_responder([](const FileDialogRequest&) { return FileDialogAnswer{true, "taken.png", 0}; });
  clear_message_box_log();
  command(CMD_SAVE_IMAGE);
  set_file_dialog_responder(nullptr);
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].text.rfind("The image could not be saved: ", 0), 0u) << message_box_log()[0].text;
  EXPECT_NE(message_box_log()[0].text.find("taken.png"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat("taken.png", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// -XD paints where the work differs from the basic model named with -K.
TEST_F(EditCommandsTest, BatchDifferencePaintMarksWhereTheWorkDiffers) {
  make_shaped_work("a.dmf");
  ASSERT_EQ(win_main(nullptr, "-X6 -D(30,20,10,0,0,0) -O block.dmf nc/default_mill.nc", 1), 0);
  reset_all();
  const std::string input = read_all("a.dmf");
  // The block is the basic model: the pocket is lower than it.
  auto [job, direct] = job_and_direct("-K block.dmf -XD-0.01", [] {
    g_loading_merge_model = 0;
    ASSERT_EQ(load_reference_model(nullptr, "block.dmf", &g_basic_grid), 1);
    std::vector<int32_t> flags(g_work_grid.cell_count);
    paint_differences(nullptr, flags.data());
    EXPECT_GT(std::count(flags.begin(), flags.end(), 1), 0);
  });
  EXPECT_NE(job, input);
  EXPECT_EQ(job, direct);
}

}  // namespace

namespace {

// A view wider or taller than the page at the printer's scale is printed
// whole: made smaller to the page, keeping its proportions, where a smaller
// view keeps the scale (above).
TEST_F(InteractiveEditTest, PrintingFitsALargeViewOnThePage) {
  struct Case {
    int window_w, window_h, dpi;
  } cases[] = {{1900, 1000, 300}, {1200, 1400, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window_w) + "x" + std::to_string(c.window_h));
    ASSERT_EQ(move_window(window_, 0, 0, c.window_w, c.window_h, true), 1);
    fit_view_to_window();
    project_grid();
    redraw_full_view(window_);
    set_headless_printer(c.dpi, c.dpi, true);
    std::filesystem::remove("fit.pdf");
    set_print_dialog_responder([](PrinterSetup& s) {
      s.output_file = "fit.pdf";
      return true;
    });
    command(CMD_PRINT);
    const std::vector<PdfPage> pages = read_pdf_pages(read_all("fit.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    const PdfPage& page = pages[0];
    const Rect v = g_view_target.view_rect;
    const double w = v.right - v.left, h = v.bottom - v.top;
    ASSERT_TRUE(w * 72 / 96 > page.page_width + 1 || h * 72 / 96 > page.page_height + 1)
        << "the view fits the page without a change";
    EXPECT_LE(page.place_width, page.page_width + 0.01);
    EXPECT_LE(page.place_height, page.page_height + 0.01);
    // One side fills the page, and the picture keeps the view's shape.
    EXPECT_TRUE(std::fabs(page.place_width - page.page_width) < 1 || std::fabs(page.place_height - page.page_height) < 1);
    EXPECT_NEAR(page.place_width / page.place_height, w / h, 0.01);
    EXPECT_EQ(page.width, static_cast<int>(w));
  }
}

}  // namespace
