// The clipboard for pictures: a copied view goes to the desktop's clipboard
// when the desktop backend runs (another program can paste it); every copy is
// also kept here, so that headless runs and tests can see what was copied.
#pragma once

#include <cstdint>

#include "platform/gdi.h"

// Puts a copy of `image` on the clipboard. An empty image is refused (0).
int clipboard_put_image(const Surface& image);
// The last image put on the clipboard by this process (empty before any).
const Surface& clipboard_last_image();
// How many images were put (tests).
int32_t clipboard_image_count();
void reset_clipboard();
