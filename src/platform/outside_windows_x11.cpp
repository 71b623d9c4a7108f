// The X half of the outside-window service. It sees none of the window
// model's headers: their names (Window, Font) are X's here.
#include "platform/outside_windows_x11.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
extern "C" {
#include <xdo.h>
}

using XWindow = Window;

namespace {

// The one connection shared by all functions below, opened on first use by connected(). The atoms
// are numbers given out by that X server, so they are dropped together with the display.
struct XConnection {
  Display* display = nullptr;
  xdo_t* xdo = nullptr;
  // Set on the first attempt whatever its result, so a missing display costs one failed open and
  // not one per call; only the reset clears it.
  bool tried = false;
  Atom net_wm_name = 0, utf8_string = 0, net_wm_pid = 0, net_client_list = 0, wm_state = 0;
  Atom wm_protocols = 0, wm_delete_window = 0, net_active_window = 0, net_close_window = 0, net_supported = 0;
};
XConnection g_x;

int g_x_error = 0;
int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

// A window can vanish between two requests: its errors are expected and must
// not reach Xlib's default handler, which ends the program. Every request on
// this connection is made inside a trap, so none of an earlier one is pending.
class ErrorTrap {
 public:
  ErrorTrap() : old_(XSetErrorHandler(record_x_error)) { g_x_error = 0; }
  // X errors arrive later than the requests that cause them. Without this sync an error still on
  // its way would reach the restored handler, which by default ends the program.
  ~ErrorTrap() {
    if (!synced_) XSync(g_x.display, False);
    XSetErrorHandler(old_);
  }
  // Waits until the server has handled all requests so far, then tells whether one failed. Call it
  // after the last request of the trap: the destructor does not sync again once this has run.
  bool failed() {
    XSync(g_x.display, False);
    synced_ = true;
    return g_x_error != 0;
  }

 private:
  XErrorHandler old_;
  bool synced_ = false;
};

bool connected() {
  if (g_x.display) return true;
  if (g_x.tried) return false;
  g_x.tried = true;
  g_x.display = XOpenDisplay(nullptr);
  if (!g_x.display) return false;
  Display* d = g_x.display;
  g_x.net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  g_x.utf8_string = XInternAtom(d, "UTF8_STRING", False);
  g_x.net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  g_x.net_client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  g_x.wm_state = XInternAtom(d, "WM_STATE", False);
  g_x.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  g_x.wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  g_x.net_active_window = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  g_x.net_close_window = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  g_x.net_supported = XInternAtom(d, "_NET_SUPPORTED", False);
  // The last argument leaves the display ours to close. If this gives null the connection still
  // counts as open: listing and closing work, activation takes its plain X path and key strokes
  // are refused.
  g_x.xdo = xdo_new_with_opened_display(d, nullptr, 0);
  return true;
}

XWindow root() { return DefaultRootWindow(g_x.display); }

// The items of a property of 32-bit format (Xlib hands them as longs).
std::vector<unsigned long> property_items(XWindow w, Atom property, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 4096 items are read and a longer list is
  // cut. A property of another type also returns Success, hence the checks of type and format
  // before the data is used.
  if (XGetWindowProperty(g_x.display, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && actual == type && format == 32) {
    const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

bool has_property(XWindow w, Atom property) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A length of zero fetches no content; the type alone answers, as it comes back as None (0) when
  // the property is absent.
  const bool ok = XGetWindowProperty(g_x.display, w, property, 0, 0, False, AnyPropertyType, &actual, &format,
                                     &count, &after, &data) == Success &&
                  actual != 0;
  if (data) XFree(data);
  return ok;
}

std::string window_title(XWindow w) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // 1024 units of four bytes: a title is cut after 4096 bytes.
  if (XGetWindowProperty(g_x.display, w, g_x.net_wm_name, 0, 1024, False, g_x.utf8_string, &actual, &format, &count,
                         &after, &data) == Success &&
      data && actual == g_x.utf8_string && format == 8)
    title.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  if (!title.empty()) return title;
  // The older name property, in Latin-1 or compound text.
  XTextProperty text{};
  if (XGetWMName(g_x.display, w, &text) && text.value) {
    char** list = nullptr;
    int n = 0;
    // A positive result counts characters that could not be converted, and such a title is still
    // used; only negative results are failures.
    if (Xutf8TextPropertyToTextList(g_x.display, &text, &list, &n) >= Success && list) {
      if (n > 0 && list[0]) title = list[0];
      XFreeStringList(list);
    }
    XFree(text.value);
  }
  return title;
}

// The 22nd field of /proc/PID/stat, counted after the command name (which
// may itself hold blanks and parentheses).
uint64_t process_start_ticks(int32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The last ")" ends the name: in "12 (a) b) S 1" the scan starts at " S 1". It then skips fields
  // 3 to 21, nineteen in all, and stores field 22. Skipped fields do not count in sscanf's result,
  // so success is 1.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long start = 0;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice threads itrealvalue starttime
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &start) !=
      1)
    return 0;
  return start;
}

// Below a window manager's frame, the program's own window is the one that
// carries WM_STATE.
XWindow client_below(XWindow w, int depth) {
  if (has_property(w, g_x.wm_state)) return w;
  if (depth == 0) return 0;
  XWindow root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  XWindow found = 0;
  if (XQueryTree(g_x.display, w, &root_return, &parent, &children, &n)) {
    // XQueryTree lists children from bottom to top, so counting down tries the topmost first. The
    // test comes before the decrement takes effect, which keeps the unsigned index from wrapping
    // at 0.
    for (unsigned int i = n; i-- > 0 && !found;) found = client_below(children[i], depth - 1);
    if (children) XFree(children);
  }
  return found;
}

std::vector<XWindow> client_windows() {
  std::vector<XWindow> out;
  // A window manager keeps the list of the windows it manages.
  for (unsigned long w : property_items(root(), g_x.net_client_list, XA_WINDOW)) out.push_back(w);
  // An empty list usually means that no window manager keeps one; the children of the root are
  // then examined instead.
  if (!out.empty()) return out;
  XWindow root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(g_x.display, root(), &root_return, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(g_x.display, children[i], &a)) continue;
    // Menus and tooltips, and windows nobody can see, are no program's main window.
    if (a.override_redirect || a.map_state != IsViewable) continue;
    const XWindow client = client_below(children[i], 2);
    // Without a window manager nothing may carry WM_STATE, and the child of the root is then the
    // program's own window.
    out.push_back(client ? client : children[i]);
  }
  if (children) XFree(children);
  return out;
}

bool wm_supports(Atom feature) {
  for (unsigned long a : property_items(root(), g_x.net_supported, XA_ATOM))
    if (a == feature) return true;
  return false;
}

// `target` receives the event while `about` is the window it speaks of; they differ when the root
// is addressed on a window's behalf. A true result means only that the event was sent off: a bad
// window shows up later, in the caller's trap.
bool send_client_message(XWindow target, XWindow about, Atom type, long l0, long l1, long mask) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = about;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  return XSendEvent(g_x.display, target, False, mask, &e) != 0;
}

}  // namespace

std::vector<OutsideWindowInfo> x11_list_outside_windows() {
  std::vector<OutsideWindowInfo> out;
  if (!connected()) return out;
  // The trap is never asked for its result: a window that vanishes during the walk fails its own
  // requests, ends up without a title and is skipped, while the others are still listed.
  ErrorTrap trap;
  const int32_t own = static_cast<int32_t>(getpid());
  for (XWindow w : client_windows()) {
    OutsideWindowInfo info;
    info.id = w;
    const std::vector<unsigned long> pid = property_items(w, g_x.net_wm_pid, XA_CARDINAL);
    if (!pid.empty()) info.pid = static_cast<int32_t>(pid[0]);
    // A window that names no process keeps pid 0 and so passes this test.
    if (info.pid == own) continue;
    info.title = window_title(w);
    if (info.title.empty()) continue;
    XWindow owner = 0;
    if (XGetTransientForHint(g_x.display, w, &owner)) info.owner = owner;
    if (info.pid > 0) info.process_start = process_start_ticks(info.pid);
    out.push_back(std::move(info));
  }
  return out;
}

bool x11_outside_window_exists(OutsideWindow window) {
  if (!window || !connected()) return false;
  ErrorTrap trap;
  XWindowAttributes a{};
  // The attributes request waits for its reply, so a window that is gone is noticed here and not
  // at a later action.
  return XGetWindowAttributes(g_x.display, window, &a) != 0 && !trap.failed();
}

bool x11_activate_outside_window(OutsideWindow window) {
  if (!x11_outside_window_exists(window)) return false;
  // Made after the existence check, whose own trap has ended by now. Traps share g_x_error and
  // each new one clears it, so they must not overlap.
  ErrorTrap trap;
  if (g_x.xdo && wm_supports(g_x.net_active_window)) {
    xdo_activate_window(g_x.xdo, window);
  } else {
    XMapRaised(g_x.display, window);
    // The server refuses focus for a window that is not viewable; the trap catches that error and
    // the call returns false.
    XSetInputFocus(g_x.display, window, RevertToParent, CurrentTime);
  }
  return !trap.failed();
}

bool x11_send_outside_keys(OutsideWindow window, const std::vector<std::string>& strokes) {
  if (!window || !connected() || !g_x.xdo) return false;
  ErrorTrap trap;
  bool ok = true;
  for (const std::string& s : strokes)
    if (xdo_send_keysequence_window(g_x.xdo, window, s.c_str(), 0) != 0) ok = false;
  return !trap.failed() && ok;
}

bool x11_close_outside_window(OutsideWindow window) {
  if (!x11_outside_window_exists(window)) return false;
  ErrorTrap trap;
  Atom* protocols = nullptr;
  int n = 0;
  bool takes_delete = false;
  if (XGetWMProtocols(g_x.display, window, &protocols, &n)) {
    // Only a window that lists WM_DELETE_WINDOW handles the request itself; the others are left to
    // the window manager if it offers to close windows, and otherwise `sent` stays false.
    for (int i = 0; i < n; ++i) takes_delete = takes_delete || protocols[i] == g_x.wm_delete_window;
    XFree(protocols);
  }
  bool sent = false;
  if (takes_delete) {
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the program being asked to close.
    sent = send_client_message(window, window, g_x.wm_protocols, static_cast<long>(g_x.wm_delete_window), CurrentTime,
                               NoEventMask);
  } else if (wm_supports(g_x.net_close_window)) {
    // Through the window manager, as a pager asks (source 2).
    sent = send_client_message(root(), window, g_x.net_close_window, CurrentTime, 2,
                               SubstructureRedirectMask | SubstructureNotifyMask);
  }
  return sent && !trap.failed();
}

void x11_reset_outside_windows() {
  // The xdo handle works on the same display, so it is freed before the display is closed. The
  // fresh struct also clears `tried`, which is what lets connected() open a display again.
  if (g_x.xdo) xdo_free(g_x.xdo);
  if (g_x.display) XCloseDisplay(g_x.display);
  g_x = XConnection{};
}
