// The start-up job of the command line, carried out by sending the main
// window the same commands the menus send.
#pragma once

#include <cstdio>

// Carries out the job; called once from the start-up timer's tick.
void run_batch_job();
// Asks for the verify report after a run (run mode m decides silence).
void send_verify_report_command(int run_mode);
// The handle a probe-open of the work named on the command line left:
// non-zero when the file opened (the load command sets it).
extern int g_work_file_probe;
