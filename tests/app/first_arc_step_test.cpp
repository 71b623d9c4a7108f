// The first step of an arc that starts away from the tool, as a user runs
// it: win_main with a command line in a copy of the samples, the work saved
// as DMF and looked at cell by cell.
//
// A rotation switched on just before an arc puts the arc's start where the
// tool does not stand: the first step goes straight from the tool onto the
// arc, far longer than the pitch, though the arc's radius stays the same all
// along. Every cell on that way is cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "equivalence/equivalence_checks.h"
#include "platform/message_box.h"
#include "samples_folder.h"
#include "tables/controller_table.h"
#include "tools/batch_job_folder.h"

namespace {

using batch_job_folder::read_file;
using batch_job_folder::set_ini_value;
using equivalence::Heights;

constexpr const char* kBox = " -D(70,50,0,-10,-10,-20) -P(0.5,0.5) ";

class FirstArcStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_first_arc_step", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    batch_job_folder::reset_program();
    ASSERT_TRUE(set_ini_value("threadnc", "NO"));
  }
  void TearDown() override {
    batch_job_folder::reset_program();
    samples_folder::leave(dir_, old_cwd_);
  }
  Heights job(const std::string& run, const std::string& program, const char* work = "work.dmf") {
    batch_job_folder::reset_program();
    reset_controller_table();
    if (work) std::remove(work);
    const std::string line = run + kBox + (work ? std::string("-O ") + work + " " : std::string()) + program;
    EXPECT_EQ(win_main(nullptr, line.c_str(), 1), 0) << line;
    EXPECT_TRUE(message_box_log().empty()) << line;
    return work ? equivalence::work_heights(read_file(work)) : Heights{};
  }
  static void write(const char* name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
  }
  std::string dir_;
  std::string old_cwd_;
};

double height_at(const Heights& h, double x, double y) {
  const int col = static_cast<int>((x + 10.0) / 0.5 + 0.5), row = static_cast<int>((y + 10.0) / 0.5 + 0.5);
  return h.z.at(static_cast<size_t>(row) * h.nx + col);
}

// T1 is a flat D10. The half circle G02 X30. Y20. I5. J0 from X20 Y20 is,
// under G68 X20. Y0 R90., the one about X0 Y5 from X0 Y0: between the tool
// and the arc the way is the diagonal X0 Y0 - X20 Y20, 28 mm long. Its middle
// X10 Y10 lies more than the tool's radius from both of its ends and from
// either arc; X20 Y0 lies off every way.
TEST_F(FirstArcStepTest, TheWayFromTheToolOntoARotatedArcOfOneRadiusIsCutWhole) {
  write("arc.nc",
        "%\nG90 G17 G40 G49 G80 G54\nT1 M06\nG00 X20. Y20. Z10.\nG01 Z-1.4 F250.\nG68 X20. Y0 R90.\n"
        "G02 X30. Y20. I5. J0 F800.\nG00 Z10.\nM30\n%\n");
  const Heights h = job("-X6", "arc.nc");
  ASSERT_FALSE(h.z.empty());
  for (const double at : {5.0, 10.0, 15.0})
    EXPECT_NEAR(height_at(h, at, at), -1.4, 1e-4) << "X" << at << " Y" << at << " on the way onto the arc";
  EXPECT_NEAR(height_at(h, 20.0, 0.0), 0.0, 1e-4) << "X20 Y0 lies off every way";
}

}  // namespace
