// The memory the system can give this process now, for the gate that sizes
// the work before its buffers are allocated.
#pragma once

#include <cstdint>

// Bytes to be had now without swapping (MemAvailable of /proc/meminfo, else
// the free RAM of sysinfo), or what g_available_memory_query says when it is
// set; -1 when nothing can be read.
int64_t available_memory_bytes();

// Null in the program. A fuzz harness that feeds the readers files announcing
// huge lattices sets it to pretend to be a small machine.
extern int64_t (*g_available_memory_query)();
