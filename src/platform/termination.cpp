#include "platform/termination.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/shared_memory.h"

namespace {

// Only async-signal-safe calls: the names were prepared when the objects
// were made.
extern "C" void end_after_cleanup(int sig) {
  const int saved = errno;
  shared_memory_unlink_own_from_signal();
  // SA_RESETHAND has put the default action back; the signal stays blocked
  // until the handler returns, and then ends the process.
  raise(sig);
  errno = saved;
}

}  // namespace

void install_termination_cleanup() {
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = end_after_cleanup;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself.
    const int got = ::open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) ::close(got);
  }
}
