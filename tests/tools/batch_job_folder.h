// A batch job started as a user starts it, in a folder holding the INI and
// the tables: the INI's lines set, and the program's state made fresh before
// each win_main, as a new process has it. Shared by the tests and the
// benches that run whole jobs.
#pragma once

#include <fstream>
#include <regex>
#include <string>

#include "file_probes.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "engine/cutter.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace batch_job_folder {

using file_probes::read_file;

// Sets KEY=value in the INI of the current folder, keeping its line ends.
// False when the INI has no such line.
inline bool set_ini_value(const std::string& key, const std::string& value) {
  std::string ini = read_file("voxmil.ini");
  const std::regex line("(^|\n)" + std::regex_replace(key, std::regex(R"([()])"), R"(\$&)") + "=[^\r\n]*");
  if (!std::regex_search(ini, line)) return false;
  ini = std::regex_replace(ini, line, "$1" + key + "=" + value, std::regex_constants::format_first_only);
  std::ofstream("voxmil.ini", std::ios::binary | std::ios::trunc) << ini;
  return true;
}

// The state a job starts from in a new process.
inline void reset_program() {
  reset_window_system();
  reset_main_window_state();
  reset_command_line();
  reset_settings();
  reset_work_grid();
  reset_engine();
  clear_message_box_log();
  g_nc_path.clear();
}

}  // namespace batch_job_folder
