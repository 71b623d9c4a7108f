// The work file and mesh loaders and the NC program input given what is no
// input file (a device, a FIFO without a writer, a folder, a pipe whose line
// never ends), and work files whose values cannot be cut. Each is refused
// before anything blocks or the work in memory is replaced.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "file_probes.h"
#include "hostile_sources.h"
#include "nc/nc_input.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/program_state.h"
#include "work_fixture.h"
#include "workmodel/dmf_file.h"
#include "workmodel/stl_import.h"

using namespace worktest;

namespace {

class HostileWorkSourcesTest : public WorkTest {
 protected:
  void expect_work_kept() {
    EXPECT_EQ(g_work_grid.nx, 7);
    EXPECT_EQ(g_work_grid.ny, 5);
    EXPECT_EQ(g_work_grid.z[0], 3.0f);
  }
  hostile::EndlessPipe pipe_;
};

TEST_F(HostileWorkSourcesTest, NoRegularFileIsLoaded) {
  TempDir dir;
  struct Reader {
    const char* name;
    const char* suffix;
    std::function<int(const std::string&)> load;  // 1 when it loaded
  } readers[] = {
      {"work file", ".dmf", [](const std::string& p) { return load_dmf_work(p.c_str()); }},
      {"turned work file", ".dmf", [](const std::string& p) { return load_dmf_work_rotary(p.c_str()); }},
      {"mesh", ".stl", [](const std::string& p) { return import_stl_work(nullptr, p.c_str()); }},
      {"NC program", ".nc", [](const std::string& p) {
         const int32_t opened = open_nc_program(p.c_str());
         close_nc_program();
         return opened;
       }},
  };
  for (const Reader& r : readers)
    for (const char* kind : hostile::kKinds) {
      SCOPED_TRACE(std::string(r.name) + " from a " + kind);
      ASSERT_TRUE(make_block(7, 5, 1.0, 3.0));
      const std::string source =
          hostile::make_source(kind, dir.file(std::string(kind) + "-" + r.name + r.suffix), pipe_);
      ASSERT_FALSE(source.empty());
      clear_message_box_log();
      int loaded = -1;
      {
        hostile::Watchdog watchdog(std::string(r.name) + " " + kind);
        loaded = r.load(source);
      }
      EXPECT_EQ(loaded, 0);
      expect_work_kept();
    }
}

// A saved 7 x 5 work, then the bytes of its file with one value changed.
class DmfValuesTest : public HostileWorkSourcesTest {
 protected:
  void SetUp() override {
    HostileWorkSourcesTest::SetUp();
    g_language_english = 1;
  }
  void TearDown() override {
    g_language_english = 0;
    HostileWorkSourcesTest::TearDown();
  }
};

void put_f64(std::string& s, size_t at, double v) { std::memcpy(&s[at], &v, 8); }
void put_f32(std::string& s, size_t at, float v) { std::memcpy(&s[at], &v, 4); }

TEST_F(DmfValuesTest, ValuesThatCannotBeCutAreRefusedAndTheWorkStays) {
  TempDir dir;
  ASSERT_TRUE(make_block(7, 5, 1.0, 3.0));
  g_work_grid.z[8] = 2.0f;  // shaped: every height is in the body
  g_work_grid.state = WORK_SHAPED;
  const std::string path = dir.file("good.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  const std::string good = file_probes::read_file(path);
  const size_t height = DMF_HEADER_SIZE + 4 * 12;  // cell 12, inside the body
  const size_t bottom = good.size() - 4;
  const float inf = std::numeric_limits<float>::infinity();

  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    int why;
  } cases[] = {
      {"pitch 1e-10", [](std::string& s) { put_f64(s, 124, 1e-10), put_f64(s, 132, 1e-10); }, DMF_BAD_VALUES},
      {"second pitch 1e-10", [](std::string& s) { put_f64(s, 132, 1e-10); }, DMF_BAD_VALUES},
      {"pitch just below the least", [](std::string& s) { put_f64(s, 124, 0.99e-4); }, DMF_BAD_VALUES},
      {"pitch at the least", [](std::string& s) { put_f64(s, 124, 1e-4), put_f64(s, 132, 1e-4); }, DMF_OK},
      // The lattice lies within the range of positions (its far corner at
      // most a pitch beyond it).
      {"pitch 1e9", [](std::string& s) { put_f64(s, 124, 1e9), put_f64(s, 132, 1e9); }, DMF_BAD_VALUES},
      {"second pitch 1e9", [](std::string& s) { put_f64(s, 132, 1e9); }, DMF_BAD_VALUES},
      {"origin 1e30", [](std::string& s) { put_f64(s, 88, 1e30); }, DMF_BAD_VALUES},
      {"origin Y -1e30", [](std::string& s) { put_f64(s, 96, -1e30); }, DMF_BAD_VALUES},
      {"far corner a pitch beyond", [](std::string& s) { put_f64(s, 88, 99999.0 - 6 + 1); }, DMF_OK},
      {"far corner beyond that", [](std::string& s) { put_f64(s, 88, 99999.0 - 6 + 1.5); }, DMF_BAD_VALUES},
      {"provisional bottom 1e30", [](std::string& s) { put_f64(s, 104, 1e30); }, DMF_BAD_VALUES},
      {"NaN height", [&](std::string& s) { put_f32(s, height, std::nanf("")); }, DMF_BAD_VALUES},
      {"inf height", [&](std::string& s) { put_f32(s, height, inf); }, DMF_BAD_VALUES},
      {"-inf height", [&](std::string& s) { put_f32(s, height, -inf); }, DMF_BAD_VALUES},
      {"1e38 height", [&](std::string& s) { put_f32(s, height, 1e38f); }, DMF_BAD_VALUES},
      {"height beyond the range", [&](std::string& s) { put_f32(s, height, -100000.0f); }, DMF_BAD_VALUES},
      {"last height NaN", [&](std::string& s) { put_f32(s, DMF_HEADER_SIZE + 4 * 34, std::nanf("")); },
       DMF_BAD_VALUES},
      {"height at the range", [&](std::string& s) { put_f32(s, height, 99999.0f); }, DMF_OK},
      {"bottom 1e38", [&](std::string& s) { put_f32(s, bottom, 1e38f); }, DMF_BAD_VALUES},
  };
  // The compressed file holds the same image: it is refused as the plain one.
  for (const bool packed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (packed ? " (compressed)" : ""));
      ASSERT_TRUE(make_block(7, 5, 1.0, 3.0));
      std::string bytes = good;
      c.change(bytes);
      const std::string changed = dir.file(packed ? "changed.dmfz" : "changed.dmf");
      if (packed) {
        std::string image = bytes;
        ASSERT_EQ(codec_compress_buffer(image.data(), image.size(), bytes), CODEC_OK);
      }
      file_probes::write_file(changed, bytes);
      clear_message_box_log();
      int why = -1;
      EXPECT_EQ(load_dmf_work(changed.c_str(), &why), c.why == DMF_OK ? 1 : 0);
      EXPECT_EQ(why, c.why);
      if (c.why != DMF_OK) {
        expect_work_kept();
        ASSERT_EQ(message_box_log().size(), 1u);
        EXPECT_NE(message_box_log()[0].text.find("out of range"), std::string::npos) << message_box_log()[0].text;
      }
    }
  }
}

// Integer heights: a count whose height lies beyond the range is refused
// as a float height would be.
TEST_F(DmfValuesTest, IntegerHeightsBeyondTheRangeAreRefused) {
  TempDir dir;
  ASSERT_TRUE(make_block(7, 5, 1.0, 3.0));
  g_work_grid.state = WORK_SHAPED;
  g_settings.dmf_data.value_type_int = 1;
  const std::string path = dir.file("int.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  std::string bytes = file_probes::read_file(path);
  const int32_t count = 200000000;  // 200000 mm at the unit of 0.001
  std::memcpy(&bytes[DMF_HEADER_SIZE + 4 * 3], &count, 4);
  file_probes::write_file(path, bytes);
  int why = -1;
  EXPECT_EQ(load_dmf_work(path.c_str(), &why), 0);
  EXPECT_EQ(why, DMF_BAD_VALUES);
  expect_work_kept();
}

// The memory gate counts what the process can still be given: under an
// address-space limit a file whose lattice would need more than is left is
// refused before anything is freed, so the work in memory stays (an
// allocation that fails instead would free every buffer of it).
TEST_F(HostileWorkSourcesTest, ALatticeBeyondTheAddressSpaceLeftIsRefusedAndTheWorkStays) {
  TempDir dir;
  ASSERT_TRUE(make_block(7, 5, 1.0, 3.0));
  const std::string path = dir.file("announced.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);  // a uniform block: one height for all cells
  std::string bytes = file_probes::read_file(path);
  const int32_t side = 4500;  // 20 million cells
  std::memcpy(&bytes[112], &side, 4);
  std::memcpy(&bytes[116], &side, 4);
  file_probes::write_file(path, bytes);
  // The buffers of the announced lattice (heights, attributes, backup, NC lines).
  const rlim_t needed = static_cast<rlim_t>(9 + 5 + 4) * side * side;

  const std::string packed = dir.file("announced.dmfz");
  file_probes::write_file(packed, std::string(1, '\x0A'));
  ASSERT_EQ(truncate(packed.c_str(), static_cast<off_t>(needed)), 0);  // sparse: no disk used

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(90);
    std::fclose(statm);
    struct rlimit limit;
    // Short of the lattice by 64 MiB beyond what is in use now.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + needed - (rlim_t{64} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(91);
    clear_message_box_log();
    int why = -1;
    if (load_dmf_work(path.c_str(), &why) != 0 || why != DMF_TOO_LARGE) _exit(1);
    if (g_work_grid.nx != 7 || g_work_grid.ny != 5 || !g_work_grid.z || g_work_grid.z[0] != 3.0f) _exit(2);
    if (message_box_log().size() != 1 || message_box_log()[0].text != "Memory over! Try again!") _exit(3);
    // A compressed file as large is not read into memory to find that out.
    if (load_dmf_work(packed.c_str(), &why) != 0 || why != DMF_TOO_LARGE) _exit(4);
    if (g_work_grid.nx != 7 || g_work_grid.z[0] != 3.0f) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 not refused as too large, 2 the work was lost, 3 not the memory message, 4 the compressed file not refused";
}

// A work that replaces the one in memory may use what the old one gives
// back: under an address-space limit that leaves room only for the
// difference, a slightly larger lattice still loads over a large one.
TEST_F(HostileWorkSourcesTest, AWorkReplacingALargeOneCountsTheMemoryTheOldOneFrees) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory back: the old work's space is not given back";
#endif
  TempDir dir;
  const int32_t side = 3000;  // 9 million cells
  ASSERT_TRUE(make_block(side + 100, side, 1.0, 3.0));
  const std::string path = dir.file("larger.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);  // a uniform block: a small file
  ASSERT_TRUE(make_block(7, 5, 1.0, 3.0));
  const rlim_t grown = static_cast<rlim_t>(9 + 5 + 4) * 100 * side;

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!make_block(side, side, 1.0, 3.0)) _exit(90);
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(91);
    std::fclose(statm);
    struct rlimit limit;
    // What the larger lattice adds and 128 MiB to spare (the gate keeps a
    // quarter of what there is for the rest of the program), still short of
    // all of it: without the old work's share the larger one is refused.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + grown + (rlim_t{128} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(92);
    clear_message_box_log();
    int why = -1;
    if (load_dmf_work(path.c_str(), &why) != 1) _exit(why == DMF_TOO_LARGE ? 1 : 2);
    if (g_work_grid.nx != side + 100 || g_work_grid.ny != side || g_work_grid.z[g_work_grid.cell_count - 1] != 3.0f)
      _exit(3);
    _exit(message_box_log().empty() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1 refused as too large, 2 refused otherwise, 3 not the larger work, 4 a message, 9x the set-up failed";
}

}  // namespace
