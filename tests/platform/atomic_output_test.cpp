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

// A link in one file system to a file in another (/dev/shm is memory, the
// test folder is not): the temporary must lie beside the file, since a
// rename cannot cross file systems.
TEST_F(AtomicOutputTest, ALinkToAnotherFileSystemIsWrittenThrough) {
  struct stat here {}, there {};
  ASSERT_EQ(stat(dir_.c_str(), &here), 0);
  if (stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev) GTEST_SKIP() << "no second file system";
  char pattern[] = "/dev/shm/voxmil-atomic-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string far = pattern;
  std::ofstream(far + "/real.txt") << "old";
  chmod((far + "/real.txt").c_str(), 0640);
  fs::create_symlink(far + "/real.txt", at("link.txt"));
  EXPECT_TRUE(write_file_atomically(at("link.txt").c_str(), "new", 3));
  FILE* f = open_atomic_output(at("link.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("line\n", f);
  EXPECT_TRUE(commit_atomic_output(f));
  EXPECT_EQ(read_file(far + "/real.txt"), "line\r\n");
  EXPECT_TRUE(fs::is_symlink(at("link.txt")));
  struct stat st {};
  ASSERT_EQ(stat((far + "/real.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(dir_), 1);
  EXPECT_EQ(entries(far), 1);
  fs::remove_all(far);
}

// The disk refusing: a write or the sync failing, in text and in binary
// mode. The commit says so, the old file stays, nothing is left beside it.
ssize_t failing_write(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
int failing_sync(int) {
  errno = EIO;
  return -1;
}
// The system taking a few bytes at a time is no failure.
ssize_t short_write(int fd, const void* data, size_t size) { return ::write(fd, data, size < 3 ? size : 3); }

TEST_F(AtomicOutputTest, AFailingWriteOrSyncLeavesTheOldFile) {
  struct Case {
    const char* what;
    FileWriteSeam seam;
    bool ok;
  };
  const Case cases[] = {
      {"write fails", {failing_write, nullptr}, false},
      {"sync fails", {nullptr, failing_sync}, false},
      {"short writes", {short_write, nullptr}, true},
  };
  const std::string big(20000, 'y');
  for (const Case& c : cases)
    for (const char* mode : {"w", "wb"}) {
      SCOPED_TRACE(std::string(c.what) + ", mode " + mode);
      std::ofstream(at("keep.txt"), std::ios::binary | std::ios::trunc) << "good";
      set_file_write_seam_for_test(c.seam);
      FILE* f = open_atomic_output(at("keep.txt").c_str(), mode);
      bool committed = false;
      if (f) {
        std::fputs(("a\n" + big).c_str(), f);
        committed = commit_atomic_output(f);
      }
      const bool whole = write_file_atomically(at("whole.txt").c_str(), big.data(), big.size());
      set_file_write_seam_for_test({});
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(committed, c.ok);
      EXPECT_EQ(whole, c.ok);
      if (c.ok) {
        EXPECT_EQ(read_file(at("keep.txt")), (mode[1] == 'b' ? "a\n" : "a\r\n") + big);
        EXPECT_EQ(read_file(at("whole.txt")), big);
      } else {
        EXPECT_EQ(read_file(at("keep.txt")), "good");
        EXPECT_FALSE(fs::exists(at("whole.txt")));
        EXPECT_NE(platform_last_error(), 0);
      }
      EXPECT_EQ(entries(dir_), c.ok ? 2 : 1);
      fs::remove(at("whole.txt"));
    }
}

}  // namespace
