#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/profile.h"
#include "settings_fixture.h"

namespace {

class ProfileTest : public TempDirTest {
 protected:
  std::string get(const char* section, const char* key, const char* def = "<default>") {
    std::string out;
    get_private_profile_string(section, key, def, out, ini().c_str());
    return out;
  }
  std::string ini() const { return path("test.ini"); }
};

TEST_F(ProfileTest, ReadsValuesLikeTheWindowsProfileFunctions) {
  write_bytes(ini(),
              "; leading comment\r\n"
              "orphan=before any section\r\n"
              "[First]\r\n"
              "Key=one\r\n"
              "  spaced key  =   padded value   \r\n"
              "key=second occurrence\r\n"
              ";Commented=yes\r\n"
              "quoted=\"in quotes\"\r\n"
              "single='single'\r\n"
              "unbalanced=\"open\r\n"
              "inner=a \"b\" c\r\n"
              "empty=\r\n"
              "noequals\r\n"
              "semi=a;b\r\n"
              "[ second ]\r\n"
              "other=2\r\n"
              "[first]\r\n"
              "late=only in the repeated section\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"First", "Key", "one"},
      {"FIRST", "KEY", "one"},                 // section and key without regard to case
      {"First", "key", "one"},                 // the first occurrence wins
      {"First", "spaced key", "padded value"}, // blanks around key and value trimmed
      {"First", "Commented", "<default>"},     // comment lines are not keys
      {"First", "quoted", "in quotes"},
      {"First", "single", "single"},
      {"First", "unbalanced", "\"open"},
      {"First", "inner", "a \"b\" c"},
      {"First", "empty", ""},                  // present but empty: not the default
      {"First", "noequals", "<default>"},
      {"First", "semi", "a;b"},                // no comments after a value
      {"second", "other", "2"},                // blanks inside the brackets trimmed
      {"First", "late", "<default>"},          // only the first matching section counts
      {"First", "orphan", "<default>"},
      {"Missing", "Key", "<default>"},
      {"First", "Missing", "<default>"},
  };
  for (const Case& c : cases) EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, ByteOrderMarkIsNoPartOfTheFirstSection) {
  write_bytes(ini(), "\xEF\xBB\xBF[Save]\r\nDISPLAY=1\r\n");
  EXPECT_EQ(get("Save", "DISPLAY"), "1");
  ASSERT_TRUE(write_private_profile_string("Save", "DISPLAY", "0", ini().c_str()));
  EXPECT_EQ(read_bytes(ini()), "\xEF\xBB\xBF[Save]\r\nDISPLAY=0\r\n");
}

TEST_F(ProfileTest, MissingFileGivesDefaultsAndValuesAreCutAt255) {
  EXPECT_EQ(get("Any", "Key", "fallback"), "fallback");
  EXPECT_EQ(get_private_profile_int("Any", "Key", -7, ini().c_str()), -7);

  write_bytes(ini(), "[S]\nlong=" + std::string(300, 'x') + "\n");
  std::string out;
  EXPECT_EQ(get_private_profile_string("S", "long", "", out, ini().c_str()), 255);
  EXPECT_EQ(out, std::string(255, 'x'));
  EXPECT_EQ(get("S", "none", std::string(256, 'd').c_str()).size(), 255u);
}

TEST_F(ProfileTest, IntegersTakeASignAndReadZeroWhenNotNumeric) {
  write_bytes(ini(), "[Save]\nX=-120\nY=+45\nW= 640px\nH=abc\nE=\nBIG=99999999999\n");
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {{"X", -120}, {"Y", 45}, {"W", 640}, {"H", 0}, {"E", 9}, {"missing", 9}, {"BIG", 2147483647}};
  for (const Case& c : cases)
    EXPECT_EQ(get_private_profile_int("Save", c.key, 9, ini().c_str()), c.expected) << c.key;
}

TEST_F(ProfileTest, WriteChangesOnlyTheValueAndKeepsEveryOtherByte) {
  // A CP932 comment ("設定" = 0x90 0xDD 0x92 0xE8), blanks around "=",
  // a last line without its line end.
  const std::string before =
      "; \x90\xdd\x92\xe8\r\n"
      "[Save]\r\n"
      "Display = 0\r\n"
      "\r\n"
      "; \x8e\x9f\x82\xcc section\r\n"
      "[Define]\r\n"
      "Work Color=(1,2,3)";
  write_bytes(ini(), before);

  ASSERT_TRUE(write_private_profile_string("SAVE", "DISPLAY", "1", ini().c_str()));
  std::string expected = before;
  expected.replace(expected.find("Display = 0"), 11, "Display = 1");
  EXPECT_EQ(read_bytes(ini()), expected);

  // A new key goes after the section's last key, before its blank line and
  // the comment that belongs to the next section.
  ASSERT_TRUE(write_private_profile_string("Save", "X", "-5", ini().c_str()));
  expected.insert(expected.find("\r\n\r\n;") + 2, "X=-5\r\n");
  EXPECT_EQ(read_bytes(ini()), expected);

  // The last line had no line end: it keeps none when its value changes,
  // and gets one before a key is added after it.
  ASSERT_TRUE(write_private_profile_string("Define", "work color", "(4,5,6)", ini().c_str()));
  expected.replace(expected.find("(1,2,3)"), 7, "(4,5,6)");
  EXPECT_EQ(read_bytes(ini()), expected);
  ASSERT_TRUE(write_private_profile_string("Define", "PEN1 COLOR", "(0,255,0)", ini().c_str()));
  expected += "\r\nPEN1 COLOR=(0,255,0)\r\n";
  EXPECT_EQ(read_bytes(ini()), expected);

  // A new section goes at the end.
  ASSERT_TRUE(write_private_profile_string("Sync", "SYNC MODE", "NO", ini().c_str()));
  expected += "[Sync]\r\nSYNC MODE=NO\r\n";
  EXPECT_EQ(read_bytes(ini()), expected);
  EXPECT_EQ(get("sync", "sync mode"), "NO");
}

TEST_F(ProfileTest, WriteCreatesTheFileAndKeepsLineFeedFiles) {
  ASSERT_TRUE(write_private_profile_string("Save", "DISPLAY", "1", ini().c_str()));
  EXPECT_EQ(read_bytes(ini()), "[Save]\r\nDISPLAY=1\r\n");

  write_bytes(ini(), "[A]\nk=1\n");
  ASSERT_TRUE(write_private_profile_string("A", "j", "2", ini().c_str()));
  EXPECT_EQ(read_bytes(ini()), "[A]\nk=1\nj=2\n");

  // A line end inside the value cannot add lines of its own.
  ASSERT_TRUE(write_private_profile_string("A", "k", "3\r\n[Evil]\r\nx=1", ini().c_str()));
  EXPECT_EQ(read_bytes(ini()), "[A]\nk=3\nj=2\n");
}

TEST_F(ProfileTest, FailedWriteLeavesNoFile) {
  const std::string missing = path("no-such-folder/test.ini");
  EXPECT_FALSE(write_private_profile_string("A", "k", "1", missing.c_str()));
  EXPECT_FALSE(file_exists(path("no-such-folder").c_str()));
}

}  // namespace
