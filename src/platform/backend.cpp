/*
 * Decides between a desktop display and the headless model, then routes event pumping, frame
 * timing and clipboard traffic to match. One shared state holds the running kind and the
 * registered function pointers; registration must precede backend_init, or the choice falls to
 * headless. A routed call needs both the desktop kind and a non-null pointer, otherwise it takes
 * its headless fallback.
 */
#include "platform/backend.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

struct BackendState {
  DesktopBackendOps ops;
  bool registered = false;
  int kind = BACKEND_HEADLESS;
  std::string clipboard_text;
  Surface clipboard_image;
};

// Built on first use, so a library that registers while loading finds it ready whatever the order
// of static initialisation.
BackendState& bs() {
  static BackendState s;
  return s;
}

// "qt" / "desktop" ask for the desktop, "headless" / "none" refuse it;
// anything else leaves the automatic choice.
int named_choice(const char* name) {
  // -1 means no preference; it must differ from BACKEND_HEADLESS, which is 0 and a real answer.
  if (!name || !*name) return -1;
  if (!strcasecmp(name, "qt") || !strcasecmp(name, "desktop")) return BACKEND_DESKTOP;
  if (!strcasecmp(name, "headless") || !strcasecmp(name, "none")) return BACKEND_HEADLESS;
  return -1;
}

bool display_present() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

}  // namespace

int backend_choose(int argc, char** argv, bool batch, bool desktop_available) {
  if (!desktop_available) return BACKEND_HEADLESS;
  int asked = named_choice(std::getenv("VOXMIL_BACKEND"));
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    const char* a = argv[i];
    if (!std::strncmp(a, "--backend=", 10)) {
      int c = named_choice(a + 10);
      // The last recognised option beats earlier ones and the environment; "--backend=foo" yields
      // -1 and leaves the previous choice standing.
      if (c >= 0) asked = c;
    }
  }
  if (asked >= 0) return asked;
  return (!batch && display_present()) ? BACKEND_DESKTOP : BACKEND_HEADLESS;
}

bool backend_headless_requested(int argc, char** argv) {
  int asked = named_choice(std::getenv("VOXMIL_BACKEND"));
  for (int i = 1; i < argc && argv && argv[i]; ++i)
    if (!std::strncmp(argv[i], "--backend=", 10) && named_choice(argv[i] + 10) >= 0) asked = named_choice(argv[i] + 10);
  return asked == BACKEND_HEADLESS;
}

int backend_init(int argc, char** argv, bool batch) {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP) return s.kind;
  // Desktop is chosen only when start is non-null, so the call after && is valid. A failed start
  // leaves the kind headless, and a later call may try again.
  if (backend_choose(argc, argv, batch, s.registered && s.ops.start) == BACKEND_DESKTOP && s.ops.start(argc, argv))
    s.kind = BACKEND_DESKTOP;
  return s.kind;
}

void backend_run_event_pump() {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP && s.ops.pump) s.ops.pump();
}

bool window_frame_due() {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP && s.ops.frame_due) return s.ops.frame_due();
  return true;
}

void backend_shutdown() {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP && s.ops.stop) s.ops.stop();
  // From here the clipboard calls use the in-memory copies, which never received what went to the
  // desktop's functions.
  s.kind = BACKEND_HEADLESS;
}

int backend_kind() { return bs().kind; }

void backend_set_clipboard_text(const std::string& text) {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP && s.ops.set_clipboard_text) s.ops.set_clipboard_text(text);
  else s.clipboard_text = text;
}

std::string backend_clipboard_text() {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP && s.ops.clipboard_text) return s.ops.clipboard_text();
  return s.clipboard_text;
}

void backend_set_clipboard_image(const Surface& image) {
  BackendState& s = bs();
  if (s.kind == BACKEND_DESKTOP && s.ops.set_clipboard_image) s.ops.set_clipboard_image(image);
  else s.clipboard_image = image;
}

void register_desktop_backend(const DesktopBackendOps& ops) {
  bs().ops = ops;
  bs().registered = true;
}

bool desktop_backend_registered() { return bs().registered; }
