// Where the INI reader and writer meet modules that are wired in later.
// Each hook is a plain function pointer; null (the default) means "not
// there": the reader then keeps the value itself and goes on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

// What the command line gave that the INI reader must respect. The command
// line parser fills it (through g_settings_command_line) before
// read_ini_settings runs.
struct SettingsCommandLine {
  int32_t ini_given = 0;            // g_ini_file_name was set from the command line
  int32_t work_box_given = 0;       // INITIAL SIZE and INITIAL SIZE2 are not read
  int32_t control_point_given = 0;  // CONTROL POINT is not read
  int32_t offset_given = 0;         // OFFSET VALUE is not read
  int32_t difference_paint = 0;     // the six DIFFERENCE keys are not read
  int32_t window_rect_given = 0;    // [Save] X, Y, HEIGHT and WIDE are not read
  int32_t color_table_given = 0;    // a colour file to read after the keys
  std::string color_table_path;
  std::string basic_model;          // a basic model named on the command line
  // Table names given instead of the keys (as typed; resolved like the keys).
  std::string tool_table;
  std::string controller_table;
  std::string machine_table;
};

extern SettingsCommandLine g_settings_command_line;

struct WindowPlacementInfo {
  int32_t show_cmd;
  int32_t left, top, right, bottom;  // normal position
};

struct SettingsHooks {
  // Sizes the tool arrays for tools 0..max_magazine.
  void (*alloc_tool_arrays)(int32_t max_magazine) = nullptr;
  // Sets the editor link's kind; called with EDITOR_KIND_PLUGIN when the
  // editor plug-in took EXEC_PROGRAM.
  void (*set_editor_kind)(int32_t kind) = nullptr;
  // The resolved basic model path.
  void (*set_basic_model_path)(const std::string& path) = nullptr;
  // The main window's placement; returns 0 when there is none or it is minimised.
  int32_t (*get_window_placement)(WindowHandle main_window, WindowPlacementInfo& out) = nullptr;
};

extern SettingsHooks g_settings_hooks;

// The editor kind set when the editor plug-in takes EXEC_PROGRAM.
constexpr int32_t EDITOR_KIND_PLUGIN = 99;
