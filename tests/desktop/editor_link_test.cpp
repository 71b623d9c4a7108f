// The outside editor on a real X server (run under xvfb-run), as the user
// works with it: the E key opens the NC program in the configured editor (an
// outside program of the test's own that logs the keys it gets), the window
// keeps working while the editor's window is looked for, the run moves the
// editor's cursor line by line, resuming a paused run makes the editor jump
// to the paused line, and closing the program closes the editor (CLOSE END).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/samples_folder.h"
#include "app/startup.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "ncout/editor_link.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::key_widget;
using desktop_session::tap;

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void replace_once(std::string& s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

// The run command the test starts and resumes: Real Cutting or Cut and Show
// Result.
class DesktopEditorLinkTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_editor", &old_dir_);
    ASSERT_FALSE(dir_.empty());
    log_ = dir_ + "/editor.log";
    // The run pauses at the M00 of line 5 (the controller's STOP OPTION NORMAL).
    std::ofstream("edit.nc") << "%\nG90 G00 X0. Y0. Z10.\nG01 Z-1. F1000.\nX10.\nM00\nX20.\nG00 Z10.\nM30\n%\n";
    // The editor is known by its program's name; it shows the file under the
    // title that editor gives a changed file.
    ASSERT_EQ(symlink(VOXMIL_OUTSIDE_EDITOR, (dir_ + "/k2editor").c_str()), 0);
    std::stringstream ini;
    ini << std::ifstream("voxmil.ini", std::ios::binary).rdbuf();
    std::string text = ini.str();
    replace_once(text, "EXEC_PROGRAM=xdg-open", "EXEC_PROGRAM=" + dir_ + "/k2editor");
    replace_once(text, "EXEC_OPTION=%1",
                 "EXEC_OPTION=--log=" + log_ + " \"--title=[変更]{name}[{folder}] - K2Editor\" --show-when=" +
                     dir_ + "/editor_ready /j%2 %1");
    replace_once(text, "CLOSE END=NO", "CLOSE END=YES");
    std::ofstream("voxmil.ini", std::ios::binary) << text;
  }
  void TearDown() override { samples_folder::leave(dir_, old_dir_); }
  std::string dir_, old_dir_, log_;
};

TEST_P(DesktopEditorLinkTest, EditorFollowsTheRunJumpsOnResumeAndClosesWithTheProgram) {
  const uint32_t run_command = GetParam();
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  enum Phase { READY, SEARCHING, RUNNING, RESUMED, CLOSING } phase = READY;
  int ticks = 0, searching_ticks = 0;
  bool found = false, paused = false;
  std::string nc_path;
  QTimer script;
  QObject::connect(&script, &QTimer::timeout, [&] {
    ++ticks;
    QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
    if (ticks > 1500) {  // give up: the checks report what is missing
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      script.stop();
      return;
    }
    if (!top) return;
    switch (phase) {
      case READY:
        if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && ticks > 5)) return;
        top->activateWindow();
        set_foreground_window(g_main_window);
        tap(key_widget(top), Qt::Key_E);
        phase = SEARCHING;
        return;
      case SEARCHING:
        // The key was handled and the window goes on while the editor starts;
        // then the editor shows its window.
        if (editor_search_pending() && !g_editor.found && ++searching_ticks == 3)
          std::ofstream(dir_ + "/editor_ready");
        if (!g_editor.found) return;
        found = true;
        nc_path = g_nc_path;
        // Again for the same file: the editor's window comes to the front, no
        // second editor starts.
        tap(key_widget(top), Qt::Key_E);
        post_message(g_main_window, WM_COMMAND, run_command, 0);
        phase = RUNNING;
        return;
      case RUNNING:
        if (!g_run_paused) return;
        paused = true;
        post_message(g_main_window, WM_COMMAND, run_command, 0);
        phase = RESUMED;
        return;
      case RESUMED:
        if (g_run_mode != RUN_IDLE || g_run_paused) return;
        post_message(g_main_window, WM_CLOSE, 0, 0);
        phase = CLOSING;
        return;
      case CLOSING:
        return;
    }
  });
  script.start(20);
  const char* line = "-D(150,100,0,-50,-50,-20) edit.nc";
  std::string a1 = "-D(150,100,0,-50,-50,-20)", a2 = "edit.nc";
  char* pointers[] = {arg0, a1.data(), a2.data(), nullptr};
  set_process_arguments(3, pointers);
  win_main(nullptr, line, 1);
  script.stop();
  set_process_arguments(0, nullptr);

  ASSERT_TRUE(found) << "the editor's window was not found";
  EXPECT_GE(searching_ticks, 3) << "the window did not go on while the editor was looked for";
  EXPECT_TRUE(paused) << "the run did not pause at M00";
  // The editor is a program of its own: it logs the close request and ends.
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i, usleep(10000))
    if (!(lines = read_lines(log_)).empty() && lines.back() == "closed") break;
  ASSERT_FALSE(lines.empty());
  // Started once, with the file as one argument, at line 1.
  EXPECT_EQ(lines[0], "start --log=" + log_ + " --title=[変更]{name}[{folder}] - K2Editor --show-when=" + dir_ +
                         "/editor_ready /j1 " + nc_path);
  const std::vector<std::string> expected{
      "ctrl+Home", "Down", "Down", "Down", "Down",  // lines 1 to 5 read, the run pauses at M00
      "ctrl+g",    "5",    "Return",              // resumed: the editor jumps to the paused line
      "Down",      "Down", "Down", "Down",        // lines 6 to 9
      "closed",                                    // the program closed: CLOSE END
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, DesktopEditorLinkTest, ::testing::Values(CMD_RUN_CUT, CMD_RUN_RESULT),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return i.param == CMD_RUN_CUT ? std::string("RealCutting") : std::string("Result");
                         });

}  // namespace
