/*
 * Covers the dialogs for pitch, control point, work resizing, initial conditions, hand tools and
 * expand rate, and the box that compares the work origin with the machine's basis point. Scripts
 * drive the modal dialogs and the test then looks at what was stored, mostly to show that Cancel
 * keeps the old values. The pitch dialog is the exception: its automatic flags change as soon as
 * they are clicked. The basis point box is not modal, so it is created, read and destroyed
 * directly.
 */
#include <gtest/gtest.h>

#include "app/dialogs/setting_dialogs.h"
#include "app/message_file.h"
#include "nc/motion.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "records/display_options.h"

namespace {

class SettingDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    reset_controller_table();
    clear_message_box_log();
    g_language_english = 0;
  }
  void TearDown() override {
    clear_dialog_scripts();
    clear_message_box_log();
    reset_settings();
    reset_controller_table();
    g_language_english = 0;
  }
};

TEST_F(SettingDialogsTest, PitchMoveFollowsTheRateAndZeroPitchIsRefused) {
  DefineSettings& d = g_settings.define;
  d.pitch_work = 1.0;
  d.pitch_move = 1.0;
  d.pitch_move_auto = 1;
  d.pitch_move_factor = 2.0;
  set_dialog_script(IDD_PITCH, [](DialogDriver& dr) {
    EXPECT_FALSE(dr.enabled(141));
    EXPECT_TRUE(dr.enabled(1174));
    EXPECT_TRUE(dr.enabled(140));
    EXPECT_FALSE(dr.enabled(1172));
    dr.set_text(140, "0.5");
    // While the moving pitch is automatic it is the work pitch times the factor: 0.5 * 2.0 =
    // 1.000. Its own field is disabled for that reason.
    EXPECT_EQ(dr.text(141), "1.000");
    dr.set_text(140, "0");
    dr.press_ok();
    // A work pitch of 0 is refused with a warning and the dialog stays open, so the script has to
    // cancel it for the show call to return.
    EXPECT_FALSE(dr.ended());
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].text, "ピッチが0.0以下になっています。");
    EXPECT_EQ(message_box_log()[0].caption, "警告");
    dr.press_cancel();
  });
  EXPECT_EQ(show_pitch_dialog(nullptr), 0);
  EXPECT_EQ(d.pitch_work, 1.0);
  EXPECT_EQ(d.pitch_move, 1.0);

  // The automatic flags change as clicked, even when cancelled.
  set_dialog_script(IDD_PITCH, [](DialogDriver& dr) {
    // Makes the work pitch automatic. Both pitches are now marked provisional, since the moving
    // pitch still follows the work pitch; switching that off with 1173 clears its mark and opens
    // its field.
    dr.click(1171);
    EXPECT_FALSE(dr.enabled(140));
    EXPECT_TRUE(dr.enabled(142));
    EXPECT_EQ(dr.text(1175), "(仮)");
    EXPECT_EQ(dr.text(1176), "(仮)");
    dr.click(1173);
    EXPECT_EQ(dr.text(1176), "");
    EXPECT_TRUE(dr.enabled(141));
    dr.press_cancel();
  });
  EXPECT_EQ(show_pitch_dialog(nullptr), 0);
  EXPECT_EQ(d.pitch_work_auto, 1);
  EXPECT_EQ(d.pitch_move_auto, 0);

  set_dialog_script(IDD_PITCH, [](DialogDriver& dr) {
    // Relies on the flags left by the cancelled run: the work pitch is automatic, so the cell
    // count is in use, and the moving pitch is typed by hand.
    dr.set_text(1172, "5000");
    dr.set_text(141, "0");  // a moving pitch of 0 is accepted
    dr.press_ok();
  });
  EXPECT_EQ(show_pitch_dialog(nullptr), 1);
  EXPECT_EQ(d.auto_pitch_cells, 5000);
  EXPECT_EQ(d.pitch_move, 0.0);
}

TEST_F(SettingDialogsTest, ControlPointUsesTheAxisLetters) {
  g_controller.axis_letters.char_letter[0] = 'U';
  // The array is both input and output: the dialog shows its values and writes the edited ones
  // back on OK. Field 156 is the first axis and 158 the third.
  double point[3] = {1, 2, 3};
  set_dialog_script(IDD_CONTROL_POINT, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1189), "U :");
    EXPECT_EQ(d.text(158), "    3.000");
    d.set_text(156, "-7.25");
    d.press_ok();
  });
  EXPECT_EQ(show_control_point_dialog(nullptr, point), 1);
  EXPECT_EQ(point[0], -7.25);
  EXPECT_EQ(point[2], 3.0);
}

TEST_F(SettingDialogsTest, CopiesStoredOnlyOnOk) {
  g_update_on_resize = 0;
  g_settings.save.view_t = 1;
  // The first pass cancels and the second presses OK. The values are put back at the end of each
  // part so that both passes start from the same state.
  for (bool ok : {false, true}) {
    set_dialog_script(IDD_RESIZE_WORK, [ok](DialogDriver& d) {
      EXPECT_TRUE(d.checked(124));
      d.click(126);
      ok ? d.press_ok() : d.press_cancel();
    });
    show_resize_work_dialog(nullptr);
    EXPECT_EQ(g_update_on_resize, ok ? 1 : 0);
    g_update_on_resize = 0;

    set_dialog_script(IDD_INITIAL_CONDITION, [ok](DialogDriver& d) {
      EXPECT_TRUE(d.checked(213));
      d.click(213);
      d.click(212);
      ok ? d.press_ok() : d.press_cancel();
    });
    show_initial_condition_dialog(nullptr);
    EXPECT_EQ(g_settings.save.view_t, ok ? 0 : 1);
    EXPECT_EQ(g_settings.save.background, ok ? 1 : 0);
    g_settings.save.view_t = 1;
    g_settings.save.background = 0;
  }
  set_dialog_script(IDD_TOOL_PARAMETER, [](DialogDriver& d) {
    EXPECT_EQ(d.text(130), "5.00");
    d.set_text(136, "2.5");
    d.press_ok();
  });
  EXPECT_EQ(show_tool_parameter_dialog(nullptr), 1);
  EXPECT_EQ(g_settings.define.hand_tools.hera_width, 2.5f);
  set_dialog_script(IDD_EXPAND_RATE, [](DialogDriver& d) {
    EXPECT_EQ(d.text(164), "5.00");
    d.set_text(164, "x");
    d.press_ok();
  });
  EXPECT_EQ(show_expand_rate_dialog(nullptr), 1);
  // Text that is not a number is read as 0 and accepted by this dialog.
  EXPECT_EQ(g_settings.define.expand_rate, 0.0);
}

TEST_F(SettingDialogsTest, BasisPointBox) {
  g_language_english = 1;
  g_work_origin[0] = g_work_origin[1] = g_work_origin[2] = 0;
  WindowHandle box = create_control_basis_point_dialog(nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(get_dlg_item_text(box, 1049), "same as Machine Basis Point.");
  destroy_window(box);
  g_work_origin[0] = 10;
  // A new box is made after the origin has changed, so that its text is chosen from the new
  // values.
  box = create_control_basis_point_dialog(nullptr);
  EXPECT_EQ(get_dlg_item_text(box, 1049), "different from Machine One.");
  EXPECT_EQ(get_dlg_item_text(box, 1050), "   10.000");
  send_message(box, WM_LBUTTONDOWN, 0, 0);
  // A click hides the box but does not destroy it; the handle stays valid and the caller still has
  // to destroy it.
  EXPECT_FALSE(is_window_visible(box));
  destroy_window(box);
  g_work_origin[0] = 0;
}

}  // namespace
