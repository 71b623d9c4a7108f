// Tools read from a tool table and made current the way a run does: the
// engine cuts the envelope the table describes.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "engine_fixture.h"
#include "tables/machine_table.h"

using namespace enginetest;

namespace {

class TableToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all();
    char tmpl[] = "/tmp/voxmil_tools_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ + "/t.ttl") << "I 1\n"
                                      "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"\n"
                                      "LENGTH 60\n"
                                      "MAGAZINE 2 BALL 10, 30 \"BALL R5\"\n"
                                      "LENGTH 60\n"
                                      "MAGAZINE 3 BULL 10, 2, 30 \"BULL D10 R2\"\n"
                                      "LENGTH 60\n";
    g_tool_table.path = dir_ + "/t.ttl";
    alloc_tool_arrays(20);
    ASSERT_EQ(read_tool_table(), 1);
  }
  void TearDown() override {
    std::system(("rm -rf " + dir_).c_str());
    reset_tool_table();
    reset_all();
  }
  std::string dir_;
};

TEST_F(TableToolsTest, PlungesLeaveTheToolsProfile) {
  struct Case {
    int32_t tool;
    // Height above the tip of the cut surface at distance r from the axis.
    double (*profile)(double r);
  } cases[] = {
      {1, [](double) { return 0.0; }},
      {2, [](double r) { return 5.0 - std::sqrt(25.0 - r * r); }},
      {3, [](double r) { return r <= 3 ? 0.0 : 2.0 - std::sqrt(4.0 - (r - 3) * (r - 3)); }},
  };
  for (const Case& c : cases) {
    Work w(20, 20, 0.1, 10.0f);
    ASSERT_EQ(select_current_tool(c.tool, 0, w.pitch), 1) << c.tool;
    g_spindle_tool = c.tool;
    compute_search_radii();
    cut_line(w, {10, 10, 15}, {10, 10, 6}, 0.5);
    for (double r : {0.0, 1.0, 2.5, 3.5, 4.0, 4.8}) {
      EXPECT_NEAR(w.at(10 + r, 10), 6.0 + c.profile(r), 1e-4) << "tool " << c.tool << " r " << r;
      EXPECT_NEAR(w.at(10, 10 - r), 6.0 + c.profile(r), 1e-4) << "tool " << c.tool << " r " << r;
    }
    EXPECT_EQ(w.at(15.2, 10), 10.0f) << c.tool;
    // The cut cells carry the tool's pen and the plunge direction.
    EXPECT_EQ(w.attr[static_cast<size_t>(100) * w.nx + 100], g_current_tool.cut_color_code | 0x30) << c.tool;
  }
}

}  // namespace
