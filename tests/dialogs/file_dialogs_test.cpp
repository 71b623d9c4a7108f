#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/dialogs/file_dialogs.h"
#include "app/message_file.h"
#include "app/work_commands.h"
#include "platform/dialog_common.h"
#include "workmodel/reference_models.h"

namespace {

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_file_dialogs();
    g_language_english = 1;
    // A folder of this test's own: the tests of the suite run side by side.
    dir_ = std::filesystem::temp_directory_path() /
           ("voxmil_file_dialogs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "part.stl").string();
    std::ofstream(file_) << "solid\n";
  }
  void TearDown() override {
    set_file_dialog_responder(nullptr);
    std::filesystem::remove_all(dir_);
    reset_file_dialogs();
    g_language_english = 0;
  }
  std::filesystem::path dir_;
  std::string file_;
};

TEST(FileDialogFilters, PatternsAndLists) {
  EXPECT_EQ(make_extension_pattern(".ABC"), "*.ABC");
  EXPECT_EQ(make_extension_pattern(".A;.B"), "*.A;*.B");
  g_language_english = 0;
  const std::vector<FileFilter> work = file_dialog_filters(2, false);
  ASSERT_EQ(work.size(), 3u);
  EXPECT_EQ(work[0].patterns, "*.DMF;*.DMFZ");  // compressed works are listed too
  EXPECT_EQ(work[2].patterns, "*.DMF;*.DMFZ;*.STL");
  EXPECT_EQ(file_dialog_filters(5, false)[2].patterns, "*.DMF;*.STL");  // a reference model: no compressed one
  const std::vector<FileFilter> save = file_dialog_filters(1, true);
  ASSERT_EQ(save.size(), 7u);
  EXPECT_EQ(save[WORK_SAVE_FILTER_DMFZ - 1].patterns, "*.DMFZ");
  // The entries' save kinds: the compressed DMF is a DMF save, and the
  // savers' entries after it keep their kinds 7-9.
  const int32_t kinds[][2] = {{1, 1}, {6, 6}, {7, 1}, {8, 7}, {10, 9}};
  for (const auto& k : kinds) EXPECT_EQ(work_save_kind_of_filter(k[0]), k[1]) << k[0];
  EXPECT_EQ(file_dialog_filters(-1, false)[1].description, "すべてのﾌｧｲﾙ(*.*)");
}

// In English every list the dialogs offer reads in English: no Japanese
// byte is left in a description, and the big-endian STL says so by name.
TEST(FileDialogFilters, EnglishListsHoldNoJapanese) {
  g_language_english = 1;
  const struct {
    int32_t kind;
    bool save;
  } lists[] = {{-1, false}, {0, false}, {1, false}, {2, false}, {4, false}, {5, false},
               {1, true},   {2, true},  {3, true}};
  for (const auto& l : lists)
    for (const FileFilter& f : file_dialog_filters(l.kind, l.save)) {
      SCOPED_TRACE(f.description);
      for (unsigned char c : f.description) EXPECT_LT(c, 0x80) << l.kind << (l.save ? " save" : " open");
    }
  EXPECT_EQ(file_dialog_filters(1, true)[3].description, "STL Format/Binary/Motorola(*.STL)");
  g_language_english = 0;
}

TEST_F(FileDialogsTest, OpenRemembersTheModelKindAndFolder) {
  FileDialogRequest seen;
  set_file_dialog_responder([&](const FileDialogRequest& r) {
    seen = r;
    return FileDialogAnswer{true, file_, 2};
  });
  std::string folder = "/start", path;
  EXPECT_EQ(choose_open_file(nullptr, 2, folder, path), 1);
  EXPECT_EQ(seen.filter_index, 3);  // the combined model filter first
  EXPECT_EQ(seen.title, "DMF");
  EXPECT_EQ(seen.initial_dir, "/start");
  EXPECT_EQ(path, file_);
  EXPECT_EQ(folder, dir_.string());
  EXPECT_EQ(g_open_filter_index[2], 2);
  EXPECT_EQ(g_work_file_kind, 2);  // "STL Format", before the load looks at the name

  g_loading_merge_model = 1;
  EXPECT_EQ(choose_open_file(nullptr, 2, folder, path), 1);
  EXPECT_EQ(seen.ok_label, "&Merge");
  g_loading_merge_model = 0;

  // Cancel changes nothing.
  set_file_dialog_responder([](const FileDialogRequest&) { return FileDialogAnswer{}; });
  std::string f2 = "/keep", p2 = "x";
  EXPECT_EQ(choose_open_file(nullptr, 0, f2, p2), 0);
  EXPECT_EQ(f2, "/keep");
  EXPECT_EQ(p2, "x");
}

TEST_F(FileDialogsTest, SaveAndNcRememberTheirFilters) {
  FileDialogRequest seen;
  set_file_dialog_responder([&](const FileDialogRequest& r) {
    seen = r;
    return FileDialogAnswer{true, file_, 4};
  });
  std::string folder, path = "work.dmf";
  EXPECT_EQ(choose_save_file(nullptr, 1, folder, path), 1);
  EXPECT_EQ(seen.file_name, "work.dmf");
  EXPECT_TRUE(seen.flags & OFN_OVERWRITEPROMPT);
  EXPECT_EQ(g_save_filter_index[0], 4);
  EXPECT_EQ(g_work_save_kind, 4);  // the big-endian STL

  set_file_dialog_responder([&](const FileDialogRequest& r) {
    seen = r;
    return FileDialogAnswer{true, file_, 1};
  });
  EXPECT_EQ(choose_nc_file(nullptr, folder, "*.MIN", path), 1);
  EXPECT_EQ(seen.filters[0].description, "user specified files(*.MIN)");
  EXPECT_EQ(seen.filters[0].patterns, "*.MIN");
  EXPECT_EQ(seen.filter_index, 1);
  EXPECT_EQ(g_nc_filter_index, 0);
}

}  // namespace
