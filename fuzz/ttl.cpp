// The tool table reader (with the arbor tables it names, relative to its
// folder), then every tool it defined selected as the current tool.
#include "tables_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  // Arbor tables a fuzzed tool table may name.
  std::string a = fuzz::read_whole(VOXMIL_SAMPLES "/bt40.atl");
  fuzz::write_input("bt40.atl", reinterpret_cast<const uint8_t*>(a.data()), a.size());
  std::string b = fuzz::read_whole(VOXMIL_SAMPLES "/shrink.atl");
  fuzz::write_input("shrink.atl", reinterpret_cast<const uint8_t*>(b.data()), b.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_tables();
  g_tool_table.path = fuzz::write_input("t.ttl", data, size);
  if (read_tool_table() == 1) {
    for (int32_t n = 0; n <= tool_array_last() && n < 40; ++n)
      if (is_tool_number(n)) select_current_tool(n, 0, 1.0);
  }
  close_limit_trace();
  clear_message_box_log();
  return 0;
}
