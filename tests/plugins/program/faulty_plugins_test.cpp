// Modules that fail, in the program's plugins/ folder: the job that relies
// on them ends with the code of the step that failed and says why in the
// batch log, and no good file is replaced.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "program_fixture.h"
#include "app/batch_job.h"
#include "app/batch_log.h"
#include "app/startup.h"
#include "workmodel/dmf_file.h"

namespace {

using file_probes::read_file;

class FaultyPluginsTest : public program_fixture::ProgramTest {
 protected:
  int run(const std::string& line) {
    reset_all();
    reset_batch_log_state();
    std::remove("voxmil.log");
    return win_main(nullptr, line.c_str(), 1);
  }
  // The log's one line after its time stamp, or "" when the log holds no
  // single line.
  static std::string log_line() {
    const std::string log = read_file("voxmil.log");
    std::smatch m;
    static const std::regex entry(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}：([^\r\n]*)\r?\n$)");
    return std::regex_match(log, m, entry) ? m[1].str() : log;
  }
};

// The saver's INIT refused after the command line took its ending: nothing
// can write out.xyz, and the job says so with the save's code.
TEST_F(FaultyPluginsTest, ASaverThatRefusedAtItsStartFailsTheSave) {
  { std::ofstream("out.xyz") << "a good file\n"; }
  EXPECT_EQ(run("-D(20,10,5,0,0,0) -O out.xyz"), BATCH_EXIT_SAVE);
  EXPECT_EQ(log_line(), "out.xyz - Plug-in: この拡張子の保存プラグインは開始を拒否しました。保存しません。");
  EXPECT_EQ(read_file("out.xyz"), "a good file\n");
  EXPECT_FALSE(std::filesystem::exists("out.xyz.DMF"));
}

// Heights no work file holds are refused like a reader refuses them: the
// edit fails, nothing is saved over the good file.
TEST_F(FaultyPluginsTest, AModifierThatReturnsHeightsOutOfRangeIsRefused) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O good.dmf"), 0);
  const std::string good = read_file("good.dmf");
  ASSERT_EQ(good.compare(0, 6, "VOXMIL"), 0);
  struct Case {
    const char* height;
    bool refused;
  } cases[] = {
      {"nan", true}, {"inf", true}, {"-inf", true}, {"1e30", true}, {"-1e30", true}, {"100000", true},
      {"99999", false}, {"-3.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    setenv("FIXTURE_HEIGHT", c.height, 1);
    std::filesystem::copy_file("good.dmf", "out.dmf", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run("-D good.dmf -XVXMOD -O out.dmf"), c.refused ? BATCH_EXIT_EDIT : 0);
    if (c.refused) {
      EXPECT_EQ(log_line(), "good.dmf - Plug-in: プラグインの結果の高さが有限の数でないか範囲外です");
      EXPECT_EQ(read_file("out.dmf"), good);
    } else {
      EXPECT_FALSE(std::filesystem::exists("voxmil.log")) << read_file("voxmil.log");
      EXPECT_NE(read_file("out.dmf"), good);
      // What was saved loads again.
      reset_work_grid();
      EXPECT_EQ(load_dmf_work("out.dmf"), 1);
    }
  }
  unsetenv("FIXTURE_HEIGHT");
}

// A loader that gives its own pitch: the work keeps the bottom the loader
// gave when it is saved as a work file.
TEST_F(FaultyPluginsTest, ALoaderWithItsOwnPitchKeepsItsBottomInTheSavedWork) {
  { std::ofstream("deep.ldb") << "m"; }
  ASSERT_EQ(run("-D deep.ldb -O deep.dmf"), 0);
  reset_work_grid();
  ASSERT_EQ(load_dmf_work("deep.dmf"), 1);
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.5);
  EXPECT_EQ(g_work_grid.nx, 21);
  EXPECT_DOUBLE_EQ(g_work_grid.bottom_z, -7.0);
  EXPECT_DOUBLE_EQ(g_work_grid.top_z, 8.0);
}

// A loader that refused at its start loads nothing: its ending is no model
// any more, and the file is read (and refused) as a work file.
TEST_F(FaultyPluginsTest, ALoaderThatRefusedAtItsStartLoadsNothing) {
  { std::ofstream("deep.ldb") << "m"; }
  setenv("FIXTURE_LOADER_REFUSE", "1", 1);
  EXPECT_EQ(run("-D deep.ldb -O deep.dmf"), BATCH_EXIT_WORK_LOAD);
  unsetenv("FIXTURE_LOADER_REFUSE");
  EXPECT_EQ(log_line(), "deep.ldb - Data error: Data Destroyed!");
  EXPECT_FALSE(std::filesystem::exists("deep.dmf"));
}

}  // namespace
