// Every file a job can be named, on the command line or in the INI, and every
// way it can fail: missing, unreadable (a folder, a device), refused (too
// large, not what it claims to be) or, for what the job writes, not
// writable. Each job runs as a user starts it, in its own process in a copy
// of the samples: the exit code of the README, one line of the batch log
// that says what went wrong, the same line on standard error, and nothing
// half-made left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_probes.h"
#include "forked_job.h"
#include "shell_link_builder.h"
#include "app/batch_job.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/program_state.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

const char kStamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}：)";

// A run-and-quit job on a block under the sample program, with its table.
const std::string kRun = "-X6 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl ";
const std::string kProgram = " nc/default_mill.nc";

class JobInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder_copy();
    ASSERT_FALSE(dir_.empty());
    ini_ = read_file(at("voxmil.ini"));
    // A good work to start from, made by a job of its own.
    ASSERT_EQ(forked_job::run(dir_, "-X6 -D(20,10,5,0,0,0) -O good.dmf nc/default_mill.nc"), 0);
    // Files too large for any reader (sparse: no room taken).
    for (const char* name : {"big.ini", "big.ttl", "big.atl", "big.ctl", "big.mtl", "big.nc", "big.def"}) {
      write_file(at(name), "");
      ASSERT_EQ(truncate(at(name).c_str(), TEXT_FILE_MAX_BYTES + 1), 0);
    }
    for (const char* name : {"dir.ini", "dir.ctc", "dir.ttl", "dir.ctl", "dir.mtl", "dir.dmf", "dir.nc"})
      ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0);
    write_file(at("trunc.dmf"), read_file(at("good.dmf")).substr(0, 100));
    write_file(at("bad.stl"), "not a mesh\n");
    // An arc whose end is not on its circle.
    write_file(at("arc.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nG01 Z-1. F300.\nG02 X50. Y0 I5. J0\nM30\n%\n");
    // Tool tables whose arbor table is missing or refused.
    const std::string ttl = read_file(at("atc.ttl"));
    write_file(at("noatl.ttl"), std::regex_replace(ttl, std::regex("ATL=bt40\\.atl"), "ATL=nosuch.atl"));
    write_file(at("bigatl.ttl"), std::regex_replace(ttl, std::regex("ATL=bt40\\.atl"), "ATL=big.atl"));
    // A tool table with a tool that cannot cut (a number no field takes).
    write_file(at("refused.ttl"), ttl + "MAGAZINE 9 FLAT 1e99, 30 \"HUGE\"\n");
    write_file(at("refused2.ttl"), ttl + "MAGAZINE 9 FLAT 1e99, 30 \"HUGE\"\nMAGAZINE 19 FLAT 1e99, 30 \"HUGE\"\n");
    for (const char* name : {"full.dmf", "full.png", "verify.txt"})
      ASSERT_EQ(symlink("/dev/full", at(name).c_str()), 0);
    using shell_link_builder::make_link;
    const struct {
      const char* file;
      shell_link_builder::LinkParts parts;
    } links[] = {
        {"gone.lnk", {"", u"", u"nc\\gone.nc"}},
        {"folder.lnk", {"", u"", u"nc"}},
        {"device.lnk", {"C:\\dev\\null", u"", u""}},
    };
    for (const auto& l : links) {
      const std::vector<uint8_t> bytes = make_link(l.parts);
      write_file(at(l.file), std::string(bytes.begin(), bytes.end()));
    }
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static std::string samples_folder_copy() {
    char pattern[] = "/tmp/voxmil_inputs_XXXXXX";
    if (!mkdtemp(pattern)) return {};
    std::error_code ec;
    std::filesystem::copy(VOXMIL_SAMPLES, pattern, std::filesystem::copy_options::recursive, ec);
    return ec ? std::string() : std::string(pattern);
  }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // The INI of the samples with these values ("Section/key" or "key").
  void set_ini(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = ini_;
    for (auto [key, value] : values) {
      size_t from = 0;
      if (const size_t slash = key.find('/'); slash != std::string::npos) {
        from = text.find("[" + key.substr(0, slash) + "]");
        ASSERT_NE(from, std::string::npos) << key;
        key = key.substr(slash + 1);
      }
      const size_t line = text.find("\n" + key + "=", from);
      ASSERT_NE(line, std::string::npos) << key;
      const size_t begin = line + key.size() + 2, end = text.find('\n', begin);
      text.replace(begin, end - begin, value);
    }
    write_file(at("voxmil.ini"), text);
  }

  std::string dir_;
  std::string ini_;
};

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the log's lines end as on the other system
    out.push_back(line);
  }
  return out;
}

// What the job raised as boxes with its window shown (a batch job shows
// none: its boxes are only records of what it logged).
void report_boxes(FILE* f) {
  if (g_batch_mode) return;
  for (const MessageBoxRecord& box : message_box_log()) std::fprintf(f, "box: %s: %s\n", box.caption.c_str(), box.text.c_str());
}

struct Input {
  const char* input;  // what the job names
  const char* fault;  // how it fails
  std::string line;   // the command line
  int code;           // the exit code of the README
  std::string said;   // regex of the log line after its time stamp (standard error: after "voxmil: ")
  std::vector<std::pair<std::string, std::string>> ini = {};
  const char* absent = "out.dmf";  // what the job must not leave
  size_t lines = 1;  // lines of the log: a run that goes on has its own line after this one
};

const char kNoIni[] = "INIファイルが見つかりません。";
const char kTooLarge[] = "ファイルが 67108864 バイトを超えています。読み込まれませんでした。";
const char kNoTtl[] = "工具設定ファイルが見つかりません。";
const char kNoCtl[] = "コントローラー定義ファイルが見つかりません。";
const char kNoMtl[] = "機械定義ファイルが見つかりません。";
const char kNoAtl[] = "アーバー定義ファイルが見つかりません。";
const char kNoWork[] = "被切削材データが存在しません";
const char kNoNc[] = "NCデータが存在しません";
const char kNoFolder[] = "保存先のフォルダが存在しません";
const char kNotAFile[] = "ファイルではありません（フォルダ、デバイスまたはパイプです）";
const char kNoPlugin[] = "コマンドラインを読めません: 指定のプラグインが読み込まれていません";

TEST_F(JobInputsTest, EveryInputThatFailsIsOneLineOfTheLogAndOfStandardErrorAndEndsWithItsCode) {
  const std::string save = " -O out.dmf";
  const std::vector<Input> inputs = {
      // The INI (-I, or a bare ".INI" name).
      {"-I", "missing", kRun + "-I nosuch.ini" + save + kProgram, BATCH_EXIT_NC, std::string(".*/nosuch\\.ini - ") + kNoIni},
      {"-I", "a folder", kRun + "-I dir.ini" + save + kProgram, BATCH_EXIT_NC, std::string(".*/dir\\.ini - ") + kNoIni},
      {"-I", "too large", kRun + "big.ini" + save + kProgram, BATCH_EXIT_NC, std::string(".*/big\\.ini - ") + kTooLarge},
      // The colour file (-IC, ".CTC"): only the view's colours, the job goes on.
      {"-IC", "missing", "-IC nosuch -D good.dmf -O out.stl", 0, ".*/nosuch\\.CTC - カラーファイルを開けません。", {}, nullptr},
      {"-IC", "a folder", "-D good.dmf -O out.stl dir.ctc", 0, ".*/dir\\.ctc - カラーファイルを開けません。", {}, nullptr},
      // The tables (-T, -C, -M, bare names, and the arbor table a tool table names).
      {"-T", "missing", kRun + "-T nosuch" + save + kProgram, BATCH_EXIT_NC, std::string(".*nosuch\\.TTL - ") + kNoTtl},
      {"-T", "a folder", kRun + "dir.ttl" + save + kProgram, BATCH_EXIT_NC, std::string(".*dir\\.ttl - ") + kNoTtl},
      {"-T", "too large", kRun + "-T big.ttl" + save + kProgram, BATCH_EXIT_NC, std::string(".*big\\.ttl - ") + kTooLarge},
      {"-T", "a refused line", "-T refused.ttl -D good.dmf -O out.stl", 0,
       ".*refused\\.ttl - テーブルの次の行は使われませんでした: 行 \\d+: 数値が範囲外です", {}, nullptr},
      {"ATL", "missing", kRun + "-T noatl.ttl" + save + kProgram, BATCH_EXIT_NC, std::string(".*nosuch\\.atl - ") + kNoAtl},
      {"ATL", "too large", kRun + "-T bigatl.ttl" + save + kProgram, BATCH_EXIT_NC, std::string(".*big\\.atl - ") + kTooLarge},
      {"-C", "missing", "-X6 -D(150,100,0,-50,-50,-20) -C nosuch" + save + kProgram, BATCH_EXIT_NC,
       std::string(".*nosuch\\.CTL - ") + kNoCtl},
      {"-C", "a folder", "-X6 -D(150,100,0,-50,-50,-20) dir.ctl" + save + kProgram, BATCH_EXIT_NC,
       std::string(".*dir\\.ctl - ") + kNoCtl},
      {"-C", "too large", "-X6 -D(150,100,0,-50,-50,-20) -C big.ctl" + save + kProgram, BATCH_EXIT_NC,
       std::string(".*big\\.ctl - ") + kTooLarge},
      {"-M", "missing", kRun + "-M nosuch" + save + kProgram, BATCH_EXIT_NC, std::string(".*nosuch\\.MTL - ") + kNoMtl},
      {"-M", "a folder", kRun + "dir.mtl" + save + kProgram, BATCH_EXIT_NC, std::string(".*dir\\.mtl - ") + kNoMtl},
      {"-M", "too large", kRun + "-M big.mtl" + save + kProgram, BATCH_EXIT_NC, std::string(".*big\\.mtl - ") + kTooLarge},
      // A report job with a table missing writes no report that names it as read.
      {"-T with -V5", "missing", "-C nc/default_mill.ctl -T nosuch -V5" + kProgram, BATCH_EXIT_NC,
       std::string(".*nosuch\\.TTL - ") + kNoTtl, {{"Target_VERIFYdir", "reports"}}, "reports"},
      // The same with the window shown: the tables are read before the job
      // starts, and still no box waits for the user who is not there.
      {"-T with -X5", "too large", "-X5 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl -T big.ttl" + save + kProgram,
       BATCH_EXIT_NC, std::string(".*big\\.ttl - ") + kTooLarge},
      {"-C with -X5", "missing", "-X5 -D(150,100,0,-50,-50,-20) -C nosuch" + save + kProgram, BATCH_EXIT_NC,
       std::string(".*nosuch\\.CTL - ") + kNoCtl},
      {"-M with -X5", "too large", "-X5 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl -M big.mtl" + save + kProgram,
       BATCH_EXIT_NC, std::string(".*big\\.mtl - ") + kTooLarge},
      {"-T with -X5", "a refused line",
       "-X5 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl -T refused.ttl" + kProgram, 0,
       ".*refused\\.ttl - テーブルの次の行は使われませんでした: 行 \\d+: 数値が範囲外です", {}, nullptr, 2},
      // Two such lines are one line of the log, in turn.
      {"-T with -X5", "two refused lines",
       "-X5 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl -T refused2.ttl" + kProgram, 0,
       ".*refused2\\.ttl - テーブルの次の行は使われませんでした: 行 \\d+: 数値が範囲外です; 行 \\d+: 数値が範囲外です", {},
       nullptr, 2},
      {"-T with -V5", "too large", "-C nc/default_mill.ctl -T big.ttl -V5" + kProgram, BATCH_EXIT_NC,
       std::string(".*big\\.ttl - ") + kTooLarge, {{"Target_VERIFYdir", "reports"}}, "reports"},
      // The tables the INI names.
      {"TOOL_TABLE", "missing", kRun + save.substr(1) + kProgram, BATCH_EXIT_NC, std::string(".*nosuch\\.ttl - ") + kNoTtl,
       {{"TOOL_TABLE", "nosuch.ttl"}}},
      {"CONTROLLER_TABLE", "missing", "-X6 -D(150,100,0,-50,-50,-20)" + save + kProgram, BATCH_EXIT_NC,
       std::string(".*nosuch\\.ctl - ") + kNoCtl, {{"CONTROLLER_TABLE", "nosuch.ctl"}}},
      {"MACHINE_TABLE", "missing", kRun + save.substr(1) + kProgram, BATCH_EXIT_NC,
       std::string(".*nosuch\\.mtl - ") + kNoMtl, {{"MACHINE_TABLE", "nosuch.mtl"}}},
      // The work (-D, a bare work name).
      {"-D", "missing", "-D nosuch.dmf" + save, BATCH_EXIT_WORK_LOAD, std::string("nosuch\\.dmf - ") + kNoWork},
      {"-D", "a folder", "-D dir.dmf" + save, BATCH_EXIT_WORK_LOAD, std::string("dir\\.dmf - ") + kNoWork},
      {"-D", "refused", "trunc.dmf" + save, BATCH_EXIT_WORK_LOAD, "trunc\\.dmf - .+"},
      {"-D", "no mesh", "-D bad.stl" + save, BATCH_EXIT_WORK_LOAD, "bad\\.stl - Data error: Data Destroyed!"},
      // A run-and-quit job with its window shown: a refused work is said as a missing one is.
      {"-D with -X5", "missing", "-X5 -D nosuch.dmf -C nc/default_mill.ctl" + save + kProgram, BATCH_EXIT_WORK_LOAD,
       std::string("nosuch\\.dmf - ") + kNoWork},
      {"-D with -X5", "refused", "-X5 -D trunc.dmf -C nc/default_mill.ctl" + save + kProgram, BATCH_EXIT_WORK_LOAD,
       "trunc\\.dmf - .+"},
      {"-D with -X5", "no mesh", "-X5 -D bad.stl -C nc/default_mill.ctl" + save + kProgram, BATCH_EXIT_WORK_LOAD,
       "bad\\.stl - Data error: Data Destroyed!"},
      // The NC program.
      {"NC", "missing", kRun + save.substr(1) + " nosuch.nc", BATCH_EXIT_NC, std::string("nosuch\\.nc - ") + kNoNc},
      {"NC", "a folder", kRun + save.substr(1) + " dir.nc", BATCH_EXIT_NC, std::string("dir\\.nc - ") + kNoNc},
      {"NC with -X5", "missing", "-X5 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl" + save + " nosuch.nc",
       BATCH_EXIT_NC, std::string("nosuch\\.nc - ") + kNoNc},
      {"NC with -V5", "missing", "-C nc/default_mill.ctl -V5 nosuch.nc", BATCH_EXIT_NC,
       std::string("nosuch\\.nc - ") + kNoNc, {}, nullptr},
      // (A run on a work that meets such a program keeps its alarm as its
      // result; the check run that makes the work from it has nothing to make.)
      {"NC", "a line too long", "-X6 -C nc/default_mill.ctl" + save + " big.nc", BATCH_EXIT_NC,
       "big\\.nc\\(1\\) - .+"},
      {".lnk", "to a folder, named first", "-X6 folder.lnk -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl" + save,
       BATCH_EXIT_NC, "nc.* - " + std::string(kNoNc)},
      {".lnk", "to a device, named first", "-X6 device.lnk -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl" + save,
       BATCH_EXIT_NC, "/dev/null.* - " + std::string(kNoNc)},
      // Shortcuts: each names the file it was or leads to.
      // One whose target is not here is left out, and the job goes on without it.
      {".lnk", "target missing", "-D good.dmf -O out.stl gone.lnk", 0, "gone\\.lnk - ショートカットは使用しません: .+",
       {}, nullptr},
      {".lnk", "to a folder", kRun + save.substr(1) + " folder.lnk", BATCH_EXIT_NC, std::string("nc - ") + kNoNc},
      {".lnk", "to a device", kRun + save.substr(1) + " device.lnk", BATCH_EXIT_NC, std::string("/dev/null - ") + kNoNc},
      // The reference models (-K, -XA).
      {"-K", "missing", "-XD0.5nP -K nosuch.dmf -D good.dmf" + save, BATCH_EXIT_EDIT,
       "good\\.dmf - 警告: ファイルを開けません。 .*nosuch\\.dmf"},
      {"-K", "refused", "-XD0.5nP -K trunc.dmf -D good.dmf" + save, BATCH_EXIT_EDIT, "good\\.dmf - .+trunc\\.dmf.*"},
      {"-XA", "missing", "-XAH nosuch.dmf -D good.dmf" + save, BATCH_EXIT_EDIT,
       "good\\.dmf - 警告: ファイルを開けません。 nosuch\\.dmf"},
      {"-XA", "a folder", "-XAL dir.dmf -D good.dmf" + save, BATCH_EXIT_EDIT,
       "good\\.dmf - 警告: ファイルを開けません。 dir\\.dmf"},
      // Plug-ins named on the command line that are not there.
      {"-X6s1", "not loaded", kRun + "-X6s1" + save + kProgram, BATCH_EXIT_COMMAND_LINE,
       std::string("-X6s1 - ") + kNoPlugin},
      {"-XVXMOD", "not loaded", "-D good.dmf -XVXMOD2" + save, BATCH_EXIT_COMMAND_LINE,
       std::string("-XVXMOD2 - ") + kNoPlugin},
      // What the job writes.
      {"-O", "a device", "-D good.dmf -O full.dmf", BATCH_EXIT_SAVE, std::string("full\\.dmf - Write Error: ") + kNotAFile,
       {}, nullptr},
      {"-O", "a folder", "-D good.dmf -O dir.dmf", BATCH_EXIT_SAVE, "dir\\.dmf - .+", {}, nullptr},
      {"-O", "folder missing", "-D good.dmf -O no/such/out.dmf", BATCH_EXIT_SAVE,
       std::string("no/such/out\\.dmf - Write Error: ") + kNoFolder, {}, "no"},
      {"-W", "a device", "-D good.dmf -O out.stl -W full.png", BATCH_EXIT_OUTPUT, "full\\.png - Save Image: .+", {},
       nullptr},
      {"-V6", "a device", "-C nc/default_mill.ctl -V6" + kProgram, BATCH_EXIT_OUTPUT,
       std::string("nc/default_mill\\.nc - verify\\.txt: ") + kNotAFile, {}, nullptr},
      {"-V5", "a device", "-C nc/default_mill.ctl -V5" + kProgram, BATCH_EXIT_OUTPUT,
       std::string("nc/default_mill\\.nc - verify\\.txt: ") + kNotAFile, {}, nullptr},
      // The check run that makes the work of a report job stops at an alarm of the program.
      {"NC with -V5", "an NC alarm", "-C nc/default_mill.ctl -V5 arc.nc", BATCH_EXIT_NC,
       "arc\\.nc\\(4\\) - G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる", {}, nullptr},
      {"Target_VERIFYdir", "folder missing", "-C nc/default_mill.ctl -V6" + kProgram, BATCH_EXIT_OUTPUT,
       std::string("nc/default_mill\\.nc - no/such/verify\\.txt: ") + kNoFolder, {{"Target_VERIFYdir", "no/such"}},
       "no"},
      {"Target_LENGTHdir", "folder missing", kRun.substr(0, kRun.size() - 1) + kProgram, BATCH_EXIT_SAVE,
       "nc/default_mill\\.nc - no/such/突出し長\\.txt: " + std::string(kNoFolder),
       {{"Target_LENGTHdir", "no/such"}, {"ARBOR CHECK", "OUTPUT"}}, "no"},
      {"Target_CUT-DATAdir", "folder missing", "-X7 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl" + kProgram,
       BATCH_EXIT_SAVE, "nc/default_mill\\.nc - no/such/CUTDATA\\.TXT: " + std::string(kNoFolder),
       {{"Target_CUT-DATAdir", "no/such"}, {"CUT-DATA", "YES"}}, "no"},
      {"BASIC MODEL", "missing", "-XD0.5nP -D good.dmf" + save, BATCH_EXIT_EDIT, "good\\.dmf - .+nosuch\\.dmf",
       {{"BASIC MODEL", "nosuch.dmf"}}},
      {"Target_OPT-NCdir", "folder missing", "-X7 -D(150,100,0,-50,-50,-20) -C nc/default_mill.ctl" + kProgram,
       BATCH_EXIT_SAVE, std::string("nc/default_mill\\.nc - no/such/OPTNC\\.NC: ") + kNoFolder,
       {{"Target_OPT-NCdir", "no/such"}}, "no"},
  };
  for (const Input& c : inputs) {
    SCOPED_TRACE(std::string(c.input) + ", " + c.fault + ": " + c.line);
    set_ini(c.ini);
    std::remove(at("voxmil.log").c_str());
    std::remove(at("stderr.txt").c_str());
    EXPECT_EQ(forked_job::run(dir_, c.line, report_boxes), c.code);
    // A job that ends by itself, with its window shown or not, raises no box
    // that would wait for someone to close it.
    EXPECT_EQ(read_file(at("child.txt")), "");
    const std::vector<std::string> log = lines_of(read_file(at("voxmil.log")));
    EXPECT_EQ(log.size(), c.lines) << read_file(at("voxmil.log"));
    if (!log.empty()) { EXPECT_TRUE(std::regex_match(log[0], std::regex(kStamp + c.said))) << log[0]; }
    const std::string err = read_file(at("stderr.txt"));
    EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)voxmil: " + c.said + "\n"))) << err;
    if (c.absent) {
      EXPECT_FALSE(std::filesystem::exists(at(c.absent))) << c.absent;
      std::error_code ec;
      std::filesystem::remove_all(at(c.absent), ec);
    }
  }
}

}  // namespace
