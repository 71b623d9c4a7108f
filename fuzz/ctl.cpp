// The controller table reader, then the MEMORY rewrites: a rewritten table
// reads again, and rewriting what was read back changes nothing.
#include "tables_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_tables();
  g_controller.path = fuzz::write_input("t.ctl", data, size);
  if (read_controller_table() != 1) return 0;
  map_controller_axes();
  for (double x : {0.0, 1.0, -2.5, 1e9}) to_controller_units(x);
  if (rewrite_ctl_tool_offsets(0) != 1 || rewrite_ctl_tool_offsets(1) != 1 || rewrite_ctl_work_offsets() != 1)
    fuzz::expect(false, "rewrite of a readable table");
  const std::string first = fuzz::read_whole(g_controller.path);
  fuzz::reset_tables();
  g_controller.path = fuzz::path_of("t.ctl");
  fuzz::expect(read_controller_table() == 1, "rewritten table reads");
  rewrite_ctl_tool_offsets(0);
  rewrite_ctl_tool_offsets(1);
  rewrite_ctl_work_offsets();
  fuzz::expect(fuzz::read_whole(g_controller.path) == first, "second rewrite keeps the table");
  clear_message_box_log();
  return 0;
}
