// The colour settings dialog (218): a button and a swatch per colour, the
// tool-top check box, OK and Cancel. Swatches show their pending colour
// through the swatch control, so no brush is made per paint.
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "view/colors.h"
#include "records/display_options.h"

// Builds and runs the modal colour settings dialog. The template is generated from a table of
// captions with one row per colour index, and the dialog procedure maps a clicked control back to
// that index. Edits go into g_pending_colors and g_color_dialog, which the swatches and the check
// box then show. Only OK passes them on, through color_dialog_ok. The template has to be
// registered before the dialog can be opened by its number.
ColorChooserHooks g_color_chooser_hooks;

namespace {

struct ColorRow {
  const char* ja;
  const char* en;
};
// In ColorSet order.
const ColorRow kRows[COLOR_COUNT] = {
    {"<- ワーク(&W)", "<- Work(&W)"},           {"<- ペン1(&1)", "<- Pen1(&1)"},
    {"<- ペン2(&2)", "<- Pen2(&2)"},            {"<- ペン3(&3)", "<- Pen3(&3)"},
    {"<- ペン4(&4)", "<- Pen4(&4)"},            {"<- ペン5(&5)", "<- Pen5(&5)"},
    {"<- ペン6(&6)", "<- Pen6(&6)"},            {"<- ペン7(&7)", "<- Pen7(&7)"},
    {"<- アップカット(&U)", "<- Up-Cut(&U)"},    {"<- ダウンカット(&D)", "<- Down-Cut(&D)"},
    {"<- 垂直切削(&V)", "<- Vertical-Cut(&V)"}, {"<- ペンキ(&P)", "<- Penki(&P)"},
    {"<- 変色(&C)", "<- Changing(&C)"},         {"<- 工具先端(&T)", "<- Tool-Top(&T)"},
    {"<- 工具側面(&S)", "<- Tool-Side(&S)"},    {"<- ホルダ(&H)", "<- Arbor(&H)"},
    {"<- アタッチメント(&A)", "<- Attachment(&A)"}, {"<- 先端軌跡(&I)", "<- Top Path(&I)"},
    {"<- 制御点軌跡(&J)", "<- Control Path(&J)"}, {"<- 切削軌跡(&K)", "<- Cut Path(&K)"},
    {"<- 作図点(&C)", "<- Construction(&C)"},    {"<- プラス(&+)", "<- PLUS(&+)"},
    {"<- マイナス(&-)", "<- MINUS(&-)"},         {"<- 背景(&B)", "<- Background(&B)"},
};
// Position of the Tool-Top row in kRows, counted from 0; it must move with that row if the colour
// order changes.
constexpr int32_t kToolTopIndex = 13;

std::vector<DialogControlTemplate> build_controls() {
  std::vector<DialogControlTemplate> c;
  for (int32_t i = 0; i < COLOR_COUNT; ++i) {
    // Twelve rows fill a column before the next begins: index 13 gives col 1, row 1, so x = 158
    // and y = 24. The 24 colours end at y = 196, just above the check box at 204; a 25th would
    // start at x = 308, outside the 300-wide dialog.
    const int col = i / 12, row = i % 12;
    const int x = 8 + col * 150, y = 8 + row * 16;
    c.push_back({ControlKind::ColourSwatch, g_color_control_ids[i].swatch, x, y, 30, 12, "", nullptr, SS_NOTIFY});
    c.push_back({ControlKind::PushButton, g_color_control_ids[i].button, x + 34, y, 100, 12, kRows[i].ja, kRows[i].en,
                 WS_TABSTOP});
  }
  c.push_back({ControlKind::CheckBox, IDC_TOOL_TOP_PEN_COLOR, 8, 204, 200, 12, "工具先端をペン色で描く",
               "Tool-Top is painted in Pen-color", WS_TABSTOP});
  c.push_back({ControlKind::PushButton, IDOK, 186, 222, 50, 14, "OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP});
  c.push_back({ControlKind::PushButton, IDCANCEL, 242, 222, 50, 14, "キャンセル", "Cancel", WS_TABSTOP});
  return c;
}

void show_swatch(WindowHandle dialog, int32_t i) {
  send_dlg_item_message(dialog, g_color_control_ids[i].swatch, STM_SETCOLOUR, color_at(g_pending_colors, i), 0);
}

void show_tool_top_mode(WindowHandle dialog) {
  // Mode 0 ticks the box and greys the Tool-Top button, since the tool top then takes the pen
  // colour; mode 1 does the reverse.
  check_dlg_button(dialog, IDC_TOOL_TOP_PEN_COLOR, g_color_dialog.tool_top_mode == 0 ? BST_CHECKED : BST_UNCHECKED);
  enable_window(get_dlg_item(dialog, g_color_control_ids[kToolTopIndex].button), g_color_dialog.tool_top_mode == 1);
}

}  // namespace

void register_color_dialog_template() {
  // Both objects are static so that the registered pointer, and the control array it refers to,
  // stay valid after this function returns. The controls must come first because the template
  // takes their address and count.
  static const std::vector<DialogControlTemplate> controls = build_controls();
  static const DialogTemplate t = {IDD_COLOR_SETTINGS, 0, 0, 300, 242, "色の設定", "Setting of Color",
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_TOPMOST,
                                   controls.data(), controls.size()};
  register_dialog_template(&t);
}

int64_t color_settings_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      // Must run before the swatches and check box are filled, as they read the state it prepares.
      color_dialog_init();
      for (int32_t i = 0; i < COLOR_COUNT; ++i) show_swatch(dialog, i);
      show_tool_top_mode(dialog);
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      const int32_t i = color_index_of_control(get_dlg_ctrl_id(reinterpret_cast<WindowHandle>(lparam)));
      // The added 1 keeps black apart from "no colour": black, value 0, returns 1, while a control
      // that is no swatch returns 0.
      return i < 0 ? 0 : static_cast<int64_t>(color_at(g_pending_colors, i)) + 1;
    }
    case WM_COMMAND: {
      const int32_t id = static_cast<int32_t>(loword(wparam));
      if (id == IDOK) {
        color_dialog_ok();
        end_dialog(dialog, 1);
        return 1;
      }
      if (id == IDCANCEL) {
        // Ends with 0 and skips color_dialog_ok, so the pending edits are not applied.
        end_dialog(dialog, 0);
        return 1;
      }
      if (id == IDC_TOOL_TOP_PEN_COLOR) {
        color_dialog_toggle_tool_top_mode();
        show_tool_top_mode(dialog);
        return 1;
      }
      const int32_t i = color_index_of_control(id);
      if (i < 0) return 0;
      // The chooser works on a copy, so cancelling it leaves the pending colour as it was.
      COLORREF c = color_at(g_pending_colors, i);
      COLORREF* custom = g_color_chooser_hooks.custom_colors ? g_color_chooser_hooks.custom_colors() : nullptr;
      // Stand-by palette of 16 whites for when the shell supplies none; custom colours put in it
      // are lost when this message is done.
      COLORREF scratch[16];
      if (!custom) {
        for (COLORREF& s : scratch) s = make_rgb(255, 255, 255);
        custom = scratch;
      }
      if (g_color_chooser_hooks.choose_color && g_color_chooser_hooks.choose_color(dialog, &c, custom)) {
        color_at(g_pending_colors, i) = c;
        show_swatch(dialog, i);
        invalidate_rect(dialog, nullptr, true);
      }
      return 1;
    }
    default:
      return 0;
  }
}
