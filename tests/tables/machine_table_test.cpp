/*
 * Writes short machine tables into the test's folder, reads them through read_mtl and compares the
 * shared record g_machine with values worked out by hand. The looped tests reset that record
 * before each text, while the tests of repeated and missing tables depend on what the earlier
 * reading left in it. A bad line does not fail the reading: the result is still 1, the field keeps
 * its value, and a single message box gathers the complaints of one reading.
 */
#include <functional>

#include "table_fixture.h"

namespace {

using MachineTableTest = TableTest;

TEST_F(MachineTableTest, KeywordLines) {
  const MachineTable& m = g_machine;
  // Some rows pack several fields into one number by decimal weight, so one comparison checks them
  // all: "DIRECT T4,2" gives type 1, mode 4 and 2 digits, 1*100 + 4*10 + 2 = 142. RAPID(X)=20000
  // sums to 40000 because Y and Z stay at their initial 10000. A feedrate without an axis letter
  // sets the three axes, so the order of lines matters: a later Z line wins, an earlier one is
  // overwritten.
  struct Case {
    const char* text;
    // A function and not a number, because the table is built before any text is read; the field
    // must be fetched after read_mtl. The fields are floats widened to double, hence the expected
    // 0.7f: a plain 0.7 would differ beyond the few units in the last place that EXPECT_DOUBLE_EQ
    // allows.
    std::function<double()> value;
    double expected;
  } cases[] = {
      {"RAPID(X)=20000\n", [&] { return m.rapid[0] + m.rapid[1] + m.rapid[2]; }, 40000},
      {"MAXIMUM FEEDRATE=5000\nMAXIMUM FEEDRATE(Z)=2000\n", [&] { return m.maximum_feedrate[1] * 10 + m.maximum_feedrate[2]; }, 52000},
      {"MAXIMUM FEEDRATE(Z)=2000\nMAXIMUM FEEDRATE=5000\n", [&] { return m.maximum_feedrate[2]; }, 5000},
      {"ACCELERATION(Y)=0.5\n", [&] { return m.acceleration[1]; }, 0.5},
      {"MAXIMUM ACCELERATION(Y)=0.7\n", [&] { return m.acceleration[1]; }, 0.7f},
      {"RAPID ACCELERATION(Z)=0.25\n", [&] { return m.rapid_acceleration[2]; }, 0.25},
      {"TOOL CHANGE TIME=3.5\n", [&] { return m.tool_change_time; }, 3.5},
      {"ATC TYPE=DIRECT\n", [&] { return m.atc_type * 10 + m.t_code_mode; }, 10},
      {"ATC TYPE = DIRECT T4,2\n", [&] { return m.atc_type * 100 + m.t_code_mode * 10 + m.t_code_offset_digits; }, 142},
      {"ATC TYPE=WAIT2\n", [&] { return m.atc_type; }, 3},
      {"ATC TYPE=WAITX\n", [&] { return m.atc_type; }, 2},
      {"ATTACHMENT 1\nATTACHMENT 2\nINI=ATTACHMENT2\n", [&] { return m.ini; }, 2},
  };
  for (const Case& k : cases) {
    reset_machine_table();
    ASSERT_EQ(read_mtl(k.text), 1) << k.text;
    EXPECT_DOUBLE_EQ(k.value(), k.expected) << k.text;
  }
}

TEST_F(MachineTableTest, NameGoesToTheDataExchangePlugIn) {
  // Static, so that the lambda can use it without a capture. SetUp puts fresh hooks in place,
  // which keeps this one out of the next test.
  static std::string seen;
  g_table_hooks.sync_get_name = [](const char* name) {
    seen = name;
    return 1;
  };
  read_mtl("NAME = VMC 600\n");
  EXPECT_EQ(g_machine.name, "VMC 600");
  // Blanks around the equals sign and the line end are dropped, the blank inside the name counts:
  // 3 + 1 + 3 = 7.
  EXPECT_EQ(g_machine.name_length, 7);
  EXPECT_EQ(seen, "VMC 600");
}

TEST_F(MachineTableTest, Attachments) {
  read_mtl("ATTACHMENT 2 SQUARE 50,30,80,10\nATTACHMENT 3 SQUARE 0\nATTACHMENT 10 SQUARE 40,5\n"
           "ATTACHMENT 4 SQUARE 10,1,20,2,30,3,40,4,50,5,60,6\nINI=ATTACHMENT1\n");
  const AttachmentRecord& a2 = g_machine.attachments[2];
  EXPECT_EQ(a2.square, 1);
  // The numbers after SQUARE are width and height pairs, so 50,30,80,10 makes two steps and index
  // 1 holds 80 and 10.
  ASSERT_EQ(a2.steps, 2);
  EXPECT_EQ(a2.width[1], 80.0f);
  EXPECT_EQ(a2.height[1], 10.0f);
  EXPECT_EQ(g_machine.attachments[3].square, 1);
  // SQUARE 0 still marks the attachment as square, but with no steps; code that walks the steps
  // must accept zero.
  EXPECT_EQ(g_machine.attachments[3].steps, 0);
  EXPECT_EQ(g_machine.attachments[10].square, 1);  // a two-digit number finds SQUARE as well
  // Twelve numbers are six pairs, of which five are kept; the sixth is dropped without a message.
  EXPECT_EQ(g_machine.attachments[4].steps, 5);
  EXPECT_EQ(g_machine.attachment_count, 4);
  // INI=ATTACHMENT1 means the first ATTACHMENT line of the table, not the record numbered 1. That
  // line names record 2.
  EXPECT_EQ(mounted_attachment(), &g_machine.attachments[2]);
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(MachineTableTest, BadAttachmentLinesAreRefusedAndTheEleventhEndsTheReading) {
  std::string text = "TOOL CHANGE TIME=4\nATTACHMENT 11 SQUARE 5,5\nATTACHMENT -1\nINI=ATTACHMENT42\n";
  for (int i = 0; i < 9; ++i) text += "ATTACHMENT 1\n";
  text += "TOOL CHANGE TIME=9\nATTACHMENT 2 SQUARE 5,5\n";
  ASSERT_EQ(read_mtl(text), 1);
  // Refused lines count too: 2 refused and 8 accepted make 10.
  EXPECT_EQ(g_machine.attachment_count, 10);
  EXPECT_EQ(g_machine.tool_change_time, 4.0f);  // the lines after the eleventh are not read
  EXPECT_EQ(g_machine.attachments[2].square, 0);
  EXPECT_EQ(g_machine.ini, 0);
  ASSERT_EQ(message_box_log().size(), 1u);
  const std::string& box = message_box_log()[0].text;
  EXPECT_NE(box.find("line 2:"), std::string::npos);
  EXPECT_NE(box.find("line 3:"), std::string::npos);
  EXPECT_NE(box.find("line 13:"), std::string::npos);
  EXPECT_EQ(box.find("line 14:"), std::string::npos);
  EXPECT_NE(box.find("INI"), std::string::npos);
  // The first two attachment lines name no record: nothing is mounted for them.
  g_machine.ini = 1;
  EXPECT_EQ(mounted_attachment(), nullptr);
}

// The second table names none of the first one's items, so a value left over from the first would
// show here. A file that cannot be found is different: nothing is reset and only the status
// changes.
TEST_F(MachineTableTest, EveryReadingStartsFromTheInitialValues) {
  read_mtl("NAME=A\nRAPID(Y)=5000\nATC TYPE=DIRECT T4,3\nATTACHMENT 2 SQUARE 5,5\n");
  read_mtl("TOOL CHANGE TIME=2\n");
  EXPECT_EQ(g_machine.name, "");
  EXPECT_EQ(g_machine.rapid[1], 10000.0f);
  EXPECT_EQ(g_machine.t_code_mode, 0);
  EXPECT_EQ(g_machine.attachments[2].square, 0);
  g_machine.path = (dir_ / "none.mtl").string();
  EXPECT_EQ(read_machine_table(), -1);
  EXPECT_EQ(g_machine.status, -1);
  EXPECT_EQ(g_machine.tool_change_time, 2.0f);  // the table in force stays
}

}  // namespace

namespace {

// A rapid rate below zero would time every rapid backwards: the line is
// refused and reported, and the rate stays what it was.
TEST_F(MachineTableTest, NegativeRapidRatesAreRefused) {
  struct Case {
    const char* text;
    float x, y, z;
  } cases[] = {
      {"RAPID(X)=-100\n", 10000, 10000, 10000},
      {"RAPID(Y)=20000\nRAPID(Y)=-0.5\n", 10000, 20000, 10000},
      {"RAPID(Z)=-1e-3\n", 10000, 10000, 10000},
      {"RAPID(Z)=0\n", 10000, 10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_machine_table();
    // SetUp clears the log once per test, not per case; without this the count of boxes below
    // would add up over the rows.
    clear_message_box_log();
    ASSERT_EQ(read_mtl(c.text), 1);
    EXPECT_EQ(g_machine.rapid[0], c.x);
    EXPECT_EQ(g_machine.rapid[1], c.y);
    EXPECT_EQ(g_machine.rapid[2], c.z);
    // Works only because the single accepted row is also the single one that expects a Z rate of
    // 0. A new accepted row with another Z rate needs a flag of its own.
    const bool refused = c.z != 0;
    ASSERT_EQ(message_box_log().size(), refused ? 1u : 0u);
    if (refused) {
      EXPECT_NE(message_box_log()[0].text.find("negative rapid rate"), std::string::npos);
    }
  }
}

// Accelerations below zero are refused the same way, under each spelling.
TEST_F(MachineTableTest, NegativeAccelerationsAreRefused) {
  struct Case {
    const char* text;
    // The initial values are 0.1 for rapid and 0.3 for feed acceleration, so a refused row expects
    // exactly these. ACCELERATION and MAXIMUM ACCELERATION write the same field, and zero is
    // accepted.
    float rapid_z, feed_x;
    bool refused;
  } cases[] = {
      {"RAPID ACCELERATION(Z)=-0.2\n", 0.1f, 0.3f, true},
      {"ACCELERATION(X)=-1\n", 0.1f, 0.3f, true},
      {"MAXIMUM ACCELERATION(X)=-0.01\n", 0.1f, 0.3f, true},
      {"MAXIMUM ACCELERATION(X)=0.5\nRAPID ACCELERATION(Z)=0\n", 0.0f, 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_machine_table();
    clear_message_box_log();
    ASSERT_EQ(read_mtl(c.text), 1);
    EXPECT_EQ(g_machine.rapid_acceleration[2], c.rapid_z);
    EXPECT_EQ(g_machine.acceleration[0], c.feed_x);
    ASSERT_EQ(message_box_log().size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_NE(message_box_log()[0].text.find("negative acceleration"), std::string::npos);
    }
  }
}

}  // namespace
