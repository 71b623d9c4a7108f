// The settings reader on a fuzzed voxmil.ini, then the write-back at exit:
// the settings read again from what was written report the same as before.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "fuzz_util.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace {
std::string settings_report() {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  write_settings_report(out);
  std::fclose(out);
  std::string report(text, length);
  std::free(text);
  return report;
}

void read_settings() {
  reset_settings();
  reset_work_grid();
  g_batch_mode = 0;
  read_ini_settings();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_input("voxmil.ini", data, size);
  clear_message_box_log();
  read_settings();
  const std::string first = settings_report();
  save_settings(nullptr);
  read_settings();
  const std::string second = settings_report();
  if (first != second) {
    std::fprintf(stderr, "--- read\n%s\n--- after the write-back\n%s\n", first.c_str(), second.c_str());
    fuzz::expect(false, "the write-back keeps the settings");
  }
  clear_message_box_log();
  return 0;
}
