// Every writer replaces its file through the one atomic routine: a link to a
// file has that file rewritten and stays a link; a link to a device is
// refused with the writer's message and nothing is touched; a new file gets
// 0666 less the umask, a replaced one keeps its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "file_probes.h"
#include "ncout/verify_report.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/png_export.h"
#include "work_fixture.h"
#include "workmodel/mesh_export.h"

namespace {

using worktest::make_block;

using namespace file_probes;

// Drives every file writer through the same three checks: writing through a link to a regular
// file, through a link to a device, and to a plain path under different umasks. Each table row
// hides one writer's calling convention behind a callable that yields true on success, so the test
// bodies need no per-format code. The fixture gives each test a fresh folder and a work block to
// export. The rows of a test share that folder, so each pass removes what it made before the next
// one starts.
struct Writer {
  const char* what;
  const char* name;                             // the file it writes in the folder
  std::function<bool(const std::string&)> write;  // true when it says it wrote
  bool reports;                                 // a failure shows the writer's box
};

class WriterTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmil_writers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    reset_settings();
    reset_work_grid();
    ASSERT_TRUE(make_block(8, 6, 1.0, 10.0));
    old_umask_ = umask(022);
    // The verify writer is given no path, so these settings must lead it to the same verify.txt in
    // dir_ that the tests link and inspect.
    g_settings.output_data.target_verify_dir = dir_;
    g_settings.output_data.naming_mode_verify = 1;
    g_settings.output_data.verify_suffix = "txt";
    g_settings.output_data.create_mode_verify = 0;
  }
  void TearDown() override {
    umask(old_umask_);
    reset_work_grid();
    std::filesystem::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  std::vector<Writer> writers() {
    // Static so the rows outlive this call, since the PNG lambda reads them later without a
    // capture. Two RGB pixels take 2 * 3 = 6 bytes, so the second row starts at offset 6.
    static const uint8_t pixels[2 * 3 * 2] = {};
    static const uint8_t* rows[2] = {pixels, pixels + 6};
    return {
        {"DMF", "w.dmf", [](const std::string& p) { return save_dmf(p.c_str()) == 1; }, false},
        {"DMFZ", "w.dmfz", [](const std::string& p) { return save_dmf(p.c_str()) == 1; }, false},
        {"STL text", "w.stl", [](const std::string& p) { return export_work_mesh(p.c_str(), 2) == 1; }, true},
        {"STL binary", "b.stl", [](const std::string& p) { return export_work_mesh(p.c_str(), 3) == 1; }, true},
        {"VRML", "w.wrl", [](const std::string& p) { return export_work_mesh(p.c_str(), 5) == 1; }, true},
        {"VRML grid", "g.wrl", [](const std::string& p) { return export_work_elevation_grid(p.c_str()) == 1; }, true},
        {"PNG", "v.png", [](const std::string& p) { return write_png_rgb(p.c_str(), rows, 2, 2) == 1; }, false},
        {"INI write-back", "s.ini",
         [](const std::string& p) { return write_private_profile_string("Save", "X", "12", p.c_str()); }, false},
        {"verify report", "verify.txt",
         [](const std::string&) {
           // Success is read from an empty log, so boxes left by earlier writes must go first.
           clear_message_box_log();
           write_verify_report(nullptr, 1);
           return message_box_log().empty();
         },
         true},
    };
  }

  std::string dir_;
  // TearDown also runs when SetUp stops at a failed assertion, and then restores this value.
  mode_t old_umask_ = 022;
};

TEST_F(WriterTargetsTest, LinkToAFileRewritesTheFileAndKeepsTheLink) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    std::filesystem::create_directory(at("real"));
    const std::string real = at("real/target"), link = at(w.name);
    write_file(real, "old");
    // Differs from the 0644 that a new file would get under umask 022, so a lost mode shows.
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink("real/target", link.c_str()), 0);  // relative to the link's folder
    EXPECT_TRUE(w.write(link));
    EXPECT_TRUE(is_link(link));
    EXPECT_NE(read_file(real), "old");
    // "old" is 3 bytes; this catches a target left empty or cut short, which the inequality alone
    // would accept.
    EXPECT_GT(read_file(real).size(), 3u);
    EXPECT_EQ(mode_of(real), 0640u);  // the replaced file keeps its mode
    EXPECT_EQ(entries_in(at("real")), 1);
    std::filesystem::remove_all(at("real"));
    std::filesystem::remove(link);
  }
}

TEST_F(WriterTargetsTest, LinkToADeviceIsRefusedAndNothingIsTouched) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    const std::string link = at(w.name);
    // /dev/full can be opened, but writes to it fail with "no space left".
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    clear_message_box_log();
    EXPECT_FALSE(w.write(link));
    if (w.reports) { EXPECT_FALSE(message_box_log().empty()); }
    EXPECT_TRUE(is_link(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/full");
    EXPECT_EQ(entries_in(dir_), 1);  // the link alone: no temporary left
    std::filesystem::remove(link);
  }
}

TEST_F(WriterTargetsTest, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    const std::string path = at(w.name);
    // The previous pass ended with 077. Here 0666 less 022 gives 0644.
    umask(022);
    ASSERT_TRUE(w.write(path));
    EXPECT_EQ(mode_of(path), 0644u);
    chmod(path.c_str(), 0600);
    // With no mask a newly created file would be 0666, so 0600 can only come from the replaced
    // file.
    umask(0);
    ASSERT_TRUE(w.write(path));
    EXPECT_EQ(mode_of(path), 0600u);
    std::filesystem::remove(path);
    // The path is free again, so this is a new file: 0666 less 077 gives 0600.
    umask(077);
    ASSERT_TRUE(w.write(path));
    EXPECT_EQ(mode_of(path), 0600u);
    std::filesystem::remove(path);
  }
}

}  // namespace
