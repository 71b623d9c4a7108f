// Starting outside programs: always an argument vector handed to the
// program itself, never a command line through a shell, so no file name can
// change what runs.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it has no folder) with the given
// arguments and does not wait for it; it is reaped in the background when it
// ends. Returns 1 when the program started. A program that cannot be started
// is said once, by name, with the reason (later tries of it stay silent).
int spawn_program(const std::vector<std::string>& argv);

// Starts a program that is to show `file` to the user, as spawn_program.
// When it ends with an error (nothing could open the file), the user is
// told once which file could not be opened and where it is: in a box at the
// window, found by a timer of the main window so that the user interface
// never waits for the child; in a batch job by log_unopened_files_of_job,
// as is a program that could not be started there; without either on
// standard error.
int spawn_program_for_file(const std::vector<std::string>& argv, const std::string& file);

// The end of a job that ends by itself: waits a few seconds at most for the
// programs started for a file that were not seen to end, and logs each file
// that could not be opened as a line of the batch log (and of standard
// error). A program still running then is taken to show its file.
void log_unopened_files_of_job();

// Opens a file with the desktop's program for it ("xdg-open FILE").
int open_with_desktop(const std::string& path);

// The main window's timer that looks after the programs started for a file.
constexpr uint64_t TIMER_OPENED_FILES = 31;

// Test hook: when set, called instead of starting anything; returns what
// spawn_program returns.
extern int (*g_spawn_hook)(const std::vector<std::string>& argv);

// The programs started for a file at the window not yet seen to end.
int opened_files_pending();

// Forgets which programs were already said to fail (tests).
void reset_program_launch();
