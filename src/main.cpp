// The voxmil program. Until the application shell exists it reads the INI
// of the current folder and reports the environment and the settings.
#include <cstdio>

#include "app/environment.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  probe_environment();
  std::printf("VOXMIL environment\n");
  write_environment_report(stdout);
  read_ini_settings();
  std::printf("\n");
  write_settings_report(stdout);
  return 0;
}
