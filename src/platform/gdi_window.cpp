/*
 * Keeps one pixel surface per window in a map behind a mutex, fitting it to the client area
 * whenever it is asked for, building DCs on it and dropping it on release.
 */
#include "platform/gdi_window.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/window.h"

namespace {

std::mutex s_mutex;
std::unordered_map<WindowHandle, std::unique_ptr<Surface>> s_surfaces;

}  // namespace

Surface* get_window_surface(WindowHandle window) {
  if (!window || !is_window(window)) return nullptr;
  const Rect client = get_client_rect(window);
  std::lock_guard<std::mutex> lock(s_mutex);
  auto& slot = s_surfaces[window];
  if (!slot) slot = std::make_unique<Surface>();
  // Resizing moves new contents into the same object, so the pointer handed out stays valid until
  // the window's surface is released.
  Surface& s = *slot;
  const int32_t w = client.width() > 0 ? client.width() : 0, h = client.height() > 0 ? client.height() : 0;
  if (s.width != w || s.height != h) {
    Surface grown(w, h);
    for (int32_t y = 0; y < std::min(h, s.height); ++y)
      std::copy(s.row(y), s.row(y) + std::min(w, s.width), grown.row(y));
    s = std::move(grown);
  }
  return &s;
}

DeviceContext get_window_dc(WindowHandle window) { return make_dc(get_window_surface(window)); }

void release_window_surface(WindowHandle window) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_surfaces.erase(window);
}
