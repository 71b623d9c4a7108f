/*
 * Runs two modal dialogs that define the workpiece, one by its maximum and minimum coordinates,
 * the other by alignment, size and margins on each axis. Both build their control lists in code,
 * with the shared pitch and control point rows at the bottom, and hand a command to common_command
 * before they look at their own ids. The edit fields are stored only on OK. The shared controls
 * differ: a chosen radio, a set point and a change made in the detail dialog take effect at once,
 * and CANCEL does not undo them.
 */
#include "app/dialogs/work_definition_dialogs.h"

#include <string>
#include <vector>

#include "app/dialogs/dialog_fields.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/message_file.h"
#include "platform/c_locale.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "settings/settings.h"
#include "workmodel/work_box.h"

// May stay null. It is called when the detail dialog is left with OK, not when a pitch typed into
// these dialogs is accepted.
void (*g_work_pitch_changed_hook)() = nullptr;

namespace {

constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr int IDC_PITCH = 140, IDC_DETAIL = 1350, IDC_SET_POINT = 1245, IDC_POINT_TEXT = 1246;
// The index of a radio is the value stored in new_control_point, so the order here must not
// change.
const int kPointRadios[3] = {1242, 1243, 1244};
// Indexed by axis, X, Y, Z, like the minimum edits below, so that a label row and its two edits
// share one index.
const int kMaxEdits[3] = {145, 146, 147};
const int kMinEdits[3] = {142, 143, 144};

// The controls both dialogs share, below their own ones at `y`.
void add_common(std::vector<DialogControlTemplate>& c, int y) {
  // All positions are relative to y, and the block ends at y + 96, the lower edge of the buttons.
  // At y 60 that is 156 in a dialog 160 high; at y 158 it is 254 in one 258 high. A taller block
  // needs taller templates.
  c.push_back({ControlKind::Static, -1, 8, y + 2, 70, 10, "被切削材の精度 :", "Pitch :", SS_LEFT});
  c.push_back({ControlKind::Edit, IDC_PITCH, 80, y, 50, 12, "", nullptr, WS_TABSTOP});
  c.push_back({ControlKind::PushButton, IDC_DETAIL, 136, y, 50, 12, "詳細設定", "Detail", WS_TABSTOP});
  c.push_back({ControlKind::GroupBox, 1241, 4, y + 18, 250, 58, "初期制御点座標値（保存）",
               "Initial Control Point(Saved)", 0});
  c.push_back({ControlKind::RadioButton, 1242, 10, y + 28, 110, 12, "XY最小Ｚ最大位置", "XY-min,Z-max",
               WS_GROUP | WS_TABSTOP});
  c.push_back({ControlKind::RadioButton, 1243, 10, y + 42, 110, 12, "現在の位置", "Current Position", 0});
  c.push_back({ControlKind::RadioButton, 1244, 10, y + 56, 110, 12, "指定位置", "Specify", 0});
  c.push_back({ControlKind::PushButton, IDC_SET_POINT, 124, y + 28, 100, 12, "座標値設定と保存", "Control Point",
               WS_TABSTOP});
  c.push_back({ControlKind::Static, IDC_POINT_TEXT, 124, y + 58, 126, 10, "", nullptr, SS_LEFT});
  c.push_back({ControlKind::PushButton, IDOK, 150, y + 82, 50, 14, "&OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP});
  c.push_back({ControlKind::PushButton, IDCANCEL, 204, y + 82, 50, 14, "&CANCEL", nullptr, WS_TABSTOP});
}

std::vector<DialogControlTemplate> two_point_controls() {
  static const char* const kMaxJa[3] = {"X座標値の最大値    :", "Y座標値の最大値    :", "Z座標値の最大値    :"};
  static const char* const kMaxEn[3] = {"XMAX :", "YMAX :", "ZMAX :"};
  static const char* const kMinJa[3] = {"X座標値の最小値    :", "Y座標値の最小値    :", "Z座標値の最小値    :"};
  static const char* const kMinEn[3] = {"XMIN :", "YMIN :", "ZMIN :"};
  std::vector<DialogControlTemplate> c;
  // Each label ends before the edit box it names, so that its colon shows.
  for (int a = 0; a < 3; ++a) {
    c.push_back({ControlKind::Static, -1, 6, 10 + a * 16, 70, 10, kMaxJa[a], kMaxEn[a], SS_LEFT});
    c.push_back({ControlKind::Edit, kMaxEdits[a], 78, 8 + a * 16, 50, 12, "", nullptr, WS_TABSTOP});
    c.push_back({ControlKind::Static, -1, 132, 10 + a * 16, 70, 10, kMinJa[a], kMinEn[a], SS_LEFT});
    c.push_back({ControlKind::Edit, kMinEdits[a], 204, 8 + a * 16, 50, 12, "", nullptr, WS_TABSTOP});
  }
  // The last edit row ends at 8 + 2 * 16 + 12 = 52, which leaves a gap of 8 above the shared
  // block.
  add_common(c, 60);
  return c;
}

// The texts and ids of one axis group. Radios run from the low side over the centre to the high
// side, and margins from low to high; the dialog procedure derives the stored alignment and the
// margin index from these positions.
struct AxisRow {
  const char* group_ja;
  const char* group_en;
  int radios[3];
  const char* radio_ja[3];
  const char* radio_en[3];
  int size_edit;
  const char* size_ja;
  const char* size_en;
  int margin_edits[2];
  const char* margin_ja[2];
  const char* margin_en[2];
};
const AxisRow kAxes[3] = {
    {"X軸方向の位置と幅", "X Position and Width", {1354, 1355, 1356}, {"左端", "中心", "右端"},
     {"Left", "Center", "Right"}, 1358, "幅：", "Width:", {1360, 1362}, {"左端マージン：", "右端マージン："},
     {"Left Margin:", "Right Margin:"}},
    {"Y軸方向の位置と幅", "Y Position and Width", {1364, 1365, 1366}, {"前端", "中心", "後端"},
     {"Front", "Center", "Back"}, 1368, "幅：", "Width:", {1370, 1372}, {"前端マージン：", "後端マージン："},
     {"Front Margin:", "Back Margin:"}},
    {"Z軸方向の位置と高さ", "Z Position and Height", {1374, 1375, 1376}, {"底面", "中心", "上面"},
     {"Bottom", "Center", "Top"}, 1378, "高さ：", "Height:", {1380, 1382}, {"底面マージン：", "上面マージン："},
     {"Bottom Margin:", "Top Margin:"}},
};

std::vector<DialogControlTemplate> origin_controls() {
  std::vector<DialogControlTemplate> c;
  for (int a = 0; a < 3; ++a) {
    const AxisRow& r = kAxes[a];
    // Groups are 46 high at a distance of 50, so they start at 4, 54 and 104. The last ends at
    // 150, before the shared block at 158.
    const int y = 4 + a * 50;
    c.push_back({ControlKind::GroupBox, -1, 4, y, 250, 46, r.group_ja, r.group_en, 0});
    for (int k = 0; k < 3; ++k)
      c.push_back({ControlKind::RadioButton, r.radios[k], 10 + k * 50, y + 10, 46, 12, r.radio_ja[k], r.radio_en[k],
                   k == 0 ? WS_GROUP | WS_TABSTOP : 0u});
    c.push_back({ControlKind::Static, -1, 164, y + 12, 30, 10, r.size_ja, r.size_en, SS_LEFT});
    c.push_back({ControlKind::Edit, r.size_edit, 196, y + 10, 50, 12, "", nullptr, WS_TABSTOP});
    for (int k = 0; k < 2; ++k) {
      c.push_back({ControlKind::Static, -1, 10 + k * 120, y + 28, 62, 10, r.margin_ja[k], r.margin_en[k], SS_LEFT});
      c.push_back({ControlKind::Edit, r.margin_edits[k], 74 + k * 120, y + 26, 44, 12, "", nullptr, WS_TABSTOP});
    }
  }
  add_common(c, 158);
  return c;
}

// Working copy of the three alignments, each -1, 0 or 1. Clicks change only this copy, so CANCEL
// leaves the settings as they were. It is filled at WM_INITDIALOG, before the radios are shown.
int32_t g_align_copy[3];

void set_topmost(WindowHandle dialog) { set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// The edit is locked while the pitch is set automatically, but it still shows the current value,
// which read_pitch takes back on OK.
void show_pitch(WindowHandle dialog) {
  set_item_double(dialog, IDC_PITCH, "%5.3f", g_settings.define.pitch_work);
  enable_window(get_dlg_item(dialog, IDC_PITCH), g_settings.define.pitch_work_auto == 0);
}

// Sets all three radios from the setting, so at most one is checked; a stored value outside 0 to 2
// leaves them all clear.
void show_point_choice(WindowHandle dialog) {
  for (int k = 0; k < 3; ++k)
    check_dlg_button(dialog, kPointRadios[k], g_settings.define.new_control_point == k ? BST_CHECKED : BST_UNCHECKED);
}

void init_common(WindowHandle dialog) {
  set_topmost(dialog);
  show_pitch(dialog);
  show_point_choice(dialog);
  const Vector& p = g_settings.define.specified_point;
  char text[96];
  c_snprintf(text, sizeof text, "( %.3f, %.3f, %.3f )", p.x, p.y, p.z);
  set_dlg_item_text(dialog, IDC_POINT_TEXT, text);
}

// The buttons and radios both dialogs share; true when the command was one.
bool common_command(WindowHandle dialog, int id) {
  for (int k = 0; k < 3; ++k)
    if (id == kPointRadios[k]) {
      g_settings.define.new_control_point = k;  // at once
      show_point_choice(dialog);
      return true;
    }
  if (id == IDC_DETAIL) {
    // Opened with this dialog as owner, so that it is this window that is disabled meanwhile.
    if (show_pitch_dialog(dialog) == 1 && g_work_pitch_changed_hook) g_work_pitch_changed_hook();
    // Done after CANCEL too, because the automatic flags may have changed by then and decide
    // whether the edit is enabled. A pitch typed here but not yet accepted is replaced by the
    // stored one.
    show_pitch(dialog);
    return true;
  }
  if (id == IDC_SET_POINT) {
    Vector& p = g_settings.define.specified_point;
    // The point dialog edits a plain array, so the Vector is copied out and written back only
    // after OK.
    double point[3] = {p.x, p.y, p.z};
    if (show_control_point_dialog(dialog, point) == 1) {
      p = {point[0], point[1], point[2]};
      char text[96];
      // One string serves both the label and the INI entry, so a change of its format also changes
      // what is stored.
      c_snprintf(text, sizeof text, "(%.3f,%.3f,%.3f)", p.x, p.y, p.z);
      set_dlg_item_text(dialog, IDC_POINT_TEXT, text);
      // The specified point is kept at once, not only at exit.
      if (!g_ini_path.empty()) write_private_profile_string("Define", "SPECIFIED POINT", text, g_ini_path.c_str());
    }
    return true;
  }
  return false;
}

// The value passes through the text of the edit, so a pitch of 0.12345 shown as 0.123 is stored as
// 0.123 even if nobody typed anything.
void read_pitch(WindowHandle dialog) { g_settings.define.pitch_work = get_item_double(dialog, IDC_PITCH); }

// Radio k stands for alignment k - 1: the first for -1, the middle for 0, the last for 1. All nine
// are set again, which also clears the previous choice of an axis.
void show_alignments(WindowHandle dialog) {
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < 3; ++k)
      check_dlg_button(dialog, kAxes[a].radios[k], g_align_copy[a] == k - 1 ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

void register_work_definition_dialog_templates() {
  // The control lists are built on the first call only. They are static and declared before the
  // templates, which hold pointers into them; a list that was local or grew later would leave
  // those pointers dangling.
  static const std::vector<DialogControlTemplate> two = two_point_controls();
  static const std::vector<DialogControlTemplate> origin = origin_controls();
  static const DialogTemplate two_template = {IDD_WORK_BY_2POINTS, 0, 0, 260, 160, "２点指示による被切削材の定義",
                                              "Define Work by 2-Points", kModal, WS_EX_TOPMOST, two.data(),
                                              two.size()};
  static const DialogTemplate origin_template = {IDD_WORK_BY_ORIGIN, 0, 0, 260, 258,
                                                 "ワーク座標原点基準による被切削材定義", "Define Work by Origin Point",
                                                 kModal, WS_EX_TOPMOST, origin.data(), origin.size()};
  register_dialog_template(&two_template);
  register_dialog_template(&origin_template);
}

int64_t work_by_2points_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    init_common(dialog);
    const double mx[3] = {g_work_box.max_x, g_work_box.max_y, g_work_box.max_z};
    const double mn[3] = {g_work_box.min_x, g_work_box.min_y, g_work_box.min_z};
    // Index a picks the same axis in the value arrays and in the id arrays.
    for (int a = 0; a < 3; ++a) {
      set_item_double(dialog, kMaxEdits[a], "%8.3f", mx[a]);
      set_item_double(dialog, kMinEdits[a], "%8.3f", mn[a]);
    }
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = static_cast<int>(loword(wparam));
  // Comes before the dialog's own ids; a true result also covers a sub-dialog that was cancelled,
  // since the command has been dealt with.
  if (common_command(dialog, id)) return 1;
  if (id == IDOK) {
    // The box is overwritten in place from the edits, before end_dialog, while the controls can
    // still be read.
    WorkBox& b = g_work_box;
    b.max_x = get_item_double(dialog, kMaxEdits[0]);
    b.max_y = get_item_double(dialog, kMaxEdits[1]);
    b.max_z = get_item_double(dialog, kMaxEdits[2]);
    b.min_x = get_item_double(dialog, kMinEdits[0]);
    b.min_y = get_item_double(dialog, kMinEdits[1]);
    b.min_z = get_item_double(dialog, kMinEdits[2]);
    read_pitch(dialog);
    end_dialog(dialog, 1);
    return 1;
  }
  if (id == IDCANCEL) {
    end_dialog(dialog, 0);
    return 1;
  }
  return 0;
}

int64_t work_by_origin_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  // A reference into the settings, not a copy: an assignment through s changes them directly, so
  // only the OK branch writes to it.
  InitialSize2& s = g_settings.dmf_data.initial_size2;
  if (message == WM_INITDIALOG) {
    init_common(dialog);
    for (int a = 0; a < 3; ++a) {
      // Reduces a stored value to its sign, so that one of the three radios matches: 5 becomes 1,
      // -3 becomes -1.
      g_align_copy[a] = s.align[a] < 0 ? -1 : s.align[a] > 0 ? 1 : 0;
      set_item_double(dialog, kAxes[a].size_edit, "%8.3f", s.size[a]);
      // Margins lie in pairs by axis, low side first: X in 0 and 1, Y in 2 and 3, Z in 4 and 5.
      // The OK branch uses the same index.
      for (int k = 0; k < 2; ++k) set_item_double(dialog, kAxes[a].margin_edits[k], "%8.3f", s.margin[2 * a + k]);
    }
    show_alignments(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = static_cast<int>(loword(wparam));
  if (common_command(dialog, id)) return 1;
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < 3; ++k)
      if (id == kAxes[a].radios[k]) {
        // Only the copy changes here; the settings follow on OK.
        g_align_copy[a] = k - 1;
        show_alignments(dialog);
        return 1;
      }
  if (id == IDOK) {
    for (int a = 0; a < 3; ++a) {
      s.align[a] = g_align_copy[a];
      s.size[a] = get_item_double(dialog, kAxes[a].size_edit);
      for (int k = 0; k < 2; ++k) s.margin[2 * a + k] = get_item_double(dialog, kAxes[a].margin_edits[k]);
    }
    read_pitch(dialog);
    end_dialog(dialog, 1);
    return 1;
  }
  if (id == IDCANCEL) {
    end_dialog(dialog, 0);
    return 1;
  }
  return 0;
}

// Registers the templates first, since dialog_box is given only the id. The result is 1 for OK and
// 0 for CANCEL, and by then g_work_box and the pitch are updated on OK.
int64_t show_work_by_2points_dialog(WindowHandle owner) {
  register_work_definition_dialog_templates();
  return dialog_box(IDD_WORK_BY_2POINTS, owner, work_by_2points_dialog_proc, 0);
}

// Works like the two-point version, but OK fills initial_size2 and leaves g_work_box untouched, so
// the caller has to derive the box from it.
int64_t show_work_by_origin_dialog(WindowHandle owner) {
  register_work_definition_dialog_templates();
  return dialog_box(IDD_WORK_BY_ORIGIN, owner, work_by_origin_dialog_proc, 0);
}
