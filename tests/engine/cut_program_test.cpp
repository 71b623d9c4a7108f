// The cut_program driver end to end on sample programs: tables, interpreter,
// engine and work file together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/c_locale.h"

namespace {

struct CommandRun {
  int status = -1;
  std::string out;
};

CommandRun run(const std::string& command) {
  CommandRun r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int s = pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

double removed_volume(const std::string& out) {
  size_t at = out.find("removed ");
  return at == std::string::npos ? -1.0 : c_atof(out.c_str() + at + 8);
}

TEST(CutProgramTest, SampleProgramsCutAndWriteTheirWork) {
  const std::string driver = std::string(VOXMIL_BINARY_DIR) + "/tests/cut_program";
  const std::string samples = VOXMIL_SAMPLES;
  char tmpl[] = "/tmp/voxmil_cut_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  struct Case {
    const char* program;
    const char* ctl;
  } cases[] = {{"siemens_contour", "siemens_contour"}, {"default_named_call", "default_named_call"},
               {"heidenhain_iso", "heidenhain_iso"}};
  for (const Case& c : cases) {
    for (const char* bands : {"0", "4"}) {
      const std::string dmf = dir + "/" + c.program + bands + ".dmf";
      CommandRun r = run("cd " + dir + " && " + driver + " --ctl " + samples + "/nc/" + c.ctl + ".ctl --mtl " + samples +
                  "/pemba.mtl --ttl " + samples + "/atc.ttl --box -50,-50,-20,150,100,0 --pitch 0.5 --bands " +
                  bands + " --dmf " + dmf + " " + samples + "/nc/" + c.program + ".nc");
      EXPECT_EQ(r.status, 0) << c.program << "\n" << r.out;
      EXPECT_GT(removed_volume(r.out), 0.0) << c.program << "\n" << r.out;
      struct stat st {};
      EXPECT_EQ(stat(dmf.c_str(), &st), 0) << dmf;
      EXPECT_GT(st.st_size, 0) << dmf;
    }
    // The same work whatever the band count.
    CommandRun cmp = run("cmp " + dir + "/" + c.program + "0.dmf " + dir + "/" + c.program + "4.dmf");
    EXPECT_EQ(cmp.status, 0) << c.program << " " << cmp.out;
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
