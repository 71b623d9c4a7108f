// Fixture of the interpreter tests: default tables, programs written into a
// fresh folder, and the motions of a run as text lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "nc_run.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "nc/alarm_list.h"

class NcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_controller = ControllerTable{};
    g_tool_offsets = ToolOffsetMemory{};
    memset(g_work_offsets, 0, sizeof g_work_offsets);
    g_replace_pairs = ReplacePairs{};
    g_plane_map = PlaneMap{};
    g_machine = MachineTable{};
    g_nc_config_auto = 1;
    g_nc_reader_kind = -1;
    g_open_list_with_shell = nullptr;  // never start a desktop program from a test
    reset_program_memory();
    // A test that starts over (SetUp again in its body) gets a fresh folder
    // and the old one goes.
    remove_folder();
    char tmpl[] = "/tmp/nc_test_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = std::string(tmpl) + "/";
    // A run with alarms writes the alarm list into the current folder: the
    // test's own, never the folder the tests were started in.
    if (old_cwd_.empty()) {
      char here[4096];
      if (getcwd(here, sizeof here)) old_cwd_ = here;
    }
    if (!dir_.empty() && chdir(dir_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_;
  }
  void TearDown() override {
    close_nc_program();
    close_alarm_list();
    remove_folder();
  }
  void remove_folder() {
    if (dir_.empty()) return;
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
    dir_.clear();
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
  }
  // Motions of a program as formatted lines; the run's end in result_.
  std::vector<std::string> run(const std::string& program) {
    std::string path = write("main.nc", program);
    std::vector<std::string> out;
    result_ = run_nc_program(path.c_str(), [&](const NcMotion& m) { out.push_back(format_motion(m)); });
    return out;
  }
  std::vector<NcMotion> run_motions(const std::string& program) {
    std::string path = write("main.nc", program);
    std::vector<NcMotion> out;
    result_ = run_nc_program(path.c_str(), [&](const NcMotion& m) { out.push_back(m); });
    return out;
  }
  void add_replace(const char* from, const char* to) {
    ReplacePair& p = g_replace_pairs.pairs[g_replace_pairs.count++];
    p.from = from;
    p.to = to;
  }
  std::string dir_;
  std::string old_cwd_;
  NcRunResult result_;
};
