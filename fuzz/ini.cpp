// The settings reader on a fuzzed voxmil.ini, then the report and the
// write-back at exit, then a second reading of what was written.
#include <cstdio>

#include "app/command_line.h"
#include "fuzz_util.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_input("voxmil.ini", data, size);
  reset_settings();
  reset_work_grid();
  clear_message_box_log();
  g_batch_mode = 0;
  read_ini_settings();
  FILE* sink = std::fopen("/dev/null", "w");
  write_settings_report(sink);
  std::fclose(sink);
  save_settings(nullptr);
  reset_settings();
  read_ini_settings();
  clear_message_box_log();
  return 0;
}
