/*
 * Runs four modal dialogs for the paint pens: choosing a pen to clear, choosing a pen to
 * emphasise, setting a discoloured height range and painting differences. The first returns its
 * choice in a global and closes on the click itself. The other three keep the choices of boxes and
 * radio buttons in working copies, redraw the controls from those, and write to the globals or
 * settings on OK. Numbers typed into edits stay in the controls until then. The two pen dialogs
 * share one table that links buttons, colour swatches and pen numbers.
 */
#include "app/dialogs/paint_dialogs.h"

#include <vector>

#include "app/dialogs/dialog_fields.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "view/mouse_view.h"

// Result of the clear dialog: 0 for no choice, 1 to 7 for one pen, 8 for all of them.
int32_t g_pen_to_clear = 0;
// Holds a pen from 1 to 7, or 99 for the paint entry.
int32_t g_emphasis_pen = 99;
double g_emphasis_width = 3.0;

namespace {

constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// Lies outside 1 to 7 so that it cannot be mistaken for a pen number used as an index.
constexpr int kPenPaint = 99;

// The ids follow no single sequence, so the link from control to pen has to come from this table.
// The paint entry stands last: callers that pass a count of 7 leave it out, those that pass 8
// include it.
struct PenButton {
  int button, swatch, pen;
  const char* ja;
  const char* en;
};
const PenButton kPens[8] = {
    {1020, 1030, 1, "ペン１(&1)", "Pen1(&1)"}, {1021, 1031, 2, "ペン２(&2)", "Pen2(&2)"},
    {1022, 1032, 3, "ペン３(&3)", "Pen3(&3)"}, {1047, 1040, 4, "ペン４(&4)", "Pen4(&4)"},
    {1044, 1041, 5, "ペン５(&5)", "Pen5(&5)"}, {1045, 1042, 6, "ペン６(&6)", "Pen6(&6)"},
    {1046, 1043, 7, "ペン７(&7)", "Pen7(&7)"}, {1025, 1029, kPenPaint, "ペンキ(&P)", "Penki(&P)"},
};

// Expects 1 to 7 or 99, since pen 3 reads pen_color[2] and a pen of 0 would read before the array.
// Callers filter out 0 first.
uint32_t pen_colour(int pen) {
  return pen == kPenPaint ? g_colors.penki_color : g_colors.pen_color[pen - 1];
}

// The pen a button or its swatch stands for; 0 for other controls.
int pen_of_control(int id, int count) {
  for (int i = 0; i < count; ++i)
    if (kPens[i].button == id || kPens[i].swatch == id) return kPens[i].pen;
  return 0;
}

// Returns the colour plus one, so that black, whose value is 0, still gives a non-zero answer.
// Plain 0 means the control is not a swatch of this dialog.
int64_t swatch_brush(WindowHandle control, int count) {
  const int pen = pen_of_control(get_dlg_ctrl_id(control), count);
  return pen == 0 ? 0 : static_cast<int64_t>(pen_colour(pen)) + 1;
}

void show_swatches(WindowHandle dialog, int count) {
  for (int i = 0; i < count; ++i)
    send_dlg_item_message(dialog, kPens[i].swatch, STM_SETCOLOUR, pen_colour(kPens[i].pen), 0);
}

// Builds the controls for either pen dialog. Emphasis gets eight check boxes, an edit for the
// width and an OK button; clearing gets seven push buttons and one for all pens, and needs no OK
// because each of them closes the dialog.
std::vector<DialogControlTemplate> pen_controls(bool emphasis) {
  std::vector<DialogControlTemplate> c;
  const int count = emphasis ? 8 : 7;
  for (int i = 0; i < count; ++i) {
    // Rows are 16 units apart. The eighth starts at 118 and ends at 130, just above the width line
    // at 136; with seven rows the last ends at 114, above the button at 122.
    const int y = 6 + i * 16;
    c.push_back({ControlKind::ColourSwatch, kPens[i].swatch, 8, y, 20, 12, "", nullptr, SS_NOTIFY});
    c.push_back({emphasis ? ControlKind::CheckBox : ControlKind::PushButton, kPens[i].button, 32, y, 80, 12, kPens[i].ja,
                 kPens[i].en, WS_TABSTOP});
  }
  if (emphasis) {
    c.push_back({ControlKind::Static, 1340, 8, 138, 40, 10, "強調範囲:", "Width : ", SS_LEFT});
    c.push_back({ControlKind::Edit, 1341, 50, 136, 60, 12, "", nullptr, WS_TABSTOP});
    c.push_back({ControlKind::PushButton, IDOK, 120, 6, 50, 14, "&OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP});
  } else {
    c.push_back({ControlKind::PushButton, 1024, 32, 122, 80, 12, "全てはがす(&A)", "Clear All(&A)", WS_TABSTOP});
  }
  c.push_back({ControlKind::PushButton, IDCANCEL, 120, 24, 50, 14, "&CANCEL", nullptr, WS_TABSTOP});
  return c;
}

void set_topmost(WindowHandle dialog) { set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
void check(WindowHandle dialog, int id, bool on) { check_dlg_button(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void enable(WindowHandle dialog, int id, bool on) { enable_window(get_dlg_item(dialog, id), on); }

// Working copy of the chosen pen; g_emphasis_pen stays as it was until OK.
int32_t g_emphasis_copy = kPenPaint;
int32_t g_discolor_copy = 0;
struct DifferenceCopy {
  // The area is 1 for plus and -1 for minus, the rest are 0 or 1. Values outside these are brought
  // into range when the dialog opens.
  int32_t area = 1, direction = 0, color_mode = 0, recolor = 1;
};
DifferenceCopy g_diff;

const DialogControlTemplate kDiscolorControls[] = {
    {ControlKind::CheckBox, 1017, 8, 6, 120, 12, "変色域を指定する", "Discoloration Mode", BS_AUTO | WS_TABSTOP},
    {ControlKind::Static, 1204, 8, 24, 80, 10, "変色範囲の上限Ｚ値", "Upper Level", SS_LEFT},
    {ControlKind::Edit, 1019, 90, 22, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::PushButton, 1169, 154, 22, 80, 12, "← 計測値より設定", "from Measured Data", WS_TABSTOP},
    {ControlKind::Static, 1205, 8, 40, 80, 10, "変色範囲の下限Ｚ値", "Lower Level", SS_LEFT},
    {ControlKind::Edit, 1018, 90, 38, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::PushButton, 1170, 154, 38, 80, 12, "← 計測値より設定", "from Measured Data", WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 130, 58, 50, 14, "&OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 184, 58, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// With the mode off, both level fields and their buttons are disabled but keep their text, so
// switching it on again brings the same numbers back.
void show_discolor(WindowHandle dialog) {
  check(dialog, 1017, g_discolor_copy == 1);
  for (int id : {1019, 1018, 1169, 1170}) enable(dialog, id, g_discolor_copy == 1);
}

const DialogControlTemplate kDifferenceControls[] = {
    {ControlKind::GroupBox, 1327, 4, 4, 110, 40, "塗る場所", "Area", 0},
    {ControlKind::RadioButton, 1322, 10, 14, 90, 12, "プラス側", "Plus", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1323, 10, 28, 90, 12, "マイナス側", "Minus", 0},
    {ControlKind::Static, 1328, 8, 50, 110, 10, "指定値を越える差分を対象", "Difference Margin", SS_LEFT},
    {ControlKind::Edit, 1324, 120, 48, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::GroupBox, 1329, 120, 4, 110, 40, "チェック方向", "Check Direction", 0},
    {ControlKind::RadioButton, 1325, 126, 14, 90, 12, "高さ", "Height", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1326, 126, 28, 90, 12, "法線", "Normal", 0},
    {ControlKind::GroupBox, 1330, 4, 66, 226, 40, "色", "Color", 0},
    {ControlKind::RadioButton, 1336, 10, 76, 60, 12, "ペンキ", "Penki", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1337, 10, 90, 40, 12, "ペン", "Pen", 0},
    {ControlKind::Static, -1, 52, 92, 24, 10, " : No(", nullptr, SS_LEFT},
    {ControlKind::Edit, 1338, 78, 90, 20, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 100, 92, 6, 10, ")", nullptr, SS_LEFT},
    {ControlKind::CheckBox, 1352, 120, 90, 100, 12, "元の同色部分は維持", "Keep Original Color", BS_AUTO | WS_TABSTOP},
    {ControlKind::Static, 1340, 8, 114, 40, 10, "強調範囲:", "Width : ", SS_LEFT},
    {ControlKind::Edit, 1341, 50, 112, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 126, 130, 50, 14, "OK(&O)", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 180, 130, 50, 14, "CANCEL(&C)", nullptr, WS_TABSTOP},
};

// Sets both sides of each radio pair from g_diff, so exactly one of the two is marked whatever was
// clicked.
void show_difference(WindowHandle dialog) {
  check(dialog, 1322, g_diff.area == 1);
  check(dialog, 1323, g_diff.area != 1);
  check(dialog, 1325, g_diff.direction == 0);
  check(dialog, 1326, g_diff.direction != 0);
  check(dialog, 1336, g_diff.color_mode == 0);
  check(dialog, 1337, g_diff.color_mode != 0);
  // The box has the opposite sense of the value: recolor 0 means that the original colour is kept,
  // so the box is ticked.
  check(dialog, 1352, g_diff.recolor == 0);
  // The pen number matters in pen mode alone, so its field is disabled in paint mode.
  enable(dialog, 1338, g_diff.color_mode != 0);
}

}  // namespace

void register_paint_dialog_templates() {
  // Static, like the template array, since the templates point into the data of these vectors
  // after the function has returned.
  static const std::vector<DialogControlTemplate> clear = pen_controls(false);
  static const std::vector<DialogControlTemplate> emphasis = pen_controls(true);
  static const DialogTemplate templates[] = {
      {IDD_CLEAR_PENKI, 0, 0, 176, 142, "はがすペンの色を指定", "Clear Penki", kModal, WS_EX_TOPMOST, clear.data(),
       clear.size()},
      {IDD_EMPHASIS_PEN, 0, 0, 176, 156, "ペン/ペンキの強調表示", "Emphasis Pen or Penki Color", kModal,
       WS_EX_TOPMOST, emphasis.data(), emphasis.size()},
      {IDD_DISCOLORATION, 0, 0, 240, 78, "被切削材変色域の指定", "Discoloration Region in Work", kModal,
       WS_EX_TOPMOST, kDiscolorControls, sizeof kDiscolorControls / sizeof kDiscolorControls[0]},
      {IDD_DIFFERENCE_PENKI, 0, 0, 236, 150, "差分塗り", "Penki of Difference", kModal, WS_EX_TOPMOST,
       kDifferenceControls, sizeof kDifferenceControls / sizeof kDifferenceControls[0]},
  };
  for (const DialogTemplate& t : templates) register_dialog_template(&t);
}

int64_t clear_penki_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG:
      set_topmost(dialog);
      // Reset on opening, so after CANCEL the global reads 0 and not the pen of an earlier run.
      g_pen_to_clear = 0;
      show_swatches(dialog, 7);
      return 1;
    case WM_CTLCOLORSTATIC:
      return swatch_brush(reinterpret_cast<WindowHandle>(lparam), 7);
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      // The button for all pens has no entry in the table and gets 8, one past the last pen. A
      // click on a swatch counts like its button, because the lookup accepts either id.
      const int pen = id == 1024 ? 8 : pen_of_control(id, 7);
      if (pen != 0) {
        g_pen_to_clear = pen;
        end_dialog(dialog, 1);
        return 1;
      }
      if (id == IDCANCEL) {
        end_dialog(dialog, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// The check boxes act as one exclusive choice. A click just records the pen in the copy, and the
// loop at the end ticks that pen's box and clears the others.
int64_t emphasis_pen_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    g_emphasis_copy = g_emphasis_pen;
    set_item_double(dialog, 1341, "%8.3f", g_emphasis_width);
    show_swatches(dialog, 8);
    for (const PenButton& p : kPens) check(dialog, p.button, p.pen == g_emphasis_copy);
    return 1;
  }
  if (message == WM_CTLCOLORSTATIC) return swatch_brush(reinterpret_cast<WindowHandle>(lparam), 8);
  int64_t handled = 0;
  if (message == WM_COMMAND) {
    const int id = static_cast<int>(loword(wparam));
    if (const int pen = pen_of_control(id, 8)) {
      g_emphasis_copy = pen;
      handled = 1;
    } else if (id == IDOK) {
      g_emphasis_pen = g_emphasis_copy;
      g_emphasis_width = get_item_double(dialog, 1341);
      end_dialog(dialog, 1);
      return 1;
    } else if (id == IDCANCEL) {
      end_dialog(dialog, 0);
      return 1;
    }
  }
  // The boxes do not have the automatic style, so their ticks come from here. During WM_DESTROY
  // the loop is skipped, as the controls are being taken down with the dialog.
  if (message != WM_DESTROY)
    for (const PenButton& p : kPens) check(dialog, p.button, p.pen == g_emphasis_copy);
  return handled;
}

int64_t discoloration_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  // A reference to the live settings, so any assignment through it takes effect at once; apart
  // from IDOK the code just reads from it.
  DiscolorationSettings& d = g_settings.define.discoloration;
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    g_discolor_copy = d.mode == 1 ? 1 : 0;
    set_item_double(dialog, 1019, "%9.3f", d.upper_level);
    set_item_double(dialog, 1018, "%9.3f", d.lower_level);
    show_discolor(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = static_cast<int>(loword(wparam));
  switch (id) {
    case 1017:
      g_discolor_copy = g_discolor_copy == 1 ? 0 : 1;
      show_discolor(dialog);
      return 1;
    case 1169:
    case 1170:
      // Button 1169 fills the upper field 1019 and button 1170 the lower field 1018, both from the
      // third coordinate of the measured point. The settings do not change until OK.
      set_item_double(dialog, id == 1169 ? 1019 : 1018, "%9.3f", g_measure.point[2]);
      return 1;
    case IDOK:
      d.mode = g_discolor_copy;
      d.lower_level = static_cast<float>(get_item_double(dialog, 1018));
      d.upper_level = static_cast<float>(get_item_double(dialog, 1019));
      end_dialog(dialog, 1);
      return 1;
    case IDCANCEL:
      end_dialog(dialog, 0);
      return 1;
    default:
      return 0;
  }
}

int64_t difference_penki_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  DifferenceSettings& s = g_settings.define.difference;
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // Brings stored values into the range the controls can show: an area of 0 becomes 1, a
    // direction of 2 becomes 0 and a recolor of 5 becomes 1.
    g_diff = {s.area == -1 ? -1 : 1, s.direction == 1 ? 1 : 0, s.color_mode == 1 ? 1 : 0, s.recolor == 0 ? 0 : 1};
    set_dlg_item_int(dialog, 1338, s.pen, true);
    set_item_double(dialog, 1324, "%8.3f", s.margin);
    set_item_double(dialog, 1341, "%8.3f", s.offset);
    show_difference(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = static_cast<int>(loword(wparam));
  switch (id) {
    case 1322: g_diff.area = 1; break;
    case 1323: g_diff.area = -1; break;
    case 1325: g_diff.direction = 0; break;
    case 1326: g_diff.direction = 1; break;
    case 1336: g_diff.color_mode = 0; break;
    case 1337: g_diff.color_mode = 1; break;
    case 1352: g_diff.recolor = g_diff.recolor == 0 ? 1 : 0; break;
    case IDOK: {
      // The fraction is cut, so 3.7 counts as pen 3 and 0.9 as pen 0.
      const int pen = static_cast<int>(get_item_double(dialog, 1338));
      // Tested before the first assignment, so a refused number leaves the settings untouched and
      // the dialog open. In paint mode the number is not checked and is stored as typed.
      if (g_diff.color_mode == 1 && (pen < 1 || pen > 7)) {
        message_box(dialog, "Pen No = 1-7", "Warning", MB_OK | MB_TOPMOST);
        break;
      }
      s.pen = pen;
      s.area = g_diff.area;
      s.margin = get_item_double(dialog, 1324);
      s.color_mode = g_diff.color_mode;
      s.direction = g_diff.direction;
      s.offset = get_item_double(dialog, 1341);
      s.recolor = g_diff.recolor;
      end_dialog(dialog, 1);
      return 1;
    }
    case IDCANCEL:
      end_dialog(dialog, 0);
      return 1;
    default:
      break;
  }
  // Reached after a radio or check box click, after a refused OK and for any other command; the
  // controls are set again from the copy each time.
  show_difference(dialog);
  return 1;
}

// Each entry point registers the templates, so none depends on another having run first. The
// result is what the procedure passes to end_dialog: 1 for OK or a chosen pen, 0 for CANCEL.
#define VOXMIL_SHOW(name, id, proc)        \
  int64_t name(WindowHandle owner) {       \
    register_paint_dialog_templates();     \
    return dialog_box(id, owner, proc, 0); \
  }
VOXMIL_SHOW(show_clear_penki_dialog, IDD_CLEAR_PENKI, clear_penki_dialog_proc)
VOXMIL_SHOW(show_emphasis_pen_dialog, IDD_EMPHASIS_PEN, emphasis_pen_dialog_proc)
VOXMIL_SHOW(show_discoloration_dialog, IDD_DISCOLORATION, discoloration_dialog_proc)
VOXMIL_SHOW(show_difference_penki_dialog, IDD_DIFFERENCE_PENKI, difference_penki_dialog_proc)
#undef VOXMIL_SHOW
