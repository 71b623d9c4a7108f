// A temporary folder as the current folder, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/command_line.h"
#include "app/environment.h"
#include "platform/message_box.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

// A file that can't be opened gives an empty string, the same as an empty file, so a test that
// needs the file to exist must check for that itself.
inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. Binary mode keeps line ends exactly as given, and a failed open is not
// reported.
inline void write_bytes(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil-settings-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the chdir, because TearDown must leave the folder before deleting it.
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    reset_settings();
    reset_work_grid();
    g_batch_mode = 0;
    g_cpu_count = 4;
    g_os_code = 75;
    clear_message_box_log();
  }
  void TearDown() override {
    (void)chdir(old_cwd_.c_str());
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
    set_message_box_responder(nullptr);
    g_batch_mode = 0;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes voxmil.ini into the current folder, lines joined with CR LF.
  void write_ini(const std::string& text) {
    std::string crlf;
    // Text must hold bare line feeds: "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    write_bytes(path("voxmil.ini"), crlf);
  }

  std::string dir_;
  std::string old_cwd_;
};
