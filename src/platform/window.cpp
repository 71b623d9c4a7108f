/*
 * Keeps a model of windows, messages, timers, focus and input in one process-wide State, with or
 * without a desktop backend behind it. Messages are posted to a queue or made on demand from flags
 * and timers; take_message() picks one, dispatch_message() passes it on, and call_proc() runs the
 * window's procedure. Any procedure may destroy any window, so code that has called one asks
 * alive() before it touches the window again. Destroyed windows leave the lists at once, but their
 * memory is freed when the outermost call has returned. Changes are reported to the backend when
 * one is set. State takes no lock.
 */
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/window_internal.h"

const WindowHandle HWND_TOP = nullptr;
// Marker values for the after argument of set_window_pos(); they are compared with it and point to
// no window.
const WindowHandle HWND_TOPMOST = reinterpret_cast<WindowHandle>(static_cast<intptr_t>(-1));
const WindowHandle HWND_NOTOPMOST = reinterpret_cast<WindowHandle>(static_cast<intptr_t>(-2));

Window::~Window() = default;

namespace {

// window is null for a timer that belongs to no window, and then proc is set. With proc null the
// tick goes to the window's procedure. next_due is a wrapping millisecond clock value, compared
// through due().
struct Timer {
  Window* window;
  uint64_t id;
  uint32_t period;
  int32_t next_due;
  TimerProc proc;
};

// order and live hold the same windows: live answers whether a handle is valid, order gives a
// stable sequence to walk. Both change together in create_window(), forget_window() and
// reset_window_system().
struct State {
  std::map<std::string, WindowClass> classes;  // upper-case names
  std::vector<Window*> order;                  // live windows in creation order
  std::unordered_set<Window*> live;
  std::vector<Window*> zombies;                // destroyed, freed when no call is running
  int call_depth = 0;
  std::deque<Msg> queue;
  bool quit_pending = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  // Incremented before use, so the first timer without a window gets 0x7F01.
  uint64_t next_thread_timer = 0x7F00;
  Window* focus = nullptr;
  Window* active = nullptr;
  Window* capture = nullptr;
  bool app_foreground = true;
  uint8_t key_down[VK_COUNT] = {};
  // Set by a press and kept after the release, until get_async_key_state() reads it; a short tap
  // between two polls is therefore not lost.
  uint8_t key_pressed[VK_COUNT] = {};
  Point cursor{0, 0};
  bool clipped = false;
  Rect clip{0, 0, 0, 0};
  int cursor_id = 0;
  int modal_depth = 0;
  std::map<std::string, uint32_t> registered;
  // Null when there is no desktop; each use tests it first.
  WindowBackend* backend = nullptr;
  IdleHook idle_hook;
  std::vector<WindowDestroyHook> destroy_hooks;
  Rect screen{0, 0, 1920, 1080};
  FrameMetrics frame;
};

State& st() {
  static State s;
  return s;
}

std::string upper(const char* s) {
  std::string out = s ? s : "";
  // The cast to unsigned char is required: toupper is undefined for negative values, which a plain
  // char above 127 can have.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The set lookup comes before the member access, so a handle whose window has been freed is
// compared as an address and not read.
bool alive(WindowHandle w) { return w && st().live.count(w) != 0 && w->alive; }

// Waits until no procedure is running, since callers further up the stack may still hold the
// pointers. The list is emptied by the swap before the deletes begin.
void free_zombies() {
  State& s = st();
  if (s.call_depth != 0) return;
  std::vector<Window*> z;
  z.swap(s.zombies);
  for (Window* w : z) delete w;
}

// Marks a region in which destroyed windows keep their memory. Scopes nest: with a depth of 3, the
// two inner exits free nothing and the outermost one frees all that were collected.
struct CallScope {
  CallScope() { ++st().call_depth; }
  ~CallScope() {
    --st().call_depth;
    free_zombies();
  }
};

// w must be alive on entry. When this is the outermost call, w may already be freed on return, so
// the caller has to use alive() before reading it.
LResult call_proc(WindowHandle w, uint32_t msg, WParam wp, LParam lp) {
  CallScope scope;
  if (w->proc) return w->proc(w, msg, wp, lp);
  return def_window_proc(w, msg, wp, lp);
}

// A window counts as its own descendant, which lets the filter, focus and capture tests cover the
// window itself and everything inside it.
bool is_descendant(const Window* w, const Window* ancestor) {
  for (const Window* p = w; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// Stricter than is_window_visible(): a minimized window, or one inside a minimized parent, is not
// shown and gets no paint message.
bool shown_on_screen(const Window* w) {
  for (const Window* p = w; p; p = p->parent) {
    if (!p->visible || p->minimized) return false;
  }
  return true;
}

bool in_range(uint32_t message, uint32_t min, uint32_t max) {
  // A range of 0 to 0 means no filter, not message 0 alone.
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// Correct across the wrap of the clock: with at = 2147483647 and now = -2147483648 the difference
// is 1, so the timer is due. The unsigned subtraction avoids signed overflow; the two times must
// lie less than about 24 days apart.
bool due(int32_t now, int32_t at) { return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(at)) >= 0; }

// The one place that takes messages off the queue, in the order of the
// header: posted, quit, paint, timers. `cutoff` limits timers to those due
// by then (a modal pass must end even when a handler outlasts its timer).
bool take_message(Msg* msg, WindowHandle filter, uint32_t min, uint32_t max, uint32_t remove,
                  const int32_t* cutoff, bool timers = true) {
  State& s = st();
  // A filter also admits messages for windows inside the filtered one. Messages posted to no
  // window pass only when there is no filter.
  auto matches = [&](const Window* w) { return !filter || (w && is_descendant(w, filter)); };
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!in_range(it->message, min, max)) continue;
    if (!matches(it->window)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) s.queue.erase(it);
    return true;
  }
  // Quit waits behind the queue, so messages posted before or after post_quit_message() are still
  // handled first. A filtered read does not see it.
  if (s.quit_pending && !filter && in_range(WM_QUIT, min, max)) {
    *msg = Msg{nullptr, WM_QUIT, static_cast<WParam>(static_cast<int64_t>(s.quit_code)), 0,
               static_cast<uint32_t>(platform_clock_ms())};
    if (remove & PM_REMOVE) s.quit_pending = false;
    return true;
  }
  if (in_range(WM_PAINT, min, max)) {
    for (Window* w : s.order) {
      // Paint is made from has_update and not stored, so PM_REMOVE does not use it up. The same
      // window is returned again until begin_paint(), validate_rect() or the dispatch clears the
      // flag.
      if (!w->alive || !w->has_update || !matches(w) || !shown_on_screen(w)) continue;
      *msg = Msg{w, WM_PAINT, 0, 0, static_cast<uint32_t>(platform_clock_ms())};
      return true;
    }
  }
  if (timers && in_range(WM_TIMER, min, max)) {
    int32_t now = platform_clock_ms();
    // With a cutoff of 1000, a timer due at 1005 is left alone even if the clock already shows
    // 1010.
    int32_t limit = cutoff ? *cutoff : now;
    Timer* best = nullptr;
    for (Timer& t : s.timers) {
      if (!matches(t.window) || !due(limit, t.next_due)) continue;
      // The timer that has been due longest goes first; on a tie the one set earlier stays.
      if (!best || static_cast<int32_t>(static_cast<uint32_t>(t.next_due) - static_cast<uint32_t>(best->next_due)) < 0)
        best = &t;
    }
    if (best) {
      *msg = Msg{best->window, WM_TIMER, best->id, static_cast<LParam>(reinterpret_cast<intptr_t>(best->proc)),
                 static_cast<uint32_t>(now)};
      // Counted from now, so missed ticks are dropped: a 100 ms timer due at 1000 and taken at
      // 1350 ticks once and is next due at 1450. dispatch_message() moves it again after the
      // handler.
      if (remove & PM_REMOVE) best->next_due = static_cast<int32_t>(static_cast<uint32_t>(now) + best->period);
      return true;
    }
  }
  return false;
}

// Milliseconds until the next timer matching `filter` is due; -1 for none.
int next_timer_wait(WindowHandle filter) {
  State& s = st();
  int32_t now = platform_clock_ms();
  int best = -1;
  for (const Timer& t : s.timers) {
    if (filter && !(t.window && is_descendant(t.window, filter))) continue;
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(t.next_due) - static_cast<uint32_t>(now));
    // An overdue timer gives 0, which keeps negative results free to mean that no timer matches.
    int wait = d < 0 ? 0 : d;
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

void send_size(Window* w) {
  // A window can be minimized and maximized at once; minimized wins, and the client size sent is
  // then 0 by 0.
  uint32_t kind = w->minimized ? SIZE_MINIMIZED : (w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
  Rect c = get_client_rect(w);
  send_message(w, WM_SIZE, kind, make_lparam(c.width(), c.height()));
}

void send_move(Window* w) {
  // Sends the corner of the client area, not of the frame: screen coordinates for a top-level
  // window, the parent's client coordinates for a child.
  Point o = client_origin_offset(w);
  send_message(w, WM_MOVE, 0, make_lparam(w->rect.left + o.x, w->rect.top + o.y));
}

// Removes each reference State and the parent hold, so that no later tick, queued message or focus
// change can reach the freed memory. It edits order and the parent's children, so callers must not
// be walking those lists at the time.
void forget_window(Window* w) {
  State& s = st();
  s.live.erase(w);
  s.order.erase(std::remove(s.order.begin(), s.order.end(), w), s.order.end());
  s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [w](const Timer& t) { return t.window == w; }),
                 s.timers.end());
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [w](const Msg& m) { return m.window == w; }),
                s.queue.end());
  if (s.focus == w) s.focus = nullptr;
  if (s.active == w) s.active = nullptr;
  if (s.capture == w) s.capture = nullptr;
  if (w->parent) {
    auto& c = w->parent->children;
    c.erase(std::remove(c.begin(), c.end(), w), c.end());
  }
}

}  // namespace

// ---------------------------------------------------------------- rectangles
bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

Rect union_rect(const Rect& a, const Rect& b) {
  // An empty rectangle adds nothing; without these tests its coordinates would stretch the result.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The right and bottom edges lie outside, so adjacent rectangles do not share a point.
bool point_in_rect(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// ---------------------------------------------------------------- classes and windows
int register_class(const WindowClass& wc) {
  // Registering a name again replaces the class for later windows; existing ones keep the
  // procedure they copied. Names match without regard to case.
  if (wc.name.empty() || !wc.proc) return 0;
  st().classes[upper(wc.name.c_str())] = wc;
  return 1;
}

void unregister_all_classes_for_test() { st().classes.clear(); }

Point client_origin_offset(const Window* w) {
  // The offset from the window's corner to its client area. Children and windows without a caption
  // have no frame here, and get_client_rect() takes a zero x as the sign of that.
  if (w->parent || !(w->style & WS_CAPTION)) return Point{0, 0};
  const FrameMetrics& f = st().frame;
  return Point{f.border, f.border + f.caption + (w->menu ? f.menu : 0)};
}

void notify_backend_changed(WindowHandle w) {
  if (st().backend && alive(w)) st().backend->window_changed(w);
}

void note_window_drawn(WindowHandle w) {
  if (st().backend && alive(w)) st().backend->window_drawn(w);
}

// Makes the window, enters it in the lists, then sends WM_CREATE, WM_SIZE and WM_MOVE before
// showing it. Each of these may destroy the window, so the result is null when it did not survive.
// For a child the menu argument carries the control's id instead of a menu.
WindowHandle create_window(const char* class_name, const char* title, uint32_t style, int x, int y, int width,
                           int height, WindowHandle parent, MenuHandle menu, void* param, uint32_t ex_style) {
  State& s = st();
  auto cls = s.classes.find(upper(class_name));
  if (cls == s.classes.end()) return nullptr;
  bool child = (style & WS_CHILD) != 0;
  if (child && !alive(parent)) return nullptr;
  if (parent && !alive(parent)) return nullptr;
  auto* w = new Window;
  w->class_name = cls->second.name;
  w->proc = cls->second.proc;
  w->text = title ? title : "";
  // Visibility lives in its own field, which starts false and is set by show_window() below, after
  // the creation messages. get_window_style() puts the bit back for readers.
  w->style = style & ~WS_VISIBLE;
  w->ex_style = ex_style;
  w->topmost = (ex_style & WS_EX_TOPMOST) != 0;
  // A default x sets y as well, whatever the caller passed for y.
  if (x == CW_USEDEFAULT) x = y = 100;
  if (width == CW_USEDEFAULT) {
    // On a desktop the default size is the desktop's own: three quarters of
    // the screen, room for the view beside the status panel with both
    // companion windows in its corner. Without one the model keeps 800 x 600,
    // the size its pictures are made at.
    const Rect& screen = st().screen;
    // A screen of 1920 x 1080 gives 1440 x 810; one of 1000 x 700 gives the minimum of 800 x 600.
    // A default width likewise decides the height.
    width = st().backend ? std::max(800, screen.width() * 3 / 4) : 800;
    height = st().backend ? std::max(600, screen.height() * 3 / 4) : 600;
  }
  w->rect = Rect{x, y, x + width, y + height};
  // Gives a window that is created minimized or maximized a normal rectangle to return to.
  w->restore_rect = w->rect;
  w->enabled = (style & WS_DISABLED) == 0;
  w->minimized = (style & WS_MINIMIZE) != 0;
  if (child) {
    w->parent = parent;
    w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
    parent->children.push_back(w);
  } else {
    // Ownership is kept between top-level windows, so a control passed as the parent is replaced
    // by the window that contains it.
    w->owner = parent ? get_top_level(parent) : nullptr;
    w->menu = menu;
  }
  // Must come before WM_CREATE: the procedure gets this handle and can use it only if alive()
  // finds it. The backend is told first too, so it knows the window before changes to it are
  // reported.
  s.live.insert(w);
  s.order.push_back(w);
  if (s.backend) s.backend->window_created(w);
  // A result of -1 from the procedure refuses the creation. param is passed as the lparam itself,
  // not wrapped in a structure.
  if (call_proc(w, WM_CREATE, 0, static_cast<LParam>(reinterpret_cast<intptr_t>(param))) == -1) {
    destroy_window(w);
    return nullptr;
  }
  if (!alive(w)) return nullptr;
  send_size(w);
  if (alive(w)) send_move(w);
  if (alive(w) && (style & WS_VISIBLE)) {
    if (w->minimized) show_window(w, SW_SHOWMINNOACTIVE);
    else if (style & WS_MAXIMIZE) show_window(w, SW_MAXIMIZE);
    else show_window(w, child ? SW_SHOWNA : SW_SHOW);
  }
  return alive(w) ? w : nullptr;
}

// Destroys owned windows, then sends WM_DESTROY while the children still exist, then destroys the
// children, and last removes the window itself. Returns 0 for a dead handle or when the window is
// already being destroyed, which stops a handler from starting it twice.
int destroy_window(WindowHandle w) {
  State& s = st();
  if (!alive(w) || w->destroying) return 0;
  // Holds the memory of w and of all windows destroyed below until this function has finished with
  // them.
  CallScope scope;
  w->destroying = true;
  // Owned windows go first, as their owner's procedure may still expect them.
  std::vector<Window*> owned;
  // Collected before the first is destroyed, because each destruction removes entries from order.
  for (Window* o : s.order)
    if (o->owner == w) owned.push_back(o);
  for (Window* o : owned) destroy_window(o);
  // Giving up the capture sends a message; the focus is cleared without one.
  if (s.capture && is_descendant(s.capture, w)) release_capture();
  if (s.focus && is_descendant(s.focus, w)) s.focus = nullptr;
  w->visible = false;
  call_proc(w, WM_DESTROY, 0, 0);
  // A copy, since each child takes itself out of w->children as it goes.
  std::vector<Window*> kids = w->children;
  for (Window* k : kids) {
    k->destroying = false;
    destroy_window(k);
  }
  // The backend and the hooks run while the handle still passes alive(), so they can query the
  // window and drop what they keep for it.
  if (s.backend) s.backend->window_destroyed(w);
  for (WindowDestroyHook hook : s.destroy_hooks) hook(w);
  forget_window(w);
  if (w->menu && !w->parent) free_window_menu(w->menu);
  w->menu = nullptr;
  w->alive = false;
  s.zombies.push_back(w);
  return 1;
}

bool is_window(WindowHandle w) { return alive(w); }

// A hook already in the list is not added twice, so a module may register on each use. Hooks
// outlast reset_window_system().
void add_window_destroy_hook(WindowDestroyHook hook) {
  auto& hooks = st().destroy_hooks;
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

LResult def_window_proc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (!alive(w)) return 0;
  switch (message) {
    case WM_CLOSE:
      destroy_window(w);
      return 0;
    case WM_PAINT: {
      // Beginning the paint is what clears the update flag; a window with no paint code would
      // otherwise be offered WM_PAINT without end.
      PaintInfo p = begin_paint(w);
      end_paint(w, p);
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      // WM_MOVE and WM_SIZE after a change of position come from here, so a procedure that handles
      // WM_WINDOWPOSCHANGED without calling this gets neither. A null lparam counts as both moved
      // and sized.
      const auto* pos = reinterpret_cast<const WindowPos*>(lp);
      uint32_t flags = pos ? pos->flags : 0;
      if (!(flags & SWP_NOMOVE)) send_move(w);
      if (alive(w) && !(flags & SWP_NOSIZE)) send_size(w);
      return 0;
    }
    case WM_SETTEXT:
      // The text changes here and not in set_window_text(), so a procedure can intercept or refuse
      // the change.
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      notify_backend_changed(w);
      return 1;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      // wp is the size of the buffer with its terminator: "hello" with wp 4 stores "hel" and
      // returns 3.
      size_t n = std::min<size_t>(w->text.size(), wp - 1);
      w->text.copy(buf, n);
      buf[n] = 0;
      return static_cast<LResult>(n);
    }
    case WM_ACTIVATE:
      if (loword(wp) != WA_INACTIVE && !w->minimized) {
        // A focus already inside the window is left alone, so activation does not take it away
        // from a control.
        if (!st().focus || !is_descendant(st().focus, w)) set_focus(w);
      }
      return 0;
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
      // Passed up parent by parent until a procedure handles it or the top-level window ends the
      // chain.
      if (w->parent) return send_message(w->parent, message, wp, lp);
      return 0;
    default:
      return 0;
  }
}

// Returns the previous procedure so that the new one can pass messages on to it.
WindowProc set_window_proc(WindowHandle w, WindowProc proc) {
  if (!alive(w)) return nullptr;
  WindowProc old = w->proc;
  w->proc = proc;
  return old;
}

WindowProc get_window_proc(WindowHandle w) { return alive(w) ? w->proc : nullptr; }
WindowHandle get_parent(WindowHandle w) { return alive(w) ? w->parent : nullptr; }
WindowHandle get_owner(WindowHandle w) { return alive(w) ? w->owner : nullptr; }

WindowHandle get_top_level(WindowHandle w) {
  if (!alive(w)) return nullptr;
  while (w->parent) w = w->parent;
  return w;
}

std::vector<WindowHandle> get_children(WindowHandle w) {
  if (!alive(w)) return {};
  return w->children;
}

// In order of creation, which is not a stacking order. The result is a copy, so windows may be
// destroyed while it is walked, provided each is checked first.
std::vector<WindowHandle> top_level_windows() {
  std::vector<WindowHandle> out;
  for (Window* w : st().order)
    if (!w->parent && w->alive) out.push_back(w);
  return out;
}

// A null or empty class or title matches anything. The class ignores case, the title must match
// exactly, and the oldest match wins.
WindowHandle find_window(const char* class_name, const char* title) {
  std::string cls = upper(class_name);
  for (Window* w : top_level_windows()) {
    if (!cls.empty() && upper(w->class_name.c_str()) != cls) continue;
    if (title && *title && w->text != title) continue;
    return w;
  }
  return nullptr;
}

std::string get_class_name(WindowHandle w) { return alive(w) ? w->class_name : std::string(); }
uint32_t get_window_style(WindowHandle w) {
  if (!alive(w)) return 0;
  // The state bits are put together from the live fields, because the stored style does not follow
  // showing, enabling or minimizing.
  uint32_t s = w->style;
  if (w->visible) s |= WS_VISIBLE;
  if (!w->enabled) s |= WS_DISABLED;
  if (w->minimized) s |= WS_MINIMIZE;
  return s;
}
void set_window_style(WindowHandle w, uint32_t style) {
  if (!alive(w)) return;
  // These states change through show_window() and enable_window(), which send the messages that
  // belong to them; bits passed here are dropped.
  w->style = style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
  notify_backend_changed(w);
}
uint32_t get_window_ex_style(WindowHandle w) {
  if (!alive(w)) return 0;
  // Reports the present topmost state, which set_window_pos() may have changed since creation.
  return w->topmost ? (w->ex_style | WS_EX_TOPMOST) : (w->ex_style & ~WS_EX_TOPMOST);
}

int set_window_text(WindowHandle w, const char* text) {
  if (!alive(w)) return 0;
  return static_cast<int>(send_message(w, WM_SETTEXT, 0, static_cast<LParam>(reinterpret_cast<intptr_t>(text ? text : ""))));
}

std::string get_window_text(WindowHandle w) { return alive(w) ? w->text : std::string(); }

void set_window_user_data(WindowHandle w, intptr_t value) {
  if (alive(w)) w->user_data = value;
}
intptr_t get_window_user_data(WindowHandle w) { return alive(w) ? w->user_data : 0; }
// A null value removes the property, so a stored null and an absent name look the same to
// get_window_prop().
void set_window_prop(WindowHandle w, const char* name, void* value) {
  if (!alive(w) || !name) return;
  if (value) w->props[name] = value;
  else w->props.erase(name);
}
void* get_window_prop(WindowHandle w, const char* name) {
  if (!alive(w) || !name) return nullptr;
  auto it = w->props.find(name);
  return it == w->props.end() ? nullptr : it->second;
}
int get_dlg_ctrl_id(WindowHandle w) { return alive(w) ? w->id : 0; }

// ---------------------------------------------------------------- show, enable, position
bool show_window(WindowHandle w, int command) {
  if (!alive(w)) return false;
  bool was_visible = w->visible;
  bool top = w->parent == nullptr;
  // Does nothing when the state is already right, so a repeated show sends no message and causes
  // no repaint. The message may destroy the window, hence the checks after each use.
  auto set_visible = [&](bool v) {
    if (w->visible == v) return;
    w->visible = v;
    send_message(w, WM_SHOWWINDOW, v ? 1 : 0, 0);
    if (alive(w) && v) invalidate_rect(w, nullptr, true);
  };
  switch (command) {
    case SW_HIDE:
      set_visible(false);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      if (!w->minimized) {
        // The normal rectangle is saved only when leaving the normal state. Going from normal to
        // maximized to minimized keeps the first one, and a restore returns to it.
        if (!w->maximized) w->restore_rect = w->rect;
        w->minimized = true;
        set_visible(true);
        // The flag is set first, so this reports SIZE_MINIMIZED. A window created minimized
        // already has the flag and takes the other branch, which only makes it visible.
        if (alive(w)) send_size(w);
      } else {
        set_visible(true);
      }
      // The other two commands minimize without changing the active window.
      if (alive(w) && top && command == SW_SHOWMINIMIZED) set_active_window(w);
      break;
    case SW_MAXIMIZE:
      if (!w->maximized || w->minimized) {
        if (!w->minimized && !w->maximized) w->restore_rect = w->rect;
        w->minimized = false;
        w->maximized = true;
        // A maximized window takes the whole screen rectangle, frame included. Coming from
        // minimized, the saved normal rectangle is not overwritten.
        w->rect = st().screen;
        set_visible(true);
        if (alive(w)) send_size(w);
        if (alive(w)) invalidate_rect(w, nullptr, true);
      } else {
        set_visible(true);
      }
      if (alive(w) && top) set_active_window(w);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (w->minimized || w->maximized) {
        // Leaves both states at once, so a window minimized while maximized goes straight back to
        // its normal rectangle.
        w->rect = w->restore_rect;
        w->minimized = false;
        w->maximized = false;
        set_visible(true);
        if (alive(w)) send_size(w);
        if (alive(w)) invalidate_rect(w, nullptr, true);
      } else {
        set_visible(true);
      }
      // Children are shown but not activated; activation belongs to top-level windows.
      if (alive(w) && top) set_active_window(w);
      break;
    case SW_SHOW:
      set_visible(true);
      if (alive(w) && top) set_active_window(w);
      break;
    default:  // SW_SHOWNA, SW_SHOWNOACTIVATE
      set_visible(true);
      break;
  }
  notify_backend_changed(w);
  // Tells whether the window was visible before, not whether the command worked.
  return was_visible;
}

// Looks at the visible flag of the window and its ancestors. Minimized windows still count as
// visible.
bool is_window_visible(WindowHandle w) {
  if (!alive(w)) return false;
  for (const Window* p = w; p; p = p->parent)
    if (!p->visible) return false;
  return true;
}
bool is_iconic(WindowHandle w) { return alive(w) && w->minimized; }
bool is_zoomed(WindowHandle w) { return alive(w) && w->maximized; }
Rect get_normal_window_rect(WindowHandle w) {
  if (!alive(w)) return Rect{};
  return w->minimized || w->maximized ? w->restore_rect : w->rect;
}

// Takes over a state that the desktop has already applied, so it does not move the rectangle or
// activate the window. A report of the state already held returns early, which ends an echo of the
// model's own change.
void set_window_state_from_desktop(WindowHandle w, bool maximized, bool minimized) {
  if (!alive(w)) return;
  // With both set, minimized is kept and maximized dropped, so a later report of maximized counts
  // as a change.
  maximized = maximized && !minimized;
  if (w->minimized == minimized && w->maximized == maximized) return;
  if (!w->minimized && !w->maximized) w->restore_rect = w->rect;
  w->minimized = minimized;
  w->maximized = maximized;
  send_size(w);
  if (alive(w) && !minimized) invalidate_rect(w, nullptr, true);
  if (alive(w)) notify_backend_changed(w);
}

bool enable_window(WindowHandle w, bool enable) {
  if (!alive(w)) return false;
  // The result tells whether the window was disabled before, not whether the call succeeded.
  bool was_disabled = !w->enabled;
  if (w->enabled != enable) {
    w->enabled = enable;
    // The focus leaves before WM_ENABLE is sent, so keys do not go on reaching a disabled window
    // or a control in it.
    if (!enable && st().focus && is_descendant(st().focus, w)) set_focus(nullptr);
    send_message(w, WM_ENABLE, enable ? 1 : 0, 0);
    notify_backend_changed(w);
  }
  return was_disabled;
}
bool is_window_enabled(WindowHandle w) { return alive(w) && w->enabled; }

int set_window_pos(WindowHandle w, WindowHandle after, int x, int y, int width, int height, uint32_t flags) {
  if (!alive(w)) return 0;
  if (!(flags & SWP_NOZORDER)) {
    if (after == HWND_TOPMOST) w->topmost = true;
    else if (after == HWND_NOTOPMOST) w->topmost = false;
  }
  Rect old = w->rect;
  Rect r = old;
  if (!(flags & SWP_NOMOVE)) {
    // A move keeps the size: a rectangle 100,100,300,200 moved to 50,60 becomes 50,60,250,160.
    r.right = x + old.width();
    r.bottom = y + old.height();
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    // Measured from the new corner, so a move and a resize combine. Negative sizes become 0.
    r.right = r.left + std::max(0, width);
    r.bottom = r.top + std::max(0, height);
  }
  bool moved = r.left != old.left || r.top != old.top;
  bool sized = r.width() != old.width() || r.height() != old.height();
  // Stored before any message goes out, so handlers that ask for the rectangle see the new one.
  w->rect = r;
  if (flags & SWP_SHOWWINDOW) show_window(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) show_window(w, SW_HIDE);
  if (alive(w) && (moved || sized)) {
    // The flags tell what really changed and not what the caller asked for; setting the same
    // position again sends nothing. pos is on the stack, so handlers may read it only during the
    // message.
    WindowPos pos{r.left, r.top, r.width(), r.height(),
                  (moved ? 0u : static_cast<uint32_t>(SWP_NOMOVE)) | (sized ? 0u : static_cast<uint32_t>(SWP_NOSIZE))};
    send_message(w, WM_WINDOWPOSCHANGED, 0, static_cast<LParam>(reinterpret_cast<intptr_t>(&pos)));
    if (alive(w) && sized) invalidate_rect(w, nullptr, true);
  }
  // Placing a visible top-level window in the order also activates it, unless the flags forbid it
  // or the call only takes away its topmost state.
  if (alive(w) && !(flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && !w->parent && w->visible && after != HWND_NOTOPMOST &&
      !(flags & SWP_NOZORDER))
    set_active_window(w);
  notify_backend_changed(w);
  return 1;
}

// Changes neither the stacking nor the active window; a change of size invalidates the window by
// itself.
int move_window(WindowHandle w, int x, int y, int width, int height, bool repaint) {
  return set_window_pos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool is_topmost(WindowHandle w) { return alive(w) && w->topmost; }

void bring_window_to_top(WindowHandle w) {
  if (!alive(w)) return;
  // The model keeps no stacking order, so a raise is a count: whoever remembers the last value can
  // tell that a new raise was asked for.
  ++w->raised;
  notify_backend_changed(w);
}

uint32_t window_raise_count(WindowHandle w) { return alive(w) ? w->raised : 0; }

FrameMetrics get_frame_metrics() { return st().frame; }
void set_frame_metrics(const FrameMetrics& m) { st().frame = m; }

Rect get_window_rect(WindowHandle w) {
  if (!alive(w)) return Rect{0, 0, 0, 0};
  Rect r = w->rect;
  if (w->parent) {
    // A child's rectangle is stored relative to its parent's client area and has to be converted;
    // a top-level one is in screen coordinates already.
    Point o = client_to_screen(w->parent, Point{r.left, r.top});
    r = Rect{o.x, o.y, o.x + w->rect.width(), o.y + w->rect.height()};
  }
  return r;
}

Rect get_client_rect(WindowHandle w) {
  if (!alive(w) || w->minimized) return Rect{0, 0, 0, 0};
  Point o = client_origin_offset(w);
  // Both side borders come off the width; the top offset and the bottom border come off the
  // height. With a border of 4, a caption of 20 and a menu of 18, a window of 200 x 150 has a
  // client area of 192 x 104.
  int extra_x = o.x * 2;
  int extra_y = o.y + (o.x ? st().frame.border : 0);
  return Rect{0, 0, std::max(0, w->rect.width() - extra_x), std::max(0, w->rect.height() - extra_y)};
}

Point client_to_screen(WindowHandle w, Point p) {
  if (!alive(w)) return p;
  // Adds the frame offset and the window's position, then repeats in the parent until the
  // top-level window gives screen coordinates.
  Point o = client_origin_offset(w);
  Point q{p.x + o.x + w->rect.left, p.y + o.y + w->rect.top};
  return w->parent ? client_to_screen(w->parent, q) : q;
}

Point screen_to_client(WindowHandle w, Point p) {
  Point origin = client_to_screen(w, Point{0, 0});
  return Point{p.x - origin.x, p.y - origin.y};
}

Rect get_screen_rect() { return st().screen; }
void set_screen_rect_for_test(const Rect& r) { st().screen = r; }

// ---------------------------------------------------------------- painting
int invalidate_rect(WindowHandle w, const Rect* rect, bool erase) {
  if (!alive(w)) return 0;
  Rect client = get_client_rect(w);
  // Clipped to the client area, so a minimized window, whose client area is empty, collects no
  // update. A hidden one does, and is painted once it is shown.
  Rect area = rect ? intersect_rects(*rect, client) : client;
  if (area.empty()) return 1;
  // The update is one bounding rectangle: invalidating two opposite corners repaints all between
  // them.
  w->update = w->has_update ? union_rect(w->update, area) : area;
  w->has_update = true;
  w->update_erase = w->update_erase || erase;
  if (st().backend) st().backend->window_invalidated(w);
  return 1;
}

int validate_rect(WindowHandle w, const Rect* rect) {
  if (!alive(w)) return 0;
  if (!rect) {
    w->has_update = false;
    return 1;
  }
  if (!w->has_update) return 1;
  // The update is dropped only when rect covers it completely. A partial overlap leaves it whole,
  // because one rectangle cannot describe the rest.
  if (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
      rect->bottom >= w->update.bottom)
    w->has_update = false;
  return 1;
}

// Sends WM_PAINT directly, ahead of anything in the queue. Without an update, or while not shown,
// it does nothing, and a pending update is kept.
int update_window(WindowHandle w) {
  if (!alive(w)) return 0;
  if (!w->has_update || !shown_on_screen(w)) return 1;
  w->painting = false;
  send_message(w, WM_PAINT, 0, 0);
  // If the handler called begin_paint(), the flag is already right, and one set again during
  // drawing must survive. If it did not, the flag is cleared here so that the same paint is not
  // requested for ever.
  if (alive(w) && !w->painting) w->has_update = false;
  return 1;
}

bool get_update_rect(WindowHandle w, Rect* rect) {
  if (!alive(w) || !w->has_update) {
    if (rect) *rect = Rect{0, 0, 0, 0};
    return false;
  }
  if (rect) *rect = w->update;
  return true;
}

PaintInfo begin_paint(WindowHandle w) {
  PaintInfo p;
  if (!alive(w)) return p;
  if (w->has_update) p.paint = w->update;
  p.erase = w->update_erase;
  // Cleared before the drawing starts, so an invalidation made while drawing asks for another
  // paint.
  w->has_update = false;
  w->update_erase = false;
  w->painting = true;
  return p;
}

void end_paint(WindowHandle, const PaintInfo&) {}

// ---------------------------------------------------------------- messages
LResult send_message(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (!alive(w)) return 0;
  return call_proc(w, message, wp, lp);
}

int post_message(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  // A null window is accepted: such a message reaches the loop, and dispatch_message() then drops
  // it. Messages for a window destroyed before they are read are removed by forget_window().
  if (w && !alive(w)) return 0;
  st().queue.push_back(Msg{w, message, wp, lp, static_cast<uint32_t>(platform_clock_ms())});
  return 1;
}

// A flag and not a queue entry: several calls before it is read give one WM_QUIT with the last
// code.
void post_quit_message(int exit_code) {
  st().quit_pending = true;
  st().quit_code = exit_code;
}

bool peek_message(Msg* msg, WindowHandle filter, uint32_t min, uint32_t max, uint32_t remove) {
  Msg local;
  return take_message(msg ? msg : &local, filter, min, max, remove, nullptr);
}

// Returns 1 for a message, 0 for WM_QUIT, and -1 when nothing more can arrive, so loops must test
// for a result above 0. Without a backend that last case is what ends the program's loop instead
// of blocking it.
int get_message(Msg* msg, WindowHandle filter, uint32_t min, uint32_t max) {
  State& s = st();
  bool input_read = false;
  for (;;) {
    // The first look leaves timers out, so posted messages, quit and paint go ahead of a tick that
    // is due.
    if (take_message(msg, filter, min, max, PM_REMOVE, nullptr, false)) return msg->message == WM_QUIT ? 0 : 1;
    // A timer that is due already goes after the input the backend holds: a
    // handler that outlasts its timer's period (a render of a large work)
    // would otherwise keep every click and key from being read.
    if (s.backend && !input_read && next_timer_wait(filter) == 0) {
      // Done once per tick: the flag makes the next round skip this step and take the timer, or
      // steady input handling would hold the timers back.
      input_read = true;
      s.backend->wait_for_input(0);
      continue;
    }
    input_read = false;
    if (take_message(msg, filter, min, max, PM_REMOVE, nullptr)) return msg->message == WM_QUIT ? 0 : 1;
    int wait = next_timer_wait(filter);
    // A wait of -1 tells the backend that no timer limits it. True means looking again; false goes
    // on to the idle hook and the headless sleep.
    if (s.backend && s.backend->wait_for_input(wait)) continue;
    if (s.idle_hook) {
      // The hook may post work or advance a clock; when it returns false there is nothing left to
      // do and the loop ends.
      if (!s.idle_hook()) return -1;
      continue;
    }
    if (wait < 0) return -1;
    // Headless: sleep until the next timer; a clock that does not move
    // (a test's fake clock) cannot bring it.
    int32_t before = platform_clock_ms();
    // At most 100 ms at a time, and at least 1 so that the clock can move; the loop then looks at
    // everything again.
    platform_sleep(static_cast<uint32_t>(std::clamp(wait, 1, 100)));
    if (platform_clock_ms() == before) return -1;
  }
}

bool translate_message(const Msg* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  uint32_t ch = map_virtual_key_to_char(static_cast<int>(msg->wparam));
  if (!ch) return false;
  // The character goes to the back of the queue, behind messages already waiting, and is handled
  // after the key press itself.
  post_message(msg->window, WM_CHAR, ch, msg->lparam);
  return true;
}

// A timer's next tick counts from the end of the handler of this one: a
// handler slower than the period leaves time to read input in between.
void rearm_after_handler(WindowHandle w, uint64_t id) {
  // The timer is looked up again because the handler may have killed or replaced it; a killed one
  // is not found and stays gone. With a period of 100, a handler running from 1000 to 1250 makes
  // the next tick due at 1350.
  for (Timer& t : st().timers)
    if (t.window == w && t.id == id) {
      t.next_due = static_cast<int32_t>(static_cast<uint32_t>(platform_clock_ms()) + t.period);
      return;
    }
}

LResult dispatch_message(const Msg* msg) {
  if (!msg) return 0;
  // lparam is the timer's own function, put there by take_message(). It is called directly, as the
  // window may be null.
  if (msg->message == WM_TIMER && msg->lparam) {
    auto proc = reinterpret_cast<TimerProc>(static_cast<intptr_t>(msg->lparam));
    {
      // This call does not pass through call_proc(), so it needs its own scope to keep destroyed
      // windows in memory until it returns.
      CallScope scope;
      proc(msg->window, WM_TIMER, msg->wparam, msg->time);
    }
    rearm_after_handler(msg->window, msg->wparam);
    return 0;
  }
  if (msg->message == WM_TIMER) {
    Window* tw = msg->window;
    if (!alive(tw)) return 0;
    const LResult r = call_proc(tw, WM_TIMER, msg->wparam, msg->lparam);
    // tw may be gone by now; the lookup only compares its address.
    rearm_after_handler(tw, msg->wparam);
    return r;
  }
  Window* w = msg->window;
  if (!alive(w)) return 0;
  if (msg->message == WM_PAINT) {
    // begin_paint() sets this flag, which shows afterwards whether the handler took the update, as
    // in update_window().
    w->painting = false;
    LResult r = call_proc(w, WM_PAINT, msg->wparam, msg->lparam);
    if (alive(w) && !w->painting) w->has_update = false;
    return r;
  }
  return call_proc(w, msg->message, msg->wparam, msg->lparam);
}

int deliver_dropped_files(WindowHandle w, const std::vector<std::string>& paths, Point point) {
  WindowHandle top = get_top_level(w);
  // Files dropped on a control go to its top-level window, and only if that window accepts files.
  if (!top || !(top->ex_style & WS_EX_ACCEPTFILES) || paths.empty()) return 0;
  // Lives on the stack: the handler must copy the paths it wants to keep.
  DropFiles drop{paths, point};
  send_message(top, WM_DROPFILES, reinterpret_cast<WParam>(&drop), 0);
  return 1;
}

size_t queued_message_count() { return st().queue.size(); }

// Drops all windows without sending WM_DESTROY; the backend and the hooks are still told. Classes,
// the backend, the hooks and the counter for timers without a window are kept.
void reset_window_system() {
  State& s = st();
  for (Window* w : s.order) {
    // The backend forgets its widget now: the window's memory is freed below
    // and a later window may be made at the same address.
    if (s.backend) s.backend->window_destroyed(w);
    for (WindowDestroyHook hook : s.destroy_hooks) hook(w);
    w->alive = false;
    if (w->menu && !w->parent) free_window_menu(w->menu);
    w->menu = nullptr;
    s.zombies.push_back(w);
  }
  s.order.clear();
  s.live.clear();
  s.queue.clear();
  s.quit_pending = false;
  s.quit_code = 0;
  s.timers.clear();
  s.focus = s.active = s.capture = nullptr;
  s.app_foreground = true;
  reset_key_state();
  s.clipped = false;
  s.cursor = Point{0, 0};
  s.cursor_id = 0;
  s.modal_depth = 0;
  s.registered.clear();
  s.idle_hook = nullptr;
  s.screen = Rect{0, 0, 1920, 1080};
  s.frame = FrameMetrics{};
  reset_menus_internal();
  reset_dialogs_internal();
  // Called from inside a window procedure, this frees nothing yet; the memory goes when the
  // outermost call returns.
  free_zombies();
}

uint32_t register_window_message(const char* name) {
  if (!name || !*name) return 0;
  State& s = st();
  std::string key = upper(name);
  auto it = s.registered.find(key);
  if (it != s.registered.end()) return it->second;
  // Entries are not removed singly, so the size of the map is the next unused offset. The same
  // name in any letter case gets the same number, until a reset starts the numbering again.
  uint32_t id = WM_REGISTERED_FIRST + static_cast<uint32_t>(s.registered.size());
  s.registered[key] = id;
  return id;
}

int run_message_loop(WindowHandle accel_window, const AccelTable* accelerators) {
  Msg m;
  int r;
  while ((r = get_message(&m, nullptr, 0, 0)) > 0) {
    // Accelerators come first, then dialog keys, then ordinary dispatch. Whatever takes the
    // message ends its round, so a shortcut does not also produce a character.
    if (accelerators && translate_accelerator(accel_window, accelerators, &m)) continue;
    // Keys of a modeless dialog (Enter, Escape, Tab) go to the dialog.
    WindowHandle top = get_top_level(m.window);
    if (top && is_dialog(top) && is_dialog_message(top, &m)) continue;
    translate_message(&m);
    dispatch_message(&m);
  }
  // On WM_QUIT m holds the exit code. When get_message() ran out of work instead, the result is 0.
  return r == 0 ? static_cast<int>(static_cast<int64_t>(m.wparam)) : 0;
}

// ---------------------------------------------------------------- timers
uint64_t set_timer(WindowHandle w, uint64_t id, uint32_t elapse, TimerProc proc) {
  State& s = st();
  if (w && !alive(w)) return 0;
  if (!w && !proc) return 0;
  // Without a window the caller's id is ignored; the returned one is needed to kill the timer.
  if (!w) id = ++s.next_thread_timer;
  elapse = std::max<uint32_t>(elapse, USER_TIMER_MINIMUM);
  int32_t due_at = static_cast<int32_t>(static_cast<uint32_t>(platform_clock_ms()) + elapse);
  // Setting a timer that exists restarts it with the new period and function instead of adding a
  // second one.
  for (Timer& t : s.timers) {
    if (t.window == w && t.id == id) {
      t.period = elapse;
      t.next_due = due_at;
      t.proc = proc;
      // 0 means failure, so a timer with id 0 reports 1; it is stored, and killed, under 0.
      return id ? id : 1;
    }
  }
  s.timers.push_back(Timer{w, id, elapse, due_at, proc});
  return id ? id : 1;
}

int kill_timer(WindowHandle w, uint64_t id) {
  auto& t = st().timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.window == w && x.id == id; });
  if (it == t.end()) return 0;
  // Ticks are not kept in the queue, so once the entry is gone take_message() has nothing left to
  // deliver for it.
  t.erase(it);
  return 1;
}

bool has_timer(WindowHandle w, uint64_t id) {
  for (const Timer& t : st().timers)
    if (t.window == w && t.id == id) return true;
  return false;
}

// ---------------------------------------------------------------- focus and capture
WindowHandle set_focus(WindowHandle w) {
  State& s = st();
  if (w && !alive(w)) return nullptr;
  Window* prev = s.focus;
  if (w == prev) return prev;
  if (w) {
    Window* top = get_top_level(w);
    // The window's top-level parent is activated first. Handling WM_ACTIVATE may already give w
    // the focus, and then both focus messages have been sent.
    if (top != s.active) {
      set_active_window(top);
      if (s.focus == w) return prev;
    }
  }
  // Read again, as the activation may have moved the focus since prev was taken.
  Window* before = s.focus;
  s.focus = w;
  if (alive(before)) send_message(before, WM_KILLFOCUS, reinterpret_cast<WParam>(w), 0);
  // The loser's handler may move the focus once more; the test then keeps w from being told of a
  // focus it no longer has.
  if (alive(w) && s.focus == w) send_message(w, WM_SETFOCUS, reinterpret_cast<WParam>(before), 0);
  return prev;
}

WindowHandle get_focus() { return st().focus; }

WindowHandle set_active_window(WindowHandle w) {
  State& s = st();
  if (w && !alive(w)) return nullptr;
  if (w) w = get_top_level(w);
  Window* prev = s.active;
  if (w == prev) return prev;
  // Changed before the messages, so a handler that sets the focus inside the same window finds it
  // active and does not activate it again.
  s.active = w;
  if (w) s.app_foreground = true;
  if (alive(prev)) send_message(prev, WM_ACTIVATE, WA_INACTIVE, static_cast<LParam>(reinterpret_cast<intptr_t>(w)));
  // The window losing activation hears first, and its handler may activate another; w is told only
  // if it is still the active one.
  if (alive(w) && s.active == w)
    send_message(w, WM_ACTIVATE, WA_ACTIVE, static_cast<LParam>(reinterpret_cast<intptr_t>(prev)));
  return prev;
}

WindowHandle get_active_window() { return st().active; }

bool set_foreground_window(WindowHandle w) {
  State& s = st();
  if (!w) {
    // Null stands for another program coming to the front: no window is active, and
    // get_foreground_window() returns null until one is activated again.
    set_active_window(nullptr);
    s.app_foreground = false;
    return true;
  }
  if (!alive(w)) return false;
  s.app_foreground = true;
  set_active_window(w);
  return true;
}

WindowHandle get_foreground_window() { return st().app_foreground ? st().active : nullptr; }

WindowHandle set_capture(WindowHandle w) {
  State& s = st();
  if (w && !alive(w)) return nullptr;
  Window* prev = s.capture;
  s.capture = w;
  // The old holder learns who took over through lparam. Capturing again for the same window sends
  // nothing.
  if (alive(prev) && prev != w)
    send_message(prev, WM_CAPTURECHANGED, 0, static_cast<LParam>(reinterpret_cast<intptr_t>(w)));
  return prev;
}

void release_capture() {
  State& s = st();
  Window* prev = s.capture;
  // Cleared before the message, so a handler that releases the capture again finds none and the
  // calls end.
  s.capture = nullptr;
  if (alive(prev)) send_message(prev, WM_CAPTURECHANGED, 0, 0);
}

WindowHandle get_capture() { return st().capture; }

// ---------------------------------------------------------------- keys
int16_t get_async_key_state(int vk) {
  if (vk < 0 || vk >= VK_COUNT) return 0;
  State& s = st();
  // The high bit means down now, the low bit pressed since the last call. Reading clears the low
  // bit, so the first poll after a press that is still held gives 0x8001 and the next 0x8000.
  int16_t r = s.key_down[vk] ? static_cast<int16_t>(0x8000) : 0;
  if (s.key_pressed[vk]) r |= 1;
  s.key_pressed[vk] = 0;
  return r;
}

int16_t get_key_state(int vk) {
  if (vk < 0 || vk >= VK_COUNT) return 0;
  // Leaves the pressed mark alone, so it can be called without disturbing a poll by
  // get_async_key_state().
  return st().key_down[vk] ? static_cast<int16_t>(0x8000) : 0;
}

void set_key_down(int vk, bool down) {
  if (vk <= 0 || vk >= VK_COUNT) return;
  State& s = st();
  s.key_down[vk] = down ? 1 : 0;
  if (down) s.key_pressed[vk] = 1;
  auto shared = [&](int a, int b, int both) {
    if (vk == a || vk == b) {
      // The common key stays down while either side is: with both Shift keys held, releasing the
      // left one leaves VK_SHIFT down.
      s.key_down[both] = (s.key_down[a] || s.key_down[b]) ? 1 : 0;
      if (down) s.key_pressed[both] = 1;
    }
  };
  shared(VK_LSHIFT, VK_RSHIFT, VK_SHIFT);
  shared(VK_LCONTROL, VK_RCONTROL, VK_CONTROL);
}

void reset_key_state() {
  State& s = st();
  std::fill(std::begin(s.key_down), std::end(s.key_down), 0);
  std::fill(std::begin(s.key_pressed), std::end(s.key_pressed), 0);
}

void inject_key(int vk, bool down) {
  State& s = st();
  // Read before the update below, which would overwrite the earlier state.
  bool was_down = vk > 0 && vk < VK_COUNT && s.key_down[vk];
  set_key_down(vk, down);
  // Keys go to the focus, or to the active window when nothing has the focus. With neither, the
  // key state is updated but no message is posted.
  Window* target = s.focus ? s.focus : s.active;
  if (!target) return;
  bool alt = s.key_down[VK_MENU] && vk != VK_MENU;
  uint32_t msg = down ? (alt || vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt || vk == VK_F10 ? WM_SYSKEYUP : WM_KEYUP);
  // Bit 30 tells that the key was down before, bit 31 that this is a release. A first press gives
  // 1, a repeat 0x40000001 and a release 0xC0000001. The 64-bit shift keeps bit 31 from becoming a
  // sign.
  LParam lp = 1 | (was_down ? (1 << 30) : 0) | (down ? 0 : (int64_t(1) << 31));
  post_message(target, msg, static_cast<WParam>(vk), lp);
}

uint32_t map_virtual_key_to_char(int vk) {
  bool shift = st().key_down[VK_SHIFT] != 0;
  // With Control held no key gives a character, so translate_message() posts no WM_CHAR for
  // shortcuts. The modifiers are those of this moment, not of the time the key was queued.
  if (st().key_down[VK_CONTROL]) return 0;
  if (vk >= 'A' && vk <= 'Z') return shift ? static_cast<uint32_t>(vk) : static_cast<uint32_t>(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return static_cast<uint32_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<uint32_t>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case VK_TAB: return '\t';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_MULTIPLY: return '*';
    case VK_DIVIDE: return '/';
    case VK_DECIMAL: return '.';
    default: return 0;
  }
}

// ---------------------------------------------------------------- cursor
Point get_cursor_pos() { return st().cursor; }
void set_cursor_pos(Point p) {
  State& s = st();
  if (s.clipped) {
    // The right edge is outside the clip: 10 to 20 allows 10 to 19. The inner max keeps the upper
    // limit from falling below the lower one for an empty clip, which clamp does not permit.
    p.x = std::clamp(p.x, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
    p.y = std::clamp(p.y, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
  }
  s.cursor = p;
}
void clip_cursor(const Rect* rect) {
  State& s = st();
  s.clipped = rect != nullptr;
  if (rect) {
    s.clip = *rect;
    // Brings a cursor that is outside the new clip into it at once.
    set_cursor_pos(s.cursor);
  }
}
bool get_clip_cursor(Rect* rect) {
  // With no clip the whole screen is reported as the limit, and the result is false.
  if (rect) *rect = st().clipped ? st().clip : st().screen;
  return st().clipped;
}
int set_cursor(int id) {
  int old = st().cursor_id;
  st().cursor_id = id;
  return old;
}
int get_cursor() { return st().cursor_id; }

int set_class_cursor(WindowHandle w, int cursor_id) {
  if (!alive(w)) return 0;
  // The cursor belongs to the class, so a change applies to all windows of that name, existing
  // ones included.
  auto it = st().classes.find(upper(w->class_name.c_str()));
  if (it == st().classes.end()) return 0;
  int old = it->second.cursor;
  it->second.cursor = cursor_id;
  return old;
}

int get_class_cursor(WindowHandle w) {
  if (!alive(w)) return 0;
  auto it = st().classes.find(upper(w->class_name.c_str()));
  return it == st().classes.end() ? 0 : it->second.cursor;
}

// ---------------------------------------------------------------- modal loops
int modal_depth() { return st().modal_depth; }

// Handles what is waiting and returns without blocking. done is tested before each message, so a
// handler that sets it ends the pass with the rest still queued. 0 means a quit was met and put
// back.
int run_modal_pass(const int* done) {
  // Timers falling due after this moment wait for the next pass: a 10 ms timer whose handler takes
  // 50 ms ticks once here instead of keeping the pass going.
  int32_t cutoff = platform_clock_ms();
  Msg m;
  while (!(done && *done) && take_message(&m, nullptr, 0, 0, PM_REMOVE, &cutoff)) {
    if (m.message == WM_QUIT) {
      // The loop that owns the quit is outside this one.
      post_quit_message(static_cast<int>(static_cast<int64_t>(m.wparam)));
      return 0;
    }
    translate_message(&m);
    dispatch_message(&m);
  }
  return 1;
}

// Disables the owner for the life of the object. The focus is noted in the initializer, before the
// body runs, because disabling the owner clears a focus that lies inside it.
ModalScope::ModalScope(WindowHandle owner)
    : owner_(alive(owner) ? owner : nullptr), focus_(st().focus), was_enabled_(false) {
  ++st().modal_depth;
  if (owner_) {
    // Remembered so that nested scopes on one owner work: the inner one finds it disabled and
    // leaves it so, and the outer one enables it again.
    was_enabled_ = owner_->enabled;
    if (was_enabled_) enable_window(owner_, false);
  }
}

ModalScope::~ModalScope() {
  // The owner is enabled before the focus goes back into it. Both windows may have been destroyed
  // in the meantime, hence the checks.
  if (owner_ && alive(owner_) && was_enabled_) enable_window(owner_, true);
  if (alive(focus_) && st().focus != focus_) set_focus(focus_);
  --st().modal_depth;
}

// ---------------------------------------------------------------- backend
void set_window_backend(WindowBackend* backend) { st().backend = backend; }
WindowBackend* get_window_backend() { return st().backend; }
// 0 means that there is no backend to measure the title.
int caption_width_need(const std::string& title) { return st().backend ? st().backend->caption_width(title) : 0; }
// The hook is used by get_message() when it finds no message and the backend has none to bring. An
// empty hook removes it, and so does reset_window_system().
void set_idle_hook(IdleHook hook) { st().idle_hook = std::move(hook); }
