// The Display, Options and Help commands: the state each one leaves and the
// menu's check and gray marks afterwards, and the dialogs they open.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "records/commands.h"
#include "view/mouse_view.h"
#include "app/dialogs/menu_dialogs.h"
#include "app/dialogs/offset_dialogs.h"
#include "app/dialogs/paint_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/keyboard.h"
#include "app/sounds.h"
#include "plugins/progress.h"
#include "records/check_modes.h"
#include "nc/plugin_tools.h"
#include "main_window_fixture.h"
#include "app/wiring.h"
#include "platform/gdi_window.h"
#include "view/status_panels.h"
#include "ncout/program_launch.h"
#include "tables/controller_table.h"
#include "view/colors.h"

namespace {

using app_fixture::g_main_paints;
using app_fixture::MainWindowTest;

// Adds a one-call way to choose a menu item in the window the base fixture provides. The tests
// then read the program's globals, the marks on its menu and the logs of dialogs and message
// boxes.
class ViewCommandsTest : public MainWindowTest {
 protected:
  // Sent, not posted, so the handler has finished when this returns and the tests can check its
  // results at once. What a handler itself posts still waits in the queue until pump().
  void command(uint32_t id) { send_message(window_, WM_COMMAND, make_wparam(id, 0), 0); }
};

// The pitch cell raised after the pitch dialog looks as the full redraw of
// the panels draws it (a text too wide for the cell in a smaller font), in
// both languages.
TEST_F(ViewCommandsTest, PitchCellAfterItsDialogIsDrawnAsInTheFullRedraw) {
  wire_program();
  for (int english : {1, 0}) {
    SCOPED_TRACE(english);
    g_language_english = english;
    g_settings.define.pitch_work = 0.5;
    const StatusRect& r = g_status_layout.work_value[0];
    auto cell_pixels = [&] {
      const Surface* s = get_window_surface(window_);
      std::vector<uint32_t> px;
      // The right and bottom edges lie outside the cell. The mask drops the top byte of each
      // pixel, so only the 24 colour bits are compared.
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) px.push_back(s->row(y)[x] & 0xFFFFFF);
      return px;
    };
    set_dialog_script(IDD_PITCH, [](DialogDriver& d) { d.press_ok(); });
    command(CMD_PITCH);
    set_dialog_script(IDD_PITCH, nullptr);
    // A copy of the pixels, taken before the full redraw paints over the same cell on the same
    // surface.
    const std::vector<uint32_t> raised = cell_pixels();
    begin_window_drawing(window_);
    draw_status_panels();
    end_window_drawing(window_);
    EXPECT_EQ(raised, cell_pixels());
  }
  g_language_english = 0;
}

TEST_F(ViewCommandsTest, TogglesFlipTheirSettingAndItsCheckMark) {
  struct Case {
    uint32_t id;
    int32_t* flag;
  };
  const Case cases[] = {
      {CMD_PATH_START, &g_path_start},
      {CMD_PATH_RESULT, &g_path_result},
      {CMD_CONSTRUCTION_POINT, &g_construction_point},
      {CMD_BOUNDARY_BOX, &g_boundary_box},
      {CMD_MESH_MODE, &g_mesh_mode},
      {CMD_OPTIMIZE_DRAWING, &g_optimize_drawing},
      {CMD_BASIC_AXIS, &g_basic_axis},
      {CMD_PROGRESS_BAR, &g_settings.define.progress_bar},
      {CMD_SOUND, &g_settings.define.sound},
  };
  for (const Case& c : cases) {
    // Two rounds take each flag through both directions whatever it starts as: 0 goes to 1 and
    // back to 0. A nonzero start such as 5 has to become 0 first and then 1.
    for (int round = 0; round < 2; ++round) {
      const int32_t before = *c.flag;
      command(c.id);
      EXPECT_EQ(*c.flag, before ? 0 : 1) << c.id;
      EXPECT_EQ(checked(c.id), *c.flag != 0) << c.id;
    }
  }
}

TEST_F(ViewCommandsTest, WithoutAWorkTheRedrawTogglesOnlyToggle) {
  command(CMD_MESH_MODE);
  command(CMD_OPTIMIZE_DRAWING);
  EXPECT_EQ(g_main_paints, 0);
  make_work();
  command(CMD_MESH_MODE);
  // Only one of the three commands so far has painted: the two sent before the work existed left
  // the count at 0. The count keeps running, so the same 1 further down means that command added
  // no paint.
  EXPECT_EQ(g_main_paints, 1);
  // Basic axes off shows the render again without rendering.
  g_basic_axis = 1;
  command(CMD_BASIC_AXIS);
  EXPECT_EQ(g_main_paints, 1);
}

TEST_F(ViewCommandsTest, ColourModesRebuildOnlyOnAChange) {
  make_work();
  g_color_mode = 0;
  update_menu_checks(g_main_menu);
  // Already in pen mode: nothing at all, not even the menu.
  check_menu_item(g_main_menu, CMD_COLOR_MODE_PEN, MF_UNCHECKED);
  // The mark was cleared by hand just before, so a handler that refreshed the menu would set it
  // again. Finding it still clear shows that the command stopped before touching anything.
  command(CMD_COLOR_MODE_PEN);
  EXPECT_FALSE(checked(CMD_COLOR_MODE_PEN));
  EXPECT_EQ(g_main_paints, 0);
  command(CMD_COLOR_MODE_CUT);
  EXPECT_EQ(g_color_mode, 1);
  EXPECT_TRUE(checked(CMD_COLOR_MODE_CUT));
  EXPECT_FALSE(checked(CMD_COLOR_MODE_PEN));
  EXPECT_TRUE(grayed(CMD_CLEAR_PEN_COLOR));
  // The brushes must be made anew from the up-cut colour when the mode changes; a handler that set
  // only g_color_mode would leave the old shades here.
  EXPECT_EQ(g_shade_brushes[100].color, shade_color(g_colors.up_cut_color, 0));
  EXPECT_EQ(g_main_paints, 1);
  command(CMD_COLOR_MODE_PEN);
  EXPECT_EQ(g_color_mode, 0);
  EXPECT_FALSE(grayed(CMD_CLEAR_PEN_COLOR));
}

TEST_F(ViewCommandsTest, DifferenceModes) {
  // Starts from the other mode so that the first command is a real change. The two items mark one
  // setting, 1 for always and 0 for temporary, so setting one mark has to clear the other.
  g_difference_mode = 0;
  command(CMD_DIFFERENCE_ALWAYS);
  EXPECT_EQ(g_difference_mode, 1);
  EXPECT_TRUE(checked(CMD_DIFFERENCE_ALWAYS));
  EXPECT_FALSE(checked(CMD_DIFFERENCE_TMP));
  EXPECT_EQ(g_main_paints, 0);  // no lines shown: only the mark
  command(CMD_DIFFERENCE_TMP);
  EXPECT_EQ(g_difference_mode, 0);
  EXPECT_TRUE(checked(CMD_DIFFERENCE_TMP));
}

TEST_F(ViewCommandsTest, StopCheckAndSaveLevels) {
  // The option is the distance of the id from CMD_STOP_NONE, so these ids must stay consecutive
  // and in the order of the option's values: the first gives 0, the next 1. The inner loop checks
  // that just the chosen item is marked.
  for (uint32_t id = CMD_STOP_NONE; id <= CMD_STOP_DEFINE; ++id) {
    command(id);
    EXPECT_EQ(g_controller.stop_option, static_cast<int32_t>(id - CMD_STOP_NONE));
    for (uint32_t other = CMD_STOP_NONE; other <= CMD_STOP_DEFINE; ++other) EXPECT_EQ(checked(other), other == id);
  }
  struct Case {
    uint32_t id;
    // A pointer to member lets one table serve the four fields of g_check_modes.
    int32_t CheckModes::*field;
    int32_t value;
  };
  // The values are spelled out because the same choice has a different number in each check: pause
  // is 2 for rapid, 4 for arbor and 3 for height and chip_w.
  const Case cases[] = {
      {CMD_RAPID_CHECK_PAUSE, &CheckModes::rapid, 2},   {CMD_RAPID_CHECK_OFF, &CheckModes::rapid, 0},
      {CMD_RAPID_CHECK_ABORT, &CheckModes::rapid, 1},   {CMD_ARBOR_CHECK_OUTPUT, &CheckModes::arbor, 1},
      {CMD_ARBOR_CHECK_CUT, &CheckModes::arbor, 2},     {CMD_ARBOR_CHECK_PAUSE, &CheckModes::arbor, 4},
      {CMD_ARBOR_CHECK_OFF, &CheckModes::arbor, 0},     {CMD_ARBOR_CHECK_ABORT, &CheckModes::arbor, 3},
      {CMD_HEIGHT_CHECK_OUTPUT, &CheckModes::height, 1}, {CMD_HEIGHT_CHECK_ABORT, &CheckModes::height, 2},
      {CMD_HEIGHT_CHECK_PAUSE, &CheckModes::height, 3}, {CMD_HEIGHT_CHECK_OFF, &CheckModes::height, 0},
      {CMD_CHIP_CHECK_OUTPUT, &CheckModes::chip_w, 1},  {CMD_CHIP_CHECK_ABORT, &CheckModes::chip_w, 2},
      {CMD_CHIP_CHECK_PAUSE, &CheckModes::chip_w, 3},   {CMD_CHIP_CHECK_OFF, &CheckModes::chip_w, 0},
  };
  for (const Case& c : cases) {
    command(c.id);
    EXPECT_EQ(g_check_modes.*c.field, c.value) << c.id;
    EXPECT_TRUE(checked(c.id)) << c.id;
  }
  // The table's last rows leave rapid at 1 and arbor at 3, their abort values, and the other two
  // off. The flag still falls to 0 when the chip check goes off, so an abort setting does not
  // raise it; pause does.
  command(CMD_CHIP_CHECK_PAUSE);
  EXPECT_EQ(g_stop_on_check, 1);
  command(CMD_CHIP_CHECK_OFF);
  EXPECT_EQ(g_stop_on_check, 0);
  for (uint32_t id = CMD_SAVE_LEVEL_1; id <= CMD_SAVE_LEVEL_3; ++id) {
    command(id);
    // Save levels count from 1, unlike the stop options, which count from 0: CMD_SAVE_LEVEL_1
    // gives 1 and CMD_SAVE_LEVEL_3 gives 3.
    EXPECT_EQ(g_settings.dmf_data.save_level, static_cast<int32_t>(id - CMD_SAVE_LEVEL_1 + 1));
    EXPECT_TRUE(checked(id));
  }
}

TEST_F(ViewCommandsTest, DataLevelsChooseTheLayersAndTheMouseMode) {
  struct Case {
    uint32_t id;
    int32_t backup, search;
    bool rotate;  // the NC-search mouse mode falls back to view rotation
  };
  const Case cases[] = {{CMD_DATA_LEVEL_1, 1, 1, false},
                        {CMD_DATA_LEVEL_2, 1, 0, true},
                        {CMD_DATA_LEVEL_3, 0, 1, false},
                        {CMD_DATA_LEVEL_4, 0, 0, true}};
  for (const Case& c : cases) {
    // Set again for each row, because a level without NC search moves the mouse to view rotation.
    // Without this, level 3 would start in the mode level 2 left and its expected NC-search mode
    // would fail.
    g_mouse_mode = MOUSE_NC_SEARCH;
    command(c.id);
    EXPECT_EQ(g_settings.dmf_data.backup_enabled, c.backup) << c.id;
    EXPECT_EQ(g_settings.dmf_data.nc_search_enabled, c.search) << c.id;
    EXPECT_EQ(g_mouse_mode, c.rotate ? MOUSE_VIEW_ROTATE : MOUSE_NC_SEARCH) << c.id;
    // The cutting volume needs the backup layer, so its item is gray at levels 3 and 4 only.
    EXPECT_EQ(grayed(CMD_CUTTING_VOLUME), c.backup == 0) << c.id;
    EXPECT_TRUE(checked(c.id)) << c.id;
  }
  // The mouse mode is a global that outlives the test.
  g_mouse_mode = MOUSE_VIEW_ROTATE;
}

TEST_F(ViewCommandsTest, ToolDisplayCommandGoesThroughTheKey) {
  const int32_t before = g_tool_display;
  command(CMD_TOOL_DISPLAY);
  EXPECT_EQ(g_tool_display, before);  // posted: it runs after the command
  pump();
  EXPECT_EQ(g_tool_display, before ? 0 : 1);
  EXPECT_EQ(checked(CMD_TOOL_DISPLAY), g_tool_display != 0);
}

TEST_F(ViewCommandsTest, DialogCommandsOpenTheirTemplates) {
  struct Case {
    uint32_t id;
    int template_id;
  };
  const Case cases[] = {
      {CMD_PITCH, IDD_PITCH},
      {CMD_CONTROL_POINT, IDD_CONTROL_POINT},
      {CMD_D_CODES, IDD_DH_CODES},
      {CMD_H_CODES, IDD_DH_CODES},
      {CMD_WORK_COORDINATES, IDD_WORK_COORDINATES},
      {CMD_RESIZE_WORK, IDD_RESIZE_WORK},
      {CMD_TOOL_PARAMETER, IDD_TOOL_PARAMETER},
      {CMD_INITIAL_CONDITION, IDD_INITIAL_CONDITION},
      {CMD_EXPAND_RATE, IDD_EXPAND_RATE},
      {CMD_OPTIONAL_BLOCK_SKIP, IDD_OPTIONAL_BLOCK_SKIP},
      {CMD_VERSION, IDD_VERSION},
      {CMD_DISCOLORATION, IDD_DISCOLORATION},
  };
  // No row sets a script of its own, so this one, given under id 0, has to answer whichever
  // template opens. Cancel closes each dialog without accepting its values.
  set_dialog_script(0, [](DialogDriver& d) { d.press_cancel(); });
  for (const Case& c : cases) {
    // Emptied for each row, so a size of 1 means this command opened exactly one dialog. The size
    // is asserted because entry 0 is read right after it.
    clear_dialog_log();
    command(c.id);
    ASSERT_EQ(dialog_log().size(), 1u) << c.id;
    EXPECT_EQ(dialog_log()[0].template_id, c.template_id) << c.id;
  }
  // The D and H commands share a template, so the template id cannot tell them apart; the kind
  // does. The H row ran later, so the 1 is its value.
  EXPECT_EQ(g_dh_dialog_kind, 1);
}

TEST_F(ViewCommandsTest, PitchWithoutAWorkTakesTheSetting) {
  set_dialog_script(IDD_PITCH, [](DialogDriver& d) {
    d.set_text(140, "0.250");
    d.press_ok();
  });
  g_settings.define.pitch_work_auto = 0;
  command(CMD_PITCH);
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.25);
  // The cell area must follow the pitch as its square: 0.25 * 0.25 = 0.0625.
  EXPECT_DOUBLE_EQ(g_work_grid.cell_area, 0.0625);
  // With a work a different pitch only says when it will apply.
  make_work();
  clear_message_box_log();
  set_dialog_script(IDD_PITCH, [](DialogDriver& d) {
    d.set_text(140, "0.500");
    d.press_ok();
  });
  command(CMD_PITCH);
  // The work keeps the pitch it was made with, 1.0, although 0.5 was entered. The log was emptied
  // before the command, so the one box is the notice.
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 1.0);
  EXPECT_EQ(message_box_log().size(), 1u);
}

TEST_F(ViewCommandsTest, ProgressOffClosesAnOpenProgressWindow) {
  g_settings.define.progress_bar = 1;
  progress_begin(window_, PROGRESS_COUNT, 100, nullptr, "計算中", "Working");
  // Without an open progress window the check after the command would pass with nothing having
  // been closed.
  ASSERT_TRUE(g_progress.active);
  command(CMD_PROGRESS_BAR);
  EXPECT_FALSE(g_progress.active);
  EXPECT_FALSE(checked(CMD_PROGRESS_BAR));
}

TEST_F(ViewCommandsTest, SoundOffStopsALoopingSound) {
  sound_select_backend(SOUND_BACKEND_RECORD);
  sound_clear_recorded_events();
  g_settings.define.sound = 0;
  command(CMD_SOUND);  // on: the wave files of the folder are read
  ASSERT_EQ(g_settings.define.sound, 1);
  // The loop below needs loaded wave data, so a failed read stops the test here and is not
  // mistaken for a fault in stopping the sound.
  ASSERT_FALSE(g_sound_cutting1.bytes.empty());
  play_sound_loop(g_sound_cutting1);
  ASSERT_TRUE(sound_is_playing());

  command(CMD_SOUND);
  EXPECT_EQ(g_settings.define.sound, 0);
  EXPECT_FALSE(checked(CMD_SOUND));
  EXPECT_FALSE(sound_is_playing());
  // Guards back(), which must not be called on an empty list. Starting the loop may record events
  // too, so only the last one is compared.
  ASSERT_FALSE(sound_recorded_events().empty());
  EXPECT_EQ(sound_recorded_events().back().kind, SOUND_EVENT_STOP);
  // The recorded events, the backend and the loaded sounds are shared by the whole process, so
  // they are put back for the tests that follow.
  sound_clear_recorded_events();
  sound_select_backend(SOUND_BACKEND_AUTO);
  reset_sounds();
}

TEST_F(ViewCommandsTest, PluginToolsOffRestoresTheTableTools) {
  g_nccom_enabled = 1;
  g_file_given = 1;
  const int32_t pots = g_tool_table.pot_count;
  // Zero stands for a tool table the plug-in has changed. Switching the plug-in off has to bring
  // back the count saved above, and it also clears g_file_given.
  g_tool_table.pot_count = 0;
  command(CMD_NC_COMM_PLUGIN_TOGGLE);
  EXPECT_EQ(g_nccom_enabled, 0);
  EXPECT_EQ(g_file_given, 0);
  EXPECT_EQ(g_tool_table.pot_count, pots);
}

TEST_F(ViewCommandsTest, HelpOpensTheIndexWithTheDesktop) {
  // Static, so the hooks can fill it without capturing anything. It would keep its contents if the
  // test ran again, hence the clear.
  static std::vector<std::string> opened;
  opened.clear();
  // Takes the place of the launch and keeps its arguments, so no browser starts during the test.
  g_spawn_hook = [](const std::vector<std::string>& argv) {
    opened = argv;
    return 1;
  };
  command(CMD_HELP);
  g_spawn_hook = nullptr;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "xdg-open");
  EXPECT_NE(opened[1].find("HELP/index.htm"), std::string::npos);
  // F1 in the samples folder: the page shipped with them, in the browser.
  opened.clear();
  g_spawn_hook = [](const std::vector<std::string>& argv) {
    opened = argv;
    return 1;
  };
  handle_main_key_down(window_, VK_F1, 0);
  g_spawn_hook = nullptr;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "xdg-open");
  // The argument is opened as a file, so it must be a plain path to an existing page. If it cannot
  // be opened, the text stays empty and each search below fails.
  std::ifstream page(opened[1]);
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  for (const char* part : {"<h2>Keys of the main window</h2>", "<h2>Mouse</h2>", "<h2>Menus</h2>", "-X6"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
