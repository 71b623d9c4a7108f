// The thinning dialog of the real program on a desktop, worked from the
// keyboard: the command opens it over the work, the user types a count and
// presses Enter, which is OK: the dialog closes and the work is thinned.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "records/commands.h"
#include "app/dialogs/work_dialogs.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace {

class ThinDialogDesktop : public desktop_session::SamplesFolderTest {
 protected:
  ThinDialogDesktop() : SamplesFolderTest("voxmil_thin") {}
};

TEST_F(ThinDialogDesktop, EnterPressesOk) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Steps: 0 wait for the work, 1 the dialog is open, 2 Enter was pressed.
  int step = 0, waited = 0;
  int32_t nx_before = 0, nx_after = 0;
  std::string focus_class, typed_shown;
  bool focus_in_dialog = false, dialog_seen = false, dialog_gone = false;
  QTimer script;
  std::function<void()> tick = [&] {
    ++waited;
    QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
    if (waited > 300) {  // 30 s: give up, the checks below say what is missing
      if (g_main_window) post_message(g_main_window, WM_CLOSE, 0, 0);
      step = 99;
      return;
    }
    WindowHandle dialog = nullptr;
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w) && dialog_template_of(w) == IDD_THIN) dialog = w;
    switch (step) {
      case 0:
        if (top && top->isVisible() && g_first_paint_done && g_work_grid.state != WORK_NONE && waited > 5) {
          nx_before = g_work_grid.nx;
          post_message(g_main_window, WM_COMMAND, CMD_THIN_WORK, 0);
          step = 1;
          waited = 0;
        }
        break;
      case 1:
        if (dialog && qt_widget_of(dialog) && qt_widget_of(dialog)->isVisible()) {
          dialog_seen = true;
          // The user types the count over the one shown.
          if (waited == 8) {
            if (auto* edit = qobject_cast<QLineEdit*>(qt_control_widget(dialog, 1000))) {
              edit->selectAll();
              QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QString("3"));
              QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : edit, &three);
            }
          }
          if (waited < 14) break;  // the dialog's size display runs on its timer meanwhile
          typed_shown = qobject_cast<QLineEdit*>(qt_control_widget(dialog, 1000))->text().toStdString();
          QWidget* f = QApplication::focusWidget();
          focus_class = f ? f->metaObject()->className() : "none";
          focus_in_dialog = f && f->window() == qt_widget_of(dialog);
          QWidget* target = f ? f : (QApplication::activeWindow() ? QApplication::activeWindow() : top);
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(target, &press);
          QApplication::sendEvent(target, &release);
          step = 2;
          waited = 0;
        }
        break;
      case 2:
        if (!dialog) {
          dialog_gone = true;
          nx_after = g_work_grid.nx;
          post_message(g_main_window, WM_CLOSE, 0, 0);
          step = 99;
        } else if (waited > 30) {
          post_message(dialog, WM_COMMAND, IDCANCEL, 0);
          post_message(g_main_window, WM_CLOSE, 0, 0);
          step = 99;
        }
        break;
      default:
        break;
    }
  };
  QObject::connect(&script, &QTimer::timeout, tick);
  script.start(100);
  desktop_session::run_program_with({"-D(100,80,10,0,0,0)", "nc/default_mill.nc"});
  script.stop();
  EXPECT_TRUE(dialog_seen);
  EXPECT_TRUE(focus_in_dialog) << focus_class;
  EXPECT_TRUE(dialog_gone) << "Enter left the dialog open; focus was " << focus_class;
  EXPECT_LT(nx_after, nx_before);
  EXPECT_EQ(typed_shown, "3");
  EXPECT_EQ(g_settings.define.thin.count, 3);
}

}  // namespace
