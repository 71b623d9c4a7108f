// Windows of other programs on a real X server (run under xvfb-run): a small
// outside program of the test's own is found by its title, gets the keys
// sent to it, and closes when asked; the program's own windows are never
// taken for another program's.
#include "qt_backend_suite.h"
#include "platform/outside_windows.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"

extern char** environ;

namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Waits for the outside program's side of things (it runs on its own).
template <typename Done>
bool wait_for(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    QApplication::processEvents();
    usleep(10000);
  }
  return done();
}

class OutsideWindowsTest : public qt_backend_suite::Test<::testing::Test> {
 protected:
  void SetUp() override {
    Test::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/voxmil_outside_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ + "/keys.log";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  }

  void start_outside(const std::string& title) {
    std::vector<std::string> args{VOXMIL_OUTSIDE_EDITOR, "--log=" + log_, "--title=" + title, dir_ + "/a.nc"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  }

  std::string dir_, log_;
  pid_t pid_ = -1;
};

TEST_F(OutsideWindowsTest, FoundByTitleSentKeysAndClosed) {
  const std::string title = "Outside 窓 [x] a.nc - Test";
  // One of the program's own windows with the very same title.
  QWidget own;
  own.setWindowTitle(QString::fromStdString(title));
  own.show();
  ASSERT_TRUE(wait_for([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
  start_outside(title);
  OutsideWindow w = 0;
  ASSERT_TRUE(wait_for([&] { return (w = find_outside_window(title, TITLE_WHOLE)) != 0; }))
      << "the outside window was not found";
  ASSERT_TRUE(own.isVisible());

  const struct {
    const char* title;
    TitleMatch match;
    bool found;
  } cases[] = {
      {"Outside 窓 [x] a.nc - Test", TITLE_WHOLE, true}, {"窓 [x] a.nc", TITLE_CONTAINS, true},
      {"窓 [x] a.nc", TITLE_WHOLE, false},               {"Outside 窓 [y]", TITLE_CONTAINS, false},
      {"", TITLE_CONTAINS, false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_outside_window(c.title, c.match), c.found ? w : 0) << c.title;

  // Listed once, with its process; the program's own window is not listed.
  int listed = 0;
  for (const OutsideWindowInfo& info : list_outside_windows()) {
    EXPECT_NE(info.pid, getpid()) << info.title;
    if (info.id != w) continue;
    ++listed;
    EXPECT_EQ(info.pid, pid_);
    EXPECT_GT(info.process_start, 0u);
  }
  EXPECT_EQ(listed, 1);

  EXPECT_TRUE(outside_window_exists(w));
  EXPECT_TRUE(activate_outside_window(w));
  EXPECT_TRUE(send_outside_keys(w, {"ctrl+g", "4", "2", "Return", "Down", "ctrl+Home"}));
  const std::vector<std::string> keys{"ctrl+g", "4", "2", "Return", "Down", "ctrl+Home"};
  ASSERT_TRUE(wait_for([&] { return read_lines(log_).size() >= 1 + keys.size(); }));
  std::vector<std::string> lines = read_lines(log_);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), keys);

  EXPECT_TRUE(close_outside_window(w));
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) << "the outside program stayed";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_lines(log_).back(), "closed");
  EXPECT_FALSE(outside_window_exists(w));
  EXPECT_FALSE(close_outside_window(w));
  EXPECT_FALSE(send_outside_keys(0, {"Down"}));
}

}  // namespace
