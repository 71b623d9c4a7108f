/*
 * Draws known pixels into an in-memory surface, exports a rectangle of it through a device
 * context, and checks either the decoded file or the failure report. Successful exports are read
 * back through libpng as packed RGB triples, so the comparison is on colours and not on file
 * bytes. The failure cases check the return value, the text of png_last_error and what is left on
 * disk.
 */
#include "view/png_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "png_pixels.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool read_png(const std::string& path, Image& img) { return png_pixels::read_rgb(path, img.width, img.height, img.rgb); }

// The process id in front keeps test runs in parallel processes from sharing a file. It joins the
// first part of name, so a name with a folder in it points into a folder that is not created here.
std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

TEST(PngExport, RoundTripKeepsColourOrderOrientationAndSize) {
  // A 3 x 2 pattern of distinct colours inside a larger surface.
  Surface s(10, 10, color_to_pixel(rgb_color(1, 1, 1)));
  const ColorRef colours[2][3] = {{rgb_color(255, 0, 0), rgb_color(0, 255, 0), rgb_color(0, 0, 255)},
                                  {rgb_color(10, 20, 30), rgb_color(255, 255, 255), rgb_color(0, 0, 0)}};
  // The pattern starts at column 2, row 4, the origin passed to the export; unequal offsets make
  // swapped x and y show up.
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 3; ++j) s.row(4 + k)[2 + j] = color_to_pixel(colours[k][j]);
  DeviceContext dc = make_dc(&s);
  const std::string path = temp_path("pattern.png");
  ASSERT_EQ(save_window_area_png(path.c_str(), dc, 2, 4, 3, 2), 1) << png_last_error();
  Image img;
  ASSERT_TRUE(read_png(path, img));
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 3; ++j) {
      // Three bytes per pixel, rows unpadded: k = 1, j = 2 starts at byte 15.
      const uint8_t* p = &img.rgb[static_cast<size_t>((k * 3 + j) * 3)];
      EXPECT_EQ(p[0], color_red(colours[k][j]));
      EXPECT_EQ(p[1], color_green(colours[k][j]));
      EXPECT_EQ(p[2], color_blue(colours[k][j]));
    }
  std::remove(path.c_str());
}

TEST(PngExport, OnePixelAndPureRed) {
  Surface s(1, 1, color_to_pixel(rgb_color(255, 0, 0)));
  const std::string path = temp_path("one.png");
  ASSERT_EQ(save_window_area_png(path.c_str(), make_dc(&s), 0, 0, 1, 1), 1);
  Image img;
  ASSERT_TRUE(read_png(path, img));
  EXPECT_EQ(img.rgb, (std::vector<uint8_t>{255, 0, 0}));
  std::remove(path.c_str());
}

TEST(PngExport, FailuresWriteNothingAndSay) {
  Surface s(4, 4);
  DeviceContext dc = make_dc(&s);
  // Empty area: nothing written, the old file kept.
  const std::string path = temp_path("keep.png");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);
  }
  EXPECT_EQ(save_window_area_png(path.c_str(), dc, 0, 0, 0, 4), 0);
  EXPECT_FALSE(png_last_error().empty());
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  std::remove(path.c_str());
  // A folder that does not exist.
  const std::string bad = temp_path("no-such-folder/x.png");
  EXPECT_EQ(save_window_area_png(bad.c_str(), dc, 0, 0, 4, 4), 0);
  EXPECT_NE(png_last_error().find("x.png"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(bad));
  // An oversized header is refused by libpng: the error is caught, not fatal.
  std::vector<uint8_t> row(3);
  std::vector<const uint8_t*> rows(1, row.data());
  // Only one 3-byte row backs the claimed width, so the refusal must come before any pixel is
  // read.
  EXPECT_EQ(write_png_rgb(path.c_str(), rows.data(), 0x7FFFFFFF, 1), 0);
  EXPECT_NE(png_last_error().find("encode"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
