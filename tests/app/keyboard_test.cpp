// The main window's keys: what each posts or changes, the re-render rules,
// auto-repeat, keys inside a run, the difference keys and the copy keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "records/commands.h"
#include "app/nc_commands.h"
#include "app/dialogs/menu_dialogs.h"
#include "main_window_fixture.h"
#include "ncout/program_launch.h"
#include "nc/nc_input.h"
#include "app/control_point.h"
#include "plugins/plugins.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "workmodel/reference_models.h"

#include "app/nc_commands.h"

namespace {

using app_fixture::g_main_paints;
using app_fixture::MainWindowTest;

// Command lines of the launches, oldest first, each kept as separate arguments. The tests compare
// whole vectors, so a program and its file run together in one string would fail.
std::vector<std::vector<std::string>> g_spawned;
int record_spawn(const std::vector<std::string>& argv) {
  g_spawned.push_back(argv);
  return 1;
}

// Adds to the main window fixture a spawn hook that records launches. The hook goes in after the
// base SetUp, so the list starts empty once the window exists.
class KeyboardTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    g_spawned.clear();
    g_spawn_hook = record_spawn;
  }
  void TearDown() override {
    // These globals are put back before the base TearDown: the program selection and the basic
    // grid that single tests set up would otherwise still be there for the next test.
    g_spawn_hook = nullptr;
    g_nc_path.clear();
    g_nc_selected = 0;
    g_basic_model_path.clear();
    free_basic_grid();
    MainWindowTest::TearDown();
  }
};

TEST_F(KeyboardTest, ViewKeysSetTheAngles) {
  make_work();
  struct Case {
    int vk;
    float a0, b0;  // before
    float a, b;    // after
  };
  // 1 to 4 are fixed headings that keep the tilt. 5 and 6 step 15 degrees and wrap: 10 - 15 gives
  // 355, and 350 + 15 gives 5. 7 turns half round, 270 to 90. 8, 9 and 0 set both angles. Each row
  // starts away from its result, because a preset already shown would not paint.
  const Case cases[] = {
      {'1', 0, 45, 225, 45},   {'2', 0, 45, 135, 45},  {'3', 0, 45, 45, 45},   {'4', 0, 45, 315, 45},
      {'5', 10, 45, 355, 45},  {'6', 350, 45, 5, 45},  {'7', 270, 45, 90, 45}, {'8', 30, 45, 0, 90},
      {'9', 30, 45, 270, 90},  {'0', 30, 45, 0, 0},    {VK_NUMPAD0 + 8, 30, 45, 0, 90},
      {VK_NUMPAD0 + 1, 0, 45, 225, 45}, {'U', 0, 90, 0, 85}, {'D', 0, 0, 0, 5},
  };
  for (const Case& c : cases) {
    // A digit is the same key on the main block and on the keypad.
    std::vector<int> keys{c.vk};
    // Only the digit rows gain a second key: '8' also runs as VK_NUMPAD0 + 8. Letters and rows
    // that already name a keypad key run once.
    if (c.vk >= '0' && c.vk <= '9') keys.push_back(VK_NUMPAD0 + (c.vk - '0'));
    for (int vk : keys) {
      g_view.angle_a = c.a0;
      g_view.angle_b = c.b0;
      // The angles are written directly and the count zeroed just before the key. Nothing is
      // pumped before the check, so the one paint has to happen while the key message is being
      // handled.
      g_main_paints = 0;
      key(vk);
      EXPECT_FLOAT_EQ(g_view.angle_a, c.a) << vk;
      EXPECT_FLOAT_EQ(g_view.angle_b, c.b) << vk;
      EXPECT_EQ(g_main_paints, 1) << vk;
    }
  }
  // R: back to the angles the settings gave.
  g_view.angle_a = 12;
  g_view.angle_b = 34;
  key('R');
  EXPECT_FLOAT_EQ(g_view.angle_a, g_view.start_angle_a);
  EXPECT_FLOAT_EQ(g_view.angle_b, g_view.start_angle_b);
}

// D raises the tilt and U lowers it. The stops are 5, 15, 25 up to 85 plus the two ends, so the
// first and last steps are 5 degrees and the others 10. Ten presses cover the range from 0 to 90,
// and ten lead back.
TEST_F(KeyboardTest, TiltStepsReachBothEnds) {
  g_view.angle_b = 0;
  std::vector<float> down_up;
  for (int i = 0; i < 10; ++i) {
    key('D');
    down_up.push_back(g_view.angle_b);
  }
  const std::vector<float> up = {5, 15, 25, 35, 45, 55, 65, 75, 85, 90};
  EXPECT_EQ(down_up, up);
  std::vector<float> down;
  for (int i = 0; i < 10; ++i) {
    key('U');
    down.push_back(g_view.angle_b);
  }
  const std::vector<float> want = {85, 75, 65, 55, 45, 35, 25, 15, 5, 0};
  EXPECT_EQ(down, want);
}

// make_work leaves the view at 315/45, so the first 8 paints and the second finds 0/90 already
// shown: one paint. With Ctrl held both presses paint, which makes three, and after the release
// another 8 adds none.
TEST_F(KeyboardTest, PresetAlreadyShownRendersOnlyWithCtrl) {
  make_work();
  key('8');
  key('8');
  EXPECT_EQ(g_main_paints, 1);
  key(VK_CONTROL);
  key('8');
  key('8');
  EXPECT_EQ(g_main_paints, 3);
  // key() only sends key-downs, so Ctrl stays held until this key-up arrives. The two top bits of
  // the LParam mark a key that was down and is now released.
  send_message(window_, WM_KEYUP, VK_CONTROL, static_cast<LParam>(0xC0000001u));
  EXPECT_EQ(g_ctrl_held, 0);
  key('8');
  EXPECT_EQ(g_main_paints, 3);
}

TEST_F(KeyboardTest, ZoomPerspectiveAndToolDisplay) {
  make_work();
  // A rate of 2 keeps the arithmetic exact: W doubles the zoom, then two presses of S halve it
  // twice, leaving half the starting value.
  g_settings.define.expand_rate = 2.0;
  const double zoom = g_view.zoom;
  key('W');
  EXPECT_DOUBLE_EQ(g_view.zoom, zoom * 2.0);
  key('S');
  key('S');
  EXPECT_DOUBLE_EQ(g_view.zoom, zoom / 2.0);
  const int32_t perspective = g_view.perspective;
  key(0xC0);  // '@'
  EXPECT_EQ(g_view.perspective, perspective ? 0 : 1);
  g_tool_display = 0;
  key('T');
  EXPECT_EQ(g_tool_display, 1);
  EXPECT_TRUE(checked(CMD_TOOL_DISPLAY));
  key('T');
  EXPECT_EQ(g_tool_display, 0);
  EXPECT_FALSE(checked(CMD_TOOL_DISPLAY));
}

// Walks through the conditions under which a key posts its command. posted_command() empties the
// queue without dispatching, so the commands are seen but not run, and no key's result carries
// over to the next. H, for example, leaves g_mesh_mode as it was, and Y can still post.
TEST_F(KeyboardTest, KeysThatPostCommands) {
  struct Case {
    int vk;
    uint32_t posted;  // 0: nothing
  };
  // Without an NC program the run keys do nothing.
  for (const Case& c : {Case{VK_F5, 0}, Case{VK_F6, 0}, Case{VK_F7, 0}, Case{VK_F8, 0}, Case{'E', CMD_EDIT_NC},
                        Case{'H', CMD_MESH_MODE}, Case{'Y', CMD_COLOR_MODE_CUT}}) {
    key(c.vk);
    EXPECT_EQ(posted_command(), c.posted) << c.vk;
  }
  // A name alone (the command line's, of a program that is not there) is no selection.
  g_nc_path = "nc/no_such_program.nc";
  for (int vk : {VK_F5, VK_F6, VK_F7}) {
    key(vk);
    EXPECT_EQ(posted_command(), 0u) << vk;
  }
  // The run keys need the selection flag as well as the name. F8 and F9 still post nothing here,
  // since they also depend on the simulator plug-in slots, which the function-key test below
  // fills.
  g_nc_path = "nc/default_mill.nc";
  g_nc_selected = 1;
  for (const Case& c : {Case{VK_F5, CMD_RUN_RESULT}, Case{VK_F6, CMD_RUN_TOOL_TIP_PATH},
                        Case{VK_F7, CMD_FAST_RUN_RESULT}, Case{VK_F8, 0}, Case{VK_F9, 0}}) {
    key(c.vk);
    EXPECT_EQ(posted_command(), c.posted) << c.vk;
  }
  // Y posts the colour mode that is not in force: CUT was posted above, and PEN is posted now that
  // the mode is 1. In mesh mode it posts nothing.
  g_color_mode = 1;
  key('Y');
  EXPECT_EQ(posted_command(), CMD_COLOR_MODE_PEN);
  g_mesh_mode = 1;
  key('Y');
  EXPECT_EQ(posted_command(), 0u);
  // N depends on the dot setting: at 1 it posts nothing, at 3 it posts the optimize command.
  g_optimize_dots = 1.0f;
  key('N');
  EXPECT_EQ(posted_command(), 0u);
  g_optimize_dots = 3.0f;
  key('N');
  EXPECT_EQ(posted_command(), CMD_OPTIMIZE_DRAWING);
  // A posted command runs after the key: F5 reaches the run commands.
  key(VK_F5);
  // Here the queue is dispatched rather than emptied, so the command travels through the window to
  // the fixture's record_run hook, which notes its id.
  pump();
  ASSERT_EQ(app_fixture::g_run_commands.size(), 1u);
  EXPECT_EQ(app_fixture::g_run_commands[0], CMD_RUN_RESULT);
}

// Every function key, alone and with Ctrl: the file it opens in which
// program, or the command it posts, with a program selected and both
// simulator plug-ins in their slots.
TEST_F(KeyboardTest, EveryFunctionKeyOpensOrPostsItsOwn) {
  // The fixture reads only the tool table. The controller and machine tables have to be read
  // before the cases are built, because each row copies its path at that point.
  read_controller_table();
  read_machine_table();
  ExecEditorSettings& e = g_settings.exec_editor;
  e.exec_ttl_editor = "ttl-editor";
  e.exec_ctl_editor = "ctl-editor";
  e.exec_mtl_editor = "mtl-editor";
  e.exec_ini_editor = "ini-editor";
  e.exec_def_editor = "def-editor";
  ASSERT_FALSE(g_tool_table.path.empty());
  ASSERT_FALSE(g_controller.path.empty());
  ASSERT_FALSE(g_machine.path.empty());
  // F2 opens up to two files, the one in atl_path first when there is one. The comparison covers
  // the order too.
  std::vector<std::vector<std::string>> tool_tables;
  if (!g_tool_table.atl_path.empty()) tool_tables.push_back({"ttl-editor", g_tool_table.atl_path});
  tool_tables.push_back({"ttl-editor", g_tool_table.path});
  struct Case {
    int vk;
    bool ctrl;
    std::vector<std::vector<std::string>> opened;
    uint32_t posted;
  };
  const Case cases[] = {
      {VK_F1, false, {{"xdg-open", dir_ + "/HELP/index.htm"}}, 0},
      {VK_F1, true, {{"ini-editor", g_ini_path}}, 0},
      {VK_F2, false, tool_tables, 0},
      {VK_F2, true, {{"def-editor", dir_ + "/verify_form.def"}}, 0},
      {VK_F3, false, {{"ctl-editor", g_controller.path}}, 0},
      {VK_F4, false, {{"mtl-editor", g_machine.path}}, 0},
      {VK_F5, false, {}, CMD_RUN_RESULT},
      {VK_F6, false, {}, CMD_RUN_TOOL_TIP_PATH},
      {VK_F7, false, {}, CMD_FAST_RUN_RESULT},
      {VK_F8, false, {}, 32941},
      {VK_F9, false, {}, 32942},
  };
  std::filesystem::create_directory(dir_ + "/HELP");
  std::ofstream(dir_ + "/HELP/index.htm") << "<html></html>\n";
  g_nc_path = "nc/default_mill.nc";
  g_nc_selected = 1;
  // F8 and F9 post only with their slots counted. The old count is put back after the loop, which
  // is always reached because the checks inside it are EXPECTs and do not leave the test.
  const int slots = g_sim_plugins.count;
  g_sim_plugins.count = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE("F" + std::to_string(c.vk - VK_F1 + 1) + (c.ctrl ? " with Ctrl" : ""));
    g_spawned.clear();
    if (c.ctrl) key(VK_CONTROL);
    key(c.vk);
    // Ctrl is released within its own row. Otherwise the plain F2 after Ctrl+F1 would be taken as
    // Ctrl+F2 and open the definition file.
    if (c.ctrl) send_message(window_, WM_KEYUP, VK_CONTROL, static_cast<LParam>(0xC0000001u));
    EXPECT_EQ(g_spawned, c.opened);
    EXPECT_EQ(posted_command(), c.posted);
  }
  g_sim_plugins.count = slots;
}

// The bundled settings open every file with the desktop's program for it:
// the NC program, the tables and the INI.
TEST_F(KeyboardTest, TheSampleSettingsOpenFilesWithTheDesktop) {
  // A program has been chosen.
  g_nc_path = dir_ + "/nc/default_mill.nc";
  g_nc_selected = 1;
  // The command is sent directly, since the E key would only post it and nothing here pumps the
  // queue.
  send_message(window_, WM_COMMAND, CMD_EDIT_NC, 0);
  ASSERT_FALSE(g_spawned.empty());
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"xdg-open", g_nc_path}));
  key(VK_F2);
  // Only the last launch is compared, because F2 may open the atl_path file before the tool table
  // itself.
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"xdg-open", g_tool_table.path}));
  key(VK_F3);
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"xdg-open", g_controller.path}));
  key(VK_CONTROL);
  key(VK_F1);
  send_message(window_, WM_KEYUP, VK_CONTROL, static_cast<LParam>(0xC0000001u));
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"xdg-open", g_ini_path}));
  const ExecEditorSettings& e = g_settings.exec_editor;
  // Covers every editor setting in the list, including those no key above has used, such as
  // exec_mon_editor.
  for (const std::string* program : {&e.exec_program, &e.exec_ttl_editor, &e.exec_ctl_editor, &e.exec_mtl_editor,
                                     &e.exec_ini_editor, &e.exec_def_editor, &e.exec_mon_editor})
    EXPECT_EQ(*program, "xdg-open");
  g_nc_selected = 0;
}

TEST_F(KeyboardTest, TablesAndSecondCopyOpenWithoutAShell) {
  g_settings.exec_editor.exec_ttl_editor = "ttl-editor";
  g_settings.exec_editor.exec_ctl_editor = "ctl-editor";
  key(VK_F2);
  ASSERT_FALSE(g_spawned.empty());
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"ttl-editor", g_tool_table.path}));
  key(VK_F3);
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"ctl-editor", g_controller.path}));
  // Ctrl+F1: the restart notice, then the INI file in its editor.
  g_settings.exec_editor.exec_ini_editor = "ini-editor";
  // Emptied first, so that the single message counted below can only be the notice from Ctrl+F1.
  clear_message_box_log();
  key(VK_CONTROL);
  key(VK_F1);
  send_message(window_, WM_KEYUP, VK_CONTROL, static_cast<LParam>(0xC0000001u));
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(g_spawned.back(), (std::vector<std::string>{"ini-editor", g_ini_path}));
  // F1 alone: the help index with the desktop.
  key(VK_F1);
  EXPECT_EQ(g_spawned.back()[0], "xdg-open");
  // The two spaces make one separator, not an empty argument between them. With the program itself
  // that gives three elements, and the exclamation mark arrives unchanged.
  g_settings.exec_self.exec_option = "/X2  NIFTY!.NC";
  key('X');
  ASSERT_EQ(g_spawned.back().size(), 3u);
  EXPECT_EQ(g_spawned.back()[1], "/X2");
  EXPECT_EQ(g_spawned.back()[2], "NIFTY!.NC");
}

TEST_F(KeyboardTest, AutoRepeatQueuesOneRender) {
  make_work();
  g_view.angle_a = 0;
  // Posted rather than sent, so all 24 repeats wait in the queue together, as when a key is held.
  // Each one turns the view, but painting waits until they are used up. Bit 30 of the LParam marks
  // a repeat.
  for (int i = 0; i < 24; ++i) post_message(window_, WM_KEYDOWN, '6', 0x40000001);
  pump();
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);  // 24 x 15 degrees: once round
  EXPECT_EQ(g_main_paints, 1);
  // A held toggle acts once per press, not once per repeat.
  g_tool_display = 0;
  key('T');
  // Five is odd on purpose: if repeats toggled too, six toggles in all would end at 0 and the
  // check would fail.
  for (int i = 0; i < 5; ++i) key('T', true);
  EXPECT_EQ(g_tool_display, 1);
}

TEST_F(KeyboardTest, RunningRunTakesOnlyTheViewKeys) {
  make_work();
  g_settings.dmf_data.backup_enabled = 1;
  // Undo needs a backup that differs from the grid. The backup is saved first and one cell raised
  // by 5 afterwards, so a C that got through would visibly change that cell.
  save_work_backup();
  g_work_grid.z[0] += 5.0f;
  const float cut = g_work_grid.z[0];
  g_nc_path = "nc/default_mill.nc";
  // The hook takes the place of the run and is called while CMD_RUN_CUT is being handled, so its
  // keys arrive inside the run. The fixture's reset puts record_run back.
  g_run_command_hook = [](WindowHandle w, uint32_t, LParam) -> LResult {
    send_message(w, WM_KEYDOWN, 'C', 1);    // undo would swap the grid under the run
    send_message(w, WM_KEYDOWN, VK_F5, 1);  // a second run inside the first
    send_message(w, WM_KEYDOWN, '8', 1);    // the view may turn
    return 0;
  };
  send_message(window_, WM_COMMAND, CMD_RUN_CUT, 0);
  EXPECT_EQ(g_work_grid.z[0], cut);
  EXPECT_EQ(posted_command(), 0u);
  EXPECT_FLOAT_EQ(g_view.angle_b, 90);
  // Outside the run the same keys act.
  key('C');
  EXPECT_NE(g_work_grid.z[0], cut);
}

TEST_F(KeyboardTest, DifferenceKeysFollowTheirTable) {
  make_work();
  g_basic_model_path = "basic.dmf";
  ASSERT_EQ(alloc_basic_grid(), 1);
  // The basic grid is filled by hand, 1.0 below the work in every cell, so the two differ
  // everywhere.
  for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_basic_grid[i] = g_work_grid.z[i] - 1.0f;
  g_difference_mode = 1;
  struct Step {
    int vk;
    int32_t state;
  };
  // Each key has its own state: L 1, plus 2, minus 3. Pressing the key of the current state goes
  // back to 0, while another key switches straight over, as L does from 3 to 1.
  const Step steps[] = {{'L', 1}, {'L', 0}, {'L', 1}, {VK_ADD, 2}, {VK_ADD, 0}, {VK_SUBTRACT, 3},
                        {'L', 1}, {VK_SUBTRACT, 3}, {VK_SUBTRACT, 0}};
  for (const Step& s : steps) {
    key(s.vk);
    EXPECT_EQ(g_difference_display, s.state) << s.vk;
  }
  // Temporary mode draws once and names the side.
  g_difference_mode = 0;
  key(VK_SUBTRACT);
  EXPECT_EQ(g_difference_display, 3);
  // No basic model named: nothing.
  g_basic_model_path.clear();
  // L would change the state to 1 if it acted, so the 3 left by the minus key shows that it did
  // not.
  key('L');
  EXPECT_EQ(g_difference_display, 3);
}

TEST_F(KeyboardTest, CtrlCPutsTheViewOnTheClipboard) {
  make_work();
  key(VK_CONTROL);
  key('C');
  const Surface& clip = clipboard_last_image();
  const Rect& v = g_view_target.view_rect;
  ASSERT_EQ(clip.width, v.width());
  ASSERT_EQ(clip.height, v.height());
  // The render itself (away from the triad in the corner) is what was copied.
  int same = 0, total = 0;
  // Compares the middle half of the width over the second quarter of the height. The clipboard
  // image starts at 0,0 while the surface is indexed from the window, hence the added v.top and
  // v.left.
  for (int32_t y = v.height() / 4; y < v.height() / 2; ++y)
    for (int32_t x = v.width() / 4; x < 3 * v.width() / 4; ++x, ++total)
      same += clip.row(y)[x] == g_view_target.surface.row(v.top + y)[v.left + x];
  EXPECT_EQ(same, total);
  // The copy leaves the work alone (C without Ctrl would undo).
  EXPECT_EQ(clipboard_image_count(), 1);
}

TEST_F(KeyboardTest, CtrlPWritesTmpPngAndOpensIt) {
  make_work();
  key(VK_CONTROL);
  key('P');
  struct stat st {};
  ASSERT_EQ(stat("tmp.png", &st), 0);
  EXPECT_GT(st.st_size, 100);
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0][0], "xdg-open");
  EXPECT_NE(g_spawned[0][1].find("tmp.png"), std::string::npos);
}

TEST_F(KeyboardTest, CtrlPThatCannotWriteSaysSoOnceAndOpensNothing) {
  make_work();
  // A folder of that name makes the write fail for any user, including root, whom file permissions
  // would not stop.
  ASSERT_EQ(mkdir("tmp.png", 0755), 0);  // a folder where the image would go
  clear_message_box_log();
  key(VK_CONTROL);
  key('P');
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_NE(message_box_log()[0].text.find("tmp.png"), std::string::npos);
  EXPECT_TRUE(g_spawned.empty());
}

TEST_F(KeyboardTest, ZoomBoxSwallowsKeysAndHidesTheCompanions) {
  make_work();
  // The command menu is shown first, so that its disappearance after Z proves something.
  send_message(window_, WM_COMMAND, CMD_COMMAND_MENU, 0);
  ASSERT_TRUE(is_window_visible(g_command_menu_window));
  key('Z');
  EXPECT_EQ(g_zoom_box_active, 1);
  EXPECT_FALSE(is_window_visible(g_command_menu_window));
  Rect clip{};
  ASSERT_TRUE(get_clip_cursor(&clip));
  // The cursor limits are in screen coordinates, so the view's corner has to be converted before
  // comparing.
  const Point origin = client_to_screen(window_, Point{g_view_target.view_rect.left, g_view_target.view_rect.top});
  EXPECT_EQ(clip.left, origin.x);
  EXPECT_EQ(clip.top, origin.y);
  g_view.angle_a = 0;
  // Outside the zoom box 1 would turn the view to 225, so an angle still at 0 means the key was
  // swallowed.
  key('1');
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);
  // The box is still active at this point, so the cursor limits are released by hand.
  clip_cursor(nullptr);
}

TEST_F(KeyboardTest, KeyISwapsTheControlPointWithTheStopPosition) {
  make_work();
  g_tool_display = 1;
  g_control_point = {1, 2, 3};
  // Points at the stored stop position itself, so the writes below set it up and later reads see
  // what the swap put there.
  double* stop = last_run_stop_position();
  stop[0] = 10;
  stop[1] = 20;
  stop[2] = 30;
  key('I');
  EXPECT_DOUBLE_EQ(g_control_point.x, 10);
  EXPECT_DOUBLE_EQ(g_control_point.z, 30);
  EXPECT_DOUBLE_EQ(stop[1], 2);
  key('I');
  EXPECT_DOUBLE_EQ(g_control_point.y, 2);
  // Without the tool display nothing moves.
  g_tool_display = 0;
  // A swap would bring y to 20, the value now held in the stop position.
  key('I');
  EXPECT_DOUBLE_EQ(g_control_point.y, 2);
}

TEST_F(KeyboardTest, AltQuestionMarkOpensTheVersionDialog) {
  // Presses OK in each dialog, so that the modal call returns and the test can go on.
  set_dialog_script(0, [](DialogDriver& d) { d.press_ok(); });
  const AccelTable* table = load_accelerators(MAIN_MENU_ID);
  ASSERT_NE(table, nullptr);
  set_key_down(VK_MENU, true);
  set_key_down(VK_SHIFT, true);
  // The message is handed straight to the accelerator table, because key() sends to the window and
  // would bypass it. Alt is required and Shift is optional: the first two calls open the dialog,
  // the third does not, hence two log entries.
  Msg m{window_, WM_SYSKEYDOWN, 0xBF, 1, 0};
  EXPECT_TRUE(translate_accelerator(window_, table, &m));
  set_key_down(VK_SHIFT, false);
  EXPECT_TRUE(translate_accelerator(window_, table, &m));
  set_key_down(VK_MENU, false);
  EXPECT_FALSE(translate_accelerator(window_, table, &m));
  ASSERT_EQ(dialog_log().size(), 2u);
  EXPECT_EQ(dialog_log()[0].template_id, IDD_VERSION);
}

TEST_F(KeyboardTest, CommandMenuButtonsAreKeys) {
  make_work();
  g_view.angle_a = 30;
  // A button click arrives as a WM_COMMAND and has the effect of the 8 key, turning 30/45 into
  // 0/90 before the send returns.
  send_message(g_command_menu_window, WM_COMMAND, make_wparam(216, BN_CLICKED), 0);  // "8"
  EXPECT_FLOAT_EQ(g_view.angle_a, 0);
  EXPECT_FLOAT_EQ(g_view.angle_b, 90);
}

}  // namespace
