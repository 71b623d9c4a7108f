#include "ncout/program_launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/program_state.h"
#include "settings/batch_log.h"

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

std::string refused_start_text(const std::string& program, int error) {
  return lang_text("The program could not be started: ", "プログラムを起動できません: ") + program + " (" +
         std::strerror(error) + ")";
}

void report_refused_start(const std::string& program, int error) {
  if (!s_refused_programs.insert(program).second) return;
  const std::string text = refused_start_text(program, error);
  // A job without a user has no one to show the file to: a viewer that is
  // missing is noted, and the job's own result stays what it is.
  if (g_batch_mode) {
    std::fprintf(stderr, "voxmil: %s\n", text.c_str());
    return;
  }
  message_box(nullptr, text.c_str(), "VOXMILNC", MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

// Starts argv; the child's id, or -1 with *error set when it did not start.
pid_t start_child(const std::vector<std::string>& argv, int* error) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  *error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  return *error != 0 ? -1 : pid;
}

// A program started for a file, until it ends.
struct OpenedFile {
  pid_t pid;
  std::string file;
};
std::vector<OpenedFile> s_opened;
// The files already said to be unopenable: a second try says nothing new.
// A batch job's waiting threads ask too.
std::mutex s_unopened_lock;
std::set<std::string> s_unopened_files;

bool first_time_unopened(const std::string& file) {
  const std::lock_guard<std::mutex> hold(s_unopened_lock);
  return s_unopened_files.insert(file).second;
}

std::string unopened_file_text(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(file, ec);
  const std::filesystem::path& p = ec ? std::filesystem::path(file) : full;
  const std::string name = p.filename().string(), folder = p.parent_path().string();
  return std::string(lang_text("No program could open the file \"", "ファイル「")) + name +
         lang_text("\". It is in the folder ", "」を開けるプログラムがありません。ファイルの場所: ") + folder;
}

void report_unopened_file(const std::string& file) {
  if (!first_time_unopened(file)) return;
  const std::string text = unopened_file_text(file);
  if (g_batch_mode || !g_main_window) {
    std::fprintf(stderr, "voxmil: %s\n", text.c_str());
    return;
  }
  message_box(g_main_window, text.c_str(), "VOXMILNC", MB_OK | MB_ICONWARNING);
}

// A job's problem: a line of the batch log (and of standard error), under
// the file.
void log_unopened_file(const std::string& file, const std::string& text) {
  if (first_time_unopened(file)) report_batch_problem(file, text);
}

// A program started for a file that no window looks after: a thread waits
// for it, and either says a failure itself on standard error or, for a job
// (kept_for_job), leaves the outcome for the job's end to log.
struct WatchedOpener {
  std::string file;
  std::string text;  // what is said when it fails
  bool ended = false;
  bool failed = false;
};
std::mutex s_watched_lock;
std::condition_variable s_watched_change;
std::vector<std::shared_ptr<WatchedOpener>> s_watched;

bool failed_status(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

void watch_in_thread(pid_t pid, const std::string& file, bool kept_for_job) {
  auto watched = std::make_shared<WatchedOpener>();
  watched->file = file;
  // Made now, in the folder a relative name is relative to.
  watched->text = unopened_file_text(file);
  if (kept_for_job) {
    const std::lock_guard<std::mutex> hold(s_watched_lock);
    s_watched.push_back(watched);
  }
  auto settle = [watched, kept_for_job](pid_t r, int status) {
    const bool failed = r > 0 && failed_status(status);
    if (!kept_for_job) {
      if (failed && first_time_unopened(watched->file)) std::fprintf(stderr, "voxmil: %s\n", watched->text.c_str());
      return;
    }
    const std::lock_guard<std::mutex> hold(s_watched_lock);
    watched->failed = failed;
    watched->ended = true;
    s_watched_change.notify_all();
  };
  try {
    std::thread([pid, settle] {
      int status = 0;
      pid_t r;
      while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      settle(r, status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: a child that has already ended is taken now, one
    // still running is let be (it is reaped when this process ends).
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    settle(r == pid ? r : 0, status);
  }
}

// The timer's look at the children: each one that ended is reaped here (the
// look never waits), and one that ended with an error is reported.
void look_at_opened_files(WindowHandle window, uint32_t, uint64_t id, uint32_t) {
  static bool reporting = false;  // the box's own loop runs this timer too
  if (reporting) return;
  std::vector<std::string> failed;
  for (size_t i = 0; i < s_opened.size();) {
    int status = 0;
    const pid_t r = waitpid(s_opened[i].pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    if (r == s_opened[i].pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failed.push_back(s_opened[i].file);
    s_opened.erase(s_opened.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (s_opened.empty()) kill_timer(window, id);
  reporting = true;
  for (const std::string& f : failed) report_unopened_file(f);
  reporting = false;
}

}  // namespace

int spawn_program(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return 0;
  if (g_spawn_hook) return g_spawn_hook(argv);
  int error = 0;
  const pid_t pid = start_child(argv, &error);
  if (pid < 0) {
    report_refused_start(argv[0], error);
    return 0;
  }
  reap_when_done(pid);
  return 1;
}

int spawn_program_for_file(const std::vector<std::string>& argv, const std::string& file) {
  if (argv.empty() || argv[0].empty()) return 0;
  if (g_spawn_hook) return g_spawn_hook(argv);
  int error = 0;
  const pid_t pid = start_child(argv, &error);
  if (pid < 0) {
    // A job's log names the file it could not show, with the reason.
    if (g_batch_mode) {
      log_unopened_file(file, unopened_file_text(file) + " - " + refused_start_text(argv[0], error));
    } else {
      report_refused_start(argv[0], error);
    }
    return 0;
  }
  if (g_batch_mode || !g_main_window || !is_window(g_main_window)) {
    // No one to show a box to, and no loop to look later.
    watch_in_thread(pid, file, g_batch_mode != 0);
    return 1;
  }
  s_opened.push_back({pid, file});
  set_timer(g_main_window, TIMER_OPENED_FILES, 250, look_at_opened_files);
  return 1;
}

void log_unopened_files_of_job() {
  // The window (if any) is gone, and with it the timer that looked.
  for (const OpenedFile& o : s_opened) watch_in_thread(o.pid, o.file, true);
  s_opened.clear();
  // An opener that fails finds nothing to show the file with and ends at
  // once; one still running after this while shows the file.
  constexpr auto kPatience = std::chrono::seconds(5);
  std::vector<std::shared_ptr<WatchedOpener>> failed;
  {
    std::unique_lock<std::mutex> hold(s_watched_lock);
    s_watched_change.wait_for(hold, kPatience, [] {
      for (const auto& w : s_watched)
        if (!w->ended) return false;
      return true;
    });
    for (size_t i = 0; i < s_watched.size();) {
      if (!s_watched[i]->ended) {
        ++i;
        continue;
      }
      if (s_watched[i]->failed) failed.push_back(s_watched[i]);
      s_watched.erase(s_watched.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const auto& w : failed) log_unopened_file(w->file, w->text);
}

int opened_files_pending() { return static_cast<int>(s_opened.size()); }

int open_with_desktop(const std::string& path) { return spawn_program_for_file({"xdg-open", path}, path); }

void reset_program_launch() {
  s_refused_programs.clear();
  {
    const std::lock_guard<std::mutex> hold(s_unopened_lock);
    s_unopened_files.clear();
  }
  for (const OpenedFile& o : s_opened) reap_when_done(o.pid);
  s_opened.clear();
  const std::lock_guard<std::mutex> hold(s_watched_lock);
  s_watched.clear();
}
