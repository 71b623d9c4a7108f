#include "ncout/program_launch.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int (*g_spawn_hook)(const std::vector<std::string>& argv) = nullptr;

int spawn_program(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return 0;
  if (g_spawn_hook) return g_spawn_hook(argv);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child is not waited for: the program lives on its own; one that has
  // already ended is reaped here.
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 0;
  int status;
  waitpid(pid, &status, WNOHANG);
  return 1;
}

int open_with_desktop(const std::string& path) { return spawn_program({"xdg-open", path}); }
