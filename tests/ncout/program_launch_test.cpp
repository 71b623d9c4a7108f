// Starting outside programs: a program that ends is reaped without anyone
// waiting for it, children the program waits for itself stay its own, and a
// program that cannot be started is said once by name.
#include "ncout/program_launch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/message_box.h"
#include "platform/program_state.h"
#include "platform/window.h"

namespace {

// Children of this process named `name`, ended ones (zombies) included.
int children_named(const std::string& name) {
  int n = 0;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) continue;
    // pid (comm) state ppid ...
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && line.substr(open + 1, close - open - 1) == name) ++n;
  }
  return n;
}

// Waits until no child of that name is left, ended or not; false when some
// is still there after a generous while (a zombie stays for ever).
bool all_gone(const std::string& name) {
  for (int i = 0; i < 3000; ++i) {
    if (children_named(name) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ProgramLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_launch();
    clear_message_box_log();
  }
  void TearDown() override {
    reset_program_launch();
    clear_message_box_log();
  }
};

TEST_F(ProgramLaunchTest, EndedProgramsLeaveNoZombies) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(spawn_program({"true"}), 1);
  EXPECT_TRUE(all_gone("true"));
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(ProgramLaunchTest, AChildWaitedForElsewhereIsNotTaken) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t own = fork();
  ASSERT_GE(own, 0);
  if (own == 0) {
    char c;
    close(gate[1]);
    (void)!read(gate[0], &c, 1);
    _exit(42);
  }
  close(gate[0]);
  ASSERT_EQ(spawn_program({"true"}), 1);
  ASSERT_TRUE(all_gone("true"));
  close(gate[1]);  // now the own child ends
  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST_F(ProgramLaunchTest, AProgramThatCannotStartIsSaidOnceByName) {
  const std::string missing = "/nonexistent/voxmil-editor";
  EXPECT_EQ(spawn_program({missing, "part.nc"}), 0);
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_NE(message_box_log()[0].text.find(missing), std::string::npos) << message_box_log()[0].text;
  EXPECT_EQ(spawn_program({missing, "other.nc"}), 0);
  EXPECT_EQ(message_box_log().size(), 1u);
  // Another program that fails is said in its turn.
  EXPECT_EQ(spawn_program({"voxmil-no-such-program"}), 0);
  ASSERT_EQ(message_box_log().size(), 2u);
  EXPECT_NE(message_box_log()[1].text.find("voxmil-no-such-program"), std::string::npos);
}

// A batch job shows no box for a viewer it could not start: the note goes to
// standard error and the job's result is not touched.
TEST_F(ProgramLaunchTest, ABatchJobNotesAFailedStartOnStandardError) {
  g_batch_mode = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(spawn_program({"voxmil-no-such-viewer", "report.txt"}), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  g_batch_mode = 0;
  EXPECT_NE(err.find("voxmil-no-such-viewer"), std::string::npos) << err;
  EXPECT_TRUE(message_box_log().empty());
}

}  // namespace

namespace {

// Programs started to show a file, at the window: one that ends with an
// error (nothing can open the file) is said once, in a box that names the
// file and its folder; one that ends well says nothing. The window's loop
// goes on meanwhile.
class OpenedFileTest : public ProgramLaunchTest {
 protected:
  void SetUp() override {
    ProgramLaunchTest::SetUp();
    char pattern[] = "/tmp/voxmil_opener_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const auto& [name, code] : {std::pair{"open-fails", 3}, std::pair{"open-works", 0}}) {
      const std::string path = dir_ + "/" + name;
      std::ofstream(path) << "#!/bin/sh\nexit " << code << "\n";
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    reset_window_system();
    WindowClass wc;
    wc.name = "OpenedFileTest";
    wc.proc = def_window_proc;
    register_class(wc);
    g_main_window = create_window("OpenedFileTest", "t", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr);
    ASSERT_NE(g_main_window, nullptr);
    g_batch_mode = 0;
  }
  void TearDown() override {
    destroy_window(g_main_window);
    g_main_window = nullptr;
    reset_window_system();
    std::filesystem::remove_all(dir_);
    ProgramLaunchTest::TearDown();
  }
  // Runs the window's loop until every started program was seen to end, or
  // a generous while.
  void loop_until_looked_at() {
    for (int i = 0; i < 3000; ++i) {
      Msg m;
      while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) dispatch_message(&m);
      if (opened_files_pending() == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the started programs were never looked at";
  }
  std::string dir_;
};

TEST_F(OpenedFileTest, AnOpenerThatFailsIsSaidOnceWithTheFileAndItsFolder) {
  struct Case {
    const char* opener;
    const char* file;
    size_t boxes;  // in all, after this case
  } cases[] = {{"open-works", "fine.txt", 0},
               {"open-fails", "verify.txt", 1},
               {"open-fails", "verify.txt", 1},  // the same file again: said already
               {"open-fails", "OPTNC.NC", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.opener) + " " + c.file);
    const std::string file = dir_ + "/" + c.file;
    ASSERT_EQ(spawn_program_for_file({dir_ + "/" + c.opener, file}, file), 1);
    loop_until_looked_at();
    ASSERT_EQ(message_box_log().size(), c.boxes);
    if (c.boxes == 0) continue;
    const std::string& text = message_box_log().back().text;
    EXPECT_NE(text.find(c.file), std::string::npos) << text;
    EXPECT_NE(text.find(dir_), std::string::npos) << text;
  }
}

}  // namespace
