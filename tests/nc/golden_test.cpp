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
