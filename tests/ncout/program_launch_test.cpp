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
