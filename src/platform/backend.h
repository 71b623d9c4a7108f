// Choosing and driving the display backend. Headless is the default (tests,
// batch runs, no display, or a build without Qt); the desktop backend is
// taken when a display is there and the run is interactive, or when the
// command line (--backend=qt|headless) or VOXMIL_BACKEND asks for one.
#pragma once

#include <string>

#include "platform/gdi.h"

enum BackendKind : int { BACKEND_HEADLESS = 0, BACKEND_DESKTOP = 1 };

// Picks and starts the backend; returns the kind now running. `batch`
// keeps a batch job headless unless the backend was asked for by name.
// Safe to call again: a running backend stays.
int backend_init(int argc, char** argv, bool batch = false);
// Lets the desktop process its pending events without waiting (input then
// sits in our queue and key state; no window procedure is called) and
// brings changed surfaces to the screen. A long run loop calls it between
// steps. Headless it does nothing.
void backend_run_event_pump();
// Whether the next event pump brings the window surfaces to the screen.
// Headless there is no screen but the surfaces themselves, which anyone may
// read at any moment, so a frame is always due.
bool window_frame_due();
// Closes the desktop backend (windows stay in the model).
void backend_shutdown();
int backend_kind();

// The choice alone, for start-up code and tests: BACKEND_DESKTOP when the
// desktop backend exists and should be used for this command line,
// environment and batch flag.
int backend_choose(int argc, char** argv, bool batch, bool desktop_available);
// True when VOXMIL_BACKEND or --backend= names the headless model.
bool backend_headless_requested(int argc, char** argv);

// The clipboard: the desktop's, or a memory one headless.
void backend_set_clipboard_text(const std::string& text);
std::string backend_clipboard_text();
void backend_set_clipboard_image(const Surface& image);

// What a desktop backend registers (the Qt library does it as it loads).
struct DesktopBackendOps {
  bool (*start)(int argc, char** argv) = nullptr;  // false: no display after all
  void (*pump)() = nullptr;
  bool (*frame_due)() = nullptr;
  void (*stop)() = nullptr;
  void (*set_clipboard_text)(const std::string&) = nullptr;
  std::string (*clipboard_text)() = nullptr;
  void (*set_clipboard_image)(const Surface&) = nullptr;
};
void register_desktop_backend(const DesktopBackendOps& ops);
bool desktop_backend_registered();
