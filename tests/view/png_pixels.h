// Reads a PNG back as rows of 8-bit RGB, for the tests that check what a
// written picture shows.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace png_pixels {

// The image at path as width x height RGB triples, top row first; false when
// the file is not a PNG the library can read.
inline bool read_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&im, path.c_str())) return false;
  im.format = PNG_FORMAT_RGB;
  width = static_cast<int>(im.width);
  height = static_cast<int>(im.height);
  rgb.resize(PNG_IMAGE_SIZE(im));
  const bool ok = png_image_finish_read(&im, nullptr, rgb.data(), 0, nullptr) != 0;
  png_image_free(&im);
  return ok;
}

}  // namespace png_pixels
