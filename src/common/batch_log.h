// The batch log "voxmil.log": time-stamped lines about what went wrong in
// unattended jobs. Only ever appended to.
#pragma once

#include <cstdio>
#include <string>

extern FILE* g_batch_log;             // null when closed
extern std::string g_batch_log_path;  // the log folder joined with "voxmil.log"

// Opens the log for appending in [OUTPUTdata] Target_LOGdir (created, one
// level, when missing); a failure leaves g_batch_log null and is not reported.
void open_batch_log();
// Time stamp, the full-width colon and the subject, without a line end.
// Nothing is written while the log is closed.
void write_batch_log_entry(const char* subject);
void close_batch_log();

