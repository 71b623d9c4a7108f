// What start-up and shutdown leave behind with and without a user: the
// window, the popup, the pump, and whether the settings are written back.
#include "samples_folder.h"
#include "app/startup.h"
#include "platform/gdi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_probes.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "common/message_pump.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace {

ino_t inode_of(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_ino : 0;
}

LResult no_run(WindowHandle, uint32_t, LParam) { return 0; }

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets key of section in the INI file (the key must be there).
void set_ini(const std::string& section, const std::string& key, const std::string& value) {
  std::string text = read_all("voxmil.ini");
  const size_t sec = text.find("[" + section + "]");
  ASSERT_NE(sec, std::string::npos) << section;
  const size_t at = text.find("\n" + key + "=", sec);
  ASSERT_NE(at, std::string::npos) << key;
  const size_t from = at + 1 + key.size() + 1;
  text.replace(from, text.find_first_of("\r\n", from) - from, value);
  std::ofstream("voxmil.ini", std::ios::binary) << text;
}

bool shm_exists(const std::string& name) { return access(("/dev/shm/" + name).c_str(), F_OK) == 0; }

// A process that lives until its pipe is closed, and one that is gone.
struct LiveChild {
  pid_t pid = -1;
  int fd = -1;
  LiveChild() {
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(p[1]);
      char c;
      while (read(p[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(p[0]);
    fd = p[1];
  }
  ~LiveChild() {
    close(fd);
    waitpid(pid, nullptr, 0);
  }
};

pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class StartupTest : public samples_folder::SamplesTest<StartupTest> {
 protected:
  StartupTest() : SamplesTest("voxmil_start") {}
  friend SamplesTest;
  static void reset_all() {
    samples_folder::reset_program_state();
    g_language_english = 0;
    g_pump_enabled = 0;
    g_plugin_dir = "/nonexistent-voxmil-plugins";
    g_run_command_hook = no_run;
  }
};

TEST_F(StartupTest, RunAndQuitWithTheWindowShownWritesTheSettingsBack) {
  ino_t before = inode_of("voxmil.ini");
  ASSERT_NE(before, 0u);
  EXPECT_EQ(win_main(nullptr, "-X5 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_batch_mode, 0);
  EXPECT_FALSE(is_iconic(g_main_window));
  EXPECT_NE(g_mouse_popup_menu, nullptr);
  EXPECT_EQ(g_pump_enabled, 1);
  // The INI is replaced through a temporary and a rename.
  EXPECT_NE(inode_of("voxmil.ini"), before);
}

TEST_F(StartupTest, BatchJobLeavesTheSettingsFileAlone) {
  ino_t before = inode_of("voxmil.ini");
  EXPECT_EQ(win_main(nullptr, "-X6 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_batch_mode, 1);
  EXPECT_EQ(g_pump_enabled, 0);
  EXPECT_EQ(inode_of("voxmil.ini"), before);
}

TEST_F(StartupTest, MessageFileSwitchesToEnglish) {
  EXPECT_EQ(win_main(nullptr, "-X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_language_english, 0);
  reset_all();
  FILE* f = std::fopen("voxmil.mes", "wb");
  std::fputs("# English texts\n", f);
  std::fclose(f);
  EXPECT_EQ(win_main(nullptr, "-X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_language_english, 1);
}

TEST_F(StartupTest, CommandLineFontHeightAndIdealProcessorBeyondTheCount) {
  EXPECT_EQ(win_main(nullptr, "-F 17 -G99 -X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_main_font_height, 17);
  EXPECT_EQ(g_command_line.ideal_processor, 99);
}

TEST_F(StartupTest, MainFontGrowsByHalfItsInternalLeading) {
  // The face in use decides the leading; with none the height stays 13.
  const int32_t leading = font_internal_leading(create_font(13));
  EXPECT_EQ(win_main(nullptr, "-X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_main_font_height, 13 + leading / 2);
  // A height from the command line is taken as it is.
  EXPECT_EQ(win_main(nullptr, "-F 13 -X6 -C nc/default_mill.ctl nc/default_mill.nc", 1), 0);
  EXPECT_EQ(g_main_font_height, 13);
}

}  // namespace

namespace {

// Whether a box of the run says `what`.
// In a box, or in the batch log of a job without a user.
bool said(const std::string& what) {
  for (const MessageBoxRecord& box : message_box_log())
    if (box.text.find(what) != std::string::npos) return true;
  return file_probes::read_file("voxmil.log").find(what) != std::string::npos;
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The program started in a folder whose INI and tables have problems, with
// and without the English message file: the problems are said in the
// language the file decides, although they are read before the menu.
TEST_F(StartupTest, TheMessageFileDecidesTheLanguageOfIniAndTableProblems) {
  using file_probes::read_file;
  using file_probes::write_file;
  std::string ini = read_file("voxmil.ini");
  replace_once(ini, "TOOL_TABLE=atc.ttl", "TOOL_TABLE=gone.ttl");
  replace_once(ini, "SYNC MODE=NO", "SYNC MODE=SYNC");
  replace_once(ini, "SYNC TOTAL=0", "SYNC TOTAL=9");
  write_file("bad.ctl", read_file("hanuc.ctl") + "MEMORY NOSUCH= 1\n");
  struct Case {
    bool message_file;
    std::vector<const char*> texts;
  } cases[] = {
      {false, {"[Sync] SYNC TOTAL は 1 から 8", "工具設定ファイルが見つかりません。", "不明なMEMORY項目です"}},
      {true,
       {"[Sync] SYNC TOTAL must be 1 to 8", "The TTL-file is not found.", "These lines of the table were not used",
        "unknown MEMORY item"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_file);
    reset_all();
    reset_message_file();
    write_file("voxmil.ini", ini);  // the window's exit writes it back
    std::remove("voxmil.log");
    if (c.message_file) write_file("voxmil.mes", read_file(std::string(VOXMIL_SAMPLES) + "/lang/voxmil.mes"));
    win_main(nullptr, "-X5 -C bad.ctl -D(10,10,5,0,0,0) nc/default_mill.nc", 1);
    EXPECT_EQ(g_language_english, c.message_file ? 1 : 0);
    for (const char* text : c.texts) EXPECT_TRUE(said(text)) << text;
    // Nothing of the other language: the English texts are plain ASCII.
    for (const MessageBoxRecord& box : message_box_log()) {
      const bool japanese =
          std::any_of(box.text.begin(), box.text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
      EXPECT_EQ(japanese, !c.message_file) << box.text;
    }
  }
  reset_message_file();
}

TEST_F(StartupTest, ASyncMemoryOpenToOtherUsersIsNotJoined) {
  const std::string name = "VOXMILSYNCTEST" + std::to_string(getpid());
  const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  const std::string sevens(9, 7);
  ASSERT_EQ(write(fd, sevens.data(), 9), 9);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  set_ini("Sync", "SYNC MODE", "SYNC");
  set_ini("Sync", "SHARE NAME", name);
  set_ini("Sync", "SYNC TOTAL", "2");
  std::remove("voxmil.log");
  EXPECT_EQ(win_main(nullptr, "-X5 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  // A job that ends by itself says it in its log, not in a box that would wait.
  EXPECT_TRUE(message_box_log().empty());
  const std::string log = file_probes::read_file("voxmil.log");
  const size_t at = log.find("VOXMILNC - 共有メモリ \"" + name + "\" は他のユーザーにも開かれています");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("同期なしで実行します", at), std::string::npos) << log;
  // Neither cleared by the run nor removed at the end.
  char now[9] = {};
  ASSERT_EQ(pread(fd, now, 9, 0), 9);
  EXPECT_EQ(std::string(now, 9), sevens);
  EXPECT_TRUE(shm_exists(name));
  close(fd);
  shm_unlink(("/" + name).c_str());
}

// A mapping a partner or an earlier instance left: SYNC starts from a
// cleared block, MAPFILE keeps the partner's record and needs no SYNC TOTAL.
TEST_F(StartupTest, AnExistingSyncBlockIsClearedAndAMapfileRecordKept) {
  struct Case {
    const char* mode;
    const char* total;
    size_t bytes;
    bool cleared;
  } cases[] = {{"SYNC", "2", 9, true}, {"MAPFILE", "0", 120, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    reset_all();
    const std::string name = "VOXMILKEEPTEST" + std::to_string(getpid());
    const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    const std::string sevens(c.bytes, 7);
    ASSERT_EQ(write(fd, sevens.data(), c.bytes), static_cast<ssize_t>(c.bytes));
    set_ini("Sync", "SYNC MODE", c.mode);
    set_ini("Sync", "SHARE NAME", name);
    set_ini("Sync", "SYNC TOTAL", c.total);
    // A job that runs nothing: what start-up left is what stays.
    EXPECT_EQ(win_main(nullptr, "-D(10,10,5,0,0,0) -O block.dmf", 1), 0);
    EXPECT_EQ(g_settings.sync.sync_mode, std::string(c.mode) == "SYNC" ? 1 : 2) << "the mode was switched off";
    for (const MessageBoxRecord& r : message_box_log()) EXPECT_EQ(r.text.find("SYNC TOTAL"), std::string::npos) << r.text;
    std::string now(c.bytes, '\0');
    ASSERT_EQ(pread(fd, now.data(), c.bytes, 0), static_cast<ssize_t>(c.bytes));
    EXPECT_EQ(now, c.cleared ? std::string(c.bytes, '\0') : sevens);
    close(fd);
    shm_unlink(("/" + name).c_str());
  }
}

TEST_F(StartupTest, StartUpRemovesOnlyTheTemporariesOfWritersThatAreGone) {
  ASSERT_EQ(mkdir("reports", 0755), 0);
  set_ini("OUTPUTdata", "Target_VERIFYdir", "reports\\");
  LiveChild live;
  ASSERT_GT(live.pid, 0);
  const std::string dead = std::to_string(dead_pid()), alive = std::to_string(live.pid);
  struct Case {
    std::string name;
    bool stays;
  } cases[] = {
      {".good.dmf.~" + dead + "-0-0.tmp", false},
      {"reports/.verify.txt.~" + dead + "-3-1.tmp", false},
      {".a.b~.~" + dead + "-12-0.tmp", false},
      // Marks in the target's own name: the writer is the one of the last.
      {".x.~y.dmf.~" + dead + "-0-0.tmp", false},
      {".good.dmf.~" + alive + "-0-0.tmp.~" + dead + "-1-0.tmp", false},
      {".good.dmf.~" + dead + "-0-0.tmp.~" + alive + "-1-0.tmp", true},
      {".good.dmf.~" + dead + "-0-0.tmp.~" + dead + "-1.tmp", true},
      {".good.dmf.~" + alive + "-0-0.tmp", true},
      {".good.dmf.~" + std::to_string(getpid()) + "-0-0.tmp", true},
      {"good.dmf.~" + dead + "-0-0.tmp", true},
      {".good.dmf.~" + dead + "-0-0.tmp.keep", true},
      {".good.dmf.~" + dead + "-0.tmp", true},
      {".good.dmf.~" + dead + "-x-0.tmp", true},
      {".~" + dead + "-0-0.tmp", true},
      {"nc/.x.~" + dead + "-0-0.tmp", true},  // no folder the program writes to
  };
  // Left alone an hour: a writer that is gone.
  for (const Case& c : cases) {
    std::ofstream(c.name) << "partial";
    ASSERT_TRUE(file_probes::make_old(c.name, 3600)) << c.name;
  }
  // One a minute old may be a save of another machine on a shared folder,
  // whose process id says nothing here.
  const std::string recent = ".recent.dmf.~" + dead + "-0-0.tmp";
  std::ofstream(recent) << "partial";
  ASSERT_TRUE(file_probes::make_old(recent, 60));
  // A link and a folder of the pattern are no temporaries of the writer.
  const std::string link = ".link.~" + dead + "-0-0.tmp", folder = ".dir.~" + dead + "-0-0.tmp";
  ASSERT_EQ(symlink("voxmil.ini", link.c_str()), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Another user's temporary in a folder we share is theirs to remove.
  const std::string foreign = ".theirs.~" + dead + "-0-0.tmp";
  if (geteuid() == 0) {
    std::ofstream(foreign) << "partial";
    ASSERT_TRUE(file_probes::make_old(foreign, 3600));
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(win_main(nullptr, "-X6 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  for (const Case& c : cases) EXPECT_EQ(access(c.name.c_str(), F_OK) == 0, c.stays) << c.name;
  EXPECT_EQ(access(recent.c_str(), F_OK), 0) << "a temporary changed a minute ago was removed";
  EXPECT_EQ(read_all(link), read_all("voxmil.ini"));
  struct stat st {};
  EXPECT_EQ(stat(folder.c_str(), &st), 0);
  if (geteuid() == 0) { EXPECT_EQ(access(foreign.c_str(), F_OK), 0); }
}

// Every folder the settings let the program write into is swept, each one
// named in its own key, as well as the folder of an INI given by path.
TEST_F(StartupTest, StartUpSweepsEveryFolderTheSettingsWriteInto) {
  const struct {
    const char* section;
    const char* key;
    const char* folder;
  } folders[] = {
      {"Table", "Target_TTLdir", "ttl"},          {"Table", "Target_CTLdir", "ctl"},
      {"Table", "Target_MTLdir", "mtl"},          {"DMFdata", "Target_DMFdir", "dmf"},
      {"NCdata", "Target_NCdir", "ncout"},        {"OUTPUTdata", "Target_LOGdir", "log"},
      {"OUTPUTdata", "Target_LENGTHdir", "len"},  {"OUTPUTdata", "Target_VERIFYdir", "verify"},
      {"Optimize", "Target_OPT-NCdir", "onc"},    {"Optimize", "Target_CUT-DATAdir", "cut"},
  };
  const std::string dead = std::to_string(dead_pid());
  ASSERT_EQ(mkdir("conf", 0755), 0);
  std::string ini = read_all("voxmil.ini");
  for (const auto& f : folders) {
    ASSERT_EQ(mkdir(f.folder, 0755), 0);
    // The tables are found in their folders.
    for (const char* table : {"atc.ttl", "bt40.atl", "shrink.atl", "hanuc.ctl", "pemba.mtl"})
      std::ofstream(std::string(f.folder) + "/" + table, std::ios::binary) << read_all(table);
    const size_t sec = ini.find(std::string("[") + f.section + "]");
    ASSERT_NE(sec, std::string::npos) << f.section;
    size_t at = ini.find(std::string("\n; ") + f.key + "=", sec);
    size_t from = at + 3;
    if (at == std::string::npos) {
      at = ini.find(std::string("\n") + f.key + "=", sec);
      from = at + 1;
    }
    ASSERT_NE(at, std::string::npos) << f.key;
    const size_t end = ini.find_first_of("\r\n", from);
    ini.replace(at + 1, end - at - 1, std::string(f.key) + "=" + f.folder + "\\");
    std::ofstream(std::string(f.folder) + "/.w.dmf.~" + dead + "-0-0.tmp") << "partial";
    ASSERT_TRUE(file_probes::make_old(std::string(f.folder) + "/.w.dmf.~" + dead + "-0-0.tmp", 3600));
  }
  std::ofstream("conf/voxmil.ini", std::ios::binary) << ini;
  std::ofstream("conf/.voxmil.ini.~" + dead + "-0-0.tmp") << "partial";
  ASSERT_TRUE(file_probes::make_old("conf/.voxmil.ini.~" + dead + "-0-0.tmp", 3600));
  EXPECT_EQ(win_main(nullptr, "-I conf/voxmil.ini -X6 -D(10,10,5,0,0,0) nc/default_mill.nc", 1), 0);
  EXPECT_TRUE(message_box_log().empty());
  for (const auto& f : folders) {
    const std::string name = std::string(f.folder) + "/.w.dmf.~" + dead + "-0-0.tmp";
    EXPECT_NE(access(name.c_str(), F_OK), 0) << f.key << ": " << name << " stayed";
  }
  EXPECT_NE(access(("conf/.voxmil.ini.~" + dead + "-0-0.tmp").c_str(), F_OK), 0) << "the INI's folder";
}

// The program killed while it holds its shared layers and its sync memory:
// the objects go with it, and it still ends by the signal.
TEST_F(StartupTest, TerminationSignalsRemoveTheSharedMemory) {
  const std::string dmf = "VOXMILDMFTERM" + std::to_string(getpid());
  const std::string sync = "VOXMILSYNCTERM" + std::to_string(getpid());
  set_ini("DMFdata", "SHARE MODE", "YES");
  set_ini("DMFdata", "SHARE NAME", dmf);
  set_ini("Sync", "SYNC MODE", "SYNC");
  set_ini("Sync", "SHARE NAME", sync);
  set_ini("Sync", "SYNC TOTAL", "1");
  for (int sig : {SIGTERM, SIGINT}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      static int s_ready = -1;
      s_ready = ready[1];
      // Once the run has cut the work and the program waits for the user, it
      // says so and waits for the signal.
      set_idle_hook([] {
        if (g_work_grid.share_top.data) {
          const char c = 1;
          if (write(s_ready, &c, 1) != 1) _exit(3);
          for (;;) pause();
        }
        return true;
      });
      win_main(nullptr, "-X1 -D(150,100,0,-50,-50,-20) nc/default_mill.nc", 1);
      _exit(2);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child never had its work";
    close(ready[0]);
    for (const std::string& n : {dmf + "_TOP", dmf + "_TOPC", dmf + "_TOPN", sync})
      EXPECT_TRUE(shm_exists(n)) << n;
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    for (const std::string& n : {dmf + "_TOP", dmf + "_TOPC", dmf + "_TOPN", sync})
      EXPECT_FALSE(shm_exists(n)) << n << " after signal " << sig;
    for (const std::string& n : {dmf + "_TOP", dmf + "_TOPC", dmf + "_TOPN", sync}) shm_unlink(("/" + n).c_str());
  }
}

}  // namespace
