// The desktop's DPI as its settings give it to programs: the X resource
// Xft.dpi on the root window, which Qt reads when it starts. A suite run at
// another DPI than the virtual display's 96 names it: VOXMIL_TEST_DPI=144.
// Apart from the suites: the X headers' names clash with the program's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

void set_desktop_dpi_from_environment() {
  const char* dpi = std::getenv("VOXMIL_TEST_DPI");
  if (!dpi || !*dpi) return;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  const std::string resources = std::string("Xft.dpi:\t") + dpi + "\n";
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(d, False);
  // Kept open: the virtual server resets, and forgets its resources, when
  // its last client leaves, and Qt has not connected yet.
}
