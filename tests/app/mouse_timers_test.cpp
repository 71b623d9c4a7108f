// The timers a mouse action starts, the status-cell clicks, and what the
// mouse handling does with input it cannot expect.
#include <cmath>

#include "records/commands.h"
#include "mouse_fixture.h"
#include "nc/nc_input.h"

// Of the run control (run_loop.h clashes with commands.h).
extern int32_t g_external_wait;
void reset_run_loop();

namespace mousetest {
namespace {

constexpr uint64_t kJog = 1, kRotateView = 2, kRotateLight = 3, kResize = 6;

TEST_F(MouseTest, JogHeldMovesByGrowingSteps) {
  const StatusRect& plus_x = g_status_layout.jog_plus[0];
  const Point p = centre_of(plus_x);
  press(p.x, p.y);
  EXPECT_DOUBLE_EQ(g_control_point.x, 0.001);
  EXPECT_EQ(g_jog.code, 2);
  EXPECT_TRUE(has_timer(w_, kJog));
  advance(499);
  EXPECT_DOUBLE_EQ(g_control_point.x, 0.001);  // the first repeat comes after 500 ms
  advance(1);
  const int ticks = 20;
  for (int i = 1; i < ticks; ++i) advance(10);
  long increments = 1;
  for (int k = 1; k <= ticks; ++k) increments += static_cast<long>(1.0 + 0.5 * k);
  EXPECT_NEAR(g_control_point.x, increments / 1000.0, 1e-9);
  EXPECT_DOUBLE_EQ(g_jog.step, 1.0 + 0.5 * ticks);
  // Off the button: the jog stops moving, the buttons are drawn raised.
  at(p.x, p.y + 40);
  advance(10);
  EXPECT_EQ(g_jog.code, -1);
  const double held = g_control_point.x;
  at(p.x, p.y);
  advance(10);
  EXPECT_DOUBLE_EQ(g_control_point.x, held);
  release(p.x, p.y);
  EXPECT_FALSE(has_timer(w_, kJog));
  EXPECT_EQ(get_capture(), nullptr);
  // The minus button of Z.
  const Point m = centre_of(g_status_layout.jog_minus[2]);
  click(m.x, m.y);
  EXPECT_DOUBLE_EQ(g_control_point.z, -0.001);
  EXPECT_FALSE(has_timer(w_, kJog));
}

TEST_F(MouseTest, JogStepStopsGrowingAtThousand) {
  const Point p = centre_of(g_status_layout.jog_plus[1]);
  press(p.x, p.y);
  advance(500);
  for (int i = 0; i < 2100; ++i) advance(10);
  EXPECT_DOUBLE_EQ(g_jog.step, 1000.0);
  const double before = g_control_point.y;
  advance(10);
  EXPECT_NEAR(g_control_point.y - before, 1.0, 1e-9);  // 1000 increments a tick
  release(p.x, p.y);
}

TEST_F(MouseTest, JogRowBorderMovesNothing) {
  const StatusRect& row1 = g_status_layout.jog_plus[1];
  press(row1.left + 3, row1.top);  // on the border between the X and Y rows
  release(row1.left + 3, row1.top);
  EXPECT_EQ(g_control_point.x, 0.0);
  EXPECT_EQ(g_control_point.y, 0.0);
  EXPECT_EQ(g_jog.code, 0);
  EXPECT_FALSE(has_timer(w_, kJog));
  EXPECT_EQ(get_capture(), nullptr);
}

TEST_F(MouseTest, FlickKeepsTurningUntilAClick) {
  const int x = cx(), y = cy();
  press(x, y);
  move(x + 30, y);
  const int32_t steps = g_drag_steps;
  ASSERT_NE(steps, 0);
  g_now += 70;
  release(x + 30, y);
  EXPECT_TRUE(has_timer(w_, kRotateView));
  EXPECT_EQ(get_class_cursor(w_), 238);
  EXPECT_EQ(g_rotating_cursor, 1);
  EXPECT_EQ(update_cursor(), 238);
  const float a = g_view.angle_a;
  for (int i = 1; i <= 5; ++i) {
    advance(10);
    EXPECT_FLOAT_EQ(g_view.angle_a, std::fmod(a + 2.5f * steps * i, 360.0f));
  }
  // A click in the view stops it.
  click(x, y);
  EXPECT_FALSE(has_timer(w_, kRotateView));
  EXPECT_EQ(get_class_cursor(w_), 0);
  EXPECT_EQ(g_rotating_cursor, 0);
  const float stopped = g_view.angle_a;
  advance(50);
  EXPECT_FLOAT_EQ(g_view.angle_a, stopped);
  // 80 ms after the last step is no flick.
  press(x, y);
  move(x + 30, y);
  g_now += 80;
  release(x + 30, y);
  EXPECT_FALSE(has_timer(w_, kRotateView));
}

// The hand coming to rest moves the mouse by a pixel or two: steps that do
// not turn the view do not keep a flick alive, and a turning step still does.
TEST_F(MouseTest, RestingStepsAfterATurnAreNoFlick) {
  const int x = cx(), y = cy();
  press(x, y);
  move(x + 30, y);
  ASSERT_NE(g_drag_steps, 0);
  const float a = g_view.angle_a;
  for (int i = 1; i <= 4; ++i) {
    g_now += 30;
    move(x + 30 + (i % 2), y);
  }
  EXPECT_FLOAT_EQ(g_view.angle_a, a);
  release(x + 30, y);
  EXPECT_FALSE(has_timer(w_, kRotateView));
  EXPECT_EQ(g_rotating_cursor, 0);
  advance(50);
  EXPECT_FLOAT_EQ(g_view.angle_a, a);
  // Resting, then turning again just before the release: a flick, until a click.
  press(x, y);
  move(x + 1, y);
  g_now += 200;
  move(x + 31, y);
  g_now += 20;
  release(x + 31, y);
  EXPECT_TRUE(has_timer(w_, kRotateView));
  click(x, y);
  EXPECT_FALSE(has_timer(w_, kRotateView));
}

TEST_F(MouseTest, FlickedTiltSwingsBetweenTheLimits) {
  const int x = cx(), y = cy();
  press(x, y);
  move(x, y - 40);  // tilt up
  g_now += 10;
  release(x, y - 40);
  ASSERT_TRUE(has_timer(w_, kRotateView));
  for (int i = 0; i < 200; ++i) {
    advance(10);
    ASSERT_GE(g_view.angle_b, 0.0f);
    ASSERT_LE(g_view.angle_b, 90.0f);
  }
  stop_repeat_timer(w_, g_repeat_timer_id);
}

TEST_F(MouseTest, LightFlickTurnsTheLight) {
  g_mouse_mode = MOUSE_LIGHT;
  press(cx(), cy());
  move(cx() + 30, cy());
  g_now += 20;
  release(cx() + 30, cy());
  ASSERT_TRUE(has_timer(w_, kRotateLight));
  EXPECT_EQ(get_class_cursor(w_), 258);
  const double az = g_view.light_azimuth;
  advance(10);
  EXPECT_DOUBLE_EQ(g_view.light_azimuth, std::fmod(az + 2.5 * g_drag_steps, 360.0));
  click(cx(), cy());
  EXPECT_FALSE(has_timer(w_, kRotateLight));
}

TEST_F(MouseTest, ResizeSettlesOnce) {
  note_resize(w_);
  note_resize(w_);  // a second size change only moves the tick
  EXPECT_EQ(g_resize_settling, 1);
  advance(200);
  EXPECT_EQ(g_resize_settling, 1);
  g_status_redraw = 0;
  advance(200);
  EXPECT_EQ(g_resize_settling, 0);
  EXPECT_FALSE(has_timer(w_, kResize));
}

TEST_F(MouseTest, StatusCellsPostTheirCommands) {
  const StatusLayout& L = g_status_layout;
  struct Case {
    Point at;
    uint32_t command;
  } cases[] = {
      {centre_of(L.control_point_button), CMD_CONTROL_POINT},
      {centre_of(L.d_code_button), CMD_D_CODES},
      {centre_of(L.h_code_button), CMD_H_CODES},
      {centre_of(L.workpiece_button), CMD_WORK_COORDINATES},
      {{L.top_first.left + 2, 7}, CMD_EDIT_NC},
      {centre_of(L.work_label[0]), CMD_DEFINE_WORK_2POINTS},
      {centre_of(L.work_value[0]), CMD_PITCH},
  };
  for (const Case& k : cases) {
    g_commands.clear();
    click(k.at.x, k.at.y);
    pump();
    ASSERT_EQ(g_commands.size(), 1u) << k.command;
    EXPECT_EQ(g_commands[0], k.command);
    EXPECT_EQ(get_capture(), nullptr);
  }
  // The coordinate switches of the jog and picked-point rows.
  click(centre_of(L.jog_value[1]).x, centre_of(L.jog_value[1]).y);
  EXPECT_EQ(g_tool_position_program_coords, 0);
  click(centre_of(L.measure_label[3]).x, centre_of(L.measure_label[3]).y);
  EXPECT_EQ(g_picked_point_work_coords, 0);
}

TEST_F(MouseTest, StopCellsToggleAndPostTheMode) {
  const StatusLayout& L = g_status_layout;
  struct Case {
    const StatusRect* cell;
    int32_t before, after;
  } cases[] = {
      {&L.stop_none, STOP_NONE, STOP_NORMAL}, {&L.stop_none, STOP_NORMAL, STOP_NONE},
      {&L.stop_m01, STOP_NORMAL, STOP_M01},   {&L.stop_m01, STOP_M01, STOP_NORMAL},
      {&L.stop_single, STOP_SINGLE, STOP_NORMAL}, {&L.stop_define, STOP_M01, STOP_DEFINE},
  };
  for (const Case& k : cases) {
    g_controller.stop_option = k.before;
    g_commands.clear();
    click(centre_of(*k.cell).x, centre_of(*k.cell).y);
    pump();
    EXPECT_EQ(g_controller.stop_option, k.after);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], CMD_STOP_NONE + static_cast<uint32_t>(k.after));
  }
}

TEST_F(MouseTest, GoAndEscCellsActOnlyOnAPausedRun) {
  reset_run_loop();
  const StatusLayout& L = g_status_layout;
  const Point go = centre_of(L.stop_go), esc = centre_of(L.stop_esc);
  // A run that is going: the cells do nothing.
  g_run_mode = 1;
  g_run_paused = 0;
  click(go.x, go.y);
  click(esc.x, esc.y);
  pump();
  EXPECT_EQ(g_run_mode, 1);
  EXPECT_TRUE(g_commands.empty());
  // Paused: GO posts the run command again and ends a continuous rotation.
  g_run_paused = 1;
  g_repeat_timer_id = set_timer(w_, kRotateView, 10, nullptr);
  click(go.x, go.y);
  pump();
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0], 32774u);
  EXPECT_FALSE(has_timer(w_, kRotateView));
  EXPECT_EQ(g_repeat_timer_id, 0u);
  // Waiting for an outside party: GO does nothing, ESC still stops.
  g_commands.clear();
  g_external_wait = 1;
  click(go.x, go.y);
  pump();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(g_run_paused, 1);
  g_repeat_timer_id = set_timer(w_, kRotateView, 10, nullptr);
  click(esc.x, esc.y);
  EXPECT_FALSE(has_timer(w_, kRotateView));
  EXPECT_EQ(g_run_paused, 0);
  EXPECT_EQ(g_run_mode, 0);
  EXPECT_EQ(g_external_wait, 0);
  EXPECT_EQ(get_capture(), nullptr);
  reset_run_loop();
}

TEST_F(MouseTest, LostReleaseEndsTheDrag) {
  press(cx(), cy());
  move(cx() + 30, cy());
  ASSERT_EQ(g_mouse_drag.view, 1);
  set_key_down(VK_LBUTTON, false);  // the release went to another program
  move(cx() + 60, cy());
  EXPECT_EQ(g_mouse_drag.view, 0);
  EXPECT_EQ(get_capture(), nullptr);
  // A hand stroke whose release went astray ends with the next move too.
  g_mouse_mode = MOUSE_BRUSH;
  const Point a = node(8, 6);
  press(a.x, a.y);
  set_key_down(VK_LBUTTON, false);
  move(a.x + 20, a.y);
  EXPECT_EQ(g_mouse_drag.brush, 0);
  EXPECT_EQ(get_capture(), nullptr);
}

TEST_F(MouseTest, ReleaseOutsideTheWindowAndLostCapture) {
  press(cx(), cy());
  move(cx() + 2000, cy() - 900);  // far outside the client area
  release(-300, -200);
  EXPECT_EQ(g_mouse_drag.view, 0);
  EXPECT_EQ(get_capture(), nullptr);
  // Another window takes the capture during a weld: the stroke ends.
  g_mouse_mode = MOUSE_WELDING;
  const Point a = node(8, 6);
  press(a.x, a.y);
  ASSERT_EQ(g_mouse_drag.welding, 1);
  WindowHandle other = create_window("MouseTest", "o", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr);
  set_capture(other);
  EXPECT_EQ(g_mouse_drag.welding, 0);
  EXPECT_EQ(get_capture(), other);
  release_capture();
  // The jog timer does not outlive a lost capture either.
  const Point p = centre_of(g_status_layout.jog_plus[0]);
  press(p.x, p.y);
  ASSERT_TRUE(has_timer(w_, kJog));
  set_capture(other);
  EXPECT_FALSE(has_timer(w_, kJog));
  release_capture();
  destroy_window(other);
}

TEST_F(MouseTest, ClicksWithoutAWorkDoNothing) {
  reset_work_grid();
  g_mouse_mode = MOUSE_WELDING;
  click(cx(), cy());
  move(cx() + 10, cy());
  EXPECT_EQ(g_hand_stroke.count, 0);
  EXPECT_EQ(g_mouse_drag.welding, 0);
  g_mouse_mode = MOUSE_VIEW_ROTATE;
  const ViewState before = g_view;
  press(cx(), cy());
  move(cx() + 40, cy());
  release(cx() + 40, cy());
  EXPECT_FLOAT_EQ(g_view.angle_a, before.angle_a);
  EXPECT_EQ(get_capture(), nullptr);
}

}  // namespace
}  // namespace mousetest

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "app/dialogs/setting_dialogs.h"
#include "nc/motion.h"
#include "plugins/plugins.h"
#include "workmodel/work_grid.h"

namespace mousetest {
namespace {

TEST_F(MouseTest, BoundaryBoxPreviewsAndRendersAtTheRelease) {
  g_boundary_box = 1;
  const std::vector<uint32_t> image(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end());
  press(cx(), cy());
  move(cx() + 60, cy());
  move(cx() + 120, cy() + 4);
  // The old image with the box follows the drag; nothing is rendered yet.
  EXPECT_EQ(std::vector<uint32_t>(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end()), image);
  EXPECT_EQ(g_render_request, 1);
  g_now += 500;
  release(cx() + 120, cy() + 4);
  EXPECT_EQ(g_render_request, 0);
  Surface* s = get_window_surface(w_);
  const Rect& v = g_view_target.view_rect;
  int differ = 0;
  for (int y = v.top; y < v.bottom; y += 3)
    for (int x = v.left; x < v.right; x += 3) differ += s->row(y)[x] != g_view_target.surface.row(y)[x];
  EXPECT_EQ(differ, 0);
}

TEST_F(MouseTest, NcSearchShowsTheBlockThatCutTheCell) {
  char path[] = "/tmp/voxmil_ncsearch_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream f(path, std::ios::binary);
    f << "%\r\nG90 G0 X0 Y0\r\nG1 X5 F100\r\nM30\r\n";
  }
  ASSERT_NE(g_work_grid.nc_line, nullptr);
  g_nc_path = path;
  g_mouse_mode = MOUSE_NC_SEARCH;
  const Point a = node(10, 8);
  g_work_grid.nc_line[8 * g_work_grid.nx + 10] = 3;
  click(a.x, a.y);
  EXPECT_EQ(g_picked_nc_line, 3);
  EXPECT_EQ(g_shown_block_text, "G1 X5 F100\r\n");
  EXPECT_EQ(g_block_status_mode, BLOCK_STATUS_SEARCH);
  // Beside the work: the dash.
  click(client_.right - 3, 18);
  EXPECT_EQ(g_block_status_mode, BLOCK_STATUS_DASH);
  // No program selected: nothing is looked up.
  g_nc_path.clear();
  g_block_status_mode = BLOCK_STATUS_NO_PROGRAM;
  click(a.x, a.y);
  EXPECT_EQ(g_block_status_mode, BLOCK_STATUS_NO_PROGRAM);
  EXPECT_EQ(get_capture(), nullptr);
  std::remove(path);
}

float s_seen[3];
void fake_get(float*, float*, float* h_geometry, float*, float* exchange, int* changed) {
  h_geometry[0] = 7.5f;  // H1
  exchange[0] = 1.0f;
  exchange[1] = 2.0f;
  exchange[2] = 3.0f;
  *changed = 0;
}
void fake_put(float*, float*, float*, float*, float* exchange, int*) {
  for (int k = 0; k < 3; ++k) s_seen[k] = exchange[3 + k];
}

TEST_F(MouseTest, GetAndPutCellsExchangeTheOffsets) {
  const StatusLayout& L = g_status_layout;
  const Point get = centre_of(L.get_button), put = centre_of(L.put_button);
  g_sync_plugin = SyncPlugin{};
  click(get.x, get.y);  // no plug-in: nothing
  EXPECT_EQ(g_work_offsets[1][0], 0.0);
  g_sync_plugin.get = reinterpret_cast<PluginEntry>(fake_get);
  g_sync_plugin.put = reinterpret_cast<PluginEntry>(fake_put);
  g_sync_plugin.result = 0;  // the machine was refused
  click(get.x, get.y);
  EXPECT_EQ(g_work_offsets[1][0], 0.0);
  g_sync_plugin.result = 1;
  click(get.x, get.y);
  EXPECT_DOUBLE_EQ(g_work_offsets[1][0], 1.0);
  EXPECT_DOUBLE_EQ(g_work_offsets[1][2], 3.0);
  EXPECT_FLOAT_EQ(g_tool_offsets.h_geometry[1], 7.5f);
  g_work_offsets[2][0] = 4.0;
  g_work_offsets[2][1] = 5.0;
  g_work_offsets[2][2] = 6.0;
  click(put.x, put.y);
  EXPECT_FLOAT_EQ(s_seen[0], 4.0f);
  EXPECT_FLOAT_EQ(s_seen[2], 6.0f);
  g_sync_plugin = SyncPlugin{};
  for (auto& row : g_work_offsets) row[0] = row[1] = row[2] = 0.0;
  g_tool_offsets = ToolOffsetMemory{};
}

TEST_F(MouseTest, RightClickOnTheOriginMarkOpensTheInfoBox) {
  register_setting_dialog_templates();
  g_basic_axis = 1;
  int32_t mx, my;
  project_point_long(g_work_origin[0] - g_work_grid.origin_x, g_work_origin[1] - g_work_grid.origin_y,
                     g_work_origin[2], &mx, &my);
  int opened = 0;
  static int* s_opened = &opened;
  set_popup_menu_responder([](MenuHandle, int, int) -> uint32_t {
    ++*s_opened;
    return 0;
  });
  right_press(mx + 5, my + 5);
  right_release(mx + 5, my + 5);  // the release closes it again
  EXPECT_EQ(g_info_box_open, 0);
  right_press(mx + 5, my + 5);
  EXPECT_EQ(g_info_box_open, 1);
  ASSERT_TRUE(is_window(g_info_box));
  EXPECT_EQ(opened, 0);
  // A left click only closes it.
  const WindowHandle box = g_info_box;
  press(cx(), cy());
  EXPECT_FALSE(is_window(box));
  EXPECT_EQ(g_mouse_drag.view, 0);
  release(cx(), cy());
  // Without a work the mark is gone: no box and no popup.
  reset_work_grid();
  right_press(mx + 5, my + 5);
  EXPECT_EQ(g_info_box_open, 0);
  right_release(mx + 5, my + 5);
  EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace mousetest
