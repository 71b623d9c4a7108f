/*
 * Creates, joins, opens and releases named shared memory, and reports each refusal as an error
 * code in the caller's record. The creating calls first try to make the name exclusively; only
 * when it is taken do they look at the existing object, one to replace a leftover and the other to
 * join it. Success ends in one mapping step that fills the record, and a failure empties it but
 * for the error. Names created here are also kept in a fixed table of atomic slots, which a signal
 * handler can walk. A record must be closed before it is used for another create or open, because
 * these calls reset its fields without unmapping.
 */
#include "platform/shared_memory.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/program_state.h"

namespace {

// Also sizes the slots of the table below: 250 bytes plus the leading "/" and the final NUL give
// 252.
constexpr size_t kMaxNameBytes = 250;

// POSIX names are "/" + one component; NAME_MAX bounds the component.
bool make_posix_name(const char* name, std::string& out) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  if (n > kMaxNameBytes) return false;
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
  shm.error = SHM_OK;
}

// The error is set after the clearing, which would otherwise reset it to SHM_OK. Returning false
// lets callers fail in one statement.
bool fail(SharedMemory& shm, int error) {
  clear(shm);
  shm.error = error;
  return false;
}

int error_of_errno(int e) {
  switch (e) {
    case ENOMEM:
    case ENOSPC:
    case EFBIG: return SHM_NO_MEMORY;
    case ENOENT: return SHM_MISSING;
    case EACCES:
    case EPERM: return SHM_FOREIGN;
    case ENAMETOOLONG:
    case EINVAL: return SHM_BAD_NAME;
    default: return SHM_FAILED;
  }
}

// The names of the objects this process created, for a signal handler that
// must unlink them without allocating or locking. A slot is filled before it
// is marked used and unmarked before its object goes.
struct OwnName {
  // 0 is free, 2 is being written, 1 is filled and may be read.
  std::atomic<int> used{0};
  char name[kMaxNameBytes + 2] = {};
};
constexpr int kOwnNames = 16;
OwnName s_own_names[kOwnNames];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

void remember_own_name(const std::string& pname) {
  for (OwnName& slot : s_own_names) {
    int expected = 0;
    // 2 reserves the slot while its name is written.
    if (!slot.used.compare_exchange_strong(expected, 2)) continue;
    std::memcpy(slot.name, pname.c_str(), pname.size() + 1);
    // Published last: the handler reads only slots at 1, so it cannot meet a half-written name.
    slot.used.store(1);
    return;
  }
  // More objects than slots: the extra ones are only unlinked by a normal close.
}

void forget_own_name(const std::string& pname) {
  for (OwnName& slot : s_own_names)
    if (slot.used.load() == 1 && std::strcmp(slot.name, pname.c_str()) == 0) {
      // The old name's bytes stay in the slot; the 0 alone makes it free for the next object.
      slot.used.store(0);
      return;
    }
}

// The checks an existing object passes before it is mapped.
int check_existing(int fd, size_t expected_size, struct stat& st) {
  // Ownership and mode are tested before size, so another user's object is reported as foreign
  // whatever its size. An expected size of 0 skips the size comparison, which lets an empty object
  // pass; callers must deal with that themselves.
  if (fstat(fd, &st) != 0) return SHM_FAILED;
  if (st.st_uid != geteuid()) return SHM_FOREIGN;
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600) return SHM_WRONG_MODE;
  if (st.st_size < 0 || (expected_size != 0 && static_cast<uint64_t>(st.st_size) != expected_size))
    return SHM_WRONG_SIZE;
  return SHM_OK;
}

// Takes over fd: on success the record holds it, on failure it is closed here, so callers must not
// close it again.
bool map_fd(SharedMemory& shm, const char* name, int fd, size_t size, bool read_only, bool owner) {
  void* p = mmap(nullptr, size, read_only ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    // errno is read before close, which may change it.
    int why = errno == ENOMEM ? SHM_NO_MEMORY : SHM_FAILED;
    close(fd);
    return fail(shm, why);
  }
  shm.name = name;
  shm.data = p;
  shm.size = size;
  // The descriptor stays open although the mapping would live without it: the creator's lock lasts
  // only as long as this open file does.
  shm.fd = fd;
  shm.owner = owner;
  shm.error = SHM_OK;
  return true;
}

// A new object of size bytes, locked and mapped; errno EEXIST when the name
// is taken.
bool create_new(SharedMemory& shm, const char* name, const std::string& pname, size_t size, int& err) {
  int fd = shm_open(pname.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    return fail(shm, error_of_errno(err));
  }
  // Set to 0 so that a failure after this point is not taken by create_first for a name that
  // already exists.
  err = 0;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // The reason is taken from errno before the clean-up calls can overwrite it. The new object is
    // then unlinked, so no half-made one keeps the name.
    int why = errno == EWOULDBLOCK ? SHM_IN_USE : error_of_errno(errno);
    close(fd);
    shm_unlink(pname.c_str());
    return fail(shm, why);
  }
  // map_fd has already closed the descriptor and stored the error; only the name is left to
  // remove.
  if (!map_fd(shm, name, fd, size, false, true)) {
    shm_unlink(pname.c_str());
    return false;
  }
  remember_own_name(pname);
  return true;
}

// The first step of the creating calls: 1 created, 0 refused for good, -1
// the name exists.
int create_first(SharedMemory& shm, const char* name, size_t size, std::string& pname) {
  clear(shm);
  if (!make_posix_name(name, pname) || size == 0) return fail(shm, SHM_BAD_NAME);
  int err = 0;
  if (create_new(shm, name, pname, size, err)) return 1;
  // Only a taken name is worth a second step. On -1 the record holds an error from the failed
  // attempt, which the caller's next step overwrites.
  return err == EEXIST ? -1 : 0;
}

// Opens the existing object under the checks of check_existing; -1 refused,
// the reason in the record.
int open_existing(SharedMemory& shm, const std::string& pname, bool read_only, size_t expected_size,
                  struct stat& st) {
  int fd = shm_open(pname.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
  if (fd < 0) {
    fail(shm, error_of_errno(errno));
    return -1;
  }
  const int why = check_existing(fd, expected_size, st);
  if (why != SHM_OK) {
    close(fd);
    fail(shm, why);
    return -1;
  }
  return fd;
}

}  // namespace

bool shared_memory_create(SharedMemory& shm, const char* name, size_t size) {
  std::string pname;
  const int first = create_first(shm, name, size, pname);
  if (first >= 0) return first == 1;
  // Left over by a process that died, unless its creator still holds it.
  int old = shm_open(pname.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (old < 0) return fail(shm, error_of_errno(errno));
  struct stat st;
  int why = SHM_OK;
  if (fstat(old, &st) != 0) why = SHM_FAILED;
  else if (st.st_uid != geteuid()) why = SHM_FOREIGN;
  else if (flock(old, LOCK_EX | LOCK_NB) != 0) why = SHM_IN_USE;
  close(old);
  if (why != SHM_OK) return fail(shm, why);
  shm_unlink(pname.c_str());
  int err = 0;
  // The name may be taken again after the unlink; the exclusive create then fails with SHM_FAILED
  // instead of sharing that object.
  return create_new(shm, name, pname, size, err);
}

bool shared_memory_open(SharedMemory& shm, const char* name, size_t expected_size, bool read_only) {
  clear(shm);
  std::string pname;
  if (!make_posix_name(name, pname)) return fail(shm, SHM_BAD_NAME);
  struct stat st;
  const int fd = open_existing(shm, pname, read_only, expected_size, st);
  if (fd < 0) return false;
  // Reached only with an expected size of 0, and an empty object cannot be mapped.
  if (st.st_size == 0) {
    close(fd);
    return fail(shm, SHM_WRONG_SIZE);
  }
  return map_fd(shm, name, fd, static_cast<size_t>(st.st_size), read_only, false);
}

bool shared_memory_create_or_join(SharedMemory& shm, const char* name, size_t size) {
  std::string pname;
  const int first = create_first(shm, name, size, pname);
  if (first >= 0) return first == 1;
  struct stat st;
  // The size is passed as 0, meaning unchecked, because an object still at 0 bytes is acceptable
  // here; the comparison below settles it.
  const int fd = open_existing(shm, pname, false, 0, st);
  if (fd < 0) return false;
  // A creator that has not sized the object yet: it becomes the size both of
  // us give it.
  if (st.st_size == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0) st.st_size = static_cast<off_t>(size);
  // If the sizing failed, st_size is still 0 and differs from size, which create_first has made
  // sure is not 0.
  if (static_cast<uint64_t>(st.st_size) != size) {
    close(fd);
    return fail(shm, SHM_WRONG_SIZE);
  }
  // A joiner is never the owner: its close leaves the name in place for the others.
  return map_fd(shm, name, fd, size, false, false);
}

void shared_memory_close(SharedMemory& shm) {
  if (shm.data) munmap(shm.data, shm.size);
  if (shm.owner) {
    std::string pname;
    if (make_posix_name(shm.name.c_str(), pname)) {
      // The slot is freed before the name goes. In the other order a signal between the two could
      // unlink an object that another process has just created under the same name.
      forget_own_name(pname);
      shm_unlink(pname.c_str());
    }
  }
  // Closed after the unlink, so the creator's lock is held until the name is gone.
  if (shm.fd >= 0) close(shm.fd);
  clear(shm);
}

void shared_memory_unlink_own_from_signal() {
  for (OwnName& slot : s_own_names)
    if (slot.used.load() == 1) shm_unlink(slot.name);
}

std::string shared_memory_error_text(int error, const char* name) {
  struct Row {
    int error;
    const char* english;
    const char* japanese;
  };
  static const Row kRows[] = {
      {SHM_BAD_NAME, "The shared memory name \"%s\" is not valid (empty, too long, or holding \"/\").",
       "共有メモリ名 \"%s\" は使えません（空、長すぎる、または \"/\" を含む）。"},
      {SHM_IN_USE, "The shared memory \"%s\" is in use by another running instance.",
       "共有メモリ \"%s\" は実行中の別のインスタンスが使用しています。"},
      {SHM_MISSING, "The shared memory \"%s\" does not exist.", "共有メモリ \"%s\" がありません。"},
      {SHM_FOREIGN, "The shared memory \"%s\" belongs to another user: it is not used.",
       "共有メモリ \"%s\" は別のユーザーのものです。使用しません。"},
      {SHM_WRONG_MODE, "The shared memory \"%s\" is open to other users (mode not 0600): it is not used.",
       "共有メモリ \"%s\" は他のユーザーにも開かれています（モードが 0600 ではありません）。使用しません。"},
      {SHM_WRONG_SIZE, "The shared memory \"%s\" exists with another size.",
       "共有メモリ \"%s\" は別の大きさで存在します。"},
      {SHM_NO_MEMORY, "Memory over! The shared memory \"%s\" could not be made.",
       "メモリが足りません。共有メモリ \"%s\" を作成できません。"},
  };
  // Used for SHM_FAILED and for codes without a row.
  const char* english = "The shared memory \"%s\" could not be opened.";
  const char* japanese = "共有メモリ \"%s\" を開けません。";
  for (const Row& r : kRows)
    if (r.error == error) {
      english = r.english;
      japanese = r.japanese;
    }
  std::string format = lang_text(english, japanese);
  std::string out;
  // Each text in the table and the two defaults must hold one "%s", since its position is used as
  // found. The name replaces those two characters, and a null name leaves nothing between the
  // quotes.
  size_t at = format.find("%s");
  out = format.substr(0, at) + (name ? name : "") + format.substr(at + 2);
  return out;
}
