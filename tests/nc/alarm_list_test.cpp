// The alarm list "alarm.txt": one header per run, an entry per over-offset
// corner, opened for the user only when asked and never in batch mode.
#include <unistd.h>

#include "app/command_line.h"
#include "platform/files.h"
#include "nc_fixture.h"
#include "nc/alarm_list.h"

namespace {

int g_opened = 0;
void record_open(const char*) { g_opened++; }

class AlarmListTest : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    old_dir_ = get_current_dir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    g_open_list_with_shell = record_open;
    g_opened = 0;
    g_batch_mode = 0;
    reset_nc_config_defaults();
  }
  void TearDown() override {
    close_alarm_list();
    if (chdir(old_dir_.c_str()) != 0) {
    }
    NcTest::TearDown();
  }
  std::string list_text() {
    FILE* f = fopen("alarm.txt", "rb");
    if (!f) return "<none>";
    std::string s;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }
  // The list is a text file: every line feed is written as CR LF.
  static std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
  std::string old_dir_;
};

TEST_F(AlarmListTest, TwoCornersGiveOneHeaderAndTwoEntries) {
  g_nc_config.check_radius_list = 1;
  write_alarm_list_entry(-5.0, 12, "G01 X10.\n");
  write_alarm_list_entry(-5.0, 14, "G03 X0 Y0 R5.\n");
  g_over_offset_flag = 1;
  close_alarm_list();
  EXPECT_EQ(list_text(),
            crlf("<<< ALARM INFORMATION >>>\n--------------"
            "\nINTERFERENCE IN RADIUS(-5.000) OFFSET\n12:G01 X10.\n"
            "\nINTERFERENCE IN RADIUS(-5.000) OFFSET\n14:G03 X0 Y0 R5.\n"));
  EXPECT_EQ(g_over_offset_flag, 0);
  EXPECT_EQ(g_opened, 0);  // LIST writes but does not open
  // The next run starts a new list.
  write_alarm_list_entry(2.5, 3, "X1\n");
  close_alarm_list();
  EXPECT_EQ(list_text(), crlf("<<< ALARM INFORMATION >>>\n--------------\nINTERFERENCE IN RADIUS(2.500) OFFSET\n3:X1\n"));
}

TEST_F(AlarmListTest, OpenModeOpensAtTheEndOutsideBatchMode) {
  g_nc_config.check_radius_list = 2;
  write_alarm_list_entry(1.0, 1, "X1\n");
  close_alarm_list();
  EXPECT_EQ(g_opened, 1);
  g_batch_mode = 1;
  write_alarm_list_entry(1.0, 1, "X1\n");
  close_alarm_list();
  EXPECT_EQ(g_opened, 1);
  g_batch_mode = 0;
}

TEST_F(AlarmListTest, WithoutListNothingIsWrittenAndClosingOnlyClearsTheFlag) {
  g_nc_config.check_radius_list = 0;
  write_alarm_list_entry(1.0, 1, "X1\n");
  EXPECT_EQ(g_alarm_list_file, nullptr);
  g_over_offset_flag = 1;
  close_alarm_list();
  EXPECT_EQ(g_over_offset_flag, 0);
  EXPECT_EQ(list_text(), "<none>");
}

}  // namespace
