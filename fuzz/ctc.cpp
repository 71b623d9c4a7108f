// The colour file reader, and the colour rule of the settings on each line.
#include <string>

#include "fuzz_util.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_settings();
  std::string path = fuzz::write_input("t.ctc", data, size);
  read_color_file(path.c_str());
  copy_pending_to_colors();
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  // Walks the input itself, not the file. For "a\nb" the first pass takes "a" and moves to 2; the
  // second finds no newline, takes "b" and sets the position to 3, which ends the loop.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    COLORREF c = 0;
    // The text passes as a C string, so a zero byte ends the line early.
    parse_color_value(line.c_str(), c);
  }
  clear_message_box_log();
  return 0;
}
