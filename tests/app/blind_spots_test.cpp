// Jobs at the edges the other suites pass by: the memory gate on machines
// smaller and larger than the one the gate's own tests assume, run-and-quit
// jobs of every kind cut short by a partner that never answers, and a work
// that replaces a large one. Each job runs in its own process (forked, from a
// fresh program state) in a copy of the samples folder, as a user starts it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "file_probes.h"
#include "forked_job.h"
#include "startup_wait.h"
#include "app/batch_job.h"
#include "app/instance_sync.h"
#include "platform/shared_memory.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Replaces the value of key in the INI text (the line "key=..."); a key
// "Section/key" is looked for in that section only.
void set_ini_value(const std::string& ini, std::string key, const std::string& value) {
  std::string text = read_file(ini);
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
  write_file(ini, text);
}

const char kTimeStamp[] = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}：)";

// One time-stamped line of the log that is exactly `what` (a regex).
::testing::AssertionResult has_line(const std::string& log, const std::string& what) {
  if (std::regex_search(log, std::regex(std::string("(^|\n)") + kTimeStamp + what + "\r?\n")))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no line \"" << what << "\" in:\n" << log;
}

// What the window shows after the drop: the work's lattice ("no work" when
// there is none) and the boxes it showed, one line.
void report_drop(FILE* f) {
  if (g_work_grid.state == WORK_NONE || !g_work_grid.z)
    std::fprintf(f, "no work");
  else
    std::fprintf(f, "%d %d", g_work_grid.nx, g_work_grid.ny);
  for (const MessageBoxRecord& box : message_box_log()) std::fprintf(f, " [%s]", box.text.c_str());
  std::fprintf(f, "\n");
}

class BlindSpotsTest : public forked_job::FolderTest {
 protected:
  BlindSpotsTest() : FolderTest("voxmil_blind") {}
  void SetUp() override {
    FolderTest::SetUp();
    if (HasFatalFailure()) return;
    ini_ = read_file(at("voxmil.ini"));
  }

  // Starts the program with its window for `start` in a child process, waits
  // for the start-up job, holds the child to `room` bytes of address space
  // beyond what it holds then, and drops the folder's file `dropped` on the
  // window. What the window has then (see report_drop), or why not.
  std::string drop_on_window(const std::string& start, const std::string& dropped, uint64_t room) {
    std::remove(at("child.txt").c_str());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(100);
      if (!std::freopen("stderr.txt", "a", stderr)) _exit(101);
      startup_wait::reset_for_a_new_start();
      if (!startup_wait::start_main_window(start.c_str()) || !startup_wait::wait_for_startup_job()) _exit(102);
      if (g_work_grid.state == WORK_NONE) _exit(103);
      unsigned long long pages = 0;
      FILE* statm = std::fopen("/proc/self/statm", "r");
      if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(104);
      std::fclose(statm);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + room);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(105);
      clear_message_box_log();
      deliver_dropped_files(g_main_window, {dir_ + "/" + dropped}, Point{200, 200});
      startup_wait::pump();
      FILE* f = std::fopen("child.txt", "w");
      report_drop(f);
      std::fclose(f);
      std::fflush(nullptr);
      _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "the child did not end";
    if (WEXITSTATUS(status) != 0) return "the start failed: " + std::to_string(WEXITSTATUS(status));
    return read_file(at("child.txt"));
  }

  std::string ini_;
};

void report_layers(FILE* f) {
  std::fprintf(f, "%d %d\n", g_settings.dmf_data.backup_enabled ? 1 : 0, g_settings.dmf_data.nc_search_enabled ? 1 : 0);
}

// The gate keeps a quarter of the memory there is for the rest of the
// program, but never less than 64 MiB: on a small machine the floor decides
// (of 128 MiB a work may take 64), on a large one the quarter (of 512 MiB a
// work may take 384). A block just inside either figure is made and saved; one
// beyond it is refused before anything is allocated, and the user's file
// stays.
TEST_F(BlindSpotsTest, TheMemoryGateKeepsItsFloorOnSmallMachinesAndItsQuarterOnLargeOnes) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O small.dmf", report_layers), 0);
  int backup = 0, lines = 0;
  ASSERT_EQ(std::sscanf(read_file(at("child.txt")).c_str(), "%d %d", &backup, &lines), 2);
  const double per_cell = 9 + 5 * backup + 4 * lines;  // the buffers of one cell
  // The box of a square block at a pitch of 0.01 whose buffers take `bytes`.
  auto box = [&](double bytes) {
    const std::string side = std::to_string(std::sqrt(bytes / per_cell) / 100.0);
    return "-P(0.01,1) -D(" + side + "," + side + ",5,0,0,0) -O out.dmf";
  };
  constexpr double MiB = 1 << 20;
  struct Case {
    uint64_t memory;  // the address space the job may take
    double work;      // the bytes of the block's buffers
    bool made;
  } cases[] = {
      {uint64_t{128} << 20, 48 * MiB, true},    // within 128 - 64
      {uint64_t{128} << 20, 80 * MiB, false},   // within three quarters, beyond 128 - 64
      {uint64_t{512} << 20, 352 * MiB, true},   // within three quarters
      {uint64_t{512} << 20, 416 * MiB, false},  // within 512 - 64, beyond three quarters
  };
  write_file(at("out.dmf"), "a work of the user's\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(box(c.work) + " in " + std::to_string(c.memory >> 20) + " MiB");
    const std::string before = read_file(at("out.dmf"));
    const int code = run(box(c.work), nullptr, c.memory);
    if (c.made) {
      EXPECT_EQ(code, 0) << log();
      EXPECT_EQ(read_file(at("out.dmf")).substr(0, 6), "VOXMIL");
      write_file(at("out.dmf"), "a work of the user's\n");
    } else {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_TRUE(has_line(log(), "Work Size - Memory over! Try again!"));
      EXPECT_EQ(read_file(at("out.dmf")), before);
    }
  }
}

// A run-and-quit job that shows its result (-X5, with the fast cutter too)
// ends as one without a window (-X6) does when a SYNC or MAPFILE partner
// never answers: the run
// stops at its first block, the job ends with its own code, one line says
// why in the log and on standard error, and nothing is saved.
TEST_F(BlindSpotsTest, ARunAndQuitJobWhosePartnerNeverAnswersEndsWithNothingSaved) {
  // Shared memory of its own: no other program on the machine answers for a partner.
  const std::string share = "VXBLIND" + std::to_string(getpid());
  const std::string mapfile = "MAPFILE: 相手プログラムが応答しないため加工を中止しました";
  const std::string sync = "SYNC: 他のインスタンスが到着しないため加工を中止しました";
  struct Case {
    const char* mode;
    std::vector<std::pair<const char*, const char*>> ini;
    std::string said;
  } cases[] = {
      {"-X5", {{"SYNC MODE", "MAPFILE"}, {"Sync/SHARE NAME", share.c_str()}}, mapfile},
      {"-X5", {{"SYNC MODE", "SYNC"}, {"SYNC TOTAL", "2"}, {"Sync/SHARE NAME", share.c_str()}}, sync},
      {"-X5f", {{"SYNC MODE", "SYNC"}, {"SYNC TOTAL", "2"}, {"Sync/SHARE NAME", share.c_str()}}, sync},
  };
  for (const Case& c : cases) {
    const std::string line = std::string(c.mode) + " -D(150,100,0,-50,-50,-20) -O out.dmf -W out.png nc/default_mill.nc";
    SCOPED_TRACE(line + " with " + c.ini.front().second);
    write_file(at("voxmil.ini"), ini_);
    for (const auto& [key, value] : c.ini) set_ini_value(at("voxmil.ini"), key, value);
    EXPECT_EQ(run(line), BATCH_EXIT_RUN);
    EXPECT_TRUE(has_line(log(), "nc/default_mill\\.nc\\(0\\) - " + c.said)) << log();
    EXPECT_NE(err().find("voxmil: nc/default_mill.nc(0) - " + c.said + "\n"), std::string::npos) << err();
    EXPECT_FALSE(exists(at("out.dmf")));
    EXPECT_FALSE(exists(at("out.png")));
  }
}

// A work dropped on the window over a large one may use what the large one
// gives back: started with a block of 3001 x 3001 cells, under an address
// space that leaves room only for what the dropped work adds (and the share
// the gate keeps for the rest of the program), a slightly larger block
// loads from its file as it would on an empty program.
TEST_F(BlindSpotsTest, AWorkDroppedOverALargeOneCountsTheMemoryTheOldOneFrees) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory back: the old work's space is not given back";
#endif
  ASSERT_EQ(run("-P(1,1) -D(3000,3000,5,0,0,0) -O large.dmf", report_layers), 0);
  int backup = 0, lines = 0;
  ASSERT_EQ(std::sscanf(read_file(at("child.txt")).c_str(), "%d %d", &backup, &lines), 2);
  const uint64_t per_cell = 9 + 5 * backup + 4 * lines;
  ASSERT_EQ(run("-P(1,1) -D(3100,3000,5,0,0,0) -O larger.dmf"), 0);
  // A mesh of the same extent: two facets at the top, the lattice at the pitch.
  write_file(at("larger.stl"),
             "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 5\nvertex 3100 0 5\nvertex 3100 3000 5\n"
             "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 0 0 5\nvertex 3100 3000 5\nvertex 0 3000 5\n"
             "endloop\nendfacet\nendsolid t\n");
  const uint64_t grown = per_cell * 100 * 3001;

  for (const char* dropped : {"larger.dmf", "larger.stl"}) {
    SCOPED_TRACE(dropped);
    EXPECT_EQ(drop_on_window("large.dmf", dropped, grown + (uint64_t{128} << 20)), "3101 3001\n");
  }
}

// A mesh too large for the memory there is, dropped on a window with a
// work, is refused before anything is freed: the box says so and the work
// in the window stays as it was.
TEST_F(BlindSpotsTest, AMeshTooLargeForMemoryDroppedOnTheWindowLeavesTheWorkAsItWas) {
  write_file(at("wide.stl"),
             "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 5\nvertex 6000 0 5\nvertex 6000 6000 5\n"
             "endloop\nendfacet\nendsolid t\n");
  EXPECT_EQ(drop_on_window("-P(1,1) -D(20,10,5,0,0,0)", "wide.stl", uint64_t{256} << 20),
            "21 11 [Memory over! Try again!]\n");
}

// The other instances of a SYNC group, played from outside the job: it waits
// for the job's slot (0) to arrive at a block and then does what `act` does
// to the control byte and the other slots (the control byte first, so that
// the job meets it at that block). Set up before the job's process is made,
// in a process of its own (see forked_job::Partner) that only reads and
// writes the mapped bytes.
class SyncPartner {
 public:
  using Act = void (*)(volatile uint8_t* block);
  SyncPartner(const std::string& name, Act act) {
    if (!shared_memory_create_or_join(shm_, name.c_str(), SYNC_BLOCK_BYTES)) return;
    volatile uint8_t* b = static_cast<uint8_t*>(shm_.data);
    partner_.emplace([b, act](const std::atomic<bool>& quit) {
      while (!quit.load()) {
        if (b[0] == SYNC_SLOT_ARRIVED) {
          act(b);
          return;
        }
        sched_yield();
      }
    });
  }
  ~SyncPartner() {
    partner_.reset();
    shared_memory_close(shm_);
  }
  bool ok() const { return partner_ && partner_->ok(); }

 private:
  SharedMemory shm_;
  std::optional<forked_job::Partner> partner_;
};

// A run-and-quit job one of two SYNC instances, the other held by an outside
// party: a hold nobody releases and a stop by the other instance end the
// job with the run's code, a line that says which, and nothing saved; a
// partner that arrives, passes and leaves lets it run to the end and save.
TEST_F(BlindSpotsTest, ARunAndQuitJobHeldOrStoppedByItsSyncPartnerSaysSoAndSavesNothing) {
  const std::string share = "VXBLINDH" + std::to_string(getpid());
  struct Case {
    const char* what;
    const char* total;  // SYNC TOTAL
    SyncPartner::Act act;
    int code;
    const char* said;  // empty: the run goes on to its end
  } cases[] = {
      {"a hold nobody releases", "2",
       [](volatile uint8_t* b) {
         b[2] = SYNC_CONTROL_HOLD;
         b[1] = SYNC_SLOT_PASSED;
       },
       BATCH_EXIT_RUN, "SYNC: 一時停止が解除されないため加工を中止しました"},
      {"a stop by the other instance", "2",
       [](volatile uint8_t* b) {
         b[2] = SYNC_CONTROL_STOP;
         b[1] = SYNC_SLOT_ARRIVED;
       },
       BATCH_EXIT_RUN, "SYNC: 他のインスタンスが加工を中止しました"},
      {"a partner that leaves", "2", [](volatile uint8_t* b) { b[1] = SYNC_SLOT_ABSENT; }, 0, ""},
      // Eight slots: the control byte is the ninth byte of the block.
      {"a stop by an outside party of eight instances, seven gone", "8",
       [](volatile uint8_t* b) {
         b[8] = SYNC_CONTROL_STOP;
         for (int i = 1; i < 8; ++i) b[i] = SYNC_SLOT_ABSENT;
       },
       BATCH_EXIT_RUN, "SYNC: 他のインスタンスが加工を中止しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(at("voxmil.ini"), ini_);
    set_ini_value(at("voxmil.ini"), "SYNC MODE", "SYNC");
    set_ini_value(at("voxmil.ini"), "SYNC TOTAL", c.total);
    set_ini_value(at("voxmil.ini"), "SYNC NO", "1");
    set_ini_value(at("voxmil.ini"), "Sync/SHARE NAME", share);
    std::remove(at("out.dmf").c_str());
    SyncPartner partner(share, c.act);
    ASSERT_TRUE(partner.ok());
    EXPECT_EQ(run("-X6 -D(150,100,0,-50,-50,-20) -O out.dmf nc/default_mill.nc"), c.code);
    if (*c.said) {
      EXPECT_TRUE(has_line(log(), "nc/default_mill\\.nc\\(0\\) - " + std::string(c.said)));
      EXPECT_NE(err().find("voxmil: nc/default_mill.nc(0) - " + std::string(c.said) + "\n"), std::string::npos)
          << err();
      EXPECT_FALSE(exists(at("out.dmf")));
    } else {
      EXPECT_EQ(read_file(at("out.dmf")).substr(0, 6), "VOXMIL") << log();
    }
  }
}

// A start sweeps the temporaries of writers that are gone once they have
// been left alone ten minutes: one changed nine minutes ago may still be a
// save of another machine on a shared folder and stays; one of eleven goes.
TEST_F(BlindSpotsTest, AStartSweepsADeadWritersTemporaryAfterTenQuietMinutes) {
  // Writers whose process ids are beyond any the kernel gives.
  struct Case {
    const char* name;
    int minutes;  // since it last changed
    bool stays;
  } cases[] = {
      {".nine.dmf.~2147483000-0-0.tmp", 9, true},
      {".eleven.dmf.~2147483000-0-0.tmp", 11, false},
  };
  for (const Case& c : cases) {
    write_file(at(c.name), "half a work");
    ASSERT_TRUE(file_probes::make_old(at(c.name), c.minutes * 60));
  }
  EXPECT_EQ(run("-X6 -D(10,10,5,0,0,0) nc/default_mill.nc"), 0);
  for (const Case& c : cases) EXPECT_EQ(exists(at(c.name)), c.stays) << c.name;
}

// The tool-length report is a CP932 file: a tool named in a UTF-8 table
// with a character CP932 has no code for shows one "?" for that character,
// whatever its length in UTF-8, and the rest of its name as it stands.
TEST_F(BlindSpotsTest, TheLengthReportNamesAToolWithOneMarkPerCharacterItCannotHold) {
  write_file(at("cut.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nT1 M06\nG01 Z-1. F300.\nX10. Y5.\nX15.\nM30\n%\n");
  set_ini_value(at("voxmil.ini"), "ARBOR CHECK", "OUTPUT");
  const std::string table = read_file(at("atc.ttl"));
  struct Case {
    const char* name;  // of tool 1, UTF-8
    const char* shown;
  } cases[] = {
      {"FLAT \u230010", "T01:FLAT ?10:"},           // three bytes
      {"FLAT D10 \U0001F527", "T01:FLAT D10 ?:"},   // four bytes
      {"\u00C5\u00C5 D10", "T01:?? D10:"},           // two characters of two bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string t = table;
    const std::string old_name = "\"FLAT D10\"";
    ASSERT_NE(t.find(old_name), std::string::npos);
    t.replace(t.find(old_name), old_name.size(), "\"" + std::string(c.name) + "\"");
    write_file(at("atc.ttl"), t);
    std::remove(at("突出し長.txt").c_str());
    ASSERT_EQ(run("-X6 -D(20,10,5,0,0,0) cut.nc"), 0) << log();
    const std::string report = read_file(at("突出し長.txt"));
    EXPECT_NE(report.find(std::string("\n") + c.shown), std::string::npos) << report;
  }
}

// A MAPFILE partner of a run-and-quit job, played from outside it: before
// each block the job publishes the block's NC line and where the control
// point stands, and waits until the partner clears the state; at the end it
// sets the state to 2. The partner notes what it was shown.
TEST_F(BlindSpotsTest, AMapfilePartnerIsShownEachBlocksLineAndPositionAndTheEnd) {
  const std::string share = "VXBLINDM" + std::to_string(getpid());
  write_file(at("cut.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nT1 M06\nG01 Z-1. F300.\nX10. Y5.\nX15.\nM30\n%\n");
  set_ini_value(at("voxmil.ini"), "SYNC MODE", "MAPFILE");
  set_ini_value(at("voxmil.ini"), "Sync/SHARE NAME", share);
  SharedMemory record;
  ASSERT_TRUE(shared_memory_create_or_join(record, share.c_str(), MAPFILE_RECORD_BYTES));
  struct Shown {
    int32_t line;
    double point[3];
  };
  constexpr int kMost = 64;
  // What the partner was shown, handed back through memory both see.
  struct Seen {
    std::atomic<int> count{0}, end_state{-1};
    Shown shown[kMost];
  };
  forked_job::SharedArea<Seen> seen_by_partner;
  ASSERT_TRUE(seen_by_partner.ok());
  Seen* const out = &*seen_by_partner;
  // A process of its own that only reads and writes the mapped bytes.
  auto* const rec = static_cast<uint8_t*>(record.data);
  forked_job::Partner partner([rec, out](const std::atomic<bool>& quit) {
    while (!quit.load()) {
      const int32_t state = __atomic_load_n(reinterpret_cast<int32_t*>(rec), __ATOMIC_ACQUIRE);
      if (state == 2) {
        out->end_state = 2;
        return;
      }
      if (state == 1) {
        const int n = out->count.load();
        if (n < kMost) {
          std::memcpy(&out->shown[n].line, rec + 4, 4);
          std::memcpy(out->shown[n].point, rec + 8, 24);
          out->count = n + 1;
        }
        __atomic_store_n(reinterpret_cast<int32_t*>(rec), 0, __ATOMIC_RELEASE);
      }
      sched_yield();
    }
  });
  ASSERT_TRUE(partner.ok());
  const int code = run("-X6 -D(20,10,5,0,0,0) -O out.dmf cut.nc");
  partner.stop();
  shared_memory_close(record);
  const Shown* const shown = out->shown;
  EXPECT_EQ(code, 0) << log();
  EXPECT_EQ(read_file(at("out.dmf")).substr(0, 6), "VOXMIL");
  EXPECT_EQ(out->end_state.load(), 2);
  std::string seen;
  for (int i = 0; i < out->count.load(); ++i) {
    char text[96];
    std::snprintf(text, sizeof text, "%d (%g, %g, %g)\n", shown[i].line, shown[i].point[0], shown[i].point[1],
                  shown[i].point[2]);
    seen += text;
  }
  // The line just read, where the block leaves the control point; the block
  // box's top is where the run starts.
  EXPECT_EQ(seen,
            "0 (0, 0, 5)\n1 (0, 0, 5)\n2 (0, 0, 5)\n3 (0, 0, 5)\n4 (0, 0, -1)\n5 (10, 5, -1)\n6 (15, 5, -1)\n"
            "7 (15, 5, -1)\n");
}

void report_boxes(FILE* f) {
  for (const MessageBoxRecord& box : message_box_log()) std::fprintf(f, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
}

// A run-and-quit job shown in its window (-X5) stops where one without a
// window (-X6) does: a work file that is refused or missing, or a program
// whose check run raises an alarm, is told and ends the job with its code;
// no block is made from the program in the work's place, nothing is run
// and nothing saved.
TEST_F(BlindSpotsTest, AShownRunAndQuitJobStopsAtARefusedWorkOrAProgramAlarm) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O good.dmf"), 0);
  write_file(at("trunc.dmf"), read_file(at("good.dmf")).substr(0, 100));
  write_file(at("bad_arc.nc"), "%\nG90 G17 G00 X0 Y0 Z5.\nG01 Z-1. F300.\nG02 X50. Y0 I5. J0\nM30\n%\n");
  struct Case {
    const char* rest;  // the job after -X5 and -X6
    int code;
    const char* told;
  } cases[] = {
      {"-D trunc.dmf -O out.dmf nc/default_mill.nc", BATCH_EXIT_WORK_LOAD, "trunc.dmf"},
      {"-D missing.dmf -O out.dmf nc/default_mill.nc", BATCH_EXIT_WORK_LOAD, "missing.dmf"},
      {"-C nc/default_mill.ctl -O out.dmf bad_arc.nc", BATCH_EXIT_NC, "G02/G03 IJK Error"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-X5 ", "-X6 "}) {
      const std::string line = mode + std::string(c.rest);
      SCOPED_TRACE(line);
      EXPECT_EQ(run(line, report_boxes), c.code);
      EXPECT_FALSE(exists(at("out.dmf")));
      // Said in a box of the window or in the log.
      const std::string said = read_file(at("child.txt")) + log();
      EXPECT_NE(said.find(c.told), std::string::npos) << said;
    }
  }
  // A program that is not there: the job ends at once; nobody is there to
  // answer a box, so the log says it.
  EXPECT_EQ(run("-X5 -D(20,10,5,0,0,0) -O out.dmf nope.nc", report_boxes), BATCH_EXIT_NC);
  EXPECT_TRUE(has_line(log(), "nope\\.nc - NCデータが存在しません"));
  EXPECT_EQ(read_file(at("child.txt")), "");
  EXPECT_FALSE(exists(at("out.dmf")));
}

}  // namespace
