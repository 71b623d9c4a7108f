// Texts of the desktop window read whole, and what a stop leaves on screen:
// the real start-up with the Qt backend on a virtual display, in a copy of
// the samples with the sample program, its table and a block.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/companion_windows.h"
#include "common/control_point.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "plugins/progress.h"
#include "records/run_state.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "nc/nc_input.h"
#include "view/colors.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_view.h"
#include "workmodel/work_grid.h"

namespace {

QString shown(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

class DesktopTextTest : public desktop_session::SamplesFolderTest {
 protected:
  DesktopTextTest() : SamplesFolderTest("voxmil_text") {}
  void english() { ASSERT_EQ(std::system("cp lang/voxmil.mes ."), 0); }
  void with_command_menu() { ASSERT_EQ(std::system("sed -i 's/^VIEW_P=0/VIEW_P=1/' voxmil.ini"), 0); }

  // Starts the program with `line`, calls `once` when the window shows the
  // work and `during` on every later script tick until it returns false; then
  // closes the window.
  void run_window(const std::vector<std::string>& words, const std::function<void(QWidget*)>& once,
                  const std::function<bool(QWidget*, int)>& during = nullptr) {
    int argc = 1;
    char arg0[] = "voxmil";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int waited = 0, ticks = 0;
    bool began = false, closing = false;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
      ++waited;
      QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
      if (closing) return;
      if (waited > 1500) {
        ADD_FAILURE() << "the window did not get through the script";
        closing = true;
        if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
        return;
      }
      if (!top) return;
      if (!began) {
        if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5)) return;
        began = true;
        once(top);
        if (during) return;
      } else if (during && during(top, ++ticks)) {
        return;
      }
      closing = true;
      post_message(g_main_window, WM_CLOSE, 0, 0);
    });
    script.start(20);
    desktop_session::run_program_with(words);
    script.stop();
  }
};

const std::vector<std::string> kMill = {"-C", "nc/default_mill.ctl", "-D(150,100,0,-50,-50,-20)", "nc/default_mill.nc"};

// The columns of a status cell that hold text ink: anything but the face
// colour inside the cell's borders.
struct Ink {
  int first = -1, last = -1;
};
Ink ink_of(const QImage& img, const StatusRect& r) {
  Ink k;
  const QRgb face = qRgb(get_r_value(kButtonFaceColor), get_g_value(kButtonFaceColor), get_b_value(kButtonFaceColor));
  for (int x = r.left + 1; x < r.right - 1; ++x)
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
      if ((img.pixel(x, y) & 0xFFFFFF) != (face & 0xFFFFFF)) {
        if (k.first < 0) k.first = x;
        k.last = x;
        break;
      }
  return k;
}

// Every labelled cell of the left column shows its text with room at both
// ends (a cut text runs into the border), and every command-menu button is
// wide enough for its label, in both languages.
TEST_F(DesktopTextTest, StatusCellsAndCommandMenuShowTheirWholeText) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  with_command_menu();
  for (bool in_english : {true, false}) {
    if (in_english) english();
    else ASSERT_EQ(std::system("rm -f voxmil.mes"), 0);
    bool looked = false;
    run_window(kMill, [&](QWidget*) {
      looked = true;
      const QImage img = qt_shown_image(g_main_window);
      ASSERT_FALSE(img.isNull());
      const StatusLayout& L = g_status_layout;
      struct Cell {
        const char* name;
        StatusRect r;
      } cells[] = {{"pitch", L.work_value[0]}, {"work", L.work_label[0]},
                   {"control point", L.control_point_button}, {"D-Code", L.d_code_button},
                   {"H-Code", L.h_code_button}, {"Workpiece", L.workpiece_button},
                   {"Max-X value", L.work_value[1]}, {"Min-Z value", L.work_value[6]},
                   {"Delta-X", L.measure_label[5]}, {"Single", L.stop_single}, {"Define", L.stop_define}};
      for (const Cell& c : cells) {
        const Ink k = ink_of(img, c.r);
        ASSERT_GE(k.first, 0) << c.name << " shows nothing";
        EXPECT_GT(k.first, c.r.left + 2) << c.name << " is cut on the left";
        EXPECT_LT(k.last, c.r.right - 3) << c.name << " is cut on the right";
      }
      ASSERT_NE(g_command_menu_window, nullptr);
      QWidget* menu = qt_widget_of(g_command_menu_window);
      ASSERT_NE(menu, nullptr);
      const auto buttons = menu->findChildren<QPushButton*>();
      ASSERT_EQ(buttons.size(), 20);
      for (QPushButton* b : buttons) {
        const QString text = shown(b->text());
        EXPECT_FALSE(text.isEmpty());
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(text) + 6, b->width()) << text.toStdString();
        EXPECT_LE(b->geometry().right(), menu->width()) << text.toStdString();
      }
    });
    EXPECT_TRUE(looked) << (in_english ? "English" : "Japanese");
  }
}

// The progress window's number keeps all its digits, and its title shows
// whole, at every value.
TEST_F(DesktopTextTest, ProgressLabelReadsEveryDigit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  english();
  run_window(kMill, [&](QWidget*) {
    progress_begin(g_main_window, 1, 1000, nullptr, "実加工", "Real Cutting");
    ASSERT_NE(g_progress.window, nullptr);
    struct Case {
      uint32_t counter;
      const char* text;
    } cases[] = {{50, "  5.0%"}, {471, " 47.1%"}, {1000, "100.0%"}};
    for (const Case& c : cases) {
      g_progress.counter = c.counter;
      progress_update();
      qt_backend_pump();
      auto* label = qobject_cast<QLabel*>(qt_control_widget(g_progress.window, IDC_PROGRESS_TEXT));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text().toStdString(), c.text);
      const QFontMetrics fm(label->font());
      EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width()) << c.text;
      QWidget* box = qt_widget_of(g_progress.window);
      ASSERT_NE(box, nullptr);
      EXPECT_LE(label->geometry().right(), box->width()) << c.text;
      EXPECT_EQ(box->windowTitle().toStdString(), "Real Cutting");
      EXPECT_GT(box->width(), QFontMetrics(box->font()).horizontalAdvance(box->windowTitle())) << c.text;
    }
    progress_end();
  });
}

// Esc during Real Cutting: the tool goes back to the start point and is shown
// there only; where it stopped the view shows the work again.
TEST_F(DesktopTextTest, AStoppedRunShowsOneTool) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  FILE* f = std::fopen("raster.nc", "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%%\nG90 G00 X-45. Y-45. Z10.\nG01 Z-1. F3000.\n");
  for (int i = 0; i < 300; ++i) std::fprintf(f, "Y%.1f\nX%s\n", -45.0 + i * 0.3, (i % 2) ? "-45." : "145.");
  std::fprintf(f, "G00 Z10.\nM30\n%%\n");
  std::fclose(f);
  // The axes drawn at the start point share the tool's colours: left out.
  ASSERT_EQ(std::system("sed -i 's/^BASIC AXIS=YES/BASIC AXIS=NO/' voxmil.ini"), 0);
  bool started = false, stopped = false;
  int stop_tick = 0;
  run_window(
      {"-C", "nc/default_mill.ctl", "-D(150,100,0,-50,-50,-20)", "raster.nc"},
      [&](QWidget* top) {
        top->activateWindow();
        set_foreground_window(g_main_window);
        post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);
      },
      [&](QWidget* top, int tick) {
        if (g_run_mode != RUN_IDLE) {
          started = true;
          // Stopped far from the start point, so the two tools cannot overlap.
          if (g_control_point.x > 90.0 && !stop_tick) {
            QWidget* keys = top;
            for (QWidget* w : top->findChildren<QWidget*>())
              if (!qobject_cast<QMenuBar*>(w) && w->parentWidget() == top) keys = w;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(keys, &press);
            QApplication::sendEvent(keys, &release);
            stop_tick = tick;
          }
          return true;
        }
        if (!started) return tick < 500;
        if (tick < stop_tick + 5) return true;  // let the screen settle
        stopped = true;
        const QImage img = qt_shown_image(g_main_window);
        const ScreenBox start_box = g_tool_screen_box;
        project_tool_mesh(g_stop_position);
        compute_tool_screen_box();
        const ScreenBox stop_box = g_tool_screen_box;
        const Rect v = g_view_target.view_rect;
        auto inside = [](const ScreenBox& b, int x, int y) {
          return x >= b.min_x - 2 && x <= b.max_x + 2 && y >= b.min_y - 2 && y <= b.max_y + 2;
        };
        // The tool's colours: what the window shows over the work at the start point.
        std::set<QRgb> tool_colours;
        for (int y = std::max(v.top, start_box.min_y); y <= std::min(v.bottom - 1, start_box.max_y); ++y)
          for (int x = std::max(v.left, start_box.min_x); x <= std::min(v.right - 1, start_box.max_x); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (g_view_target.surface.row(y)[x] & 0xFFFFFF))
              tool_colours.insert(img.pixel(x, y) & 0xFFFFFF);
        EXPECT_GT(tool_colours.size(), 0u) << "no tool at the start point";
        // Where it stopped the window shows the work image, but for the marks
        // drawn over it (the start point's axes), none of them in tool colours.
        int left_over = 0, checked = 0;
        for (int y = std::max(v.top, stop_box.min_y); y <= std::min(v.bottom - 1, stop_box.max_y); ++y)
          for (int x = std::max(v.left, stop_box.min_x); x <= std::min(v.right - 1, stop_box.max_x); ++x) {
            if (inside(start_box, x, y)) continue;
            ++checked;
            const QRgb p = img.pixel(x, y) & 0xFFFFFF;
            left_over += p != (g_view_target.surface.row(y)[x] & 0xFFFFFF) && tool_colours.count(p);
          }
        EXPECT_GT(checked, 50) << "the stop and start points are too close to tell";
        EXPECT_EQ(left_over, 0) << "a tool is still drawn where the run stopped";
        return false;
      });
  EXPECT_TRUE(started);
  EXPECT_TRUE(stopped);
}


// An alarm box shows its message in its caption: the box is wide enough for
// the caption to be read whole, above the file it names.
TEST_F(DesktopTextTest, AnAlarmBoxIsWideEnoughForItsCaption) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const QString caption = "G02/G03 IJK Error - the arc's centre is not on the circle (line 12)";
  bool looked = false;
  int answer = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible() || looked) continue;
      looked = true;
      EXPECT_EQ(box->windowTitle(), caption);
      EXPECT_GE(box->width(), QFontMetrics(box->font()).horizontalAdvance(caption));
      box->button(QMessageBox::Ok)->click();
    }
  });
  run_window(
      kMill, [&](QWidget*) { probe.start(20); },
      [&](QWidget*, int tick) {
        if (tick == 1) answer = message_box(g_main_window, "nc/default_mill.nc", caption.toUtf8().constData(), MB_TOPMOST);
        return tick < 3 && !looked;
      });
  probe.stop();
  EXPECT_TRUE(looked) << "no box was shown";
  EXPECT_EQ(answer, IDOK);
}

}  // namespace
