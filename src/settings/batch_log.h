// The batch log "voxmil.log": time-stamped lines about what went wrong in
// unattended jobs. Only ever appended to, and always in UTF-8: names that are
// not valid UTF-8 are taken as CP932 and converted.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/message_box.h"

extern FILE* g_batch_log;             // null when closed
extern std::string g_batch_log_path;  // the log folder joined with "voxmil.log"

// Opens the log for appending in [OUTPUTdata] Target_LOGdir (created, one
// level, when missing); a failure leaves g_batch_log null and is not reported.
void open_batch_log();
// Time stamp, the full-width colon and the subject, without a line end.
// Nothing is written while the log is closed.
void write_batch_log_entry(const char* subject);
// Ends the line an entry began (a run's line) and closes the log.
void end_batch_log_line();
void close_batch_log();

// text as UTF-8: unchanged when it is valid UTF-8, else converted from CP932
// (a byte that is neither becomes U+FFFD); control characters are written as
// escapes ("\n", "\r", "\t", "\x1B"), so that a name never breaks a line.
std::string to_log_text(std::string_view text);

// The step of a batch job now running: the exit code the job ends with when
// the step reports a problem, and the file the step works on (the subject of
// its log lines). batch_step_failed tells whether the step has reported one.
void begin_batch_step(int exit_code, const std::string& subject);
void end_batch_step();
bool batch_step_failed();
// A box the running step raised: logged like the sink's boxes unless the
// sink has logged it already (a command may show a box with batch mode
// switched off for a moment, as the image export does to draw).
void log_step_box(const MessageBoxRecord& box);
// The exit code of the first step of the job that failed; 0 while none did.
extern int g_batch_failure;

// One line about the job: in the batch log (an entry with the subject, then
// " - " and the message, and the line end) and on standard error. While a
// run holds its line open, the message joins that line instead.
void report_batch_problem(const std::string& subject, const std::string& message);

// Routes the message boxes of batch mode (which show nothing) into the batch
// log and standard error. Called by the start-up wiring; safe to call again.
void wire_batchfiles_hooks();

// Back to the start state (tests).
void reset_batch_log_state();
