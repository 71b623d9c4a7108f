// The start-up job of the command line, carried out by sending the main
// window the same commands the menus send.
#pragma once

#include <cstdio>

// Exit codes of a job that ends the program itself after a step failed (the
// step's message is in the batch log and on standard error). 0 is success;
// -1 is a run-and-quit run stopped with the escape key.
enum BatchExitCode : int {
  BATCH_EXIT_WORK_LOAD = 2,  // the work file is missing or was refused, or no work could be made
  BATCH_EXIT_SAVE = 3,       // the work could not be saved or exported, or a run-and-quit run could not
                             // write an output (optimized NC, cutting data, alarm list ...)
  BATCH_EXIT_EDIT = 4,       // the work edit failed
  BATCH_EXIT_OUTPUT = 5,     // the verify report or the image could not be written
  BATCH_EXIT_NC = 6,         // the NC program or a table it runs with (tool, arbor, controller, machine) is
                             // missing or was refused, or its check run raised an NC alarm: nothing ran
  BATCH_EXIT_COMMAND_LINE = 7,  // the command line could not be read: nothing was done
  BATCH_EXIT_RUN = 8,        // a run-and-quit run could not go on to its program's end (a SYNC or MAPFILE
                             // partner did not answer, or another instance stopped it): nothing was saved
};

// Carries out the job; called once from the start-up timer's tick.
void run_batch_job();
// Asks for the verify report after a run (run mode m decides silence). A run
// that paused at a stop block is still open: the report waits for its end.
// After a run that raised an NC alarm no report is written, and that is said.
void send_verify_report_command(int run_mode);
// The report after the run that waited for a paused run, once the run has
// ended (called when a run command returns or a paused run is stopped).
void finish_report_after_run();
// The handle a probe-open of the work named on the command line left:
// non-zero when the file opened (the load command sets it).
extern int g_work_file_probe;
