/*
 * Runs the dialogs that work on a finished grid through scripted drivers and checks what each one
 * leaves in the global state. The show function runs the script registered under the dialog id and
 * returns 1 after OK and 0 after cancel. Expectations inside a script see the controls as they
 * change, those after the show call see the stored values. Error messages are read from the
 * message box log. The fixture supplies a known lattice, because limits, snapping and thinned
 * sizes are all worked out from it.
 */
#include <gtest/gtest.h>

#include "app/dialogs/work_dialogs.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_grid.h"

namespace {

class WorkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    reset_work_grid();
    reset_grid_edits();
    reset_grid_offset();
    reset_reference_models();
    clear_message_box_log();
    g_language_english = 0;
    // A lattice of pitch 1 from 0 to 100 in X and 0 to 50 in Y.
    WorkGrid& g = g_work_grid;
    g.pitch = 1.0;
    g.origin_x = g.origin_y = 0;
    g.max_x = 100;
    g.max_y = 50;
    // These are the last indices, not counts: 0 to 100 makes 101 columns and 0 to 50 makes 51
    // rows, the numbers the thinning test relies on.
    g.last_col = 100;
    g.last_row = 50;
    g.top_z = 20;
    g.bottom_z = 0;
  }
  void TearDown() override {
    clear_dialog_scripts();
    clear_message_box_log();
    reset_work_grid();
    reset_grid_edits();
    reset_grid_offset();
    reset_reference_models();
    reset_settings();
  }
};

TEST_F(WorkDialogsTest, XyzCutSnapsAndRefusesToEnlarge) {
  set_dialog_script(IDD_XYZ_CUT, [](DialogDriver& d) {
    EXPECT_FALSE(d.enabled(1016));
    EXPECT_FALSE(d.enabled(1253));
    d.click(1255);  // XMAX on
    EXPECT_TRUE(d.enabled(1016));
    // XMAX opens at 100, the lattice's end, so a step up would enlarge the work: the message is
    // logged and the value stays.
    d.spin(1253, +1);  // already at the lattice's end
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].text, "大きくすることは出来ません");
    EXPECT_EQ(message_box_log()[0].caption, "VOXMILNC");
    EXPECT_EQ(d.text(1016), "  100.000");
    d.set_text(1016, "57.3");
    d.spin(1253, -1);  // snapped to 57 first, then one pitch down
    EXPECT_EQ(d.text(1016), "   56.000");
    d.click(1257);  // XMIN on
    // 80 lies beyond the XMAX of 56, so XMIN is brought to 56 - 1 = 55, as the crop box shows
    // after OK.
    d.set_text(1015, "80");  // past XMAX: one pitch below it
    // The Z limit is not snapped to the pitch: 12.5 is stored as typed.
    d.set_text(1014, "12.5");
    d.click(1181);
    d.press_ok();
  });
  EXPECT_EQ(show_xyz_cut_dialog(nullptr), 1);
  // The crop box is ordered XMIN, YMIN, XMAX, YMAX.
  EXPECT_DOUBLE_EQ(g_crop_box[2], 56.0);
  EXPECT_DOUBLE_EQ(g_crop_box[0], 55.0);
  EXPECT_DOUBLE_EQ(g_crop_box[3], 50.0);
  EXPECT_FLOAT_EQ(g_clip_upper_z, 12.5f);
  EXPECT_FLOAT_EQ(g_clip_lower_z, 0.0f);
  EXPECT_EQ(g_clip_mode, 1);

  set_dialog_script(IDD_XYZ_CUT, [](DialogDriver& d) {
    d.click(1258);  // YMIN on
    // No spin follows here, so it is OK that snaps the typed 7.6 to the nearest lattice line, 8.
    // The field can still be read after the dialog has ended.
    d.set_text(1017, "7.6");
    d.press_ok();
    EXPECT_EQ(d.text(1017), "    8.000");
  });
  EXPECT_EQ(show_xyz_cut_dialog(nullptr), 1);
  EXPECT_DOUBLE_EQ(g_crop_box[1], 8.0);
  EXPECT_DOUBLE_EQ(g_crop_box[2], 100.0);  // reset at every opening
}

TEST_F(WorkDialogsTest, XyzCutUncheckingResetsTheLimit) {
  set_dialog_script(IDD_XYZ_CUT, [](DialogDriver& d) {
    d.click(1256);
    d.spin(1254, -1);
    EXPECT_EQ(d.text(1018), "   49.000");
    // The second click switches the limit off, which drops the 49 and returns to the lattice's end
    // at 50.
    d.click(1256);
    EXPECT_EQ(d.text(1018), "   50.000");
    EXPECT_FALSE(d.enabled(1254));
    d.press_cancel();
  });
  EXPECT_EQ(show_xyz_cut_dialog(nullptr), 0);
  EXPECT_DOUBLE_EQ(g_crop_box[3], 50.0);
}

TEST_F(WorkDialogsTest, OffsetWithoutBackupAndTheBoundaryBox) {
  g_settings.dmf_data.backup_enabled = 0;
  g_offset_shape = 1;
  set_dialog_script(IDD_WORK_OFFSET, [](DialogDriver& d) {
    EXPECT_TRUE(d.checked(205));
    EXPECT_FALSE(d.enabled(204));
    // A click on a disabled control changes nothing, so the choice stays on 205.
    d.click(204);
    EXPECT_TRUE(d.checked(205));
    d.click(1264);  // only painted part; still Z-axis: no boundary choice
    EXPECT_FALSE(d.enabled(1265));
    d.click(207);
    EXPECT_TRUE(d.enabled(1265));
    d.click(1265);
    EXPECT_TRUE(d.checked(1265));
    d.click(1264);  // off again: clears the boundary choice
    EXPECT_FALSE(d.checked(1265));
    EXPECT_FALSE(d.enabled(1265));
    d.set_text(206, "2.5");
    d.press_ok();
  });
  EXPECT_EQ(show_work_offset_dialog(nullptr), 1);
  // 207 was the last shape clicked and is stored as 3. Both flags below are 0 because the second
  // click on 1264 cleared the boundary choice along with its own.
  EXPECT_EQ(g_offset_shape, 3);
  EXPECT_EQ(g_offset_marked_only, 0);
  EXPECT_EQ(g_offset_onto_all, 0);
  EXPECT_FLOAT_EQ(g_settings.define.offset_value, 2.5f);
}

TEST_F(WorkDialogsTest, ThinCountCheckAndSizes) {
  // 101 x 51 cells by 5: 21 x 11 with the ends added.
  EXPECT_EQ(thinned_dmf_size(5, 1, 1, 1), 21 * 11 * 4 + 168);
  // By 3 without the ends, columns 0, 3 to 99 make 34 and rows 0, 3 to 48 make 17. The last
  // argument selects the bytes per cell: 4 for 1, 5 for 2 and 9 for 3.
  EXPECT_EQ(thinned_dmf_size(3, 0, 0, 3), 34 * 17 * 9 + 168);
  // With a count of 1 every cell is kept, so asking for the ends adds nothing.
  EXPECT_EQ(thinned_dmf_size(1, 1, 1, 2), 101 * 51 * 5 + 168);
  EXPECT_EQ(thinned_dme_size(5, 1, 1), 2 * (15 * (21 * 11 + 5 * (21 + 11))) + 152);

  set_dialog_script(IDD_THIN, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1000), "5");
    // The same size as the first one above: 21 * 11 * 4 + 168 = 1092, shown with a thousands
    // separator.
    EXPECT_EQ(d.text(1008), "1,092");
    d.spin(1349, -1);
    d.spin(1349, -1);
    d.spin(1349, -1);
    // Four steps down from 5 would give 1, but the spin stops at 2.
    d.spin(1349, -1);
    EXPECT_EQ(d.text(1000), "2");
    // Typing gets past the spin's lower limit, so OK has to check the count again: it logs the
    // error, puts 2 back and keeps the dialog open for the second OK.
    d.set_text(1000, "1");
    d.press_ok();
    EXPECT_FALSE(d.ended());
    EXPECT_EQ(d.text(1000), "2");
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].caption, "間引き数エラー");
    d.click(1005);
    d.press_ok();
  });
  EXPECT_EQ(show_thin_dialog(nullptr), 1);
  EXPECT_EQ(g_settings.define.thin.count, 2);
  EXPECT_EQ(g_settings.define.thin.x_edge, 0);
  EXPECT_EQ(g_settings.define.thin.y_edge, 1);
}

TEST_F(WorkDialogsTest, RadioDialogsStoreOnlyOnOk) {
  g_rotate_case = ROTATE_180;
  set_dialog_script(IDD_ROTATION_MIRROR, [](DialogDriver& d) {
    EXPECT_TRUE(d.checked(1041));
    d.click(1039);
    d.press_cancel();
  });
  EXPECT_EQ(show_rotation_mirror_dialog(nullptr), 0);
  // The click on 1039 only changed the button; the stored case is replaced on OK, as the second
  // run shows.
  EXPECT_EQ(g_rotate_case, ROTATE_180);
  set_dialog_script(IDD_ROTATION_MIRROR, [](DialogDriver& d) {
    d.click(1039);
    d.press_ok();
  });
  EXPECT_EQ(show_rotation_mirror_dialog(nullptr), 1);
  EXPECT_EQ(g_rotate_case, MIRROR_Y);

  set_dialog_script(IDD_MERGE_WORK, [](DialogDriver& d) {
    d.click(1343);
    d.press_ok();
  });
  EXPECT_EQ(show_merge_work_dialog(nullptr), 1);
  EXPECT_EQ(g_merge_direction, -1);
}

TEST_F(WorkDialogsTest, MoveEnablesTheEditsOfItsMode) {
  g_move_mode = 1;
  g_work_grid.origin_x = 5;
  set_dialog_script(IDD_MOVE_WORK, [](DialogDriver& d) {
    EXPECT_TRUE(d.enabled(1045));
    EXPECT_FALSE(d.enabled(1048));
    d.click(1044);
    EXPECT_FALSE(d.enabled(1045));
    // The field shows the grid's present X origin. It is left untouched, so OK stores that 5 as
    // the target.
    EXPECT_EQ(d.text(1048), "   5.000");
    d.set_text(1049, "-3");
    d.press_ok();
  });
  EXPECT_EQ(show_move_work_dialog(nullptr), 1);
  EXPECT_EQ(g_move_mode, 2);
  EXPECT_DOUBLE_EQ(g_move_target[0], 5.0);
  EXPECT_DOUBLE_EQ(g_move_target[2], -3.0);
}

}  // namespace

namespace {

TEST_F(WorkDialogsTest, RotaryForAHeightFieldFileHasNoZAxis) {
  // Axis 2 has no visible button for file kind 1, so the dialog opens on 1141 instead. With kind 2
  // the same axis shows and checks 1143.
  g_rotary.axis = 2;
  g_rotary.centre[1] = 4;
  set_dialog_script(IDD_ROTARY_METHOD, [](DialogDriver& d) {
    EXPECT_FALSE(d.visible(1143));
    EXPECT_TRUE(d.checked(1141));
    EXPECT_FALSE(d.enabled(1146));  // the centre along the axis
    // The button is hidden, so the click must not select it.
    d.click(1143);
    EXPECT_TRUE(d.checked(1141));
    d.click(1142);
    // The locked centre field follows the chosen axis: 1147 is now disabled and 1146 is open.
    EXPECT_FALSE(d.enabled(1147));
    EXPECT_TRUE(d.enabled(1146));
    d.set_text(1148, "45");
    d.set_text(1146, "1.5");
    d.press_ok();
  });
  EXPECT_EQ(show_rotary_method_dialog(nullptr, 1), 1);
  EXPECT_EQ(g_rotary.axis, 1);
  EXPECT_DOUBLE_EQ(g_rotary.angle, 45.0);
  EXPECT_DOUBLE_EQ(g_rotary.centre[0], 1.5);
  // The centre in the disabled field is kept, not cleared.
  EXPECT_DOUBLE_EQ(g_rotary.centre[1], 4.0);

  g_rotary.axis = 2;
  set_dialog_script(IDD_ROTARY_METHOD, [](DialogDriver& d) {
    EXPECT_TRUE(d.visible(1143));
    EXPECT_TRUE(d.checked(1143));
    d.press_cancel();
  });
  EXPECT_EQ(show_rotary_method_dialog(nullptr, 2), 0);
  // Puts the rotary values back by hand, so that the angle and centre set here do not reach a
  // later test.
  g_rotary = RotaryTransform{};
}

TEST_F(WorkDialogsTest, TurnOverKeepsFlagsOnlyOnGo) {
  g_turn_over_mode = 1;
  set_dialog_script(IDD_REVERSE_SETTING, [](DialogDriver& d) {
    // For kind 2 the three keep boxes cannot be used.
    for (int id : {1330, 1331, 1332}) EXPECT_FALSE(d.enabled(id));
    d.click(162);
    d.press_ok();
  });
  EXPECT_EQ(show_reverse_setting_dialog(nullptr, 2), 1);  // STL
  EXPECT_EQ(g_turn_over_mode, 2);
  EXPECT_EQ(g_turn_keep_paint, 0);

  set_dialog_script(IDD_REVERSE_SETTING, [](DialogDriver& d) {
    // The dialog opens on the mode stored by the OK before.
    EXPECT_TRUE(d.checked(162));
    d.click(1331);
    EXPECT_TRUE(d.checked(1331));
    d.press_cancel();
  });
  EXPECT_EQ(show_reverse_setting_dialog(nullptr, 1), 0);
  EXPECT_EQ(g_turn_keep_pen, 0);
  set_dialog_script(IDD_REVERSE_SETTING, [](DialogDriver& d) {
    d.click(1331);
    d.press_ok();
  });
  EXPECT_EQ(show_reverse_setting_dialog(nullptr, 1), 1);
  EXPECT_EQ(g_turn_keep_pen, 1);
}

}  // namespace
