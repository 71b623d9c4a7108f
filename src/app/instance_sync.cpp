// SYNC block, MAPFILE record and wait files.
#include "app/instance_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "settings/settings.h"
#include "tables/controller_table.h"

uint8_t* g_sync_block = nullptr;
uint8_t* g_mapfile_view = nullptr;

namespace {

SharedMemory g_shm;
int s_open_error = SHM_OK;

volatile uint8_t* slots() { return g_sync_block; }

}  // namespace

int32_t open_instance_sync() {
  close_instance_sync();
  s_open_error = SHM_OK;
  const int32_t mode = g_settings.sync.sync_mode;
  if (mode == SYNC_MODE_OFF) return 1;
  const size_t size = mode == SYNC_MODE_SYNC ? SYNC_BLOCK_BYTES : MAPFILE_RECORD_BYTES;
  const char* name = g_settings.sync.share_name.c_str();
  // The first instance (or the partner program) makes the mapping; the others
  // join it, its size, owner and mode checked.
  if (!shared_memory_create_or_join(g_shm, name, size)) {
    s_open_error = g_shm.error;
    return 0;
  }
  if (mode == SYNC_MODE_SYNC) {
    g_sync_block = static_cast<uint8_t*>(g_shm.data);
    // Every start begins with all slots and the control byte cleared; a
    // MAPFILE record keeps what the partner left in it.
    std::memset(g_shm.data, 0, SYNC_BLOCK_BYTES);
  } else
    g_mapfile_view = static_cast<uint8_t*>(g_shm.data);
  return 1;
}

std::string instance_sync_error_text() {
  return shared_memory_error_text(s_open_error, g_settings.sync.share_name.c_str());
}

void close_instance_sync() {
  shared_memory_close(g_shm);
  g_shm = SharedMemory{};
  g_sync_block = nullptr;
  g_mapfile_view = nullptr;
}

int32_t sync_slot_count() {
  int32_t n = g_settings.sync.sync_total;
  if (n < 1) n = 1;
  if (n > SYNC_MAX_SLOTS) n = SYNC_MAX_SLOTS;
  return n;
}

int32_t sync_own_slot() {
  int32_t own = g_settings.sync.sync_no;
  const int32_t n = sync_slot_count();
  if (own < 0) own = 0;
  if (own >= n) own = n - 1;
  return own;
}

uint8_t sync_control() { return g_sync_block ? slots()[sync_slot_count()] : 0; }

void set_sync_control(uint8_t value) {
  if (g_sync_block) slots()[sync_slot_count()] = value;
}

void set_own_sync_slot(uint8_t value) {
  if (g_sync_block) slots()[sync_own_slot()] = value;
}

void clear_sync_block() {
  if (!g_sync_block) return;
  for (int32_t i = 0; i < SYNC_BLOCK_BYTES; ++i) slots()[i] = 0;
}

int32_t sync_first_active_slot() {
  if (!g_sync_block) return 0;
  for (int32_t i = 0; i < sync_slot_count(); ++i)
    if (slots()[i] != SYNC_SLOT_ABSENT) return i;
  return 0;
}

namespace {

int32_t others_are(int32_t own, bool passed_only) {
  for (int32_t i = 0; i < sync_slot_count(); ++i) {
    if (i == own) continue;
    const uint8_t v = slots()[i];
    if (v == SYNC_SLOT_ABSENT) continue;
    if (passed_only ? v != SYNC_SLOT_PASSED : (v != SYNC_SLOT_ARRIVED && v != SYNC_SLOT_PASSED)) return 0;
  }
  return 1;
}

void release_all() {
  for (int32_t i = 0; i < sync_slot_count(); ++i)
    if (slots()[i] != SYNC_SLOT_ABSENT) slots()[i] = SYNC_SLOT_RELEASED;
}

}  // namespace

int32_t sync_others_arrived(int32_t own) { return g_sync_block ? others_are(own, false) : 1; }
int32_t sync_others_passed(int32_t own) { return g_sync_block ? others_are(own, true) : 1; }

int32_t sync_wait_at_block() { return sync_wait_at_block_within(0); }

int32_t sync_wait_at_block_within(uint32_t limit_ms) {
  if (!g_sync_block) return SYNC_GO_ON;
  const uint32_t since = get_tick_count();
  const int32_t own = sync_own_slot();
  volatile uint8_t* b = slots();
  const int32_t ctl = sync_slot_count();
  for (;;) {
    const uint8_t s = b[own];
    switch (s) {
      case SYNC_SLOT_RUNNING:
        b[own] = SYNC_SLOT_ARRIVED;
        break;
      case SYNC_SLOT_RELEASED:
        b[own] = SYNC_SLOT_RUNNING;
        return SYNC_GO_ON;
      case SYNC_SLOT_ARRIVED:
        if (sync_others_arrived(own)) {
          // The control byte is read after the others' slots: a hold or stop
          // written before the last of them arrived or left is seen here,
          // not a block later.
          const uint8_t c = b[ctl];
          if (c == SYNC_CONTROL_HOLD) {
            b[own] = SYNC_SLOT_PASSED;
          } else if (c == SYNC_CONTROL_STOP) {
            return SYNC_STOP;
          } else if (own == sync_first_active_slot()) {
            release_all();
            b[own] = SYNC_SLOT_RUNNING;
            return SYNC_GO_ON;
          }
        }
        break;
      case SYNC_SLOT_PASSED:
        if (sync_others_passed(own)) {
          if (b[ctl] == SYNC_CONTROL_HOLD) return SYNC_HOLD;
          if (own == sync_first_active_slot()) {
            release_all();
            b[own] = SYNC_SLOT_RUNNING;
            return SYNC_GO_ON;
          }
        }
        break;
      case SYNC_SLOT_ABSENT:
        // An instance marked absent takes no part: it does not wait.
        return SYNC_GO_ON;
      default:
        break;
    }
    if (limit_ms > 0 && get_tick_count() - since >= limit_ms) return SYNC_NO_PARTNER;
    platform_sleep(0);
  }
}

namespace {

int32_t read_i32(size_t at) {
  uint8_t b[4];
  std::memcpy(b, g_mapfile_view + at, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

void write_i32(size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
  std::memcpy(g_mapfile_view + at, b, 4);
}

// Doubles are stored in the host's order, which is little-endian on every target.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the MAPFILE record is little-endian");

}  // namespace

int32_t mapfile_state() { return g_mapfile_view ? read_i32(0) : 0; }

void set_mapfile_state(int32_t state) {
  if (g_mapfile_view) write_i32(0, state);
}

void mapfile_publish_block(int32_t nc_line, const double* point) {
  if (!g_mapfile_view) return;
  write_i32(4, nc_line);
  std::memcpy(g_mapfile_view + 8, point, 3 * sizeof(double));
  // The state word last, as a release store: a peer that sees it set sees
  // the line and the point written before it. The view is page-aligned.
  __atomic_store_n(reinterpret_cast<int32_t*>(g_mapfile_view), 1, __ATOMIC_SEQ_CST);
}

bool poll_until(bool (*done)(), uint32_t limit_ms) {
  const uint32_t since = get_tick_count();
  while (!done()) {
    if (get_tick_count() - since >= limit_ms) return false;
    platform_sleep(1);
  }
  return true;
}

int32_t mapfile_wait_for_partner(uint32_t limit_ms) {
  if (!g_mapfile_view) return 1;
  return poll_until([] { return mapfile_state() == 0; }, limit_ms) ? 1 : 0;
}

int32_t mapfile_line() { return g_mapfile_view ? read_i32(4) : 0; }

void mapfile_point(double* point) {
  if (g_mapfile_view)
    std::memcpy(point, g_mapfile_view + 8, 3 * sizeof(double));
  else
    point[0] = point[1] = point[2] = 0.0;
}

int32_t find_wait_entry(int32_t m_code) {
  if (m_code < 0) return -1;
  const WaitMCodes& w = g_controller.wait_m_code;
  for (int32_t i = 0; i < w.count && i < CTL_MAX_WAIT_CODES; ++i)
    if (w.entries[i].m_code == m_code) return i;
  return -1;
}

namespace {

// Only a plain name in the current folder is used (the table refuses others;
// this keeps a stray entry from reaching elsewhere).
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find(':') == std::string::npos;
}

}  // namespace

int32_t create_wait_file(int32_t entry) {
  if (entry < 0 || entry >= CTL_MAX_WAIT_CODES) return 0;
  const std::string& name = g_controller.wait_m_code.entries[entry].file_name;
  if (!plain_name(name)) return 0;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

int32_t wait_file_exists(int32_t entry) {
  if (entry < 0 || entry >= CTL_MAX_WAIT_CODES) return 0;
  const std::string& name = g_controller.wait_m_code.entries[entry].file_name;
  if (!plain_name(name)) return 0;
  return ::access(name.c_str(), F_OK) == 0 ? 1 : 0;
}

void reset_instance_sync() { close_instance_sync(); }
