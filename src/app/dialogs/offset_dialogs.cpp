/*
 * Lets the user edit the controller's tool offsets and work coordinates, page by page, in memory.
 * On opening, each dialog copies the live table into a state object; the visible fields hold one
 * page of that copy. Fields are read back into the copy before the page changes and again on OK,
 * and the copy then replaces the live table. The page number in the state decides where fields are
 * read to, so it must not change before the read. A rewrite hook runs after the store if the
 * shared check box is on and a value differs, while CANCEL just drops the copy.
 */
#include "app/dialogs/offset_dialogs.h"

#include <string>
#include <vector>

#include "app/dialogs/dialog_fields.h"
#include "app/message_file.h"
#include "platform/c_locale.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "tables/controller_table.h"

int32_t g_dh_dialog_kind = 0;
int32_t g_modify_ctl_file = 1;
// Either entry may be null: both OK paths test the pointer and then store the values without a
// rewrite.
CtlRewriteHooks g_ctl_rewrite_hooks = {rewrite_ctl_tool_offsets, rewrite_ctl_work_offsets};

namespace {

constexpr int IDC_TAB = 1070;
constexpr int IDC_MODIFY_CTL = 1131;
// Twenty rows on fifty pages reach the numbers 1 to 1000; number 0 has no row.
constexpr int kDhRows = 20, kDhPages = 50;
// The three id ranges lie back to back: labels 1071 to 1090, offsets 1091 to 1110, wear 1111 to
// 1130. The check box follows at 1131, so more rows would need new ids.
constexpr int IDC_DH_LABEL = 1071, IDC_DH_OFFSET = 1091, IDC_DH_WEAR = 1111;
// Ten rows on twenty pages cover the coordinate rows 1 to 200.
constexpr int kWorkRows = 10, kWorkPages = 20;
// Labels use 1280 to 1289 and the thirty edits 1290 to 1319, three per row. The heading texts
// start right after them at 1320.
constexpr int IDC_WORK_LABEL = 1280, IDC_WORK_EDIT = 1290;
constexpr int IDC_WORK_HEAD = 1189;

const DialogControlTemplate kModifyCtl = {ControlKind::CheckBox, IDC_MODIFY_CTL, 8, 0, 160, 12,
                                          "コントローラー定義ファイルに反映", "Modify CTL-File", BS_AUTO | WS_TABSTOP};

// The shared check box has no height position of its own, so a copy of it is placed on the same
// line as the two buttons.
void add_ok_cancel(std::vector<DialogControlTemplate>& c, int y) {
  DialogControlTemplate m = kModifyCtl;
  m.y = y;
  c.push_back(m);
  c.push_back({ControlKind::PushButton, IDOK, 180, y, 50, 14, "&OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP});
  c.push_back({ControlKind::PushButton, IDCANCEL, 236, y, 50, 14, "&CANCEL", nullptr, WS_TABSTOP});
}

// The label strings are static because the control entries keep their c_str pointers. A second
// call would clear them and leave the earlier result pointing at dead text, so the registration
// calls this once and keeps the vector.
std::vector<DialogControlTemplate> dh_controls() {
  static std::vector<std::string> labels;
  labels.clear();
  labels.reserve(kDhRows);  // the template keeps pointers into these
  for (int r = 1; r <= kDhRows; ++r) labels.push_back("D" + std::string(r < 10 ? "0" : "") + std::to_string(r));
  std::vector<DialogControlTemplate> c;
  c.push_back({ControlKind::TabControl, IDC_TAB, 4, 4, 292, 200, "", nullptr, WS_TABSTOP});
  for (int col = 0; col < 2; ++col) {
    // The two halves are 142 units apart, and the heading ids go in pairs: 1194 and 1195 on the
    // left, 1196 and 1197 on the right.
    const int x = 12 + col * 142;
    c.push_back({ControlKind::Static, 1194 + 2 * col, x + 30, 24, 50, 10, "補正値", "Offset", SS_CENTER});
    c.push_back({ControlKind::Static, 1195 + 2 * col, x + 84, 24, 50, 10, "磨耗値", "Wear", SS_CENTER});
  }
  for (int r = 0; r < kDhRows; ++r) {
    // The numbers run down the left half first, then down the right. Row index 13 lands at x = 12
    // + 142 = 154 and y = 38 + 3 * 16 = 86.
    const int x = 12 + (r / 10) * 142, y = 38 + (r % 10) * 16;
    c.push_back({ControlKind::Static, IDC_DH_LABEL + r, x, y + 2, 26, 10, labels[r].c_str(), nullptr, SS_LEFT});
    c.push_back({ControlKind::Edit, IDC_DH_OFFSET + r, x + 30, y, 50, 12, "", nullptr, WS_TABSTOP});
    c.push_back({ControlKind::Edit, IDC_DH_WEAR + r, x + 84, y, 50, 12, "", nullptr, WS_TABSTOP});
  }
  add_ok_cancel(c, 210);
  return c;
}

std::vector<DialogControlTemplate> work_controls() {
  std::vector<DialogControlTemplate> c;
  c.push_back({ControlKind::TabControl, IDC_TAB, 4, 4, 292, 200, "", nullptr, WS_TABSTOP});
  c.push_back({ControlKind::Static, 1320, 12, 24, 80, 10, "ワーク座標系", "Workpiece Coordnate", SS_LEFT});
  c.push_back({ControlKind::Static, 1321, 12, 36, 40, 10, "番号", "No", SS_LEFT});
  static const char* const kHeads[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a)
    c.push_back({ControlKind::Static, IDC_WORK_HEAD + a, 70 + a * 72, 36, 60, 10, kHeads[a], nullptr, SS_CENTER});
  // Labels start empty since paint_work_page writes them for each page. An edit's id is 1290 + 3 *
  // r + a, so row index 2, axis 1 is 1297; the focus-loss code in the dialog procedure reverses
  // this sum.
  for (int r = 0; r < kWorkRows; ++r) {
    const int y = 50 + r * 15;
    c.push_back({ControlKind::Static, IDC_WORK_LABEL + r, 12, y + 2, 54, 10, "", nullptr, SS_LEFT});
    for (int a = 0; a < 3; ++a)
      c.push_back({ControlKind::Edit, IDC_WORK_EDIT + 3 * r + a, 70 + a * 72, y, 66, 12, "", nullptr, WS_TABSTOP});
  }
  add_ok_cancel(c, 210);
  return c;
}

void set_topmost(WindowHandle dialog) { set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

void show_modify_ctl(WindowHandle dialog) {
  check_dlg_button(dialog, IDC_MODIFY_CTL, g_modify_ctl_file == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// The switch changes at once and is not part of the private copy. It therefore survives CANCEL,
// and the other dialog opens with the same setting.
void toggle_modify_ctl(WindowHandle dialog) {
  g_modify_ctl_file = g_modify_ctl_file == 1 ? 0 : 1;
  show_modify_ctl(dialog);
}

// Each tab is named after the first number on its page. With a step of 20 the labels run 01, 21,
// 41, 61, 81, 101; with a step of 10 they run 1, 11, 21 without the leading zero. The old tabs go
// first so that the positions start from 0.
void insert_tabs(WindowHandle dialog, int count, int step) {
  send_dlg_item_message(dialog, IDC_TAB, TCM_DELETEALLITEMS, 0, 0);
  for (int k = 0; k < count; ++k) {
    const int first = 1 + step * k;
    char label[16];
    c_snprintf(label, sizeof label, step == kDhRows && first < 100 ? "%02d" : "%d", first);
    send_dlg_item_message(dialog, IDC_TAB, TCM_INSERTITEM, k, reinterpret_cast<LParam>(label));
  }
}

// Win32 answers -1 when no tab is selected, so callers check the range before using the result as
// a page.
int current_tab(WindowHandle dialog) {
  return static_cast<int>(send_dlg_item_message(dialog, IDC_TAB, TCM_GETCURSEL, 0, 0));
}

// ---------------------------------------------------------------- D / H codes

struct DhState {
  // Counted from 0. Row r, counted from 1, shows number r + 20 * page.
  int page = 0;
  // Indexed directly by the D or H number. Element 0 is copied in and out with the rest but never
  // shown.
  std::vector<float> geometry, wear;
};
DhState g_dh;

// Below 2 the wear fields are disabled, and wear is neither read from them, compared nor stored,
// so the live wear table keeps its contents.
bool has_wear() { return g_controller.tool_offset_memory >= 2; }

// Both functions point into the live tables and choose by the dialog kind, so the kind must be the
// same when the copy is made and when it is stored.
float* stored_geometry() { return g_dh_dialog_kind == 1 ? g_tool_offsets.h_geometry : g_tool_offsets.d_geometry; }
float* stored_wear() { return g_dh_dialog_kind == 1 ? g_tool_offsets.h_wear : g_tool_offsets.d_wear; }

// Shows the current page of the copy. On page 2, row 3 is number 3 + 40 = 43, labelled D43 or H43.
// Rows at or past CTL_OFFSET_NUMBERS are blanked and disabled, and they are enabled again when a
// page with valid numbers is painted.
void paint_dh_page(WindowHandle dialog) {
  const char letter = g_dh_dialog_kind == 1 ? 'H' : 'D';
  for (int r = 1; r <= kDhRows; ++r) {
    const int n = r + kDhRows * g_dh.page;
    const int i = r - 1;
    const bool exists = n < CTL_OFFSET_NUMBERS;
    enable_window(get_dlg_item(dialog, IDC_DH_LABEL + i), exists);
    enable_window(get_dlg_item(dialog, IDC_DH_OFFSET + i), exists);
    enable_window(get_dlg_item(dialog, IDC_DH_WEAR + i), exists && has_wear());
    if (!exists) {
      set_dlg_item_text(dialog, IDC_DH_LABEL + i, "");
      set_dlg_item_text(dialog, IDC_DH_OFFSET + i, "");
      set_dlg_item_text(dialog, IDC_DH_WEAR + i, "");
      continue;
    }
    char label[16];
    c_snprintf(label, sizeof label, "%c%02d", letter, n);
    set_dlg_item_text(dialog, IDC_DH_LABEL + i, label);
    set_item_double(dialog, IDC_DH_OFFSET + i, "%9.3f", g_dh.geometry[n]);
    if (has_wear()) set_item_double(dialog, IDC_DH_WEAR + i, "%9.3f", g_dh.wear[n]);
  }
}

// Writes the fields to the places named by g_dh.page, so it has to run while that still names the
// page on screen.
void read_dh_page(WindowHandle dialog) {
  for (int r = 1; r <= kDhRows; ++r) {
    const int n = r + kDhRows * g_dh.page;
    // Blank rows at the end of the range have no element in the vectors; storing them would write
    // past the end.
    if (n >= CTL_OFFSET_NUMBERS) continue;
    g_dh.geometry[n] = static_cast<float>(get_item_double(dialog, IDC_DH_OFFSET + r - 1));
    if (has_wear()) g_dh.wear[n] = static_cast<float>(get_item_double(dialog, IDC_DH_WEAR + r - 1));
  }
}

// Stores the copy in the live tables and calls the hook if needed. The comparison must come before
// the store, because afterwards both sides are equal. With the check box off, changed stays false,
// so the values still reach memory but no rewrite is requested.
void dh_ok() {
  float* geometry = stored_geometry();
  float* wear = stored_wear();
  bool changed = false;
  if (g_modify_ctl_file == 1)
    for (int n = 1; n < CTL_OFFSET_NUMBERS && !changed; ++n)
      changed = g_dh.geometry[n] != geometry[n] || (has_wear() && g_dh.wear[n] != wear[n]);
  // The hook receives just the dialog kind and no values, so the live tables must be complete
  // before it is called.
  for (int n = 0; n < CTL_OFFSET_NUMBERS; ++n) {
    geometry[n] = g_dh.geometry[n];
    if (has_wear()) wear[n] = g_dh.wear[n];
  }
  if (changed && g_ctl_rewrite_hooks.tool_offsets) g_ctl_rewrite_hooks.tool_offsets(g_dh_dialog_kind);
}

// ---------------------------------------------------------------- work coordinates

struct WorkState {
  int page = 0;
  // Row n, axis a is at 3 * n + a, so the third value of row 7 is element 23. Row 0 is carried
  // along without being shown.
  std::vector<double> rows;  // 3 per row, all 201 rows
};
WorkState g_work;

// Shows the current page of coordinates. The last row of the last page is 10 + 10 * 19 = 200, so
// there is no range test here, and the table must keep at least 201 rows.
void paint_work_page(WindowHandle dialog) {
  for (int r = 1; r <= kWorkRows; ++r) {
    const int n = r + kWorkRows * g_work.page;
    char label[32];
    // Dialect 0 adds the code to the number: row 1 reads 1(G54), row 6 reads 6(G59), row 7 starts
    // the P series as 7(P1) and row 200 is 200(P194). Other dialects show the bare number.
    if (g_controller.dialect != 0)
      c_snprintf(label, sizeof label, "%d", n);
    else if (n <= 6)
      c_snprintf(label, sizeof label, "%d(G5%d)", n, n + 3);
    else
      c_snprintf(label, sizeof label, "%d(P%d)", n, n - 6);
    set_dlg_item_text(dialog, IDC_WORK_LABEL + r - 1, label);
    for (int a = 0; a < 3; ++a)
      set_item_double(dialog, IDC_WORK_EDIT + 3 * (r - 1) + a, "%10.3f", g_work.rows[3 * n + a]);
  }
}

// Reads all thirty fields into the page still named by g_work.page. Each field may hold an
// expression, which is evaluated here as it is on loss of focus.
void read_work_page(WindowHandle dialog) {
  for (int r = 1; r <= kWorkRows; ++r) {
    const int n = r + kWorkRows * g_work.page;
    for (int a = 0; a < 3; ++a) g_work.rows[3 * n + a] = get_item_double_expr(dialog, IDC_WORK_EDIT + 3 * (r - 1) + a);
  }
}

// Works in the same order as dh_ok: compare, store, then call the hook. The row loop stops after
// the first row with a difference, since one is enough to request the rewrite.
void work_ok() {
  bool changed = false;
  if (g_modify_ctl_file == 1)
    for (int n = 1; n < CTL_WORK_OFFSET_ROWS && !changed; ++n)
      for (int a = 0; a < 3; ++a) changed = changed || g_work.rows[3 * n + a] != g_work_offsets[n][a];
  for (int n = 0; n < CTL_WORK_OFFSET_ROWS; ++n)
    for (int a = 0; a < 3; ++a) g_work_offsets[n][a] = g_work.rows[3 * n + a];
  if (changed && g_ctl_rewrite_hooks.work_offsets) g_ctl_rewrite_hooks.work_offsets();
}

}  // namespace

// The control vectors are static because the templates point into their data. The D and H dialogs
// share one template; its D title is replaced when the dialog opens.
void register_offset_dialog_templates() {
  static const std::vector<DialogControlTemplate> dh = dh_controls();
  static const DialogTemplate dh_template = {IDD_DH_CODES, 0, 0, 300, 230, "工具径補正値(D-CODE)設定",
                                             "Setting of D-CODE", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                             WS_EX_TOPMOST, dh.data(), dh.size()};
  static const std::vector<DialogControlTemplate> work = work_controls();
  static const DialogTemplate work_template = {IDD_WORK_COORDINATES, 0, 0, 300, 230, "ワーク座標系の設定",
                                               "Setting of Workpiece Coordinate",
                                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, work.data(),
                                               work.size()};
  register_dialog_template(&dh_template);
  register_dialog_template(&work_template);
}

int64_t dh_code_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      set_topmost(dialog);
      // The page and the tab selected below must agree, otherwise the first read would store the
      // fields under the wrong numbers.
      g_dh.page = 0;
      set_window_text(dialog, g_dh_dialog_kind == 1
                                  ? lang_text("Setting of H-CODE", "工具長補正値(H-CODE)設定")
                                  : lang_text("Setting of D-CODE", "工具径補正値(D-CODE)設定"));
      // Whole tables are copied, not just the first page, so that edits on several pages can be
      // stored or dropped together.
      g_dh.geometry.assign(stored_geometry(), stored_geometry() + CTL_OFFSET_NUMBERS);
      g_dh.wear.assign(stored_wear(), stored_wear() + CTL_OFFSET_NUMBERS);
      insert_tabs(dialog, kDhPages, kDhRows);
      send_dlg_item_message(dialog, IDC_TAB, TCM_SETCURSEL, 0, 0);
      show_modify_ctl(dialog);
      paint_dh_page(dialog);
      return 1;
    }
    case WM_NOTIFY: {
      // Win32 sends TCN_SELCHANGE after the tab has already moved, but g_dh.page still names the
      // old page. Reading first saves that page's fields; only then may the page change and the
      // new values be painted over them.
      read_dh_page(dialog);
      const auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
      if (header && header->id == IDC_TAB && header->code == TCN_SELCHANGE) {
        const int tab = current_tab(dialog);
        if (tab >= 0 && tab < kDhPages) g_dh.page = tab;
        paint_dh_page(dialog);
      }
      return 0;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      if (id == IDC_MODIFY_CTL && hiword(wparam) == BN_CLICKED) {
        toggle_modify_ctl(dialog);
        return 1;
      }
      if (id == IDOK) {
        read_dh_page(dialog);
        dh_ok();
        g_dh = DhState{};
        end_dialog(dialog, 1);
        return 1;
      }
      if (id == IDCANCEL) {
        g_dh = DhState{};
        end_dialog(dialog, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Follows the same open, notify and OK cycle as the D and H dialog, with one addition: an edit
// that loses the focus is evaluated and reformatted at once.
int64_t workpiece_coordinate_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The template's X, Y and Z headings are replaced by the letters of the loaded controller.
      for (int a = 0; a < 3; ++a) {
        const char head[3] = {g_controller.axis_letters.char_letter[a], ' ', 0};
        set_dlg_item_text(dialog, IDC_WORK_HEAD + a, head);
      }
      g_work.page = 0;
      // The table is one contiguous block of rows with three doubles each, so it can be copied as
      // a flat range that matches the 3 * n + a indexing.
      g_work.rows.assign(&g_work_offsets[0][0], &g_work_offsets[0][0] + 3 * CTL_WORK_OFFSET_ROWS);
      insert_tabs(dialog, kWorkPages, kWorkRows);
      send_dlg_item_message(dialog, IDC_TAB, TCM_SETCURSEL, 0, 0);
      show_modify_ctl(dialog);
      paint_work_page(dialog);
      return 1;
    }
    case WM_NOTIFY: {
      read_work_page(dialog);
      const auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
      if (header && header->id == IDC_TAB && header->code == TCN_SELCHANGE) {
        const int tab = current_tab(dialog);
        if (tab >= 0 && tab < kWorkPages) g_work.page = tab;
        paint_work_page(dialog);
      }
      return 0;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      const uint32_t code = hiword(wparam);
      if (id >= IDC_WORK_EDIT && id < IDC_WORK_EDIT + 3 * kWorkRows && code == EN_KILLFOCUS) {
        const int k = id - IDC_WORK_EDIT;
        // Undoes the id formula. Id 1297 gives k = 7, which is the third row and axis 1; on page 2
        // that is row 3 + 20 = 23, element 70 of the copy.
        const int n = k / 3 + 1 + kWorkRows * g_work.page;
        const double v = get_item_double_expr(dialog, id);
        g_work.rows[3 * n + k % 3] = v;
        // The field is rewritten with the result, so a typed expression is replaced by its number
        // at three decimals.
        set_item_double(dialog, id, "%10.3f", v);
        return 1;
      }
      if (id == IDC_MODIFY_CTL && code == BN_CLICKED) {
        toggle_modify_ctl(dialog);
        return 1;
      }
      if (id == IDOK) {
        // The focused edit may still hold an expression: it is evaluated,
        // not cut at its operator.
        read_work_page(dialog);
        work_ok();
        g_work = WorkState{};
        end_dialog(dialog, 1);
        return 1;
      }
      if (id == IDCANCEL) {
        g_work = WorkState{};
        end_dialog(dialog, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

int64_t show_dh_code_dialog(WindowHandle owner, int32_t kind) {
  register_offset_dialog_templates();
  // Any kind other than 1 counts as D codes. It is set before the dialog opens because
  // WM_INITDIALOG picks the title and the tables from it.
  g_dh_dialog_kind = kind == 1 ? 1 : 0;
  return dialog_box(IDD_DH_CODES, owner, dh_code_dialog_proc, 0);
}

int64_t show_work_coordinate_dialog(WindowHandle owner) {
  register_offset_dialog_templates();
  return dialog_box(IDD_WORK_COORDINATES, owner, workpiece_coordinate_dialog_proc, 0);
}

// Brings back the starting values, including the real rewrite functions in place of any replaced
// hooks, and releases both copies.
void reset_offset_dialogs() {
  g_dh_dialog_kind = 0;
  g_modify_ctl_file = 1;
  g_ctl_rewrite_hooks = {rewrite_ctl_tool_offsets, rewrite_ctl_work_offsets};
  g_dh = DhState{};
  g_work = WorkState{};
}
