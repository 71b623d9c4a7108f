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

// Opens a file with the desktop's program for it ("xdg-open FILE").
int open_with_desktop(const std::string& path);

// Test hook: when set, called instead of starting anything; returns what
// spawn_program returns.
extern int (*g_spawn_hook)(const std::vector<std::string>& argv);

// Forgets which programs were already said to fail (tests).
void reset_program_launch();
