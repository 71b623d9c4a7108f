// The program's entry after the C runtime: probes, plug-ins, command line,
// settings and tables, buffers, the main window and its message loop, and
// the shutdown in the fixed order.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

// Returns the process exit code: -1 when a run-and-quit job was ended with
// the escape key, else the quit code (0).
int win_main(InstanceHandle instance, const char* command_line, int show_command);

// The process arguments, for the display backend's own options; the program
// sets them before win_main. Left empty (tests), the model stays headless.
void set_process_arguments(int argc, char** argv);

int register_main_window_class(InstanceHandle instance);
// 1 when the window was made; g_main_window is set only after it is shown.
int create_main_window(InstanceHandle instance, int show_command);

void set_thread_ideal_processor();
void probe_dwm_composition(int32_t& capable, int32_t& composition);

// Cutting and offset worker buffers, sized from the band counts.
void allocate_thread_buffers();
void free_thread_buffers();

// The start-up steps in the order they ran, and the frees after the loop
// (tests read it to check the order).
extern std::string g_startup_trace;
