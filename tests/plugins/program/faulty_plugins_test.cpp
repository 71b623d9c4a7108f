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

// A pitch no work file holds, from the modifier: the edit fails as for
// heights out of range; a pitch in range is taken.
TEST_F(FaultyPluginsTest, AModifierThatReturnsAPitchOutOfRangeIsRefused) {
  ASSERT_EQ(run("-D(20,10,5,0,0,0) -O good.dmf"), 0);
  const std::string good = read_file("good.dmf");
  setenv("FIXTURE_HEIGHT", "2", 1);
  struct Case {
    const char* pitch;
    bool refused;
  } cases[] = {{"1e9", true}, {"100000", true}, {"0.00009", true}, {"1e30", true}, {"0.5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    setenv("FIXTURE_PITCH", c.pitch, 1);
    std::filesystem::copy_file("good.dmf", "out.dmf", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run("-D good.dmf -XVXMOD -O out.dmf"), c.refused ? BATCH_EXIT_EDIT : 0);
    if (c.refused) {
      EXPECT_EQ(log_line(), "good.dmf - Plug-in: プラグインの結果のピッチ、原点または高さが範囲外です");
      EXPECT_EQ(read_file("out.dmf"), good);
    } else {
      reset_work_grid();
      EXPECT_EQ(load_dmf_work("out.dmf"), 1);
      EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.5);
    }
  }
  unsetenv("FIXTURE_PITCH");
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

// A pitch or heights no work holds, from the loader: the load fails with
// its code and says why, nothing is saved that would then be refused on
// load (a pitch is refused before the work in memory is given up); a pitch
// of 0 leaves the pitch to the settings.
TEST_F(FaultyPluginsTest, ALoaderPitchOrHeightsThatNoWorkTakesFailTheLoad) {
  { std::ofstream("deep.ldb") << "m"; }
  const std::string pitch = "deep.ldb - Warning: 読込プラグインのピッチが 0.0001 から 99999 mm の数ではありません";
  const std::string heights = "deep.ldb - Warning: 読込プラグインの高さが有限の数でないか範囲外です";
  struct Case {
    const char* variable;
    const char* value;
    std::string refused;  // the log line; empty: taken
  } cases[] = {
      {"FIXTURE_LOADER_PITCH", "nan", pitch},       {"FIXTURE_LOADER_PITCH", "-nan", pitch},
      {"FIXTURE_LOADER_PITCH", "-1", pitch},        {"FIXTURE_LOADER_PITCH", "-0.5", pitch},
      {"FIXTURE_LOADER_PITCH", "inf", pitch},       {"FIXTURE_LOADER_PITCH", "1e9", pitch},
      {"FIXTURE_LOADER_PITCH", "100000", pitch},    {"FIXTURE_LOADER_PITCH", "0.00009", pitch},
      {"FIXTURE_LOADER_PITCH", "0.5", ""},          {"FIXTURE_LOADER_PITCH", "0", ""},
      {"FIXTURE_LOADER_HEIGHT", "nan", heights},    {"FIXTURE_LOADER_HEIGHT", "inf", heights},
      {"FIXTURE_LOADER_HEIGHT", "-inf", heights},   {"FIXTURE_LOADER_HEIGHT", "1e30", heights},
      {"FIXTURE_LOADER_HEIGHT", "100000", heights}, {"FIXTURE_LOADER_HEIGHT", "-100000", heights},
      {"FIXTURE_LOADER_HEIGHT", "99999", ""},       {"FIXTURE_LOADER_HEIGHT", "-99999", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    setenv(c.variable, c.value, 1);
    std::remove("deep.dmf");
    const int code = run("-D deep.ldb -O deep.dmf");
    if (c.refused.empty()) {
      EXPECT_EQ(code, 0) << read_file("voxmil.log");
      EXPECT_FALSE(std::filesystem::exists("voxmil.log")) << read_file("voxmil.log");
      reset_work_grid();
      EXPECT_EQ(load_dmf_work("deep.dmf"), 1);
    } else {
      EXPECT_EQ(code, BATCH_EXIT_WORK_LOAD);
      EXPECT_EQ(log_line(), c.refused);
      EXPECT_FALSE(std::filesystem::exists("deep.dmf"));
    }
    unsetenv(c.variable);
  }
}

// A reader whose point or feed is no number: the check run of the report
// stops with the alarm on that line and keeps the old report; the run logs
// the alarm and its work still loads. A point in range and a feed that is
// one are taken.
TEST_F(FaultyPluginsTest, AReaderPointOrFeedThatIsNoNumberRaisesAnAlarm) {
  { std::ofstream("path.fpt") << "p"; }
  struct Case {
    const char* variable;
    const char* value;
    const char* alarm;  // null: none
  } cases[] = {
      {"FIXTURE_READER_X", "nan", "path.fpt(4) - 位置が範囲外です!"},
      {"FIXTURE_READER_X", "-nan", "path.fpt(4) - 位置が範囲外です!"},
      {"FIXTURE_READER_X", "inf", "path.fpt(4) - 位置が範囲外です!"},
      {"FIXTURE_READER_X", "1e30", "path.fpt(4) - 位置が範囲外です!"},
      {"FIXTURE_READER_X", "99999", nullptr},
      {"FIXTURE_READER_FEED", "nan", "path.fpt(2) - 送り速度が0です!"},
      {"FIXTURE_READER_FEED", "-300", "path.fpt(2) - 送り速度が0です!"},
      {"FIXTURE_READER_FEED", "300", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    setenv(c.variable, c.value, 1);
    { std::ofstream("verify.txt") << "an earlier report\n"; }
    const int report_code = run("-C hanuc.ctl -V6 path.fpt");
    if (c.alarm) {
      EXPECT_EQ(report_code, BATCH_EXIT_NC);
      EXPECT_EQ(log_line(), c.alarm);
      EXPECT_EQ(read_file("verify.txt"), "an earlier report\n");
    } else {
      EXPECT_EQ(report_code, 0) << read_file("voxmil.log");
      EXPECT_NE(read_file("verify.txt"), "an earlier report\n");
    }
    std::remove("out.dmf");
    EXPECT_EQ(run("-X6 -D(20,10,5,0,0,0) -C hanuc.ctl -O out.dmf path.fpt"), 0);
    // The run's line is the alarm, or the program's name alone.
    EXPECT_EQ(log_line(), c.alarm ? c.alarm : "path.fpt");
    reset_work_grid();
    EXPECT_EQ(load_dmf_work("out.dmf"), 1);
    unsetenv(c.variable);
  }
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
