// Inputs the fuzz harnesses found, kept as regression cases.
#include "table_fixture.h"

namespace {

using TableFuzzTest = TableTest;

// The readers stop at a Ctrl-Z (text mode). A MEMORY rewrite keeps the
// Ctrl-Z and what follows it as the file's end, so offsets it appends or
// rewrites stay where the next reading sees them, and lines hidden behind
// the mark stay hidden.
TEST_F(TableFuzzTest, MemoryRewriteKeepsOffsetsBeforeACtrlZ) {
  struct Case {
    const char* name;
    std::string table;
    std::string rewritten;
  } cases[] = {
      {"trailing mark", "UNIT=1/1000\r\nMEMORY H01= 5.0,0.0\r\n\x1a",
       "UNIT=1/1000\r\nMEMORY H01= 5.000000,0.000000\r\nMEMORY H02= 7.000000,0.000000\r\n\x1a"},
      {"mark inside an offset line", "H01 5\x1aT\nTOOL OFFSET MEMORY=A\n-",
       "MEMORY H01= 5.000000,0.000000\r\nMEMORY H02= 7.000000,0.000000\r\n\x1aT\nTOOL OFFSET MEMORY=A\n-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_controller_table();
    ASSERT_EQ(read_ctl(c.table), 1);
    EXPECT_EQ(g_tool_offsets.h_geometry[1], 5.0f);
    g_tool_offsets.h_geometry[2] = 7.0f;
    ASSERT_EQ(rewrite_ctl_tool_offsets(1), 1);
    EXPECT_EQ(slurp(g_controller.path), c.rewritten);

    reset_controller_table();
    g_controller.path = (dir_ / "t.ctl").string();
    ASSERT_EQ(read_controller_table(), 1);
    EXPECT_EQ(g_tool_offsets.h_geometry[1], 5.0f);
    EXPECT_EQ(g_tool_offsets.h_geometry[2], 7.0f);
    EXPECT_EQ(g_controller.tool_offset_memory, 3);  // TOOL OFFSET MEMORY=A is behind the mark
  }
}

}  // namespace
