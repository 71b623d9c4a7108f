/*
 * Edits pitch, hand tool, expand rate, resize and start-up settings, asks for a control point, and
 * shows the offset of the work origin. Show functions register the templates and then run a proc;
 * its WM_INITDIALOG branch fills the controls and its command branch reads them back on OK. Values
 * typed into edit fields stay there until OK, while the resize choice and start-up boxes use
 * file-level copies. The two automatic pitch switches live directly in g_settings.define, where
 * the drawing helpers read them. Most procs finish through end_on_ok_cancel, so storing has to
 * come before that call.
 */
#include "app/dialogs/setting_dialogs.h"

#include <cstdio>

#include "app/dialogs/dialog_fields.h"
#include "app/message_file.h"
#include "nc/motion.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "records/display_options.h"

namespace {

// Shared by the captioned dialogs; the control basis point display uses its own style without a
// title.
constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr uint32_t kOk = BS_DEFPUSHBUTTON | WS_TABSTOP;

void set_topmost(WindowHandle dialog) { set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
void enable(WindowHandle dialog, int id, bool on) { enable_window(get_dlg_item(dialog, id), on); }
// Sets the state outright instead of toggling, so redrawing from the stored flag or copy can be
// repeated without harm.
void check(WindowHandle dialog, int id, bool on) { check_dlg_button(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
// The low word of wparam is the control id; the high word holds the notification code, which
// pitch_dialog_proc reads separately.
int command_id(uint64_t wparam) { return static_cast<int>(loword(wparam)); }

// Expands to two table rows at column x, OK above CANCEL. It has no trailing comma, so the place
// of use supplies one. kOk makes OK the default button, which Enter presses.
#define VOXMIL_OK_CANCEL(x)                                                                 \
  {ControlKind::PushButton, IDOK, x, 8, 50, 14, "&OK", nullptr, kOk},                       \
  {                                                                                         \
    ControlKind::PushButton, IDCANCEL, x, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP        \
  }

// ---------------------------------------------------------------- 139 pitch

constexpr int IDC_PITCH_WORK = 140, IDC_PITCH_MOVE = 141, IDC_MIN_PITCH = 142;
// Some of these numbers also serve as block skip boxes in run_dialogs.cpp. That is harmless,
// because a control id has to be unique only within its own dialog.
constexpr int IDC_WORK_AUTO = 1171, IDC_CELLS = 1172, IDC_MOVE_AUTO = 1173, IDC_FACTOR = 1174;
constexpr int IDC_WORK_MARK = 1175, IDC_MOVE_MARK = 1176;
const DialogControlTemplate kPitchControls[] = {
    {ControlKind::Static, 1236, 8, 10, 150, 10, "被切削材の精度   [PITCH(WORK)] (&D)：", "Work Pitch(&D) :", SS_LEFT},
    {ControlKind::Edit, IDC_PITCH_WORK, 160, 8, 50, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, IDC_WORK_MARK, 212, 10, 20, 10, "", nullptr, SS_LEFT},
    {ControlKind::CheckBox, IDC_WORK_AUTO, 16, 24, 120, 12, "精度の自動設定(&W)", "Auto Setting(&W)", BS_AUTO | WS_TABSTOP},
    {ControlKind::Static, 1238, 24, 40, 100, 10, "（　全格子点数(&N)：", "( Maximum(&N) :", SS_LEFT},
    {ControlKind::Edit, IDC_CELLS, 126, 38, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1240, 190, 40, 40, 10, "以下　、", "Under ,", SS_LEFT},
    {ControlKind::Static, 1241, 24, 56, 134, 10, "最小精度[MINIMUM PITCH(WORK)] (&E)：", "Minimum Pitch(&E) :", SS_LEFT},
    {ControlKind::Edit, IDC_MIN_PITCH, 160, 54, 50, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1237, 8, 76, 150, 10, "工具の移動ピッチ[PITCH(MOVE)] (&T)：", "Moving Pitch(&T) :", SS_LEFT},
    {ControlKind::Edit, IDC_PITCH_MOVE, 160, 74, 50, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, IDC_MOVE_MARK, 212, 76, 20, 10, "", nullptr, SS_LEFT},
    {ControlKind::CheckBox, IDC_MOVE_AUTO, 16, 90, 140, 12, "移動ピッチの自動設定(&M)", "Auto Setting(&M)",
     BS_AUTO | WS_TABSTOP},
    {ControlKind::Static, 1239, 24, 106, 134, 10, "（　被切削材精度との比率(&R)：", "( Rate per Work Pitch(&R) :", SS_LEFT},
    {ControlKind::Edit, IDC_FACTOR, 160, 104, 50, 12, "", nullptr, WS_TABSTOP},
    VOXMIL_OK_CANCEL(240),
};

// Greys the fields that the automatic modes take over and opens the ones that steer them. With
// automatic work pitch on and automatic moving pitch off, the cell count, minimum pitch and moving
// pitch can be edited, while the work pitch and the rate cannot.
void show_pitch_enabling(WindowHandle dialog) {
  const DefineSettings& d = g_settings.define;
  enable(dialog, IDC_PITCH_WORK, d.pitch_work_auto == 0);
  enable(dialog, IDC_CELLS, d.pitch_work_auto != 0);
  enable(dialog, IDC_MIN_PITCH, d.pitch_work_auto != 0);
  enable(dialog, IDC_PITCH_MOVE, d.pitch_move_auto == 0);
  enable(dialog, IDC_FACTOR, d.pitch_move_auto != 0);
  check(dialog, IDC_WORK_AUTO, d.pitch_work_auto != 0);
  check(dialog, IDC_MOVE_AUTO, d.pitch_move_auto != 0);
}

// The provisional marks are Japanese only.
void show_pitch_marks(WindowHandle dialog) {
  const DefineSettings& d = g_settings.define;
  const bool ja = g_language_english != 1;
  set_dlg_item_text(dialog, IDC_WORK_MARK, ja && d.pitch_work_auto ? "(仮)" : "");
  // The moving pitch needs both flags: it is computed from the work pitch, so it is provisional
  // only when that pitch is automatic as well.
  set_dlg_item_text(dialog, IDC_MOVE_MARK, ja && d.pitch_work_auto && d.pitch_move_auto ? "(仮)" : "");
}

// Writes work pitch times rate into the moving pitch field, using the text on screen rather than
// the stored settings: 0.500 and 0.800 give 0.400. With the automatic mode off it returns at once
// and leaves the typed value alone. Writing the field cannot start a loop, because the proc
// answers EN_CHANGE only from the two input fields.
void recompute_pitch_move(WindowHandle dialog) {
  if (g_settings.define.pitch_move_auto == 0) return;
  // The product is rounded to three decimals here, and OK later reads that text back: 0.123 times
  // 0.3 is 0.0369 but is stored as 0.037.
  set_item_double(dialog, IDC_PITCH_MOVE, "%5.3f",
                  get_item_double(dialog, IDC_PITCH_WORK) * get_item_double(dialog, IDC_FACTOR));
}

// ---------------------------------------------------------------- 155 control point

const int kPointEdits[3] = {156, 157, 158};
// The three label texts are placeholders; WM_INITDIALOG replaces them with the controller's axis
// letters. Label ids 1189 to 1191 must stay consecutive, since they are addressed as 1189 plus the
// axis index.
const DialogControlTemplate kPointControls[] = {
    {ControlKind::Static, 1189, 8, 10, 30, 10, "X :", nullptr, SS_RIGHT},
    {ControlKind::Edit, 156, 40, 8, 70, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1190, 8, 26, 30, 10, "Y :", nullptr, SS_RIGHT},
    {ControlKind::Edit, 157, 40, 24, 70, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1191, 8, 42, 30, 10, "Z :", nullptr, SS_RIGHT},
    {ControlKind::Edit, 158, 40, 40, 70, 12, "", nullptr, WS_TABSTOP},
    VOXMIL_OK_CANCEL(120),
};
// The caller's array of three coordinates, borrowed while the dialog runs and not owned. It is
// null outside that time.
double* g_point = nullptr;

// ---------------------------------------------------------------- 127 resize, 162 expand, 137 hand tools

int32_t g_resize_copy = 0;
// Button 124 stands for 0 and 126 for 1; the proc maps both ways with these literal ids.
const DialogControlTemplate kResizeControls[] = {
    {ControlKind::GroupBox, 123, 4, 4, 100, 44, "自動サイズ調整", "Auto Resize Work", 0},
    {ControlKind::RadioButton, 124, 10, 14, 80, 12, "しない(&N)", "No(&N)", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 126, 10, 28, 80, 12, "する(&Y)", "Yes(&Y)", 0},
    VOXMIL_OK_CANCEL(112),
};

const DialogControlTemplate kExpandControls[] = {
    {ControlKind::Static, 1198, 8, 10, 120, 10, "拡大／縮小率  EXPAND RATE (&R)：", "Expand Rate :", SS_LEFT},
    {ControlKind::Edit, 164, 130, 8, 40, 12, "", nullptr, WS_TABSTOP},
    VOXMIL_OK_CANCEL(180),
};

// Edit ids 129 to 136 must run in the order of hand_tool_size, because the proc addresses them as
// 129 + i. For example 131 is i = 2, the grinder depth.
const DialogControlTemplate kToolParameterControls[] = {
    {ControlKind::Static, 1216, 8, 10, 150, 10, "溶接盛り高さ    [WELDING(HEIGHT)] (&Y)：", "Welding Height(&Y):", SS_LEFT},
    {ControlKind::Edit, 129, 160, 8, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1217, 8, 26, 150, 10, "溶接盛り幅       [WELDING(DEPTH)] (&U)：", "Welding Depth(&U):", SS_LEFT},
    {ControlKind::Edit, 130, 160, 24, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1218, 8, 42, 150, 10, "グラインダー深さ[GRINDER(DEPTH)] (&G)：", "Grinder Depth(&G):", SS_LEFT},
    {ControlKind::Edit, 131, 160, 40, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1219, 8, 58, 150, 10, "グラインダー幅   [GRINDER(WIDTH)] (&I)：", "Grinder Width(&I):", SS_LEFT},
    {ControlKind::Edit, 132, 160, 56, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1220, 8, 74, 150, 10, "ペーパー深さ          [PAPER(DEPTH)] (&F)：", "Sander Depth(&F):", SS_LEFT},
    {ControlKind::Edit, 133, 160, 72, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1221, 8, 90, 150, 10, "ペーパー幅            [PAPER(WIDTH)] (&E)：", "Sander Width(&E):", SS_LEFT},
    {ControlKind::Edit, 134, 160, 88, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1222, 8, 106, 150, 10, "ペンキ幅             [BRUSH(WIDTH)] (&K)：", "Brush Width(&K):", SS_LEFT},
    {ControlKind::Edit, 135, 160, 104, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::Static, 1223, 8, 122, 150, 10, "へら幅                  [HERA(WIDTH)] (&R)：", "Hera Width(&R):", SS_LEFT},
    {ControlKind::Edit, 136, 160, 120, 40, 12, "", nullptr, WS_TABSTOP},
    VOXMIL_OK_CANCEL(210),
};

// Maps an index from 0 to 7 to a settings field, so one loop can load and another can store all
// sizes. The index is not checked. The pointer table is local, but the pointers refer to
// g_settings and stay valid after the return.
float* hand_tool_size(int i) {
  HandToolSettings& h = g_settings.define.hand_tools;
  float* const sizes[8] = {&h.welding_height, &h.welding_width, &h.grinder_depth, &h.grinder_width,
                           &h.paper_depth,    &h.paper_width,   &h.brush_width,   &h.hera_width};
  return sizes[i];
}

// ---------------------------------------------------------------- 207 initial condition

const DialogControlTemplate kInitialControls[] = {
    {ControlKind::GroupBox, 1200, 4, 4, 170, 56, "起動時のウィンドウの状態", "Window", 0},
    {ControlKind::CheckBox, 209, 10, 14, 160, 12, "前回のウィンドウ位置とサイズを反映", "Position and Size",
     BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 210, 10, 28, 160, 12, "コマンドメニューを表示", "Command Menu", BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 213, 10, 42, 160, 12, "工具表示ダイアログを表示", "Tool Dialog", BS_AUTO | WS_TABSTOP},
    {ControlKind::GroupBox, 1201, 4, 64, 170, 70, "色設定の保存", "Save Color", 0},
    {ControlKind::CheckBox, 211, 10, 74, 160, 12, "被切削材関連色", "Work Color", BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 214, 10, 88, 160, 12, "工具関連色", "Tool Color", BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 215, 10, 102, 160, 12, "線表示関連色", "Line Color", BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 212, 10, 116, 160, 12, "背景色", "Background", BS_AUTO | WS_TABSTOP},
    VOXMIL_OK_CANCEL(180),
};
// Parallel to save_flag and therefore not in numeric order: entry 2 is box 213 and goes with
// view_t. Change both lists together, or a box would edit another box's flag.
const int kSaveChecks[7] = {209, 210, 213, 211, 214, 215, 212};
// Pending states of the boxes, held strictly to 0 or 1 because clicks flip them with an exclusive
// or.
int32_t g_save_copy[7];
// Gives access to the stored flag for entry i, 0 to 6, in the order of kSaveChecks.
int32_t* save_flag(int i) {
  SaveSettings& s = g_settings.save;
  int32_t* const flags[7] = {&s.display, &s.view_p, &s.view_t, &s.work_color, &s.tool_color, &s.line_color,
                             &s.background};
  return flags[i];
}

// ---------------------------------------------------------------- 225 control basis point

const DialogControlTemplate kBasisControls[] = {
    {ControlKind::Static, 1192, 8, 6, 160, 10, "現在の制御座標系の原点位置は、", "Control Basis Point is", SS_LEFT},
    {ControlKind::Static, 1049, 8, 18, 160, 10, "機械座標系と同一です。", "same as Machine Basis Point.", SS_LEFT},
    {ControlKind::Static, 1189, 16, 32, 30, 10, "Ｘ値＝", "X :", SS_RIGHT},
    {ControlKind::Static, 1050, 50, 32, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, 1190, 16, 44, 30, 10, "Ｙ値＝", "Y :", SS_RIGHT},
    {ControlKind::Static, 1051, 50, 44, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, 1191, 16, 56, 30, 10, "Ｚ値＝", "Z :", SS_RIGHT},
    {ControlKind::Static, 1052, 50, 56, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, 1193, 8, 70, 160, 10, "※機械座標系での位置", "in Machine Coordinate.", SS_LEFT},
};

// Closes the dialog with 1 for OK or 0 for CANCEL and reports whether it did so. Other ids are
// left alone and give false, which tells the caller that the dialog is still open and may need
// redrawing.
bool end_on_ok_cancel(WindowHandle dialog, int id) {
  if (id != IDOK && id != IDCANCEL) return false;
  end_dialog(dialog, id == IDOK ? 1 : 0);
  return true;
}

}  // namespace

void register_setting_dialog_templates() {
// The controls argument must be the array itself, not a pointer to it, because the number of rows
// is computed with sizeof.
#define VOXMIL_TEMPLATE(id, w, h, ja, en, style, ex, controls) \
  {id, 0, 0, w, h, ja, en, style, ex, controls, sizeof controls / sizeof controls[0]}
  // Static because the addresses of these entries are registered and must outlive this call. It
  // runs again before every show, passing the same addresses.
  static const DialogTemplate templates[] = {
      VOXMIL_TEMPLATE(IDD_PITCH, 296, 124, "ピッチの設定", "Setting of Pitch", kModal, WS_EX_TOPMOST, kPitchControls),
      VOXMIL_TEMPLATE(IDD_CONTROL_POINT, 176, 60, "制御点座標値の設定", "Control Point", kModal, WS_EX_TOPMOST,
                      kPointControls),
      VOXMIL_TEMPLATE(IDD_RESIZE_WORK, 168, 54, "画面サイズ変更時のサイズ調整", "Resize Work by Resizing Window",
                      kModal, WS_EX_TOPMOST, kResizeControls),
      VOXMIL_TEMPLATE(IDD_EXPAND_RATE, 236, 44, "拡大／縮小率の設定", "Expand Rate", kModal, WS_EX_TOPMOST,
                      kExpandControls),
      VOXMIL_TEMPLATE(IDD_TOOL_PARAMETER, 266, 140, "各パラメータの設定", "Tool Parameter", kModal, WS_EX_TOPMOST,
                      kToolParameterControls),
      VOXMIL_TEMPLATE(IDD_INITIAL_CONDITION, 236, 140, "起動時の状態設定", "Initial Condition", kModal,
                      WS_EX_TOPMOST, kInitialControls),
      VOXMIL_TEMPLATE(IDD_CONTROL_BASIS_POINT, 176, 84, "", "", WS_POPUP | DS_NOTITLE, 0, kBasisControls),
  };
#undef VOXMIL_TEMPLATE
  // The reference is essential: with a copy, the registered address would be that of a loop
  // variable that is gone after the iteration.
  for (const DialogTemplate& t : templates) register_dialog_template(&t);
}

// Keeps the fields, the greying and the provisional marks in step with the two automatic modes,
// and recomputes the moving pitch while the user types.
int64_t pitch_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  DefineSettings& d = g_settings.define;
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    set_item_double(dialog, IDC_PITCH_WORK, "%5.3f", d.pitch_work);
    set_item_double(dialog, IDC_MIN_PITCH, "%5.3f", d.minimum_pitch_work);
    set_item_double(dialog, IDC_PITCH_MOVE, "%5.3f", d.pitch_move);
    set_item_double(dialog, IDC_FACTOR, "%5.3f", d.pitch_move_factor);
    char cells[32];
    std::snprintf(cells, sizeof cells, "%10d", d.auto_pitch_cells);
    set_dlg_item_text(dialog, IDC_CELLS, cells);
    // Both helpers read the flags from g_settings, so they need no argument beyond the dialog.
    show_pitch_enabling(dialog);
    show_pitch_marks(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  const uint32_t code = hiword(wparam);
  if (id == IDC_WORK_AUTO) {
    d.pitch_work_auto = d.pitch_work_auto ? 0 : 1;
    show_pitch_enabling(dialog);
    show_pitch_marks(dialog);
    return 1;
  }
  // The flag has to flip before recompute_pitch_move, which does nothing while it is 0. Switching
  // on thus fills in the product at once, and switching off leaves the last value as a starting
  // point for typing.
  if (id == IDC_MOVE_AUTO) {
    d.pitch_move_auto = d.pitch_move_auto ? 0 : 1;
    show_pitch_enabling(dialog);
    show_pitch_marks(dialog);
    recompute_pitch_move(dialog);
    return 1;
  }
  // Without the EN_CHANGE test, focus changes and other edit notifications would trigger a
  // recalculation as well.
  if ((id == IDC_PITCH_WORK || id == IDC_FACTOR) && code == EN_CHANGE) {
    recompute_pitch_move(dialog);
    return 1;
  }
  if (id == IDOK) {
    const double work = get_item_double(dialog, IDC_PITCH_WORK);
    const double move = get_item_double(dialog, IDC_PITCH_MOVE);
    // A work pitch must be above zero and a moving pitch must not be negative. On failure the
    // return skips both the storing and the closing, so the user can correct the typed values.
    // CANCEL does not pass through this check.
    if (work <= 0.0 || move < 0.0) {
      message_box(dialog, lang_text("The pitch is 0.0 or less.", "ピッチが0.0以下になっています。"),
                  lang_text("Warning", "警告"), MB_OK | MB_TOPMOST);
      return 1;
    }
    // The count is parsed as a double and the cast drops a fraction: 1000.9 becomes 1000.
    d.auto_pitch_cells = static_cast<int32_t>(get_item_double(dialog, IDC_CELLS));
    d.pitch_work = work;
    d.minimum_pitch_work = get_item_double(dialog, IDC_MIN_PITCH);
    d.pitch_move = move;
    d.pitch_move_factor = get_item_double(dialog, IDC_FACTOR);
  }
  end_on_ok_cancel(dialog, id);
  return 1;
}

// Edits a point that belongs to the caller. The pointer arrives in lparam with WM_INITDIALOG and
// is kept in g_point, since later messages carry other data there.
int64_t control_point_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    g_point = reinterpret_cast<double*>(lparam);
    for (int a = 0; a < 3; ++a) {
      // Builds a text such as "X :" from a single axis letter; the final 0 ends the string.
      const char label[4] = {g_controller.axis_letters.char_letter[a], ' ', ':', 0};
      set_dlg_item_text(dialog, 1189 + a, label);
      // With a null pointer the fields stay empty, and the matching test on OK then skips the
      // storing.
      if (g_point) set_item_double(dialog, kPointEdits[a], "%9.3f", g_point[a]);
    }
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  if (id == IDOK && g_point)
    for (int a = 0; a < 3; ++a) g_point[a] = get_item_double(dialog, kPointEdits[a]);
  // Clearing the pointer after closing keeps a late message from writing into an array the caller
  // may already have released. It must follow the storing above.
  if (end_on_ok_cancel(dialog, id)) g_point = nullptr;
  return 1;
}

int64_t resize_work_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // A stored value other than 1 opens as "No", so exactly one of the two buttons is checked.
    g_resize_copy = g_update_on_resize == 1 ? 1 : 0;
  } else if (message == WM_COMMAND) {
    const int id = command_id(wparam);
    if (id == 124 || id == 126) g_resize_copy = id == 126 ? 1 : 0;
    if (id == IDOK) g_update_on_resize = g_resize_copy;
    // Returns before the redraw below, since the dialog is already ending. Both opening and
    // ordinary commands fall through to that redraw.
    if (end_on_ok_cancel(dialog, id)) return 1;
  } else {
    return 0;
  }
  check(dialog, 124, g_resize_copy == 0);
  check(dialog, 126, g_resize_copy == 1);
  return 1;
}

int64_t expand_rate_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // Shown with two decimals, and OK stores what the field shows: a rate of 1.256 opens as 1.26
    // and is saved as 1.26.
    set_item_double(dialog, 164, "%4.2f", g_settings.define.expand_rate);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  if (id == IDOK) g_settings.define.expand_rate = get_item_double(dialog, 164);
  end_on_ok_cancel(dialog, id);
  return 1;
}

int64_t tool_parameter_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    for (int i = 0; i < 8; ++i) set_item_double(dialog, 129 + i, "%4.2f", *hand_tool_size(i));
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const int id = command_id(wparam);
  // All eight sizes are written together on OK, then end_on_ok_cancel closes the dialog. The
  // settings hold floats, hence the narrowing cast.
  if (id == IDOK)
    for (int i = 0; i < 8; ++i) *hand_tool_size(i) = static_cast<float>(get_item_double(dialog, 129 + i));
  end_on_ok_cancel(dialog, id);
  return 1;
}

int64_t initial_condition_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    // Reduces the stored flags to 0 or 1, with 1 alone counting as on. A stored 2 would open
    // unchecked and be written back as 0 on OK.
    for (int i = 0; i < 7; ++i) g_save_copy[i] = *save_flag(i) == 1 ? 1 : 0;
  } else if (message == WM_COMMAND) {
    const int id = command_id(wparam);
    // Ids outside the table, OK and CANCEL included, match nothing and change no copy.
    for (int i = 0; i < 7; ++i)
      if (id == kSaveChecks[i]) g_save_copy[i] ^= 1;
    if (id == IDOK)
      for (int i = 0; i < 7; ++i) *save_flag(i) = g_save_copy[i];
    if (end_on_ok_cancel(dialog, id)) return 1;
  } else {
    return 0;
  }
  for (int i = 0; i < 7; ++i) check(dialog, kSaveChecks[i], g_save_copy[i] == 1);
  return 1;
}

// Shows the three work origin values and, apart from the opening message, reacts only by closing:
// a command or a left or right mouse button message ends it.
int64_t control_basis_point_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  switch (message) {
    case WM_INITDIALOG: {
      const bool same = g_work_origin[0] == 0 && g_work_origin[1] == 0 && g_work_origin[2] == 0;
      // The template already carries the "same" wording, so the text is replaced only when a
      // coordinate differs from exactly 0. An offset of 0.0001 therefore reads as different
      // although the field shows 0.000.
      if (!same) set_item_lang(dialog, 1049, "different from Machine One.", "下記のようにズレがあります");
      for (int a = 0; a < 3; ++a) set_item_double(dialog, 1050 + a, "%9.3f", g_work_origin[a]);
      return 1;
    }
    case WM_COMMAND:
      end_dialog(dialog, command_id(wparam) == IDOK ? 1 : 0);
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      end_dialog(dialog, 0);
      return 1;
    default:
      return 0;
  }
}

// Generates the plain show functions: register the templates, run the dialog, return its result.
// They pass 0 as lparam, so a proc that needs data from its caller cannot use this macro.
#define VOXMIL_SHOW(name, id, proc)        \
  int64_t name(WindowHandle owner) {       \
    register_setting_dialog_templates();   \
    return dialog_box(id, owner, proc, 0); \
  }
VOXMIL_SHOW(show_pitch_dialog, IDD_PITCH, pitch_dialog_proc)
VOXMIL_SHOW(show_resize_work_dialog, IDD_RESIZE_WORK, resize_work_dialog_proc)
VOXMIL_SHOW(show_expand_rate_dialog, IDD_EXPAND_RATE, expand_rate_dialog_proc)
VOXMIL_SHOW(show_tool_parameter_dialog, IDD_TOOL_PARAMETER, tool_parameter_dialog_proc)
VOXMIL_SHOW(show_initial_condition_dialog, IDD_INITIAL_CONDITION, initial_condition_dialog_proc)
#undef VOXMIL_SHOW

int64_t show_control_point_dialog(WindowHandle owner, double point[3]) {
  // The array travels through lparam to WM_INITDIALOG. It must stay valid until dialog_box
  // returns; OK overwrites its three values and CANCEL leaves them as they were.
  register_setting_dialog_templates();
  return dialog_box(IDD_CONTROL_POINT, owner, control_point_dialog_proc, reinterpret_cast<LParam>(point));
}

// Returns the window handle from create_dialog rather than an OK or CANCEL result, so the caller
// gets a window to keep track of instead of an answer.
WindowHandle create_control_basis_point_dialog(WindowHandle owner) {
  register_setting_dialog_templates();
  return create_dialog(IDD_CONTROL_BASIS_POINT, owner, control_basis_point_dialog_proc, 0);
}
