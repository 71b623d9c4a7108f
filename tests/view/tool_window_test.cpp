// The tool display window's painter.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/message_file.h"
#include "tables/current_tool.h"
#include "tables/table_hooks.h"
#include "view/partial_redraw.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "view/tool_window.h"
#include "workmodel/work_grid.h"

namespace {

// Keeps the order of the log, so callers can compare the result as a sequence of painted rows and
// not just as a set.
std::vector<std::string> texts(const std::vector<DrawRecord>& log, DrawKind kind) {
  std::vector<std::string> out;
  for (const DrawRecord& r : log)
    if (r.kind == kind) out.push_back(r.text);
  return out;
}

// The label of each drawn dimension row ("直径=  10.00" gives "直径").
std::vector<std::string> row_labels(const std::vector<DrawRecord>& log) {
  std::vector<std::string> out;
  // Texts without an equals sign are no dimension rows and are skipped. The cut is a byte
  // position, but it falls just after the last byte of the label, so a multi-byte label stays
  // whole.
  for (const std::string& t : texts(log, DrawKind::status_text))
    if (!t.empty() && t.find('=') != std::string::npos) out.push_back(t.substr(0, t.find('=')));
  return out;
}

// Each shape is named twice, once with the English flag and once without. The two oval cases
// differ in edge width alone: with diameter 10, width 5 (half the diameter) still gives the plain
// oval, and width 6 gives the other name.
TEST(ToolWindow, TypeNames) {
  const int saved = g_language_english;
  struct Case {
    int32_t shape;
    float diameter, edge_width;
    const char *en, *ja;
  } cases[] = {
      {TOOL_BALL, 10, 0, "Ball End mill", "ボールエンドミル"},
      {TOOL_OVAL, 10, 5, "Oval Mill", "オーバルミル"},
      {TOOL_OVAL, 10, 6, "Oval-R Mill", "複合楕円ミル"},
      {TOOL_RADIUS, 10, 0, "Radius Mill", "ラジアスミル"},
      {TOOL_KEGAKI, 1, 0, "Kegaki Tool", "ケガキ工具"},
      {TOOL_SHAPE_8, 1, 0, "Other Tool", "その他の工具"},
  };
  for (const Case& k : cases) {
    ToolRecord t;
    t.defined = 1;
    t.shape = k.shape;
    t.diameter = k.diameter;
    t.edge_width = k.edge_width;
    std::string name;
    g_language_english = 1;
    get_tool_type_name(t, name);
    EXPECT_EQ(name, k.en);
    g_language_english = 0;
    get_tool_type_name(t, name);
    EXPECT_EQ(name, k.ja);
  }
  // A record's own name wins over the name of its shape. The loop above left the language flag at
  // 0, so the undefined record further down has to give the Japanese text.
  ToolRecord named;
  named.defined = 1;
  named.name = "R3 finisher";
  std::string name;
  get_tool_type_name(named, name);
  EXPECT_EQ(name, "R3 finisher");
  get_tool_type_name(ToolRecord{}, name);
  EXPECT_EQ(name, "工具無し");
  // The flag is a global that other tests read too, so the value from before the test is put back.
  g_language_english = saved;
}

TEST(ToolWindow, ReadingAToolTableResetsTheZoom) {
  install_view_overlay_hooks();
  // The hook is a pointer that the install call fills in. The assertion ends the test here if it
  // is still null, before the call below would go through it.
  ASSERT_NE(g_table_hooks.clear_tool_display_option, nullptr);
  g_tool_view_zoom = 2;
  g_tool_display_option = 1;
  g_table_hooks.clear_tool_display_option();
  EXPECT_EQ(g_tool_view_zoom, 0);
  EXPECT_EQ(g_tool_display_option, 0);
}

// The prepared tool sits at index 5 of the strip, so the number is tool + index - 5, wrapped into
// 1 to 20. For tool 2, index 0 gives -3 and so 17, and index 3 gives 0 and so 20. For tool 20,
// index 10 gives 25 and so 5.
TEST(ToolWindow, PotNumbersWrap) {
  std::vector<int32_t> got;
  for (int32_t i = 0; i < TOOL_WINDOW_POTS; ++i) got.push_back(pot_tool_number(2, i, 20));
  EXPECT_EQ(got, (std::vector<int32_t>{17, 18, 19, 20, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(pot_tool_number(20, 10, 20), 5);
}

TEST(ToolWindow, DimensionRows) {
  reset_current_tool();
  ToolLengthRecord none;
  ArborRecord no_arbor;
  const Rect rect{0, 0, 200, 300};
  {
    // A concave corner shows its negative radius and its F height.
    ToolRecord t;
    t.defined = 1;
    t.shape = TOOL_GENERAL;
    t.diameter = 10;
    t.corner_radius = -2;
    t.f_height = 3;
    t.flute_length = 20;
    std::vector<DrawRecord> log;
    DeviceContext dc = make_recording_dc(&log);
    draw_tool_dimensions(dc, rect, 1, t, none, no_arbor);
    const auto rows = texts(log, DrawKind::status_text);
    // The expected strings include the padding: values have two decimals and are right-aligned to
    // six characters, so a change of the number format breaks these checks as well.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "角Ｒ= -2.00"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Ｆ高=  3.00"), rows.end());
    EXPECT_EQ(row_labels(log), (std::vector<std::string>{"直径", "角Ｒ", "Ｆ高", "有効"}));
    // Rows 15 pixels apart from y 5, right of the profile.
    for (const DrawRecord& r : log)
      if (r.kind == DrawKind::status_text && r.text.rfind("直径", 0) == 0) { EXPECT_EQ(r.rect, (Rect{205, 5, 285, 20})); }
  }
  {
    // Six tool rows leave room for the neck and the protrusion only.
    ToolRecord t;
    t.defined = 1;
    t.shape = TOOL_GENERAL;
    t.diameter = 10;
    t.corner_radius = 1;
    t.bottom_angle = 10;
    t.side_angle = 5;
    t.upper_diameter = 12;
    t.flute_length = 20;
    ToolLengthRecord len;
    len.type = LENGTH_3;
    len.protrusion = 40;
    len.neck_length = 25;
    len.taper_length = 5;
    len.shank_diameter = 12;
    std::vector<DrawRecord> log;
    DeviceContext dc = make_recording_dc(&log);
    draw_tool_dimensions(dc, rect, 1, t, len, no_arbor);
    // Eight rows appear in total. Taper length 5 and shank diameter 12 are set in the length
    // record, yet both are left out, while the protrusion keeps its place as the last row.
    EXPECT_EQ(row_labels(log), (std::vector<std::string>{"直径", "角Ｒ", "底角", "側角", "上径", "有効", "首下", "突出"}));
    // A short tool record leaves room for all length rows.
    t.corner_radius = 0;
    t.bottom_angle = 0;
    t.side_angle = 0;
    // The device context holds a pointer to this log and appends to it. Without the clear, the
    // rows of the first drawing would come before those of the second.
    log.clear();
    draw_tool_dimensions(dc, rect, 1, t, len, no_arbor);
    EXPECT_EQ(row_labels(log), (std::vector<std::string>{"直径", "有効", "首下", "Tp-L", "Ｓ径", "突出"}));
  }
}

TEST(ToolWindow, ProfileArcPoints) {
  reset_current_tool();
  CurrentTool& c = g_current_tool;
  c.tool.diameter = 10;
  c.tool.reserved2 = 4;  // the disc height of a slot cutter
  std::vector<Point> pts;
  make_corner_arc_points(2, pts, 10.0);
  ASSERT_EQ(pts.size(), 11u);
  EXPECT_EQ(pts.front(), (Point{50, 20}));  // (D/2, H - R) scaled
  EXPECT_EQ(pts.back(), (Point{30, 40}));   // (D/2 - R, H)
  // The vector still holds the 11 points of the previous call, so this also checks that a zero
  // radius clears old output.
  make_corner_arc_points(0, pts, 10.0);
  EXPECT_TRUE(pts.empty());
  make_concave_arc_points(1, pts, 10.0);
  EXPECT_TRUE(pts.empty());
  // Bottom angle 0 to side angle 0: a quarter circle of the corner.
  c.corner_r = 2;
  // The arc's centre is (3, 2) and its radius 2. It starts straight below the centre at (3, 0) and
  // ends level with it at (5, 2).
  c.corner_centre_offset = 3;
  c.corner_centre_height = 2;
  make_profile_arc_points(0, pts, 1.0);
  EXPECT_EQ(pts.front(), (Point{3, 0}));
  EXPECT_EQ(pts.back(), (Point{5, 2}));
  c.tool.side_angle = 90;  // the end is not above the start
  make_profile_arc_points(0, pts, 1.0);
  EXPECT_TRUE(pts.empty());
  // Consecutive equal points are dropped at a small scale.
  c.tool.side_angle = 0;
  // At this scale the whole arc spans 0.2 of a pixel each way, so neighbouring steps land on the
  // same integer point.
  make_profile_arc_points(0, pts, 0.1);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_FALSE(pts[i] == pts[i - 1]);
  reset_current_tool();
}

// Sets up a table of 20 pots in which tools 1, 2, 3, 4 and 18 are defined, with tool 3 in the
// spindle and tool 2 prepared. Painting goes into a recorded log instead of a window. The state is
// global, so it is reset both before and after each test.
class ToolWindowPaint : public ::testing::Test {
 protected:
  // Static because the paint hook set in SetUp is a lambda that captures nothing, and so can't
  // reach members of a fixture object.
  static std::vector<DrawRecord> s_log;
  static DeviceContext s_dc;
  void SetUp() override {
    reset_tool_table();
    reset_current_tool();
    reset_tool_window();
    reset_colors();
    create_gdi_resources(nullptr);
    // The arrays must exist before the loop below writes entries up to index 18.
    alloc_tool_arrays(20);
    g_tool_table.pot_count = 20;
    for (int n : {1, 2, 3, 4, 18}) {
      ToolRecord& t = g_tool_table.tools[n];
      t.defined = 1;
      t.shape = TOOL_FLAT;
      // The diameter depends on the number, so a painted value tells which tool it came from: tool
      // 3 has 9, the " 9.00" looked for below.
      t.diameter = 6 + n;
      t.flute_length = 20;
      g_tool_table.used[n] = 1;
    }
    g_spindle_tool = 3;
    g_next_tool = 2;
    g_tool_window_rect = {10, 10, 110, 210};
    // Cells are 38 pixels wide at steps of 40. Their common top of 240 lets a test tell fills in
    // the strip from those of the large profile.
    for (int i = 0; i < TOOL_WINDOW_POTS; ++i) g_pot_rects[i] = {10 + 40 * i, 240, 48 + 40 * i, 320};
    s_log.clear();
    s_dc = make_recording_dc(&s_log);
    g_tool_window_hooks.paint_dc = [] { return &s_dc; };
  }
  void TearDown() override {
    reset_tool_window();
    reset_current_tool();
    reset_tool_table();
  }
};
std::vector<DrawRecord> ToolWindowPaint::s_log;
DeviceContext ToolWindowPaint::s_dc;

TEST_F(ToolWindowPaint, PotsAroundThePreparedTool) {
  g_language_english = 1;
  paint_tool_window(1);
  const auto shown = texts(s_log, DrawKind::draw_text);
  // Compares whole texts, so "19" is not found inside a longer text such as a diameter.
  auto has = [&](const std::string& s) { return std::find(shown.begin(), shown.end(), s) != shown.end(); };
  EXPECT_TRUE(has("Used"));    // tool 3 is in the spindle
  EXPECT_TRUE(has("Ready"));   // tool 2 in pot 5
  EXPECT_TRUE(has("19"));      // undefined: only its number
  EXPECT_TRUE(has("18"));      // a drawn profile carries its number
  EXPECT_TRUE(has(" 9.00"));   // the spindle tool's diameter above its profile
  // The large profile's area is cleared first, then the pots are filled.
  ASSERT_FALSE(s_log.empty());
  EXPECT_EQ(s_log.front().kind, DrawKind::fill_rect);
  EXPECT_EQ(s_log.front().rect, g_tool_window_rect);
  int32_t arcs = 0, pot_fills = 0;
  for (const DrawRecord& r : s_log) {
    arcs += r.kind == DrawKind::arc;
    pot_fills += r.kind == DrawKind::fill_rect && r.rect.top == 240;
  }
  EXPECT_EQ(arcs, 4);
  EXPECT_EQ(pot_fills, TOOL_WINDOW_POTS + 1);  // black cells, the spindle's grey
  EXPECT_EQ(g_current_tool.number, 3);         // the spindle tool is current again

  // The pot strip alone leaves the large profile alone.
  s_log.clear();
  paint_tool_window(2);
  for (const DrawRecord& r : s_log) EXPECT_FALSE(r.kind == DrawKind::fill_rect && r.rect == g_tool_window_rect);
}

TEST_F(ToolWindowPaint, TemporaryToolGreysTheStrip) {
  g_tool_table.tools[0].defined = 1;
  g_tool_table.tools[0].diameter = 5;
  g_spindle_tool = 0;
  // Tool 0 is an ordinary table entry here, defined above so that it can be selected as the
  // spindle tool.
  select_current_tool(0, 0, 0.0);
  g_current_tool.temporary = 1;
  paint_tool_window(2);
  const Brush grey = create_solid_brush(rgb_color(128, 128, 128));
  int32_t grey_pots = 0;
  // Brushes are compared by equality with one made here from the same colour. The rectangle is not
  // checked, so a grey fill outside the strip would raise the count too.
  for (const DrawRecord& r : s_log) grey_pots += r.kind == DrawKind::fill_rect && r.brush == grey;
  EXPECT_EQ(grey_pots, TOOL_WINDOW_POTS);
  const auto shown = texts(s_log, DrawKind::draw_text);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "TMP"), shown.end());
}

}  // namespace
