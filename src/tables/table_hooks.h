// Calls the table readers make into subsystems that are wired in later.
// Each hook is a plain function pointer; null (the default) means "not
// there yet" and the call is skipped.
#pragma once

#include <cstdint>

struct TableHooks {
  // Frees the in-memory NC program and its index arrays, clears the
  // subprogram stack (controller-table reading and exit).
  void (*reset_program_memory)() = nullptr;
  // Allocates the index arrays of the in-memory program (RUN TYPE MEMORY).
  void (*alloc_program_memory)() = nullptr;
  // The block interpreter's plane set-up for the plane code in force.
  void (*select_plane_axes)(int32_t plane_code) = nullptr;
  // Clears the block interpreter's tables that the controller table resets:
  // its second table of 201 work-offset rows and its three doubles.
  void (*reset_interpreter_tables)() = nullptr;
  // Data-exchange plug-in: GETNAME with the machine name; the plug-in's
  // result word decides whether GET and PUT are offered. Returns 1 when the
  // entry exists and was called.
  int32_t (*sync_get_name)(const char* machine_name) = nullptr;
  // Tool display: recreate the tool-top pen when its colour differs from the
  // pen (0..7) of the current tool, then rebuild the current tool's mesh.
  void (*update_tool_display)(int32_t pen) = nullptr;
  // Rebuilds the shape meshes of every tool after the tool table was read.
  void (*rebuild_tool_meshes)() = nullptr;
  // After a tool table was read. Interpreter: clear the flag that keeps the
  // temporary tool across a reset.
  void (*tool_table_read)() = nullptr;
  // After a tool table was read. Tool display window: clear its option flag.
  void (*clear_tool_display_option)() = nullptr;
  // The tool number the command line named, 0 when none.
  int32_t (*command_line_tool)() = nullptr;
};

extern TableHooks g_table_hooks;
