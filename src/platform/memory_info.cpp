/*
 * Asks each memory source in turn and stops at the first that answers.
 */
#include "platform/memory_info.h"

#include <sys/sysinfo.h>

#include "platform/files.h"

int64_t (*g_available_memory_query)() = nullptr;

int64_t available_memory_bytes() {
  if (g_available_memory_query) return g_available_memory_query();
  const int64_t available = read_proc_number("/proc/meminfo", "MemAvailable");  // KiB
  if (available >= 0) return available * 1024;
  struct sysinfo si;
  // freeram counts units of mem_unit bytes; a zero unit is taken as one byte.
  if (sysinfo(&si) == 0) return static_cast<int64_t>(si.freeram) * (si.mem_unit ? si.mem_unit : 1);
  return -1;
}
