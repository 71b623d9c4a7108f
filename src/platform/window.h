// The window model: windows with a procedure, one queue on the one UI thread,
// timers, painting, focus and capture, the key-state table and modal loops.
//
// Ordering rules every caller relies on:
// - send_message calls the procedure at once and returns its result, also
//   from inside another handler (re-entrant);
// - post_message queues; the message is handled when a loop (the main loop,
//   pump_messages, a message box, a modal dialog, a popup menu) takes it;
// - a loop takes posted messages first (oldest first), then the quit request,
//   then WM_PAINT for a window whose update region is not empty, then
//   WM_TIMER; a timer never has more than one tick pending, however late the
//   loop comes back;
// - a modal loop that takes the quit request ends and puts it back for the
//   loop outside it.
//
// Message numbers are our own; key codes are the virtual-key numbers because
// the INI file names keys by them (ESCAPE KEY=27, STOP KEY=32).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/handles.h"

using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;

using WindowProc = LResult (*)(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
// Dialog procedures return non-zero when they handled the message; the
// result of WM_INITDIALOG, WM_CTLCOLORSTATIC and friends is that value too.
using DialogProc = int64_t (*)(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);
using TimerProc = void (*)(WindowHandle window, uint32_t message, uint64_t id, uint32_t time);

struct Menu;
using MenuHandle = Menu*;

// ---------------------------------------------------------------- messages
enum : uint32_t {
  WM_NULL = 0,
  WM_CREATE,
  WM_DESTROY,
  WM_MOVE,              // lparam: client origin x | y << 16 (signed 16-bit each)
  WM_SIZE,              // wparam: SIZE_*; lparam: width | height << 16
  WM_ACTIVATE,          // wparam: WA_*; lparam: the other window
  WM_SETFOCUS,          // wparam: the window that lost the focus
  WM_KILLFOCUS,         // wparam: the window that gets the focus
  WM_ENABLE,
  WM_SETTEXT,           // lparam: const char*
  WM_GETTEXT,
  WM_PAINT,
  WM_CLOSE,
  WM_QUIT,              // wparam: exit code
  WM_ERASEBKGND,
  WM_SHOWWINDOW,        // wparam: 1 shown, 0 hidden
  WM_ACTIVATEAPP,
  WM_WINDOWPOSCHANGED,  // sent after set_window_pos changed something
  WM_GETMINMAXINFO,
  WM_NOTIFY,            // lparam: NotifyHeader*
  WM_KEYDOWN,           // wparam: virtual key; lparam: repeat count and flags
  WM_KEYUP,
  WM_CHAR,
  WM_SYSKEYDOWN,
  WM_SYSKEYUP,
  WM_INITDIALOG,        // wparam: focus control; lparam: the creation parameter
  WM_COMMAND,           // wparam: id | notification << 16; lparam: control or batch argument
  WM_SYSCOMMAND,
  WM_TIMER,             // wparam: timer id; lparam: TimerProc or 0
  WM_HSCROLL,
  WM_VSCROLL,           // up-down: wparam SB_LINEUP / SB_LINEDOWN, lparam the control
  WM_INITMENU,
  WM_INITMENUPOPUP,
  WM_MENUSELECT,
  WM_ENTERMENULOOP,
  WM_EXITMENULOOP,
  WM_CTLCOLORSTATIC,    // wparam: 0; lparam: the static; result: brush colour + 1, 0 none
  WM_MOUSEMOVE,         // wparam: MK_*; lparam: x | y << 16 in client coordinates
  WM_LBUTTONDOWN,
  WM_LBUTTONUP,
  WM_LBUTTONDBLCLK,
  WM_RBUTTONDOWN,
  WM_RBUTTONUP,
  WM_RBUTTONDBLCLK,
  WM_MBUTTONDOWN,
  WM_MBUTTONUP,
  WM_MOUSEWHEEL,        // wparam: MK_* | delta << 16; lparam: screen x | y << 16
  WM_NCMOUSEMOVE,
  WM_NCLBUTTONDOWN,
  WM_CAPTURECHANGED,    // lparam: the window that gets the capture
  WM_DROPFILES,         // wparam: DropFiles*
  WM_SETCURSOR,
  WM_CONTEXTMENU,
  WM_NEXTDLGCTL,
  WM_DISPLAYCHANGE,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
  // register_window_message hands out numbers from here on.
  WM_REGISTERED_FIRST = 0xC000,
};

// WM_SIZE kinds.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_ACTIVATE kinds.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// Mouse-message key flags.
enum : uint32_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
// Up-down notifications as WM_VSCROLL codes.
enum : uint32_t { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_THUMBPOSITION = 4, SB_ENDSCROLL = 8 };
enum : int { WHEEL_DELTA = 120 };

// WM_COMMAND notifications of controls (the high word of wparam).
enum : uint32_t {
  BN_CLICKED = 0,
  STN_CLICKED = 0,
  EN_SETFOCUS = 0x100,
  EN_KILLFOCUS = 0x200,
  EN_CHANGE = 0x300,
};

inline uint32_t loword(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
inline uint32_t hiword(uint64_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }
inline WParam make_wparam(uint32_t lo, uint32_t hi) { return (WParam)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }
inline LParam make_lparam(int lo, int hi) {
  return (LParam)(int32_t)((static_cast<uint32_t>(lo) & 0xFFFF) | ((static_cast<uint32_t>(hi) & 0xFFFF) << 16));
}
inline int get_x_lparam(LParam l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int get_y_lparam(LParam l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// Points and rectangles of the window model and the drawing layer;
// rectangles are left/top inclusive, right/bottom exclusive.
struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};
bool operator==(const Rect& a, const Rect& b);
Rect union_rect(const Rect& a, const Rect& b);  // an empty side is ignored
bool point_in_rect(const Rect& r, Point p);

struct Msg {
  WindowHandle window = nullptr;
  uint32_t message = WM_NULL;
  WParam wparam = 0;
  LParam lparam = 0;
  uint32_t time = 0;  // platform_clock_ms when it was queued or made
};

// WM_NOTIFY header.
struct NotifyHeader {
  WindowHandle from = nullptr;
  uint32_t id = 0;
  uint32_t code = 0;
};

// Dropped files, handed in wparam of WM_DROPFILES (valid during the call).
struct DropFiles {
  std::vector<std::string> paths;
  Point point{0, 0};  // client coordinates of the drop
};

// The backend's delivery of a drop: one synchronous WM_DROPFILES to the
// top-level window that accepts files (WS_EX_ACCEPTFILES), with the key
// state as it is (Ctrl held for the basic model). 0 when refused.
int deliver_dropped_files(WindowHandle window, const std::vector<std::string>& paths, Point point);

// -------------------------------------------------------------- windows
// Window styles (our own bits).
constexpr uint32_t WS_CHILD = 0x1;
constexpr uint32_t WS_VISIBLE = 0x2;
constexpr uint32_t WS_DISABLED = 0x4;
constexpr uint32_t WS_POPUP = 0x8;
constexpr uint32_t WS_CAPTION = 0x10;
constexpr uint32_t WS_MINIMIZE = 0x20;
constexpr uint32_t WS_MAXIMIZE = 0x40;
constexpr uint32_t WS_TABSTOP = 0x80;
constexpr uint32_t WS_GROUP = 0x100;
constexpr uint32_t WS_BORDER = 0x200;
constexpr uint32_t WS_SYSMENU = 0x400;
constexpr uint32_t WS_THICKFRAME = 0x800;
constexpr uint32_t WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
// Extended styles.
constexpr uint32_t WS_EX_TOPMOST = 0x1, WS_EX_ACCEPTFILES = 0x2, WS_EX_TOOLWINDOW = 0x4;

enum : int { CW_USEDEFAULT = -0x7FFF };

struct WindowClass {
  std::string name;
  WindowProc proc = nullptr;
  int cursor = 0;  // cursor resource id, 0 the arrow
  int icon = 0;
};

// Registers (or replaces) a class; 1 on success, 0 for an empty name or a
// null procedure.
int register_class(const WindowClass& wc);
void unregister_all_classes_for_test();

// Creates a window of a registered class: WM_CREATE is sent inside the call
// (lparam: the creation parameter), and a result of -1 from it destroys the
// window again and gives null. A child needs a parent; a top-level window
// with a parent has it as its owner.
WindowHandle create_window(const char* class_name, const char* title, uint32_t style, int x, int y, int width,
                           int height, WindowHandle parent, MenuHandle menu, void* param, uint32_t ex_style = 0);
// Sends WM_DESTROY (children first destroyed after their parent's WM_DESTROY),
// kills its timers, drops its queued messages, releases focus, capture and
// activation. Returns 0 for a handle that is not a window.
int destroy_window(WindowHandle window);
bool is_window(WindowHandle window);
// Called for every window as it is destroyed (after WM_DESTROY), so that
// modules keeping per-window data (the drawing layer's surfaces) drop it.
using WindowDestroyHook = void (*)(WindowHandle window);
void add_window_destroy_hook(WindowDestroyHook hook);

// The default handling: WM_CLOSE destroys; WM_PAINT validates; WM_WINDOWPOSCHANGED
// sends WM_SIZE and WM_MOVE; WM_SETTEXT sets the text; everything else gives 0.
LResult def_window_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// Replaces the procedure; returns the old one.
WindowProc set_window_proc(WindowHandle window, WindowProc proc);
WindowProc get_window_proc(WindowHandle window);

WindowHandle get_parent(WindowHandle window);   // null for a top-level window
WindowHandle get_owner(WindowHandle window);    // the owner of a top-level window
WindowHandle get_top_level(WindowHandle window);
std::vector<WindowHandle> get_children(WindowHandle window);
// Top-level windows in creation order (visible or not).
std::vector<WindowHandle> top_level_windows();
// In-app lookup; an empty or null name matches any.
WindowHandle find_window(const char* class_name, const char* title);
std::string get_class_name(WindowHandle window);

uint32_t get_window_style(WindowHandle window);
void set_window_style(WindowHandle window, uint32_t style);
uint32_t get_window_ex_style(WindowHandle window);

// Title or control text. set_window_text sends WM_SETTEXT.
int set_window_text(WindowHandle window, const char* text);
std::string get_window_text(WindowHandle window);

// Per-window slots of the owning code: user data and named properties (the
// drawing layer keeps the backing surface in one).
void set_window_user_data(WindowHandle window, intptr_t value);
intptr_t get_window_user_data(WindowHandle window);
void set_window_prop(WindowHandle window, const char* name, void* value);
void* get_window_prop(WindowHandle window, const char* name);
int get_dlg_ctrl_id(WindowHandle control);

// Show commands.
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_MAXIMIZE = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_SHOWNA = 8,
  SW_RESTORE = 9,
};
// Returns whether the window was visible before. Minimizing and restoring
// send WM_SIZE; showing and hiding send WM_SHOWWINDOW.
bool show_window(WindowHandle window, int command);
bool is_window_visible(WindowHandle window);  // itself and every parent visible
bool is_iconic(WindowHandle window);
bool is_zoomed(WindowHandle window);
// The rectangle the window has when it is neither minimized nor maximized:
// the one it is restored to, or its own while it is normal.
Rect get_normal_window_rect(WindowHandle window);
// The desktop's window manager maximised, minimised or restored a top-level
// window: the flags follow (the size comes with the next resize) and the
// window hears WM_SIZE of the new kind. Nothing happens when they already match.
void set_window_state_from_desktop(WindowHandle window, bool maximized, bool minimized);
// Returns whether it was disabled before; sends WM_ENABLE on a change.
bool enable_window(WindowHandle window, bool enable);
bool is_window_enabled(WindowHandle window);

// set_window_pos insert-after values and flags.
extern const WindowHandle HWND_TOP;
extern const WindowHandle HWND_TOPMOST;
extern const WindowHandle HWND_NOTOPMOST;
enum : uint32_t {
  SWP_NOSIZE = 0x1,
  SWP_NOMOVE = 0x2,
  SWP_NOZORDER = 0x4,
  SWP_NOACTIVATE = 0x10,
  SWP_SHOWWINDOW = 0x40,
  SWP_HIDEWINDOW = 0x80,
};
// Moves and sizes (window rectangle: screen coordinates for top-level
// windows, parent client coordinates for children); sends
// WM_WINDOWPOSCHANGED when position or size changed, which def_window_proc
// turns into WM_MOVE and WM_SIZE.
// lparam of WM_WINDOWPOSCHANGED; flags hold SWP_NOMOVE / SWP_NOSIZE for
// what did not change.
struct WindowPos {
  int x, y, width, height;
  uint32_t flags;
};
int set_window_pos(WindowHandle window, WindowHandle insert_after, int x, int y, int width, int height, uint32_t flags);
int move_window(WindowHandle window, int x, int y, int width, int height, bool repaint);
bool is_topmost(WindowHandle window);
// Puts a shown top-level window above the others of the desktop (its
// owner's other owned windows among them); the count of such calls is what
// a backend follows.
void bring_window_to_top(WindowHandle window);
uint32_t window_raise_count(WindowHandle window);

// The frame of a top-level window with a caption: the client area lies this
// much inside the window rectangle (headless metrics; the desktop backend
// reports its own).
struct FrameMetrics {
  int border = 4;
  int caption = 23;
  int menu = 20;
};
FrameMetrics get_frame_metrics();
void set_frame_metrics(const FrameMetrics& metrics);

Rect get_window_rect(WindowHandle window);  // screen coordinates
Rect get_client_rect(WindowHandle window);  // 0, 0, width, height
Point client_to_screen(WindowHandle window, Point p);
Point screen_to_client(WindowHandle window, Point p);
// The screen (the desktop size).
Rect get_screen_rect();
void set_screen_rect_for_test(const Rect& r);

// --------------------------------------------------------------- painting
// Adds to the update region (null: the whole client); an empty region gets
// WM_PAINT from the next loop. `erase` is kept for WM_PAINT's begin_paint.
int invalidate_rect(WindowHandle window, const Rect* rect, bool erase);
int validate_rect(WindowHandle window, const Rect* rect);
// Sends WM_PAINT at once when the update region is not empty.
int update_window(WindowHandle window);
// Tells the backend that the window's surface was drawn into outside WM_PAINT.
void note_window_drawn(WindowHandle window);
// The bounding box of the update region; false when it is empty.
bool get_update_rect(WindowHandle window, Rect* rect);

struct PaintInfo {
  Rect paint{0, 0, 0, 0};  // what needs painting
  bool erase = false;
};
// Inside WM_PAINT: takes the update region and validates it.
PaintInfo begin_paint(WindowHandle window);
void end_paint(WindowHandle window, const PaintInfo& info);

// ---------------------------------------------------------------- messages
LResult send_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
// Queues; 0 when the handle is not a window (null posts to the thread, as a
// thread message that dispatch_message does not deliver).
int post_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
void post_quit_message(int exit_code);

// Takes the next message (filter: a window or null for all; min and max, 0
// and 0 for all). Returns 0 for WM_QUIT, 1 for any other message, -1 when
// nothing can arrive any more (headless: no queued message, no paint and no
// timer, or every remaining timer lies in the future and the backend cannot wait).
int get_message(Msg* msg, WindowHandle filter, uint32_t min, uint32_t max);
enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };
bool peek_message(Msg* msg, WindowHandle filter, uint32_t min, uint32_t max, uint32_t remove);
// WM_KEYDOWN of a printable key also queues WM_CHAR.
bool translate_message(const Msg* msg);
// Calls the procedure of msg->window (or the TimerProc of a WM_TIMER with
// one). A WM_PAINT that the procedure left unvalidated is validated so that
// a handler without begin_paint cannot make the loop spin.
LResult dispatch_message(const Msg* msg);

// Messages waiting in the queue (posted ones; paint and timers are made
// when a loop asks).
size_t queued_message_count();
// Empties the queue, forgets the quit request, and destroys every window,
// timer, menu and registered message (tests).
void reset_window_system();

uint32_t register_window_message(const char* name);

// Runs the thread's loop until WM_QUIT (or nothing can arrive); returns the
// quit code. Accelerators, when given, are translated for `accel_window`;
// the keys of a modeless dialog go through is_dialog_message.
struct AccelTable;
int run_message_loop(WindowHandle accel_window, const AccelTable* accelerators);

// ---------------------------------------------------------------- timers
// Ticks come at most every `elapse` ms, with a floor of 10 ms. Setting an
// existing id re-arms it with the new period. Returns the id, 0 on failure.
uint64_t set_timer(WindowHandle window, uint64_t id, uint32_t elapse_ms, TimerProc proc);
// 0 when there was no such timer.
int kill_timer(WindowHandle window, uint64_t id);
bool has_timer(WindowHandle window, uint64_t id);
enum : uint32_t { USER_TIMER_MINIMUM = 10 };

// ------------------------------------------------------- focus and capture
WindowHandle set_focus(WindowHandle window);  // the previous focus
WindowHandle get_focus();
WindowHandle set_active_window(WindowHandle window);
WindowHandle get_active_window();
// Headless the program is the foreground application; a test may hand the
// foreground to "another program" with set_foreground_window(nullptr).
bool set_foreground_window(WindowHandle window);
WindowHandle get_foreground_window();
WindowHandle set_capture(WindowHandle window);
void release_capture();
WindowHandle get_capture();

// ---------------------------------------------------------------- keys
enum : int {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_CANCEL = 0x03,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
  VK_LSHIFT = 0xA0,
  VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3,
  VK_COUNT = 256,
};
// 0x8000 while the key is down now; bit 0 when it was pressed since the last
// call for that key. Independent of the queue: readable inside a run loop.
int16_t get_async_key_state(int vk);
// The state as of the message being handled (headless: the same table).
int16_t get_key_state(int vk);
// The backend (or a test) reports a key going down or up. Shift and Ctrl
// also set their left and right forms' shared state.
void set_key_down(int vk, bool down);
void reset_key_state();
// A key event as the backend delivers it: the key state changes and
// WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN with Alt) is posted to the focus
// window, else the active window.
void inject_key(int vk, bool down);
// The character of a virtual key for WM_CHAR (0 when none).
uint32_t map_virtual_key_to_char(int vk);

// ---------------------------------------------------------------- cursor
Point get_cursor_pos();
void set_cursor_pos(Point p);
void clip_cursor(const Rect* rect);  // null releases
bool get_clip_cursor(Rect* rect);
int set_cursor(int cursor_id);       // returns the previous
// The class cursor a window shows when its procedure sets none; returns
// the previous one.
int set_class_cursor(WindowHandle window, int cursor_id);
int get_class_cursor(WindowHandle window);
int get_cursor();

// ---------------------------------------------------------------- modal loops
// The number of modal loops running now (message boxes, dialogs, menus).
int modal_depth();
// Dispatches what is due now (posted messages, paint, due timers) until
// nothing is left or the loop was asked to end (`*done` non-zero). Used by
// every headless modal loop. A quit request ends it and stays queued.
// Returns 0 when the quit request stopped it, else 1.
int run_modal_pass(const int* done);

// RAII for a modal loop: depth up, the owner disabled while it runs, and
// the focus given back afterwards.
class ModalScope {
 public:
  explicit ModalScope(WindowHandle owner);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  WindowHandle owner_;
  WindowHandle focus_;  // given back when the loop ends
  bool was_enabled_;
};

// ---------------------------------------------------------------- backend
// What a display backend does on top of the model. Headless is the default:
// nothing is shown and wait_for_input cannot wait.
struct WindowBackend {
  virtual ~WindowBackend() = default;
  virtual void window_created(WindowHandle) {}
  virtual void window_destroyed(WindowHandle) {}
  virtual void window_changed(WindowHandle) {}  // text, position, visibility, style, menu
  virtual void window_invalidated(WindowHandle) {}
  // Drawn into outside WM_PAINT (a pick, a status cell): the screen shows it
  // before the backend waits for more input.
  virtual void window_drawn(WindowHandle) {}
  // Blocks until input may have arrived or `timeout_ms` passed (-1: no
  // limit). Returns false when it cannot wait (headless).
  virtual bool wait_for_input(int timeout_ms) { return false; }
  // The client width a captioned window needs for the window manager to
  // show `title` whole beside its frame's buttons; 0 where nothing is shown.
  virtual int caption_width(const std::string& title) { return 0; }
};
void set_window_backend(WindowBackend* backend);  // null: headless
// The backend's caption_width (0 headless).
int caption_width_need(const std::string& title);
// Headless get_message with nothing due calls this before it waits for the
// next timer; false makes it return -1. Tests use it to drive a fake clock.
using IdleHook = std::function<bool()>;
void set_idle_hook(IdleHook hook);
WindowBackend* get_window_backend();
