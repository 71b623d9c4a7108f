// Every table reader and the settings file given something that is not a
// table: a device, a FIFO without a writer, a folder, a pipe that never ends
// its line, a line or a file beyond the readers' limits. None may block or
// grow without bound; the refusal comes before any read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "hostile_sources.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "table_fixture.h"

using hostile::EndlessPipe;
using hostile::Watchdog;

namespace {

class HostileSourcesTest : public TableTest {
 protected:
  // A hostile source that is no regular file, of a kind, named for reader.
  std::string make_source(const std::string& kind, const std::string& reader) {
    const std::string p = hostile::make_source(kind, (dir_ / (kind + "-" + reader)).string(), pipe_);
    EXPECT_FALSE(p.empty()) << kind;
    return p;
  }
  // A regular file with a first line one byte over the limit, then good.
  std::string long_line_file(const std::string& good) {
    return write("long.txt", std::string(TEXT_LINE_MAX_BYTES + 1, 'A') + "\n" + good);
  }
  // A first line of blanks of `bytes` with its "\n", then good: at the limit
  // the line is read, one byte more is refused.
  std::string blank_line_file(size_t bytes, const std::string& good) {
    return write("blank.txt", std::string(bytes - 1, ' ') + "\n" + good);
  }
  // Good, then lines of blanks up to `bytes` in all.
  std::string padded_file(int64_t bytes, const std::string& good) {
    std::string text = good;
    const std::string blanks = std::string((size_t{1} << 16) - 1, ' ') + "\n";
    while (static_cast<int64_t>(text.size() + blanks.size()) <= bytes) text += blanks;
    text.append(static_cast<size_t>(bytes) - text.size(), ' ');
    return write("padded.txt", text);
  }
  // A regular file one byte over the limit (sparse: no disk is used).
  std::string too_large_file() {
    const std::string p = write("large.txt", "");
    EXPECT_EQ(truncate(p.c_str(), TEXT_FILE_MAX_BYTES + 1), 0);
    return p;
  }
  EndlessPipe pipe_;
};

// A reader of one table: where it reads, a good text for it, and what the
// good text gives.
struct Reader {
  const char* name;
  std::function<void(const std::string&)> set_path;
  std::function<int()> read;
  std::function<int32_t()> status;
  const char* good;
  std::function<double()> value;  // what the good text set
};

std::vector<Reader> readers() {
  return {
      {"controller", [](const std::string& p) { g_controller.path = p; }, [] { return read_controller_table(); },
       [] { return g_controller.status; }, "R-TOLERANCE=0.25\n", [] { return g_controller.r_tolerance; }},
      {"machine", [](const std::string& p) { g_machine.path = p; }, [] { return read_machine_table(); },
       [] { return g_machine.status; }, "RAPID(X)=20000\n", [] { return g_machine.rapid[0]; }},
      {"tool", [](const std::string& p) { g_tool_table.path = p; }, [] { return read_tool_table(); },
       [] { return g_tool_table.status; }, "MAGAZINE 3 BALL 10, 25\n", [] { return g_tool_table.tools[3].diameter; }},
      // The default arbor table named by a tool table's ATL line.
      {"arbor",
       [](const std::string& p) {
         std::ofstream("atl.ttl", std::ios::binary) << "ATL=" << p << "\nMAGAZINE 1 FLAT 10, 20\nLENGTH 50\n";
         g_tool_table.path = (fs::current_path() / "atl.ttl").string();
       },
       [] { return read_tool_table(); }, [] { return g_tool_table.atl_status; }, "ARBOR 40, 30\n",
       [] { return g_tool_table.default_arbor.diameter[0]; }},
  };
}

TEST_F(HostileSourcesTest, NoRegularFileIsReadAsATable) {
  for (const Reader& r : readers())
    for (const char* kind : hostile::kKinds) {
      SCOPED_TRACE(std::string(r.name) + " from a " + kind);
      clear_message_box_log();
      const std::string source = make_source(kind, r.name);
      ASSERT_TRUE(file_exists(source.c_str()));
      r.set_path(source);
      {
        Watchdog watchdog(std::string(r.name) + " " + kind);
        r.read();
      }
      // As a missing table: the shell says it is not found.
      EXPECT_EQ(r.status(), -1);
      EXPECT_TRUE(message_box_log().empty());
    }
}

TEST_F(HostileSourcesTest, ALineOrAFileBeyondTheLimitsIsRefusedAndTheTableInForceStays) {
  for (const Reader& r : readers()) {
    struct Case {
      const char* what;
      std::function<std::string()> make;
      const char* message;  // null: read as the good text alone
    } cases[] = {
        {"long line", [&] { return long_line_file(r.good); }, "Line 1 is longer than 1048576 bytes"},
        {"line at the limit", [&] { return blank_line_file(TEXT_LINE_MAX_BYTES, r.good); }, nullptr},
        {"line one byte over", [&] { return blank_line_file(TEXT_LINE_MAX_BYTES + 1, r.good); },
         "Line 1 is longer than 1048576 bytes"},
        {"large file", [&] { return too_large_file(); }, "The file is larger than 67108864 bytes"},
        {"file at the limit", [&] { return padded_file(TEXT_FILE_MAX_BYTES, r.good); }, nullptr},
        {"file one byte over", [&] { return padded_file(TEXT_FILE_MAX_BYTES + 1, r.good); },
         "The file is larger than 67108864 bytes"},
    };
    auto reset_tables = [] {
      reset_controller_table();
      reset_machine_table();
      reset_tool_table();
      alloc_tool_arrays(20);
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.what);
      reset_tables();
      r.set_path(write("good.txt", r.good));
      ASSERT_EQ(r.read(), 1);
      const double before = r.value();
      clear_message_box_log();
      if (!c.message) reset_tables();
      r.set_path(c.make());
      {
        Watchdog watchdog(std::string(r.name) + " " + c.what);
        r.read();
      }
      if (!c.message) {
        EXPECT_TRUE(message_box_log().empty()) << message_box_log()[0].text;
        EXPECT_EQ(r.status(), 1);
        EXPECT_EQ(r.value(), before);
        continue;
      }
      ASSERT_FALSE(message_box_log().empty());
      EXPECT_NE(message_box_log()[0].text.find(c.message), std::string::npos) << message_box_log()[0].text;
      if (std::string(r.name) != "arbor") {
        // A table is never read in part: the one in force stays as it was.
        EXPECT_EQ(r.status(), 1);
        EXPECT_EQ(r.value(), before);
      }
    }
  }
}

TEST_F(HostileSourcesTest, TheSettingsFileIsAsMissingWhenItIsNoRegularFileOrBeyondTheLimits) {
  const std::string good = "[Define]\nPITCH(WORK)=0.5\n";
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* message;  // null: read as a missing file, without a message
  } cases[] = {
      {"device", [&] { return make_source("device", "ini"); }, nullptr},
      {"fifo", [&] { return make_source("fifo", "ini"); }, nullptr},
      {"folder", [&] { return make_source("folder", "ini"); }, nullptr},
      {"pipe", [&] { return make_source("pipe", "ini"); }, nullptr},
      {"long line", [&] { return long_line_file(good); }, "Line 1 is longer than 1048576 bytes"},
      {"line one byte over", [&] { return blank_line_file(TEXT_LINE_MAX_BYTES + 1, good); },
       "Line 1 is longer than 1048576 bytes"},
      {"large file", [&] { return too_large_file(); }, "The file is larger than 67108864 bytes"},
      {"file one byte over", [&] { return padded_file(TEXT_FILE_MAX_BYTES + 1, good); },
       "The file is larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_message_box_log();
    const std::string path = c.make();
    std::string value;
    {
      Watchdog watchdog(std::string("settings ") + c.what);
      get_private_profile_string("Define", "PITCH(WORK)", "none", value, path.c_str());
      // Every key looks the file up again; the message comes once.
      get_private_profile_string("Define", "PITCH(WORK)", "none", value, path.c_str());
      // Nothing is written over a file that could not be read.
      EXPECT_FALSE(write_private_profile_string("Define", "PITCH(WORK)", "1.0", path.c_str()));
    }
    EXPECT_EQ(value, "none");
    if (c.message) {
      ASSERT_EQ(message_box_log().size(), 1u);
      EXPECT_NE(message_box_log()[0].text.find(c.message), std::string::npos) << message_box_log()[0].text;
    } else {
      EXPECT_TRUE(message_box_log().empty());
    }
  }
}

TEST_F(HostileSourcesTest, TheSettingsFileAtTheLimitsIsRead) {
  const std::string good = "[Define]\nPITCH(WORK)=0.5\n";
  struct Case {
    const char* what;
    std::function<std::string()> make;
  } cases[] = {
      {"line at the limit", [&] { return blank_line_file(TEXT_LINE_MAX_BYTES, good); }},
      {"file at the limit", [&] { return padded_file(TEXT_FILE_MAX_BYTES, good); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_message_box_log();
    const std::string path = c.make();
    std::string value;
    get_private_profile_string("Define", "PITCH(WORK)", "none", value, path.c_str());
    EXPECT_EQ(value, "0.5");
    EXPECT_TRUE(message_box_log().empty()) << message_box_log()[0].text;
  }
}

}  // namespace
