#include "platform/atomic_temps.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace {

constexpr char kMark[] = ".~";
constexpr char kTail[] = ".tmp";
// How long a temporary must have been left unchanged to be a leftover.
constexpr time_t kQuietSeconds = 10 * 60;

// Digits from p up to the character stop; the value through out.
bool read_number(const char*& p, char stop, unsigned long long& out) {
  const char* start = p;
  out = 0;
  while (*p >= '0' && *p <= '9') {
    if (out > 1000000000000ULL) return false;
    out = out * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  if (p == start || *p != stop) return false;
  return true;
}

// A process that exists, as far as this user can tell: one of another user is
// alive too (EPERM).
bool process_alive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::string atomic_temp_name(const std::string& base, pid_t pid, unsigned counter, unsigned attempt) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%s%d-%u-%u%s", kMark, static_cast<int>(pid), counter, attempt, kTail);
  constexpr size_t kNameMax = 255;
  const size_t room = kNameMax - 1 - std::strlen(tail);
  return "." + base.substr(0, room) + tail;
}

pid_t atomic_temp_writer(const char* name) {
  if (!name || name[0] != '.') return 0;
  const size_t n = std::strlen(name);
  const size_t tail = sizeof kTail - 1;
  if (n < 1 + 1 + 2 + 5 + tail || std::strcmp(name + n - tail, kTail) != 0) return 0;
  // The last mark: the target's own name may hold ".~" too.
  const char* mark = nullptr;
  for (const char* p = std::strstr(name + 2, kMark); p; p = std::strstr(p + 1, kMark)) mark = p;
  if (!mark) return 0;
  const char* p = mark + 2;
  unsigned long long pid = 0, counter = 0, attempt = 0;
  if (!read_number(p, '-', pid) || !read_number(++p, '-', counter) || !read_number(++p, '.', attempt)) return 0;
  if (p != name + n - tail || pid == 0 || pid > 0x7fffffffULL) return 0;
  return static_cast<pid_t>(pid);
}

int remove_stale_atomic_temps(const std::string& dir) {
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  DIR* d = fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return 0;
  }
  const pid_t self = getpid();
  const uid_t user = geteuid();
  const time_t now = time(nullptr);
  int removed = 0;
  while (dirent* e = readdir(d)) {
    const pid_t writer = atomic_temp_writer(e->d_name);
    if (writer == 0 || writer == self || process_alive(writer)) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != user) continue;
    // The process id only says something of this machine: on a shared
    // folder a save of another host (or of another process namespace) has
    // one that is not alive here. A writer keeps its temporary changing;
    // one left alone a while is taken to be gone.
    if (st.st_mtime > now - kQuietSeconds) continue;
    if (unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

void remove_stale_atomic_temps_once(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (!real) return;  // a folder that is not there holds nothing
  const std::string key = real;
  std::free(real);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(key).second) return;
  }
  remove_stale_atomic_temps(key);
}
