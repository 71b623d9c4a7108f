/*
 * Builds three dialogs from in-memory control tables and runs them: ten block skip switches, the
 * choices for optimizing NC data, and a read-only volume display. A show function registers the
 * templates and then calls dialog_box with the matching proc. On WM_INITDIALOG the skip and
 * optimize procs load the current values into file-level copies, clicks change the copies and
 * redraw from them, and OK writes them to g_controller or g_settings. The escape height is the
 * exception: its pending value stays in the edit field until OK. The copies are shared globals, so
 * a dialog must not be open twice at once.
 */
#include "app/dialogs/run_dialogs.h"

#include <vector>

#include "app/dialogs/dialog_fields.h"
#include "app/message_file.h"
#include "workmodel/cutting_volume.h"
#include "ncout/cut_data.h"
#include "ncout/opt_nc.h"
#include "platform/c_locale.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "tables/controller_table.h"

namespace {

constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The two flags make the zero position and size ignored, so this changes the stacking order and
// leaves the window where it is.
void set_topmost(WindowHandle dialog) { set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

bool control_enabled(WindowHandle dialog, int id) { return is_window_enabled(get_dlg_item(dialog, id)); }

// ---------------------------------------------------------------- block skip

constexpr int IDC_SKIP_FIRST = 1168;
// Must match the number of check boxes below. Their ids have to stay consecutive, because the proc
// turns an id into an index by subtraction: 1171 - 1168 = 3, the "/3" box and switches[3].
constexpr int kSkipCount = 10;

const DialogControlTemplate kSkipControls[] = {
    {ControlKind::CheckBox, 1168, 10, 8, 40, 12, "/", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1169, 10, 22, 40, 12, "/1", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1170, 10, 36, 40, 12, "/2", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1171, 10, 50, 40, 12, "/3", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1172, 10, 64, 40, 12, "/4", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1173, 60, 8, 40, 12, "/5", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1174, 60, 22, 40, 12, "/6", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1175, 60, 36, 40, 12, "/7", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1176, 60, 50, 40, 12, "/8", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::CheckBox, 1177, 60, 64, 40, 12, "/9", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 110, 8, 50, 14, "&OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 110, 26, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};
// Pending switches, nonzero for on. Filled when the dialog opens and copied to the controller on
// OK, so CANCEL has nothing to undo.
uint8_t g_skip_copy[kSkipCount];

void show_skip(WindowHandle dialog, int n) {
  check_dlg_button(dialog, IDC_SKIP_FIRST + n, g_skip_copy[n] ? BST_CHECKED : BST_UNCHECKED);
}

// ---------------------------------------------------------------- optimize

struct Radio {
  // Ties a radio button's id to the value its choice stores. An explicit pair is needed because
  // ids do not follow the values: in the aircut group 1054 means 1 and 1055 means 0, while 1070 to
  // 1072 split the cut data ids.
  int id;
  int32_t value;
};
const Radio kCutRadios[] = {{1060, 0}, {1061, 1}, {1062, 2}};
const Radio kAircutRadios[] = {{1055, 0}, {1054, 1}, {1057, 2}, {1056, 3}};
// In this table and the next, entry 0 has to remain the "No" choice, since
// enable_optimize_controls picks the button to lock by that index.
const Radio kCutDataRadios[] = {{1067, 0}, {1068, 1}, {1069, 2}, {1073, 3}, {1074, 4}};
const Radio kOptNcRadios[] = {{1070, 0}, {1071, 1}, {1072, 2}};
constexpr int IDC_CUT_DATA_NAME = 1257, IDC_OPT_NC_NAME = 1258;
constexpr int IDC_CUT_DATA_AUTO = 1259, IDC_OPT_NC_AUTO = 1260;
constexpr int IDC_ESCAPE_EDIT = 1261, IDC_ESCAPE_LABEL = 1262;

// WS_GROUP on the first radio button of a set starts a new keyboard group, so the order of the
// rows matters: a radio button moved past the next WS_GROUP row would join the wrong set.
const DialogControlTemplate kOptimizeControls[] = {
    {ControlKind::GroupBox, 1231, 4, 4, 150, 52, "切削部", "Cut Path", 0},
    {ControlKind::RadioButton, 1060, 10, 14, 140, 12, "そのまま", "Not Change", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1061, 10, 27, 140, 12, "送り速度（Ｆ値）を最適化", "Optimize F", 0},
    {ControlKind::RadioButton, 1062, 10, 40, 140, 12, "逃げ動作に変換(特殊用途)", "Escape(Special usage)", 0},
    {ControlKind::GroupBox, 1232, 4, 60, 150, 84, "空転部", "Aircut Path", 0},
    {ControlKind::RadioButton, 1055, 10, 70, 140, 12, "そのまま", "Not Change", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1054, 10, 83, 140, 12, "逃げ動作に変換", "Escape", 0},
    {ControlKind::RadioButton, 1057, 10, 96, 140, 12, "最適化最高速で", "Max Optimize F", 0},
    {ControlKind::RadioButton, 1056, 10, 109, 140, 12, "マシン最高速で", "Max Machine F", 0},
    {ControlKind::Static, IDC_ESCAPE_LABEL, 10, 126, 50, 10, "回避高さ", "Escape-H", SS_LEFT},
    {ControlKind::Edit, IDC_ESCAPE_EDIT, 64, 124, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::GroupBox, 1233, 160, 4, 170, 102, "切削モニタリングデータ", "Cut-Data", 0},
    {ControlKind::Static, IDC_CUT_DATA_NAME, 166, 14, 160, 10, "", nullptr, SS_LEFT},
    {ControlKind::CheckBox, IDC_CUT_DATA_AUTO, 166, 26, 100, 12, "自動ネーミング", "Auto Naming", WS_TABSTOP},
    {ControlKind::RadioButton, 1067, 166, 39, 150, 12, "出力しない", "No", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1068, 166, 52, 150, 12, "出力する", "Output", 0},
    {ControlKind::RadioButton, 1069, 166, 65, 150, 12, "出力して開く", "Output+Open", 0},
    {ControlKind::RadioButton, 1073, 166, 78, 150, 12, "バイナリ出力", "Binary File", 0},
    {ControlKind::RadioButton, 1074, 166, 91, 150, 12, "バイナリ出力して開く", "Binary+Open", 0},
    {ControlKind::GroupBox, 1234, 160, 110, 170, 76, "最適化ＮＣデータ", "Optimized NC-Data", 0},
    {ControlKind::Static, IDC_OPT_NC_NAME, 166, 120, 160, 10, "", nullptr, SS_LEFT},
    {ControlKind::CheckBox, IDC_OPT_NC_AUTO, 166, 132, 100, 12, "自動ネーミング", "Auto Naming", WS_TABSTOP},
    {ControlKind::RadioButton, 1070, 166, 145, 150, 12, "出力しない", "No", WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, 1071, 166, 158, 150, 12, "出力する", "Output", 0},
    {ControlKind::RadioButton, 1072, 166, 171, 150, 12, "出力して開く", "Output+Open", 0},
    {ControlKind::PushButton, IDOK, 220, 192, 50, 14, "実行(&G)", "GO(&G)", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 276, 192, 50, 14, "&CANCEL", nullptr, WS_TABSTOP},
};

// Pending choices of the optimize dialog. The field order matters, because WM_INITDIALOG fills the
// struct with a positional initializer list; a field inserted in the middle would shift the values
// after it without a compile error.
struct OptimizeCopy {
  int32_t opt_cut = 0, opt_aircut = 0, cut_data = 0, cut_data_name_mode = 0, opt_nc = 0, opt_nc_name_mode = 0;
};
OptimizeCopy g_opt;

// Sets or clears every button of the set rather than just the chosen one, so the old choice is
// unchecked too. A value missing from the table leaves the whole set unchecked.
template <size_t N>
void show_radios(WindowHandle dialog, const Radio (&radios)[N], int32_t value) {
  for (const Radio& r : radios) check_dlg_button(dialog, r.id, r.value == value ? BST_CHECKED : BST_UNCHECKED);
}

template <size_t N>
void enable_radios(WindowHandle dialog, const Radio (&radios)[N], bool enable) {
  for (const Radio& r : radios) enable_window(get_dlg_item(dialog, r.id), enable);
}

// Looks the id up in one set and stores its value. On a miss *value stays untouched and the result
// is false, which lets the caller try one table after another with the same id.
template <size_t N>
bool pick_radio(const Radio (&radios)[N], int id, int32_t* value) {
  for (const Radio& r : radios)
    if (r.id == id) {
      *value = r.value;
      return true;
    }
  return false;
}

void show_optimize_state(WindowHandle dialog) {
  show_radios(dialog, kCutRadios, g_opt.opt_cut);
  show_radios(dialog, kAircutRadios, g_opt.opt_aircut);
  show_radios(dialog, kCutDataRadios, g_opt.cut_data);
  show_radios(dialog, kOptNcRadios, g_opt.opt_nc);
  // Only mode 1 counts as automatic naming; other values show as unchecked, and the next click
  // turns them into 1.
  check_dlg_button(dialog, IDC_CUT_DATA_AUTO, g_opt.cut_data_name_mode == 1 ? BST_CHECKED : BST_UNCHECKED);
  check_dlg_button(dialog, IDC_OPT_NC_AUTO, g_opt.opt_nc_name_mode == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// Rebuilds both names from the pending choices, not from the stored settings, so the user sees
// what OK would select. The cut data name also takes the output choice, so it has to be refreshed
// after radio clicks as well as after the naming boxes.
void show_file_names(WindowHandle dialog) {
  set_dlg_item_text(dialog, IDC_CUT_DATA_NAME,
                    make_cut_data_file_name(g_opt.cut_data_name_mode, g_opt.cut_data).c_str());
  set_dlg_item_text(dialog, IDC_OPT_NC_NAME, make_opt_nc_file_name(g_opt.opt_nc_name_mode).c_str());
}

// Each "No" excludes the other, so at least one file is always written.
void enable_optimize_controls(WindowHandle dialog) {
  // Example: with cut_data 0 and opt_nc 1, the cut data name, its naming box and the "No" of the
  // optimized NC set are greyed. The user has to pick a cut data output first before that "No" can
  // be chosen.
  const bool cut_data = g_opt.cut_data != 0, opt_nc = g_opt.opt_nc != 0;
  enable_window(get_dlg_item(dialog, IDC_CUT_DATA_NAME), cut_data);
  enable_window(get_dlg_item(dialog, IDC_CUT_DATA_AUTO), cut_data);
  enable_window(get_dlg_item(dialog, kOptNcRadios[0].id), cut_data);
  // The escape height and both path sets below shape the optimized NC data, so they follow opt_nc.
  // The cut data "No" is in the list for the mutual lock.
  for (int id : {IDC_ESCAPE_EDIT, IDC_ESCAPE_LABEL, IDC_OPT_NC_NAME, IDC_OPT_NC_AUTO, kCutDataRadios[0].id})
    enable_window(get_dlg_item(dialog, id), opt_nc);
  enable_radios(dialog, kCutRadios, opt_nc);
  enable_radios(dialog, kAircutRadios, opt_nc);
}

}  // namespace

// Scales to cubic metres when unit_m3 is set: 2500000 mm³ becomes "0.002500 (Cubic m)", otherwise
// "2500000.000 (Cubic mm)". The sign is kept, which the increase and decrease notes in the dialog
// rely on.
std::string format_cutting_volume(double volume_mm3, int32_t unit_m3, int32_t english) {
  char text[64];
  if (unit_m3)
    c_snprintf(text, sizeof text, english ? "%f (Cubic m)" : "%f (立方m)", volume_mm3 * 1e-9);
  else
    c_snprintf(text, sizeof text, english ? "%.3f (Cubic mm)" : "%.3f (立法mm)", volume_mm3);
  std::string s = text;
  // The limit counts bytes, unit included. The English mm unit takes 11 with its leading space,
  // which leaves 14 for the number; a longer number loses the end of the unit.
  if (s.size() > 25) s.resize(25);
  return s;
}

namespace {

const DialogControlTemplate kVolumeControls[] = {
    {ControlKind::Static, 1206, 8, 10, 40, 10, "差分：", "Volume:", SS_LEFT},
    {ControlKind::Static, 1036, 50, 10, 120, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, 1207, 8, 26, 100, 10, "※＋値は、増加分", "+ :Increase", SS_LEFT},
    {ControlKind::Static, 1208, 8, 38, 100, 10, "※－値は、減少分", "- :Decrease", SS_LEFT},
    {ControlKind::PushButton, IDOK, 120, 32, 50, 14, "&OK", "OK(&O)", BS_DEFPUSHBUTTON | WS_TABSTOP},
};

}  // namespace

// Runs again before each dialog is shown. The templates are static because their addresses are
// handed over, and the repeat calls pass the same addresses. Control counts come from sizeof, so a
// new row in a table needs no change here.
void register_run_dialog_templates() {
  static const DialogTemplate skip = {IDD_OPTIONAL_BLOCK_SKIP, 0, 0, 170, 84, "オプショナルブロックスキップ",
                                      "Optional Block Skip", kModal, WS_EX_TOPMOST, kSkipControls,
                                      sizeof kSkipControls / sizeof kSkipControls[0]};
  static const DialogTemplate optimize = {IDD_OPTIMIZE_NC, 0, 0, 336, 212, "NCデータ最適化", "Optimize NC-Data",
                                          kModal, WS_EX_TOPMOST, kOptimizeControls,
                                          sizeof kOptimizeControls / sizeof kOptimizeControls[0]};
  static const DialogTemplate volume = {IDD_CUTTING_VOLUME, 0, 0, 180, 54, "除去体積算出", "Cutting Volume", kModal,
                                        WS_EX_TOPMOST, kVolumeControls,
                                        sizeof kVolumeControls / sizeof kVolumeControls[0]};
  register_dialog_template(&skip);
  register_dialog_template(&optimize);
  register_dialog_template(&volume);
}

int64_t optional_block_skip_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  switch (message) {
    case WM_INITDIALOG:
      set_topmost(dialog);
      for (int n = 0; n < kSkipCount; ++n) {
        g_skip_copy[n] = g_controller.optional_block_skip.switches[n];
        show_skip(dialog, n);
      }
      return 1;
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      // Other notifications from a check box must not reach the toggle, or one click could flip
      // the switch twice.
      if (id >= IDC_SKIP_FIRST && id < IDC_SKIP_FIRST + kSkipCount && hiword(wparam) == BN_CLICKED) {
        const int n = id - IDC_SKIP_FIRST;
        g_skip_copy[n] = g_skip_copy[n] ? 0 : 1;
        show_skip(dialog, n);
        return 1;
      }
      if (id == IDOK) {
        OptionalBlockSkip& skip = g_controller.optional_block_skip;
        // The summary flag is rebuilt from zero, so clearing the last switch also clears it. With
        // just "/3" on, switches[3] and any are both 1.
        skip.any = 0;
        for (int n = 0; n < kSkipCount; ++n) {
          skip.switches[n] = g_skip_copy[n];
          if (g_skip_copy[n]) skip.any = 1;
        }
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

int64_t optimize_nc_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  if (message == WM_INITDIALOG) {
    set_topmost(dialog);
    const OptimizeSettings& o = g_settings.optimize;
    // Must come before the show and enable calls below, which all read g_opt.
    g_opt = {o.opt_cut, o.opt_aircut, o.cut_data, o.cut_data_name_mode, o.opt_nc, o.opt_nc_name_mode};
    show_file_names(dialog);
    show_optimize_state(dialog);
    set_item_double(dialog, IDC_ESCAPE_EDIT, "%8.3f", o.escape_height);
    enable_optimize_controls(dialog);
    return 1;
  }
  int64_t handled = 0;
  if (message == WM_COMMAND) {
    const int id = static_cast<int>(loword(wparam));
    if (id == IDOK) {
      OptimizeSettings& o = g_settings.optimize;
      // Read from the control before end_dialog. The field was filled with three decimals, so OK
      // stores the value as shown: 12.34567 opens as 12.346.
      o.escape_height = static_cast<float>(get_item_double(dialog, IDC_ESCAPE_EDIT));
      o.opt_cut = g_opt.opt_cut;
      o.opt_aircut = g_opt.opt_aircut;
      o.cut_data = g_opt.cut_data;
      o.opt_nc = g_opt.opt_nc;
      o.cut_data_name_mode = g_opt.cut_data_name_mode;
      o.opt_nc_name_mode = g_opt.opt_nc_name_mode;
      end_dialog(dialog, 1);
      return 1;
    }
    if (id == IDCANCEL) {
      end_dialog(dialog, 0);
      return 1;
    }
    // A disabled choice is never taken, whatever sent the click.
    if (hiword(wparam) == BN_CLICKED && control_enabled(dialog, id)) {
      // Assumes a match and takes it back if none of the tables knows the id.
      handled = 1;
      // The radio lookups below are chained with &&, so the search stops at the first table
      // holding the id and one click changes one field.
      if (id == IDC_CUT_DATA_AUTO)
        g_opt.cut_data_name_mode = g_opt.cut_data_name_mode == 1 ? 0 : 1;
      else if (id == IDC_OPT_NC_AUTO)
        g_opt.opt_nc_name_mode = g_opt.opt_nc_name_mode == 1 ? 0 : 1;
      else if (!pick_radio(kCutRadios, id, &g_opt.opt_cut) && !pick_radio(kAircutRadios, id, &g_opt.opt_aircut) &&
               !pick_radio(kCutDataRadios, id, &g_opt.cut_data) && !pick_radio(kOptNcRadios, id, &g_opt.opt_nc))
        handled = 0;
      if (handled) {
        // A new choice can lock or free controls of the other set, so enabling is redone after
        // each accepted click.
        enable_optimize_controls(dialog);
        show_file_names(dialog);
      }
    }
  }
  // Runs for unhandled messages too, so the check marks are put back to g_opt even after a click
  // that was refused above. WM_DESTROY is left out because the dialog is going away.
  if (message != WM_DESTROY) show_optimize_state(dialog);
  return handled;
}

// Display only. Every command closes it; Escape arrives as IDCANCEL and gives 0, while the OK
// button gives 1.
int64_t cutting_volume_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  switch (message) {
    case WM_INITDIALOG:
      set_topmost(dialog);
      // Formatted once at opening, so a later change of volume, unit or language does not show
      // until the dialog is opened again.
      set_dlg_item_text(dialog, 1036,
                        format_cutting_volume(g_cutting_volume, g_settings.define.volume_unit_m3, g_language_english)
                            .c_str());
      return 1;
    case WM_COMMAND:
      end_dialog(dialog, loword(wparam) == IDOK ? 1 : 0);
      return 1;
    case WM_CLOSE:
      end_dialog(dialog, 0);
      return 1;
    default:
      return 0;
  }
}

int64_t show_optional_block_skip_dialog(WindowHandle owner) {
  register_run_dialog_templates();
  return dialog_box(IDD_OPTIONAL_BLOCK_SKIP, owner, optional_block_skip_dialog_proc, 0);
}

int64_t show_optimize_nc_dialog(WindowHandle owner) {
  register_run_dialog_templates();
  return dialog_box(IDD_OPTIMIZE_NC, owner, optimize_nc_dialog_proc, 0);
}

int64_t show_cutting_volume_dialog(WindowHandle owner) {
  register_run_dialog_templates();
  return dialog_box(IDD_CUTTING_VOLUME, owner, cutting_volume_dialog_proc, 0);
}
