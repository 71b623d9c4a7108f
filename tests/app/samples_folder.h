// A private copy of the bundled samples as the current folder, for the tests
// that start the program the way a user does in a folder of tables and
// programs. Each test gets a fresh copy; leaving removes it again.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace samples_folder
