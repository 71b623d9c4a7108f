// Test driver: prints the motions the interpreter makes of an NC program.
//
//   nc_motions [--ctl FILE] [--mtl FILE] [--ttl FILE] PROGRAM...
//
// One line per motion that moves: NC line, type, start, end, and for arcs
// centre, start and end radius and sweep, then the feed; then the tool move
// (after rotation, mirror and tool length): where the tool goes, and for arcs
// the centre it turns about. The last line is "END" or
// "ALARM <message number> LINE <n> <text>".
// Numbers are printed with "%.4f" in the C locale, so the lists are stable.
#include <cstdio>
#include <cstring>
#include <string>

#include "../nc/nc_run.h"
#include "common/file_helpers.h"
#include "nc/alarm_list.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

namespace {

std::string format_tool_move(const NcMotion& m, const ToolMove& t) {
  char buf[160];
  int n = c_snprintf(buf, sizeof buf, " TO(%.4f,%.4f,%.4f)", tidy(t.to[0]), tidy(t.to[1]), tidy(t.to[2]));
  if (m.type == MOTION_CW || m.type == MOTION_CCW)
    c_snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " TC(%.4f,%.4f,%.4f)", tidy(t.centre[0]),
               tidy(t.centre[1]), tidy(t.centre[2]));
  return buf;
}

int usage() {
  std::fprintf(stderr, "usage: nc_motions [--ctl FILE] [--mtl FILE] [--ttl FILE] PROGRAM...\n");
  return 2;
}

int run_one(const char* path, bool title) {
  if (title) std::printf("== %s\n", get_file_name_part(path, 1).c_str());
  NcRunResult r = run_nc_program(path, [&](const NcMotion& m) {
    std::printf("%s%s\n", format_motion(m).c_str(), format_tool_move(m, g_tool_move).c_str());
  });
  if (!r.opened) {
    std::printf("CANNOT OPEN %s\n", path);
    return 1;
  }
  if (r.alarm)
    std::printf("ALARM %d LINE %d %s\n", 100 + r.alarm, r.alarm_line, nc_alarm_text(r.alarm, 1));
  else
    std::printf("END\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_open_list_with_shell = nullptr;  // a list is left in the current folder, not shown
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    if (i + 1 >= argc) return usage();
    std::string opt = argv[i];
    if (opt == "--ctl") {
      g_controller.path = argv[i + 1];
      if (read_controller_table() != 1) {
        std::fprintf(stderr, "cannot read controller table %s\n", argv[i + 1]);
        return 1;
      }
    } else if (opt == "--mtl") {
      g_machine.path = argv[i + 1];
      if (read_machine_table() != 1) {
        std::fprintf(stderr, "cannot read machine table %s\n", argv[i + 1]);
        return 1;
      }
    } else if (opt == "--ttl") {
      g_tool_table.path = argv[i + 1];
      if (read_tool_table() != 1) {
        std::fprintf(stderr, "cannot read tool table %s\n", argv[i + 1]);
        return 1;
      }
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  int status = 0;
  bool several = argc - i > 1;
  for (; i < argc; i++) status |= run_one(argv[i], several);
  std::fflush(stdout);
  return status;
}
