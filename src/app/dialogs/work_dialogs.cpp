/*
 * Runs the modal dialogs that set up edits of a work: rotation or mirroring, move, merge, offset,
 * XYZ cut, thinning, turning over and the rotary method. Each show function registers the
 * templates, then opens its dialog; the procedure fills controls and working copies on
 * WM_INITDIALOG and answers commands after that. OK stores the choices in globals or settings and
 * ends with 1, CANCEL ends with 0; the work grid is only read here. Some choices, such as the move
 * mode, the offset flags and the cut box, live directly in globals and change before OK. The
 * copies are file-wide, so they serve one open instance of a dialog at a time.
 */
#include "app/dialogs/work_dialogs.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/dialog_fields.h"
#include "app/message_file.h"
#include "platform/c_locale.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_grid.h"

namespace {

constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// BS_DEFPUSHBUTTON makes the Enter key press this button.
constexpr uint32_t kOk = BS_DEFPUSHBUTTON | WS_TABSTOP;

// SWP_NOMOVE and SWP_NOSIZE make the four zeros ignored, so the stacking order changes and the
// placement stays.
void set_topmost(WindowHandle dialog) { set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
bool enabled(WindowHandle dialog, int id) { return is_window_enabled(get_dlg_item(dialog, id)); }
void enable(WindowHandle dialog, int id, bool on) { enable_window(get_dlg_item(dialog, id), on); }
void check(WindowHandle dialog, int id, bool on) { check_dlg_button(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool checked(WindowHandle dialog, int id) { return is_dlg_button_checked(dialog, id) == BST_CHECKED; }
// WM_COMMAND carries the control id in the low word; the high word holds the notification code,
// which some procedures test separately.
int command_id(uint64_t wparam) { return static_cast<int>(loword(wparam)); }

// OK / CANCEL common to every dialog here; `on_ok` false keeps it open.
template <typename F>
bool end_on_ok_cancel(WindowHandle dialog, int id, F on_ok) {
  if (id == IDOK) {
    // The callback runs first because it reads the edit fields, which must still exist. True is
    // returned even when the dialog stays open, since the command has been dealt with.
    if (on_ok()) end_dialog(dialog, 1);
    return true;
  }
  // CANCEL never runs the callback, so working copies are simply dropped.
  if (id == IDCANCEL) {
    end_dialog(dialog, 0);
    return true;
  }
  // False tells the caller that the id was some other control, which it may still have to redraw
  // for.
  return false;
}

// ---------------------------------------------------------------- 223 rotation / mirror

struct RadioValue {
  // Pairs a radio button with the setting it stands for, so that show_radio_values and pick can
  // serve any group by table lookup.
  int id;
  int32_t value;
};
// The ids do not follow the order of the buttons: the mirrors come last but have the lowest ids.
// Look values up here and do not compute them from the id.
const RadioValue kRotateRadios[] = {{1040, ROTATE_PLUS_90}, {1041, ROTATE_180}, {1042, ROTATE_MINUS_90},
                                    {1038, MIRROR_X},       {1039, MIRROR_Y}};
// Working copy of g_rotate_case, written back on OK.
int32_t g_rotate_copy = 1;

// WS_GROUP on the first radio button starts the group that the arrow keys move through; the
// buttons after it must not carry the flag.
const DialogControlTemplate kRotateControls[] = {
    {ControlKind::RadioButton, 1040, 10, 8, 100, 12, "９０度回転", "90(Deg)", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1041, 10, 22, 100, 12, "１８０度回転", "180(Deg)", 0},
    {ControlKind::RadioButton, 1042, 10, 36, 100, 12, "－９０度回転", "-90(Deg)", 0},
    {ControlKind::RadioButton, 1038, 10, 50, 100, 12, "Ｘ方向ミラー", "X-Mirror", 0},
    {ControlKind::RadioButton, 1039, 10, 64, 100, 12, "Ｙ方向ミラー", "Y-Mirror", 0},
    {ControlKind::PushButton, IDOK, 120, 8, 50, 14, "&OK", nullptr, kOk},
    {ControlKind::PushButton, IDCANCEL, 120, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// Sets one button and clears the others in a single pass. A value missing from the table leaves
// the whole group clear, so callers bring stored values into range first.
template <size_t N>
void show_radio_values(WindowHandle dialog, const RadioValue (&radios)[N], int32_t value) {
  for (const RadioValue& r : radios) check(dialog, r.id, r.value == value);
}
// Writes through `value` only on a match. On false the copy is untouched and the caller can go on
// to test the id for other controls.
template <size_t N>
bool pick(const RadioValue (&radios)[N], int id, int32_t* value) {
  for (const RadioValue& r : radios)
    if (r.id == id) {
      *value = r.value;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- 224 move

const int kDeltaEdits[3] = {1045, 1046, 1047};
// Both edit arrays are indexed by axis, X, Y, Z. Here the id for Y is 1050 and for Z 1049, so
// loops have to go through the array and not count up from 1048.
const int kTargetEdits[3] = {1048, 1050, 1049};
const DialogControlTemplate kMoveControls[] = {
    {ControlKind::RadioButton, 1043, 10, 8, 100, 12, "移動量指定", "Shift", WS_GROUP | WS_TABSTOP},
    {ControlKind::Static, -1, 20, 24, 60, 10, "Ｘ軸移動量", "X-Move", SS_LEFT},
    {ControlKind::Edit, 1045, 84, 22, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 20, 38, 60, 10, "Ｙ軸移動量", "Y-Move", SS_LEFT},
    {ControlKind::Edit, 1046, 84, 36, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 20, 52, 60, 10, "Ｚ軸移動量", "Z-Move", SS_LEFT},
    {ControlKind::Edit, 1047, 84, 50, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::RadioButton, 1044, 10, 70, 100, 12, "最小位置指定", "Position", 0},
    {ControlKind::Static, -1, 20, 86, 60, 10, "Ｘ軸最小値", "MIN-X", SS_LEFT},
    {ControlKind::Edit, 1048, 84, 84, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 20, 100, 60, 10, "Ｙ軸最小値", "MIN-Y", SS_LEFT},
    {ControlKind::Edit, 1050, 84, 98, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 20, 114, 60, 10, "Ｚ軸最小値", "MIN-Z", SS_LEFT},
    {ControlKind::Edit, 1049, 84, 112, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 156, 8, 50, 14, "&OK", nullptr, kOk},
    {ControlKind::PushButton, IDCANCEL, 156, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// Mode 1 is a shift by an amount; any other value counts as positioning by minimum. Just one set
// of three edits is enabled, matching the set that OK will read.
void show_move_mode(WindowHandle dialog) {
  check(dialog, 1043, g_move_mode == 1);
  check(dialog, 1044, g_move_mode != 1);
  for (int a = 0; a < 3; ++a) {
    enable(dialog, kDeltaEdits[a], g_move_mode == 1);
    enable(dialog, kTargetEdits[a], g_move_mode != 1);
  }
}

// ---------------------------------------------------------------- 273 merge

const RadioValue kMergeRadios[] = {{1342, 1}, {1343, -1}};
// Working copy of g_merge_direction: 1 for the button captioned Higher, -1 for Lower.
int32_t g_merge_copy = 1;
const DialogControlTemplate kMergeControls[] = {
    {ControlKind::RadioButton, 1342, 10, 8, 100, 12, "高いほう優先", "Higher", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1343, 10, 22, 100, 12, "低いほう優先", "Lower", 0},
    {ControlKind::PushButton, IDOK, 120, 8, 50, 14, "&OK", nullptr, kOk},
    {ControlKind::PushButton, IDCANCEL, 120, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// ---------------------------------------------------------------- 201 offset

const RadioValue kShapeRadios[] = {{204, 1}, {205, 2}, {207, 3}};
// The value edit has id 206, between the direction buttons 205 and 207, so the buttons cannot be
// treated as an id range.
constexpr int IDC_OFFSET_VALUE = 206, IDC_MARKED_ONLY = 1264, IDC_ONTO_ALL = 1265;
// Working copy of g_offset_shape: 1 normal, 2 Z axis, 3 horizontal.
int32_t g_shape_copy = 1;
const DialogControlTemplate kOffsetControls[] = {
    {ControlKind::GroupBox, 203, 4, 4, 130, 56, "オフセットの方向", "Offset Direction", 0},
    {ControlKind::RadioButton, 204, 10, 14, 110, 12, "法線方向(&N)", "Normal(&N)", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 205, 10, 28, 110, 12, "Ｚ軸方向(&Z)", "Z-Axis(&Z)", 0},
    {ControlKind::RadioButton, 207, 10, 42, 110, 12, "水平方向(&H)", "Horizon(&H)", 0},
    {ControlKind::Static, 1230, 10, 68, 60, 10, "オフセット値 :", "Offset Value:", SS_LEFT},
    {ControlKind::Edit, IDC_OFFSET_VALUE, 74, 66, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::CheckBox, IDC_MARKED_ONLY, 10, 84, 150, 12, "ペンキ塗装部のみ対象", "Only Paint Part",
     BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, IDC_ONTO_ALL, 10, 98, 150, 12, "境界部外側にも影響させる", "Obscure on Boundary",
     BS_AUTO | WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 150, 8, 50, 14, "実行(&G)", "GO(&G)", kOk},
    {ControlKind::PushButton, IDCANCEL, 150, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// Redraws the whole dialog from the copy and the flags. Every handler calls it after a change, so
// dependent controls are enabled and disabled in one place.
void show_offset_state(WindowHandle dialog) {
  show_radio_values(dialog, kShapeRadios, g_shape_copy);
  enable(dialog, 204, g_settings.dmf_data.backup_enabled != 0);
  check(dialog, IDC_MARKED_ONLY, g_offset_marked_only == 1);
  check(dialog, IDC_ONTO_ALL, g_offset_onto_all == 1);
  // Reaching past the boundary has a meaning only when the offset is limited to the painted part,
  // and it is not offered for the Z direction.
  enable(dialog, IDC_ONTO_ALL, g_offset_marked_only == 1 && g_shape_copy != 2);
}

// ---------------------------------------------------------------- 216 XYZ cut

struct CropLimit {
  // Ids of the three controls that make up one row: the check box that turns the limit on, its
  // value and its spin button.
  int check, edit, spin;
};
// XMAX, YMAX, XMIN, YMIN: crop box indexes 2, 3, 0, 1.
const CropLimit kLimits[4] = {{1255, 1016, 1253}, {1256, 1018, 1254}, {1257, 1015, 1251}, {1258, 1017, 1252}};
// Maps a dialog row to its g_crop_box index. Indexes 0 and 1 are the X and Y minima, 2 and 3 the
// maxima, so an index of 2 or more is a maximum and the opposite limit lies two places away. The
// arithmetic in snap_limits and spin_limit depends on this layout.
const int kLimitBox[4] = {2, 3, 0, 1};
const DialogControlTemplate kXyzControls[] = {
    {ControlKind::Static, 1202, 8, 10, 70, 10, "Ｚ値カットレベル", "Z-Cut VALUE", SS_LEFT},
    {ControlKind::Edit, 1014, 80, 8, 70, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::CheckBox, 1181, 8, 24, 160, 12, "カット部を最下点まで下げる", "Cut-Part to Bottom",
     BS_AUTO | WS_TABSTOP},
    {ControlKind::Static, 1204, 8, 42, 70, 10, "Ｚ最小値", "Z-Min VALUE", SS_LEFT},
    {ControlKind::Edit, 1019, 80, 40, 70, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::CheckBox, 1182, 8, 56, 160, 12, "下げる場合、底面を追従させる", "Bottom-Part to Minimum",
     BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1255, 8, 76, 40, 12, "XMAX", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::Edit, 1016, 50, 76, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::UpDown, 1253, 110, 76, 10, 12, "", nullptr, 0},
    {ControlKind::CheckBox, 1256, 8, 92, 40, 12, "YMAX", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::Edit, 1018, 50, 92, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::UpDown, 1254, 110, 92, 10, 12, "", nullptr, 0},
    {ControlKind::CheckBox, 1257, 8, 108, 40, 12, "XMIN", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::Edit, 1015, 50, 108, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::UpDown, 1251, 110, 108, 10, 12, "", nullptr, 0},
    {ControlKind::CheckBox, 1258, 8, 124, 40, 12, "YMIN", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::Edit, 1017, 50, 124, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::UpDown, 1252, 110, 124, 10, 12, "", nullptr, 0},
    {ControlKind::PushButton, IDOK, 176, 8, 50, 14, "&OK", nullptr, kOk},
    {ControlKind::PushButton, IDCANCEL, 176, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// Outermost value that row k may take: the grid origin for a minimum, the far edge for a maximum.
double lattice_extent(int k) {
  const WorkGrid& g = g_work_grid;
  switch (kLimitBox[k]) {
    case 0: return g.origin_x;
    case 1: return g.origin_y;
    case 2: return g.max_x;
    default: return g.max_y;
  }
}

// The text has three decimals and snap_limits reads it back, so an enabled limit passes through
// that rounding.
void show_limit(WindowHandle dialog, int k) {
  set_item_double(dialog, kLimits[k].edit, "%9.3f", g_crop_box[kLimitBox[k]]);
}

// An enabled limit snapped onto the lattice, never past the lattice and
// never closer than one pitch to its opposite limit.
void snap_limits(WindowHandle dialog) {
  const WorkGrid& g = g_work_grid;
  // The pitch is a divisor below, so a zero or negative one is replaced by 1.
  const double p = g.pitch > 0 ? g.pitch : 1.0;
  // Maxima come first in the row order. They are held against the current minima, and the minima
  // are then held against the maxima just updated.
  for (int k = 0; k < 4; ++k) {
    // An unticked limit needs no work: opening the dialog or unticking the box has put it on the
    // lattice edge.
    if (!checked(dialog, kLimits[k].check)) continue;
    const int b = kLimitBox[k];
    const bool is_x = b == 0 || b == 2, is_max = b >= 2;
    const double origin = is_x ? g.origin_x : g.origin_y, top = is_x ? g.max_x : g.max_y;
    // The text is the source here, not g_crop_box, which is how a typed value gets into the box.
    double v = get_item_double(dialog, kLimits[k].edit);
    if (is_max) {
      // The edge is tested first, then the one-pitch gap; a value between them goes to the nearest
      // lattice line counted from the origin. With origin 0, pitch 0.5, XMIN 10 and edge 100,
      // typing 12.3 gives trunc(24.6 + 0.5) = 25 steps and so 12.5, while typing 5 gives 10.5.
      const double low = g_crop_box[b - 2] + p;
      if (v > top) v = top;
      else if (v < low) v = low;
      else v = origin + p * std::trunc((v - origin) / p + 0.5);
    } else {
      // Mirror image of the maximum case: with XMAX 20 and pitch 0.5, typing 25 gives 19.5. In the
      // last branch v is not below the origin, so adding 0.5 and truncating rounds to nearest.
      const double high = g_crop_box[b + 2] - p;
      if (v < origin) v = origin;
      else if (v > high) v = high;
      else v = origin + p * std::trunc((v - origin) / p + 0.5);
    }
    g_crop_box[b] = v;
    show_limit(dialog, k);
  }
}

// Steps from the stored limit and not from the text, so the caller has to run snap_limits first to
// take in a typed value.
void spin_limit(WindowHandle dialog, int k, int delta) {
  const double p = g_work_grid.pitch > 0 ? g_work_grid.pitch : 1.0;
  const int b = kLimitBox[k];
  const bool is_max = b >= 2;
  double v = g_crop_box[b] + (delta > 0 ? p : -p);
  const double extent = lattice_extent(k);
  // Moving a maximum up or a minimum down makes the box larger. If the limit is already on the
  // lattice edge, the user gets a message and nothing changes; an inward step goes on to the
  // clamp.
  const bool enlarges = is_max ? delta > 0 : delta < 0;
  if (enlarges && (is_max ? g_crop_box[b] >= extent : g_crop_box[b] <= extent)) {
    show_cannot_enlarge(dialog);
    return;
  }
  // The clamp keeps one pitch between opposite limits. With pitch 1, XMIN 10 and XMAX 11, a step
  // down asks for 10 and is put back to 11.
  if (is_max) v = std::clamp(v, g_crop_box[b - 2] + p, extent);
  else v = std::clamp(v, extent, g_crop_box[b + 2] - p);
  g_crop_box[b] = v;
  show_limit(dialog, k);
}

// ---------------------------------------------------------------- 274 thin

constexpr int IDC_THIN_COUNT = 1000, IDC_THIN_SPIN = 1349, IDC_DMF_SIZE = 1008, IDC_DME_SIZE = 1009;
constexpr uint64_t kThinTimer = 1;
// Working copies of the stored end conditions, one per direction: 1 is Add, anything else is Cut.
int32_t g_thin_x_edge = 1, g_thin_y_edge = 1;
const DialogControlTemplate kThinControls[] = {
    {ControlKind::Static, 1343, 8, 10, 60, 10, "間引き数：", "Thin Count : ", SS_LEFT},
    {ControlKind::Edit, IDC_THIN_COUNT, 70, 8, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::UpDown, IDC_THIN_SPIN, 110, 8, 10, 12, "", nullptr, 0},
    {ControlKind::GroupBox, 1344, 4, 26, 200, 46, "間引き後の終端調整", "End Condition", 0},
    {ControlKind::Static, 1347, 10, 38, 60, 10, "X方向終端:", "X-End", SS_LEFT},
    {ControlKind::RadioButton, 1004, 74, 36, 50, 12, "付加", "Add", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1005, 130, 36, 50, 12, "カット", "Cut", 0},
    {ControlKind::Static, 1348, 10, 54, 60, 10, "Y方向終端:", "Y-End", SS_LEFT},
    {ControlKind::RadioButton, 1006, 74, 52, 50, 12, "付加", "Add", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1007, 130, 52, 50, 12, "カット", "Cut", 0},
    {ControlKind::Static, 1345, 8, 80, 60, 10, "DMFサイズ =", "DMF Size =", SS_LEFT},
    {ControlKind::Edit, IDC_DMF_SIZE, 70, 78, 90, 12, "", nullptr, ES_READONLY},
    {ControlKind::Static, 1346, 8, 96, 60, 10, "DMEサイズ >", "DME Size >", SS_LEFT},
    {ControlKind::Edit, IDC_DME_SIZE, 70, 94, 90, 12, "", nullptr, ES_READONLY},
    {ControlKind::PushButton, IDOK, 210, 8, 50, 14, "&OK", nullptr, kOk},
    {ControlKind::PushButton, IDCANCEL, 210, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

int32_t thinned_cells(int32_t last, int32_t k, int32_t edge) {
  if (last < 0) last = 0;
  int32_t f = last / k + (last % k != 0 && edge == 1 ? 1 : 0) + 1;
  return std::max(f, 2);
}

void show_edges(WindowHandle dialog) {
  check(dialog, 1004, g_thin_x_edge == 1);
  check(dialog, 1005, g_thin_x_edge != 1);
  check(dialog, 1006, g_thin_y_edge == 1);
  check(dialog, 1007, g_thin_y_edge != 1);
}

// Recomputes both sizes from the count as typed, cut to a whole number. A count below 2, as while
// the field is being edited, is no obstacle, because the size functions treat it as 1.
void show_thin_sizes(WindowHandle dialog) {
  const int32_t count = static_cast<int32_t>(get_item_double(dialog, IDC_THIN_COUNT));
  std::string dmf = std::to_string(thinned_dmf_size(count, g_thin_x_edge, g_thin_y_edge, g_settings.dmf_data.save_level));
  std::string dme = std::to_string(thinned_dme_size(count, g_thin_x_edge, g_thin_y_edge));
  insert_thousands_separators(dmf);
  insert_thousands_separators(dme);
  set_dlg_item_text(dialog, IDC_DMF_SIZE, dmf.c_str());
  set_dlg_item_text(dialog, IDC_DME_SIZE, dme.c_str());
}

// ---------------------------------------------------------------- 159 turn-over

constexpr int IDC_TURN_X = 161, IDC_TURN_Y = 162;
// Same order as TurnOverCopy::keep: paint, pen colour, cut direction.
const int kKeepChecks[3] = {1330, 1331, 1332};
struct TurnOverCopy {
  // 1 turns over in X, 2 in Y.
  int32_t mode = 1;
  // 1 keeps the attribute, in the order of kKeepChecks.
  int32_t keep[3] = {0, 0, 0};
};
TurnOverCopy g_turn;
const DialogControlTemplate kReverseControls[] = {
    {ControlKind::GroupBox, 160, 4, 4, 100, 44, "方向", "Direction", 0},
    {ControlKind::RadioButton, IDC_TURN_X, 10, 14, 90, 12, "Ｘ方向(&X)", "X(&X)", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, IDC_TURN_Y, 10, 28, 90, 12, "Ｙ方向(&Y)", "Y(&Y)", 0},
    {ControlKind::CheckBox, 1330, 10, 54, 120, 12, "ペンキ部を残す", "Keep penki", BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1331, 10, 68, 120, 12, "ペン番号色を残す", "Keep pen color", BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1332, 10, 82, 120, 12, "切削方向色を残す", "Keep cut-direction", BS_AUTO | WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 140, 8, 50, 14, "実行(&G)", "GO(&G)", kOk},
    {ControlKind::PushButton, IDCANCEL, 140, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// Any mode other than 2 is shown as X, so one of the two buttons is always set.
void show_turn_over(WindowHandle dialog) {
  check(dialog, IDC_TURN_X, g_turn.mode != 2);
  check(dialog, IDC_TURN_Y, g_turn.mode == 2);
  for (int i = 0; i < 3; ++i) check(dialog, kKeepChecks[i], g_turn.keep[i] == 1);
}

// ---------------------------------------------------------------- 235 rotary method

const int kAxisRadios[3] = {1141, 1142, 1143};
// Indexed by axis. Id 1148 is the angle, which is why Z has 1149.
const int kCentreEdits[3] = {1146, 1147, 1149};
constexpr int IDC_ROTARY_ANGLE = 1148;
// Working copy of g_rotary.axis: 0 X, 1 Y, 2 Z.
int32_t g_axis_copy = 0;
const DialogControlTemplate kRotaryControls[] = {
    {ControlKind::GroupBox, 1209, 4, 4, 60, 56, "軸指定(&A)", "Axis(&A)", 0},
    {ControlKind::RadioButton, 1141, 10, 14, 50, 12, "Ｘ軸", "X", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1142, 10, 28, 50, 12, "Ｙ軸", "Y", 0},
    {ControlKind::RadioButton, 1143, 10, 42, 50, 12, "Z軸", "Z", 0},
    {ControlKind::GroupBox, 1210, 70, 4, 130, 56, "軸中心", "Center", 0},
    {ControlKind::Static, -1, 76, 16, 50, 10, "Ｘ値(&X)：", "X :", SS_LEFT},
    {ControlKind::Edit, 1146, 130, 14, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 76, 30, 50, 10, "Ｙ値(&Y)：", "Y :", SS_LEFT},
    {ControlKind::Edit, 1147, 130, 28, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 76, 44, 50, 10, "Ｚ値(&Z)：", "Z :", SS_LEFT},
    {ControlKind::Edit, 1149, 130, 42, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 10, 68, 60, 10, "振り角(&D)：", "Angle(&D)", SS_LEFT},
    {ControlKind::Edit, IDC_ROTARY_ANGLE, 74, 66, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, -1, 138, 68, 20, 10, "度", "Deg)", SS_LEFT},
    {ControlKind::PushButton, IDOK, 210, 8, 50, 14, "実行(&G)", "GO(&O)", kOk},
    {ControlKind::PushButton, IDCANCEL, 210, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// A turn about an axis does not depend on the centre's coordinate along that same axis, so that
// edit is disabled. With Y chosen, X and Z stay open.
void show_rotary_axis(WindowHandle dialog) {
  for (int a = 0; a < 3; ++a) {
    check(dialog, kAxisRadios[a], a == g_axis_copy);
    enable(dialog, kCentreEdits[a], a != g_axis_copy);
  }
}

}  // namespace

// Size in bytes of the thinned file: the kept cells times the bytes per cell, plus a fixed 168.
// With last_col and last_row 10, count 3 and Add both ways, 5 x 5 = 25 cells at level 3 give 25 x
// 9 + 168 = 393.
int64_t thinned_dmf_size(int32_t count, int32_t x_edge, int32_t y_edge, int32_t save_level) {
  // A count below 2 means no thinning; using 1 also keeps the divisor in thinned_cells from being
  // zero.
  const int32_t k = count < 2 ? 1 : count;
  // One factor is widened before multiplying, so the product is formed in 64 bits and a large grid
  // cannot overflow 32.
  const int64_t cells = static_cast<int64_t>(thinned_cells(g_work_grid.last_col, k, x_edge)) *
                        thinned_cells(g_work_grid.last_row, k, y_edge);
  // Levels other than 2 and 3 take 4 bytes per cell.
  const int64_t per_cell = save_level == 3 ? 9 : save_level == 2 ? 5 : 4;
  return cells * per_cell + 168;
}

// Unlike the DMF size, this one depends on the height of the work too. With last_col and last_row
// 10, count 2 and a height of 10, f and g are 6 and r is 5 + 1 = 6, so the result is 2 x 15 x (36
// + 6 x 12) + 152 = 3392.
int64_t thinned_dme_size(int32_t count, int32_t x_edge, int32_t y_edge) {
  const int32_t k = count < 2 ? 1 : count;
  const int64_t f = thinned_cells(g_work_grid.last_col, k, x_edge), g = thinned_cells(g_work_grid.last_row, k, y_edge);
  const int64_t r = static_cast<int64_t>(std::ceil((g_work_grid.top_z - g_work_grid.bottom_z) / k)) + 1;
  // r is held at 2 or more, so a flat work, whose height gives 1, still counts two levels. The
  // maximum is taken as int64_t to match r.
  return 2 * (15 * (f * g + std::max<int64_t>(r, 2) * (f + g))) + 152;
}

void show_cannot_enlarge(WindowHandle owner) {
  message_box(owner, lang_text("It cannot enlarge.", "大きくすることは出来ません"), "VOXMILNC", MB_OK);
}

// Called by every show function before it opens its dialog. The table is static, so the addresses
// passed on stay valid after the return and are the same on each call.
void register_work_dialog_templates() {
// The control count comes from sizeof, so `controls` must be the array itself; a pointer would
// give a wrong count.
#define VOXMIL_TEMPLATE(id, w, h, ja, en, controls) \
  {id, 0, 0, w, h, ja, en, kModal, WS_EX_TOPMOST, controls, sizeof controls / sizeof controls[0]}
  static const DialogTemplate templates[] = {
      VOXMIL_TEMPLATE(IDD_ROTATION_MIRROR, 180, 84, "回転／ミラー", "Rotation and Mirror", kRotateControls),
      VOXMIL_TEMPLATE(IDD_MOVE_WORK, 212, 132, "移動", "Move", kMoveControls),
      VOXMIL_TEMPLATE(IDD_MERGE_WORK, 180, 44, "マージ処理", "Merge Work", kMergeControls),
      VOXMIL_TEMPLATE(IDD_WORK_OFFSET, 206, 116, "ワークのオフセット", "Offset", kOffsetControls),
      VOXMIL_TEMPLATE(IDD_XYZ_CUT, 232, 144, "XYZ値カット", "XYZ-Cut", kXyzControls),
      VOXMIL_TEMPLATE(IDD_THIN, 266, 112, "間引き", "Thin", kThinControls),
      VOXMIL_TEMPLATE(IDD_REVERSE_SETTING, 196, 100, "反転（プレス）設定", "Reverse Setting", kReverseControls),
      VOXMIL_TEMPLATE(IDD_ROTARY_METHOD, 266, 86, "振り指定", "Rotary Method", kRotaryControls),
  };
#undef VOXMIL_TEMPLATE
  for (const DialogTemplate& t : templates) register_dialog_template(&t);
}

int64_t rotation_mirror_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // A stored case outside 1 to 5 would leave no button set, so it becomes +90 degrees.
    g_rotate_copy = g_rotate_case >= 1 && g_rotate_case <= 5 ? g_rotate_case : ROTATE_PLUS_90;
    show_radio_values(dialog, kRotateRadios, g_rotate_copy);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  // A click on one of the radio buttons changes the copy and redraws the group; other ids fall
  // through to OK and CANCEL.
  if (pick(kRotateRadios, id, &g_rotate_copy)) {
    show_radio_values(dialog, kRotateRadios, g_rotate_copy);
    return 1;
  }
  return end_on_ok_cancel(dialog, id, [] {
    g_rotate_case = g_rotate_copy;
    return true;
  });
}

int64_t move_work_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // The position fields start at the work's present minimum corner and not at the last target,
    // so OK without an edit asks for the place where the work already is, apart from rounding to
    // three decimals.
    const double target[3] = {g_work_grid.origin_x, g_work_grid.origin_y, g_work_grid.lowest_z};
    for (int a = 0; a < 3; ++a) {
      set_item_double(dialog, kDeltaEdits[a], "%8.3f", g_move_delta[a]);
      set_item_double(dialog, kTargetEdits[a], "%8.3f", target[a]);
    }
    show_move_mode(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  // The mode has no working copy, so CANCEL leaves the last choice in place for the next opening.
  // It is set before the OK handling, which reads it.
  if (id == 1043 || id == 1044) g_move_mode = id == 1043 ? 1 : 2;  // at once
  const bool done = end_on_ok_cancel(dialog, id, [dialog] {
    for (int a = 0; a < 3; ++a) {
      // Only the three values of the active mode are stored; the other set keeps what it had.
      if (g_move_mode == 1) g_move_delta[a] = get_item_double(dialog, kDeltaEdits[a]);
      else g_move_target[a] = get_item_double(dialog, kTargetEdits[a]);
    }
    return true;
  });
  // After OK or CANCEL the dialog has been ended, so the redraw is left out.
  if (!done) show_move_mode(dialog);
  return 1;
}

int64_t merge_work_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // Anything but -1 counts as 1, so one button is always set.
    g_merge_copy = g_merge_direction == -1 ? -1 : 1;
    show_radio_values(dialog, kMergeRadios, g_merge_copy);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  if (pick(kMergeRadios, id, &g_merge_copy)) {
    show_radio_values(dialog, kMergeRadios, g_merge_copy);
    return 1;
  }
  return end_on_ok_cancel(dialog, id, [] {
    g_merge_direction = g_merge_copy;
    return true;
  });
}

int64_t offset_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // Without the backup setting the normal direction is not available, so the dialog opens on the
    // Z direction whatever was stored.
    g_shape_copy = g_settings.dmf_data.backup_enabled == 0 ? 2 : g_offset_shape;
    if (g_shape_copy < 1 || g_shape_copy > 3) g_shape_copy = 1;
    if (g_shape_copy == 2 && g_offset_marked_only != 1) g_offset_onto_all = 0;
    set_item_double(dialog, IDC_OFFSET_VALUE, "%8.3f", g_settings.define.offset_value);
    show_offset_state(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  // Clicks reported for a disabled control are answered with a redraw and go no further. The
  // branches below change flags without looking at the enabled state, so this test has to come
  // first.
  if (hiword(wparam) == BN_CLICKED && id != IDOK && id != IDCANCEL && !enabled(dialog, id)) {
    show_offset_state(dialog);
    return 1;
  }
  if (pick(kShapeRadios, id, &g_shape_copy)) {
    // The boundary box is disabled for the Z direction, so its flag is cleared along with it.
    if (g_shape_copy == 2) g_offset_onto_all = 0;
    show_offset_state(dialog);
    return 1;
  }
  if (id == IDC_MARKED_ONLY) {
    // The flag is flipped by itself and the box is then redrawn from it, so the flag decides and
    // not the box's automatic state.
    g_offset_marked_only = g_offset_marked_only == 1 ? 0 : 1;
    // The boundary choice depends on this one and falls with it.
    if (g_offset_marked_only != 1) g_offset_onto_all = 0;
    show_offset_state(dialog);
    return 1;
  }
  if (id == IDC_ONTO_ALL) {
    g_offset_onto_all = g_offset_onto_all == 1 ? 0 : 1;
    show_offset_state(dialog);
    return 1;
  }
  // The direction and the value wait for OK, whereas the two flags have been changed by their
  // clicks. The value goes to the settings, from where the next opening shows it.
  return end_on_ok_cancel(dialog, id, [dialog] {
    g_offset_shape = g_shape_copy;
    g_settings.define.offset_value = static_cast<float>(get_item_double(dialog, IDC_OFFSET_VALUE));
    return true;
  });
}

int64_t xyz_cut_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      set_topmost(dialog);
      const WorkGrid& g = g_work_grid;
      // Every opening starts afresh from the grid: full height, both options off and the box
      // around the whole lattice. Nothing is carried over from an earlier cut.
      g_clip_upper_z = static_cast<float>(g.top_z);
      g_clip_lower_z = static_cast<float>(g.bottom_z);
      g_clip_mode = 0;
      g_clip_move_floor = 0;
      g_crop_box[0] = g.origin_x;
      g_crop_box[1] = g.origin_y;
      g_crop_box[2] = g.max_x;
      g_crop_box[3] = g.max_y;
      set_item_double(dialog, 1014, "%12.5f", g_clip_upper_z);
      set_item_double(dialog, 1019, "%12.5f", g_clip_lower_z);
      for (int k = 0; k < 4; ++k) {
        // All four limits start unticked and locked, which agrees with the box just set to the
        // lattice edges.
        check(dialog, kLimits[k].check, false);
        enable(dialog, kLimits[k].edit, false);
        enable(dialog, kLimits[k].spin, false);
        show_limit(dialog, k);
      }
      return 1;
    }
    // A typed limit is snapped at the next repaint or mouse move and not at each keystroke, so a
    // half-typed number is not replaced by the typing itself. Returning 0 leaves the message to
    // its normal handling.
    case WM_PAINT:
    case WM_MOUSEMOVE:
      snap_limits(dialog);
      return 0;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NotifyUpDown*>(lparam);
      // Other notifications, and one without data, are left alone.
      if (!n || n->header.code != UDN_DELTAPOS) return 0;
      for (int k = 0; k < 4; ++k)
        if (static_cast<int>(n->header.id) == kLimits[k].spin) {
          // spin_limit steps from g_crop_box, so typed text has to be taken over first. With
          // origin 0 and pitch 1, a typed 12.4 becomes 12 and a step up then gives 13.
          snap_limits(dialog);
          spin_limit(dialog, k, n->delta);
          return 1;
        }
      return 0;
    }
    case WM_COMMAND: {
      const int id = command_id(wparam);
      const uint32_t code = hiword(wparam);
      if (id == 1014 && code == EN_CHANGE) g_clip_upper_z = static_cast<float>(get_item_double(dialog, 1014));
      if (id == 1019 && code == EN_CHANGE) g_clip_lower_z = static_cast<float>(get_item_double(dialog, 1019));
      // The box ticks itself and this flag flips alongside. The two agree because both start
      // cleared when the dialog opens.
      if (id == 1181) g_clip_mode = g_clip_mode == 1 ? 0 : 1;
      if (id == 1182) g_clip_move_floor = g_clip_move_floor == 1 ? 0 : 1;
      for (int k = 0; k < 4; ++k)
        if (id == kLimits[k].check) {
          // The automatic check box has already changed when its click arrives, so this is the new
          // state.
          const bool on = checked(dialog, id);
          enable(dialog, kLimits[k].edit, on);
          enable(dialog, kLimits[k].spin, on);
          if (!on) {
            // Unticking drops the typed limit and returns to the lattice edge. snap_limits relies
            // on this when it skips unticked rows.
            g_crop_box[kLimitBox[k]] = lattice_extent(k);
            show_limit(dialog, k);
          }
        }
      return end_on_ok_cancel(dialog, id, [dialog] {
        // Takes in a limit typed just before OK, with no mouse move or repaint since. The two Z
        // levels are read again here as well, so the fields have the last word.
        snap_limits(dialog);
        g_clip_upper_z = static_cast<float>(get_item_double(dialog, 1014));
        g_clip_lower_z = static_cast<float>(get_item_double(dialog, 1019));
        return true;
      });
    }
    default:
      return 0;
  }
}

int64_t thin_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG:
      set_topmost(dialog);
      set_dlg_item_int(dialog, IDC_THIN_COUNT, g_settings.define.thin.count, true);
      g_thin_x_edge = g_settings.define.thin.x_edge;
      g_thin_y_edge = g_settings.define.thin.y_edge;
      show_edges(dialog);
      show_thin_sizes(dialog);
      // Ten times a second the sizes are worked out again, which is how typing or spinning the
      // count reaches the size fields without handlers of their own.
      set_timer(dialog, kThinTimer, 100, nullptr);
      return 1;
    case WM_TIMER:
      show_thin_sizes(dialog);
      return 1;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NotifyUpDown*>(lparam);
      if (!n || n->header.code != UDN_DELTAPOS || n->header.id != IDC_THIN_SPIN) return 0;
      int count = static_cast<int>(get_item_double(dialog, IDC_THIN_COUNT));
      // Stepping up has no upper stop; stepping down ends at 2, the smallest count that OK
      // accepts. A typed 0 therefore goes to 2 on a step down.
      count = n->delta > 0 ? count + 1 : std::max(count - 1, 2);
      set_dlg_item_int(dialog, IDC_THIN_COUNT, count, true);
      return 1;
    }
    case WM_COMMAND: {
      const int id = command_id(wparam);
      if (id == 1004 || id == 1005) g_thin_x_edge = id == 1004 ? 1 : 0;
      if (id == 1006 || id == 1007) g_thin_y_edge = id == 1006 ? 1 : 0;
      // The four radio buttons have consecutive ids, X-End first and Y-End after, so one range
      // test covers them.
      if (id >= 1004 && id <= 1007) {
        show_edges(dialog);
        return 1;
      }
      if (id == IDOK) {
        // The fraction is cut off before the test: 2.9 passes as 2, while 1.9 becomes 1 and is
        // refused. The field is then set to 2 and the dialog stays open with its timer running.
        const int count = static_cast<int>(get_item_double(dialog, IDC_THIN_COUNT));
        if (count < 2) {
          message_box(dialog, "2以上の値を設定して下さい。", "間引き数エラー", MB_OK);
          set_dlg_item_int(dialog, IDC_THIN_COUNT, 2, true);
          return 1;
        }
        // The settings change only here, after the count has passed; CANCEL leaves all three as
        // they were.
        g_settings.define.thin.count = count;
        g_settings.define.thin.x_edge = g_thin_x_edge;
        g_settings.define.thin.y_edge = g_thin_y_edge;
      }
      if (id == IDOK || id == IDCANCEL) {
        // OK and CANCEL share this exit so that the timer is stopped on both ways out, before the
        // dialog ends.
        kill_timer(dialog, kThinTimer);
        end_dialog(dialog, id == IDOK ? 1 : 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

int64_t reverse_setting_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // Any stored mode other than 2 opens as X.
    g_turn.mode = g_turn_over_mode == 2 ? 2 : 1;
    g_turn.keep[0] = g_turn_keep_paint;
    g_turn.keep[1] = g_turn_keep_pen;
    g_turn.keep[2] = g_turn_keep_cut_side;
    show_turn_over(dialog);
    // An STL file brings no attributes to keep.
    for (int id : kKeepChecks) enable(dialog, id, lparam != 2);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  if (id == IDC_TURN_X || id == IDC_TURN_Y) g_turn.mode = id == IDC_TURN_X ? 1 : 2;
  // A disabled box cannot change its copy, so for an STL file the stored keep flags pass through
  // OK unchanged.
  for (int i = 0; i < 3; ++i)
    if (id == kKeepChecks[i] && enabled(dialog, id)) g_turn.keep[i] = g_turn.keep[i] == 1 ? 0 : 1;
  const bool done = end_on_ok_cancel(dialog, id, [] {
    g_turn_over_mode = g_turn.mode;
    g_turn_keep_paint = g_turn.keep[0];
    g_turn_keep_pen = g_turn.keep[1];
    g_turn_keep_cut_side = g_turn.keep[2];
    return true;
  });
  // Also puts the check boxes back in line with the copies, whatever their automatic ticking did.
  if (!done) show_turn_over(dialog);
  return 1;
}

int64_t rotary_method_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // An axis outside 0 to 2 would match no button and is replaced by X.
    g_axis_copy = g_rotary.axis >= 0 && g_rotary.axis <= 2 ? g_rotary.axis : 0;
    // A height-field work has no Z rotary: the radio goes, a stored Z falls back to X.
    if (lparam == 1 || lparam > 5) {
      WindowHandle z = get_dlg_item(dialog, kAxisRadios[2]);
      show_window(z, SW_HIDE);
      // Hiding alone would not be enough: the command loop accepts an axis only when its button is
      // enabled.
      enable_window(z, false);
      if (g_axis_copy == 2) g_axis_copy = 0;
    }
    // The centre on the chosen axis is filled in although its edit is locked, since OK reads all
    // three fields back.
    for (int a = 0; a < 3; ++a) set_item_double(dialog, kCentreEdits[a], "%8.3f", g_rotary.centre[a]);
    set_item_double(dialog, IDC_ROTARY_ANGLE, "%8.3f", g_rotary.angle);
    show_rotary_axis(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  for (int a = 0; a < 3; ++a)
    if (id == kAxisRadios[a] && enabled(dialog, id)) g_axis_copy = a;
  const bool done = end_on_ok_cancel(dialog, id, [dialog] {
    g_rotary.axis = g_axis_copy;
    for (int a = 0; a < 3; ++a) g_rotary.centre[a] = get_item_double(dialog, kCentreEdits[a]);
    g_rotary.angle = get_item_double(dialog, IDC_ROTARY_ANGLE);
    return true;
  });
  if (!done) show_rotary_axis(dialog);
  return 1;
}

// The file kind travels as the parameter of WM_INITDIALOG, where kind 2 locks the keep boxes.
int64_t show_reverse_setting_dialog(WindowHandle owner, int32_t file_kind) {
  register_work_dialog_templates();
  return dialog_box(IDD_REVERSE_SETTING, owner, reverse_setting_dialog_proc, file_kind);
}

// Here the file kind decides about the Z axis: kind 1 and kinds above 5 lose it.
int64_t show_rotary_method_dialog(WindowHandle owner, int32_t file_kind) {
  register_work_dialog_templates();
  return dialog_box(IDD_ROTARY_METHOD, owner, rotary_method_dialog_proc, file_kind);
}

// Builds the show functions of the dialogs that need no file kind; their procedures get 0 as the
// start parameter and do not use it. The result is 1 for OK and 0 for CANCEL.
#define VOXMIL_SHOW(name, id, proc)            \
  int64_t name(WindowHandle owner) {           \
    register_work_dialog_templates();          \
    return dialog_box(id, owner, proc, 0);     \
  }
VOXMIL_SHOW(show_rotation_mirror_dialog, IDD_ROTATION_MIRROR, rotation_mirror_dialog_proc)
VOXMIL_SHOW(show_move_work_dialog, IDD_MOVE_WORK, move_work_dialog_proc)
VOXMIL_SHOW(show_merge_work_dialog, IDD_MERGE_WORK, merge_work_dialog_proc)
VOXMIL_SHOW(show_work_offset_dialog, IDD_WORK_OFFSET, offset_dialog_proc)
VOXMIL_SHOW(show_xyz_cut_dialog, IDD_XYZ_CUT, xyz_cut_dialog_proc)
VOXMIL_SHOW(show_thin_dialog, IDD_THIN, thin_dialog_proc)
#undef VOXMIL_SHOW
