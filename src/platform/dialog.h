// Dialog templates and the dialog manager. A template is data (resources/);
// each control is a child window whose whole state (text, check, enabled,
// visible, range and position, tabs, colour) lives in the model, so dialog
// procedures run and are tested without a display. The scripted driver
// below is what a test uses to fill fields and press buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

enum class ControlKind : uint8_t {
  Static,        // text label (SS_* alignment, SS_NOTIFY clicks)
  Edit,          // single-line edit (ES_READONLY)
  PushButton,    // BS_DEFPUSHBUTTON marks the default
  RadioButton,   // BS_AUTORADIOBUTTON checks itself and unchecks its group
  CheckBox,      // BS_AUTOCHECKBOX toggles itself
  GroupBox,
  TabControl,
  UpDown,
  ProgressBar,
  ColourSwatch,  // a notifying static painted with a colour
  Etched,        // separator line
  Custom,        // a client area painted by the dialog procedure
};

// Control and dialog styles (our own bits, above the WS_* bits so that both
// fit in one word).
constexpr uint32_t SS_LEFT = 0x0;
constexpr uint32_t SS_CENTER = 0x10000;
constexpr uint32_t SS_RIGHT = 0x20000;
constexpr uint32_t SS_NOTIFY = 0x40000;
constexpr uint32_t ES_READONLY = 0x80000;
constexpr uint32_t ES_NUMBER = 0x100000;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x200000;
constexpr uint32_t BS_AUTO = 0x400000;        // auto check box / auto radio button
constexpr uint32_t PBS_SMOOTH = 0x800000;
constexpr uint32_t CS_HIDDEN = 0x1000000;     // a control built hidden
constexpr uint32_t DS_MODALFRAME = 0x2000000;
constexpr uint32_t DS_NOTITLE = 0x4000000;    // no caption at all

struct DialogControlTemplate {
  ControlKind kind;
  int id;               // -1 for a label without an id
  int x, y, width, height;  // dialog units
  const char* text_ja;
  const char* text_en;  // null: the Japanese text
  uint32_t style;       // control styles plus WS_GROUP, WS_TABSTOP, WS_DISABLED
};

struct DialogTemplate {
  int id;
  int x, y, width, height;  // dialog units
  const char* title_ja;
  const char* title_en;
  uint32_t style;           // WS_* and DS_*
  uint32_t ex_style;        // WS_EX_TOPMOST ...
  const DialogControlTemplate* controls;
  size_t control_count;
};

// resources/: the template of an id, null when unknown.
const DialogTemplate* find_dialog_template(int id);

// Dialog units to pixels (headless base units 6 x 12: 4 units across a
// character, 8 down).
Rect dialog_units_to_pixels(int x, int y, int width, int height);

// Dialogs are built in the language of g_language_english (message file).
// Templates of other modules are registered at start-up (or by a test);
// a registered id replaces a built-in one.
void register_dialog_template(const DialogTemplate* dialog_template);

// Modeless: built hidden unless the template has WS_VISIBLE, WM_INITDIALOG
// sent (lparam: param); the focus goes to the first tab stop when the
// procedure returns non-zero. Null when the template is unknown.
WindowHandle create_dialog(int template_id, WindowHandle owner, DialogProc proc, LParam param);
// Modal: builds the dialog, sends WM_INITDIALOG, runs a modal loop until
// end_dialog and returns its result; -1 when the template is unknown.
int64_t dialog_box(int template_id, WindowHandle owner, DialogProc proc, LParam param);
// Ends a dialog with a result and hides it; a modal loop then returns it,
// a modeless dialog stays until destroy_window.
int end_dialog(WindowHandle dialog, int64_t result);
bool is_dialog(WindowHandle window);
// The template id a dialog was built from; 0 for other windows.
int dialog_template_of(WindowHandle dialog);

WindowHandle get_dlg_item(WindowHandle dialog, int id);
int set_dlg_item_text(WindowHandle dialog, int id, const char* text);
std::string get_dlg_item_text(WindowHandle dialog, int id);
int set_dlg_item_int(WindowHandle dialog, int id, int value, bool is_signed);
// Reads a whole decimal integer; `ok` false for anything else.
int get_dlg_item_int(WindowHandle dialog, int id, bool* ok, bool is_signed);
enum : uint32_t { BST_UNCHECKED = 0, BST_CHECKED = 1 };
int check_dlg_button(WindowHandle dialog, int id, uint32_t check);
uint32_t is_dlg_button_checked(WindowHandle dialog, int id);
// Checks `id` and unchecks the other radio buttons from `first` to `last`.
int check_radio_button(WindowHandle dialog, int first, int last, int id);
LResult send_dlg_item_message(WindowHandle dialog, int id, uint32_t message, WParam wparam, LParam lparam);

// Control messages (send to the control window or with send_dlg_item_message).
enum : uint32_t {
  BM_GETCHECK = WM_USER + 0x100,
  BM_SETCHECK,
  BM_CLICK,
  PBM_SETRANGE32,   // wparam low, lparam high
  PBM_SETPOS,       // returns the old position
  PBM_GETPOS,
  PBM_SETSTEP,
  PBM_STEPIT,
  PBM_GETRANGE,     // wparam 1: low, 0: high
  TCM_INSERTITEM,   // wparam index, lparam const char* text
  TCM_DELETEALLITEMS,
  TCM_GETITEMCOUNT,
  TCM_GETCURSEL,
  TCM_SETCURSEL,    // no notification, as the common control does
  UDM_SETRANGE32,
  UDM_SETPOS32,
  UDM_GETPOS32,
  STM_SETCOLOUR,    // colour swatch: wparam 0x00BBGGRR
  STM_GETCOLOUR,
  EM_SETREADONLY,
  EM_LIMITTEXT,
};
// WM_NOTIFY codes.
enum : uint32_t { TCN_SELCHANGE = 0xFDD9, TCN_SELCHANGING = 0xFDD8, UDN_DELTAPOS = 0xFD2E };
struct NotifyUpDown {
  NotifyHeader header;
  int pos = 0;
  int delta = 0;
};

// Keyboard handling of a dialog for a message taken by a loop: Enter sends
// the default button's command, Escape IDCANCEL, Tab moves the focus to
// the next (Shift: previous) tab stop. True when the message was used.
bool is_dialog_message(WindowHandle dialog, const Msg* msg);

// The colour a static or swatch is painted with: the brush its dialog
// returns for WM_CTLCOLORSTATIC (result colour + 1), else the swatch's own
// colour. False for a plain static without a brush.
bool static_colour(WindowHandle control, uint32_t* colour);

// The whole state of one control, kept in the model.
struct ControlState {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;
  uint32_t style = 0;
  uint32_t check = BST_UNCHECKED;
  int range_low = 0, range_high = 100, pos = 0, step = 10;  // progress bar, up-down
  std::vector<std::string> tabs;
  int current_tab = -1;
  uint32_t colour = 0;  // swatch colour, 0x00BBGGRR
  size_t text_limit = 0;  // 0: none
  int set_pos_count = 0;  // progress bar: positions set since creation (repaints)
};
// The state of a control window; null for a window that is not a control.
ControlState* control_state(WindowHandle control);
const ControlState* control_state(WindowHandle dialog, int id);

// ---------------------------------------------------------------- the scripted driver
// A test installs a script; every modal dialog_box runs it once after
// WM_INITDIALOG, inside the modal loop. When the script leaves the dialog
// open, the loop dispatches what is due and then gives the default answer:
// Enter (the default push button, IDOK), then Escape (IDCANCEL), then ends
// the dialog with 0.
class DialogDriver {
 public:
  explicit DialogDriver(WindowHandle dialog) : dialog_(dialog) {}
  WindowHandle dialog() const { return dialog_; }
  int template_id() const;
  // Types into an edit: sets the text and notifies EN_CHANGE.
  void set_text(int id, const std::string& text);
  // Moves the focus away from an edit: EN_KILLFOCUS.
  void leave(int id);
  std::string text(int id) const;
  // Clicks a button, radio, check box or notifying static as a user would:
  // auto styles change their check state first, then BN_CLICKED.
  void click(int id);
  bool checked(int id) const;
  bool enabled(int id) const;
  bool visible(int id) const;
  // Selects a tab and notifies TCN_SELCHANGE.
  void select_tab(int id, int index);
  // One up-down step (+1 up, -1 down): UDN_DELTAPOS then WM_VSCROLL.
  void spin(int id, int delta);
  // Enter and Escape: IDOK and IDCANCEL as WM_COMMAND.
  void press_ok();
  void press_cancel();
  // Dispatches what is due now (posted messages, paint, due timers).
  void pump();
  bool ended() const;
  int64_t result() const;

 private:
  WindowHandle dialog_;
};
using DialogScript = std::function<void(DialogDriver&)>;
// A script per template id, or for every template with id 0. Null removes.
void set_dialog_script(int template_id, DialogScript script);
void clear_dialog_scripts();
// Every modal dialog that ran, with its result (tests).
struct DialogRecord {
  int template_id;
  WindowHandle owner;
  int64_t result;
};
const std::vector<DialogRecord>& dialog_log();
void clear_dialog_log();
