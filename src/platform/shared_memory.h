// Named shared memory: the stand-in for named file mappings on the paging
// file. POSIX shm_open + mmap, created with mode 0600 and O_EXCL, and its size
// checked when another process opens it.
//
// The creator holds an exclusive lock on the object for as long as it is
// mapped. A name that exists but is not locked is a leftover of a process that
// died without unlinking it; the creator then replaces it. A name that exists
// and is locked belongs to a running instance and is refused.
//
// An object that exists is only mapped when it belongs to this user and has
// exactly the mode this program creates (0600): anyone else could read and
// change what another user shares through it.
#pragma once

#include <cstddef>
#include <string>

// Why a create or open failed (SharedMemory::error).
enum : int {
  SHM_OK = 0,
  SHM_BAD_NAME,     // empty, too long, or holds "/"
  SHM_IN_USE,       // held by a running instance
  SHM_MISSING,      // no object of that name
  SHM_FOREIGN,      // belongs to another user
  SHM_WRONG_MODE,   // access wider (or other) than 0600
  SHM_WRONG_SIZE,   // not the size expected
  SHM_NO_MEMORY,    // the system gave no memory for it
  SHM_FAILED,       // any other refusal of the system
};

struct SharedMemory {
  std::string name;      // as given (no leading "/")
  void* data = nullptr;  // the whole mapping, read and write
  size_t size = 0;
  int fd = -1;
  bool owner = false;    // created here: unlinked on close
  int error = SHM_OK;    // why the last create or open on this record failed
};

// Creates the object "name" of exactly size bytes (zero-filled) and maps it.
// false on any failure (name too long or invalid, held by a running instance,
// out of memory); the record is then empty but for its error.
bool shared_memory_create(SharedMemory& shm, const char* name, size_t size);

// Maps an existing object. expected_size 0 maps whatever size it has; any other
// value must equal the object's size, or the open fails. read_only maps it
// without write access. The object must be this user's, with mode 0600.
bool shared_memory_open(SharedMemory& shm, const char* name, size_t expected_size,
                        bool read_only = false);

// For a mapping several processes share: creates it (O_EXCL, owner) when the
// name is free, else joins the existing one under the checks of
// shared_memory_open. A leftover of a dead instance is joined, not replaced,
// because a partner program may have made it.
bool shared_memory_create_or_join(SharedMemory& shm, const char* name, size_t size);

// Unmaps and closes; the owner also unlinks the name. Safe on an empty record.
void shared_memory_close(SharedMemory& shm);

// What a failure means to the user, in the user's language: one row per error,
// the object's name in it.
std::string shared_memory_error_text(int error, const char* name);

// Unlinks every object this process created and has not closed yet. Safe in a
// signal handler: the names are kept ready in a fixed table.
void shared_memory_unlink_own_from_signal();
