// Printing through Qt: a document printed to a file comes out as a PDF of
// one page per copy the command printed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print.h"
#include "platform/qt/qt_backend.h"

namespace {

int count_pages(const std::string& pdf) {
  int n = 0;
  for (size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; at += 11)
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++n;
  return n;
}

TEST(QtPrint, APrintToFileIsAPdfWithAPagePerCopy) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!qt_backend_running()) { ASSERT_TRUE(qt_backend_start(0, nullptr)); }
  char pattern[] = "/tmp/voxmil_qtprint_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/out.pdf";

  PrinterSetup setup;
  ASSERT_EQ(get_default_printer(setup), 1);
  EXPECT_GT(setup.dpi_x, 0);
  setup.output_file = path;
  setup.landscape = true;
  std::unique_ptr<PrintDocument> doc = start_print_document(setup, "VOXMILNC");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->raster_capable(), 1);
  // The printable area of a landscape A4 page at the printer's resolution:
  // wider than high, and within the sheet.
  int area_w = 0, area_h = 0;
  doc->printable_size(area_w, area_h);
  EXPECT_GT(area_w, area_h);
  EXPECT_GT(area_h, 0);
  EXPECT_LE(area_w, 297.0 / 25.4 * setup.dpi_x + 1);
  EXPECT_LE(area_h, 210.0 / 25.4 * setup.dpi_y + 1);
  std::vector<uint32_t> image(64 * 32, 0x00FF8000);
  for (int copy = 0; copy < 3; ++copy) {
    ASSERT_EQ(doc->start_page(), 1);
    ASSERT_EQ(doc->draw_image(image.data(), 64, 32, 64, 640, 320), 1);
    ASSERT_EQ(doc->end_page(), 1);
  }
  ASSERT_EQ(doc->end_document(), 1);
  doc.reset();
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string pdf = s.str();
  EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_EQ(count_pages(pdf), 3);
  std::system((std::string("rm -rf '") + pattern + "'").c_str());
}

}  // namespace
