// The NC interpreter on a fuzzed program with the sample tables. The first
// byte picks the controller table and a few of its switches; the rest is the
// program, also written as the subprograms O1 and O0001, so calls find a
// file (and nest until the interpreter refuses). A run is cut off after a
// bounded number of motions.
#include <cstring>
#include <string>
#include <vector>

#include "nc/nc_run.h"
#include "nc/alarm_list.h"
#include "tables_common.h"

namespace {

const char* const kControllerTables[] = {
    "hanuc.ctl",          "heidenhain.ctl",      "mazak.ctl",          "osp.ctl",
    "siemens.ctl",        "nc/default_mill.ctl", "nc/default_named_call.ctl",
    "nc/default_radius_comp.ctl", "nc/heidenhain_iso.ctl", "nc/osp_sub.ctl", "nc/osp_turret.ctl",
    "nc/siemens_contour.ctl", "nc/sub_slot.ctl"};
constexpr int kTables = sizeof kControllerTables / sizeof kControllerTables[0];

void copy_sample(const std::string& from, const std::string& to) {
  std::string text = fuzz::read_whole(std::string(VOXMIL_SAMPLES) + "/" + from);
  if (text.empty()) std::abort();
  fuzz::write_input(to, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  for (int i = 0; i < kTables; ++i) copy_sample(kControllerTables[i], "c" + std::to_string(i) + ".ctl");
  for (const char* name : {"pemba.mtl", "atc.ttl", "bt40.atl", "shrink.atl"}) copy_sample(name, name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  fuzz::reset_tables();
  g_tool_offsets = ToolOffsetMemory{};
  std::memset(g_work_offsets, 0, sizeof g_work_offsets);
  g_nc_config_auto = 1;
  g_nc_reader_kind = -1;
  g_open_list_with_shell = nullptr;
  reset_program_memory();

  g_controller.path = fuzz::path_of("c" + std::to_string(pick % kTables) + ".ctl");
  g_machine.path = fuzz::path_of("pemba.mtl");
  g_tool_table.path = fuzz::path_of("atc.ttl");
  if (read_controller_table() != 1 || read_machine_table() != 1 || read_tool_table() != 1) std::abort();
  if (pick & 0x10) g_controller.run_type_memory = 1;
  if (pick & 0x20) g_controller.decimal_point = 3;
  if (pick & 0x40) g_controller.pre_read = 1;
  if (pick & 0x80) g_controller.optional_block_skip.switches[0] = 1;

  fuzz::write_input("O1", data + 1, size - 1);
  fuzz::write_input("O0001", data + 1, size - 1);
  const std::string path = fuzz::write_input("main.nc", data + 1, size - 1);
  run_nc_program(path.c_str(), nullptr, 20000);
  fuzz::expect(g_subprogram_level == 0, "every subprogram closed");
  fuzz::expect(g_nc_file == nullptr, "program closed");
  clear_message_box_log();
  return 0;
}
