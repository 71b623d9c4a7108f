// The outputs of a run, the marking path and the controller-table rewrite
// replace their files through the atomic writer: a link to a file has that
// file rewritten and stays a link; a link to a device is refused with the
// writer's message and nothing is touched; a write that fails on the way
// keeps the old file; a new file gets 0666 less the umask, a replaced one
// keeps its mode. An appended report still grows the old file.
#include <gtest/gtest.h>

#include "file_probes.h"
#include "tables/tool_table.h"
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "engine/alarms.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/tool_length_report.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/alarm_list.h"
#include "ncout/cut_data.h"
#include "ncout/opt_nc.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "view/mouse_view.h"

namespace fs = std::filesystem;

namespace {

using namespace file_probes;

struct Writer {
  const char* what;
  const char* name;                               // the file it writes in the folder
  std::function<bool(const std::string&)> write;  // true when it says it wrote
  bool creates;                                   // writes a file that did not exist
};

// Each writer is driven as its run or command drives it; "wrote" means no
// message was shown.
bool quiet() { return message_box_log().empty(); }

class RunOutputTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_run_outputs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_dir_ = get_current_dir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);  // the lists are written in the current folder
    old_umask_ = umask(022);
    reset_settings();
    reset_nc_config_defaults();
    g_controller = ControllerTable{};
    g_controller.unit = 1000;
    g_controller.eor = '%';
    g_check_modes = CheckModes{};
    g_step_result = StepResult{};
    g_interference_log = InterferenceLog();
    g_batch_mode = 0;
    g_lists_no_open = 1;
    g_nc_path = "prog.nc";
    g_nc_line = 7;
    std::snprintf(g_block_text, sizeof g_block_text, "G01X10.\n");
    clear_message_box_log();
  }
  void TearDown() override {
    umask(old_umask_);
    close_nc_outputs();
    close_tool_length_report();
    close_alarm_list();
    close_interference_log();
    g_lists_no_open = 0;
    g_settings.optimize.opt_nc = g_settings.optimize.cut_data = 0;
    EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  void empty_folder() {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }

  std::vector<Writer> writers() {
    OptimizeSettings& o = g_settings.optimize;
    const std::string dir = dir_;
    auto run_outputs = [&o, dir](int opt_nc, int cut_data) {
      o.opt_nc = opt_nc;
      o.cut_data = cut_data;
      o.opt_nc_name_mode = o.cut_data_name_mode = 0;
      o.target_opt_nc_dir = o.target_cut_data_dir = dir;
      open_nc_outputs();
      write_cut_data_record(1, 1);
      close_nc_outputs();
      o.opt_nc = o.cut_data = 0;
      return quiet();
    };
    return {
        {"controller table", "t.ctl",
         [](const std::string& p) {
           g_controller.path = p;
           g_controller.tool_offset_memory = 3;
           g_tool_offsets.d_geometry[1] = 9.0f;
           return rewrite_ctl_tool_offsets(0) == 1;
         },
         false},
        {"optimized NC", "OPTNC.NC", [=](const std::string&) { return run_outputs(1, 0); }, true},
        {"cutting data text", "CUTDATA.TXT", [=](const std::string&) { return run_outputs(0, 1); }, true},
        {"cutting data records", "CUTDATA.BIN", [=](const std::string&) { return run_outputs(0, 3); }, true},
        {"marking path", "mark.nc",
         [](const std::string& p) {
           StrokePoint pts[2];
           pts[1].p[0] = 1.0f;
           pts[0].joined = pts[1].joined = 1;
           return write_marking_path(p.c_str(), pts, 2) == 1 && quiet();
         },
         true},
        {"tool-length report", "length.txt",
         [dir](const std::string&) {
           g_check_modes.arbor = 1;
           g_settings.output_data.naming_mode_length = 1;
           g_settings.output_data.create_mode_length = 0;
           g_settings.output_data.target_length_dir = dir;
           const bool opened = open_tool_length_report() == 1;
           close_tool_length_report();
           g_check_modes.arbor = 0;
           return opened && quiet();
         },
         true},
        {"alarm list", "alarm.txt",
         [](const std::string&) {
           g_nc_config.check_radius_list = 1;
           write_alarm_list_entry(2.5, 7, "G01X10.\n");
           write_alarm_list_entry(2.5, 8, "G01X20.\n");  // a refused list is said once
           close_alarm_list();
           return quiet();
         },
         true},
        {"interference summary", "interference.txt",
         [](const std::string&) {
           g_interference_log.detailed = 0;
           g_interference_log.flags[IFLAG_RAPID] = 1;
           write_interference_summary();
           g_interference_log.flags[IFLAG_RAPID] = 1;
           write_interference_summary();
           close_interference_list();
           return quiet();
         },
         true},
        {"limit trace", "limitp.txt",
         [](const std::string&) {
           alloc_tool_arrays(4);
           g_tool_table.limits[1].type = LIMIT_P;
           open_limit_trace(1);
           const bool opened = g_limit_trace.file != nullptr;
           if (opened) std::fputs("T01\n", g_limit_trace.file);
           close_limit_trace();
           reset_tool_table();
           return opened && quiet();
         },
         true},
        // The detailed log is switched on by the file itself, so it only
        // ever replaces one.
        {"interference detail", "interference2.txt",
         [](const std::string&) {
           g_check_modes.arbor = 4;
           g_step_result.arbor_hit = 1;
           open_interference2_log();
           write_interference2_line();
           close_interference_list();
           g_check_modes.arbor = 0;
           g_step_result.arbor_hit = 0;
           return g_interference_log.detailed == 1 && quiet();
         },
         false},
    };
  }

  std::string dir_, old_dir_;
  mode_t old_umask_ = 022;
};

TEST_F(RunOutputTargetsTest, LinkToAFileRewritesTheFileAndKeepsTheLink) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    clear_message_box_log();
    fs::create_directory(at("real"));
    const std::string real = at("real/target"), link = at(w.name);
    write_file(real, "old");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink("real/target", link.c_str()), 0);  // relative to the link's folder
    EXPECT_TRUE(w.write(link));
    EXPECT_TRUE(is_link(link));
    EXPECT_NE(read_file(real), "old");
    EXPECT_GT(read_file(real).size(), 3u);
    EXPECT_EQ(mode_of(real), 0640u);  // the replaced file keeps its mode
    EXPECT_EQ(entries_in(at("real")), 1);
    empty_folder();
  }
}

TEST_F(RunOutputTargetsTest, LinkToADeviceIsRefusedAndNothingIsTouched) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    const std::string link = at(w.name);
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    clear_message_box_log();
    EXPECT_FALSE(w.write(link));
    EXPECT_EQ(message_box_log().size(), 1u);  // once, however often the writer tried
    EXPECT_TRUE(is_link(link));
    EXPECT_EQ(fs::read_symlink(link), "/dev/full");
    EXPECT_EQ(entries_in(dir_), 1);  // the link alone: no temporary, no backup
    empty_folder();
  }
}

TEST_F(RunOutputTargetsTest, AWriteThatFailsOnTheWayKeepsTheOldFile) {
  // A file-size limit below what the writer writes stands in for a full disk.
  signal(SIGXFSZ, SIG_IGN);
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    const std::string path = at(w.name);
    write_file(path, "old");
    clear_message_box_log();
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 3;  // room for the backup of "old", not for more
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool wrote = w.write(path);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(message_box_log().empty());
    EXPECT_EQ(read_file(path), "old");
    fs::remove(path + ".bak");
    EXPECT_EQ(entries_in(dir_), 1);  // no temporary left
    empty_folder();
  }
  signal(SIGXFSZ, SIG_DFL);
}

TEST_F(RunOutputTargetsTest, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    const std::string path = at(w.name);
    if (w.creates) {
      umask(022);
      clear_message_box_log();
      ASSERT_TRUE(w.write(path));
      EXPECT_EQ(mode_of(path), 0644u);
      fs::remove(path);
      umask(077);
      clear_message_box_log();
      ASSERT_TRUE(w.write(path));
      EXPECT_EQ(mode_of(path), 0600u);
    } else {
      write_file(path, "old\n");
    }
    chmod(path.c_str(), 0604);
    umask(0);
    clear_message_box_log();
    ASSERT_TRUE(w.write(path));
    EXPECT_EQ(mode_of(path), 0604u);
    empty_folder();
  }
}

TEST_F(RunOutputTargetsTest, AnAppendedReportGrowsTheOldFileInPlace) {
  g_check_modes.arbor = 1;
  OutputDataSettings& o = g_settings.output_data;
  o.naming_mode_length = 1;
  o.create_mode_length = 1;
  o.target_length_dir = dir_;
  write_file(at("length.txt"), "earlier\r\n");
  const ino_t before = [&] {
    struct stat st;
    stat(at("length.txt").c_str(), &st);
    return st.st_ino;
  }();
  ASSERT_EQ(open_tool_length_report(), 1);
  close_tool_length_report();
  struct stat st;
  ASSERT_EQ(stat(at("length.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(read_file(at("length.txt")), "earlier\r\nprog.nc\r\n");
  EXPECT_TRUE(message_box_log().empty());
}

}  // namespace
