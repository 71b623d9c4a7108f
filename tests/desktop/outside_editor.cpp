// A stand-in for an outside text editor, for the desktop tests: one window
// with a title made from the file it is given, and a log of what reaches it.
//
//   outside_editor --log=FILE [--title=FORM] [--show-when=PATH] [other words...] FILE
//
// FORM may hold {name} (the file's name) and {folder} (its folder with the
// final "/", empty for a bare name); without it the title is the file's name.
// With --show-when the window shows only once PATH exists: an editor that
// takes its time to start.
// The log gets "start" with the argument words, then a line per key pressed
// ("ctrl+g", "5", "Return", "Down"), and "closed" when the window is asked to
// close, after which the program ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
  std::string log_path, form = "{name}", show_when, file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--log=", 0) == 0) log_path = a.substr(6);
    else if (a.rfind("--title=", 0) == 0) form = a.substr(8);
    else if (a.rfind("--show-when=", 0) == 0) show_when = a.substr(12);
    else file = a;
  }
  if (log_path.empty()) return 2;
  FILE* log = std::fopen(log_path.c_str(), "a");
  if (!log) return 2;
  std::setvbuf(log, nullptr, _IOLBF, 0);
  std::fprintf(log, "start");
  for (int i = 1; i < argc; ++i) std::fprintf(log, " %s", argv[i]);
  std::fprintf(log, "\n");

  const size_t slash = file.rfind('/');
  std::string title = form;
  replace_all(title, "{name}", slash == std::string::npos ? file : file.substr(slash + 1));
  replace_all(title, "{folder}", slash == std::string::npos ? std::string() : file.substr(0, slash + 1));

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xffffff);
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XStoreName(d, w, "outside editor");
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &delete_window, 1);
  for (int i = 0; !show_when.empty() && access(show_when.c_str(), F_OK) != 0 && i < 3000; ++i) usleep(10000);
  XMapWindow(d, w);
  XFlush(d);

  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == KeyPress) {
      const KeySym sym = XLookupKeysym(&e.xkey, 0);
      if (IsModifierKey(sym)) continue;
      const char* name = XKeysymToString(sym);
      std::fprintf(log, "%s%s%s\n", (e.xkey.state & ControlMask) ? "ctrl+" : "", (e.xkey.state & ShiftMask) ? "shift+" : "",
                   name ? name : "?");
    } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == delete_window) {
      std::fprintf(log, "closed\n");
      break;
    }
  }
  std::fclose(log);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return 0;
}
