/*
 * Exercises the file layer against real files in a temporary folder that is made before each
 * FilesTest case and removed after it. Files are written through platform_fopen and inspected raw
 * with slurp, or written raw and read back through platform_fopen, so each side of the line-end
 * translation is checked without relying on the other. Path folding, name lookup and atomic
 * replacement are checked the same way. The CLocale test needs no folder, but it changes the
 * process-wide LC_NUMERIC and puts it back at its end.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text_parse.h"
#include "platform/c_locale.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voxmil-files-XXXXXX";
    // mkdtemp fills in the X's inside tmpl and returns that same array, so the path is copied into
    // dir_ before tmpl goes out of scope.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FilesTest, TextModeWritesCrLfAndReadsItBack) {
  std::string p = (dir_ / "t.txt").string();
  FILE* f = platform_fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("G01 X1\nG02 Y2\n", f);
  fclose(f);
  EXPECT_EQ(slurp(p), "G01 X1\r\nG02 Y2\r\n");

  f = platform_fopen(p.c_str(), "r");
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "G01 X1\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "G02 Y2\n");
  EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
  fclose(f);

  // Binary mode sees the bytes as they are.
  f = platform_fopen(p.c_str(), "rb");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "G01 X1\r\n");
  fclose(f);
}

TEST_F(FilesTest, TextModeKeepsLoneCrAndStopsAtCtrlZ) {
  fs::path p = dir_ / "z.txt";
  // The literal is split after \x1A because a hex escape takes every hex digit that follows, and
  // the "a" of "after" is one.
  std::ofstream(p, std::ios::binary) << "A\rB\r\nC\x1A" "after";
  FILE* f = platform_fopen(p.string().c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n), "A\rB\nC");
}

TEST_F(FilesTest, CrLfSplitAcrossReadBuffers) {
  fs::path p = dir_ / "big.txt";
  std::string text;
  // The lines grow from 4 to 8 bytes, 148890 in all, so the CR LF pairs fall at shifting offsets
  // and some can straddle the end of a read buffer.
  for (int i = 0; i < 20000; ++i) text += "N" + std::to_string(i) + "\r\n";
  std::ofstream(p, std::ios::binary) << text;
  FILE* f = platform_fopen(p.string().c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  int count = 0;
  while (fgets(line, sizeof line, f)) {
    ASSERT_EQ(strchr(line, '\r'), nullptr) << line;
    ++count;
  }
  fclose(f);
  EXPECT_EQ(count, 20000);
}

TEST_F(FilesTest, BackslashesAndCaseInsensitiveFallback) {
  fs::create_directories(dir_ / "Tables");
  std::ofstream(dir_ / "Tables" / "ATC.TTL") << "T1\n";
  std::string asked = dir_.string() + "\\tables\\atc.ttl";
  FILE* f = platform_fopen(asked.c_str(), "r");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(to_native_path(asked), (dir_ / "Tables" / "ATC.TTL").string());
  EXPECT_TRUE(file_exists(asked.c_str()));
  // A missing name keeps its spelling, so it can be created.
  EXPECT_EQ(to_native_path(dir_.string() + "/tables/New.txt"), (dir_ / "Tables" / "New.txt").string());
}

TEST_F(FilesTest, MissingFolderIsPathNotFound) {
  std::string p = (dir_ / "nope" / "x.txt").string();
  EXPECT_EQ(platform_fopen(p.c_str(), "w"), nullptr);
  // The error is read before the next platform_fopen, which fails too and could replace it.
  EXPECT_EQ(platform_last_error(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform_fopen(p.c_str(), "r"), nullptr);
}

TEST_F(FilesTest, AtomicWriteReplacesOnlyOnSuccess) {
  std::string p = (dir_ / "w.bin").string();
  ASSERT_TRUE(write_file_atomically(p.c_str(), "first", 5));
  EXPECT_EQ(slurp(p), "first");
  ASSERT_TRUE(write_file_atomically(p.c_str(), "second", 6));
  EXPECT_EQ(slurp(p), "second");
  std::string bad = (dir_ / "missing" / "w.bin").string();
  EXPECT_FALSE(write_file_atomically(bad.c_str(), "x", 1));
  int entries = 0;
  // The void cast only keeps the compiler quiet about the unused e; the comma then counts the
  // entry.
  for (auto& e : fs::directory_iterator(dir_)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);  // no temporary left behind
}

TEST_F(FilesTest, FullPathFoldsDots) {
  EXPECT_EQ(get_full_path("/a/b/../c/./d"), "/a/c/d");
  EXPECT_EQ(get_full_path("\\a\\b"), "/a/b");
}

// Numbers keep "." as the decimal point whatever LC_NUMERIC says.
TEST(CLocale, NumbersIgnoreTheUsersLocale) {
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string that old points to, so the name is copied
  // first.
  std::string saved = old ? old : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no comma-decimal locale on this machine";
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  EXPECT_DOUBLE_EQ(c_atof("12.5"), 12.5);
  int pos = 0;
  float f;
  // The read starts at position 0, before "PITCH=", and still has to yield 0.25; stopping at the
  // "." would give 0.
  read_float_at(pos, "PITCH=0.25\n", f);
  EXPECT_FLOAT_EQ(f, 0.25f);
  char buf[32];
  c_snprintf(buf, sizeof buf, "%.3f", 1.5);
  EXPECT_STREQ(buf, "1.500");
  setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
