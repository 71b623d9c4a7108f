// The cut as the user sees it on the desktop: the real program with the
// sample settings (white background, light from above, colours by the tool's
// pen) cuts a square pocket with a tool that has no pen colour into the
// middle of a block; in the view the program opens with and in the top view
// (key 0) the work shows in its colour at the centre and the pocket's floor
// differs from the uncut top around it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::key_widget;
using desktop_session::tap;

bool near(QRgb a, COLORREF b, int tolerance) {
  return std::abs(qRed(a) - get_r_value(b)) <= tolerance && std::abs(qGreen(a) - get_g_value(b)) <= tolerance &&
         std::abs(qBlue(a) - get_b_value(b)) <= tolerance;
}

bool work_shade(QRgb p) {
  for (int s = 0; s < 50; ++s)
    if (near(p, shade_color(g_colors.work_color, s), 1)) return true;
  return false;
}

// The view area's centre in the grab: right of the status column, below the
// top status row and the menu bar.
QPoint view_centre(QWidget* top) {
  int menu_height = 0;
  if (auto* bar = top->findChild<QMenuBar*>()) menu_height = bar->height();
  const QRect area(140 + 4, 15 + menu_height + 4, top->width() - 140 - 8, top->height() - 15 - menu_height - 8);
  return area.center();
}

// A D10 flat end mill (tool 1 of the sample table, no pen) clears a 30 x 30
// mm pocket 5 mm deep about the block's middle.
std::string pocket_program() {
  std::string s = "%\nO10\nG90 G17 G40 G49 G80\nT1 M06\nS8000 M03\nG00 X35. Y25. Z10.\nG01 Z-5. F300.\n";
  for (int y = 25; y <= 55; y += 5) {
    s += "Y" + std::to_string(y) + ".\n";
    s += (y / 5) % 2 ? "X65.\n" : "X35.\n";
  }
  s += "G00 Z10.\nM30\n%\n";
  return s;
}

class ViewCutDesktop : public desktop_session::SamplesFolderTest {
 protected:
  ViewCutDesktop() : SamplesFolderTest("voxmil_viewcut") {}
};

TEST_F(ViewCutDesktop, TheWorkAndItsFloorShowInTheDefaultAndTopViews) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const std::string& dir = dir_;
  std::ofstream(dir + "/pocket.nc") << pocket_program();

  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  enum Step { kWaitCut, kDefaultView, kTopView, kDone };
  Step step = kWaitCut;
  QImage cut_view, top_view;
  QPoint centre;
  int waited = 0, settled = 0;
  QTimer script;
  std::function<void()> tick = [&] {
    ++waited;
    QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
    if (waited > 600) {
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      step = kDone;
      return;
    }
    switch (step) {
      case kWaitCut:
        // The start-up job made the block and ran the program to its result.
        if (top && top->isVisible() && g_first_paint_done && g_work_grid.state == WORK_SHAPED && g_run_mode == 0)
          ++settled;
        if (settled > 5) step = kDefaultView;
        break;
      case kDefaultView:
        cut_view = top->grab().toImage();
        centre = view_centre(top);
        tap(key_widget(top), Qt::Key_0);
        waited = 0;
        step = kTopView;
        break;
      case kTopView:
        if (waited < 6 || g_view.tilt != 0.0) break;
        top_view = top->grab().toImage();
        post_message(g_main_window, WM_CLOSE, 0, 0);
        step = kDone;
        break;
      case kDone:
        break;
    }
  };
  QObject::connect(&script, &QTimer::timeout, tick);
  script.start(100);
  const int code = desktop_session::run_program_with({"-D(100,80,0,0,0,-20)", "-X4", "pocket.nc"});
  script.stop();

  EXPECT_EQ(code, 0);
  ASSERT_FALSE(cut_view.isNull()) << "the cut work never showed";
  ASSERT_FALSE(top_view.isNull());
  cut_view.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tests/desktop/view_cut_default.png"));
  top_view.save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/tests/desktop/view_cut_top.png"));

  // The pocket lies about the block's middle, where both views are centred:
  // its floor at the centre, the uncut top a quarter of the view's height
  // above it in the top view (beyond the pocket, inside the block).
  for (const QImage* img : {&cut_view, &top_view}) {
    const QRgb floor = img->pixel(centre);
    EXPECT_FALSE(near(floor, g_colors.background_color, 8)) << "the centre shows the background";
    EXPECT_TRUE(work_shade(floor)) << std::hex << "not a work shade at the centre: 0x" << floor;
  }
  const int h = top_view.height();
  const QRgb floor = top_view.pixel(centre);
  const QRgb top_face = top_view.pixel(centre.x(), centre.y() - h / 4);
  EXPECT_TRUE(work_shade(top_face)) << std::hex << "not a work shade on the top: 0x" << top_face;
  EXPECT_FALSE(near(top_face, g_colors.background_color, 16)) << "the top is drawn in the background's colour";
  EXPECT_FALSE(near(floor, top_face, 16)) << std::hex << "floor 0x" << floor << " and top 0x" << top_face;
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
