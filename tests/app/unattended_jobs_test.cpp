// A job that ends by itself with its window shown (a run-and-quit job)
// says what only reports in its log and on standard error, and still asks
// its questions: a work the command line names that lies only in the
// simulator's own folder is taken when the user says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_probes.h"
#include "forked_job.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/program_state.h"

namespace {

using file_probes::read_file;

class UnattendedJobsTest : public forked_job::FolderTest {
 protected:
  UnattendedJobsTest() : FolderTest("voxmil_unattended") {}
};

// The boxes the job raised, and whether it ran with its window.
void report_boxes(FILE* f) {
  std::fprintf(f, "batch %d\n", g_batch_mode);
  for (const MessageBoxRecord& box : message_box_log()) std::fprintf(f, "box: %s\n", box.text.c_str());
}

TEST_F(UnattendedJobsTest, ARunAndQuitJobAsksWhetherTheWorkInTheProgramsFolderWillDo) {
  // A work made by a job of its own, then moved into a folder of this
  // test's own in the folder of the program that runs the jobs (a name with
  // a folder in it is looked for there only when asked).
  const std::string folder = "voxmil_side_" + std::to_string(getpid());
  const std::string side = program_folder() + folder;
  ASSERT_EQ(run("-X6 -D(150,100,0,-50,-50,-20) -O side.dmf nc/default_mill.nc"), 0);
  ASSERT_EQ(std::system(("mkdir '" + side + "' && mv '" + at("side.dmf") + "' '" + side + "/'").c_str()), 0);
  const int code = run("-X5 -D " + folder + "/side.dmf -C nc/default_mill.ctl nc/default_mill.nc", report_boxes);
  ASSERT_EQ(std::system(("rm -r '" + side + "'").c_str()), 0);
  EXPECT_EQ(code, 0) << err() << log();
  const std::string boxes = read_file(at("child.txt"));
  EXPECT_NE(boxes.find("batch 0\n"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("box: プログラム側ディレクトリのものでもよいですか？"), std::string::npos) << boxes << log();
}

}  // namespace
