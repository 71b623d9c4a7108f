// A plugins/ folder that the owner's group can change too is not trusted:
// its saver is never loaded, the job saves a work file of the program's own,
// and standard error says why.
#include <filesystem>
#include <fstream>
#include <string>

#include "program_fixture.h"
#include "app/startup.h"
#include "platform/modules.h"

namespace {

using file_probes::read_file;

class SharedPluginFolderTest : public program_fixture::ProgramTest {};

TEST_F(SharedPluginFolderTest, SaverInAGroupWritableFolderIsRefused) {
  const std::string folder = program_folder() + "plugins";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(win_main(nullptr, "-D(20,10,5,0,0,0) -O block.svm", 1), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists("block.svm"));
  EXPECT_EQ(read_file("block.svm.DMF").compare(0, 6, "VOXMIL"), 0);
  EXPECT_NE(err.find("voxmil: plug-in " + folder + "/vxsave.so not loaded: the folder " + folder +
                     " is writable by others or not owned by you or root\n"),
            std::string::npos)
      << err;
}

}  // namespace
