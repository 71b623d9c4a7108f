// The controller table reader, then the MEMORY rewrites: a rewritten table
// reads again, and once rounded, reading and rewriting changes nothing.
#include "tables_common.h"

namespace {
bool rewrite_all() {
  return rewrite_ctl_tool_offsets(0) == 1 && rewrite_ctl_tool_offsets(1) == 1 && rewrite_ctl_work_offsets() == 1;
}
}  // namespace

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
  if (!rewrite_all()) fuzz::expect(false, "rewrite of a readable table");
  // The rewrite writes offsets to six decimals, so the first one may round;
  // from then on reading and rewriting is a fixed point.
  std::string texts[2];
  for (std::string& text : texts) {
    fuzz::reset_tables();
    g_controller.path = fuzz::path_of("t.ctl");
    fuzz::expect(read_controller_table() == 1, "rewritten table reads");
    rewrite_all();
    text = fuzz::read_whole(g_controller.path);
  }
  fuzz::expect(texts[0] == texts[1], "rewriting what was read back keeps the table");
  clear_message_box_log();
  return 0;
}
