// The machine table reader.
#include "tables_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_tables();
  g_machine.path = fuzz::write_input("t.mtl", data, size);
  // The lookup follows only a read that returned 1; a refused table skips it and still ends the
  // run normally.
  if (read_machine_table() == 1) mounted_attachment();
  clear_message_box_log();
  return 0;
}
