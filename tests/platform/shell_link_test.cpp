// Shortcut files as the other system writes them, built byte by byte here:
// their targets found on this system, or refused with the reason.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_state.h"
#include "platform/shell_link.h"
#include "shell_link_builder.h"

namespace {

using shell_link_builder::make_link;
using shell_link_builder::put_u32;
using shell_link_builder::LinkParts;

class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_lnk_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/nc");
    std::filesystem::create_directories(dir_ + "/links");
    touch(dir_ + "/nc/part.nc");
    touch(dir_ + "/nc/\xE9\x83\xA8\xE5\x93\x81.nc");  // 部品.nc
    g_language_english = 1;  // the reasons below are the English ones
  }
  void TearDown() override {
    g_language_english = 0;
    std::filesystem::remove_all(dir_);
  }
  static void touch(const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }
  std::string write(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string p = dir_ + "/links/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }
  // "C:" and the folder with back slashes, as the other system writes it.
  std::string windows_dir() const {
    std::string w = "C:" + dir_;
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }
  std::string dir_;
};

TEST_F(ShellLinkTest, TargetsAreFoundHereOrRefusedWithTheReason) {
  const std::string win = windows_dir();
  std::u16string wide_win(win.begin(), win.end());
  struct Case {
    const char* name;
    LinkParts parts;
    std::string expected;  // the file found, or empty when refused
    const char* reason;    // part of the reason when refused
  } cases[] = {
      {"relative.lnk", {"", u"", u"..\\nc\\part.nc"}, dir_ + "/links/../nc/part.nc", ""},
      // The relative path is tried first, the local path when it is not there.
      {"both.lnk", {win + "\\nc\\part.nc", u"", u"..\\gone\\part.nc"}, dir_ + "/nc/part.nc", ""},
      {"ansi.lnk", {win + "\\nc\\part.nc", u"", u""}, dir_ + "/nc/part.nc", ""},
      // 部品.nc in the code page of the other side (CP932) and as UTF-16.
      {"cp932.lnk", {win + "\\nc\\\x95\x94\x95\x69.nc", u"", u""}, dir_ + "/nc/\xE9\x83\xA8\xE5\x93\x81.nc", ""},
      {"wide.lnk", {"", wide_win + u"\\nc\\\u90E8\u54C1.nc", u""}, dir_ + "/nc/\xE9\x83\xA8\xE5\x93\x81.nc", ""},
      {"missing.lnk", {win + "\\nc\\other.nc", u"", u""}, "", "is not on this system"},
      {"unc.lnk", {"\\\\server\\share\\part.nc", u"", u""}, "", "is not on this system"},
  };
  for (const Case& c : cases) {
    const std::string lnk = write(c.name, make_link(c.parts));
    std::string got, why;
    const int ok = resolve_shell_link(lnk, &got, &why);
    EXPECT_EQ(ok, c.expected.empty() ? 0 : 1) << c.name << ": " << why;
    if (!c.expected.empty()) {
      EXPECT_EQ(got, c.expected) << c.name;
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
  }
}

TEST_F(ShellLinkTest, DamagedAndForeignFilesAreRefusedWithoutBlocking) {
  const std::string win = windows_dir();
  std::vector<uint8_t> good = make_link({win + "\\nc\\part.nc", u"", u""});
  std::vector<uint8_t> cut(good.begin(), good.begin() + 0x60);
  std::vector<uint8_t> bad_info = good;
  put_u32(bad_info, 0x4C + 6, 0xFFFF);  // a LinkInfo larger than the file
  std::vector<uint8_t> text = {'[', 'I', 'n', 't', 'e', 'r', 'n', 'e', 't', 'S', 'h', 'o', 'r', 't', 'c', 'u', 't', ']'};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {{"cut.lnk", cut, "damaged"},
               {"bad_info.lnk", bad_info, "damaged"},
               {"text.lnk", text, "no shortcut"},
               {"empty.lnk", {}, "no shortcut"}};
  for (const Case& c : cases) {
    std::string got = "unchanged", why;
    EXPECT_EQ(resolve_shell_link(write(c.name, c.bytes), &got, &why), 0) << c.name;
    EXPECT_EQ(got, "unchanged") << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
  // A pipe or a folder named like a shortcut is not read.
  const std::string fifo = dir_ + "/links/pipe.lnk";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got, why;
  EXPECT_EQ(resolve_shell_link(fifo, &got, &why), 0);
  std::filesystem::create_directories(dir_ + "/links/folder.lnk");
  EXPECT_EQ(resolve_shell_link(dir_ + "/links/folder.lnk", &got, &why), 0);
}

}  // namespace
