/*
 * Feeds small tool tables to the reader and checks the records it fills: tools, lengths, limits,
 * pens, shifts, feeds and arbors, all indexed by magazine number. A MAGAZINE item starts a tool,
 * and the items after it, on the same line or on later ones, belong to that tool until the next
 * MAGAZINE. Some values can be settled only once the whole tool is known, such as percentages of
 * its area or shifts by its length. Two formula helpers and the percent test are also called
 * directly, without a table.
 */
#include <cmath>

#include "table_fixture.h"

namespace {

using ToolTableTest = TableTest;

// Returns the live record, not a copy, so the next reading changes what an earlier reference
// shows.
const ToolRecord& tool(int n) { return g_tool_table.tools[n]; }

// The shape kept is decided by the dimensions and sometimes the name, not by the keyword alone:
// one CUTTER item can end as a flat, ball, bull or general tool.
TEST_F(ToolTableTest, ShapeItems) {
  ASSERT_EQ(read_ttl("MAGAZINE 3 BALL 10, 25 \"R5\"\n"
                     "MAGAZINE 4\nCUTTER 10, 0, 0, 0, 0, 0, 30\n"
                     "MAGAZINE 5 CUTTER 10, 5, 0, 5, 0, 0, 30\n"
                     "MAGAZINE 6 CUTTER 10, 2, 3, 2, 0, 0, 30\n"
                     "MAGAZINE 7 CUTTER 10, 1, 0, 0, 45;2, 0, 20\n"
                     "MAGAZINE 8 BULL 10, -1, 20\n"
                     "MAGAZINE 9 BULL 10, 0, 20\n"
                     "MAGAZINE 10 TAPERBALL 1, 3, 20\n"
                     "MAGAZINE 11 VERTICAL 12, 2, 30\n"
                     "MAGAZINE 12 OVALR 12, 3, 8, 1, 20\n"
                     "MAGAZINE 13 OVAL 10, 2, 5, 20\n"
                     "MAGAZINE 14 T-THROW 20, 1, 2, 7, 8\n"
                     "MAGAZINE 15 T-THROW 8, 10, 4, 0, 0\n"
                     "MAGAZINE 16 RADIUS 10, 2, 1.5\n"
                     "MAGAZINE 17 FLAT 6, 10 \"KEGAKI 90\"\n"
                     "MAGAZINE 18 KEGAKI 1, 5\n"),
            1);
  EXPECT_EQ(tool(3).shape, TOOL_BALL);
  EXPECT_EQ(tool(3).diameter, 10.0f);
  EXPECT_EQ(tool(3).corner_radius, 5.0f);
  // For a ball, the radius and the height of its centre both follow from the diameter: 10 / 2 = 5.
  EXPECT_EQ(tool(3).f_height, 5.0f);
  EXPECT_EQ(tool(3).flute_length, 25.0f);
  EXPECT_EQ(tool(3).name.value_or(""), "R5");
  EXPECT_EQ(tool(4).shape, TOOL_FLAT);
  // Corner radius 0 makes the CUTTER of tool 4 flat. For tool 5 the corner radius 5 is half of the
  // diameter 10, which is a ball; for tool 6 the radius 2 and its centre offset 3 add up to 5,
  // which is a bull nose.
  EXPECT_EQ(tool(5).shape, TOOL_BALL);
  EXPECT_EQ(tool(6).shape, TOOL_BULL);
  EXPECT_EQ(tool(7).shape, TOOL_GENERAL);
  // The number after the semicolon in 45;2 is the tip diameter.
  EXPECT_EQ(tool(7).tip_diameter, 2.0f);
  EXPECT_EQ(tool(7).flute_length, 20.0f);
  EXPECT_EQ(tool(8).shape, TOOL_GENERAL);
  // A negative corner radius turns BULL into a general tool, and the height is stored without the
  // sign. Radius 0 gives a flat tool instead.
  EXPECT_EQ(tool(8).f_height, 1.0f);
  EXPECT_EQ(tool(9).shape, TOOL_FLAT);
  const double s = 3 * M_PI / 180;
  EXPECT_EQ(tool(10).shape, TOOL_TAPER_BALL);
  // The item gives the ball radius 1 and the side angle 3 degrees. The stored diameter is where
  // the cone's side line, extended down, meets the plane of the tip: 2 * (1/cos 3 - tan 3), about
  // 1.898, and so less than the ball's own diameter of 2.
  EXPECT_NEAR(tool(10).diameter, 2 * (std::sin(s) * std::tan(s) - std::tan(s) + std::cos(s)), 1e-6);
  EXPECT_EQ(tool(11).shape, TOOL_VERTICAL);
  EXPECT_EQ(tool(11).chip_width, 2.0f);
  EXPECT_EQ(tool(12).shape, TOOL_OVAL);
  EXPECT_EQ(tool(12).f_height, 3.0f);
  EXPECT_EQ(tool(12).edge_width, 8.0f);
  EXPECT_EQ(tool(12).corner_radius, 1.0f);
  EXPECT_EQ(tool(13).corner_radius, 0.0f);
  EXPECT_EQ(tool(14).shape, TOOL_BULL);
  EXPECT_EQ(tool(14).flute_length, 2.0f);  // raised to R
  EXPECT_EQ(tool(14).edge_width, 8.0f);
  // Corner radius 4 is half of the diameter 8, so this T-THROW is a ball, while tool 14 with
  // radius 2 on diameter 20 is a bull nose.
  EXPECT_EQ(tool(15).shape, TOOL_BALL);
  EXPECT_EQ(tool(16).shape, TOOL_RADIUS);
  // With diameter 10, R 2 and H 1.5 the arc is cut short: its width is sqrt(2*2 - 0.5*0.5) =
  // 1.936, which leaves 5 - 2 - 1.936 = 1.064.
  EXPECT_FLOAT_EQ(tool(16).edge_width, 5.0f - 2.0f - std::sqrt(4.0f - 0.25f));
  EXPECT_EQ(tool(16).flute_length, 2.0f);
  // The item says FLAT; the quoted name alone makes it a scribing tool.
  EXPECT_EQ(tool(17).shape, TOOL_KEGAKI);
  EXPECT_EQ(tool(18).shape, TOOL_KEGAKI);
  // The highest magazine number, not the count of tools: the table has 16, numbered from 3.
  EXPECT_EQ(g_tool_table.pot_count, 18);
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(ToolTableTest, LengthRecordsByShape) {
  read_ttl("MAGAZINE 1 FLAT 10, 30\nLENGTH2A 50, 20, 10, 12\n"
           "MAGAZINE 2 VERTICAL 10, 2, 30\nLENGTH3A 50, 20, 10, 2, 45, 12\n"
           "MAGAZINE 3 BALL 6, 20 LENGTH3 40, 10, 5, 1, 30, 8\n"
           "MAGAZINE 4 KEGAKI 1, 5\nLENGTH 30\nARBOR 40, 10\n"
           "MAGAZINE 5 FLAT 4, 10\nARBOR 40, 10\n");
  EXPECT_EQ(g_tool_table.lengths[1].type, LENGTH_2A);
  EXPECT_EQ(g_tool_table.lengths[1].shank_diameter, 12.0f);
  // LENGTH3A under this VERTICAL tool is kept as LENGTH_3, while LENGTH2A under the flat tool
  // keeps its own type.
  EXPECT_EQ(g_tool_table.lengths[2].type, LENGTH_3);
  EXPECT_EQ(g_tool_table.lengths[2].b_angle, 45.0f);
  EXPECT_EQ(g_tool_table.lengths[3].type, LENGTH_3);  // two items on one line
  EXPECT_EQ(g_tool_table.lengths[3].shank_diameter, 8.0f);
  // A scribing tool keeps no length record and so no arbor; neither does a
  // tool without a length record.
  EXPECT_EQ(g_tool_table.lengths[4].type, 0);
  EXPECT_EQ(g_tool_table.arbors[4].defined, 0);
  EXPECT_EQ(g_tool_table.arbors[5].defined, 0);
}

TEST_F(ToolTableTest, LimitsFeedsPensAndShifts) {
  read_ttl("MAGAZINE 1 FLAT 10, 30 LENGTH 50\nLIMIT 50%\nPEN 9\nSHIFT -1.5\n"
           "MAGAZINE 2 LIMITSP 10%, 20, 30%, 40%\nFLAT 20, 30\nPEN 0.5\n"
           "MAGAZINE 3 FLAT 10, 30 LIMITP 5\nOPT-F D 1000, 0.5, 800, 1.0, 600, 0\nOPT-F 500\n"
           "MAGAZINE 4 FLAT 10, 30 NAME= ANYTHING BALL 5, 5\n"
           "MAGAZINE 5 FLAT 10, 30\nLIMITS P 7\n");
  const ToolLimitRecord& l1 = g_tool_table.limits[1];
  EXPECT_EQ(l1.type, LIMIT_PLAIN);
  // 0.00785398 is pi/400, so the square of the diameter times this is one percent of the tool's
  // disc area. For diameter 10 and 50% each value becomes 39.27; a single number fills all four.
  for (float v : l1.value) EXPECT_NEAR(v, 50 * 100 * 0.007853981633974483, 1e-4);
  // Pen numbers are held within range: 9 becomes 7, and the 0.5 of tool 2 becomes 0.
  EXPECT_EQ(g_tool_table.pens[1], 7);
  EXPECT_EQ(g_tool_table.shifts[1], -1.5f);
  // The percentages use the tool's own diameter, given after the LIMIT item.
  const ToolLimitRecord& l2 = g_tool_table.limits[2];
  EXPECT_EQ(l2.type, LIMIT_SP);
  const double area = 400 * 0.007853981633974483;
  EXPECT_NEAR(l2.value[0], 10 * area, 1e-3);
  // Percent applies value by value: the plain 20 stays as written between its converted
  // neighbours.
  EXPECT_EQ(l2.value[1], 20.0f);
  EXPECT_NEAR(l2.value[2], 30 * area, 1e-3);
  EXPECT_NEAR(l2.value[3], 40 * area, 1e-3);
  EXPECT_EQ(g_tool_table.pens[2], 0);
  EXPECT_EQ(g_tool_table.limits[3].type, LIMIT_P);
  EXPECT_EQ(g_tool_table.limits[3].value[3], 5.0f);
  const ToolOptimizeRecord& o = g_tool_table.optimize[3];
  // The letter D selects row 3, and an OPT-F without a letter goes to row 0. Feeds and thresholds
  // alternate, so 1000, 800, 600 are feeds and 0.5, 1.0 the thresholds; the closing 0 is not
  // counted, which leaves a count of 2.
  EXPECT_EQ(o.used[3], 1);
  EXPECT_EQ(o.count[3], 2);
  EXPECT_EQ(o.feed[3][2], 600.0f);
  EXPECT_EQ(o.threshold[3][1], 1.0f);
  EXPECT_EQ(o.used[0], 1);
  EXPECT_EQ(o.feed[0][0], 500.0f);
  EXPECT_EQ(o.count[0], 0);
  EXPECT_EQ(tool(4).shape, TOOL_FLAT);  // NAME= ends the line
  EXPECT_EQ(g_tool_table.limits[5].type, LIMIT_S);  // "LIMITS P" with a blank is LIMITS
  EXPECT_EQ(g_tool_table.limits[5].value[2], 7.0f);
}

// The arbor files are named without a folder and stand beside the tool table, not in the current
// folder, so the reader must look for them from the table's own path.
TEST_F(ToolTableTest, ArborsInlineAndFromArborTables) {
  fs::create_directory(dir_ / "holders");
  write("holders/bt.atl", "# holder\nLENGTH 5\nARBOR3 40, 30, 0, 50, 20, 1, 60\nARBOR 1, 1\n");
  write("holders/two.atl", "ARBOR2 30, 10, 0, 5, 40, 0, 0, 0\n");
  // The names end at the line end, whatever blanks and CR stand before it.
  g_tool_table.path = write("holders/t.ttl",
                            "ATL=bt.atl\n"
                            "MAGAZINE 1 FLAT 10, 30\nLENGTH 50\n"
                            "MAGAZINE 2 FLAT 10, 30\nLENGTH 50\nATL=two.atl  \r\n"
                            "MAGAZINE 3 FLAT 10, 30\nLENGTH 50\nARBOR 30, 10, 40, 20, 0, 5\n"
                            "MAGAZINE 4 FLAT 10, 30\nLENGTH 50\nATL=missing.atl\n");
  ASSERT_EQ(read_tool_table(), 1);
  // Tells of the ATL line at the head of the table; the missing file of tool 4 does not change it.
  EXPECT_EQ(g_tool_table.atl_status, 1);
  const ArborRecord& a1 = g_tool_table.arbors[1];
  // Tool 1 has no arbor item and takes the one from bt.atl, whose later ARBOR line does not
  // replace the ARBOR3.
  EXPECT_EQ(a1.defined, 1);
  EXPECT_EQ(a1.kind, ARBOR_KIND_3);
  // ARBOR3 lists diameter, height and taper flag per step and then a closing diameter: 40,30,0 and
  // 50,20,1 are the two steps and 60 ends the second. There is one diameter more than there are
  // steps.
  ASSERT_EQ(a1.steps, 2);
  EXPECT_EQ(a1.diameter[2], 60.0f);
  EXPECT_EQ(a1.height[1], 20.0f);
  EXPECT_EQ(a1.taper_flag[0], 0);
  EXPECT_EQ(a1.taper_flag[1], 1);
  const ArborRecord& a2 = g_tool_table.arbors[2];
  EXPECT_EQ(a2.kind, ARBOR_KIND_2);
  EXPECT_EQ(a2.steps, 3);  // a zero diameter after a height is a step of its own
  const ArborRecord& a3 = g_tool_table.arbors[3];
  EXPECT_EQ(a3.kind, ARBOR_KIND_1);
  // In a plain ARBOR item a zero diameter ends the list, so the pair 0, 5 adds no step.
  EXPECT_EQ(a3.steps, 2);
  EXPECT_EQ(g_tool_table.arbors[4].defined, 0);

  g_tool_table.path = write("holders/t.ttl", "ATL=none.atl\n");
  read_tool_table();
  EXPECT_EQ(g_tool_table.atl_status, -1);
}

TEST_F(ToolTableTest, ReadingEndsAtAMagazineNumberOutOfRange) {
  ASSERT_EQ(read_ttl("I 2\nMAGAZINE 1 FLAT 10, 30\nMAGAZINE 2 BALL 6, 20\nMAGAZINE 0\nMAGAZINE 3 FLAT 1, 1\n"), 1);
  EXPECT_EQ(tool(2).defined, 1);
  EXPECT_EQ(tool(3).defined, 0);
  EXPECT_EQ(g_spindle_tool, 2);
  EXPECT_EQ(g_current_tool.number, 2);
  EXPECT_TRUE(message_box_log().empty());  // MAGAZINE 0 ends a table on purpose

  read_ttl("MAGAZINE 1 FLAT 1, 1\nI 99\nMAGAZINE 21 FLAT 1, 1\nMAGAZINE 2 FLAT 1, 1\n");
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_NE(message_box_log()[0].text.find("line 2:"), std::string::npos);
  EXPECT_NE(message_box_log()[0].text.find("line 3:"), std::string::npos);
  // Tool 2 was defined by the reading before, so this also shows that the old tools were cleared.
  EXPECT_EQ(tool(2).defined, 0);
  EXPECT_EQ(g_spindle_tool, 1);
}

TEST_F(ToolTableTest, AMissingTableKeepsTheToolsInForce) {
  read_ttl("MAGAZINE 1 FLAT 10, 30\n");
  g_tool_table.path = (dir_ / "none.ttl").string();
  EXPECT_EQ(read_tool_table(), -1);
  EXPECT_EQ(g_tool_table.status, -1);
  EXPECT_EQ(tool(1).defined, 1);
}

TEST_F(ToolTableTest, ToolBasePointAddsToTheShift) {
  g_settings.define.tool_base_point = 1;  // BALL-CENTER
  read_ttl("MAGAZINE 1 BALL 10, 30\nSHIFT 1\nMAGAZINE 2 FLAT 10, 30\n");
  // The given shift 1 plus the ball radius 5. The flat tool below has no ball centre and gets
  // nothing added.
  EXPECT_EQ(g_tool_table.shifts[1], 6.0f);
  EXPECT_EQ(g_tool_table.shifts[2], 0.0f);
  g_settings.define.tool_base_point = 4;  // ARBOR-TOP
  read_ttl("MAGAZINE 1 FLAT 10, 30 LENGTH 50 ARBOR 40, 20, 50, 30\n");
  // Length 50 plus the arbor heights 20 and 30; the arbor diameters 40 and 50 play no part.
  EXPECT_FLOAT_EQ(g_tool_table.shifts[1], 100.0f);
}

TEST(ToolFormulas, UpperDiameterIsLimitedToTheFlute) {
  // Both angles 45: the upper bound is twice the flute length.
  float u = 1000.0f;
  limit_upper_diameter(10, 0, 45, 45, 20, u);
  EXPECT_FLOAT_EQ(u, 40.0f);
  // The limit works upwards too: a start value of 1 is raised to the lower bound, about 10.291 for
  // a 10 degree angle.
  u = 1.0f;
  limit_upper_diameter(10, 1, 0, 10, 30, u);
  const double s = 10 * 0.0174532925199433;
  EXPECT_NEAR(u, 2 * (5 + std::sin(s) / std::tan(s / 2 + M_PI / 4)), 1e-5);
  EXPECT_TRUE(has_percent_before_comma("50%, 3"));
  // Only a percent sign ahead of the first comma counts, and without a comma the answer is false.
  EXPECT_FALSE(has_percent_before_comma("50, 3%"));
  EXPECT_FALSE(has_percent_before_comma("50%"));
  // The result is 5 - 1 - 1 = 3.
  EXPECT_FLOAT_EQ(get_radius_mill_offset(10, 1, 2), 3.0f);  // R not above H: f = R
}

}  // namespace

namespace {

TEST_F(TableTest, NumbersNoFieldCanTakeAreRefused) {
  // Beyond a float, infinite or not a number: the line is told and not used.
  ASSERT_EQ(read_ctl("MEMORY D01= 1e39\nMEMORY D02= -nan\nSCALE(X)=-inf\nNAME COLOR=1e300,0,0,0,0,0\n"
                     "NAME(MAX20)=-INF MILL\n"),
            1);
  // 1e39 is above the largest float, about 3.4e38.
  EXPECT_EQ(g_tool_offsets.d_geometry[1], 0.0f);
  EXPECT_EQ(g_tool_offsets.d_geometry[2], 0.0f);
  EXPECT_EQ(g_controller.scale[0], 1.0);
  EXPECT_EQ(g_controller.name_text_color[0], 255);
  // A name is text, so letters that read as infinity are kept.
  EXPECT_EQ(g_controller.name, "-INF MILL");
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_NE(message_box_log()[0].text.find("line 4:"), std::string::npos);

  clear_message_box_log();
  read_mtl("RAPID(X)=1e40\nTOOL CHANGE TIME=2\n");
  EXPECT_EQ(g_machine.rapid[0], 10000.0f);
  EXPECT_EQ(message_box_log().size(), 1u);

  clear_message_box_log();
  ASSERT_EQ(read_ttl("MAGAZINE 1 FLAT 10, 30\nMAGAZINE 2 BALL 1e99, 5 \"1e99\"\nLENGTH 40\nPEN -nan\n"), 1);
  EXPECT_EQ(g_tool_table.tools[2].defined, 1);  // the tool still starts
  EXPECT_EQ(g_tool_table.tools[2].diameter, 0.0f);
  EXPECT_EQ(g_tool_table.lengths[2].protrusion, 40.0f);
  // Had the refused BALL line not started tool 2, LENGTH 40 would have gone to tool 1.
  EXPECT_EQ(g_tool_table.lengths[1].type, 0);
  EXPECT_EQ(g_tool_table.pens[2], 0);
  EXPECT_EQ(message_box_log().size(), 1u);
}

}  // namespace
