/*
 * Loads the tables of the samples folder and checks that they are read without a message box. One
 * test reads the controller tables one after another, another follows the path of a real job: the
 * INI gives the table names, the three tables are read, and the defined tools are then selected in
 * turn. The last test covers a table that does not exist. Results arrive in the shared global
 * records, so each check must follow its own reading.
 */
#include <set>

#include "settings/settings_hooks.h"
#include "tables/table_io.h"
#include "table_fixture.h"

namespace {

using SampleTablesTest = TableTest;

const std::string kSamples = VOXMIL_SAMPLES;

TEST_F(SampleTablesTest, EveryControllerTableLoadsWithoutAMessage) {
  struct Case {
    const char* file;
    int dialect, osp, heidenhain, siemens, mazak, fanuc;
  } cases[] = {
      {"hanuc.ctl", 0, 0, 0, 0, 0, 1},      {"osp.ctl", 1, 1, 0, 0, 0, 0},
      {"heidenhain.ctl", 11, 0, 1, 0, 0, 0}, {"siemens.ctl", 0, 0, 0, 1, 0, 0},
      {"mazak.ctl", 0, 0, 0, 0, 1, 0},
  };
  // Nothing is reset between the files, so the expected zeros also prove that a product flag set
  // by one table does not survive into the next.
  for (const Case& c : cases) {
    g_controller.path = kSamples + "/" + c.file;
    ASSERT_EQ(read_controller_table(), 1) << c.file;
    const ProductFlags& p = g_controller.product;
    EXPECT_EQ(g_controller.dialect, c.dialect) << c.file;
    EXPECT_EQ(p.osp, c.osp) << c.file;
    EXPECT_EQ(p.heidenhain, c.heidenhain) << c.file;
    EXPECT_EQ(p.siemens, c.siemens) << c.file;
    EXPECT_EQ(p.mazak, c.mazak) << c.file;
    EXPECT_EQ(p.fanuc, c.fanuc) << c.file;
    EXPECT_GT(g_tool_offsets.h_geometry[1], 0.0f) << c.file;
  }
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(SampleTablesTest, TheDefaultNamesOfTheIniFindTheSamples) {
  // The main job runs in a copy of the samples folder with its INI (never
  // in the source tree: nothing a run writes may land there).
  const fs::path copy = dir_ / "samples";
  fs::copy(kSamples, copy, fs::copy_options::recursive);
  // TearDown goes back to the old folder before it deletes this copy.
  fs::current_path(copy);
  const std::string ini_name = g_ini_file_name;
  g_ini_file_name = (copy / "voxmil.ini").string();
  read_ini_settings();
  // SetUp has no line for this global, so it is put back as soon as the INI is read; otherwise
  // later code would look for an INI in a deleted folder.
  g_ini_file_name = ini_name;
  // canonical resolves relative paths against the current folder and follows symbolic links, so
  // the two compare equal however the INI spells the name.
  EXPECT_EQ(fs::canonical(g_controller.path), fs::canonical(copy / "hanuc.ctl"));
  ASSERT_EQ(read_tool_table(), 1);
  ASSERT_EQ(read_controller_table(), 1);
  ASSERT_EQ(read_machine_table(), 1);
  EXPECT_EQ(g_tool_table.atl_status, 1);
  // The reference points of G28 and G30 are the table's memory items.
  const ReferencePoints& ref = g_controller.reference_points;
  EXPECT_EQ(ref.flag[0], 1);
  EXPECT_EQ(ref.flag[1], 1);
  EXPECT_EQ(ref.point[1][0], -500.0f);
  EXPECT_EQ(ref.point[1][1], -400.0f);
  EXPECT_EQ(g_machine.attachment_count, 2);
  EXPECT_EQ(g_machine.attachments[2].steps, 2);
  std::set<int> shapes;
  for (const ToolRecord& t : g_tool_table.tools)
    if (t.defined) shapes.insert(t.shape);
  // Guards the coverage of the samples: dropping the last tool of a shape from the sample table
  // fails here.
  for (int shape : {0, 1, 2, 3, 4, 5, 6, 9, 99}) EXPECT_TRUE(shapes.count(shape)) << shape;
  std::set<int> lengths;
  for (const ToolLengthRecord& l : g_tool_table.lengths) lengths.insert(l.type);
  for (int type : {1, 2, 3, 12, 13}) EXPECT_TRUE(lengths.count(type)) << type;
  // Every tool can be made current and gives a finite envelope.
  for (int n = 1; n <= tool_array_last(); ++n) {
    // Magazine numbers may have gaps, so undefined records are skipped.
    if (!g_tool_table.tools[n].defined) continue;
    ASSERT_EQ(select_current_tool(n, 0, 0.5), 1);
    EXPECT_TRUE(std::isfinite(g_current_tool.envelope_r2)) << n;
    EXPECT_TRUE(std::isfinite(g_current_tool.corner_centre_height)) << n;
    EXPECT_GT(g_current_tool.cutting_radius, 0.0) << n;
  }
  EXPECT_TRUE(message_box_log().empty());
}

}  // namespace

namespace {

// Two reports in a row leave one box, and the status ends at 0.
TEST_F(SampleTablesTest, AMissingTableIsReportedOnce) {
  g_controller.path = (dir_ / "gone.ctl").string();
  ASSERT_EQ(read_controller_table(), -1);
  report_missing_table(TABLE_CTL);
  report_missing_table(TABLE_CTL);
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].text, "The CTL-file is not found.");
  EXPECT_EQ(g_controller.status, 0);
}

}  // namespace
