/*
 * Checks how a Windows version record is turned into a code, build number and name, using
 * hand-built records so that the table does not depend on the host. The small builders fill in a
 * record, the table test passes each one to describe_os_version, and a separate test covers the
 * release suffixes. The last test probes the real host, so it mostly checks ranges.
 */
#include "app/environment.h"

#include <gtest/gtest.h>

namespace {

OsVersionInfo nt(int major, int minor) {
  OsVersionInfo v;
  v.major = major;
  v.minor = minor;
  return v;
}

// The plain version stays 6.2 while the rtl fields carry the real 10 and the build; 6.2 without
// them is expected to come out as "8".
OsVersionInfo win10(int build, int product_type = 1, bool wow = false) {
  OsVersionInfo v = nt(6, 2);
  v.have_rtl = true;
  v.rtl_major = 10;
  v.rtl_build = build;
  v.product_type = product_type;
  v.is_wow64 = wow;
  return v;
}

struct OsCase {
  const char* what;
  OsVersionInfo info;
  int code;
  int build;
  const char* name;
};

TEST(DescribeOs, ClassificationTable) {
  // The update level shapes the name: 5.0 with level 2 gives "2000_XP", with level 1 plain "2000".
  OsVersionInfo xp = nt(5, 1);
  xp.service_pack = "Service Pack 3";
  xp.update_level = 3;
  OsVersionInfo w2k = nt(5, 0);
  w2k.update_level = 2;
  OsVersionInfo w2k_own = nt(5, 0);
  w2k_own.update_level = 1;
  OsVersionInfo home52 = nt(5, 2);
  home52.suite_mask = 0x200;
  home52.is_wow64 = true;
  OsVersionInfo w95b;
  w95b.family_95 = true;
  w95b.major = 4;
  w95b.service_pack = " B";
  OsVersionInfo win8 = nt(6, 2);  // no RtlGetVersion
  OsVersionInfo none = nt(6, 2);
  // Overrides the version numbers: the same 6.2 that gives code 60 now gives code 0 and an empty
  // name.
  none.have_ex = false;

  const OsCase cases[] = {
      {"10 21H2 under WOW64", win10(19044, 1, true), 175, 19044, "10 Ver 21H2[WOW64]"},
      {"11 unknown build", win10(22621), 75, 22621, "11 Build22621"},
      {"11 21H2", win10(22000), 75, 22000, "11 Ver 21H2"},
      {"Server 2022", win10(20348, 3), 76, 20348, "Server 2022 21H2"},
      {"domain controller", win10(20348, 2), 75, 20348, "10 Build20348"},
      {"Server 2016", win10(14393, 3), 71, 14393, "Server 2016"},
      {"XP with Server 2003 key", xp, 25, 0, "XP Pro_S2(SP3)"},
      {"2000 with XP key", w2k, 23, 0, "2000_XP"},
      {"2000 with own key", w2k_own, 23, 0, "2000"},
      {"5.2 home under WOW64", home52, 124, 0, "XP Home[WOW64]"},
      {"95 OSR2", w95b, 11, 0, "95 OSR2"},
      {"8 without RtlGetVersion", win8, 60, 0, "8"},
      {"version call failed", none, 0, 0, ""},
  };
  for (const auto& c : cases) {
    OsDescription d = describe_os_version(c.info);
    EXPECT_EQ(d.code, c.code) << c.what;
    EXPECT_EQ(d.build, c.build) << c.what;
    EXPECT_EQ(d.name, c.name) << c.what;
  }
}

// Each suffix starts with a space so it can follow "10" or "11" directly; an unlisted build shows
// its number, and build 0 adds nothing.
TEST(DescribeOs, ReleaseTexts) {
  EXPECT_EQ(describe_windows10_release(19042), " Ver 20H2");
  EXPECT_EQ(describe_windows10_release(21382), " Ver 21H2");
  EXPECT_EQ(describe_windows10_release(19045), " Build19045");
  EXPECT_EQ(describe_windows10_release(0), "");
  EXPECT_EQ(describe_windows11_release(21996), " Ver PREV");
}

// This machine takes the paths of a current Windows.
TEST(EnvironmentReport, ThisMachine) {
  // Must come first, since it fills the globals checked below.
  probe_environment();
  EXPECT_GE(g_os_code, 24);
  // WOW64 rows in the table have codes above 100 (175, 124), so this expects a native process.
  EXPECT_LT(g_os_code, 100);
  EXPECT_GE(g_os_build, 19041);
  EXPECT_FALSE(g_os_name.empty());
  EXPECT_EQ(g_os_bits, static_cast<int>(sizeof(void*) * 8));
  EXPECT_GE(g_cpu_count, 1);
  double tp, ap, tpg, apg, tv, av;
  get_memory_status_kb(tp, ap, tpg, apg, tv, av);
  EXPECT_GT(tp, 0);
  EXPECT_GT(ap, 0);
  EXPECT_LE(ap, tp);
  EXPECT_GE(tpg, tp);
  EXPECT_GT(av, 0);
  EXPECT_LE(av, tv);
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  write_environment_report(mem);
  // Closing flushes the stream and settles text and size; the buffer is then ours to free.
  fclose(mem);
  EXPECT_NE(std::string(text).find("Processors"), std::string::npos);
  free(text);
}

}  // namespace
