// Work-offset writes of a program (G10 L2) as a machinist meets them: the
// check run's report of where the program cuts, for the program and for
// the optimized NC written from it ("Cut and Write Optimized NC", -X7),
// through win_main in a copy of the samples. A write of the common offset
// moves every system, the one in force at once; a write of the row in force
// keeps the G92 shift that was in force.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_probes.h"
#include "samples_folder.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "nc/nc_input.h"

namespace {

using file_probes::read_file;
using file_probes::write_file;

class OffsetWrites : public samples_folder::SamplesTest<OffsetWrites> {
 protected:
  OffsetWrites() : SamplesTest("voxmil_offset_writes") {}
  friend SamplesTest;
  static void reset_all() {
    samples_folder::reset_program_state();
    g_nc_path.clear();
  }
  const std::string kBlock = "-D(150,100,0,-50,-50,-20)";
};

// Each program plunges once at X10 Y10 to Z-0.9; the report's cutting
// maximum is the plunge's place in the machine.
TEST_F(OffsetWrites, TheProgramAndItsOptimizedNcCutWhereTheOffsetsPutThem) {
  struct Case {
    const char* name;
    const char* program;
    const char* cutting;  // the report's line of the cutting extent
  };
  const Case cases[] = {
      // The common offset (P0) adds to the row in force, at once.
      {"common offset",
       "%\nG90 G17 G40 G49 G80 G54\nT4 M06\nG00 Z10.\nG10 L2 P1 X0 Y0 Z0\nG10 L2 P0 X2. Y3. Z0\n"
       "G00 X10. Y10.\nG01 Z-0.9 F250.\nG00 Z10.\nM30\n%\n",
       "Cutting    max X   12.000 Y   13.000 Z   -0.900"},
      // A G92 that put the program's X-5 Y-5 at the machine's 0 0 stays
      // over the new value of the row in force: 10 + 1 + 5, 10 + 2 + 5.
      {"G92 kept",
       "%\nG90 G17 G40 G49 G80 G54\nT4 M06\nG10 L2 P0 X0 Y0 Z0\nG10 L2 P1 X0 Y0 Z0\nG00 X0 Y0 Z10.\n"
       "G92 X-5. Y-5. Z10.\nG10 L2 P1 X1. Y2. Z0\nG00 X10. Y10.\nG01 Z-0.9 F250.\nG00 Z10.\nM30\n%\n",
       "Cutting    max X   16.000 Y   17.000 Z   -0.900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("nc/offsets.nc", c.program);
    std::filesystem::remove("OPTNC.NC");
    ASSERT_EQ(run("-X7 " + kBlock + " nc/offsets.nc"), 0);
    write_file("nc/optimized.nc", read_file("OPTNC.NC"));
    for (const char* program : {"nc/offsets.nc", "nc/optimized.nc"}) {
      SCOPED_TRACE(program);
      std::filesystem::remove("verify.txt");
      ASSERT_EQ(run("-X6 -VA " + kBlock + " " + program), 0);
      EXPECT_NE(read_file("verify.txt").find(c.cutting), std::string::npos)
          << read_file("verify.txt") << read_file("nc/optimized.nc");
    }
  }
}

// The optimized NC writes each row with the words that name it on the
// controller: the sixth row (G59) with L2 P6, the first extended row
// (G54.1 P1) with L20 P1; no P0 of L20 (a row no controller has).
TEST_F(OffsetWrites, EachRowIsWrittenWithTheWordsThatNameIt) {
  write_file("nc/rows.nc",
             "%\nG90 G17 G40 G49 G80 G54\nT4 M06\nG00 Z10.\nG10 L2 P6 X5. Y6. Z0\nG10 L20 P1 X-5. Y-6. Z0\n"
             "G59 G00 X10. Y10.\nG01 Z-0.9 F250.\nG00 Z10.\nG54.1 P1 X10. Y10.\nG01 Z-0.9\nG00 Z10.\nM30\n%\n");
  std::filesystem::remove("OPTNC.NC");
  ASSERT_EQ(run("-X7 " + kBlock + " nc/rows.nc"), 0);
  const std::string optimized = read_file("OPTNC.NC");
  EXPECT_NE(optimized.find("G10L2P6X"), std::string::npos) << optimized;
  EXPECT_NE(optimized.find("G10L20P1X"), std::string::npos) << optimized;
  EXPECT_EQ(optimized.find("G10L20P0"), std::string::npos) << optimized;
}

// A check run before the run (the work made from the program's extents)
// reads the program's G10 too: the optimized NC writes each G10 once, where
// the run meets it.
TEST_F(OffsetWrites, EachOffsetWriteIsWrittenOnceAfterACheckRun) {
  write_file("nc/once.nc",
             "%\nG90 G17 G40 G49 G80 G54\nT4 M06\nG00 Z10.\nG10 L2 P1 X1.5 Y1. Z0\nG00 X10. Y10.\nG01 Z-0.9 F250.\n"
             "X20.\nG00 Z10.\nG10 L2 P2 X-3. Y2. Z0\nG55 X10. Y10.\nG01 Z-0.9\nY20.\nG00 Z10.\nM30\n%\n");
  for (const std::string& work : {std::string(""), kBlock + " "}) {
    SCOPED_TRACE(work.empty() ? "a work from the program" : "a block");
    std::filesystem::remove("OPTNC.NC");
    ASSERT_EQ(run("-X7 " + work + "nc/once.nc"), 0);
    const std::string optimized = read_file("OPTNC.NC");
    for (const char* row : {"G10L2P1X", "G10L2P2X"}) {
      const size_t first = optimized.find(row);
      ASSERT_NE(first, std::string::npos) << row << "\n" << optimized;
      EXPECT_EQ(optimized.find(row, first + 1), std::string::npos) << row << "\n" << optimized;
    }
  }
}

}  // namespace
