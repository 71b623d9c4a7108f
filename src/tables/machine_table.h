// The machine table (".MTL"): name, tool-change style and time, rapid
// rates, accelerations and feed limits per axis, and the attachments
// (square heads) that can be mounted.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t MTL_MAX_ATTACHMENTS = 10;        // ATTACHMENT lines
constexpr int32_t MTL_ATTACHMENT_RECORDS = 11;     // numbers 0..10
constexpr int32_t MTL_MAX_ATTACHMENT_STEPS = 5;

enum AtcType : int32_t { ATC_DIRECT = 1, ATC_WAIT = 2, ATC_WAIT2 = 3 };

struct AttachmentRecord {
  int32_t square = 0;   // 1 for a square head
  int32_t steps = 0;    // 0..5
  float width[6] = {};  // step i's width
  float height[10] = {};
};

struct MachineTable {
  std::string path;
  int64_t file_time = 0;
  int32_t status = 0;            // 1 read, -1 missing, 0 never read

  std::string name;              // at most 259 characters
  int32_t name_length = 0;

  int32_t atc_type = ATC_DIRECT;
  int32_t t_code_mode = 0;       // 4 with "DIRECT T..."
  int32_t t_code_offset_digits = 0;
  float tool_change_time = 1.0f;

  float rapid[3] = {10000.0f, 10000.0f, 10000.0f};
  float rapid_acceleration[3] = {0.1f, 0.1f, 0.1f};
  float maximum_feedrate[3] = {10000.0f, 10000.0f, 10000.0f};
  float acceleration[3] = {0.3f, 0.3f, 0.3f};

  int32_t ini = 0;               // which ATTACHMENT line is mounted at start (0 none)
  int32_t attachment_count = 0;  // ATTACHMENT lines read, at most 10
  int32_t attachment_numbers[MTL_MAX_ATTACHMENTS] = {};
  AttachmentRecord attachments[MTL_ATTACHMENT_RECORDS];
};

extern MachineTable g_machine;

// Reads g_machine.path. Returns 1 when read, -1 when the file is missing
// or unreadable (the table in force is kept, status -1).
int32_t read_machine_table();

// The attachment record mounted at start (ini-th ATTACHMENT line, or number
// 0 when ini is 0); null when the machine lists no attachments or the line
// names no stored record.
const AttachmentRecord* mounted_attachment();

void reset_machine_table();
