// Saving a rectangle of a drawing surface as an 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"

// Writes the area (left, top, width x height) of dc's surface. Returns 1 on
// success, 0 on failure (nothing written, the target left as it was; the
// reason in png_last_error(); nothing is shown, the caller reports). An
// empty area writes nothing and fails.
int save_window_area_png(const char* path, const DeviceContext& dc, int32_t left, int32_t top, int32_t width,
                         int32_t height);
// rows: height pointers to width*3 bytes R, G, B, top row first.
int write_png_rgb(const char* path, const uint8_t* const* rows, int32_t width, int32_t height);
// The message of the last failure of the two functions above ("" after a success).
const std::string& png_last_error();
