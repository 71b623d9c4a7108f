// The picture a start-up job writes, and the files a job leaves alone. The
// program is started as a user starts it: win_main with a command line,
// headless, in a copy of the samples folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../view/png_pixels.h"
#include "samples_folder.h"
#include "app/batch_job.h"
#include "app/command_line.h"
#include "records/commands.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/work_commands.h"
#include "common/control_point.h"
#include "nc/nc_input.h"
#include "platform/dialog_common.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "workmodel/work_grid.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(size_t i) const {
    return (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  size_t pixels() const { return static_cast<size_t>(width) * height; }
};

Picture read_picture(const std::string& path) {
  Picture p;
  EXPECT_TRUE(png_pixels::read_rgb(path, p.width, p.height, p.rgb)) << path << " is not a readable PNG";
  return p;
}

uint32_t rgb_of(ColorRef c) { return ((c & 255u) << 16) | (c & 0xFF00u) | ((c >> 16) & 255u); }

// A shade darkens every channel by one factor or moves every channel by one
// fraction towards white: s = from + t * span for one t in 0..1, within one
// step of rounding.
bool is_shade_of(uint32_t shade, uint32_t colour) {
  auto channel = [](uint32_t c, int k) { return static_cast<double>((c >> (8 * k)) & 255u); };
  for (bool toward_white : {false, true}) {
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 3; ++k) {
      const double c = channel(colour, k), s = channel(shade, k);
      const double from = toward_white ? c : 0.0, span = toward_white ? 255.0 - c : c;
      if (span == 0.0) {
        if (std::abs(s - from) > 1.0) lo = 2.0;
        continue;
      }
      lo = std::max(lo, (s - from - 1.0) / span);
      hi = std::min(hi, (s - from + 1.0) / span);
    }
    if (lo <= hi) return true;
  }
  return false;
}

// Every file under the current folder with its bytes, but for the two the
// program keeps for itself (the settings it writes back, the batch log).
std::map<std::string, std::string> folder_files() {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(".")) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), ".").string();
    if (name == "voxmil.ini" || name == "voxmil.log") continue;
    files[name] = read_all(name);
  }
  return files;
}

class JobPictureTest : public samples_folder::SamplesTest<JobPictureTest> {
 protected:
  JobPictureTest() : SamplesTest("voxmil_picture") {}
  friend SamplesTest;
  static void reset_all() {
    set_idle_hook(nullptr);
    samples_folder::reset_program_state();
    clear_common_dialogs();
    g_image_path.clear();
    g_nc_path.clear();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }
  // A desktop start: once the window is up and its start-up job has run (it
  // has used the work and program it was given), the user does what `user`
  // does (nothing by default) and closes the window.
  static int desktop_start(const std::string& line, std::function<void()> user = {}) {
    bool closed = false;
    set_idle_hook([&] {
      if (closed) return false;
      const CommandLineRequest& cl = g_command_line;
      if (g_startup_pending || cl.work_given || cl.nc_given) return true;
      if (user) user();
      closed = true;
      post_message(g_main_window, WM_CLOSE, 0, 0);
      return true;
    });
    const int code = win_main(nullptr, line.c_str(), 1);
    set_idle_hook(nullptr);
    EXPECT_EQ(g_batch_mode, 0) << line;
    return code;
  }
  static void set_ini(const std::string& from, const std::string& to) {
    std::string ini = read_all("voxmil.ini");
    const size_t at = ini.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ini.replace(at, from.size(), to);
    write_all("voxmil.ini", ini);
  }
};

constexpr const char* kMainJob =
    "-X6 -D(150,100,0,-50,-50,-20) -C nc/siemens_contour.ctl -O cut.dmf -W cut.png nc/siemens_contour.nc";

// The README's main job: its picture shows the cut block, and it is the
// picture the window's save-image command makes of the saved work.
TEST_F(JobPictureTest, BatchPictureIsWhatTheWindowSavesOfTheSavedWork) {
  // The window would draw the tool at the control point; a batch job shows
  // no tool. Without it both pictures show the same.
  set_ini("TOOL DISPLAY=ON", "TOOL DISPLAY=OFF");
  ASSERT_EQ(win_main(nullptr, kMainJob, 1), 0);
  const Picture job = read_picture("cut.png");
  const uint32_t background = rgb_of(g_colors.background_color);
  ASSERT_GE(job.width, 16);
  ASSERT_GE(job.height, 16);
  std::map<uint32_t, size_t> colours;
  for (size_t i = 0; i < job.pixels(); ++i) ++colours[job.at(i)];
  // The block fills a good part of the view; its top, the largest face, is
  // a shade of the work colour.
  EXPECT_LT(colours[background], job.pixels() * 3 / 4) << "the picture is mostly background";
  uint32_t top = background;
  size_t top_count = 0;
  for (const auto& [c, n] : colours)
    if (c != background && n > top_count) top = c, top_count = n;
  EXPECT_GT(top_count, job.pixels() / 5);
  EXPECT_TRUE(is_shade_of(top, rgb_of(g_colors.work_color))) << std::hex << top;

  // The window marks the control point; the user's window would show it
  // where the run left it.
  char point[128];
  std::snprintf(point, sizeof point, "-S(%.17g,%.17g,%.17g) ", g_control_point.x, g_control_point.y,
                g_control_point.z);
  reset_all();
  std::string window_png;
  const int code = desktop_start(std::string(point) + "cut.dmf", [&] {
    set_file_dialog_responder([](const FileDialogRequest&) { return FileDialogAnswer{true, "window.png", 0}; });
    send_message(g_main_window, WM_COMMAND, CMD_SAVE_IMAGE, 0);
    window_png = g_image_path;
  });
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(window_png.empty());
  const Picture window = read_picture(window_png);
  ASSERT_EQ(window.width, job.width);
  ASSERT_EQ(window.height, job.height);
  size_t differing = 0;
  for (size_t i = 0; i < job.pixels(); ++i) differing += job.at(i) != window.at(i);
  EXPECT_EQ(differing, 0u) << "of " << job.pixels() << " pixels";
}

// No image is written unless one was asked for: a loaded work's name only
// proposes the save-image dialog's name. Asked for with -W, the picture is
// written under that name, whatever work the job loaded.
TEST_F(JobPictureTest, OnlyAnAskedPictureIsWrittenAndUnderItsOwnName) {
  ASSERT_EQ(win_main(nullptr, "-X6 -D(60,40,10,-10,-10,-10) -O part.dmf nc/default_mill.nc", 1), 0);
  // An NC program named like the work, as a user keeps them.
  write_all("part", read_all("nc/siemens_contour.nc"));
  struct Case {
    const char* line;
    bool desktop;  // a start with the window, closed by the user after the job
    std::set<std::string> written;
  };
  const Case cases[] = {
      {"-X5 part.dmf -C nc/siemens_contour.ctl part", false, {}},
      {"part.dmf", true, {}},
      {"part.dmf part", true, {}},
      {"-X5 part.dmf -C nc/siemens_contour.ctl -W pic.png part", false, {"pic.png"}},
      {"-X6 part.dmf -C nc/siemens_contour.ctl -W pic part", false, {"pic.png"}},
      {"part.dmf -W pic.png", true, {"pic.png"}},
  };
  for (const Case& c : cases) {
    reset_all();
    std::error_code ec;
    fs::remove("pic.png", ec);
    const std::map<std::string, std::string> before = folder_files();
    const int code = c.desktop ? desktop_start(c.line) : win_main(nullptr, c.line, 1);
    EXPECT_EQ(code, 0) << c.line;
    const std::map<std::string, std::string> after = folder_files();
    std::set<std::string> written;
    for (const auto& [name, bytes] : after) {
      const auto was = before.find(name);
      if (was == before.end()) written.insert(name);
      else EXPECT_TRUE(was->second == bytes) << c.line << " changed " << name;
    }
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name)) << c.line << " removed " << name;
    EXPECT_EQ(written, c.written) << c.line;
    for (const std::string& png : c.written) {
      const Picture p = read_picture(png);
      size_t background = 0;
      for (size_t i = 0; i < p.pixels(); ++i) background += p.at(i) == rgb_of(g_colors.background_color);
      EXPECT_LT(background, p.pixels() * 3 / 4) << c.line << ": " << png << " does not show the work";
    }
  }
}

// A picture asked for where the job has no work to show is refused with a
// message, and no file is written.
TEST_F(JobPictureTest, PictureWithoutAWorkIsRefusedAndWritesNothing) {
  EXPECT_EQ(desktop_start("missing.dmf -W pic.png"), 0);
  EXPECT_FALSE(fs::exists("pic.png"));
  bool told = false;
  for (const MessageBoxRecord& box : message_box_log())
    told = told || box.text == lang_text("There is no work to save as an image.", "画像にする被切削材がありません");
  EXPECT_TRUE(told);
}

}  // namespace
