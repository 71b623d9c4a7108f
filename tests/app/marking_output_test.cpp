// The marking-path output command: the hand-drawn points into the NC file
// the save dialog names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/command_handlers.h"
#include "app/main_window.h"
#include "platform/dialog_common.h"
#include "view/mouse_view.h"

namespace {

TEST(MarkingOutput, TheStrokeGoesIntoTheChosenFile) {
  char pattern[] = "/tmp/voxmil_marks_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/marks.nc";
  g_hand_stroke.count = 2;
  g_hand_stroke.points[0] = StrokePoint{{1, 2, 3}, 0};
  g_hand_stroke.points[1] = StrokePoint{{4, 5, 3}, 1};
  // Answers the save dialog without showing it. The lambda holds path by reference, so it must be
  // removed by clear_common_dialogs() before the test returns.
  set_file_dialog_responder([&](const FileDialogRequest& r) {
    EXPECT_TRUE(r.save);
    return FileDialogAnswer{true, path, 0};
  });
  // Starts at -1, so the 0 checked below must have been written by the handler.
  LResult result = -1;
  ASSERT_TRUE(handle_work_edit_command(nullptr, 32793 /* write the marking path */, 0, &result));
  EXPECT_EQ(result, 0);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  // X4 can only come from the second point, so the stroke was written beyond its first point.
  EXPECT_NE(s.str().find("X4"), std::string::npos) << s.str();
  clear_common_dialogs();
  g_hand_stroke.count = 0;
  g_nc_output_path.clear();
  std::system((std::string("rm -rf '") + pattern + "'").c_str());
}

}  // namespace
