// The voxmil program. It runs as the application: without arguments it opens
// the main window (a display is needed for that); with arguments it carries
// out the command line's job, a batch job (-X6) without any display.
// "--environment" prints the environment and the settings read from the INI
// of the current folder instead.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/environment.h"
#include "app/startup.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"

namespace {

int report_environment_and_settings() {
  probe_environment();
  std::printf("VOXMIL environment\n");
  write_environment_report(stdout);
  read_ini_settings();
  std::printf("\n");
  write_settings_report(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--environment") == 0) return report_environment_and_settings();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string text = join_command_arguments(args);
  set_process_arguments(argc, argv);
  return win_main(nullptr, text.c_str(), 1);
}
