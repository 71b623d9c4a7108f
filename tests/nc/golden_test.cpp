// Golden motion lists: the nc_motions driver over every NC program of
// samples/nc, compared with tests/nc/golden/NAME.txt. A program NAME.nc runs
// with the tables NAME.ctl, NAME.mtl and NAME.ttl beside it when they exist.
// With NC_GOLDEN_UPDATE=1 in the environment the lists are written instead.
#include <dirent.h>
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

std::vector<std::string> sample_programs() {
  std::vector<std::string> out;
  DIR* d = opendir(kSamples.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".nc") == 0) out.push_back(n.substr(0, n.size() - 3));
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Runs the driver with an argument vector (no shell) and returns its output.
std::string run_driver(const std::string& name, int& status) {
  std::vector<std::string> args = {kDriver};
  for (const char* ext : {"ctl", "mtl", "ttl"}) {
    std::string table = kSamples + name + "." + ext;
    if (exists(table)) {
      args.push_back(std::string("--") + ext);
      args.push_back(table);
    }
  }
  args.push_back(kSamples + name + ".nc");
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
  for (const std::string& name : names) {
    int status = 0;
    std::string got = run_driver(name, status);
    EXPECT_EQ(status, 0) << name;
    bool ended = (got.size() >= 4 && got.compare(got.size() - 4, 4, "END\n") == 0) ||
                 got.find("\nALARM ") != std::string::npos || got.rfind("ALARM ", 0) == 0;
    EXPECT_TRUE(ended) << name << " has no end line";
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
