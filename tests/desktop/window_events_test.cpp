// What the desktop does to the window while the program works: a file
// dropped during a run is refused and changes nothing the window shows; the
// window manager's close during a run ends the run at its next step and the
// window closes with the settings written back; switching back to the
// window looks at the tables again and reads the one changed on disk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::drop_files;
using desktop_session::drops_taken;
using desktop_session::key_widget;
using desktop_session::tap;

std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string title_of(QWidget* top) { return top->windowTitle().toStdString(); }

// A long raster: `layers` layers of 600 passes, so that a run is going at
// any look; with `stop_after_row`, an M00 holds the run after that row.
class WindowEventsTest : public desktop_session::RasterFolderTest {
 protected:
  explicit WindowEventsTest(int layers = 8, int stop_after_row = -1)
      : RasterFolderTest("voxmil_window_events", 600, 0.15, layers, stop_after_row) {}
  void SetUp() override {
    RasterFolderTest::SetUp();
    if (HasFatalFailure()) return;
    // A program and a work of their own, to be dropped.
    std::ofstream("other.nc", std::ios::binary) << "%\nG90 G00 X0 Y0 Z10.\nM30\n%\n";
    std::ofstream("other.dmf", std::ios::binary) << "not read: the drop is refused";
    other_nc_ = dir_ + "/other.nc";
    other_dmf_ = dir_ + "/other.dmf";
  }
  std::string other_nc_, other_dmf_;
};

class HeldWindowEventsTest : public WindowEventsTest {
 protected:
  HeldWindowEventsTest() : WindowEventsTest(8, 300) {}
};

// Sixteen layers: 19,250 lines, a run even Skip Cutting takes seconds over.
class LongWindowEventsTest : public WindowEventsTest {
 protected:
  LongWindowEventsTest() : WindowEventsTest(16) {}
};

// Dropped while the run cuts, and again while it is held at its M00 (a
// program and a work together): the title keeps naming the program that is
// cut and no work file, during the run and after it, so that NC Search
// reads that program and Work > Save offers no dropped name.
TEST_F(HeldWindowEventsTest, AFileDroppedDuringARunChangesNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  bool posted = false, dropped_running = false, dropped_held = false, escaped = false, looked_after = false;
  std::string title_running, title_held, title_after;
  desktop_session::run_scripted_on_the_raster([&](QWidget* top, int looks, bool) {
    if (!top) return;
    if (!desktop_session::start_real_cutting_when_shown(top, looks, posted)) return;
    if (g_run_mode == RUN_CUT && !g_run_paused && !dropped_running) {
      drop_files(top, {other_nc_});
      dropped_running = true;
      return;
    }
    if (dropped_running && title_running.empty() && drops_taken()) title_running = title_of(top);
    if (g_run_mode == RUN_CUT && g_run_paused && !title_running.empty()) {
      if (!dropped_held) {
        drop_files(top, {other_dmf_, other_nc_});
        dropped_held = true;
        return;
      }
      if (title_held.empty() && drops_taken()) {
        title_held = title_of(top);
        tap(key_widget(top), Qt::Key_Escape);  // the stop key ends the held run
        escaped = true;
      }
      return;
    }
    if (escaped && g_run_mode == RUN_IDLE && !looked_after) {
      looked_after = true;
      title_after = title_of(top);
      post_message(g_main_window, WM_CLOSE, 0, 0);
    }
  });
  ASSERT_TRUE(dropped_running) << "the run was never seen going";
  ASSERT_TRUE(dropped_held) << "the run was never seen held at its M00";
  ASSERT_TRUE(looked_after) << "the run never ended after the stop key";
  for (const std::string& t : {title_running, title_held, title_after}) {
    SCOPED_TRACE(t);
    EXPECT_NE(t.find("raster.nc"), std::string::npos);
    EXPECT_EQ(t.find("other"), std::string::npos);
  }
}

// The window manager's close while Real Cutting and Skip Cutting go: the
// run ends at the step after the window takes the close (a run takes a
// message every few seconds), well before the program's end, where a run
// that went on would end; the window closes and the settings are written
// back (the window's size replaces the INI's -1).
TEST_F(LongWindowEventsTest, ClosingTheWindowDuringARunStopsItAndClosesTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  constexpr int32_t kLastLine = 3 + 16 * 1203;  // the program's M30
  for (const int32_t command : {static_cast<int32_t>(CMD_RUN_CUT), static_cast<int32_t>(CMD_RUN_SKIP)}) {
    SCOPED_TRACE(command == CMD_RUN_CUT ? "Real Cutting" : "Skip Cutting");
    // The window's placement is kept: the window comes up at the default
    // place and size and leaves its own in the INI.
    ASSERT_EQ(std::system("sed -i 's/^DISPLAY=0/DISPLAY=1/; s/^WIDE=.*/WIDE=-1/' voxmil.ini"), 0);
    ASSERT_NE(file_text("voxmil.ini").find("\nWIDE=-1"), std::string::npos);
    bool posted = false, closed = false;
    const int code = desktop_session::run_scripted({"-D(150,100,0,-50,-50,-20)", "raster.nc"}, [&](QWidget* top, int looks, bool) {
      if (!top) return;
      if (!posted) {
        if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && looks > 5)) return;
        top->activateWindow();
        set_foreground_window(g_main_window);
        post_message(g_main_window, WM_COMMAND, command, 0);
        posted = true;
        return;
      }
      if (!closed && g_run_mode != RUN_IDLE && !g_run_paused) {
        top->close();  // as the window manager asks
        closed = true;
      }
    });
    ASSERT_TRUE(closed) << "the run was never seen going";
    EXPECT_EQ(code, 0);
    // The line the run last read.
    EXPECT_LT(g_nc_line, kLastLine - 100) << "the run went on to the program's end";
    const std::string ini = file_text("voxmil.ini");
    EXPECT_EQ(ini.find("\nWIDE=-1"), std::string::npos) << "the settings were not written back";
  }
}

// The tool table changed on disk while another window had the focus: the
// activation of the main window looks at it, tells the user and reads it.
TEST_F(WindowEventsTest, SwitchingBackToTheWindowReadsAChangedToolTable) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  QWidget* other = nullptr;
  bool switched_away = false, switched_back = false, told = false, closing = false;
  desktop_session::run_scripted_on_the_raster([&](QWidget* top, int looks, bool give_up) {
    if (give_up) {
      delete other;
      other = nullptr;
      post_message(g_main_window, WM_CLOSE, 0, 0);
      return;
    }
    if (!top || closing) return;
    bool box_open = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      box_open = true;
      if (box->text().contains("TTL-file") || box->text().contains(QString::fromUtf8("工具設定ファイル"))) told = true;
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    }
    if (told && !box_open) {
      closing = true;
      delete other;  // before the application that shows it
      other = nullptr;
      post_message(g_main_window, WM_CLOSE, 0, 0);
      return;
    }
    if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && looks > 5)) return;
    if (!other) {
      top->activateWindow();
      other = new QWidget;  // another program's window, beside the main window
      other->setWindowTitle("another program");
      other->setGeometry(top->frameGeometry().right() + 20, 0, 100, 100);
      other->show();
      return;
    }
    if (!switched_away) {
      if (!top->isActiveWindow()) return;  // the main window had the focus first
      other->activateWindow();
      switched_away = true;
      return;
    }
    if (!switched_back) {
      if (!other->isActiveWindow()) return;
      // Changed on disk while the other window has the focus.
      struct timeval later[2];
      gettimeofday(&later[0], nullptr);
      later[0].tv_sec += 5;
      later[1] = later[0];
      ASSERT_EQ(utimes(g_tool_table.path.c_str(), later), 0) << g_tool_table.path;
      top->activateWindow();
      switched_back = true;
    }
  }, false);
  ASSERT_TRUE(switched_away) << "the other window never took the focus";
  ASSERT_TRUE(switched_back) << "the other window never had the focus";
  EXPECT_TRUE(told) << "the changed tool table was not read when the window was activated";
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
