// The NC interpreter with a fuzzed controller table as well: the input is
// the table, a zero byte, then the program (written also as the
// subprograms O1 and O0001). Machine and tool tables are the samples. A run
// is cut off after a bounded number of motions.
#include <cstring>
#include <string>

#include "nc/nc_run.h"
#include "nc/alarm_list.h"
#include "tables_common.h"

namespace {
void copy_sample(const char* name) {
  std::string text = fuzz::read_whole(std::string(VOXMIL_SAMPLES) + "/" + name);
  if (text.empty()) std::abort();
  fuzz::write_input(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  for (const char* name : {"pemba.mtl", "atc.ttl", "bt40.atl", "shrink.atl"}) copy_sample(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (!split) return 0;
  const size_t table = static_cast<size_t>(split - data);
  fuzz::reset_tables();
  g_tool_offsets = ToolOffsetMemory{};
  std::memset(g_work_offsets, 0, sizeof g_work_offsets);
  g_nc_config_auto = 1;
  g_nc_reader_kind = -1;
  g_open_list_with_shell = nullptr;
  reset_program_memory();

  g_controller.path = fuzz::write_input("t.ctl", data, table);
  g_machine.path = fuzz::path_of("pemba.mtl");
  g_tool_table.path = fuzz::path_of("atc.ttl");
  if (read_controller_table() != 1 || read_machine_table() != 1 || read_tool_table() != 1) return 0;

  const uint8_t* program = split + 1;
  const size_t length = size - table - 1;
  fuzz::write_input("O1", program, length);
  fuzz::write_input("O0001", program, length);
  const std::string path = fuzz::write_input("main.nc", program, length);
  run_nc_program(path.c_str(), nullptr, 20000);
  fuzz::expect(g_subprogram_level == 0, "every subprogram closed");
  fuzz::expect(g_nc_file == nullptr, "program closed");
  clear_message_box_log();
  return 0;
}
