// A job of the program in a child process, started as a user starts it in
// a folder of tables and programs: the records a fresh process has, no
// plug-ins, the job's standard error in stderr.txt of that folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>

#include "file_probes.h"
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

// Memory a process and the children it forks afterwards all see: a T
// made in a shared anonymous mapping, for what a partner hands back.
template <class T>
class SharedArea {
  static_assert(std::is_trivially_destructible_v<T>, "the area is unmapped, not destroyed");

 public:
  SharedArea() {
    void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) area_ = new (p) T{};
  }
  ~SharedArea() {
    if (area_) munmap(area_, sizeof(T));
  }
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;
  bool ok() const { return area_ != nullptr; }
  T* operator->() const { return area_; }
  T& operator*() const { return *area_; }

 private:
  T* area_ = nullptr;
};

// A party beside the job, played from outside it: serve(quit) runs in a
// process of its own, forked here, until it returns or quit turns true
// (stop, or the end of the Partner). It must only read and write mapped
// bytes (a shared memory block the job joins, a SharedArea) and leave the
// rest of the test process's state alone.
//
// A process, not a thread: a fork while another thread runs gives the child
// only the forking thread, and any lock another thread held at that moment
// (the sanitizers' allocator takes no care of forks) stays held for good in
// the child, which hangs at its first allocation. Start a Partner before
// the job and with no thread running, so this fork is safe too.
class Partner {
 public:
  template <class Serve>
  explicit Partner(Serve serve) {
    if (!quit_.ok()) return;
    std::fflush(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // A partner outlives no test process, whatever becomes of it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      serve(static_cast<const std::atomic<bool>&>(*quit_));
      _exit(0);
    }
  }
  ~Partner() { stop(); }
  Partner(const Partner&) = delete;
  Partner& operator=(const Partner&) = delete;

  bool ok() const { return pid_ > 0; }

  // Tells the partner to quit and waits until it is gone; what it wrote is
  // there to read then.
  void stop() {
    if (pid_ <= 0) return;
    quit_->store(true);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  SharedArea<std::atomic<bool>> quit_;
  pid_t pid_ = -1;
};

// A test in a fresh copy of the samples of its own, /tmp/<prefix>_XXXXXX,
// whose jobs run in child processes there (see run above).
class FolderTest : public ::testing::Test {
 protected:
  explicit FolderTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    std::string pattern = std::string("/tmp/") + prefix_ + "_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::string cmd = std::string("cp -r '") + VOXMIL_SAMPLES + "/.' '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // The job in a child process in the folder, from a fresh log and standard
  // error.
  int run(const std::string& line, void (*report)(FILE*) = nullptr, uint64_t address_space = 0) {
    std::remove(at("stderr.txt").c_str());
    std::remove(at("voxmil.log").c_str());
    return forked_job::run(dir_, line, report, address_space);
  }

  std::string err() const { return file_probes::read_file(at("stderr.txt")); }
  std::string log() const { return file_probes::read_file(at("voxmil.log")); }

  std::string dir_;

 private:
  const char* prefix_;
};

}  // namespace forked_job
