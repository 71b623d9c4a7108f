/*
 * Checks the path, file-opening, rounding and vector helpers. The path and number tests are pure
 * calls, while the file tests work in a temporary folder of their own and change the process's
 * current folder, which the fixture restores. Failures to open an output file are read from the
 * message box log, so it is emptied before each of those tests.
 */
#include "common/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/geometry.h"
#include "platform/message_box.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/voxmil-fh-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_cwd_ = fs::current_path();
    clear_message_box_log();
  }
  void TearDown() override {
    // Leaves the folder before deleting it, then gives back the owner's rights, since a test may
    // have taken away the write permission that removal needs.
    fs::current_path(old_cwd_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  void touch(const fs::path& p) { std::ofstream(p) << "x\n"; }
  fs::path dir_;
  fs::path old_cwd_;
};

TEST(JoinPath, Separators) {
  EXPECT_EQ(join_path("", "a.ttl"), "a.ttl");
  EXPECT_EQ(join_path("dir\\", "a.ttl"), "dir\\a.ttl");
  EXPECT_EQ(join_path("dir/", "a.ttl"), "dir/a.ttl");
  EXPECT_EQ(join_path("dir", "a.ttl"), "dir/a.ttl");
}

TEST(PathParts, DriveDirAndName) {
  EXPECT_EQ(get_drive_dir_part("/a/b/c.nc"), "/a/b/");
  EXPECT_EQ(get_drive_dir_part("C:\\nc\\p.nc"), "C:\\nc\\");
  EXPECT_EQ(get_drive_dir_part("p.nc"), "");
  EXPECT_EQ(get_file_name_part("/a/b/c.nc", 1), "c.nc");
  // Only the part after the last dot is dropped, so c.v2.nc keeps its v2.
  EXPECT_EQ(get_file_name_part("/a/b/c.v2.nc", 0), "c.v2");
  EXPECT_EQ(get_file_name_part("noext", 0), "noext");
}

TEST(FindLastChar, SkipsMultiByteTrailBytes) {
  // CP932 "表" is 95 5C: its trail byte is not a separator.
  EXPECT_STREQ(find_last_char_dbcs("a\\\x95\x5C", '\\'), "\\\x95\x5C");
  // A lead byte right before the end ends the scan.
  const char* t = "ab\\c\x95";
  EXPECT_EQ(find_last_char_dbcs(t, '\\'), t + 2);
  // UTF-8 text keeps its slash after a three-byte character.
  const char* u = "\xE3\x81\x82/x";
  // Taken in pairs, E3 81 go together and 82 is a lead byte again, so a scan that skipped the next
  // byte blindly would miss the slash at index 3.
  EXPECT_EQ(find_last_char_dbcs(u, '/'), u + 3);
  EXPECT_EQ(find_last_char_dbcs("abc", '\\'), nullptr);
}

TEST(Rounding, HalfAwayFromZero) {
  EXPECT_EQ(round_to_integer(2.5), 3);
  EXPECT_EQ(round_to_integer(-2.5), -3);
  EXPECT_EQ(round_to_integer(0.0), 0);
  // The largest double below 0.5. Adding 0.5 to it gives exactly 1.0 in double arithmetic, so
  // rounding by floor(x + 0.5) would return 1.
  EXPECT_EQ(round_to_integer(0.49999999999999994), 0);
  // Values beyond the 64-bit range stop at its limits; a plain cast of them is undefined.
  EXPECT_EQ(round_to_integer(1e300), INT64_MAX);
  EXPECT_EQ(round_to_integer(-1e300), INT64_MIN);
}

TEST(Vectors, Arithmetic) {
  Vector a{1, 2, 3}, b{4, 5, 6}, out;
  cross_vectors(a, b, out);
  // From 2*6 - 3*5 = -3, then 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
  EXPECT_DOUBLE_EQ(out.x, -3);
  EXPECT_DOUBLE_EQ(out.y, 6);
  EXPECT_DOUBLE_EQ(out.z, -3);
  EXPECT_DOUBLE_EQ(dot_vectors(a, b), 32);
  EXPECT_DOUBLE_EQ(get_point_distance({0, 0, 0}, {3, 4, 0}), 5);
}

TEST_F(TempDir, ResolveTablePathFallbackChain) {
  fs::create_directories(dir_ / "tables");
  fs::create_directories(dir_ / "cwd");
  fs::current_path(dir_ / "cwd");
  // Ends in a slash because names are appended to it directly. The folder is never created, so the
  // last fallback must return its path without finding a file there.
  g_program_dir = (dir_ / "prog").string() + "/";

  touch(dir_ / "tables" / "a.ttl");
  EXPECT_EQ(resolve_table_path((dir_ / "tables").string(), "a.ttl"), (dir_ / "tables" / "a.ttl").string());

  touch(dir_ / "cwd" / "b.ttl");
  EXPECT_EQ(resolve_table_path((dir_ / "tables").string(), "b.ttl"), (dir_ / "cwd" / "b.ttl").string());

  EXPECT_EQ(resolve_table_path((dir_ / "tables").string(), "c.ttl"), g_program_dir + "c.ttl");

  // A name with a folder goes straight to its full path.
  EXPECT_EQ(resolve_table_path("/elsewhere", "sub\\d.ttl"), (dir_ / "cwd" / "sub" / "d.ttl").string());
}

TEST_F(TempDir, ResolveFindsNameOfOtherCase) {
  fs::current_path(dir_);
  touch(dir_ / "atc.ttl");
  std::string p = resolve_table_path("", "ATC.TTL");
  // The resolved spelling is left open; what counts is that open_file can open it.
  FILE* f = open_file(p.c_str(), "r");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST_F(TempDir, OpenOutputFileCreatesOneFolderLevel) {
  std::string folder = (dir_ / "out").string();
  std::string path = folder + "\\report.txt";
  FILE* f = open_output_file(0, path.c_str(), folder.c_str(), 1);
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "report.txt"));
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(TempDir, OpenOutputFileReportsWriteProtect) {
  if (geteuid() == 0) {
    // Root writes anywhere; a missing folder that cannot be made stands in.
    std::string path = (dir_ / "no" / "deeper" / "x.txt").string();
    // Two levels are missing here, and making only the last one fails because its parent does not
    // exist.
    EXPECT_EQ(open_output_file(1, path.c_str(), (dir_ / "no" / "deeper").string().c_str(), 1), nullptr);
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    std::string path = (dir_ / "x.txt").string();
    EXPECT_EQ(open_output_file(1, path.c_str(), "", 1), nullptr);
  }
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_TRUE(message_box_log()[0].style & MB_TOPMOST);
  // The missing folder says so; a folder that may not be written in is protected.
  EXPECT_EQ(message_box_log()[0].text, geteuid() == 0 ? "保存先のフォルダが存在しません" : "書き込み保護されています");
}

TEST_F(TempDir, LongPathName) {
  touch(dir_ / "Prog.NC");
  std::string out;
  EXPECT_EQ(get_long_path_name((dir_ / "prog.nc").string().c_str(), out, 4096), 1);
  EXPECT_EQ(out, (dir_ / "Prog.NC").string());
  EXPECT_EQ(get_long_path_name((dir_ / "missing.nc").string().c_str(), out, 4096), 0);
  // The file exists, but its path does not fit the limit of 4, so the call fails just as for a
  // missing file.
  EXPECT_EQ(get_long_path_name((dir_ / "Prog.NC").string().c_str(), out, 4), 0);
}

}  // namespace
