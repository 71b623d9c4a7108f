// Golden motion lists: the nc_motions driver over every NC program in
// samples/, each run to its end or an alarm and compared with
// tests/nc/golden/NAME.txt. A program NAME.nc runs
// with the tables NAME.ctl, NAME.mtl and NAME.ttl beside it when they exist.
// With NC_GOLDEN_UPDATE=1 in the environment the lists are written instead.
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kSamples = std::string(VOXMIL_SAMPLES) + "/nc/";
const std::string kGolden = std::string(VOXMIL_TEST_DATA) + "/golden/";
const std::string kDriver = std::string(VOXMIL_BINARY_DIR) + "/tests/nc_motions";

bool exists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

std::vector<std::string> g_found;
int collect_nc(const char* path, const struct stat*, int type, struct FTW*) {
  std::string p = path;
  if (type == FTW_F && p.size() > 3 && p.compare(p.size() - 3, 3, ".nc") == 0) g_found.push_back(p);
  return 0;
}

// Every NC program anywhere in samples/, without ".nc", sorted.
std::vector<std::string> sample_programs() {
  g_found.clear();
  nftw(VOXMIL_SAMPLES, collect_nc, 16, FTW_PHYS);
  std::vector<std::string> out;
  for (const std::string& p : g_found) out.push_back(p.substr(0, p.size() - 3));
  std::sort(out.begin(), out.end());
  return out;
}

// The golden list of a program: samples/nc/NAME.nc has NAME.txt, a program
// elsewhere in samples/ its path below samples/ with '_' for '/'.
std::string golden_name(const std::string& base) {
  if (base.compare(0, kSamples.size(), kSamples) == 0) return base.substr(kSamples.size());
  std::string rel = base.substr(std::string(VOXMIL_SAMPLES).size() + 1);
  std::replace(rel.begin(), rel.end(), '/', '_');
  return rel;
}

// Runs the driver with an argument vector (no shell) and returns its output.
// base is the program's path without ".nc"; its tables sit beside it.
std::string run_driver_on(const std::string& base, int& status) {
  std::vector<std::string> args = {kDriver};
  for (const char* ext : {"ctl", "mtl", "ttl"}) {
    std::string table = base + "." + ext;
    if (exists(table)) {
      args.push_back(std::string("--") + ext);
      args.push_back(table);
    }
  }
  args.push_back(base + ".nc");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, kDriver.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  status = -1;
  if (rc == 0) waitpid(pid, &status, 0);
  return out;
}

bool ends_properly(const std::string& out) {
  return (out.size() >= 4 && out.compare(out.size() - 4, 4, "END\n") == 0) ||
         out.find("\nALARM ") != std::string::npos || out.rfind("ALARM ", 0) == 0;
}

std::string read_text(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

TEST(NcGolden, EverySampleProgramMatchesItsList) {
  std::vector<std::string> names = sample_programs();
  ASSERT_FALSE(names.empty());
  // The driver leaves a program's alarm list in its working folder: a folder
  // of the test's own, removed at the end.
  struct WorkingFolder {
    std::string dir, old_dir;
    WorkingFolder() {
      char tmpl[] = "/tmp/nc_golden_XXXXXX";
      char here[4096];
      if (mkdtemp(tmpl) && getcwd(here, sizeof here) && chdir(tmpl) == 0) {
        dir = tmpl;
        old_dir = here;
      }
    }
    ~WorkingFolder() {
      if (dir.empty()) return;
      (void)!chdir(old_dir.c_str());
      std::remove((dir + "/alarm.txt").c_str());
      rmdir(dir.c_str());
    }
  } working_folder;
  ASSERT_FALSE(working_folder.dir.empty());
  bool update = getenv("NC_GOLDEN_UPDATE") && std::string(getenv("NC_GOLDEN_UPDATE")) == "1";
  for (const std::string& base : names) {
    const std::string name = golden_name(base);
    int status = 0;
    std::string got = run_driver_on(base, status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_TRUE(ends_properly(got)) << name << " has no end line";
    std::string golden = kGolden + name + ".txt";
    if (update) {
      FILE* f = fopen(golden.c_str(), "wb");
      ASSERT_NE(f, nullptr) << golden;
      fwrite(got.data(), 1, got.size(), f);
      fclose(f);
      continue;
    }
    ASSERT_TRUE(exists(golden)) << "no golden list for " << name << " (run with NC_GOLDEN_UPDATE=1)";
    EXPECT_EQ(got, read_text(golden)) << name;
  }
}

}  // namespace

namespace {

// The lists above were recorded from the code; where a case matters the
// value worked out by hand stands next to it. Each entry is one motion
// (without the tool move) that the list must hold.
struct Derived {
  const char* program;
  const char* motion;
  const char* how;
};

const Derived kDerived[] = {
    {"default_mill", "10 G03 S(40.0000,0.0000,-1.0000) E(50.0000,10.0000,-1.0000) C(40.0000,10.0000,-1.0000) R(10.0000,10.0000) W1.5708",
     "centre = start (40,0) + I0 J10; from straight below the centre to its right: a quarter turn"},
    {"default_mill", "13 G02 S(0.0000,20.0000,-1.0000) E(0.0000,20.0000,-1.0000) C(0.0000,10.0000,-1.0000) R(10.0000,10.0000) W6.2832",
     "end = start with I0 J-10: a full circle about (0,10)"},
    {"default_mill", "14 G02 S(0.0000,20.0000,-1.0000) E(10.0000,20.0000,-1.0000) C(5.0000,20.0000,-1.0000) R(5.0000,5.0000) W3.1416",
     "G18 arc with I5 K0: centre X5 at the start's Z, a half circle to X10"},
    {"default_mill", "22 G00 S(10.0000,10.0000,10.0000) E(10.0000,10.0000,2.0000)",
     "G81 R2: rapid from the initial level Z10 to the R level"},
    {"default_mill", "22 G01 S(10.0000,10.0000,2.0000) E(10.0000,10.0000,-5.0000)", "G81 Z-5: feed to the bottom"},
    {"default_mill", "22 G00 S(10.0000,10.0000,-5.0000) E(10.0000,10.0000,10.0000)",
     "G81 rapid return to the initial level Z10 (G98 in force)"},
    {"default_radius_comp", "6 G01 S(-5.0000,40.0000,-2.0000) E(-5.0000,45.0000,-2.0000)",
     "outer 90 degree corner at (0,40), D 5 on the left: the offset lines x=-5 and y=45 meet at (-5,45)"},
    {"default_radius_comp", "6 G01 S(-5.0000,45.0000,-2.0000) E(0.0000,45.0000,-2.0000)",
     "then on to the offset start of X30: (0, 40 + 5)"},
    {"default_radius_comp", "7 G02 S(30.0000,45.0000,-2.0000) E(45.0000,30.0000,-2.0000) C(30.0000,30.0000,-2.0000) R(15.0000,15.0000) W1.5708",
     "clockwise arc of radius 10 about (30,30) with the tool on its outside: radius 10 + 5"},
    {"default_radius_comp", "9 G01 S(45.0000,-5.0000,-2.0000) E(40.0000,-5.0000,-2.0000)",
     "corner at (40,0) between -Y and -X: via (45,-5) to the offset start (40,-5)"},
};

}  // namespace

TEST(NcGolden, ListsHoldTheValuesWorkedOutByHand) {
  for (const Derived& d : kDerived) {
    SCOPED_TRACE(d.how);
    const std::string list = read_text(kGolden + d.program + ".txt");
    ASSERT_FALSE(list.empty()) << d.program;
    EXPECT_NE(list.find(std::string("\n") + d.motion + " "), std::string::npos) << d.program << ": " << d.motion;
  }
}
