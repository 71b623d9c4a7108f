// The arbor table reader.
#include "tables_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing is checked after the read, so a refused table ends the run just as an accepted one
  // does.
  fuzz::reset_tables();
  std::string path = fuzz::write_input("t.atl", data, size);
  ArborRecord record;
  read_arbor_table(path.c_str(), record);
  clear_message_box_log();
  return 0;
}
