// A desktop session's pieces shared by the suites: keys as the user types
// them (into the main window's picture widget, a press and its release
// delivered together, shorter than any step of a run), and a private copy of
// the samples (holding a raster program over the sample block).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "platform/program_state.h"
#include "platform/qt/qt_backend.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "records/colors.h"
#include "records/view_state.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace desktop_session {

// The pen's colour within a pixel of p: a point between a line's projected
// ends lies within a pixel of the drawn line.
inline bool pen_near(const QImage& shown, Point p, uint32_t rgb) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = p.x + dx, y = p.y + dy;
      if (x >= 0 && y >= 0 && x < shown.width() && y < shown.height() && (shown.pixel(x, y) & 0xFFFFFFu) == rgb)
        return true;
    }
  return false;
}

// The pen colour of the path a cut draws (RGB, as the screen shows it).
inline uint32_t cut_path_pen() {
  const COLORREF c = g_colors.cut_path_color;
  return (static_cast<uint32_t>(get_r_value(c)) << 16) | (static_cast<uint32_t>(get_g_value(c)) << 8) |
         static_cast<uint32_t>(get_b_value(c));
}

// The picture widget of the main window: the one that takes the keys.
inline QWidget* key_widget(QWidget* top) {
  for (QWidget* w : top->findChildren<QWidget*>())
    if (!qobject_cast<QMenuBar*>(w) && w->parentWidget() == top) return w;
  return top;
}

// Starts Real Cutting as the user does once the window shows its work:
// false until it has been started (or was started before), so a script's
// tick can return while this is still waiting.
inline bool start_real_cutting_when_shown(QWidget* top, int waited, bool& posted) {
  if (posted) return true;
  if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5)) return false;
  top->activateWindow();
  set_foreground_window(g_main_window);
  post_message(g_main_window, WM_COMMAND, CMD_RUN_CUT, 0);
  posted = true;
  return false;
}

// The program as the user starts it with these words after its name, until
// its window closes; its exit code.
inline int run_program_with(std::vector<std::string> words) {
  std::string line;
  std::vector<char*> pointers;
  static char arg0[] = "voxmil";
  pointers.push_back(arg0);
  for (std::string& w : words) {
    line += (line.empty() ? "" : " ") + w;
    pointers.push_back(w.data());
  }
  pointers.push_back(nullptr);
  set_process_arguments(static_cast<int>(pointers.size()) - 1, pointers.data());
  const int code = win_main(nullptr, line.c_str(), 1);
  set_process_arguments(0, nullptr);
  return code;
}

// The same on the raster program over the sample block.
inline void run_program_on_the_raster() { run_program_with({"-D(150,100,0,-50,-50,-20)", "raster.nc"}); }

// A script's look at the running program: the window's top widget (null
// until it exists), the count of looks so far, and whether the script's
// patience has run out.
using ScriptLook = std::function<void(QWidget* top, int looks, bool give_up)>;

// The program started with `words`, with a script that looks every 20 ms of
// Qt's time, until the window closes. Once four minutes have gone by the
// script gives up: with close_on_give_up the window is closed and `look` is
// no longer called (the checks then report what is missing); without it
// `look` is told and closes the window itself.
inline int run_scripted(std::vector<std::string> words, const ScriptLook& look, bool close_on_give_up = true) {
  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  int looks = 0;
  QElapsedTimer since_start;
  since_start.start();
  QTimer script;
  QObject::connect(&script, &QTimer::timeout, [&] {
    ++looks;
    const bool give_up = since_start.elapsed() > 240000;
    if (give_up && close_on_give_up) {
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      return;
    }
    look(g_main_window ? qt_widget_of(g_main_window) : nullptr, looks, give_up);
  });
  script.start(20);
  const int code = run_program_with(std::move(words));
  script.stop();
  return code;
}

// The same on the raster program over the sample block.
inline void run_scripted_on_the_raster(const ScriptLook& look, bool close_on_give_up = true) {
  run_scripted({"-D(150,100,0,-50,-50,-20)", "raster.nc"}, look, close_on_give_up);
}

inline void tap(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// Files dropped on the window's view as the desktop drops them.
inline void drop_files(QWidget* top, std::initializer_list<std::string> names) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const std::string& n : names) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(n)));
  data->setUrls(urls);
  QWidget* view = key_widget(top);
  const QPointF at(view->width() / 2, view->height() / 2);
  // The drag enters, moves over the view and is let go, as the desktop
  // delivers it (Qt hands the drop to the widget the drag entered).
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
}

// No drop waits in the window's queue: the window has taken it.
inline bool drops_taken() {
  Msg m;
  return !peek_message(&m, g_main_window, WM_DROPFILES, WM_DROPFILES, PM_NOREMOVE);
}

// The view area's pixels (RGB) as the window model drew them.
inline std::vector<uint32_t> view_of_surface() {
  std::vector<uint32_t> v;
  const Surface* s = get_window_surface(g_main_window);
  const Rect& r = g_view_target.view_rect;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) v.push_back(s->row(y)[x] & 0xFFFFFFu);
  return v;
}

// The same pixels of an image of the window as the screen shows it (0 where
// the image is smaller).
inline std::vector<uint32_t> view_of_screen(const QImage& shown) {
  std::vector<uint32_t> v;
  const Rect& r = g_view_target.view_rect;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      v.push_back(x < shown.width() && y < shown.height() ? shown.pixel(x, y) & 0xFFFFFFu : 0u);
  return v;
}

// A left click as the user makes it: press and release at a point of a widget.
inline void click(QWidget* widget, QPoint at) {
  const QPointF local(at), global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// The first action of the window whose text holds `text`.
inline QAction* find_action(QWidget* top, const QString& text) {
  for (QAction* a : top->findChildren<QAction*>())
    if (a->text().contains(text)) return a;
  return nullptr;
}

// The samples copied to a new temporary folder (named from `prefix`),
// entered for the test and removed after it.
class SamplesFolderTest : public ::testing::Test {
 protected:
  explicit SamplesFolderTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    std::string pattern = "/tmp/" + prefix_ + "_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(std::system(("cp -r '" + std::string(VOXMIL_SAMPLES) + "/.' '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_), 0);
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  std::string prefix_;
  std::string dir_;
  char old_cwd_[4096];
};

// The samples folder of SamplesFolderTest with raster.nc: `layers` rasters
// over the block, each 1 mm deeper than the last, of `rows` passes along X,
// `row_step` mm apart. Every layer cuts new material, so the program's
// length, not the machine's speed, decides how long a run of it lasts.
class RasterFolderTest : public SamplesFolderTest {
 protected:
  // With `stop_after_row` >= 0 an M00 follows that row of the first layer.
  RasterFolderTest(const char* prefix, int rows, double row_step, int layers = 1, int stop_after_row = -1)
      : SamplesFolderTest(prefix), rows_(rows), step_(row_step), layers_(layers), stop_after_(stop_after_row) {}
  void SetUp() override {
    SamplesFolderTest::SetUp();
    if (HasFatalFailure()) return;
    FILE* f = std::fopen("raster.nc", "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%%\nG90 G00 X-45. Y-45. Z10.\n");
    for (int layer = 1; layer <= layers_; ++layer) {
      std::fprintf(f, "G01 Z-%d. F3000.\n", layer);
      for (int i = 0; i < rows_; ++i) {
        std::fprintf(f, "Y%.3f\nX%s\n", -45.0 + i * step_, (i % 2) ? "-45." : "145.");
        if (layer == 1 && i == stop_after_) std::fprintf(f, "M00\n");
      }
      std::fprintf(f, "G00 Z10.\nX-45. Y-45.\n");
    }
    std::fprintf(f, "M30\n%%\n");
    std::fclose(f);
  }
  int rows_;
  double step_;
  int layers_;
  int stop_after_;
};

}  // namespace desktop_session
