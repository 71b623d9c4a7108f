// Path helpers on names whose CP932 trail byte is 0x5C ("表" 95 5C, "ソ" 83 5C)
// and on the same names in UTF-8: no trail byte is ever a separator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace {

// CP932 bytes of 表 and ソ, and their UTF-8 forms.
const std::string kHyoSjis = "\x95\x5C", kSoSjis = "\x83\x5C";
const std::string kHyoUtf8 = "\xE8\xA1\xA8", kSoUtf8 = "\xE3\x82\xBD";

struct Names {
  const char* what;
  std::string hyo, so;
};
const Names kNames[] = {{"CP932", kHyoSjis, kSoSjis}, {"UTF-8", kHyoUtf8, kSoUtf8}};

TEST(PathNames, SeparatorsAreCharactersOfTheirOwn) {
  for (const Names& n : kNames) {
    SCOPED_TRACE(n.what);
    const std::string dir = "log" + n.hyo;            // a folder whose name ends in 表
    const std::string file = "cut" + n.hyo + n.so + ".nc";  // 表ソ before the extension
    const std::string path = dir + "\\" + file;

    EXPECT_EQ(to_slash_separators(path), dir + "/" + file);
    EXPECT_EQ(to_slash_separators(file), file);
    EXPECT_EQ(find_last_path_char(path, '/'), dir.size());
    EXPECT_EQ(find_last_path_char(file, '\\'), std::string::npos);
    EXPECT_FALSE(path_has_separator(file));
    EXPECT_FALSE(path_ends_with_separator(dir));
    EXPECT_TRUE(path_ends_with_separator(dir + "\\"));

    EXPECT_EQ(join_path(dir, "voxmil.log"), dir + "/voxmil.log");
    EXPECT_EQ(get_drive_dir_part(path), dir + "\\");
    EXPECT_EQ(get_file_name_part(path, 1), file);
    EXPECT_EQ(get_file_name_part(path, 0), "cut" + n.hyo + n.so);
    EXPECT_EQ(find_last_char_dbcs(file.c_str(), '\\'), nullptr);
    EXPECT_EQ(to_native_path(path), dir + "/" + file);
  }
  // A lead byte at the very end stands alone, and a separator after it counts.
  EXPECT_EQ(find_last_path_char("a\\\x95", '\\'), 1u);
  EXPECT_EQ(to_slash_separators("x\x95"), "x\x95");
}

// Every lead byte of both CP932 ranges, each with the trail bytes that look
// like "\\" and "|": the pair is one character wherever it stands, and a
// byte outside the ranges (0x80, 0xA0, a half-width kana, 0xFD) is a
// character of its own, so a backslash after it separates.
std::vector<unsigned char> cp932_lead_bytes() {
  std::vector<unsigned char> leads;
  for (int b = 0x81; b <= 0x9F; ++b) leads.push_back(static_cast<unsigned char>(b));
  for (int b = 0xE0; b <= 0xFC; ++b) leads.push_back(static_cast<unsigned char>(b));
  return leads;
}

TEST(PathNames, EveryLeadByteKeepsItsTrailByte) {
  for (unsigned char lead : cp932_lead_bytes())
    for (char trail : {'\\', '|'}) {
      const std::string ch{static_cast<char>(lead), trail};
      SCOPED_TRACE(testing::Message() << std::hex << int(lead) << " " << int(static_cast<unsigned char>(trail)));
      const std::string dir = "d" + ch;
      const std::string file = "f" + ch + ch + ".nc";
      const std::string path = dir + "\\" + file;
      EXPECT_EQ(find_last_path_char(path, '\\'), dir.size());
      EXPECT_EQ(find_last_path_char(file, '\\'), std::string::npos);
      EXPECT_FALSE(path_has_separator(file));
      EXPECT_FALSE(path_ends_with_separator(dir));
      EXPECT_EQ(to_slash_separators(path), dir + "/" + file);
      EXPECT_EQ(to_native_path(path), dir + "/" + file);
      EXPECT_EQ(get_drive_dir_part(path), dir + "\\");
      EXPECT_EQ(get_file_name_part(path, 1), file);
      EXPECT_EQ(get_file_name_part(path, 0), "f" + ch + ch);
      EXPECT_EQ(find_last_char_dbcs(file.c_str(), '\\'), nullptr);
      EXPECT_EQ(join_path(dir, "voxmil.log"), dir + "/voxmil.log");
    }
  for (unsigned char single : {0x80, 0xA0, 0xA1, 0xDF, 0xFD}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(single));
    const std::string dir = std::string("d") + static_cast<char>(single);
    const std::string path = dir + "\\f.nc";
    EXPECT_EQ(find_last_path_char(path, '\\'), dir.size());
    EXPECT_TRUE(path_ends_with_separator(dir + "\\"));
    EXPECT_EQ(to_slash_separators(path), dir + "/f.nc");
    EXPECT_EQ(get_file_name_part(path, 1), "f.nc");
  }
}

// The same names as files: written through a path with "\\", found again
// by a bare table name in their folder, and an output folder of such a name
// made and written once.
TEST(PathNames, EveryLeadByteNameOpensAsAFile) {
  char pattern[] = "/tmp/voxmil-leads-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  for (unsigned char lead : cp932_lead_bytes())
    for (char trail : {'\\', '|'}) {
      const std::string ch{static_cast<char>(lead), trail};
      SCOPED_TRACE(testing::Message() << std::hex << int(lead) << " " << int(static_cast<unsigned char>(trail)));
      const std::string dir = root + "/t" + ch;
      ASSERT_TRUE(platform_mkdir(dir.c_str()));
      const std::string name = "c" + ch + ".ctl";
      FILE* out = open_file((dir + "\\" + name).c_str(), "w");
      ASSERT_NE(out, nullptr);
      std::fputs("NAME(MAX20)=x\n", out);
      std::fclose(out);
      EXPECT_TRUE(is_regular_file((dir + "/" + name).c_str()));
      EXPECT_EQ(resolve_table_path(dir, name), dir + "/" + name);
      const std::string logdir = root + "/l" + ch;
      FILE* log = open_output_file(1, join_path(logdir, "voxmil.log").c_str(), logdir.c_str(), 0);
      ASSERT_NE(log, nullptr);
      std::fclose(log);
      EXPECT_TRUE(is_regular_file((logdir + "/voxmil.log").c_str()));
    }
  std::filesystem::remove_all(root);
}

TEST(PathNames, FilesWithSuchNamesOpenAndTablesResolve) {
  char pattern[] = "/tmp/voxmil-names-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  for (const Names& n : kNames) {
    SCOPED_TRACE(n.what);
    const std::string dir = root + "/tables" + n.hyo;
    ASSERT_TRUE(platform_mkdir(dir.c_str()));
    const std::string name = "ctl" + n.so + ".ctl";
    std::ofstream(dir + "/" + name) << "NAME(MAX20)=x\n";
    // A bare name is looked for in the table folder, not taken for a path.
    EXPECT_EQ(resolve_table_path(dir, name), dir + "/" + name);
    FILE* f = open_file((dir + "\\" + name).c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The output folder is created under its own name, once.
    const std::string logdir = root + "/log" + n.so;
    FILE* log = open_output_file(1, join_path(logdir, "voxmil.log").c_str(), logdir.c_str(), 0);
    ASSERT_NE(log, nullptr);
    std::fclose(log);
    EXPECT_TRUE(is_regular_file((logdir + "/voxmil.log").c_str()));
  }
  std::filesystem::remove_all(root);
}

}  // namespace
