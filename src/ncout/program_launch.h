// Starting outside programs: always an argument vector handed to the
// program itself, never a command line through a shell, so no file name can
// change what runs.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it has no folder) with the given
// arguments and does not wait for it. Returns 1 when the program started.
int spawn_program(const std::vector<std::string>& argv);

// Opens a file with the desktop's program for it ("xdg-open FILE").
int open_with_desktop(const std::string& path);

// Test hook: when set, called instead of starting anything; returns what
// spawn_program returns.
extern int (*g_spawn_hook)(const std::vector<std::string>& argv);
