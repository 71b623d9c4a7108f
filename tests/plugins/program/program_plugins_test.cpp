// A saver and a loader module in the program's plugins/ folder are loaded at
// start-up and called by a batch job.
#include <filesystem>
#include <fstream>
#include <string>

#include "program_fixture.h"
#include "app/startup.h"

namespace {

using file_probes::read_file;

class ProgramPluginsTest : public program_fixture::ProgramTest {};

// The saver writes "nx ny pitch sum-of-heights"; the loader makes a 10 x 5
// block 8 high with one cell at 4.
TEST_F(ProgramPluginsTest, BatchJobsCallTheSaverAndTheLoader) {
  struct Case {
    const char* command_line;
    const char* output;
    const char* expected;  // null: a work file of the program's own
  };
  const Case cases[] = {
      {"-D(20,10,5,0,0,0) -O block.svm", "block.svm", "21 11 1.000 1155.000\n"},
      {"-D part.ldm -O part.svm", "part.svm", "11 6 1.000 524.000\n"},
      {"-D part.ldm -O part.dmf", "part.dmf", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    reset_all();
    { std::ofstream("part.ldm") << "m"; }
    EXPECT_EQ(win_main(nullptr, c.command_line, 1), 0);
    if (c.expected) {
      EXPECT_EQ(read_file(c.output), c.expected);
      EXPECT_FALSE(std::filesystem::exists(std::string(c.output) + ".DMF"));
    } else {
      EXPECT_EQ(read_file(c.output).compare(0, 6, "VOXMIL"), 0);
    }
  }
}

}  // namespace
