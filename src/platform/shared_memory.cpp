#include "platform/shared_memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// POSIX names are "/" + one component; NAME_MAX bounds the component.
bool make_posix_name(const char* name, std::string& out) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  if (n > 250) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == '/') return false;
  out = "/";
  out += name;
  return true;
}

void clear(SharedMemory& shm) {
  shm.name.clear();
  shm.data = nullptr;
  shm.size = 0;
  shm.fd = -1;
  shm.owner = false;
}

}  // namespace

bool shared_memory_create(SharedMemory& shm, const char* name, size_t size) {
  clear(shm);
  std::string pname;
  if (!make_posix_name(name, pname) || size == 0) return false;
  int fd = shm_open(pname.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left over by a process that died, unless its creator still holds it.
    int old = shm_open(pname.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (old < 0) return false;
    struct stat st;
    bool stale = fstat(old, &st) == 0 && st.st_uid == geteuid() &&
                 flock(old, LOCK_EX | LOCK_NB) == 0;
    close(old);
    if (!stale) return false;
    shm_unlink(pname.c_str());
    fd = shm_open(pname.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    shm_unlink(pname.c_str());
    return false;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    shm_unlink(pname.c_str());
    return false;
  }
  shm.name = name;
  shm.data = p;
  shm.size = size;
  shm.fd = fd;
  shm.owner = true;
  return true;
}

bool shared_memory_open(SharedMemory& shm, const char* name, size_t expected_size, bool read_only) {
  clear(shm);
  std::string pname;
  if (!make_posix_name(name, pname)) return false;
  int fd = shm_open(pname.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0 ||
      (expected_size != 0 && static_cast<uint64_t>(st.st_size) != expected_size)) {
    close(fd);
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* p = mmap(nullptr, size, read_only ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  shm.name = name;
  shm.data = p;
  shm.size = size;
  shm.fd = fd;
  shm.owner = false;
  return true;
}

void shared_memory_close(SharedMemory& shm) {
  if (shm.data) munmap(shm.data, shm.size);
  if (shm.owner) {
    std::string pname;
    if (make_posix_name(shm.name.c_str(), pname)) shm_unlink(pname.c_str());
  }
  if (shm.fd >= 0) close(shm.fd);
  clear(shm);
}
