// The atomic writer: links followed to the file they name, devices and
// folders refused, the mode kept or taken from the umask, and a failed write
// leaving the target and its folder as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AtomicOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil-atomic-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  int entries(const std::string& dir) const {
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  std::string dir_;
};

TEST_F(AtomicOutputTest, LinksAreFollowedToTheFileTheyName) {
  fs::create_directories(at("a"));
  fs::create_directories(at("b"));
  // A relative link in another folder, and a link to it.
  std::ofstream(at("b/real.txt")) << "old";
  fs::create_symlink("../b/real.txt", at("a/link.txt"));
  fs::create_symlink("a/link.txt", at("top.txt"));
  EXPECT_EQ(resolve_write_target(at("top.txt").c_str()), at("a/../b/real.txt"));
  ASSERT_TRUE(write_file_atomically(at("top.txt").c_str(), "new", 3));
  EXPECT_EQ(read_file(at("b/real.txt")), "new");
  EXPECT_TRUE(fs::is_symlink(at("top.txt")));
  EXPECT_TRUE(fs::is_symlink(at("a/link.txt")));
  EXPECT_EQ(entries(at("b")), 1);
  // A dangling link names the file a write creates.
  fs::create_symlink("made.txt", at("dangling.txt"));
  ASSERT_TRUE(write_file_atomically(at("dangling.txt").c_str(), "x", 1));
  EXPECT_TRUE(fs::is_symlink(at("dangling.txt")));
  EXPECT_EQ(read_file(at("made.txt")), "x");
  // A loop of links is refused.
  fs::create_symlink("loop2", at("loop1"));
  fs::create_symlink("loop1", at("loop2"));
  EXPECT_FALSE(write_file_atomically(at("loop1").c_str(), "x", 1));
  EXPECT_EQ(platform_last_error(), ERROR_CANT_RESOLVE_FILENAME);
}

TEST_F(AtomicOutputTest, TargetsThatAreNoFilesAreRefusedUntouched) {
  fs::create_directories(at("folder"));
  fs::create_symlink("/dev/full", at("full"));
  fs::create_symlink("/dev/null", at("null"));
  for (const char* name : {"folder", "full", "null"}) {
    EXPECT_EQ(open_atomic_output(at(name).c_str(), "w"), nullptr) << name;
    EXPECT_EQ(platform_last_error(), ERROR_BAD_FILE_TYPE) << name;
    EXPECT_FALSE(write_file_atomically(at(name).c_str(), "x", 1)) << name;
  }
  EXPECT_TRUE(fs::is_directory(at("folder")));
  EXPECT_EQ(fs::read_symlink(at("full")), "/dev/full");
  EXPECT_EQ(entries(dir_), 3);
  EXPECT_EQ(open_atomic_output(at("no/folder/x").c_str(), "w"), nullptr);
  EXPECT_EQ(platform_last_error(), ERROR_PATH_NOT_FOUND);
}

TEST_F(AtomicOutputTest, TextStreamsAndModes) {
  mode_t old = umask(022);
  FILE* f = open_atomic_output(at("t.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb\n", f);
  // Nothing is in place before the commit.
  EXPECT_FALSE(fs::exists(at("t.txt")));
  ASSERT_TRUE(commit_atomic_output(f));
  EXPECT_EQ(read_file(at("t.txt")), "a\r\nb\r\n");
  EXPECT_EQ(fs::status(at("t.txt")).permissions(), fs::perms(0644));
  fs::permissions(at("t.txt"), fs::perms(0604));
  ASSERT_TRUE(write_file_atomically(at("t.txt").c_str(), "c", 1));
  EXPECT_EQ(fs::status(at("t.txt")).permissions(), fs::perms(0604));
  // A discarded stream leaves the old file and no temporary.
  f = open_atomic_output(at("t.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("lost", f);
  discard_atomic_output(f);
  EXPECT_EQ(read_file(at("t.txt")), "c");
  EXPECT_EQ(entries(dir_), 1);
  umask(old);
}

TEST_F(AtomicOutputTest, AFailedWriteLeavesTheOldFile) {
  std::ofstream(at("keep.txt")) << "good";
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {16, old_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  const std::string big(100000, 'x');
  bool ok = write_file_atomically(at("keep.txt").c_str(), big.data(), big.size());
  FILE* f = open_atomic_output(at("keep.txt").c_str(), "w");
  bool committed = false;
  if (f) {
    std::fputs(big.c_str(), f);
    committed = commit_atomic_output(f);
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(committed);
  EXPECT_EQ(read_file(at("keep.txt")), "good");
  EXPECT_EQ(entries(dir_), 1);
}

}  // namespace
