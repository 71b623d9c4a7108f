// The work-file readers on a fuzzed DMF (or DMFZ: the readers go by content).
#include "work_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_input("w.dmf", data, size);
  fuzz::load_every_way(path, size % 2);
  return 0;
}
