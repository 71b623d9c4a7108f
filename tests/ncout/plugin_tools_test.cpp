// Tools from plug-ins: the flat value lists, the derived geometry, and the
// hook protocol with fake plug-in entries.
#include "nc/plugin_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/control_point.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "plugins/plugins.h"
#include "tables/current_tool.h"

namespace {

// The fakes are plain function pointers with no context argument, so the tests steer and observe
// them through these globals. SetUp puts the first three back to their defaults before each test.
int g_tool_calls = 0;
int32_t g_state_to_return = 1;
float g_diameter_to_return = 10.0f;

// Installed through reinterpret_cast to PluginEntry, so the compiler can't check this parameter
// list. It has to be kept in step by hand with the way the hooks call the entry.
void fake_nccom_tool(const char* text, int32_t* shape, float* diameter, float* sizes, float*, float*, float*,
                     float* angles, float*, float* flute, char* name, float* shift, int32_t* pen, int32_t* state) {
  // Counted before the text is examined, so a call that yields no tool still shows up in the
  // count.
  g_tool_calls++;
  // Returning here leaves every output as the caller preset it, which the hook must take as "no
  // tool on this line".
  if (!std::strstr(text, "TOOL")) return;
  *shape = 3;
  *diameter = g_diameter_to_return;
  sizes[0] = 1.0f;
  angles[0] = 0;
  *flute = 20;
  std::memset(name, 'x', 256);  // no terminator: the reader must end it
  *shift = 1.5f;
  *pen = 2;
  *state = g_state_to_return;
}

// -1 stands for "the reader has no tool"; a test sets a real shape to get one.
int32_t g_reader_shape = -1;
// Same value list as the fake above, less the leading text and the trailing state.
void fake_reader_tool(int32_t* shape, float* diameter, float* sizes, float*, float*, float*, float*, float*,
                      float*, char*, float*, int32_t*) {
  *shape = g_reader_shape;
  *diameter = 6;
  sizes[0] = 0;
}
void fake_start_point(double* p) {
  p[0] = 1;
  p[1] = 2;
  p[2] = 30;
}

class PluginToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The arrays must exist before slot 3 is filled in, and the slot must be filled in before it
    // is selected as the current tool.
    alloc_tool_arrays(10);
    g_tool_table.tools[3].defined = 1;
    g_tool_table.tools[3].diameter = 8;
    g_spindle_tool = 3;
    select_current_tool(3, 0, 0.0);
    g_current_tool.temporary = 0;
    g_nccom_plugin = NccomPlugin{};
    g_reader_plugins = ReaderPlugins{};
    g_nccom_enabled = 1;
    // A state of 2 stops further calls, so one left by an earlier test would keep this test's fake
    // from being called.
    reset_nccom_hook_states();
    g_tool_calls = 0;
    g_state_to_return = 1;
    g_diameter_to_return = 10.0f;
    g_nc_reader_kind = -1;
  }
  void TearDown() override {
    g_nccom_plugin = NccomPlugin{};
    g_reader_plugins = ReaderPlugins{};
    g_nc_reader_kind = -1;
    // The file hook sets these two flags for a whole run; left set, they would carry over into the
    // next test.
    g_tool_zero_defined_for_run = 0;
    g_keep_temporary_tool = 0;
    free_tool_arrays();
  }
  // Hands the text over in g_block_text, with a newline added, and runs the line hooks on it.
  // Longer text is cut to the buffer's size.
  void line(const char* text) {
    std::snprintf(g_block_text, sizeof g_block_text, "%s\n", text);
    nccom_hooks_for_line();
  }
};

TEST(PluginToolSpec, ShapeCodesAndTThrow) {
  const struct {
    int32_t code;
    float diameter, radius;
    int32_t shape;
    float upper, edge;
  } cases[] = {
      {1100, 10, 1, 0, 12, 0}, {1000, 10, 1, 0, 0, 0}, {104, 10, 2, 4, 12, 0},
      {7, 10, 5, 1, 0, 0},     {7, 10, 0, 2, 0, 5},    {7, 10, 2, 3, 0, 3},
  };
  // Code 7 picks its shape from the corner radius. With diameter 10, radius 5 is half the diameter
  // and gives shape 1, radius 0 gives 2, and radius 2 gives 3 with an edge of 10 / 2 - 2 = 3. The
  // upper diameter comes from angles[1], but stays 0 for codes 1000 and 7.
  for (const auto& c : cases) {
    ToolRecord t;
    t.shape = c.code;
    t.diameter = c.diameter;
    const float sizes[2] = {c.radius, 0.5f}, angles[2] = {3.0f, 12.0f}, extras[2] = {0.25f, 0.75f};
    tool_from_plugin_spec(t, sizes, 7.0f, angles, extras);
    EXPECT_EQ(t.shape, c.shape) << c.code;
    EXPECT_FLOAT_EQ(t.upper_diameter, c.upper) << c.code;
    // For code 7 the second size and second extra land in reserved fields, while the bottom angle
    // and first extra are dropped.
    if (c.code == 7) {
      EXPECT_FLOAT_EQ(t.edge_width, c.edge);
      EXPECT_FLOAT_EQ(t.reserved1, 0.5f);
      EXPECT_FLOAT_EQ(t.reserved3, 0.75f);
      EXPECT_FLOAT_EQ(t.chip_width, 0.0f);
      EXPECT_FLOAT_EQ(t.bottom_angle, 0.0f);
    } else {
      EXPECT_FLOAT_EQ(t.bottom_angle, 7.0f);
      EXPECT_FLOAT_EQ(t.chip_width, 0.25f);
    }
  }
  // The way back: a T-throw record must give code 7 again, with its reserved values in the second
  // size and second extra.
  ToolRecord t;
  t.shape = TOOL_T_THROW;
  t.reserved1 = 0.5f;
  t.reserved2 = 1;
  t.reserved3 = 2;
  int32_t code;
  float sizes[2], angle, extras[2];
  tool_to_fields(t, code, sizes, angle, extras);
  EXPECT_EQ(code, 7);
  EXPECT_FLOAT_EQ(sizes[1], 0.5f);
  EXPECT_FLOAT_EQ(extras[1], 2.0f);
}

TEST(PluginToolSpec, DerivedGeometry) {
  ToolRecord ball;
  ball.shape = TOOL_BALL;
  ball.diameter = 6;
  derive_tool_geometry(ball);
  EXPECT_FLOAT_EQ(ball.corner_radius, 3.0f);
  EXPECT_FLOAT_EQ(ball.f_height, 3.0f);

  ToolRecord radius;
  radius.shape = TOOL_RADIUS;
  radius.diameter = 20;
  radius.corner_radius = 5;
  radius.f_height = 1;  // w = sqrt(25 - 16) = 3
  derive_tool_geometry(radius);
  EXPECT_FLOAT_EQ(radius.edge_width, 2.0f);

  // The diameter is left unset because it is derived here: radius 1 at 45 degrees gives about
  // 0.828.
  ToolRecord taper;
  taper.shape = TOOL_TAPER_BALL;
  taper.corner_radius = 1;
  taper.side_angle = 45;
  taper.flute_length = 10;
  derive_tool_geometry(taper);
  // 2 r (cos a + sin a tan a - tan a) at 45 degrees
  EXPECT_NEAR(taper.diameter, 2.0 * (std::sqrt(0.5) + std::sqrt(0.5) - 1.0), 1e-5);

  ToolLengthRecord h;
  h.type = LENGTH_3;
  const float slot[3] = {12, 3, 4};
  holder_from_fields(h, slot);
  EXPECT_FLOAT_EQ(h.b_angle, 4.0f);
  float back[3];
  holder_to_fields(h, back);
  EXPECT_FLOAT_EQ(back[1], 3.0f);
}

TEST_F(PluginToolsTest, LineHookMakesToolZeroCurrentUntilStateTwo) {
  g_nccom_plugin.tool = reinterpret_cast<PluginEntry>(fake_nccom_tool);
  line("G01X1.(nothing here)");
  EXPECT_EQ(g_current_tool.temporary, 0);
  EXPECT_EQ(g_spindle_tool, 3);
  g_state_to_return = 2;
  line("(TOOL D10 R1)");
  EXPECT_EQ(g_current_tool.temporary, 1);
  EXPECT_EQ(g_spindle_tool, 0);
  EXPECT_EQ(g_tool_table.tools[0].shape, TOOL_BULL);
  // Half the diameter less the corner radius: 10 / 2 - 1 = 4.
  EXPECT_FLOAT_EQ(g_tool_table.tools[0].edge_width, 4.0f);
  EXPECT_FLOAT_EQ(g_current_tool.z_shift, 1.5f);
  ASSERT_TRUE(g_tool_table.tools[0].name.has_value());
  // The fake fills all 256 bytes, so the reader keeps 255 and gives up the last one to the
  // terminator.
  EXPECT_EQ(g_tool_table.tools[0].name->size(), 255u);
  const int calls = g_tool_calls;
  line("(TOOL D12)");  // state 2: not called again in this run
  EXPECT_EQ(g_tool_calls, calls);
  reset_nccom_hook_states();
  line("(TOOL D12)");
  EXPECT_EQ(g_tool_calls, calls + 1);
}

TEST_F(PluginToolsTest, DisabledOrUnusableKeepsTheTableTool) {
  g_nccom_plugin.tool = reinterpret_cast<PluginEntry>(fake_nccom_tool);
  g_nccom_enabled = 0;
  line("(TOOL D10 R1)");
  EXPECT_EQ(g_tool_calls, 0);
  EXPECT_EQ(g_spindle_tool, 3);
  // The count is still 0 here, so the single call expected below comes from the enabled line
  // alone.
  g_nccom_enabled = 1;
  g_diameter_to_return = 0;  // no cutter has a diameter of 0
  line("(TOOL D0)");
  EXPECT_EQ(g_tool_calls, 1);
  EXPECT_EQ(g_current_tool.temporary, 0);
  EXPECT_EQ(g_spindle_tool, 3);
}

TEST_F(PluginToolsTest, FileHookKeepsToolZeroForTheRun) {
  g_nccom_plugin.toolf = reinterpret_cast<PluginEntry>(fake_nccom_tool);
  // The name contains TOOL because the fake fills in a tool only when its text does.
  g_nc_path = "/nc/TOOL.NC";
  nccom_hooks_for_file();
  EXPECT_EQ(g_tool_zero_defined_for_run, 1);
  EXPECT_EQ(g_keep_temporary_tool, 1);
  EXPECT_EQ(g_current_tool.temporary, 1);
}

TEST_F(PluginToolsTest, ReaderToolAndStartPoint) {
  g_nc_reader_kind = 0;
  g_reader_plugins.tool[0] = reinterpret_cast<PluginEntry>(fake_reader_tool);
  g_reader_plugins.startpoint[0] = reinterpret_cast<PluginEntry>(fake_start_point);
  // The start point must still be taken over when there is no tool, and it has to reach the
  // control point, the modal state, the tool move and the motion end alike.
  g_reader_shape = -1;  // no tool: the table's tool stays current
  start_plugin_reader();
  EXPECT_EQ(g_spindle_tool, 3);
  EXPECT_EQ(g_current_tool.temporary, 0);
  EXPECT_DOUBLE_EQ(g_control_point.z, 30.0);
  EXPECT_DOUBLE_EQ(g_nc_modal.start_point[1], 2.0);
  EXPECT_DOUBLE_EQ(g_tool_move.to[0], 1.0);
  EXPECT_DOUBLE_EQ(g_motion.end[2], 30.0);
  g_reader_shape = TOOL_FLAT;
  start_plugin_reader();
  EXPECT_EQ(g_spindle_tool, 0);
  EXPECT_EQ(g_current_tool.temporary, 1);
  EXPECT_FLOAT_EQ(g_current_tool.tool.diameter, 6.0f);
}

}  // namespace
