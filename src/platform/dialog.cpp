/*
 * Builds dialog windows from templates and drives them by messages, with or without a display
 * backend. build_dialog creates a hidden popup and its child controls; init_dialog then lets the
 * dialog procedure fill them before anything is shown. Control messages change the ControlState
 * held by the child window, and user-like actions go up to the parent as WM_COMMAND, where
 * dialog_window_proc offers them to the procedure first. A modal run passes through an optional
 * script, the backend's message loop and a fallback sequence of default answers, until end_dialog
 * marks the shared outcome. Templates, scripts, outcomes and the log live in one registry shared
 * by these functions.
 */
#include "platform/dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/program_state.h"
#include "platform/message_box.h"
#include "platform/window_internal.h"

// Built-in templates of resources/.
const DialogTemplate* find_builtin_dialog_template(int id);

namespace {

const char* kDialogClass = "VoxmilDialog";
const char* kControlClass = "VoxmilControl";

// Kept apart from the window because the result must still be readable after the procedure has
// destroyed the dialog. dialog_box holds its own shared reference, so clearing the registry in the
// middle of a run does not free it.
struct DialogOutcome {
  int ended = 0;  // read by the modal passes
  int64_t result = 0;
};

struct Registry {
  // Holds bare pointers, so a registered template must stay alive as long as it can be looked up.
  std::map<int, const DialogTemplate*> templates;
  std::map<int, DialogScript> scripts;
  std::vector<DialogRecord> log;
  std::map<WindowHandle, std::shared_ptr<DialogOutcome>> outcomes;
};

// The registry is constructed on first use, so a template can be registered during another
// module's static initialisation.
Registry& reg() {
  static Registry r;
  return r;
}

// Null for a dead window and also for a live one without control data, such as the dialog itself.
// Callers rely on this single test instead of checking both.
ControlState* state_of(WindowHandle w) { return is_window(w) && w->control ? w->control.get() : nullptr; }

// The parent has handled the command by the time this returns, so its procedure may already have
// changed or destroyed the control. Callers therefore do this last.
void notify_parent(WindowHandle control, uint32_t code) {
  WindowHandle parent = get_parent(control);
  if (!parent) return;
  send_message(parent, WM_COMMAND, make_wparam(static_cast<uint32_t>(get_dlg_ctrl_id(control)), code),
               static_cast<LParam>(reinterpret_cast<intptr_t>(control)));
}

bool is_button_kind(ControlKind k) {
  return k == ControlKind::PushButton || k == ControlKind::RadioButton || k == ControlKind::CheckBox;
}

// The radio buttons of the group `control` belongs to: from the last
// WS_GROUP control at or before it up to the next WS_GROUP control.
std::vector<WindowHandle> radio_group(WindowHandle control) {
  std::vector<WindowHandle> out;
  WindowHandle parent = get_parent(control);
  if (!parent) return out;
  const auto& kids = parent->children;
  auto pos = std::find(kids.begin(), kids.end(), control);
  if (pos == kids.end()) return out;
  // With children A (WS_GROUP), B, C, D (WS_GROUP), a click on C walks back to A and the loop
  // below stops at D, giving the radio buttons among A, B and C. Without a WS_GROUP control before
  // it, the group starts at the first child.
  auto first = pos;
  while (first != kids.begin() && !((*first)->style & WS_GROUP)) --first;
  for (auto it = first; it != kids.end(); ++it) {
    if (it != first && ((*it)->style & WS_GROUP)) break;
    ControlState* s = state_of(*it);
    if (s && s->kind == ControlKind::RadioButton) out.push_back(*it);
  }
  return out;
}

// A disabled control ignores the click. The check state changes before BN_CLICKED goes out, so a
// handler that reads the button sees the new value.
void click_control(WindowHandle control) {
  ControlState* s = state_of(control);
  if (!s || !is_window_enabled(control)) return;
  if (s->style & BS_AUTO) {
    if (s->kind == ControlKind::CheckBox) {
      s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    } else if (s->kind == ControlKind::RadioButton) {
      // radio_group returns only windows that have control state, so the pointer needs no test
      // here.
      for (WindowHandle r : radio_group(control)) state_of(r)->check = (r == control) ? BST_CHECKED : BST_UNCHECKED;
    }
  }
  bool notifies = is_button_kind(s->kind) ||
                  ((s->kind == ControlKind::Static || s->kind == ControlKind::ColourSwatch) && (s->style & SS_NOTIFY));
  if (notifies) notify_parent(control, BN_CLICKED);
}

LResult control_proc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  ControlState* s = state_of(w);
  // Messages sent while create_window is still running arrive before build_dialog attaches the
  // state, and take this path.
  if (!s) return def_window_proc(w, message, wp, lp);
  switch (message) {
    case WM_SETTEXT: {
      std::string text = lp ? reinterpret_cast<const char*>(lp) : "";
      // The limit counts bytes and applies to edits only: with a limit of 3, "12345" is stored as
      // "123". Zero means no limit.
      if (s->kind == ControlKind::Edit && s->text_limit && text.size() > s->text_limit) text.resize(s->text_limit);
      s->text = text;
      def_window_proc(w, WM_SETTEXT, 0, static_cast<LParam>(reinterpret_cast<intptr_t>(s->text.c_str())));
      // Text set by the program notifies as well, not just typing. A handler that sends WM_SETTEXT
      // to the same edit is therefore called again and needs its own stop condition.
      if (s->kind == ControlKind::Edit) notify_parent(w, EN_CHANGE);
      return 1;
    }
    case WM_SETFOCUS:
      if (s->kind == ControlKind::Edit) notify_parent(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (s->kind == ControlKind::Edit) notify_parent(w, EN_KILLFOCUS);
      return 0;
    case BM_GETCHECK:
      return s->check;
    case BM_SETCHECK:
      s->check = static_cast<uint32_t>(wp) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
      return 0;
    case BM_CLICK:
      click_control(w);
      return 0;
    case PBM_SETRANGE32: {
      LResult old = make_lparam(s->range_low, s->range_high);
      s->range_low = static_cast<int>(wp);
      s->range_high = static_cast<int>(lp);
      return old;
    }
    case PBM_GETRANGE:
      return wp ? s->range_low : s->range_high;
    case PBM_SETPOS: {
      int old = s->pos;
      // std::clamp requires ordered bounds, so the upper one is raised to range_low when the range
      // is reversed. In a range of 0 to 100, a request for 120 gives 100; asking again changes
      // nothing and so causes no repaint and no count.
      s->pos = std::clamp(static_cast<int>(static_cast<int64_t>(wp)), s->range_low, std::max(s->range_low, s->range_high));
      if (s->pos != old) {
        // The bar repaints before the call returns.
        ++s->set_pos_count;
        invalidate_rect(w, nullptr, false);
        update_window(w);
      }
      return old;
    }
    case PBM_GETPOS:
      return s->pos;
    case PBM_SETSTEP: {
      int old = s->step;
      s->step = static_cast<int>(static_cast<int64_t>(wp));
      return old;
    }
    case PBM_STEPIT:
      // Going through PBM_SETPOS keeps the clamping and repainting in one place: from 95 with a
      // step of 10 the bar stops at 100.
      return send_message(w, PBM_SETPOS, static_cast<WParam>(s->pos + s->step), 0);
    case TCM_INSERTITEM: {
      // An index past the end appends, so the value returned can be smaller than the one asked
      // for.
      size_t index = std::min<size_t>(static_cast<size_t>(wp), s->tabs.size());
      s->tabs.insert(s->tabs.begin() + static_cast<ptrdiff_t>(index), lp ? reinterpret_cast<const char*>(lp) : "");
      // The first tab inserted becomes the current one. Later, an insertion at or before the
      // current tab moves the index along, so the same tab stays selected: with A and B and B
      // current (1), inserting at 0 makes the index 2.
      if (s->current_tab < 0) s->current_tab = 0;
      else if (static_cast<int>(index) <= s->current_tab && s->tabs.size() > 1) ++s->current_tab;
      return static_cast<LResult>(index);
    }
    case TCM_DELETEALLITEMS:
      s->tabs.clear();
      s->current_tab = -1;
      return 1;
    case TCM_GETITEMCOUNT:
      return static_cast<LResult>(s->tabs.size());
    case TCM_GETCURSEL:
      return s->current_tab;
    case TCM_SETCURSEL: {
      int old = s->current_tab;
      int index = static_cast<int>(static_cast<int64_t>(wp));
      // An index out of range leaves the selection alone. The result -1 also comes back after a
      // successful change when no tab was selected before.
      if (index < 0 || static_cast<size_t>(index) >= s->tabs.size()) return -1;
      s->current_tab = index;
      return old;
    }
    case UDM_SETRANGE32:
      s->range_low = static_cast<int>(static_cast<int64_t>(wp));
      s->range_high = static_cast<int>(lp);
      return 0;
    case UDM_SETPOS32: {
      int old = s->pos;
      // An up-down range may run from high to low, as the initial 100 to 0 does, so the bounds are
      // sorted before clamping: 150 then becomes 100.
      int lo = std::min(s->range_low, s->range_high), hi = std::max(s->range_low, s->range_high);
      s->pos = std::clamp(static_cast<int>(lp), lo, hi);
      return old;
    }
    case UDM_GETPOS32:
      return s->pos;
    case STM_SETCOLOUR:
      s->colour = static_cast<uint32_t>(wp);
      invalidate_rect(w, nullptr, false);
      return 0;
    case STM_GETCOLOUR:
      return s->colour;
    case EM_SETREADONLY:
      if (wp) s->style |= ES_READONLY;
      else s->style &= ~ES_READONLY;
      return 1;
    case EM_LIMITTEXT:
      s->text_limit = static_cast<size_t>(wp);
      return 0;
    default:
      return def_window_proc(w, message, wp, lp);
  }
}

// The dialog procedure sees each message first, and a non-zero answer from it is final. Zero means
// not handled and leads to the defaults below.
LResult dialog_window_proc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  DialogData* d = w->dialog.get();
  if (d && d->proc) {
    int64_t r = d->proc(w, message, wp, lp);
    if (r != 0) return r;
    // The procedure may have destroyed the window, in which case no default handling may touch it.
    if (!is_window(w)) return 0;
  }
  switch (message) {
    case WM_CLOSE:
      // A dialog closes through its Cancel command, as its procedure decides.
      send_message(w, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
      return 0;
    default:
      return def_window_proc(w, message, wp, lp);
  }
}

void register_classes() {
  register_class(WindowClass{kDialogClass, dialog_window_proc, 0, 0});
  register_class(WindowClass{kControlClass, control_proc, 0, 0});
}

// The first push button in child order with BS_DEFPUSHBUTTON wins. IDOK is returned even if no
// control has that id, so the procedure still receives a command for Enter.
int default_button_id(WindowHandle dialog) {
  for (WindowHandle c : get_children(dialog)) {
    ControlState* s = state_of(c);
    if (s && s->kind == ControlKind::PushButton && (s->style & BS_DEFPUSHBUTTON)) return s->id;
  }
  return IDOK;
}

// Tests the control's own WS_VISIBLE bit, which is why it finds a control while the dialog around
// it is still hidden.
WindowHandle first_tab_stop(WindowHandle dialog) {
  for (WindowHandle c : get_children(dialog))
    if ((get_window_style(c) & (WS_TABSTOP | WS_VISIBLE)) == (WS_TABSTOP | WS_VISIBLE) && is_window_enabled(c)) return c;
  return nullptr;
}

// Builds the dialog and its controls, hidden; WM_INITDIALOG is the caller's.
WindowHandle build_dialog(const DialogTemplate* t, WindowHandle owner, DialogProc proc, bool modal) {
  register_classes();
  bool english = g_language_english != 0;
  // WS_VISIBLE is removed so that the procedure can fill the controls in WM_INITDIALOG before the
  // dialog appears. Callers show it afterwards.
  uint32_t style = WS_POPUP | (t->style & ~WS_VISIBLE & ~WS_CHILD);
  if (!(t->style & DS_NOTITLE)) style |= WS_CAPTION;
  Rect r = dialog_units_to_pixels(t->x, t->y, t->width, t->height);
  // The template position is relative to the owner's client area, or to the screen origin when
  // there is no owner.
  Point origin = owner ? client_to_screen(owner, Point{0, 0}) : Point{0, 0};
  const char* title = (english && t->title_en) ? t->title_en : (t->title_ja ? t->title_ja : "");
  // The template gives the client size; the frame comes on top of it.
  FrameMetrics f = get_frame_metrics();
  // For example, with a border of 4 and a caption of 20, a client area of 300 x 150 needs a window
  // of 308 x 178. Without a caption nothing is added.
  int extra_w = (style & WS_CAPTION) ? 2 * f.border : 0;
  int extra_h = (style & WS_CAPTION) ? 2 * f.border + f.caption : 0;
  WindowHandle w = create_window(kDialogClass, title, style, origin.x + r.left, origin.y + r.top, r.width() + extra_w,
                                 r.height() + extra_h, owner, nullptr, nullptr, t->ex_style);
  if (!w) return nullptr;
  auto data = std::make_unique<DialogData>();
  data->template_id = t->id;
  data->proc = proc;
  data->modal = modal;
  w->dialog = std::move(data);
  // Must exist before WM_INITDIALOG is sent, since the procedure may call end_dialog from there.
  reg().outcomes[w] = std::make_shared<DialogOutcome>();
  for (size_t i = 0; i < t->control_count; ++i) {
    const DialogControlTemplate& c = t->controls[i];
    Rect cr = dialog_units_to_pixels(c.x, c.y, c.width, c.height);
    const char* text = (english && c.text_en) ? c.text_en : (c.text_ja ? c.text_ja : "");
    uint32_t cstyle = WS_CHILD | (c.style & ~(WS_VISIBLE | WS_POPUP));
    if (!(c.style & CS_HIDDEN)) cstyle |= WS_VISIBLE;
    WindowHandle k = create_window(kControlClass, text, cstyle, cr.left, cr.top, cr.width(), cr.height(), w,
                                   reinterpret_cast<MenuHandle>(static_cast<intptr_t>(c.id)), nullptr);
    // A control that could not be created is skipped and the dialog is built without it;
    // get_dlg_item then finds nothing for its id.
    if (!k) continue;
    auto st = std::make_unique<ControlState>();
    st->kind = c.kind;
    st->id = c.id;
    // Written straight into the state, so the initial text of an edit sends no EN_CHANGE.
    st->text = text;
    st->style = c.style;
    if (c.kind == ControlKind::UpDown) st->range_low = 100, st->range_high = 0;  // the common control's default
    k->control = std::move(st);
  }
  return w;
}

std::shared_ptr<DialogOutcome> outcome_of(WindowHandle w) {
  auto it = reg().outcomes.find(w);
  return it == reg().outcomes.end() ? nullptr : it->second;
}

// The procedure returns zero to keep a focus it has set itself. It may also destroy the dialog or
// the control, so both are checked again before the focus moves.
void init_dialog(WindowHandle w, LParam param) {
  WindowHandle focus = first_tab_stop(w);
  LResult r = send_message(w, WM_INITDIALOG, reinterpret_cast<WParam>(focus), param);
  if (r && is_window(w) && focus && is_window(focus)) set_focus(focus);
}

}  // namespace

// Registered templates survive the reset; scripts, log and outcomes do not.
void reset_dialogs_internal() {
  reg().scripts.clear();
  reg().log.clear();
  reg().outcomes.clear();
}

void register_dialog_template(const DialogTemplate* t) {
  if (t) reg().templates[t->id] = t;
}

// Registered templates are searched before the built-in ones, which is what lets a registration
// override an id.
const DialogTemplate* find_dialog_template(int id) {
  auto it = reg().templates.find(id);
  if (it != reg().templates.end()) return it->second;
  return find_builtin_dialog_template(id);
}

// Size is converted separately from position, so controls of equal width in units stay equal in
// pixels wherever they stand. Division truncates: x 1 and width 1 give left 1 and right 2, while
// converting the sum 2 would give 3.
Rect dialog_units_to_pixels(int x, int y, int width, int height) {
  auto px = [](int v) { return v * 6 / 4; };
  auto py = [](int v) { return v * 12 / 8; };
  return Rect{px(x), py(y), px(x) + px(width), py(y) + py(height)};
}

WindowHandle create_dialog(int template_id, WindowHandle owner, DialogProc proc, LParam param) {
  const DialogTemplate* t = find_dialog_template(template_id);
  if (!t) return nullptr;
  WindowHandle w = build_dialog(t, owner, proc, false);
  if (!w) return nullptr;
  init_dialog(w, param);
  // The procedure may have destroyed the dialog during WM_INITDIALOG; the caller then gets null
  // instead of a dead handle.
  if (is_window(w) && (t->style & WS_VISIBLE)) show_window(w, SW_SHOW);
  return is_window(w) ? w : nullptr;
}

// Order matters here: initialise, show, script, backend loop, default answers, then destroy and
// log. Each stage is skipped once the dialog has ended or its window is gone. -1 also comes back
// when the window could not be created.
int64_t dialog_box(int template_id, WindowHandle owner, DialogProc proc, LParam param) {
  const DialogTemplate* t = find_dialog_template(template_id);
  if (!t) return -1;
  ModalScope scope(owner);
  WindowHandle w = build_dialog(t, owner, proc, true);
  if (!w) return -1;
  // Taken before WM_INITDIALOG, because the dialog may be gone afterwards while its result is
  // still needed.
  std::shared_ptr<DialogOutcome> out = outcome_of(w);
  init_dialog(w, param);
  if (is_window(w) && !out->ended) show_window(w, SW_SHOW);
  auto open = [&] { return is_window(w) && !out->ended; };
  if (open()) {
    auto& scripts = reg().scripts;
    auto it = scripts.find(template_id);
    // A script for this template takes precedence over the general one stored under id 0.
    if (it == scripts.end()) it = scripts.find(0);
    if (it != scripts.end() && it->second) {
      DialogScript script = it->second;  // the script may replace itself
      DialogDriver driver(w);
      script(driver);
    }
  }
  if (WindowBackend* backend = get_window_backend(); backend && open()) {
    Msg m;
    while (open()) {
      int r = get_message(&m, nullptr, 0, 0);
      if (r == 0) {
        // The quit request is posted again so that the outer message loop sees it too. The dialog
        // is still open at this point and is closed by the default answers below.
        post_quit_message(static_cast<int>(static_cast<int64_t>(m.wparam)));
        break;
      }
      if (r < 0) break;
      // Enter, Escape and Tab are used up here, before translation, so the focused control never
      // receives them as key messages.
      if (is_dialog_message(w, &m)) continue;
      translate_message(&m);
      dispatch_message(&m);
    }
  }
  // Headless: what is due is dispatched, then the default answer.
  for (int step = 0; open() && step < 4; ++step) {
    if (!run_modal_pass(&out->ended)) break;
    if (!open()) break;
    if (step == 0) send_message(w, WM_COMMAND, make_wparam(static_cast<uint32_t>(default_button_id(w)), BN_CLICKED), 0);
    else if (step == 1) send_message(w, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0);
    else if (step == 2) end_dialog(w, 0);
  }
  // A dialog destroyed without end_dialog, or left open when the loop stopped, counts as 0.
  int64_t result = out->ended ? out->result : 0;
  if (is_window(w)) destroy_window(w);
  reg().outcomes.erase(w);
  // Logged on closing, so a dialog opened from within another one appears before it in the log.
  reg().log.push_back(DialogRecord{template_id, owner, result});
  return result;
}

// Only marks and hides the dialog. The window stays valid, so the procedure that called this can
// go on using its controls until it returns. A second call replaces the result.
int end_dialog(WindowHandle dialog, int64_t result) {
  if (!is_dialog(dialog)) return 0;
  auto out = outcome_of(dialog);
  if (out) {
    out->ended = 1;
    out->result = result;
  }
  dialog->dialog->ended = true;
  dialog->dialog->result = result;
  show_window(dialog, SW_HIDE);
  return 1;
}

bool is_dialog(WindowHandle w) { return is_window(w) && w->dialog != nullptr; }
int dialog_template_of(WindowHandle w) { return is_dialog(w) ? w->dialog->template_id : 0; }

// Looks at direct children only and returns the first match, so with duplicate ids the earlier
// control in child order is used.
WindowHandle get_dlg_item(WindowHandle dialog, int id) {
  for (WindowHandle c : get_children(dialog))
    if (c->control && c->id == id) return c;
  return nullptr;
}

int set_dlg_item_text(WindowHandle dialog, int id, const char* text) {
  WindowHandle c = get_dlg_item(dialog, id);
  return c ? set_window_text(c, text) : 0;
}

std::string get_dlg_item_text(WindowHandle dialog, int id) { return get_window_text(get_dlg_item(dialog, id)); }

int set_dlg_item_int(WindowHandle dialog, int id, int value, bool is_signed) {
  // The unsigned form writes -1 as 4294967295.
  std::string text = is_signed ? std::to_string(value) : std::to_string(static_cast<unsigned>(value));
  return set_dlg_item_text(dialog, id, text.c_str());
}

// Spaces around the number are accepted: " 42 " gives 42, while "42a", an empty text or, when
// unsigned, "-5" give 0 with ok false. Since 0 is also a valid value, callers need ok to tell the
// cases apart.
int get_dlg_item_int(WindowHandle dialog, int id, bool* ok, bool is_signed) {
  if (ok) *ok = false;
  WindowHandle c = get_dlg_item(dialog, id);
  if (!c) return 0;
  std::string text = get_window_text(c);
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  if (!*p || (!is_signed && *p == '-')) return 0;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  long v = std::strtol(p, &end, 10);
  while (end && *end == ' ') ++end;
  // end equal to p means no digits were read. The INT32 comparison is needed where long has 64
  // bits and strtol accepts values too large for int.
  if (end == p || (end && *end) || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
  if (ok) *ok = true;
  return static_cast<int>(v);
}

int check_dlg_button(WindowHandle dialog, int id, uint32_t check) {
  WindowHandle c = get_dlg_item(dialog, id);
  if (!c) return 0;
  send_message(c, BM_SETCHECK, check, 0);
  return 1;
}

uint32_t is_dlg_button_checked(WindowHandle dialog, int id) {
  const ControlState* s = control_state(dialog, id);
  return s ? s->check : BST_UNCHECKED;
}

// Works on the id range and ignores WS_GROUP. Ids in the range without a control are skipped, and
// no BN_CLICKED is sent.
int check_radio_button(WindowHandle dialog, int first, int last, int id) {
  for (int i = first; i <= last; ++i)
    if (WindowHandle c = get_dlg_item(dialog, i)) send_message(c, BM_SETCHECK, i == id ? BST_CHECKED : BST_UNCHECKED, 0);
  return 1;
}

LResult send_dlg_item_message(WindowHandle dialog, int id, uint32_t message, WParam wp, LParam lp) {
  WindowHandle c = get_dlg_item(dialog, id);
  return c ? send_message(c, message, wp, lp) : 0;
}

bool is_dialog_message(WindowHandle dialog, const Msg* msg) {
  if (!is_dialog(dialog) || !msg || msg->message != WM_KEYDOWN) return false;
  // Keys for other windows are left to the caller's loop, which may be serving several windows.
  if (msg->window != dialog && !(msg->window && get_top_level(msg->window) == dialog)) return false;
  switch (static_cast<int>(msg->wparam)) {
    case VK_RETURN:
      send_message(dialog, WM_COMMAND, make_wparam(static_cast<uint32_t>(default_button_id(dialog)), BN_CLICKED), 0);
      return true;
    case VK_ESCAPE:
      send_message(dialog, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0);
      return true;
    case VK_TAB: {
      std::vector<WindowHandle> stops;
      for (WindowHandle c : get_children(dialog))
        if ((get_window_style(c) & (WS_TABSTOP | WS_VISIBLE)) == (WS_TABSTOP | WS_VISIBLE) && is_window_enabled(c))
          stops.push_back(c);
      // Tab is used up even when there is nowhere to move the focus.
      if (stops.empty()) return true;
      auto at = std::find(stops.begin(), stops.end(), get_focus());
      size_t i = at == stops.end() ? 0 : static_cast<size_t>(at - stops.begin());
      bool back = get_key_state(VK_SHIFT) < 0;
      // The size is added before subtracting 1 because size_t cannot go below zero: with three
      // stops, Shift+Tab from index 0 gives (0 + 2) % 3 = 2. If the focus is on none of the stops,
      // both directions go to the first.
      size_t next = at == stops.end() ? 0 : (back ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size());
      set_focus(stops[next]);
      return true;
    }
    default:
      return false;
  }
}

bool static_colour(WindowHandle control, uint32_t* colour) {
  ControlState* s = state_of(control);
  if (!s) return false;
  LResult brush = send_message(get_parent(control), WM_CTLCOLORSTATIC, 0,
                               static_cast<LParam>(reinterpret_cast<intptr_t>(control)));
  // The offset of 1 keeps black apart from no brush: black (0) arrives as 1, while 0 means the
  // procedure gave no colour.
  if (brush > 0) {
    if (colour) *colour = static_cast<uint32_t>(brush - 1);
    return true;
  }
  if (s->kind != ControlKind::ColourSwatch) return false;
  if (colour) *colour = s->colour;
  return true;
}

ControlState* control_state(WindowHandle control) { return state_of(control); }
const ControlState* control_state(WindowHandle dialog, int id) { return state_of(get_dlg_item(dialog, id)); }

// ---------------------------------------------------------------- the scripted driver
int DialogDriver::template_id() const { return dialog_template_of(dialog_); }

void DialogDriver::set_text(int id, const std::string& text) { set_dlg_item_text(dialog_, id, text.c_str()); }

// The edit receives the focus first if it lacks it, since it can only lose a focus it has. The
// focus then goes to the dialog window itself.
void DialogDriver::leave(int id) {
  WindowHandle c = get_dlg_item(dialog_, id);
  if (!c) return;
  if (get_focus() != c) set_focus(c);
  set_focus(dialog_);
}

std::string DialogDriver::text(int id) const { return get_dlg_item_text(dialog_, id); }

void DialogDriver::click(int id) {
  WindowHandle c = get_dlg_item(dialog_, id);
  if (c) send_message(c, BM_CLICK, 0, 0);
}

bool DialogDriver::checked(int id) const { return is_dlg_button_checked(dialog_, id) == BST_CHECKED; }
bool DialogDriver::enabled(int id) const { return is_window_enabled(get_dlg_item(dialog_, id)); }
bool DialogDriver::visible(int id) const { return is_window_visible(get_dlg_item(dialog_, id)); }

// Sends the notifications a user's click would cause, which TCM_SETCURSEL does not. An invalid
// index or a control without that tab is ignored.
void DialogDriver::select_tab(int id, int index) {
  WindowHandle c = get_dlg_item(dialog_, id);
  ControlState* s = state_of(c);
  if (!s || index < 0 || static_cast<size_t>(index) >= s->tabs.size()) return;
  NotifyHeader h{c, static_cast<uint32_t>(id), TCN_SELCHANGING};
  if (send_message(dialog_, WM_NOTIFY, static_cast<WParam>(id), static_cast<LParam>(reinterpret_cast<intptr_t>(&h))))
    return;  // the procedure refused the change
  // Set between the two notifications: the TCN_SELCHANGING handler still reads the old tab and the
  // TCN_SELCHANGE handler the new one.
  s->current_tab = index;
  h.code = TCN_SELCHANGE;
  send_message(dialog_, WM_NOTIFY, static_cast<WParam>(id), static_cast<LParam>(reinterpret_cast<intptr_t>(&h)));
}

// The procedure receives a pointer to n, so it can change the delta before it is applied, or
// return non-zero to cancel the step.
void DialogDriver::spin(int id, int delta) {
  WindowHandle c = get_dlg_item(dialog_, id);
  ControlState* s = state_of(c);
  if (!s || !is_window_enabled(c)) return;
  NotifyUpDown n;
  n.header = NotifyHeader{c, static_cast<uint32_t>(id), UDN_DELTAPOS};
  n.pos = s->pos;
  n.delta = delta;
  if (send_message(dialog_, WM_NOTIFY, static_cast<WParam>(id), static_cast<LParam>(reinterpret_cast<intptr_t>(&n))))
    return;
  if (!is_window(c)) return;
  // The common control counts towards its range's high end on "up".
  int lo = std::min(s->range_low, s->range_high), hi = std::max(s->range_low, s->range_high);
  // With the initial range of 100 to 0, up counts towards 0: from position 5, a delta of 1 gives
  // 4. With a range of 0 to 100 the same delta gives 6.
  int step = s->range_low > s->range_high ? -n.delta : n.delta;
  s->pos = std::clamp(s->pos + step, lo, hi);
  // Sent even when clamping left the position unchanged, for example on a step beyond the end of
  // the range.
  send_message(dialog_, WM_VSCROLL, make_wparam(SB_THUMBPOSITION, static_cast<uint32_t>(s->pos)),
               static_cast<LParam>(reinterpret_cast<intptr_t>(c)));
}

void DialogDriver::press_ok() {
  send_message(dialog_, WM_COMMAND, make_wparam(static_cast<uint32_t>(default_button_id(dialog_)), BN_CLICKED), 0);
}

void DialogDriver::press_cancel() { send_message(dialog_, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0); }

void DialogDriver::pump() {
  auto out = outcome_of(dialog_);
  run_modal_pass(out ? &out->ended : nullptr);
}

// A missing outcome counts as ended, because dialog_box removes the entry when the dialog closes.
bool DialogDriver::ended() const {
  auto out = outcome_of(dialog_);
  return !out || out->ended || !is_window(dialog_);
}

int64_t DialogDriver::result() const {
  auto out = outcome_of(dialog_);
  return out ? out->result : 0;
}

// The script stays installed after it has run and serves later dialogs too, until it is replaced
// or removed.
void set_dialog_script(int template_id, DialogScript script) {
  if (script) reg().scripts[template_id] = std::move(script);
  else reg().scripts.erase(template_id);
}

void clear_dialog_scripts() { reg().scripts.clear(); }
// Refers to the live log, so later dialogs and clear_dialog_log change what the caller sees. Copy
// it to keep a snapshot.
const std::vector<DialogRecord>& dialog_log() { return reg().log; }
void clear_dialog_log() { reg().log.clear(); }
