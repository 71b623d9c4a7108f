// Ways for other programs to step a run block by block: SYNC (instances in
// lockstep through a small shared block), MAPFILE (a partner clears a record
// before each block) and wait files (a listed M code pauses the run until a
// file is deleted).
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t SYNC_BLOCK_BYTES = 9;      // 8 slots and the control byte
constexpr int32_t SYNC_MAX_SLOTS = 8;
constexpr int32_t MAPFILE_RECORD_BYTES = 120;

enum SyncMode : int32_t { SYNC_MODE_OFF = 0, SYNC_MODE_SYNC = 1, SYNC_MODE_MAPFILE = 2 };

enum SyncSlot : uint8_t {
  SYNC_SLOT_RUNNING = 0,
  SYNC_SLOT_RELEASED = 1,
  SYNC_SLOT_ARRIVED = 2,
  SYNC_SLOT_PASSED = 3,
  SYNC_SLOT_ABSENT = 9,
};

enum SyncControl : uint8_t { SYNC_CONTROL_RUN = 0, SYNC_CONTROL_HOLD = 1, SYNC_CONTROL_STOP = 2 };

// sync_wait_at_block results.
enum SyncWait : int32_t { SYNC_GO_ON = 0, SYNC_HOLD = 3, SYNC_STOP = 4, SYNC_NO_PARTNER = 5 };

// How long a run that cannot pause (a run-and-quit job) waits at a block for
// the other instances or the MAPFILE partner before it gives up.
constexpr uint32_t PARTNER_WAIT_MS = 5000;

// Views of the shared memory; null when the mode is off or it could not be opened.
extern uint8_t* g_sync_block;     // SYNC: slots 0..total-1, then the control byte
extern uint8_t* g_mapfile_view;   // MAPFILE: the 120-byte record

// Creates (or, when another instance made it, opens with its size checked)
// the shared memory of [Sync] SYNC MODE under SHARE NAME. 1 on success, also
// when the mode is off (nothing to do); 0 when it could not be had, and then
// instance_sync_error_text says why. An existing mapping is joined only when
// it is this user's and open to nobody else.
int32_t open_instance_sync();
// Why the last open_instance_sync failed, in the user's language.
std::string instance_sync_error_text();
void close_instance_sync();

// SYNC. The slot count is [Sync] SYNC TOTAL (1..8), the own slot SYNC NO.
int32_t sync_slot_count();
int32_t sync_own_slot();
uint8_t sync_control();
void set_sync_control(uint8_t value);
void set_own_sync_slot(uint8_t value);
void clear_sync_block();                 // all 9 bytes 0
int32_t sync_first_active_slot();
int32_t sync_others_arrived(int32_t own);
int32_t sync_others_passed(int32_t own);
// Spins (Sleep(0)) until the block may go on (0), must hold (3) or stop (4).
int32_t sync_wait_at_block();
// The same, giving up with SYNC_NO_PARTNER when the block has not been
// passed within limit_ms.
int32_t sync_wait_at_block_within(uint32_t limit_ms);

// MAPFILE record fields (little-endian).
int32_t mapfile_state();
void set_mapfile_state(int32_t state);
// State 1 with the NC line and the control point: the run waits for its partner.
void mapfile_publish_block(int32_t nc_line, const double* point);
int32_t mapfile_line();
// Waits until the partner has cleared the state (1) or limit_ms passed (0).
int32_t mapfile_wait_for_partner(uint32_t limit_ms);
// Looks every millisecond until done() or limit_ms passed: false then.
bool poll_until(bool (*done)(), uint32_t limit_ms);
void mapfile_point(double* point);

// Wait files. The WAIT M-CODE entry of an M code, -1 none.
int32_t find_wait_entry(int32_t m_code);
// Creates the entry's file empty in the current folder; 1 when it was made.
int32_t create_wait_file(int32_t entry);
// 1 while the entry's file exists.
int32_t wait_file_exists(int32_t entry);

// Module reset for tests (closes the shared memory).
void reset_instance_sync();
