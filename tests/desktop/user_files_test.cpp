// What the user keeps and is told at the window: works saved through the
// save dialog load back through the load dialog, a file the desktop cannot
// open is said once in a box, and a weld leaves the untouched top in its
// shade and its red on the welded cells. The real start-up with the Qt
// backend on a virtual display, in a copy of the samples.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "ncout/program_launch.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/colors.h"
#include "view/mouse_view.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"

namespace {

using desktop_session::find_action;
using desktop_session::key_widget;
using desktop_session::tap;

class UserFilesTest : public desktop_session::SamplesFolderTest {
 protected:
  UserFilesTest() : SamplesFolderTest("voxmil_userfiles") {}

  // Starts the program on a block and calls `during` on every script tick
  // once the window shows the work, until it returns false; then closes the
  // window.
  void run_window(const std::function<bool(QWidget*)>& during) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    bool began = false, closing = false;
    desktop_session::run_scripted(
        {"-D(60,40,0,0,0,-20)"},
        [&](QWidget* top, int looks, bool give_up) {
          if (closing || !top) return;
          if (give_up) {
            ADD_FAILURE() << "the window did not get through the script";
          } else {
            if (!began) {
              if (!(top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && looks > 5)) return;
              began = true;
            }
            if (during(top)) return;
          }
          closing = true;
          post_message(g_main_window, WM_CLOSE, 0, 0);
        },
        false);
  }
};

QFileDialog* shown_file_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) return fd;
  return nullptr;
}

QMessageBox* shown_box() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
  return nullptr;
}

// The name typed into the dialog's name field, then its OK.
void type_name(QFileDialog* fd, const std::string& path) {
  if (auto* edit = fd->findChild<QLineEdit*>()) edit->setText(QString::fromStdString(path));
  QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The work saved as a compressed file through the save dialog, with the DMF
// type and with the compressed type (a name typed without an ending gets
// the type's), loads back through the load dialog as the same work.
TEST_F(UserFilesTest, AWorkSavedCompressedLoadsBack) {
  struct Case {
    const char* filter;  // a piece of the type's name in the dialog
    const char* typed;
    const char* file;
  } cases[] = {{"(*.DMF)", "w1.dmfz", "w1.dmfz"}, {"(*.DMFZ)", "w7.dmfz", "w7.dmfz"}, {"(*.DMFZ)", "w7b", "w7b.DMFZ"}};
  enum Step { kSave, kSaveDialog, kLoad, kLoadDialog, kNext };
  size_t at = 0;
  Step step = kSave;
  std::vector<float> made;
  std::vector<std::string> boxes;
  bool filter_found = true, answered = false, listed = true;
  run_window([&](QWidget* top) {
    if (at >= std::size(cases)) return false;
    const Case& c = cases[at];
    const std::string path = dir_ + "/" + c.typed;
    if (QMessageBox* b = shown_box()) {
      boxes.push_back(b->text().toStdString());
      b->accept();
      return true;
    }
    switch (step) {
      case kSave:
        made.assign(g_work_grid.z, g_work_grid.z + g_work_grid.cell_count);
        QMetaObject::invokeMethod(find_action(top, QString::fromUtf8("DMF,STL,VRML,,,保存")), "trigger", Qt::QueuedConnection);
        step = kSaveDialog;
        break;
      case kSaveDialog:
        // Answered on every tick it stays up: the dialog may take the
        // folder's listing after the first answer and drop it.
        if (QFileDialog* fd = shown_file_dialog()) {
          bool found = false;
          for (const QString& f : fd->nameFilters())
            if (f.contains(c.filter)) {
              fd->selectNameFilter(f);
              found = true;
              break;
            }
          filter_found = filter_found && found;
          type_name(fd, path);
          answered = true;
        } else if (answered && !QApplication::activeModalWidget() && std::filesystem::exists(c.file)) {
          answered = false;
          step = kLoad;
        }
        break;
      case kLoad:
        g_dmf_was_compressed = -1;
        QMetaObject::invokeMethod(find_action(top, QString::fromUtf8("DMF,STL,,,読み込み")), "trigger", Qt::QueuedConnection);
        step = kLoadDialog;
        break;
      case kLoadDialog:
        if (QFileDialog* fd = shown_file_dialog()) {
          // The type the load dialog opens with lists the compressed works.
          listed = listed && fd->selectedNameFilter().contains("*.DMFZ");
          type_name(fd, dir_ + "/" + c.file);
          answered = true;
        } else if (answered && !QApplication::activeModalWidget() && g_dmf_was_compressed >= 0) {
          answered = false;
          step = kNext;
        }
        break;
      case kNext: {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(bytes_of(c.file).substr(0, 4), std::string("\x0A\x51\xE5\xC0", 4)) << "not compressed";
        EXPECT_EQ(g_dmf_was_compressed, 1);
        EXPECT_EQ(std::vector<float>(g_work_grid.z, g_work_grid.z + g_work_grid.cell_count), made);
        ++at;
        step = kSave;
        break;
      }
    }
    return true;
  });
  EXPECT_EQ(at, std::size(cases)) << "the script stopped at a case";
  EXPECT_TRUE(filter_found) << "the save dialog lacks a type";
  EXPECT_TRUE(listed) << "the load dialog does not list compressed works";
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// F1 hands the help to the desktop's opener; one that ends with an error
// because nothing opens the file gives one box naming the file.
TEST_F(UserFilesTest, AnOpenerThatFailsGivesOneBox) {
  std::filesystem::create_directory("bin");
  std::ofstream("bin/xdg-open") << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions("bin/xdg-open", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir_ + "/bin:" + old_path).c_str(), 1);
  std::vector<std::string> boxes;
  bool pressed = false;
  run_window([&](QWidget* top) {
    if (QMessageBox* b = shown_box()) {
      boxes.push_back(b->text().toStdString());
      b->accept();
      return true;
    }
    if (!pressed) {
      top->activateWindow();
      tap(key_widget(top), Qt::Key_F1);
      pressed = true;
      return true;
    }
    // Until the opener was seen to end and its box was answered.
    return opened_files_pending() > 0 || boxes.empty();
  });
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("HELP"), std::string::npos) << boxes[0];
}

// The weld tool chosen from the right-click menu and pressed once on the
// block's top: a full render after it shows the untouched top in the shade
// it had, and the stroke's red only on the welded cells.
TEST_F(UserFilesTest, AWeldKeepsTheTopsShadeAndItsRedOnTheWeld) {
  enum Step { kMenu, kChosen, kWelded, kDone };
  Step step = kMenu;
  QImage before, stroke, after;
  QPoint spot, far;
  std::vector<float> z0;
  ScreenBox welded;
  run_window([&](QWidget* top) {
    QWidget* view = key_widget(top);
    switch (step) {
      case kMenu: {
        const Rect v = g_view_target.view_rect;
        spot = QPoint((v.left + v.right) / 2, (v.top + v.bottom) / 2);
        far = QPoint(spot.x() + (v.right - v.left) / 8, spot.y());
        before = view->grab().toImage();
        z0.assign(g_work_grid.z, g_work_grid.z + g_work_grid.cell_count);
        QTimer::singleShot(100, [] {
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (!menu) return;
          for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8("溶接")) a->trigger();
          menu->hide();
        });
        QMouseEvent press(QEvent::MouseButtonPress, spot, view->mapToGlobal(spot), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, spot, view->mapToGlobal(spot), Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view, &release);
        step = kChosen;
        return true;
      }
      case kChosen: {
        if (g_mouse_mode != MOUSE_WELDING || QApplication::activePopupWidget()) return true;
        QMouseEvent press(QEvent::MouseButtonPress, spot, view->mapToGlobal(spot), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, spot, view->mapToGlobal(spot), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view, &release);
        step = kWelded;
        return true;
      }
      case kWelded:
        if (g_work_grid.top_z <= 0.0) return true;  // the weld has not risen yet
        stroke = key_widget(top)->grab().toImage();
        for (size_t i = 0; i < g_work_grid.cell_count; ++i)
          if (g_work_grid.z[i] != z0[i]) welded.add(g_screen_grid[i], g_screen_grid[g_work_grid.cell_count + i]);
        g_render_request = 1;
        redraw_view_area(g_main_window);
        step = kDone;
        return true;
      case kDone:
        after = key_widget(top)->grab().toImage();
        return false;
    }
    return false;
  });
  ASSERT_FALSE(after.isNull()) << "the weld never happened";
  ASSERT_FALSE(screen_box_empty(welded));
  // The top beside the weld, before and after it.
  EXPECT_EQ(before.pixel(far) & 0xFFFFFF, after.pixel(far) & 0xFFFFFF) << "the top changed its shade";
  // Red, of any shade, only within the welded cells' screen points.
  int red_outside = 0;
  const Rect v = g_view_target.view_rect;
  for (const QImage* img : {&stroke, &after})
    for (int y = v.top; y < std::min(v.bottom, img->height()); ++y)
      for (int x = v.left; x < std::min(v.right, img->width()); ++x) {
        const QRgb px = img->pixel(x, y) & 0xFFFFFF;
        bool red = false;
        for (int s = 0; s < 50 && !red; ++s) {
          const ColorRef c = g_shade_brushes[SHADE_ALARM + s].color;
          red = px == (qRgb(get_r_value(c), get_g_value(c), get_b_value(c)) & 0xFFFFFF);
        }
        if (red && !(x >= welded.min_x - 1 && x <= welded.max_x + 1 && y >= welded.min_y - 1 && y <= welded.max_y + 1))
          ++red_outside;
      }
  EXPECT_EQ(red_outside, 0) << "alarm red beside the weld";
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}
