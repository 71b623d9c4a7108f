// PNG export. The image is encoded in memory and then written through a
// temporary file renamed into place, so a failure (libpng error, full disk,
// unwritable folder) never leaves a half-written or truncated file behind.
#include "view/png_export.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

thread_local std::string t_png_error;

struct PngSink {
  std::vector<uint8_t> bytes;
  char message[256] = {0};
};

void png_sink_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void png_sink_flush(png_structp) {}

[[noreturn]] void png_sink_error(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void png_sink_warning(png_structp, png_const_charp) {}

// Encodes without touching any C++ object that needs a destructor between
// setjmp and a possible longjmp.
bool encode_png(PngSink& sink, const uint8_t* const* rows, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_sink_error, png_sink_warning);
  if (!png) {
    std::snprintf(sink.message, sizeof sink.message, "the PNG library could not be initialised");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(reinterpret_cast<const png_byte* const*>(rows)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

const std::string& png_last_error() { return t_png_error; }

int write_png_rgb(const char* path, const uint8_t* const* rows, int32_t width, int32_t height) {
  t_png_error.clear();
  if (!path || !*path) {
    t_png_error = "no file name given";
    return 0;
  }
  if (width <= 0 || height <= 0 || !rows) {
    t_png_error = "the image is empty";
    return 0;
  }
  PngSink sink;
  if (!encode_png(sink, rows, width, height)) {
    t_png_error = std::string("cannot encode the image: ") + sink.message;
    return 0;
  }
  if (!write_file_atomically(path, sink.bytes.data(), sink.bytes.size())) {
    t_png_error = std::string("cannot write \"") + path + "\": " + std::strerror(errno ? errno : EIO);
    return 0;
  }
  return 1;
}

int save_window_area_png(const char* path, const DeviceContext& dc, int32_t left, int32_t top, int32_t width,
                         int32_t height) {
  t_png_error.clear();
  if (width <= 0 || height <= 0) {
    t_png_error = "the image is empty";
    return 0;
  }
  if (!dc.surface) {
    t_png_error = "nothing to save";
    return 0;
  }
  // Pixels outside the surface come out black, as a copy from outside a
  // bitmap would.
  const Surface& s = *dc.surface;
  std::vector<uint8_t> data(static_cast<size_t>(width) * height * 3, 0);
  std::vector<const uint8_t*> rows(static_cast<size_t>(height));
  for (int32_t k = 0; k < height; ++k) {
    uint8_t* out = data.data() + static_cast<size_t>(k) * width * 3;
    rows[static_cast<size_t>(k)] = out;
    const int32_t y = top + k;
    if (y < 0 || y >= s.height) continue;
    const uint32_t* in = s.row(y);
    for (int32_t j = 0; j < width; ++j) {
      const int32_t x = left + j;
      if (x < 0 || x >= s.width) continue;
      const uint32_t p = in[x];
      out[3 * j] = static_cast<uint8_t>(p >> 16);
      out[3 * j + 1] = static_cast<uint8_t>(p >> 8);
      out[3 * j + 2] = static_cast<uint8_t>(p);
    }
  }
  // The caller says what failed, once, in the words of its command.
  return write_png_rgb(path, rows.data(), width, height);
}
