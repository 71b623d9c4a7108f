// Batch jobs as a user starts them, each in its own process (forked, so that
// every job starts from a fresh program state) in a copy of the samples
// folder: the exit code, the batch log line, what is left on disk. Failing
// steps must say so; paths may be absolute or hold CP932 and UTF-8 names whose
// bytes include 0x5C.
#include <gtest/gtest.h>
#include <chrono>
#include <iconv.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_probes.h"
#include "forked_job.h"
#include "app/batch_job.h"
#include "hostile_sources.h"
#include "shell_link_builder.h"
#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "nc/nc_input.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/shared_memory.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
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

// The CP932 bytes of a UTF-8 text.
std::string cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8;
  std::vector<char> out(in.size() * 2 + 4);
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
  iconv_close(cd);
  return std::string(out.data(), out.size() - ol);
}

// Replaces the value of key in the INI text (the line "key=..."); a key
// "Section/key" is looked for in that section only.
void set_ini_value(const std::string& ini, std::string key, const std::string& value) {
  std::string text = read_all(ini);
  size_t section = 0;
  if (const size_t slash = key.find('/'); slash != std::string::npos) {
    section = text.find("[" + key.substr(0, slash) + "]");
    ASSERT_NE(section, std::string::npos) << key;
    key = key.substr(slash + 1);
  }
  size_t at = text.find("\n" + key + "=", section);
  ASSERT_NE(at, std::string::npos) << key;
  size_t from = at + 1 + key.size() + 1;
  size_t end = text.find_first_of("\r\n", from);
  text.replace(from, end - from, value);
  write_all(ini, text);
}

class BatchFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_fail_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string cmd = std::string("cp -r '") + VOXMIL_SAMPLES + "/.' '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A good work file to start from, made by a job of its own.
    ASSERT_EQ(run("-X6 -D(20,10,5,0,0,0) -O good.dmf nc/default_mill.nc"), 0);
    good_ = read_all(at("good.dmf"));
    ASSERT_EQ(good_.compare(0, 6, "VOXMIL"), 0);
    std::remove(at("voxmil.log").c_str());
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the job in a child process in the folder; its exit code (255 for -1).
  // report (when given) runs in the child after the job and writes what it
  // finds into child.txt.
  int run(const std::string& line, void (*report)(FILE*) = nullptr) {
    return forked_job::run(dir_, line, report);
  }

  std::string log() const { return read_all(at("voxmil.log")); }

  std::string dir_;
  std::string good_;
};

const char kTimeStamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}：)";

// One time-stamped line whose text begins with `what` (exact: is `what`).
::testing::AssertionResult has_line(const std::string& log, const std::string& what, bool exact = false) {
  std::regex line(std::string("(^|\n)") + kTimeStamp + what + (exact ? "\r?\n" : "[^\n]*\n"));
  if (std::regex_search(log, line)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no line " << (exact ? "" : "beginning ") << "\"" << what << "\" in:\n"
                                       << log;
}

// Every line of the log is a whole entry: time stamp, subject, line end.
::testing::AssertionResult whole_lines(const std::string& log) {
  std::regex entry(std::string("^") + kTimeStamp + "[^\r\n]+\r?$");
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (!std::regex_match(line, entry)) return ::testing::AssertionFailure() << "not an entry: \"" << line << "\"";
  if (!log.empty() && log.back() != '\n') return ::testing::AssertionFailure() << "no line end behind:\n" << log;
  return ::testing::AssertionSuccess();
}

TEST_F(BatchFailureTest, FailedStepsEndWithTheirCodeAndALogLine) {
  write_all(at("trunc.dmf"), good_.substr(0, 100));
  write_all(at("bad.stl"), "not a mesh\n");
  // A uniform block of 2^20 x 2^20 cells: a short file, a lattice beyond memory.
  std::string huge = good_;
  for (int off : {112, 116}) {
    huge[off] = 0, huge[off + 1] = 0, huge[off + 2] = 0x10, huge[off + 3] = 0;
  }
  write_all(at("huge.dmf"), huge);
  for (const char* name : {"full.stl", "full.png", "verify.txt"})
    ASSERT_EQ(symlink("/dev/full", at(name).c_str()), 0);
  ASSERT_EQ(mkdir(at("folder.dmf").c_str(), 0755), 0);
  ASSERT_EQ(symlink("loop.dmf", at("loop.dmf").c_str()), 0);
  // A folder the job may not write in; the super-user writes anywhere but in /sys.
  ASSERT_EQ(mkdir(at("ro").c_str(), 0555), 0);
  const std::string deny = geteuid() == 0 ? "/sys/voxmil-out.dmf" : "ro/out.dmf";
  const std::string deny_line = "-D good.dmf -O " + deny;
  const std::string deny_log = std::regex_replace(deny, std::regex("[./]"), "\\$&") + " - Write Error: 書き込み保護されています";
  // An arc whose end is not on its circle: the check run that makes the work
  // from the program's extents stops with an NC alarm.
  write_all(at("bad_arc.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nG01 Z-1. F300.\nG02 X50. Y0 I5. J0\nM30\n%\n");
  // An inner corner narrower than the tool: an over-offset entry of the
  // run's alarm list, which cannot be put in place over a device.
  write_all(at("call.ctl"), "DECIMAL POINT = NORMAL\nEOR = %\nCHECK RADIUS OFFSET = LIST\nMEMORY D01= 5.0\n");
  write_all(at("call.nc"), "%\nG90 G00 X-20 Y0 Z5\nG01 Z-1 F100\nG42 D01 X0 Y0\nY10\nX1\nY0\nG40 X20 Y0\nM30\n%\n");
  ASSERT_EQ(symlink("/dev/full", at("alarm.txt").c_str()), 0);
  const std::string ini = read_all(at("voxmil.ini"));
  // Shared memory of its own: no other program on the machine answers for a partner.
  const std::string share = "VXFAIL" + std::to_string(getpid());

  struct Case {
    const char* line;
    int code;
    const char* log_line;  // regex of the line's text after the time stamp
    const char* absent;    // a file the job must not leave
    bool exact = false;    // log_line is the whole text of the line
    const char* later = nullptr;  // the beginning of a line after it
    std::vector<std::pair<const char*, const char*>> ini = {};  // INI values for this job
  } cases[] = {
      {"-D trunc.dmf -O out.dmf", BATCH_EXIT_WORK_LOAD, "trunc\\.dmf - ", "out.dmf"},
      {"-D missing.dmf -O out.dmf", BATCH_EXIT_WORK_LOAD, "missing\\.dmf - ", "out.dmf"},
      {"-D bad.stl -O out.dmf", BATCH_EXIT_WORK_LOAD, "bad\\.stl - Data error: Data Destroyed!", "out.dmf"},
      {"-D huge.dmf -O out.stl", BATCH_EXIT_WORK_LOAD, "huge\\.dmf - Work Size: Memory over! Try again!", "out.stl"},
      {"-D good.dmf -O no/such/out.dmf", BATCH_EXIT_SAVE, "no/such/out\\.dmf - Write Error: 保存先のフォルダが存在しません", nullptr,
       true},
      // Saves that fail for a cause of their own say it, not "Disk Over?".
      {"-D good.dmf -O full.stl", BATCH_EXIT_SAVE, "full\\.stl - Write Error: ファイルではありません", nullptr},
      {"-D good.dmf -O loop.dmf", BATCH_EXIT_SAVE, "loop\\.dmf - Write Error: シンボリックリンクが循環しています",
       nullptr},
      {deny_line.c_str(), BATCH_EXIT_SAVE, deny_log.c_str(), nullptr},
      {"-D good.dmf -O folder.dmf", BATCH_EXIT_SAVE, "folder\\.dmf - ", nullptr},
      {"-D trunc.dmf -XR2 -O out.dmf", BATCH_EXIT_WORK_LOAD, "trunc\\.dmf - ", "out.dmf"},
      // A run-and-quit job with a refused work stops: no block is made from
      // the program in its place, nothing is run or saved.
      {"-X6 -D trunc.dmf -O out.dmf nc/default_mill.nc", BATCH_EXIT_WORK_LOAD, "trunc\\.dmf - ", "out.dmf"},
      // A job that saves the work made from a program that is not there.
      {"-O out.dmf nope.nc", BATCH_EXIT_WORK_LOAD, "nope\\.nc - ", "out.dmf"},
      // Outputs of a job that cannot be written: the image and the report.
      {"-X6 -D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -W full.png nc/siemens_contour.nc",
       BATCH_EXIT_OUTPUT, "full\\.png - Save Image: [^\n]*cannot write \"full\\.png\"", nullptr},
      {"-C nc/siemens_contour.ctl -V6 nc/siemens_contour.nc", BATCH_EXIT_OUTPUT,
       "nc/siemens_contour\\.nc - verify\\.txt: ", nullptr},
      // A missing program: logged, nothing run, the job's own code.
      {"-X6 nope.nc", BATCH_EXIT_NC, "nope\\.nc - ", nullptr},
      {"-V5 nope.nc", BATCH_EXIT_NC, "nope\\.nc - ", nullptr},
      {"-X6 -C nc/default_mill.ctl -O out.dmf bad_arc.nc", BATCH_EXIT_NC, "bad_arc\\.nc\\(4\\) - ", "out.dmf"},
      // The alarm of the report's own check run, in a job with no run.
      {"-C nc/default_mill.ctl -V6 bad_arc.nc", BATCH_EXIT_NC,
       "bad_arc\\.nc\\(4\\) - G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる", nullptr, true},
      // The same alarm in a report job that ends the program: said, not shown in a box nobody sees.
      {"-C nc/default_mill.ctl -V5 bad_arc.nc", BATCH_EXIT_NC,
       "bad_arc\\.nc\\(4\\) - G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる", nullptr, true},
      // A report after a run that raised an NC alarm is not written: the
      // run's line holds the alarm, a line of its own says the report is missing.
      {"-X6 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl -VA bad_arc.nc", BATCH_EXIT_OUTPUT,
       "bad_arc\\.nc\\(4\\) - G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる", nullptr, true,
       "bad_arc\\.nc - NCアラームが出たため帳票は出力されませんでした\r?\n"},
      // A run-and-quit run whose partner never answers stops at its first
      // block and saves nothing.
      {"-X6 -D(150,100,0,-50,-50,-20) -O out.dmf nc/default_mill.nc", BATCH_EXIT_RUN,
       "nc/default_mill\\.nc\\(0\\) - MAPFILE: 相手プログラムが応答しないため加工を中止しました", "out.dmf", true,
       nullptr, {{"SYNC MODE", "MAPFILE"}, {"Sync/SHARE NAME", share.c_str()}}},
      {"-X6 -D(150,100,0,-50,-50,-20) -O out.dmf nc/default_mill.nc", BATCH_EXIT_RUN,
       "nc/default_mill\\.nc\\(0\\) - SYNC: 他のインスタンスが到着しないため加工を中止しました", "out.dmf", true,
       nullptr, {{"SYNC MODE", "SYNC"}, {"SYNC TOTAL", "2"}, {"Sync/SHARE NAME", share.c_str()}}},
      // Nor does it leave the outputs it was writing as it went.
      {"-X7 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl nc/default_mill.nc", BATCH_EXIT_RUN,
       "nc/default_mill\\.nc\\(0\\) - SYNC: 他のインスタンスが到着しないため加工を中止しました", "OPTNC.NC", true,
       nullptr, {{"SYNC MODE", "SYNC"}, {"SYNC TOTAL", "2"}, {"Sync/SHARE NAME", share.c_str()}, {"CUT-DATA", "YES"}}},
      {"-X7 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl nc/default_mill.nc", BATCH_EXIT_RUN,
       "nc/default_mill\\.nc\\(0\\) - SYNC: 他のインスタンスが到着しないため加工を中止しました", "CUTDATA.TXT", true,
       nullptr, {{"SYNC MODE", "SYNC"}, {"SYNC TOTAL", "2"}, {"Sync/SHARE NAME", share.c_str()}, {"CUT-DATA", "YES"}}},
      // A refused edit: its own line, nothing saved.
      {"-D good.dmf -XON 500 -O off.dmf", BATCH_EXIT_EDIT, "good\\.dmf - Offset: オフセット量が被切削材より大きいです",
       "off.dmf", true},
      // Command lines that cannot be read: nothing is done, the word is named.
      {"-X6 -D(150,100,0,-50,-50,-20 -C nc/siemens_contour.ctl -O out.dmf nc/siemens_contour.nc",
       BATCH_EXIT_COMMAND_LINE,
       "-D\\(150,100,0,-50,-50,-20 - コマンドラインを読めません: 括弧内に6個の値と閉じ括弧\"\\)\"が必要です", "out.dmf",
       true},
      {"-X6 -D(nan,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -O out.dmf nc/siemens_contour.nc",
       BATCH_EXIT_COMMAND_LINE,
       "-D\\(nan,100,0,-50,-50,-20\\) - コマンドラインを読めません: 値が範囲内の有限の数ではありません", "out.dmf", true},
      {"-P(nan,nan) -X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc", BATCH_EXIT_COMMAND_LINE,
       "-P\\(nan,nan\\) - コマンドラインを読めません: 値が範囲内の有限の数ではありません", "out.dmf", true},
      {"-X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc -P", BATCH_EXIT_COMMAND_LINE,
       "-P - コマンドラインを読めません: オプションの値がありません", "out.dmf", true},
      {"-D good.dmf -O \"out.dmf", BATCH_EXIT_COMMAND_LINE,
       "-O \"out\\.dmf - コマンドラインを読めません: 二重引用符が閉じていません", "out.dmf", true},
      // Outputs of a run that cannot be written fail the job like a save;
      // they join the run's one line.
      {"-X7 -D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl nc/siemens_contour.nc", BATCH_EXIT_SAVE,
       "nc/siemens_contour\\.nc - no/such/OPTNC\\.NC: 保存先のフォルダが存在しません", nullptr, true, nullptr,
       {{"Target_OPT-NCdir", "no/such"}}},
      {"-X7 -D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl nc/siemens_contour.nc", BATCH_EXIT_SAVE,
       "nc/siemens_contour\\.nc - no/such/CUTDATA\\.TXT: 保存先のフォルダが存在しません", nullptr, true, nullptr,
       {{"CUT-DATA", "YES"}, {"Target_CUT-DATAdir", "no/such"}}},
      {"-X6 -C call.ctl -D(50,30,5,-25,-10,-5) call.nc", BATCH_EXIT_SAVE,
       "call\\.nc - alarm\\.txt: ファイルではありません（フォルダ、デバイスまたはパイプです）", nullptr, true},
      // Two failed steps: the first decides; each has its own line.
      {"-D good.dmf -O no/such/a.dmf -W no/such/a.png", BATCH_EXIT_SAVE, "no/such/a\\.dmf - Write Error: 保存先のフォルダが存在しません",
       nullptr, true, "no/such/a\\.png - "},
      {"-X6 -D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -O no/such/a.dmf -W no/such/a.png "
       "nc/siemens_contour.nc",
       BATCH_EXIT_SAVE, "no/such/a\\.dmf - Write Error: 保存先のフォルダが存在しません", nullptr, true, "no/such/a\\.png - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::remove(at("voxmil.log").c_str());
    std::remove(at("stderr.txt").c_str());
    write_all(at("voxmil.ini"), ini);
    for (const auto& [key, value] : c.ini) set_ini_value(at("voxmil.ini"), key, value);
    EXPECT_EQ(run(c.line), c.code);
    const std::string text = log();
    EXPECT_TRUE(has_line(text, c.log_line, c.exact));
    EXPECT_TRUE(whole_lines(text));
    if (c.later) {
      const std::regex first(kTimeStamp + std::string(c.log_line)), then(kTimeStamp + std::string(c.later));
      std::smatch a, b;
      ASSERT_TRUE(std::regex_search(text, a, first) && std::regex_search(text, b, then)) << text;
      EXPECT_LT(a.position(0), b.position(0)) << text;
    }
    // Standard error gets the problem too, in the same words.
    const std::string err = read_all(at("stderr.txt"));
    EXPECT_TRUE(std::regex_search(err, std::regex(std::string("(^|\n)voxmil: ") + c.log_line +
                                                  (c.exact ? "\n" : "[^\n]*\n"))))
        << err;
    if (c.absent) { EXPECT_FALSE(exists(at(c.absent))); }
  }
  write_all(at("voxmil.ini"), ini);
  // Nothing the jobs refused was touched.
  EXPECT_EQ(read_all(at("good.dmf")), good_);
  EXPECT_EQ(read_all(at("trunc.dmf")), good_.substr(0, 100));
  EXPECT_EQ(readlink(at("full.stl").c_str(), std::vector<char>(64).data(), 64), 9);
}

// The outputs of a run-and-quit run that cannot be written: the job that
// quits by itself ends with the code of the batch job.
TEST_F(BatchFailureTest, ARunThatQuitsByItselfEndsWithTheCodeOfItsUnwritableOutput) {
  for (const char* name : {"full.png", "verify.txt", "alarm.txt"}) ASSERT_EQ(symlink("/dev/full", at(name).c_str()), 0);
  write_all(at("call.ctl"), "DECIMAL POINT = NORMAL\nEOR = %\nCHECK RADIUS OFFSET = LIST\nMEMORY D01= 5.0\n");
  write_all(at("call.nc"), "%\nG90 G00 X-20 Y0 Z5\nG01 Z-1 F100\nG42 D01 X0 Y0\nY10\nX1\nY0\nG40 X20 Y0\nM30\n%\n");
  struct Case {
    const char* what;
    const char* rest;  // the job after its run-and-quit mode
    int code;
  } cases[] = {
      {"image", "-D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -W full.png nc/siemens_contour.nc",
       BATCH_EXIT_OUTPUT},
      {"report", "-D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -VA nc/siemens_contour.nc", BATCH_EXIT_OUTPUT},
      {"work", "-D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -O no/such/a.dmf nc/siemens_contour.nc",
       BATCH_EXIT_SAVE},
      {"alarm list", "-C call.ctl -D(50,30,5,-25,-10,-5) call.nc", BATCH_EXIT_SAVE},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-X5 ", "-X6 ", "-X7 "}) {
      const std::string line = mode + std::string(c.rest);
      SCOPED_TRACE(std::string(c.what) + ": " + line);
      EXPECT_EQ(run(line), c.code);
    }
  }
}

// Each way a work file is broken has its own text, in both languages.
TEST_F(BatchFailureTest, BrokenWorkFilesSayWhatIsBroken) {
  auto with_int = [&](int offset, int32_t value) {
    std::string d = good_;
    std::memcpy(&d[offset], &value, 4);
    return d;
  };
  struct Case {
    std::string name, bytes, japanese, english;
  } cases[] = {
      {"short.dmf", good_.substr(0, 60), "ファイルがワークファイルのヘッダより短いです",
       "The file is shorter than a work file header"},
      {"sizes.dmf", with_int(112, 0), "ヘッダの格子の大きさまたはピッチが不正です",
       "The lattice sizes or pitch in the header are invalid"},
      {"layout.dmf", with_int(152, 2), "ヘッダのデータ構成が不明です", "The layout of the header is unknown"},
      {"length.dmf", good_ + "xxxx", "ワークファイルの長さと大きさが一致しません",
       "The file length does not match the sizes in its header"},
  };
  for (const Case& c : cases) write_all(at(c.name), c.bytes);
  for (int english = 0; english < 2; ++english) {
    if (english) write_all(at("voxmil.mes"), "# English texts\n");
    for (const Case& c : cases) {
      std::remove(at("voxmil.log").c_str());
      EXPECT_EQ(run("-D " + c.name + " -O out.dmf"), BATCH_EXIT_WORK_LOAD) << c.name;
      const std::string text = english ? "Broken Data\\? " + c.english : "データが壊れています。" + c.japanese;
      EXPECT_TRUE(has_line(log(), std::regex_replace(c.name, std::regex("\\."), "\\.") + " - .*" + text)) << c.name;
    }
  }
}

// A verify report that does not fit the space left: the disk is full, not
// "Write protect". The process's file size limit stands in for a full disk.
TEST_F(BatchFailureTest, AReportOntoAFullDiskSaysSo) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {1024, old_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  const int code = run("-C nc/siemens_contour.ctl -V6 nc/siemens_contour.nc");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, BATCH_EXIT_OUTPUT);
  EXPECT_TRUE(has_line(log(), "nc/siemens_contour\\.nc - verify\\.txt: ディスクの空き容量が足りません"));
  EXPECT_FALSE(exists(at("verify.txt")));
}

// Shared work layers that cannot be made for a reason of their own: a name
// the system refuses, a name another running instance holds.
TEST_F(BatchFailureTest, SharedLayersThatCannotBeMadeSayWhy) {
  const std::string held = "VOXMILHELD" + std::to_string(getpid());
  SharedMemory holder;
  ASSERT_TRUE(shared_memory_create(holder, (held + "_TOP").c_str(), 64));
  struct Case {
    std::string name;
    std::string log_line;
  } cases[] = {
      {"A/B", "Work Size: 共有メモリ名 \"A/B_TOP\" は使えません"},
      {held, "Work Size: 共有メモリ \"" + held + "_TOP\" は実行中の別のインスタンスが使用しています"},
  };
  set_ini_value(at("voxmil.ini"), "SHARE MODE", "YES");
  for (const Case& c : cases) {
    set_ini_value(at("voxmil.ini"), "SHARE NAME", c.name);
    std::remove(at("voxmil.log").c_str());
    EXPECT_EQ(run("-D good.dmf -O out.dmf"), BATCH_EXIT_WORK_LOAD) << c.name;
    EXPECT_TRUE(has_line(log(), "good\\.dmf - " + c.log_line)) << c.name;
    EXPECT_FALSE(exists(at("out.dmf"))) << c.name;
  }
  shared_memory_close(holder);
}

// A sync segment the job cannot use: it runs without synchronisation, as an
// interactive start does, and says so on standard error and in the log.
TEST_F(BatchFailureTest, ASyncSegmentThatCannotBeUsedIsTold) {
  const std::string name = "VOXMILSYNCT" + std::to_string(getpid());
  std::string ini = read_all(at("voxmil.ini"));
  const size_t sync = ini.find("[Sync]");
  ASSERT_NE(sync, std::string::npos);
  const size_t next = ini.find("\n[", sync);
  ini = ini.substr(0, sync) + "[Sync]\r\nSYNC MODE=SYNC\r\nSHARE NAME=" + name +
        "\r\nSYNC TOTAL=2\r\nSYNC NO=1\r\n" + (next == std::string::npos ? "" : ini.substr(next + 1));
  write_all(at("voxmil.ini"), ini);
  const uid_t other = 65534;
  struct Case {
    const char* what;
    mode_t mode;
    bool foreign;
    off_t size;
    std::string log_line;
  } cases[] = {
      {"wrong size", 0600, false, 120, "共有メモリ \"" + name + "\" は別の大きさで存在します。"},
      {"another user's, open to all", 0666, true, 9,
       "共有メモリ \"" + name + "\" は別のユーザーのものです。使用しません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.foreign && geteuid() != 0) {
      std::printf("note: the segment of another user needs the super-user to give it away; left out\n");
      continue;
    }
    const std::string shm = "/" + name;
    shm_unlink(shm.c_str());
    const int fd = shm_open(shm.c_str(), O_CREAT | O_EXCL | O_RDWR, c.mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(fchown(fd, other, other), 0);
    }
    close(fd);
    std::remove(at("voxmil.log").c_str());
    std::remove(at("stderr.txt").c_str());
    std::remove(at("out.dmf").c_str());
    EXPECT_EQ(run("-D good.dmf -O out.dmf"), 0);
    const std::string text = "VOXMILNC - " + c.log_line + " \\[Sync\\]: 同期なしで実行します。";
    EXPECT_TRUE(has_line(log(), text, true));
    EXPECT_TRUE(whole_lines(log()));
    EXPECT_TRUE(std::regex_search(read_all(at("stderr.txt")), std::regex("(^|\n)voxmil: " + text + "\n")))
        << read_all(at("stderr.txt"));
    EXPECT_EQ(read_all(at("out.dmf")), good_);
    shm_unlink(shm.c_str());
  }
}

// Outputs through links in a folder every user may write in, with the sticky
// bit (as /tmp): a link of another user, not the folder's owner either, may
// have been put there to turn our output onto a file of ours. It is not
// followed; a link of ours or of the folder's owner is, as the kernel rules.
TEST_F(BatchFailureTest, OutputsThroughAnotherUsersLinkInASharedFolderAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs the super-user";
  const uid_t folder_owner = 65534, stranger = 65533;
  ASSERT_EQ(mkdir(at("shared").c_str(), 0755), 0);
  ASSERT_EQ(chown(at("shared").c_str(), folder_owner, folder_owner), 0);
  ASSERT_EQ(chmod(at("shared").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(at("open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(at("open").c_str(), 0777), 0);  // world-writable, not sticky
  const std::string refused = "Write Error: 共有フォルダにある別のユーザーのシンボリックリンクです。たどりません";
  struct Case {
    const char* link;
    uid_t owner;
    bool followed;
  } cases[] = {
      {"shared/a.dmf", stranger, false},
      {"shared/b.stl", stranger, false},
      {"shared/c.dmf", folder_owner, true},
      {"shared/d.dmf", 0, true},
      {"open/e.dmf", stranger, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string mine = at(std::string("mine_") + std::to_string(&c - cases) + ".dat");
    write_all(mine, "precious");
    ASSERT_EQ(symlink(mine.c_str(), at(c.link).c_str()), 0);
    ASSERT_EQ(lchown(at(c.link).c_str(), c.owner, c.owner), 0);
    std::remove(at("voxmil.log").c_str());
    const std::string line = std::string("-D good.dmf -O ") + c.link;
    EXPECT_EQ(run(line), c.followed ? 0 : BATCH_EXIT_SAVE);
    struct stat st;
    ASSERT_EQ(lstat(at(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (c.followed) {
      EXPECT_NE(read_all(mine), "precious");
      EXPECT_FALSE(exists(at("voxmil.log"))) << log();
    } else {
      EXPECT_EQ(read_all(mine), "precious");
      EXPECT_TRUE(has_line(log(), std::regex_replace(c.link, std::regex("[./]"), "\\$&") + " - " + refused, true));
    }
  }
}

// A temporary that a killed save left in a folder named only on the command
// line is removed when the next save writes there; one of a live process
// stays, as do other files that look alike.
TEST_F(BatchFailureTest, ASaveSweepsTheLeftoversOfKilledSavesInItsFolder) {
  ASSERT_EQ(mkdir(at("out").c_str(), 0755), 0);
  const std::string dead = "out/.big.dmf.~2147483000-0-0.tmp";  // beyond any pid the kernel gives
  const std::string live = "out/.big.dmf.~" + std::to_string(getpid()) + "-0-0.tmp";
  const std::string other = "out/.big.dmf.~x-0-0.tmp";
  for (const std::string& name : {dead, live, other}) {
    write_all(at(name), "half a work");
    ASSERT_TRUE(file_probes::make_old(at(name), 3600));
  }
  EXPECT_EQ(run("-D good.dmf -O out/x.dmf"), 0);
  EXPECT_EQ(read_all(at("out/x.dmf")), good_);
  EXPECT_FALSE(exists(at(dead)));
  EXPECT_TRUE(exists(at(live)));
  EXPECT_TRUE(exists(at(other)));
}

// A name longer than the file system allows says so; one that fits is
// written, even when the writer's temporary name beside it would not fit.
TEST_F(BatchFailureTest, NamesLongerThanTheFileSystemAllowsSaySo) {
  const std::string too_long = std::string(300, 'n') + ".dmf", fits = std::string(250, 'f') + ".dmf";
  EXPECT_EQ(run("-D good.dmf -O " + too_long), BATCH_EXIT_SAVE);
  EXPECT_TRUE(has_line(log(), too_long.substr(0, 300) + "\\.dmf - Write Error: 名前がファイルシステムの許す長さを超えています", true));
  std::remove(at("voxmil.log").c_str());
  EXPECT_EQ(run("-D good.dmf -O " + fits), 0);
  EXPECT_EQ(read_all(at(fits)), good_);
  EXPECT_FALSE(exists(at("voxmil.log"))) << log();
}

// Shortcuts on the command line that cannot be used: the job goes on
// without them and says why, in the log too, in the user's language.
TEST_F(BatchFailureTest, ShortcutsThatAreNotUsedAreLogged) {
  const std::vector<uint8_t> gone = shell_link_builder::make_link({"C:\\work\\gone.nc", u"", u""});
  write_all(at("gone.lnk"), std::string(gone.begin(), gone.end()));
  write_all(at("cut.lnk"), std::string(gone.begin(), gone.begin() + 90));
  // A relative path holding half a surrogate pair.
  const std::u16string half = std::u16string(u"x") + static_cast<char16_t>(0xD800) + u".nc";
  const std::vector<uint8_t> odd = shell_link_builder::make_link({"", u"", half});
  write_all(at("odd.lnk"), std::string(odd.begin(), odd.end()));
  struct Case {
    const char* link;
    const char* japanese;
    const char* english;
  } cases[] = {
      {"gone.lnk", "ショートカットは使用しません: リンク先 \"C:\\\\work\\\\gone\\.nc\" がこのシステムにありません。",
       "The shortcut is not used: its target \"C:\\\\work\\\\gone\\.nc\" is not on this system\\."},
      {"cut.lnk", "ショートカットは使用しません: 壊れています。", "The shortcut is not used: it is damaged\\."},
      {"odd.lnk", "ショートカットは使用しません: リンク先 \"x\xEF\xBF\xBD\\.nc\" がこのシステムにありません。",
       "The shortcut is not used: its target \"x\xEF\xBF\xBD\\.nc\" is not on this system\\."},
  };
  for (int english = 0; english < 2; ++english) {
    if (english) write_all(at("voxmil.mes"), "# English texts\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.link);
      std::remove(at("voxmil.log").c_str());
      std::remove(at("stderr.txt").c_str());
      std::remove(at("out.dmf").c_str());
      EXPECT_EQ(run(std::string("-D good.dmf -O out.dmf ") + c.link), 0);
      EXPECT_EQ(read_all(at("out.dmf")), good_);
      const std::string text = std::regex_replace(c.link, std::regex("\\."), "\\.") + " - " +
                               (english ? c.english : c.japanese);
      EXPECT_TRUE(has_line(log(), text, true));
      const std::string err = read_all(at("stderr.txt"));
      EXPECT_TRUE(is_valid_utf8(err)) << err;
      EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)voxmil: " + text + "\n"))) << err;
    }
  }
}

// The report a job hands to the desktop's opener: an opener that ends with an
// error (nothing there shows that kind of file) or that cannot be started is
// one line of the log and of standard error, naming the file and the folder
// it is in; the job's result stands. An opener that shows it logs nothing.
TEST_F(BatchFailureTest, AFileNoProgramCouldOpenIsOneLogLine) {
  ASSERT_EQ(mkdir(at("bin").c_str(), 0755), 0);
  const char* old = std::getenv("PATH");
  const std::string old_path = old ? old : "/usr/bin:/bin";
  const std::string folder = std::regex_replace(dir_, std::regex("[./]"), "\\$&");
  struct Case {
    const char* exit_code;  // of the opener; null: there is none on PATH
    const char* japanese;   // the line after "verify.txt - "; null: no line
    const char* english;
  } cases[] = {
      {"0", nullptr, nullptr},
      {"3", "ファイル「verify\\.txt」を開けるプログラムがありません。ファイルの場所: ",
       "No program could open the file \"verify\\.txt\"\\. It is in the folder "},
      {nullptr, "ファイル「verify\\.txt」を開けるプログラムがありません。ファイルの場所: ",
       "No program could open the file \"verify\\.txt\"\\. It is in the folder "},
  };
  const char* refused_ja = " - プログラムを起動できません: xdg-open \\(No such file or directory\\)";
  const char* refused_en = " - The program could not be started: xdg-open \\(No such file or directory\\)";
  for (int english = 0; english < 2; ++english) {
    if (english) write_all(at("voxmil.mes"), "# English texts\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(english ? "English, " : "Japanese, ") + "opener " + (c.exit_code ? c.exit_code : "none"));
      for (const char* name : {"voxmil.log", "stderr.txt", "verify.txt", "opened.txt", "bin/xdg-open"})
        std::remove(at(name).c_str());
      if (c.exit_code) {
        write_all(at("bin/xdg-open"), std::string("#!/bin/sh\necho \"$1\" > opened.txt\nexit ") + c.exit_code + "\n");
        ASSERT_EQ(chmod(at("bin/xdg-open").c_str(), 0755), 0);
      }
      // Nothing but the folder on PATH: without the script no opener is found.
      setenv("PATH", (at("bin") + (c.exit_code ? ":" + old_path : "")).c_str(), 1);
      const int code = run("-V -O out.dmf -C nc/default_mill.ctl nc/default_mill.nc");
      setenv("PATH", old_path.c_str(), 1);
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(exists(at("verify.txt")));
      if (c.exit_code) {
        EXPECT_EQ(read_all(at("opened.txt")), "verify.txt\n");
      }
      const std::string err = read_all(at("stderr.txt"));
      if (!c.japanese) {
        EXPECT_FALSE(exists(at("voxmil.log"))) << log();
        EXPECT_EQ(err.find("verify.txt"), std::string::npos) << err;
        continue;
      }
      const std::string text = std::string("verify\\.txt - ") + (english ? c.english : c.japanese) + folder +
                               (c.exit_code ? "" : english ? refused_en : refused_ja);
      EXPECT_TRUE(has_line(log(), text, true));
      EXPECT_TRUE(whole_lines(log()));
      const std::regex said("voxmil: " + text + "\n");
      EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), said), std::sregex_iterator()), 1) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

TEST_F(BatchFailureTest, JobsThatSucceedEndWithZeroAndLogNothing) {
  const char* lines[] = {
      "-D good.dmf -O out.stl",
      "-D good.dmf -O out.wrl",
      "-D good.dmf -O copy.dmfz",
      "-D good.dmf -XR2 -O turned.dmf",
  };
  for (const char* line : lines) {
    EXPECT_EQ(run(line), 0) << line;
    EXPECT_FALSE(exists(at("voxmil.log"))) << line << "\n" << log();
  }
  EXPECT_EQ(run("-D copy.dmfz -O back.dmf"), 0);
  EXPECT_EQ(read_all(at("back.dmf")), good_);
}

// Nobody is there to resume a run-and-quit run: it goes on through the
// program's stops and notes each in its line; the work is that of the same
// program without them.
TEST_F(BatchFailureTest, RunAndQuitRunsGoOnThroughProgramStops) {
  const std::string slots =
      "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nS8000 M03\nG00 X0 Y0 Z10.\nG01 Z-1. F300.\nX40. F1200\nG00 Z10.\n"
      "{stop0}G00 X0 Y20.\nG01 Z-1. F300.\nX40.\nG00 Z10.\n{stop1}G00 X0 Y40.\nG01 Z-1. F300.\nX40.\nG00 Z10.\n"
      "M30\n%\n";
  const auto program = [&](const std::string& stop0, const std::string& stop1) {
    std::string text = std::regex_replace(slots, std::regex("\\{stop0\\}"), stop0);
    return std::regex_replace(text, std::regex("\\{stop1\\}"), stop1);
  };
  write_all(at("plain.nc"), program("", ""));
  write_all(at("stops.nc"), program("M00\n", "M01\n"));
  ASSERT_EQ(run("-X6 -D(150,100,0,-50,-50,-20) -O plain.dmf plain.nc"), 0);
  const std::string whole = read_all(at("plain.dmf"));
  const std::string ctl = read_all(at("hanuc.ctl"));
  std::string m01_ctl = std::regex_replace(ctl, std::regex("STOP OPTION=NORMAL"), "STOP OPTION=M01");
  std::string single_ctl = std::regex_replace(ctl, std::regex("STOP OPTION=NORMAL"), "STOP OPTION=SINGLE");
  ASSERT_NE(m01_ctl, ctl);
  write_all(at("m01.ctl"), m01_ctl);
  write_all(at("single.ctl"), single_ctl);
  std::string single_line = "stops\\.nc";
  for (int line = 1; line <= 20; ++line)
    single_line += "\\(" + std::to_string(line) + "\\) - 停止ブロック: 続行しました";
  struct Case {
    const char* line;
    std::string log_line;
  } cases[] = {
      {"-X6 -D(150,100,0,-50,-50,-20) -O out.dmf stops.nc", "stops\\.nc\\(9\\) - 停止ブロック: 続行しました"},
      {"-X6 -C m01.ctl -D(150,100,0,-50,-50,-20) -O out.dmf stops.nc",
       "stops\\.nc\\(9\\) - 停止ブロック: 続行しました\\(14\\) - 停止ブロック: 続行しました"},
      {"-X6 -C single.ctl -D(150,100,0,-50,-50,-20) -O out.dmf stops.nc", single_line},
      {"-X6f -C m01.ctl -D(150,100,0,-50,-50,-20) -O out.dmf stops.nc",
       "stops\\.nc\\(9\\) - 停止ブロック: 続行しました\\(14\\) - 停止ブロック: 続行しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::remove(at("voxmil.log").c_str());
    std::remove(at("out.dmf").c_str());
    EXPECT_EQ(run(c.line), 0);
    EXPECT_TRUE(has_line(log(), c.log_line, true));
    EXPECT_TRUE(whole_lines(log()));
    EXPECT_TRUE(read_all(at("out.dmf")) == whole) << "the saved work is not that of the program without stops";
  }
}

// A stop inside a compensated contour: the generator that reads ahead
// (PRE READ) has read past it when it is reached; the note names the stop's
// own line all the same.
TEST_F(BatchFailureTest, AStopNotedInAContourNamesItsOwnLine) {
  write_all(at("contour.nc"),
            "%\nG90 G54 G17 G40 G49 G80\nT1 M06\nG00 X0 Y-10. Z10.\nG01 Z-1. F300\nG41 D01 X0 Y0\nY20.\n"
            "X15.\nM01\nY40.\nX2.\nG40 X0 Y50.\nG00 Z10.\nM30\n%\n");
  const std::string ctl = std::regex_replace(read_all(at("hanuc.ctl")), std::regex("STOP OPTION=NORMAL"),
                                             "STOP OPTION=M01");
  for (const char* generator : {"PRE READ=0", "PRE READ=1", "PRE READ=NEW"}) {
    SCOPED_TRACE(generator);
    write_all(at("m01.ctl"), ctl + "\nMEMORY D01= 2.0\n" + generator + "\n");
    std::remove(at("voxmil.log").c_str());
    EXPECT_EQ(run("-X6 -C m01.ctl -D(60,60,0,-20,-20,-10) -O out.dmf contour.nc"), 0);
    EXPECT_TRUE(has_line(log(), "contour\\.nc\\(9\\) - 停止ブロック: 続行しました", true));
  }
}

// Absolute paths are paths, wherever they stand; "/" options still work.
TEST_F(BatchFailureTest, AbsolutePathsOnTheCommandLine) {
  const std::string d = dir_;
  struct Case {
    std::string line;
    int code;
    std::string made;  // a file the job leaves
  } cases[] = {
      {"-D " + d + "/good.dmf -O " + d + "/abs1.stl", 0, "abs1.stl"},
      {d + "/good.dmf -O " + d + "/abs2.dmf", 0, "abs2.dmf"},
      {"-X6 -D(20,10,5,0,0,0) -O " + d + "/abs3.dmf " + d + "/nc/default_mill.nc", 0, "abs3.dmf"},
      {"/X6 /D(20,10,5,0,0,0) /O abs4.dmf nc/default_mill.nc", 0, "abs4.dmf"},
      {"-D " + d + "/good.dmf /XR2 /O " + d + "/abs5.dmf", 0, "abs5.dmf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.code) << c.line;
    EXPECT_EQ(read_all(at(c.made)).substr(0, 5), c.made.find(".stl") != std::string::npos ? "solid" : "VOXMI")
        << c.line;
  }
  // The run-and-quit job's line names the program by its absolute path.
  EXPECT_TRUE(has_line(log(), std::regex_replace(d, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                  "/nc/default_mill\\.nc"));
  // A missing program named by an absolute path is reported by that path.
  std::remove(at("voxmil.log").c_str());
  EXPECT_EQ(run("-X6 " + d + "/missing.nc"), BATCH_EXIT_NC);
  EXPECT_NE(log().find(d + "/missing.nc - "), std::string::npos) << log();
}

void report_controller(FILE* f) {
  std::fprintf(f, "%d\n%s", g_controller.status, g_controller.path.c_str());
}

// Names holding "表" and "ソ", whose CP932 trail byte is 0x5C, and the same
// names in UTF-8: as the program, the controller table, the work, the output
// and the log folder. The log is UTF-8 throughout.
TEST_F(BatchFailureTest, NamesWithBackslashTrailBytesWorkEverywhere) {
  for (bool as_cp932 : {true, false}) {
    auto name = [&](const char* utf8) { return as_cp932 ? cp932(utf8) : std::string(utf8); };
    const std::string nc = name("加工表ソ.nc"), ctl = name("制御ソ.ctl"), work = name("被削表ソ.dmf"),
                      out = name("出力表ソ.dmf"), stl = name("出力表ソ.stl"), logdir = name("ログ表");
    if (as_cp932) { ASSERT_NE(nc.find('\\'), std::string::npos); }
    write_all(at(nc), read_all(at("nc/default_mill.nc")));
    write_all(at(ctl), read_all(at("hanuc.ctl")));
    write_all(at(work), good_);
    set_ini_value(at("voxmil.ini"), "Target_LOGdir", logdir);

    SCOPED_TRACE(as_cp932 ? "CP932" : "UTF-8");
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -C " + ctl + " -O " + out + " " + nc, report_controller), 0);
    EXPECT_EQ(read_all(at(out)).substr(0, 6), "VOXMIL");
    std::string child = read_all(at("child.txt"));
    EXPECT_EQ(child.substr(0, 2), "1\n") << child;  // the table was read
    EXPECT_NE(child.find(ctl), std::string::npos);
    EXPECT_EQ(run("-D " + work + " -O " + stl), 0);
    EXPECT_EQ(read_all(at(stl)).substr(0, 5), "solid");
    EXPECT_EQ(run("-X6 " + name("無い表ソ.nc")), BATCH_EXIT_NC);

    // The log is in the folder as named, and valid UTF-8 with the names
    // converted: the run's line and the missing program's line.
    const std::string text = read_all(at(logdir + "/voxmil.log"));
    EXPECT_TRUE(is_valid_utf8(text)) << text;
    EXPECT_TRUE(has_line(text, "加工表ソ\\.nc")) << text;
    EXPECT_TRUE(has_line(text, "無い表ソ\\.nc - ")) << text;
    EXPECT_FALSE(exists(at("voxmil.log")));
  }
}

// Jobs given something that is no input file where a table, the settings,
// a work file or the program is named: a device, a FIFO without a writer, a
// folder, a pipe whose line never ends. Each ends as the job with a missing
// name there ends (its code, its log line), and none waits for input.
TEST_F(BatchFailureTest, SourcesThatAreNoFileEndAsMissingOnes) {
  hostile::EndlessPipe pipe;
  struct Job {
    const char* line;  // "SRC" stands for the source's name
    const char* suffix;
  } jobs[] = {
      {"-C SRC -X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc", ".ctl"},
      {"-M SRC -X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc", ".mtl"},
      {"-T SRC -X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc", ".ttl"},
      {"-D SRC -O out.dmf", ".dmf"},
      {"-D SRC -O out.dmf", ".stl"},
      {"-X6 -D(20,10,5,0,0,0) -O out.dmf SRC", ".nc"},
      {"-I SRC -X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc", ".ini"},
  };
  auto job_line = [](const std::string& line, const std::string& name) {
    std::string l = line;
    l.replace(l.find("SRC"), 3, name);
    return l;
  };
  auto stamp_free = [](std::string log) { return std::regex_replace(log, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"), ""); };
  for (const Job& j : jobs) {
    const std::string missing = std::string("missing") + j.suffix;
    std::remove(at("voxmil.log").c_str());
    std::remove(at("out.dmf").c_str());
    const int missing_code = run(job_line(j.line, missing));
    const std::string missing_log = stamp_free(log());
    for (const char* kind : hostile::kKinds) {
      const std::string name = std::string(kind) + j.suffix;
      SCOPED_TRACE(job_line(j.line, name));
      std::string source = hostile::make_source(kind, at(name), pipe);
      ASSERT_FALSE(source.empty());
      // The pipe gets a name in the folder too, so the job's line names it alike.
      if (source != at(name)) { ASSERT_EQ(symlink(source.c_str(), at(name).c_str()), 0); }
      std::remove(at("voxmil.log").c_str());
      std::remove(at("out.dmf").c_str());
      // run() ends a job that never returns.
      const int code = run(job_line(j.line, name));
      EXPECT_EQ(code, missing_code);
      std::string got = stamp_free(log());
      for (size_t at_name; (at_name = got.find(name)) != std::string::npos;) got.replace(at_name, name.size(), missing);
      EXPECT_EQ(got, missing_log);
      std::filesystem::remove_all(at(name));
    }
  }
}

// A log name that is a FIFO nobody reads must not hold the job in open:
// the job runs and saves its work as it does without a log.
TEST_F(BatchFailureTest, ALogThatIsAFifoWithoutAReaderDoesNotHoldTheJob) {
  const std::string job = "-X6 -D(20,10,5,0,0,0) -O out.dmf nc/default_mill.nc";
  const int plain_code = run(job);
  ASSERT_TRUE(exists(at("out.dmf")));
  std::remove(at("out.dmf").c_str());
  std::remove(at("voxmil.log").c_str());
  ASSERT_EQ(mkfifo(at("voxmil.log").c_str(), 0600), 0);
  EXPECT_EQ(run(job), plain_code);
  EXPECT_TRUE(exists(at("out.dmf")));
}

// Started with standard error closed (the program itself, as a shell starts
// it with 2>&-), the log the job opens must not become descriptor 2: the
// lines meant for standard error would land in it. A run holds the log open
// while it reports its alarm.
TEST_F(BatchFailureTest, WithStandardErrorClosedTheLogHoldsOnlyItsOwnLine) {
  write_all(at("bad_arc.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nG01 Z-1. F300.\nG02 X50. Y0 I5. J0\nM30\n%\n");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(100);
    close(2);
    const std::string program = std::string(VOXMIL_BINARY_DIR) + "/voxmil";
    execl(program.c_str(), "voxmil", "-X6", "-C", "nc/default_mill.ctl", "-O", "out.dmf", "bad_arc.nc",
          static_cast<char*>(nullptr));
    _exit(101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), BATCH_EXIT_NC);
  const std::string text = log();
  EXPECT_TRUE(has_line(text, "bad_arc\\.nc\\(4\\) - ")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.find("voxmil:"), std::string::npos) << text;
}

// The reference models of a difference paint (-K) and a merge (-XA) read as
// DMFZ as they read as DMF: the same cells marked, the same work merged.
TEST_F(BatchFailureTest, CompressedReferenceModelsLoadAsTheirDmf) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O block.dmf"), 0);
  ASSERT_EQ(run("-D(20,10,3,0,0,0) -O low.dmf"), 0);
  ASSERT_EQ(run("-D low.dmf -O low.dmfz"), 0);
  const std::string block = read_all(at("block.dmf"));
  for (const char* edit : {"-XD0.5nP -K", "-XAL"}) {
    SCOPED_TRACE(edit);
    std::vector<std::string> results;
    for (const char* model : {"low.dmf", "low.dmfz"}) {
      std::remove(at("out.dmf").c_str());
      std::remove(at("voxmil.log").c_str());
      EXPECT_EQ(run(std::string(edit) + " " + model + " -D block.dmf -O out.dmf"), 0) << model;
      EXPECT_EQ(log(), "");
      results.push_back(read_all(at("out.dmf")));
    }
    EXPECT_NE(results[0], block) << "the model changed nothing";
    EXPECT_EQ(results[1], results[0]) << "the DMFZ model did not give the DMF model's result";
  }
}

// The batch log in a folder every user may write in, with the sticky bit: a
// log name that is another user's link is not followed (the job's lines are
// on standard error, with a word that the log was not written).
TEST_F(BatchFailureTest, TheBatchLogFollowsNoOtherUsersLinkInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs the super-user";
  const uid_t folder_owner = 65534, stranger = 65533;
  ASSERT_EQ(mkdir(at("shared").c_str(), 0755), 0);
  ASSERT_EQ(chown(at("shared").c_str(), folder_owner, folder_owner), 0);
  ASSERT_EQ(chmod(at("shared").c_str(), 01777), 0);
  write_all(at("mine.txt"), "precious");
  ASSERT_EQ(symlink(at("mine.txt").c_str(), at("shared/voxmil.log").c_str()), 0);
  ASSERT_EQ(lchown(at("shared/voxmil.log").c_str(), stranger, stranger), 0);
  const std::string ini = read_all(at("voxmil.ini"));
  set_ini_value(at("voxmil.ini"), "Target_LOGdir", "shared");
  std::remove(at("stderr.txt").c_str());
  EXPECT_EQ(run("-D missing.dmf -O out.dmf"), BATCH_EXIT_WORK_LOAD);
  EXPECT_EQ(read_all(at("mine.txt")), "precious");
  const std::string err = read_all(at("stderr.txt"));
  EXPECT_NE(err.find("voxmil: missing.dmf - 被切削材データが存在しません"), std::string::npos) << err;
  EXPECT_NE(err.find("shared/voxmil.log - 共有フォルダにある別のユーザーのシンボリックリンクです。たどりません"),
            std::string::npos)
      << err;
  // The folder owner's own link is followed, as the kernel's rule has it.
  ASSERT_EQ(lchown(at("shared/voxmil.log").c_str(), folder_owner, folder_owner), 0);
  EXPECT_EQ(run("-D missing.dmf -O out.dmf"), BATCH_EXIT_WORK_LOAD);
  EXPECT_TRUE(has_line(read_all(at("mine.txt")).substr(8), "missing\\.dmf - "));
  // The tool-length report that a run appends to keeps the rule too.
  write_all(at("voxmil.ini"), ini);
  set_ini_value(at("voxmil.ini"), "Target_LENGTHdir", "shared");
  set_ini_value(at("voxmil.ini"), "CREATE MODE(LENGTH)", "APPEND");
  set_ini_value(at("voxmil.ini"), "ARBOR CHECK", "OUTPUT");
  write_all(at("mine2.txt"), "precious");
  ASSERT_EQ(symlink(at("mine2.txt").c_str(), at("shared/突出し長.txt").c_str()), 0);
  ASSERT_EQ(lchown(at("shared/突出し長.txt").c_str(), stranger, stranger), 0);
  std::remove(at("voxmil.log").c_str());
  EXPECT_EQ(run("-X6 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl nc/default_mill.nc"), BATCH_EXIT_SAVE);
  EXPECT_EQ(read_all(at("mine2.txt")), "precious");
  EXPECT_TRUE(has_line(log(), "nc/default_mill\\.nc - shared/突出し長\\.txt: 共有フォルダにある別のユーザーのシンボリックリンクです。たどりません", true));
  write_all(at("voxmil.ini"), ini);
}

// Control characters in a name are written as escapes: one job stays one
// line of the log and of standard error, whatever its names hold.
TEST_F(BatchFailureTest, ControlCharactersOfNamesDoNotBreakTheLogLine) {
  std::remove(at("stderr.txt").c_str());
  EXPECT_EQ(run("-D \"a\n2026/01/01 00:00:00\xEF\xBC\x9A" "fake\tb\x1B.dmf\" -O out.dmf"), BATCH_EXIT_WORK_LOAD);
  const std::string text = log();
  EXPECT_TRUE(whole_lines(text));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_TRUE(has_line(text, "a\\\\n2026/01/01 00:00:00：fake\\\\tb\\\\x1B\\.dmf - 被切削材データが存在しません", true));
  const std::string err = read_all(at("stderr.txt"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
