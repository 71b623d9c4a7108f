// The start-up job of the command line, carried out by sending the main
// window the same commands the menus send.
#pragma once

#include <cstdio>

// Exit codes of a job that ends the program itself after a step failed (the
// step's message is in the batch log and on standard error). 0 is success,
// and stays the code of the ends the job itself defines: a missing NC
// program and an NC alarm of the check run are logged and end with 0; -1 is
// a run-and-quit run stopped with the escape key.
enum BatchExitCode : int {
  BATCH_EXIT_WORK_LOAD = 2,  // the work file is missing or was refused, or no work could be made
  BATCH_EXIT_SAVE = 3,       // the work could not be saved or exported
  BATCH_EXIT_EDIT = 4,       // the work edit failed
  BATCH_EXIT_OUTPUT = 5,     // the verify report or the image could not be written
};

// Carries out the job; called once from the start-up timer's tick.
void run_batch_job();
// Asks for the verify report after a run (run mode m decides silence).
void send_verify_report_command(int run_mode);
// The handle a probe-open of the work named on the command line left:
// non-zero when the file opened (the load command sets it).
extern int g_work_file_probe;
