/*
 * Runs the dialogs for clearing a pen, emphasising a pen, discoloration and difference colouring
 * through scripts, and checks what they leave in the globals and in g_settings.define. The fixture
 * resets the settings and the message box log around every test, so a logged message belongs to
 * the test that reads it. Values outside the settings, such as the emphasis pen and the measured
 * point, are put back by the tests themselves.
 */
#include <gtest/gtest.h>

#include "app/dialogs/paint_dialogs.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "view/mouse_view.h"

namespace {

class PaintDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    clear_message_box_log();
    g_language_english = 0;
  }
  void TearDown() override {
    clear_dialog_scripts();
    clear_message_box_log();
    reset_settings();
  }
};

TEST_F(PaintDialogsTest, ClearPenkiSwatchPicksThePen) {
  set_dialog_script(IDD_CLEAR_PENKI, [](DialogDriver& d) {
    // Pens count from 1 but the colour array from 0, so pen 4 has colour index 3.
    EXPECT_EQ(control_state(d.dialog(), 1040)->colour, g_colors.pen_color[3]);
    d.click(1040);  // the swatch of pen 4
    EXPECT_TRUE(d.ended());
  });
  EXPECT_EQ(show_clear_penki_dialog(nullptr), 1);
  EXPECT_EQ(g_pen_to_clear, 4);
  set_dialog_script(IDD_CLEAR_PENKI, [](DialogDriver& d) { d.press_cancel(); });
  EXPECT_EQ(show_clear_penki_dialog(nullptr), 0);
  // Cancel also clears the 4 left by the first run, so a stale pen number cannot be taken for a
  // choice.
  EXPECT_EQ(g_pen_to_clear, 0);
}

TEST_F(PaintDialogsTest, EmphasisStartsOnPenkiAndKeepsOneBoxChecked) {
  set_dialog_script(IDD_EMPHASIS_PEN, [](DialogDriver& d) {
    EXPECT_TRUE(d.checked(1025));
    EXPECT_EQ(d.text(1341), "   3.000");
    d.click(1021);
    EXPECT_TRUE(d.checked(1021));
    EXPECT_FALSE(d.checked(1025));
    // A swatch acts like its check box: it ticks 1046 and unticks the box chosen before.
    d.click(1043);  // pen 7 swatch
    EXPECT_TRUE(d.checked(1046));
    EXPECT_FALSE(d.checked(1021));
    d.set_text(1341, "1.5");
    d.press_ok();
  });
  EXPECT_EQ(show_emphasis_pen_dialog(nullptr), 1);
  EXPECT_EQ(g_emphasis_pen, 7);
  EXPECT_EQ(g_emphasis_width, 1.5);
  g_emphasis_pen = 99;
  g_emphasis_width = 3.0;
}

TEST_F(PaintDialogsTest, DiscolorationEnablingAndMeasuredZ) {
  g_measure.point[2] = 12.25;
  set_dialog_script(IDD_DISCOLORATION, [](DialogDriver& d) {
    for (int id : {1019, 1018, 1169, 1170}) EXPECT_FALSE(d.enabled(id)) << id;
    d.click(1017);
    for (int id : {1019, 1018, 1169, 1170}) EXPECT_TRUE(d.enabled(id)) << id;
    // Copies the Z of the measured point, 12.25, into the upper level field.
    d.click(1169);
    EXPECT_EQ(d.text(1019), "   12.250");
    d.set_text(1018, "-4");
    d.press_ok();
  });
  EXPECT_EQ(show_discoloration_dialog(nullptr), 1);
  const DiscolorationSettings& s = g_settings.define.discoloration;
  EXPECT_EQ(s.mode, 1);
  EXPECT_FLOAT_EQ(s.upper_level, 12.25f);
  EXPECT_FLOAT_EQ(s.lower_level, -4.0f);
  g_measure.point[2] = 0;
}

TEST_F(PaintDialogsTest, DifferencePenNumberChecked) {
  set_dialog_script(IDD_DIFFERENCE_PENKI, [](DialogDriver& d) {
    EXPECT_FALSE(d.enabled(1338));
    EXPECT_FALSE(d.checked(1352));  // recolour on
    d.click(1337);
    EXPECT_TRUE(d.enabled(1338));
    d.set_text(1338, "8");
    d.click(1323);
    d.press_ok();
    // 8 is outside 1-7, so OK shows a message and leaves the dialog open. The area clicked just
    // before is not stored either: the check comes before any setting is written.
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].text, "Pen No = 1-7");
    EXPECT_EQ(g_settings.define.difference.area, 1);  // nothing stored yet
    d.set_text(1338, "3");
    // This box works in reverse: ticked means recolor is stored as 0.
    d.click(1352);
    d.press_ok();
  });
  EXPECT_EQ(show_difference_penki_dialog(nullptr), 1);
  const DifferenceSettings& s = g_settings.define.difference;
  EXPECT_EQ(s.pen, 3);
  EXPECT_EQ(s.area, -1);
  EXPECT_EQ(s.color_mode, 1);
  EXPECT_EQ(s.recolor, 0);

  // With the paint mark the pen number is not checked.
  set_dialog_script(IDD_DIFFERENCE_PENKI, [](DialogDriver& d) {
    d.click(1336);
    d.set_text(1338, "9");
    d.press_ok();
    EXPECT_TRUE(d.ended());
  });
  EXPECT_EQ(show_difference_penki_dialog(nullptr), 1);
  EXPECT_EQ(g_settings.define.difference.pen, 9);
}

}  // namespace
