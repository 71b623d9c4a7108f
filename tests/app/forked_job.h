// A job of the program in a child process, started as a user starts it in
// a folder of tables and programs: the records a fresh process has, no
// plug-ins, the job's standard error in stderr.txt of that folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "ini/ini_settings.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "workmodel/work_grid.h"

namespace forked_job {

// Runs win_main with `line` in a child in `dir`; its exit code (255 for -1),
// or -1000 when it did not exit (a signal, or no end within three minutes).
// report (when given) runs in the child after the job and writes what it
// finds into child.txt. With address_space the child may take only that
// many bytes of address space beyond what it holds when the job starts: the
// memory a work may be given, without taking it from the machine.
inline int run(const std::string& dir, const std::string& line, void (*report)(FILE*) = nullptr,
               uint64_t address_space = 0) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(100);
    // Keep the tests' output readable: the jobs' own lines go to a file.
    if (!std::freopen("stderr.txt", "a", stderr)) _exit(101);
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    reset_batch_log_state();
    clear_message_box_log();
    g_nc_path.clear();
    g_run_command_hook = nullptr;
    g_plugin_dir = "/nonexistent-voxmil-plugins";
    if (address_space) {
      unsigned long long pages = 0;
      FILE* statm = std::fopen("/proc/self/statm", "r");
      if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(102);
      std::fclose(statm);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + address_space);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(103);
    }
    int code = win_main(nullptr, line.c_str(), 1);
    if (report) {
      FILE* f = std::fopen("child.txt", "w");
      report(f);
      std::fclose(f);
    }
    std::fflush(nullptr);
    _exit(code & 0xFF);
  }
  // A job that never ends (a reader blocked on its source) fails the test
  // instead of hanging it. The wait is in this thread: a watchdog thread
  // started beside a fork could hold the allocator's lock in the child.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the job never ended: " << line;
      return -1000;
    }
    usleep(2000);
  }
  EXPECT_TRUE(WIFEXITED(status)) << line << (WIFSIGNALED(status) ? " ended by a signal" : "");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

}  // namespace forked_job
