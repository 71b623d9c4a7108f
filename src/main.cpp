// The voxmil program.
#include <cstdio>

#include "app/environment.h"

int main(int argc, char** argv) {
  probe_environment();
  std::printf("VOXMIL environment\n");
  write_environment_report(stdout);
  return 0;
}
