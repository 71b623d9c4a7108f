// A private copy of the bundled samples as the current folder, for the tests
// that start the program the way a user does in a folder of tables and
// programs. Each test gets a fresh copy; leaving removes it again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "ini/ini_settings.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "workmodel/work_grid.h"

namespace samples_folder {

// Makes the copy in a new temporary folder /tmp/<prefix>_XXXXXX, keeps the
// current folder in *old_dir and enters the copy. Returns the copy's path.
inline std::string enter(const char* prefix, std::string* old_dir) {
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary folder for " << prefix;
    return {};
  }
  std::error_code ec;
  std::filesystem::copy(VOXMIL_SAMPLES, pattern, std::filesystem::copy_options::recursive, ec);
  EXPECT_FALSE(ec) << "copying the samples: " << ec.message();
  *old_dir = std::filesystem::current_path().string();
  EXPECT_EQ(chdir(pattern.c_str()), 0);
  return pattern;
}

// Back to the folder before, and the copy removed.
inline void leave(const std::string& dir, const std::string& old_dir) {
  EXPECT_EQ(chdir(old_dir.c_str()), 0);
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  EXPECT_FALSE(ec) << "removing " << dir << ": " << ec.message();
}

// The records every start of the program reads, as a fresh process has
// them.
inline void reset_program_state() {
  reset_window_system();
  reset_main_window_state();
  reset_command_line();
  reset_settings();
  reset_work_grid();
  clear_message_box_log();
}

// A test in its own copy of the samples, with T::reset_all() before and
// after it.
template <class T>
class SamplesTest : public ::testing::Test {
 protected:
  explicit SamplesTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    dir_ = enter(prefix_, &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    T::reset_all();
  }
  void TearDown() override {
    T::reset_all();
    leave(dir_, old_cwd_);
  }
  // One start of the program with a user's command line; the next starts
  // from a fresh state.
  int run(const std::string& line) {
    const int code = win_main(nullptr, line.c_str(), 1);
    T::reset_all();
    return code;
  }
  std::string dir_;
  std::string old_cwd_;

 private:
  const char* prefix_;
};

}  // namespace samples_folder
