// Numbers that pass a reader but that no cut, count or buffer can hold: tool
// sizes, pitches, coordinates, the extent of a work. Each job runs in its own
// process (forked, from a fresh program state) in a copy of the samples
// folder, as a user starts it; what counts is the exit code, the line the
// user reads and that no good file was replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "ini/ini_settings.h"
#include "nc/nc_input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "tables/tool_table.h"
#include "workmodel/work_grid.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Replaces the value of key in the INI text (the line "key=...").
void set_ini_value(const std::string& ini, const std::string& key, const std::string& value) {
  std::string text = read_all(ini);
  size_t at = text.find("\n" + key + "=");
  ASSERT_NE(at, std::string::npos) << key;
  size_t from = at + 1 + key.size() + 1;
  size_t end = text.find_first_of("\r\n", from);
  text.replace(from, end - from, value);
  write_all(ini, text);
}

// A short program of one tool: a plunge and two cuts through the block of
// -D(20,10,5,0,0,0).
const char kProgram[] = "%\nG90 G17 G00 X0 Y0 Z5.\nT1 M06\nG01 Z-1. F300.\nX10. Y5.\nX15.\nM30\n%\n";

class HostileNumbersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_numbers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string cmd = std::string("cp -r '") + VOXMIL_SAMPLES + "/.' '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_all(at("cut.nc"), kProgram);
    ini_ = read_all(at("voxmil.ini"));
    table_ = read_all(at("atc.ttl"));
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the job in a child process in the folder; its exit code, or -1000
  // when it did not exit (a signal). report (when given) runs in the child
  // after the job and writes what it finds into child.txt.
  int run(const std::string& line, void (*report)(FILE*) = nullptr) {
    std::remove(at("stderr.txt").c_str());
    std::remove(at("voxmil.log").c_str());
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(100);
      if (!std::freopen("stderr.txt", "a", stderr)) _exit(101);
      reset_window_system();
      reset_main_window_state();
      reset_command_line();
      reset_settings();
      reset_work_grid();
      reset_batch_log_state();
      clear_message_box_log();
      g_nc_path.clear();
      g_run_command_hook = nullptr;
      g_plugin_dir = "/nonexistent-voxmil-plugins";
      int code = win_main(nullptr, line.c_str(), 1);
      if (report) {
        FILE* f = std::fopen("child.txt", "w");
        report(f);
        std::fclose(f);
      }
      std::fflush(nullptr);
      _exit(code & 0xFF);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the job never ended: " << line;
        return -1000;
      }
      usleep(2000);
    }
    EXPECT_TRUE(WIFEXITED(status)) << line << (WIFSIGNALED(status) ? " ended by a signal" : "");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }

  std::string err() const { return read_all(at("stderr.txt")); }
  std::string log() const { return read_all(at("voxmil.log")); }

  std::string dir_;
  std::string ini_;
  std::string table_;
};

// The table with the line of tool 1 replaced.
std::string with_tool_one(const std::string& table, const std::string& line) {
  const std::string head = "MAGAZINE 1 FLAT 10, 30 \"FLAT D10\"";
  std::string t = table;
  const size_t at = t.find(head);
  if (at == std::string::npos) return t;
  t.replace(at, head.size(), line);
  return t;
}

void report_tools(FILE* f) {
  for (int n = 1; n <= 3; ++n) std::fprintf(f, "%d", g_tool_table.tools[n].defined);
  std::fprintf(f, " %d\n", g_tool_table.arbors[2].defined);
}

// Sizes of every shape that no cutter can take: the line is told with its
// number, the tool is not defined (a program that calls it keeps the tool it
// has), the other tools are read, and the job runs to its end.
TEST_F(HostileNumbersTest, ToolSizesThatCannotCutAreRefusedWithTheirLine) {
  const std::string negative = "寸法がゼロまたは負です", huge = "寸法が大きすぎます",
                    corner = "コーナー半径が工具の半径より大きいです",
                    angle = "角度が0度以上90度未満ではありません";
  struct Case {
    const char* line;  // of tool 1 (line 5 of the table)
    std::string why;   // empty: the tool is taken
  } cases[] = {
      {"MAGAZINE 1 FLAT -5, 30", negative},
      {"MAGAZINE 1 FLAT 0, 30", negative},
      {"MAGAZINE 1 FLAT 1e30, 30", huge},
      {"MAGAZINE 1 FLAT 10, -30", negative},
      {"MAGAZINE 1 BALL -5, 30", negative},
      {"MAGAZINE 1 BALL 0, 30", negative},
      {"MAGAZINE 1 BALL 1e30, 30", huge},
      {"MAGAZINE 1 BULL -5, 1, 30", negative},
      {"MAGAZINE 1 BULL 0, 1, 30", negative},
      {"MAGAZINE 1 BULL 10, 6, 30", corner},
      {"MAGAZINE 1 BULL 10, -6, 30", corner},
      {"MAGAZINE 1 BULL 1e30, 1, 30", huge},
      {"MAGAZINE 1 CUTTER -5, 0, 0, 0, 0, 0, 30", negative},
      {"MAGAZINE 1 CUTTER 0, 0, 0, 0, 0, 0, 30", negative},
      {"MAGAZINE 1 CUTTER 10, 0, 0, 0, 0, 5, 1e30", huge},
      {"MAGAZINE 1 CUTTER 10, 0, 0, 0, 0, -5, 30", angle},
      {"MAGAZINE 1 CUTTER 10, 0, 0, 0, 85, 10, 0", "側面角に対して刃長が短すぎます"},
      {"MAGAZINE 1 OVAL -5, 2, 5, 20", negative},
      {"MAGAZINE 1 OVAL 10, 0, 5, 20", negative},
      {"MAGAZINE 1 OVALR -5, 3, 8, 1, 20", negative},
      {"MAGAZINE 1 OVALR 12, 3, 8, 7, 20", corner},
      {"MAGAZINE 1 T-THROW -5, 5, 2, 0, 0", negative},
      {"MAGAZINE 1 T-THROW 20, 5, 11, 0, 0", corner},
      {"MAGAZINE 1 VERTICAL -5, 2, 30", negative},
      {"MAGAZINE 1 VERTICAL 12, 0, 30", negative},
      {"MAGAZINE 1 VERTICAL 12, 7, 30", "刃幅が工具の半径より大きいです"},
      {"MAGAZINE 1 TAPERBALL -1, 3, 20", negative},
      {"MAGAZINE 1 TAPERBALL 1, -3, 20", angle},
      {"MAGAZINE 1 TAPERBALL 0, 3, 20", negative},
      {"MAGAZINE 1 RADIUS -10, 2, 1.5", negative},
      {"MAGAZINE 1 RADIUS 10, 6, 1.5", corner},
      // Sizes at the edge are tools.
      {"MAGAZINE 1 BULL 10, 5, 30", ""},
      {"MAGAZINE 1 OVAL 10, 2, 5, 20", ""},
      {"MAGAZINE 1 FLAT 10, 0", ""},
      {"MAGAZINE 1 VERTICAL 12, 6, 30", ""},
      {"MAGAZINE 1 KEGAKI 0, 5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_all(at("atc.ttl"), with_tool_one(table_, c.line));
    std::remove(at("out.dmf").c_str());
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", report_tools), 0);
    const std::string e = err();
    if (c.why.empty()) {
      EXPECT_EQ(e.find("行 5:"), std::string::npos) << e;
      EXPECT_EQ(read_all(at("child.txt")), "111 1\n");
    } else {
      EXPECT_NE(e.find("行 5: 切削できない工具のため定義しません: " + c.why + "\n"), std::string::npos) << e;
      EXPECT_EQ(read_all(at("child.txt")), "011 1\n");
    }
    EXPECT_EQ(read_all(at("out.dmf")).substr(0, 6), "VOXMIL");
  }
}

// Arbors of negative or oversized steps, in the tool table and in an arbor
// table it names: the arbor is not used, the tool is.
TEST_F(HostileNumbersTest, ArborsOfNegativeStepsAreNotUsed) {
  write_all(at("bad.atl"), "ARBOR -40, 30\n");
  struct Case {
    const char* tool_two;  // the line after tool 2's LENGTH2
    const char* why;
  } cases[] = {
      {"ARBOR 40, -30", "アーバーを使用しません: アーバーの高さが負または大きすぎます"},
      {"ARBOR -40, 30", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
      {"ARBOR3 40, 30, 0, -50", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
      {"ARBOR 1e30, 30", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
      {"ATL=bad.atl", "アーバーを使用しません: アーバーの直径が負または大きすぎます"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_two);
    std::string t = table_;
    const std::string after = "LENGTH2 50, 20, 10, 10\n";
    t.insert(t.find(after) + after.size(), std::string(c.tool_two) + "\n");
    write_all(at("atc.ttl"), t);
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc", report_tools), 0);
    EXPECT_NE(err().find("行 9: " + std::string(c.why) + "\n"), std::string::npos) << err();
    EXPECT_EQ(read_all(at("child.txt")), "111 0\n");
  }
}

}  // namespace
