// A run that stops at an interference, as the user meets it on the desktop:
// Real Cutting started from the menu bar, the alarm's message box answered
// with a click, and the view grabbed from the screen once the run is over.
// The step that hit shows its hit cells in the alarm colour, and only them:
// no red lies beyond the screen box of the cells the step hit (a repaint of
// the step's whole box in red stayed on the screen until a full render).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "nc/nc_input.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "records/run_state.h"
#include "records/view_state.h"
#include "view/colors.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::click;
using desktop_session::find_action;


QMessageBox* shown_message_box() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

struct Case {
  const char* what;
  const char* work;     // the -D block
  const char* program;  // stops at its last move
  const char* alarm;    // in the message box's title
};

struct Look {
  bool started = false, looked = false;
  std::string alarm_title;
  int64_t hit_cells = 0;
  Rect hit_box{0, 0, 0, 0};    // the hit cells' nodes on the view, client pixels
  int64_t red = 0;             // pixels of the view the run turned to an alarm colour
  int64_t red_outside = 0;     // of them beyond the hit box
  Rect red_box{0, 0, 0, 0};
};

// Client pixels of the nodes of the cells the last step hit.
Rect hit_cells_on_the_view(int64_t* count) {
  const WorkGrid& g = g_work_grid;
  Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  *count = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(g.cell_count); ++i) {
    if (!step_hit_cell(i)) continue;
    ++*count;
    int32_t sx = 0, sy = 0;
    project_point_long((i % g.nx) * g.pitch, (i / g.nx) * g.pitch, g.z[i], &sx, &sy);
    box.left = std::min(box.left, sx);
    box.top = std::min(box.top, sy);
    box.right = std::max(box.right, sx);
    box.bottom = std::max(box.bottom, sy);
  }
  return box;
}

// The view area as the screen shows it, once it shows what the window drew.
bool screen_shows_the_view(QWidget* client, QImage* view) {
  const Rect& r = g_view_target.view_rect;
  const Surface* s = get_window_surface(g_main_window);
  if (!s) return false;
  const QPoint at = client->mapToGlobal(QPoint(r.left, r.top));
  *view = QGuiApplication::primaryScreen()
              ->grabWindow(0, at.x(), at.y(), r.right - r.left, r.bottom - r.top)
              .toImage()
              .convertToFormat(QImage::Format_RGB32);
  if (view->width() != r.right - r.left || view->height() != r.bottom - r.top) return false;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if ((view->pixel(x - r.left, y - r.top) & 0xFFFFFF) != (s->row(y)[x] & 0xFFFFFF)) return false;
  return true;
}

Look run_to_the_alarm(const Case& k) {
  Look look;
  std::ofstream("hit.nc") << k.program;
  enum Step { kWaitWork, kMenuOpen, kRunning, kAfter, kDone };
  Step step = kWaitWork;
  QAction* run_action = nullptr;
  QImage before;
  int32_t redraws_before = 0;
  auto look_at = [&](QWidget* top, int, bool give_up) {
    if (give_up && step != kDone) {  // the checks report what is missing
      if (QMessageBox* box = shown_message_box()) box->done(0);
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      step = kDone;
      return;
    }
    switch (step) {
      case kWaitWork: {
        if (!(top && top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE)) break;
        // The view before the run: its overlays (the axes) have red of their own.
        if (!screen_shows_the_view(desktop_session::key_widget(top), &before)) break;
        // A click on the menu bar's machining title opens its menu.
        run_action = find_action(top, QString::fromUtf8("実加工"));
        QMenuBar* bar = top->findChild<QMenuBar*>();
        QAction* title = nullptr;
        if (bar && run_action)
          for (QAction* a : bar->actions())
            if (a->menu() && a->menu()->actions().contains(run_action)) title = a;
        if (!title) {
          post_message(g_main_window, WM_CLOSE, 0, 0);
          step = kDone;
          break;
        }
        redraws_before = g_run_redraw_count;
        click(bar, bar->actionGeometry(title).center());
        step = kMenuOpen;
        break;
      }
      case kMenuOpen:
        // Then a click on Real Cutting in the open menu.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->actions().contains(run_action)) {
            click(m, m->actionGeometry(run_action).center());
            step = kRunning;
          }
        break;
      case kRunning:
        if (g_run_mode != RUN_IDLE || g_run_redraw_count != redraws_before) look.started = true;
        // The alarm's box, answered with a click on its button.
        if (QMessageBox* box = shown_message_box()) {
          look.alarm_title = box->windowTitle().toStdString();
          if (QPushButton* ok = box->findChild<QPushButton*>()) click(ok, ok->rect().center());
          break;
        }
        if (look.started && g_run_mode == RUN_IDLE && !g_run_paused) step = kAfter;
        break;
      case kAfter: {
        QImage view;
        if (!screen_shows_the_view(desktop_session::key_widget(top), &view)) break;
        look.looked = true;
        std::set<uint32_t> alarm;
        for (int32_t i = 0; i < 50; ++i) alarm.insert(g_shade_brushes[SHADE_ALARM + i].pixel & 0xFFFFFF);
        look.hit_box = hit_cells_on_the_view(&look.hit_cells);
        // A cell's polygon may reach a pixel beyond its projected nodes.
        const Rect& r = g_view_target.view_rect;
        const Rect inside{look.hit_box.left - 1, look.hit_box.top - 1, look.hit_box.right + 1, look.hit_box.bottom + 1};
        Rect& red = look.red_box;
        red = Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = r.top; y < r.bottom; ++y)
          for (int32_t x = r.left; x < r.right; ++x) {
            const QPoint p(x - r.left, y - r.top);
            if (!alarm.count(view.pixel(p) & 0xFFFFFF) || view.pixel(p) == before.pixel(p)) continue;
            ++look.red;
            if (x < inside.left || x > inside.right || y < inside.top || y > inside.bottom) ++look.red_outside;
            red = Rect{std::min(red.left, x), std::min(red.top, y), std::max(red.right, x), std::max(red.bottom, y)};
          }
        std::string name = k.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        view.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tests/desktop/alarm_red_" + name + ".png"));
        post_message(g_main_window, WM_CLOSE, 0, 0);
        step = kDone;
        break;
      }
      case kDone:
        break;
    }
  };
  desktop_session::run_scripted({k.work, "hit.nc"}, look_at, false);
  return look;
}

class DesktopAlarmRedTest : public desktop_session::SamplesFolderTest {
 protected:
  DesktopAlarmRedTest() : SamplesFolderTest("voxmil_alarm_red") {}
};

TEST_F(DesktopAlarmRedTest, OnlyTheHitCellsStayRedAfterTheStop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // Both stop at their first step in the material. Each hits the tool's
  // (the holder's) whole bottom at once: a sideways move hits a crescent a
  // cell thin at its front, and a cell is red only when all its corners
  // were hit, so such a stop shows the hit cells' paint colour alone.
  const Case cases[] = {
      {"rapid plunge", "-D(150,100,0,-50,-50,-20)", "%\nT1 M06\nG90 G00 X20. Y20. Z10.\nZ-5.\nM30\n%\n", "G00"},
      {"arbor plunge", "-D(150,100,0,-50,-50,-80)", "%\nT1 M06\nG90 G00 X20. Y20. Z10.\nG01 Z-65. F3000.\nM30\n%\n",
       "工具保持具"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Look l = run_to_the_alarm(k);
    ASSERT_TRUE(l.started) << "the menu started no run";
    EXPECT_NE(l.alarm_title.find(k.alarm), std::string::npos) << l.alarm_title;
    ASSERT_TRUE(l.looked) << "the screen never came to show the view as drawn";
    ASSERT_GT(l.hit_cells, 0);
    EXPECT_GT(l.red, 0) << "the hit cells show no alarm colour";
    EXPECT_EQ(l.red_outside, 0) << "red at " << l.red_box.left << "," << l.red_box.top << ".." << l.red_box.right
                                << "," << l.red_box.bottom << " beyond the " << l.hit_cells << " hit cells at "
                                << l.hit_box.left << "," << l.hit_box.top << ".." << l.hit_box.right << ","
                                << l.hit_box.bottom;
  }
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
