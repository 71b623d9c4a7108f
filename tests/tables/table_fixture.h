// A temporary folder per test, every table record reset, and the message
// boxes of the test logged.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/message_file.h"
#include "records/check_modes.h"
#include "records/run_state.h"
#include "platform/message_box.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/table_hooks.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace fs = std::filesystem;

// Tests reach the global records through the read_ helpers, which write a file and run the real
// reader on it.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name into this array, so it must be writable and end in six X.
    char pattern[] = "/tmp/voxmil-tables-XXXXXX";
    dir_ = mkdtemp(pattern);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    reset_settings();
    reset_controller_table();
    reset_machine_table();
    reset_tool_table();
    reset_current_tool();
    reset_check_modes();
    g_table_hooks = TableHooks{};
    g_work_grid.pitch = 1.0;
    g_work_grid.cell_area = 1.0;
    g_fast_run = g_optimize_run = 0;
    // Magazine numbers run from 1 to 20 in the tests; the tool tests rely on 21 being out of
    // range.
    alloc_tool_arrays(20);
    g_language_english = 1;
    // Comes last, so a message from the setup itself is not counted.
    clear_message_box_log();
  }
  void TearDown() override {
    // The folder must be left before it is deleted, or the process would stand in a folder that is
    // gone.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    reset_tool_table();
  }
  // Binary mode keeps CR and Ctrl-Z as given. The stream closes at the end of the statement, so
  // the file is complete before a reader opens it.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A file that cannot be opened gives an empty string.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int read_ctl(const std::string& text) {
    g_controller.path = write("t.ctl", text);
    return read_controller_table();
  }
  int read_mtl(const std::string& text) {
    g_machine.path = write("t.mtl", text);
    return read_machine_table();
  }
  int read_ttl(const std::string& text) {
    g_tool_table.path = write("t.ttl", text);
    return read_tool_table();
  }
  fs::path dir_;
  fs::path old_cwd_;
};
