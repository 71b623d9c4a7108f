// Test driver: the check run of an NC program, as "Check Data" makes it.
//
//   check_data [--ctl FILE] [--mtl FILE] [--ttl FILE] [--verify DIR] PROGRAM
//
// Prints the lengths, times, extents and feeds the check gathered, one value
// a line ("%.4f" in the C locale); with --verify also writes the verify
// report into DIR (the template verify_form.def of the current folder or of
// the program's folder, else the fixed report). The last line is "END" or
// "ALARM <message number> LINE <n> <text>".
#include <cstdio>
#include <string>

#include "common/file_helpers.h"
#include "nc/check_run.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/alarm_list.h"
#include "ncout/verify_report.h"
#include "platform/c_locale.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: check_data [--ctl FILE] [--mtl FILE] [--ttl FILE] [--verify DIR] PROGRAM\n");
  return 2;
}

void print3(const char* name, const double v[3]) {
  c_fprintf(stdout, "%s %.4f %.4f %.4f\n", name, v[0], v[1], v[2]);
}

}  // namespace

int main(int argc, char** argv) {
  g_open_list_with_shell = nullptr;
  g_open_report_with_shell = nullptr;
  g_settings.define.progress_bar = 0;
  std::string verify_dir;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    const std::string opt = argv[i];
    int ok = 1;
    if (opt == "--ctl") {
      g_controller.path = argv[i + 1];
      ok = read_controller_table() == 1;
    } else if (opt == "--mtl") {
      g_machine.path = argv[i + 1];
      ok = read_machine_table() == 1;
    } else if (opt == "--ttl") {
      g_tool_table.path = argv[i + 1];
      ok = read_tool_table() == 1;
    } else if (opt == "--verify") {
      verify_dir = argv[i + 1];
    } else {
      return usage();
    }
    if (!ok) {
      std::fprintf(stderr, "cannot read table %s\n", argv[i + 1]);
      return 1;
    }
  }
  if (i != argc - 1) return usage();
  g_nc_path = argv[i];
  g_check_run_mode = 1;
  run_data_check();
  g_check_run_mode = 0;
  const CheckRunResult& r = g_check_result;
  print3("MAX", r.max);
  print3("MIN", r.min);
  print3("MAX2", r.max2);
  print3("MIN2", r.min2);
  c_fprintf(stdout, "LEN1 %.4f\nLEN2 %.4f\nLENR %.4f\nLENF %.4f\n", r.len1, r.len2, r.lenr, r.lenf);
  c_fprintf(stdout, "TIME1 %.4f\nTIME2 %.4f\nTIMER %.4f\nTIMEF %.4f\n", r.time1, r.time2, r.timer, r.timef);
  c_fprintf(stdout, "MAXS %.4f\nMAXF %.4f\nMINF %.4f\nMAXF2 %.4f\nLINES %d\n", r.maxs, r.maxf, r.minf, r.maxf2,
            r.line_count);
  for (int32_t s = 1; s <= g_tool_slot_stats.count; s++) {
    const ToolSlot& t = g_tool_slot_stats.slot[s];
    c_fprintf(stdout, "SLOT %d T%d %.4f %.4f %.4f\n", s, t.tool, t.length, t.cut_length, t.time);
  }
  if (g_nc_alarm) {
    std::printf("ALARM %d LINE %d %s\n", 100 + g_nc_alarm, g_nc_line, nc_alarm_text(g_nc_alarm, 1));
    return 0;
  }
  if (!verify_dir.empty()) {
    g_settings.output_data.target_verify_dir = verify_dir;
    write_verify_report(nullptr, 1);
  }
  std::printf("END\n");
  return 0;
}
