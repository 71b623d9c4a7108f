// Status cell texts and styles, checked on what a recording DC saw.
#include <gtest/gtest.h>

#include <cstring>

#include "app/control_point.h"
#include "app/message_file.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "tables/controller_table.h"
#include "view/colors.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

namespace {

// Runs the status panel drawing functions against a recording device context and checks the text,
// style and rectangle logged for each cell. SetUp puts the shared globals into a known state and
// installs the recorder in g_paint.dc. A test then sets globals or hooks, calls a draw function
// and looks the cell up by its layout rectangle through at() or text(). Records pile up over all
// draws of one test, so the log is cleared wherever an old record could hide that nothing was
// redrawn.
class StatusTest : public ::testing::Test {
 protected:
  // The recording DC is given pointers to the log and the surface, so both are members that live
  // as long as the test.
  std::vector<DrawRecord> log;
  Surface surface{800, 600};
  void SetUp() override {
    g_controller = ControllerTable{};
    reset_status_panels();
    set_default_status_layout();
    reset_work_grid();
    g_language_english = 1;
    g_run_paused = 0;
    g_subprogram_level = 0;
    g_paint.dc = make_recording_dc(&log, &surface);
  }
  void TearDown() override {
    // Replaces the DC while the log and surface it was built on still exist, since the members are
    // destroyed after TearDown.
    g_paint.dc = DeviceContext{};
    reset_status_panels();
    g_controller = ControllerTable{};
    g_language_english = 0;
    g_run_paused = 0;
    g_subprogram_level = 0;
  }
  // The text and style last drawn in a cell.
  const DrawRecord* at(const StatusRect& r) const {
    // Searched from the end so that the latest of several draws wins. All four edges must match,
    // so a cell whose split has moved is found only under its current rectangle. The pointer leads
    // into the log and does not survive a clear or further draws.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->rect.left == r.left && it->rect.top == r.top && it->rect.right == r.right && it->rect.bottom == r.bottom)
        return &*it;
    return nullptr;
  }
  std::string text(const StatusRect& r) const {
    const DrawRecord* d = at(r);
    // The marker tells a cell that was not drawn from one drawn with empty text.
    return d ? d->text : std::string("<none>");
  }
};

// At namespace scope because the hook lambdas capture nothing and can name only objects with
// static storage.
StatusMeasure g_test_measure;
int32_t g_test_points = 0;

TEST_F(StatusTest, UnitFormats) {
  struct Case {
    // The unit selects the decimals: 1000 gives three, 100 two, 10000 four, and 1 gives four as
    // well. The field is six characters wider than the decimals, so 12.346 is padded to nine. In
    // status bar text two leading tabs align right and one centres.
    int32_t unit;
    const char* text;
  } cases[] = {{1000, "\t\t   12.346"}, {100, "\t\t   12.35"}, {10000, "\t\t   12.3457"}, {1, "\t\t   12.3457"}};
  g_test_points = 1;
  g_test_measure.point[0] = 12.34567;
  g_status_hooks.point_count = [] { return g_test_points; };
  g_status_hooks.measure = []() -> const StatusMeasure* { return &g_test_measure; };
  for (const Case& c : cases) {
    g_controller.unit = c.unit;
    draw_picked_point_cells();
    EXPECT_EQ(text(g_status_layout.measure_value[2]), c.text) << c.unit;
  }
}

TEST_F(StatusTest, WorkExtentsUndefinedWithoutAWork) {
  draw_work_extent_cells();
  // The value cells are used from index 1; 1 takes max_x and 6 takes bottom_z below.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(text(g_status_layout.work_value[i]), "\tundefined");
  g_work_grid.state = WORK_SHAPED;
  g_work_grid.max_x = 120.5;
  g_work_grid.bottom_z = -3;
  draw_work_extent_cells();
  EXPECT_EQ(text(g_status_layout.work_value[1]), "\t\t  120.500");
  EXPECT_EQ(text(g_status_layout.work_value[6]), "\t\t   -3.000");
  EXPECT_EQ(at(g_status_layout.work_value[6])->style, SBT_SUNKEN);
  g_work_grid.state = WORK_NONE;
}

TEST_F(StatusTest, MeasureSpecialTexts) {
  g_status_hooks.point_count = [] { return g_test_points; };
  g_status_hooks.measure = []() -> const StatusMeasure* { return &g_test_measure; };
  g_test_points = 0;
  draw_measure_cells();
  for (int i = 5; i <= 11; ++i) EXPECT_EQ(text(g_status_layout.measure_value[i]), "\t-");
  // The size of a radius decides, not its sign: -10000 already reads as a plane while 9999.5 is
  // still a number. A zero three-point radius shows a dash, but a zero r_x or r_y is printed as
  // 0.000.
  struct Case {
    double r_x, r_y, r_3pt;
    const char *tx, *ty, *t3;
  } cases[] = {{12000, -10000, 0, "\t*PLANE*", "\t*PLANE*", "\t-"},
               {9999.5, -5, 10000, "\t\t 9999.500", "\t\t   -5.000", "\t*LINE*"},
               {0, 0, 2.5, "\t\t    0.000", "\t\t    0.000", "\t\t    2.500"}};
  g_test_points = 3;
  for (const Case& c : cases) {
    g_test_measure.r_x = c.r_x;
    g_test_measure.r_y = c.r_y;
    g_test_measure.r_3pt = c.r_3pt;
    draw_measure_cells();
    EXPECT_EQ(text(g_status_layout.measure_value[9]), c.tx);
    EXPECT_EQ(text(g_status_layout.measure_value[10]), c.ty);
    EXPECT_EQ(text(g_status_layout.measure_value[11]), c.t3);
  }
  // Five decimals here, so 0.000004 rounds to zero.
  draw_difference_probe_cells(0, 0.000004f, -1.25f);
  EXPECT_EQ(text(g_status_layout.measure_value[7]), "\t\t   0.00000");
  EXPECT_EQ(text(g_status_layout.measure_value[8]), "\t\t  -1.25000");
  draw_difference_probe_cells(2, 0, 0);
  EXPECT_EQ(text(g_status_layout.measure_value[8]), "\tnone");
}

TEST_F(StatusTest, StopCellsAndBlink) {
  struct Case {
    int32_t mode;
    int32_t sunken;  // index into the four cells, -1 none
  } cases[] = {{STOP_NORMAL, -1}, {STOP_M01, 0}, {STOP_SINGLE, 1}, {STOP_DEFINE, 2}, {STOP_NONE, 3}};
  const StatusRect cells[4] = {g_status_layout.stop_m01, g_status_layout.stop_single, g_status_layout.stop_define,
                               g_status_layout.stop_none};
  for (const Case& c : cases) {
    g_controller.stop_option = c.mode;
    draw_stop_mode_status();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(cells[i])->style, i == c.sunken ? SBT_SUNKEN : SBT_POPOUT) << c.mode;
  }
  // When not paused the text holds a blank; the dark blink phase further down leaves only the tab.
  EXPECT_EQ(text(g_status_layout.stop_go), "\t ");
  EXPECT_EQ(at(g_status_layout.stop_go)->style, SBT_RTLREADING);
  static int blink = 1, waiting = 0;
  g_status_hooks.pause_blink = [] { return blink; };
  g_status_hooks.external_wait = [] { return waiting; };
  g_run_paused = 1;
  draw_stop_mode_status();
  EXPECT_EQ(text(g_status_layout.stop_go), "\tGO");
  EXPECT_EQ(text(g_status_layout.stop_esc), "\tESC");
  blink = 0;
  draw_stop_mode_status();
  EXPECT_EQ(text(g_status_layout.stop_go), "\t");
  // Waiting for a partner freezes the last state.
  waiting = 1;
  blink = 1;
  // Without the clear, at() would find the record of the previous draw and could not show that
  // this one was skipped.
  log.clear();
  draw_stop_mode_status();
  EXPECT_EQ(at(g_status_layout.stop_go), nullptr);
}

TEST_F(StatusTest, BlockStatusModes) {
  static int32_t picked = 77;
  // The hook hands out a pointer, so drawing can write the line back: program mode sets it from 77
  // to 0 and the editor line from 40 to 1.
  g_status_hooks.picked_nc_line = []() -> int32_t* { return &picked; };
  g_block_status_mode = BLOCK_STATUS_NO_PROGRAM;
  draw_block_status();
  EXPECT_EQ(text(g_status_layout.top_second), "- Not Selected -");
  g_nc_path = "/nc/part.nc";
  g_block_status_mode = BLOCK_STATUS_PROGRAM;
  g_editor_line = 40;
  draw_block_status();
  EXPECT_EQ(text(g_status_layout.top_second), "/nc/part.nc");
  EXPECT_EQ(g_editor_line, 1);
  EXPECT_EQ(picked, 0);
  // A run at the main level: line and block text.
  g_block_status_mode = BLOCK_STATUS_RUN;
  g_editor_line = 12;
  // The line end must not reach the cell.
  std::strcpy(g_block_text, "G01X10.Y5.\n");
  draw_block_status();
  EXPECT_EQ(text(g_status_layout.top_first), "\t\t12:");
  EXPECT_EQ(text(g_status_layout.top_second), "G01X10.Y5.");
  EXPECT_EQ(g_status_layout.top_first.right, 220);
  // Inside a subprogram the split follows the name's width.
  g_subprogram_level = 1;
  std::strcpy(g_subprogram_stack[0].name, "O1");
  draw_block_status();
  EXPECT_EQ(text(g_status_layout.top_first), "\t\tO1");
  EXPECT_EQ(text(g_status_layout.top_second), "      12:G01X10.Y5.");
  EXPECT_EQ(g_status_layout.top_first.right, 220);
  std::strcpy(g_subprogram_stack[0].name, "SUBPROGRAM-WITH-A-LONG-NAME");
  draw_block_status();
  const int32_t w = get_text_extent(g_paint.dc, "SUBPROGRAM-WITH-A-LONG-NAME").cx;
  // The split lies at the name's width plus 150 but not below 220, so only a width of 70 or more
  // tests the sum; O1 stays at 220.
  ASSERT_GE(w, 70);
  EXPECT_EQ(g_status_layout.top_first.right, w + 150);
  EXPECT_EQ(g_status_layout.top_second.left, w + 150);
  g_subprogram_level = 0;
  // NC search: red for a line of the program, yellow for an inserted motion.
  picked = 25;
  g_block_status_mode = BLOCK_STATUS_SEARCH;
  draw_block_status();
  const DrawRecord* d = nullptr;
  // Takes the earliest draw_text record of the whole test, so the check also fails if one of the
  // earlier modes had logged such a record.
  for (const DrawRecord& r : log)
    if (r.kind == DrawKind::draw_text && !d) d = &r;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text, "25: ");
  EXPECT_EQ(d->text_color, make_rgb(255, 0, 0));
  EXPECT_EQ(d->style & DT_RIGHT, DT_RIGHT);
  // The sign marks an inserted motion and is not shown: -4 appears as 4.
  picked = -4;
  log.clear();
  draw_block_status();
  for (const DrawRecord& r : log)
    if (r.kind == DrawKind::draw_text && r.text == "4: ") d = &r;
  EXPECT_EQ(d->text, "4: ");
  EXPECT_EQ(d->text_color, make_rgb(255, 255, 0));
}

TEST_F(StatusTest, FullPanelsInBothLanguages) {
  g_controller.name = "ORION CONTROL";
  // Only the first name_length characters are shown, here five of the longer name.
  g_controller.name_length = 5;
  draw_status_panels();
  EXPECT_EQ(text(g_status_layout.control_point_button), "\tControl Point");
  EXPECT_EQ(text(g_status_layout.measure_label[0]), "\tMeasured Data");
  EXPECT_EQ(at(g_status_layout.measure_label[0])->style, SBT_NOBORDERS);
  EXPECT_EQ(text(g_status_layout.work_label[0]), "\tWork\t");
  EXPECT_EQ(text(g_status_layout.jog_letter[0]), "\tX");
  EXPECT_EQ(text(g_status_layout.controller_name), "ORION");
  EXPECT_EQ(at(g_status_layout.controller_name)->bk_mode, OPAQUE_MODE);
  EXPECT_EQ(at(g_status_layout.get_button), nullptr);  // no data-exchange plug-in
  // The panel edges are expected at the size of the fixture's 800 x 600 surface.
  EXPECT_EQ(g_status_layout.left_panel.bottom, 600);
  EXPECT_EQ(g_status_layout.top_second.right, 800);
  EXPECT_EQ(g_axis_triad_base[0], 180);
  EXPECT_EQ(g_axis_triad_base[1], 560);
  g_language_english = 0;
  g_tool_position_program_coords = 0;
  log.clear();
  draw_status_panels();
  EXPECT_EQ(text(g_status_layout.control_point_button), "\t制御点座標値");
  EXPECT_EQ(text(g_status_layout.workpiece_button), "\tﾜｰｸ座標");
  EXPECT_EQ(text(g_status_layout.jog_letter[1]), "\tYm");
}

TEST_F(StatusTest, ToolPositionCellsOnlyForMovedAxes) {
  g_control_point = {1, 2, 3};
  g_work_origin[0] = 100;
  g_tool_move.from[0] = 0;
  g_tool_move.to[0] = 1;
  // Equal ends mean that the axis does not move, so argument 0 leaves its cell undrawn. Argument 1
  // draws Z although it rests.
  g_tool_move.from[1] = g_tool_move.to[1] = 2;
  g_tool_move.from[2] = g_tool_move.to[2] = 3;
  g_tool_position_program_coords = 0;
  draw_tool_position_cells(0);
  // Control point 1 plus work origin 100.
  EXPECT_EQ(text(g_status_layout.jog_value[0]), "\t\t  101.000");
  EXPECT_EQ(at(g_status_layout.jog_value[1]), nullptr);
  draw_tool_position_cells(1);
  EXPECT_EQ(text(g_status_layout.jog_value[2]), "\t\t    3.000");
  // Put back so that the offset does not carry over into later tests.
  g_work_origin[0] = 0;
  reset_control_point();
}

}  // namespace
