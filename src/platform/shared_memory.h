// Named shared memory: the stand-in for named file mappings on the paging
// file. POSIX shm_open + mmap, created with mode 0600 and O_EXCL, and its size
// checked when another process opens it.
//
// The creator holds an exclusive lock on the object for as long as it is
// mapped. A name that exists but is not locked is a leftover of a process that
// died without unlinking it; the creator then replaces it. A name that exists
// and is locked belongs to a running instance and is refused.
#pragma once

#include <cstddef>
#include <string>

struct SharedMemory {
  std::string name;      // as given (no leading "/")
  void* data = nullptr;  // the whole mapping, read and write
  size_t size = 0;
  int fd = -1;
  bool owner = false;    // created here: unlinked on close
};

// Creates the object "name" of exactly size bytes (zero-filled) and maps it.
// false on any failure (name too long or invalid, held by a running instance,
// out of memory); the record is then empty.
bool shared_memory_create(SharedMemory& shm, const char* name, size_t size);

// Maps an existing object. expected_size 0 maps whatever size it has; any other
// value must equal the object's size, or the open fails. read_only maps it
// without write access.
bool shared_memory_open(SharedMemory& shm, const char* name, size_t expected_size,
                        bool read_only = false);

// Unmaps and closes; the owner also unlinks the name. Safe on an empty record.
void shared_memory_close(SharedMemory& shm);
