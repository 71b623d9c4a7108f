// Sources that are no input file, for the readers' tests: a pipe whose line
// never ends, and a watchdog that ends the test program when a reader never
// returns (so a reader that blocks fails the run instead of hanging it).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace hostile {

// Aborts the test program when it is not destroyed within a minute.
class Watchdog {
 public:
  explicit Watchdog(const std::string& what) : what_(what), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
      std::fprintf(stderr, "a reader never returned: %s\n", what_.c_str());
      std::abort();
    }
  }
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A pipe whose writer sends one line that never ends until the reading side
// is closed; path names its reading end.
class EndlessPipe {
 public:
  EndlessPipe() {
    signal(SIGPIPE, SIG_IGN);
    if (pipe(fds_) != 0) return;
    writer_ = std::thread([fd = fds_[1]] {
      char chunk[4096];
      std::memset(chunk, 'A', sizeof chunk);
      while (write(fd, chunk, sizeof chunk) > 0) {
      }
      close(fd);
    });
    // Once a byte came through, the writer is in its loop of plain writes:
    // a test that forks from here on cannot catch it inside its start-up,
    // where it may hold a lock of the memory allocator.
    char first;
    if (read(fds_[0], &first, 1) != 1) return;
  }
  ~EndlessPipe() {
    close(fds_[0]);
    writer_.join();
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

// Kinds of source that are no regular file: a device (a link to /dev/zero),
// a FIFO without a writer, a folder, and the endless pipe.
inline const char* const kKinds[] = {"device", "fifo", "folder", "pipe"};

// Makes a source of that kind at path (the pipe's own name for "pipe");
// returns its name, empty when it could not be made.
inline std::string make_source(const std::string& kind, const std::string& path, const EndlessPipe& pipe) {
  if (kind == "pipe") return pipe.path();
  bool ok = false;
  if (kind == "device") ok = symlink("/dev/zero", path.c_str()) == 0;
  if (kind == "fifo") ok = mkfifo(path.c_str(), 0600) == 0;
  if (kind == "folder") ok = mkdir(path.c_str(), 0700) == 0;
  return ok ? path : std::string();
}

}  // namespace hostile
