#include "ncout/program_launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "platform/message_box.h"
#include "platform/program_state.h"

extern char** environ;

int (*g_spawn_hook)(const std::vector<std::string>& argv) = nullptr;

namespace {

// The programs whose start failed: each is said once, as every later try
// fails the same way until the settings change, which needs a restart.
std::set<std::string> s_refused_programs;

// A started program lives on its own; a thread waits for exactly this child,
// so that it leaves no zombie when it ends and the user interface never
// waits. Children that other code starts and waits for itself are not
// touched.
void reap_when_done(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: a child that has already ended is reaped now.
    int status;
    waitpid(pid, &status, WNOHANG);
  }
}

void report_refused_start(const std::string& program, int error) {
  if (!s_refused_programs.insert(program).second) return;
  const std::string text = lang_text("The program could not be started: ", "プログラムを起動できません: ") + program +
                           " (" + std::strerror(error) + ")";
  // A job without a user has no one to show the file to: a viewer that is
  // missing is noted, and the job's own result stays what it is.
  if (g_batch_mode) {
    std::fprintf(stderr, "voxmil: %s\n", text.c_str());
    return;
  }
  message_box(nullptr, text.c_str(), "VOXMILNC", MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

}  // namespace

int spawn_program(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return 0;
  if (g_spawn_hook) return g_spawn_hook(argv);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) {
    report_refused_start(argv[0], error);
    return 0;
  }
  reap_when_done(pid);
  return 1;
}

int open_with_desktop(const std::string& path) { return spawn_program({"xdg-open", path}); }

void reset_program_launch() { s_refused_programs.clear(); }
