// A user's session through the window model, without a display: the main
// window made as start-up makes it, the command line's block and program
// taken by the start-up job, then a cut-and-show run. The window's surface
// must show the work, change where the program cut, and the status cells
// must follow the program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_probes.h"
#include "samples_folder.h"
#include "startup_wait.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "common/message_pump.h"
#include "nc/nc_input.h"
#include "platform/clock.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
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

using file_probes::read_file;
using file_probes::write_file;

struct Snapshot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Snapshot snapshot(WindowHandle w) {
  Snapshot s;
  const Surface* surface = get_window_surface(w);
  if (!surface) return s;
  s.width = surface->width;
  s.height = surface->height;
  s.pixels.assign(surface->pixels.begin(), surface->pixels.end());
  return s;
}

int32_t changed_in(const Snapshot& a, const Snapshot& b, const Rect& r) {
  int32_t n = 0;
  for (int32_t y = std::max(0, r.top); y < std::min({r.bottom, a.height, b.height}); ++y)
    for (int32_t x = std::max(0, r.left); x < std::min({r.right, a.width, b.width}); ++x)
      if (a.pixels[static_cast<size_t>(y) * a.width + x] != b.pixels[static_cast<size_t>(y) * b.width + x]) ++n;
  return n;
}

int32_t not_background_in(const Snapshot& s, const Rect& r) {
  const uint32_t bg = color_to_pixel(g_colors.background_color);
  int32_t n = 0;
  for (int32_t y = std::max(0, r.top); y < std::min(r.bottom, s.height); ++y)
    for (int32_t x = std::max(0, r.left); x < std::min(r.right, s.width); ++x)
      if ((s.pixels[static_cast<size_t>(y) * s.width + x] & 0xFFFFFF) != (bg & 0xFFFFFF)) ++n;
  return n;
}

// The screen box of a box of the grid, by projecting its corners.
Rect projected_box(double x0, double y0, double x1, double y1, double z0, double z1) {
  Rect r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  const WorkGrid& g = g_work_grid;
  for (double x : {x0, x1})
    for (double y : {y0, y1})
      for (double z : {z0, z1}) {
        int32_t sx = 0, sy = 0;
        project_point_long(x - g.origin_x, y - g.origin_y, z, &sx, &sy);
        r.left = std::min(r.left, sx);
        r.right = std::max(r.right, sx + 1);
        r.top = std::min(r.top, sy);
        r.bottom = std::max(r.bottom, sy + 1);
      }
  return r;
}

using startup_wait::pump;
using startup_wait::wait_for_startup_job;

std::vector<std::string> status_texts() {
  std::vector<DrawRecord> log;
  g_paint.dc = make_recording_dc(&log);
  g_paint.active = true;
  draw_status_panels();
  draw_block_status();
  g_paint.active = false;
  g_paint.dc = DeviceContext{};
  std::vector<std::string> texts;
  for (const DrawRecord& r : log)
    if (r.kind == DrawKind::status_text || r.kind == DrawKind::draw_text || r.kind == DrawKind::text)
      texts.push_back(r.text);
  return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_session", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    startup_wait::reset_for_a_new_start();
  }
  void TearDown() override {
    if (g_main_window && is_window(g_main_window)) destroy_window(g_main_window);
    delete_gdi_resources();
    free_work_grids();
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_work_grid();
    reset_status_panels();
    g_pump_enabled = 0;
    samples_folder::leave(dir_, old_cwd_);
  }
  std::string dir_;
  std::string old_cwd_;
};

TEST_F(SessionTest, DefineSelectAndCutAndShowThroughTheWindow) {
  // Start-up as win_main does it, up to the message loop.
  ASSERT_TRUE(startup_wait::start_main_window(
      "-D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl nc/siemens_contour.nc"));
  ASSERT_EQ(g_batch_mode, 0);
  const WindowHandle w = g_main_window;
  ASSERT_TRUE(wait_for_startup_job());

  // The job defined the block and selected the program: the view shows the
  // block, the top row names the program, the extents are the block's.
  ASSERT_NE(g_work_grid.state, WORK_NONE);
  EXPECT_EQ(g_block_status_mode, BLOCK_STATUS_PROGRAM);
  const Rect view = g_view_target.view_rect;
  const Snapshot before = snapshot(w);
  EXPECT_GT(not_background_in(before, view), view.width() * view.height() / 10);
  std::vector<std::string> texts = status_texts();
  EXPECT_TRUE(has_text(texts, "nc/siemens_contour.nc"));
  EXPECT_FALSE(has_text(texts, "undefined"));
  EXPECT_TRUE(has_text(texts, "150.000"));
  EXPECT_TRUE(has_text(texts, "-20.000"));

  // Cut and show the result, as the menu sends it.
  const int32_t redraws = g_run_redraw_count;
  send_message(w, WM_COMMAND, 32776, 0);
  pump();
  EXPECT_EQ(g_run_mode, 0);
  EXPECT_EQ(g_run_redraw_count, redraws);  // the result run draws once, at its end
  const Snapshot after = snapshot(w);
  // The program cuts 1 mm deep inside X 0..40, Y 0..50: the view changed
  // there, and the rest of the block is as it was.
  const Rect cut = projected_box(0, 0, 40, 50, -1, 0);
  ASSERT_GT(cut.right, cut.left);
  EXPECT_GT(changed_in(before, after, cut), 100);
  const Rect far_corner = projected_box(120, 80, 150, 100, -20, 0);
  EXPECT_LT(changed_in(before, after, far_corner), changed_in(before, after, cut) / 10);
  // A result run does not show its blocks: the top row still names the
  // program; the extents are there.
  texts = status_texts();
  EXPECT_EQ(g_block_status_mode, BLOCK_STATUS_PROGRAM);
  EXPECT_TRUE(has_text(texts, "nc/siemens_contour.nc"));
  EXPECT_TRUE(has_text(texts, "150.000"));
  EXPECT_FALSE(has_text(texts, "undefined"));

  // The tool-tip path run draws the path in its colour over the view.
  auto path_pixels = [&](const Snapshot& s) {
    const uint32_t want = color_to_pixel(g_colors.top_path_color) & 0xFFFFFF;
    int32_t n = 0;
    for (int32_t y = view.top; y < std::min(view.bottom, s.height); ++y)
      for (int32_t x = view.left; x < std::min(view.right, s.width); ++x)
        if ((s.pixels[static_cast<size_t>(y) * s.width + x] & 0xFFFFFF) == want) ++n;
    return n;
  };
  const int32_t before_path = path_pixels(snapshot(w));
  send_message(w, WM_COMMAND, 32777, 0);
  EXPECT_EQ(g_run_mode, 0);
  EXPECT_GT(path_pixels(snapshot(w)), before_path + 50);
}

// The placement written back at exit is the window's normal rectangle and
// whether it was maximized, whichever way it was maximized (by the program
// or by the desktop); a window saved maximized opens maximized and restores
// to the saved rectangle.
TEST_F(SessionTest, MaximizedWindowSavesTheRectangleItRestoresTo) {
  std::string ini = read_file("voxmil.ini");
  const std::string old_save = "[Save]\r\nDISPLAY=0\r\n";
  const std::string old_rect = "X=-1\r\nY=-1\r\nHEIGHT=-1\r\nWIDE=-1\r\nSHOW=1\r\n";
  ASSERT_NE(ini.find(old_save), std::string::npos);
  ASSERT_NE(ini.find(old_rect), std::string::npos);
  ini.replace(ini.find(old_save), old_save.size(), "[Save]\r\nDISPLAY=1\r\n");
  ini.replace(ini.find(old_rect), old_rect.size(), "X=120\r\nY=90\r\nHEIGHT=600\r\nWIDE=800\r\nSHOW=1\r\n");
  const Rect normal{120, 90, 920, 690};
  auto start = [] {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    wire_program();
    parse_command_line("");
    read_ini_settings();
    read_tool_table();
    read_controller_table();
    read_machine_table();
    create_gdi_resources(nullptr);
    register_main_window_class(nullptr);
    return create_main_window(nullptr, SW_SHOWNORMAL) == 1;
  };
  auto close = [] {
    destroy_window(g_main_window);
    pump();
    delete_gdi_resources();
  };
  auto saved = [](const char* key) {
    const std::string text = read_file("voxmil.ini");
    const size_t save = text.find("[Save]\r\n");
    const size_t at = text.find(std::string("\r\n") + key + "=", save);
    if (save == std::string::npos || at == std::string::npos) return std::string("(none)");
    const size_t from = at + 3 + std::strlen(key);
    return text.substr(from, text.find("\r\n", from) - from);
  };
  for (bool by_desktop : {false, true}) {
    SCOPED_TRACE(by_desktop ? "maximized by the desktop" : "maximized by the program");
    write_file("voxmil.ini", ini);
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_for_startup_job());
    const WindowHandle w = g_main_window;
    EXPECT_EQ(get_window_rect(w), normal);
    if (by_desktop) {
      set_window_state_from_desktop(w, true, false);
      set_window_pos(w, nullptr, 0, 0, 1600, 1000, SWP_NOZORDER);
    } else {
      show_window(w, SW_MAXIMIZE);
    }
    ASSERT_TRUE(is_zoomed(w));
    ASSERT_NE(get_window_rect(w), normal);
    close();
    EXPECT_EQ(saved("SHOW"), "3");
    EXPECT_EQ(saved("X"), "120");
    EXPECT_EQ(saved("Y"), "90");
    EXPECT_EQ(saved("WIDE"), "800");
    EXPECT_EQ(saved("HEIGHT"), "600");

    // The next start: maximized, and restored to where it was.
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_for_startup_job());
    EXPECT_TRUE(is_zoomed(g_main_window));
    show_window(g_main_window, SW_RESTORE);
    EXPECT_EQ(get_window_rect(g_main_window), normal);
    close();
    EXPECT_EQ(saved("SHOW"), "1");
    EXPECT_EQ(saved("X"), "120");
    EXPECT_EQ(saved("WIDE"), "800");
  }
}

}  // namespace
