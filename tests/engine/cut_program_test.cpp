// The cut_program driver end to end on sample programs: tables, interpreter,
// engine and work file together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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

// The steps the driver counts as cut, and of them those cut in queues.
std::pair<long, long> cut_steps(const std::string& out) {
  long cut = -1, queued = -1;
  const size_t at = out.find(" steps (");
  if (at != std::string::npos) std::sscanf(out.c_str() + at, " steps (%ld cut, %ld of them in queues", &cut, &queued);
  return {cut, queued};
}

// The line of alarms the driver prints (empty without alarms).
std::string alarm_line(const std::string& out) {
  size_t at = out.find("alarm steps");
  if (at == std::string::npos) return "";
  size_t start = out.rfind('\n', at);
  size_t end = out.find('\n', at);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

void line(std::string& s, const char* fmt, double a = 0, double b = 0, double c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  s += buf;
}

const char* kHead = "%\nO1\nG90 G17 G40 G49 G80\n";

// Tool 1 (flat D10) over the whole 100 x 100 face, 2 deep, rows 5 apart.
std::string pocket_program() {
  std::string s = std::string(kHead) + "T1 M06\nS8000 M03\nG00 X0. Y0. Z10.\nG01 Z-2. F300.\n";
  for (int y = 0; y <= 100; y += 5) {
    if (y > 0) line(s, "Y%.1f\n", y);
    line(s, (y / 5) % 2 ? "X0. F1200.\n" : "X100. F1200.\n");
  }
  return s + "G00 Z10.\nM30\n%\n";
}

// Tool 1 in one straight slot from (20, 50) to (80, 50), 2 deep.
std::string slot_program() {
  return std::string(kHead) +
         "T1 M06\nS8000 M03\nG00 X20. Y50. Z10.\nG01 Z-2. F300.\nX80. F1200.\nG00 Z10.\nM30\n%\n";
}

// Tool 2 (R3 ball) on z = 2 sin(x/10) cos(y/10) over 30 x 30.
std::string surface_program() {
  std::string s = std::string(kHead) + "T2 M06\nS8000 M03\nG00 X0. Y0. Z10.\nG01 Z0. F300.\n";
  for (int row = 0; row <= 30; ++row)
    for (int k = 0; k <= 60; ++k) {
      const double x = row % 2 ? 30.0 - 0.5 * k : 0.5 * k;
      line(s, "X%.4f Y%.4f Z%.4f F2000.\n", x, row, 2.0 * std::sin(x / 10.0) * std::cos(row / 10.0));
    }
  return s + "G00 Z10.\nM30\n%\n";
}

// Tool 2 along arcs in the three planes.
std::string arcs_program() {
  std::string s = std::string(kHead) + "T2 M06\nS8000 M03\n";
  for (int row = 0; row < 6; ++row) {
    line(s, "G17 G00 X0. Y%.1f Z3.\n", 2.0 + 2.0 * row);
    for (int k = 0; k < 4; ++k) line(s, "G18 G03 X%.1f Z3. I5. K0. F1500.\n", 10.0 * (k + 1));
    s += "G00 Z10.\n";
  }
  for (int col = 0; col < 4; ++col) {
    line(s, "G17 G00 X%.1f Y20. Z3.\n", 2.0 + 4.0 * col);
    for (int k = 0; k < 2; ++k) line(s, "G19 G02 Y%.1f Z3. J5. K0. F1500.\n", 20.0 + 10.0 * (k + 1));
    s += "G00 Z10.\n";
  }
  s += "G17 G00 X32. Y30. Z10.\n";
  for (int r = 2; r <= 8; ++r) {
    line(s, "G01 X%.1f Y30. Z%.2f F1500.\n", 30.0 + r, -0.1 * (r - 2));
    line(s, "G02 X%.1f Y30. I%.1f J0.\n", 30.0 + r, -static_cast<double>(r));
  }
  return s + "G00 Z10.\nM30\n%\n";
}

bool write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fputs(text.c_str(), f);
  return std::fclose(f) == 0;
}

std::string cut_command(const std::string& dir, const std::string& program, const char* box, const char* pitch,
                        const std::string& bands, const std::string& dmf) {
  const std::string samples = VOXMIL_SAMPLES;
  return "cd " + dir + " && " + std::string(VOXMIL_BINARY_DIR) + "/tests/cut_program --ctl " + samples +
         "/nc/default_mill.ctl --mtl " + samples + "/pemba.mtl --ttl " + samples + "/atc.ttl --box " + box +
         " --pitch " + pitch + " --step " + pitch + " --bands " + bands + " --dmf " + dmf + " " + program;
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

TEST(CutProgramTest, VolumeOfAProgramIsItsExactVolumeWithinTheGridsError) {
  char tmpl[] = "/tmp/voxmil_cut_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  constexpr double kPi = 3.14159265358979323846;
  struct Case {
    const char* name;
    std::string text;
    double exact, tolerance;
  } cases[] = {
      // The tool reaches past every edge of the face: every node ends at
      // -2, the weights of the edge nodes add up to the face's area.
      {"pocket", pocket_program(), 100.0 * 100.0 * 2.0, 1e-3},
      // A stadium of 60 x 10 with two half discs of radius 5, 2 deep; a node
      // stands for a pitch-wide cell, so the outline is off by at most half
      // a pitch (0.5 mm) times the depth along its length.
      {"slot", slot_program(), 2.0 * (60.0 * 10.0 + kPi * 25.0), 0.5 * (120.0 + 2 * kPi * 5) * 0.5 * 2.0},
  };
  for (const Case& c : cases) {
    const std::string program = dir + "/" + c.name + ".nc";
    ASSERT_TRUE(write_file(program, c.text));
    CommandRun r = run(cut_command(dir, program, "0,0,-10,100,100,0", "0.5", "0", dir + "/" + c.name + ".dmf"));
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
    EXPECT_NEAR(removed_volume(r.out), c.exact, c.tolerance) << c.name << "\n" << r.out;
  }
  std::system(("rm -rf " + dir).c_str());
}

TEST(CutProgramTest, WorkloadsLeaveTheSameWorkOnEveryBandCount) {
  char tmpl[] = "/tmp/voxmil_cut_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  struct Case {
    const char* name;
    std::string text;
    const char* box;
  } cases[] = {
      {"pocket", pocket_program(), "0,0,-10,100,100,0"},
      {"surface", surface_program(), "0,0,-10,30,30,3"},
      {"arcs", arcs_program(), "0,0,-10,50,45,3"},
  };
  for (const Case& c : cases) {
    const std::string program = dir + "/" + c.name + ".nc";
    ASSERT_TRUE(write_file(program, c.text));
    std::string alarms0;
    double volume0 = 0.0;
    std::pair<long, long> cut0;
    for (const char* bands : {"0", "1", "2", "3", "8", "16"}) {
      const std::string dmf = dir + "/" + c.name + bands + ".dmf";
      CommandRun r = run(cut_command(dir, program, c.box, "0.25", bands, dmf));
      ASSERT_EQ(r.status, 0) << c.name << " " << bands << "\n" << r.out;
      if (std::string(bands) == "0") {
        alarms0 = alarm_line(r.out);
        volume0 = removed_volume(r.out);
        EXPECT_GT(volume0, 0.0) << c.name;
        // Result-mode steps are cut in queues, and the queues count the
        // steps that lowered a cell.
        cut0 = cut_steps(r.out);
        EXPECT_GT(cut0.second, 0) << c.name << "\n" << r.out;
        EXPECT_LE(cut0.second, cut0.first) << c.name << "\n" << r.out;
        continue;
      }
      EXPECT_EQ(cut_steps(r.out), cut0) << c.name << " " << bands << "\n" << r.out;
      EXPECT_EQ(alarm_line(r.out), alarms0) << c.name << " " << bands;
      EXPECT_EQ(removed_volume(r.out), volume0) << c.name << " " << bands;
      // Heights, attributes and NC lines byte for byte.
      CommandRun cmp = run("cmp " + dir + "/" + c.name + "0.dmf " + dmf);
      EXPECT_EQ(cmp.status, 0) << c.name << " " << bands << " " << cmp.out;
    }
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
