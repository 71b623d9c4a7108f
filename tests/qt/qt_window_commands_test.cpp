// The NC and table commands of the main window on the desktop backend: the
// program chosen in a real file dialog, a table dropped from the desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/command_line.h"
#include "records/commands.h"
#include "app/main_window.h"
#include "app/nc_commands.h"
#include "app/startup.h"
#include "app/work_commands.h"
#include "plugins/progress.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace {

// Drives the application's main window through real Qt dialogs and drop events on the offscreen
// platform, then checks the globals that the commands change. Each test works in its own temporary
// copy of the samples, which is also the current folder, with the global state reset before the
// settings, tables and window are set up in that order. Commands that open a dialog do not return
// until it is answered, so a test first plants its answers with when() and then sends the command.
// settle() lets the messages left over on both sides run out before the checks.
std::string samples_dir() { return VOXMIL_SAMPLES; }

// Empties the application's own queue, then lets Qt run, three times over, since handling Qt
// events can post new messages and the other way round.
void settle() {
  for (int round = 0; round < 3; ++round) {
    Msg m;
    while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
      translate_message(&m);
      dispatch_message(&m);
    }
    qt_backend_pump();
  }
}

// Calls `f` from Qt's event loop every few milliseconds until it returns true.
void when(std::function<bool()> f) {
  // The timer belongs to qApp and holds a copy of f. It is removed with deleteLater because it is
  // still emitting its signal when f returns true.
  auto* t = new QTimer(qApp);
  QObject::connect(t, &QTimer::timeout, [t, f] {
    if (f()) t->deleteLater();
  });
  t->start(5);
}

class QtWindowCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The platform must be chosen before Qt starts, and Qt starts once for the whole suite.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(qt_backend_start(0, nullptr));
  }
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_qtcmds_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(std::system(("cp -r '" + samples_dir() + "/.' '" + dir_ + "'").c_str()), 0);
    // getcwd returns the buffer it was given on success and null on failure, so comparing pointers
    // is the success check.
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset();
    read_ini_settings();
    ASSERT_EQ(read_tool_table(), 1);
    ASSERT_EQ(read_controller_table(), 1);
    ASSERT_EQ(read_machine_table(), 1);
    register_main_window_class(nullptr);
    ASSERT_EQ(create_main_window(nullptr, SW_SHOW), 1);
    window_ = g_main_window;
    settle();
  }
  // The window state is dropped first, and the old folder is restored before the temporary one is
  // deleted.
  void TearDown() override {
    reset();
    settle();
    ASSERT_EQ(chdir(old_cwd_), 0);
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  static void reset() {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    g_settings_command_line = SettingsCommandLine{};
    reset_work_grid();
    reset_progress();
    reset_nc_commands();
    clear_message_box_log();
    g_nc_path.clear();
    g_nc_reader_kind = -1;
    // A folder that does not exist keeps plugins installed on the machine out of the test.
    g_plugin_dir = "/nonexistent-voxmil-plugins";
    g_batch_mode = 0;
    g_batch_run_mode = -1;
  }
  std::string dir_;
  char old_cwd_[4096];
  WindowHandle window_ = nullptr;
};

TEST_F(QtWindowCommandsTest, ProgramChosenInTheFileDialog) {
  const std::string program = dir_ + "/nc/default_mill.nc";
  QStringList filters;
  when([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      if (!fd || !fd->isVisible()) continue;
      // Read before the dialog is accepted, while it is still open.
      filters = fd->nameFilters();
      fd->selectFile(QString::fromStdString(program));
      // accept() is protected in QFileDialog, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(fd, "accept");
      return true;
    }
    return false;
  });
  // The work offer is refused, then the advice to load one taken note of.
  int boxes = 0;
  when([&boxes] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      // A box with a No button is a question and gets No; another box is just accepted. Both kinds
      // count towards the two expected.
      if (QAbstractButton* no = box->button(QMessageBox::No))
        no->click();
      else
        box->accept();
      ++boxes;
    }
    return boxes >= 2;
  });
  send_message(window_, WM_COMMAND, CMD_SELECT_NC, 0);
  settle();
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters[0].contains("*.NC"));
  EXPECT_EQ(g_nc_path, program);
  EXPECT_EQ(g_nc_selected, 1);
  EXPECT_FALSE(g_work_grid.allocated);
  EXPECT_EQ(boxes, 2);
}

TEST_F(QtWindowCommandsTest, TableDroppedFromTheDesktop) {
  QWidget* top = qt_widget_of(window_);
  ASSERT_NE(top, nullptr);
  QWidget* target = nullptr;
  for (QWidget* w : top->findChildren<QWidget*>())
    if (w->acceptDrops()) target = w;
  ASSERT_NE(target, nullptr);
  const std::string table = dir_ + "/nc/default_mill.ctl";
  // The events keep only a pointer to this data, so it must outlive both of them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(table))});
  // As the desktop delivers it: the drag comes in, then the drop.
  QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  settle();
  EXPECT_EQ(g_controller.path, table);
  EXPECT_EQ(g_file_given, 0);
}

}  // namespace
