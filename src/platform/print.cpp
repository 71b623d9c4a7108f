/*
 * Sends each printing call to an installed service or, where that has no function for it, to a
 * built-in headless device. The headless document collects one RGB image per page between
 * start_page and end_page, and end_document hands all pages to write_pdf_file at once. That writer
 * builds the entire file in memory, noting each object's byte offset for the table at its end,
 * before it touches the disk. The default set-up, the dialog and new documents read one shared
 * headless state.
 */
#include "platform/print.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace {

struct HeadlessState {
  PrintDialogResponder responder;
  int dialogs = 0;
  int dpi_x = 300, dpi_y = 300;
  bool raster = true;
};
HeadlessState& headless() {
  static HeadlessState s;
  return s;
}
const PrintService* g_service = nullptr;

// Paper of the headless device: A4, in points.
constexpr double kA4Short = 595.0, kA4Long = 842.0;

class PdfDocument : public PrintDocument {
 public:
  PdfDocument(const PrinterSetup& setup, bool raster) : setup_(setup), raster_(raster) {}
  int raster_capable() const override { return raster_ ? 1 : 0; }
  int start_page() override {
    if (in_page_) return 0;
    in_page_ = true;
    return 1;
  }
  int draw_image(const uint32_t* pixels, int width, int height, int stride, int dest_width,
                 int dest_height) override {
    if (!in_page_ || !pixels || width <= 0 || height <= 0 || stride < width) return 0;
    PdfImagePage page;
    page.width = width;
    page.height = height;
    // Device pixels become points, 72 to the inch: 2400 pixels at 300 dpi place the image 576
    // points wide.
    page.place_width = dest_width * 72.0 / std::max(1, setup_.dpi_x);
    page.place_height = dest_height * 72.0 / std::max(1, setup_.dpi_y);
    page.page_width = setup_.landscape ? kA4Long : kA4Short;
    page.page_height = setup_.landscape ? kA4Short : kA4Long;
    page.rgb.resize(static_cast<size_t>(width) * height * 3);
    uint8_t* out = page.rgb.data();
    for (int y = 0; y < height; ++y) {
      const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        *out++ = static_cast<uint8_t>(row[x] >> 16);
        *out++ = static_cast<uint8_t>(row[x] >> 8);
        *out++ = static_cast<uint8_t>(row[x]);
      }
    }
    // A page holds one image: a second draw_image before end_page replaces the first.
    pending_ = std::move(page);
    has_image_ = true;
    return 1;
  }
  void printable_size(int& width, int& height) const override {
    // The whole sheet: the PDF has no margins of a device.
    const double w = setup_.landscape ? kA4Long : kA4Short, h = setup_.landscape ? kA4Short : kA4Long;
    // Cut to whole pixels: a landscape sheet at 300 dpi gives 842 * 300 / 72 = 3508.33, so 3508
    // wide, and 2479 high.
    width = static_cast<int>(w * std::max(1, setup_.dpi_x) / 72.0);
    height = static_cast<int>(h * std::max(1, setup_.dpi_y) / 72.0);
  }
  int end_page() override {
    if (!in_page_) return 0;
    in_page_ = false;
    if (!has_image_) {
      pending_ = PdfImagePage{};
      pending_.page_width = setup_.landscape ? kA4Long : kA4Short;
      pending_.page_height = setup_.landscape ? kA4Short : kA4Long;
    }
    pages_.push_back(std::move(pending_));
    pending_ = PdfImagePage{};
    has_image_ = false;
    return 1;
  }
  int end_document() override {
    // A page left open is finished first, or its image would be lost. With no pages at all the
    // write is refused and this returns 0.
    if (in_page_) end_page();
    return write_pdf_file(setup_.output_file, pages_);
  }

 private:
  PrinterSetup setup_;
  bool raster_;
  bool in_page_ = false, has_image_ = false;
  PdfImagePage pending_;
  std::vector<PdfImagePage> pages_;
};

int headless_default(PrinterSetup& setup) {
  setup.printer = "PDF";
  setup.dpi_x = headless().dpi_x;
  setup.dpi_y = headless().dpi_y;
  return 1;
}

int headless_dialog(WindowHandle, PrinterSetup& setup) {
  ++headless().dialogs;
  // The responder works on a copy, so a cancelled dialog leaves the caller's set-up untouched.
  PrinterSetup edited = setup;
  if (!headless().responder || !headless().responder(edited)) return 0;
  edited.copies = std::max(1, edited.copies);
  edited.dpi_x = headless().dpi_x;
  edited.dpi_y = headless().dpi_y;
  setup = edited;
  return 1;
}

std::unique_ptr<PrintDocument> headless_start(const PrinterSetup& setup, const char*) {
  // Without a display every document is a file.
  if (setup.output_file.empty()) return nullptr;
  return std::make_unique<PdfDocument>(setup, headless().raster);
}

// snprintf ignores the arguments that a format doesn't use, so shorter formats can leave the rest
// at 0.
void append(std::string& out, const char* format, double a = 0, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  out += buf;
}

}  // namespace

// Keeps the pointer alone: the table must stay alive until it is replaced or reset.
void set_print_service(const PrintService* service) { g_service = service; }

int get_default_printer(PrinterSetup& setup) {
  // Each slot is tested by itself, so a service may leave one null and get the headless behaviour
  // for it.
  if (g_service && g_service->default_printer) return g_service->default_printer(setup);
  return headless_default(setup);
}

int run_print_dialog(WindowHandle owner, PrinterSetup& setup) {
  if (g_service && g_service->print_dialog) return g_service->print_dialog(owner, setup);
  return headless_dialog(owner, setup);
}

std::unique_ptr<PrintDocument> start_print_document(const PrinterSetup& setup, const char* name) {
  if (g_service && g_service->start_document) return g_service->start_document(setup, name);
  return headless_start(setup, name);
}

void set_print_dialog_responder(PrintDialogResponder responder) { headless().responder = std::move(responder); }
int print_dialog_count() { return headless().dialogs; }
void set_headless_printer(int dpi_x, int dpi_y, bool raster) {
  headless().dpi_x = dpi_x;
  headless().dpi_y = dpi_y;
  headless().raster = raster;
}
void reset_print_service() {
  headless() = HeadlessState{};
  g_service = nullptr;
}

int write_pdf_file(const std::string& path, const std::vector<PdfImagePage>& pages) {
  if (path.empty() || pages.empty()) return 0;
  // Objects: 1 catalog, 2 page tree, then per page: page, content, image.
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Indexed by object number, with slot 0 for the table's free entry: one page needs objects 1 to
  // 5, so 6 slots.
  std::vector<size_t> offsets(3 + pages.size() * 3, 0);
  auto begin_object = [&](size_t n) {
    offsets[n] = out.size();
    out += std::to_string(n) + " 0 obj\n";
  };
  begin_object(1);
  out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  begin_object(2);
  out += "<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [";
  for (size_t i = 0; i < pages.size(); ++i) out += " " + std::to_string(3 + i * 3) + " 0 R";
  out += " ] >>\nendobj\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfImagePage& p = pages[i];
    // Page 0 takes objects 3, 4 and 5, page 1 takes 6, 7 and 8; the Kids list above relies on the
    // same step of 3.
    const size_t page_obj = 3 + i * 3, content_obj = page_obj + 1, image_obj = page_obj + 2;
    // Pixels whose byte count doesn't match the dimensions count as no image, so the declared
    // width and height fit the data.
    const bool has_image = p.width > 0 && p.height > 0 && p.rgb.size() == static_cast<size_t>(p.width) * p.height * 3;
    begin_object(page_obj);
    append(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f]", p.page_width, p.page_height);
    out += " /Resources << /XObject << /Im0 " + std::to_string(image_obj) + " 0 R >> >> /Contents " +
           std::to_string(content_obj) + " 0 R >>\nendobj\n";
    // The image at the top-left corner of the page, as the device puts it.
    std::string content;
    // PDF measures y upwards from the bottom edge: an image 500 points high on a 595 point page
    // gets its lower edge at 95.
    if (has_image)
      append(content, "q %.4f 0 0 %.4f 0 %.4f cm /Im0 Do Q\n", p.place_width, p.place_height,
             p.page_height - p.place_height);
    begin_object(content_obj);
    out += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
    std::vector<uint8_t> packed;
    if (has_image) {
      uLongf size = compressBound(static_cast<uLong>(p.rgb.size()));
      packed.resize(size);
      // compress2 reads the buffer's capacity from size and puts the bytes used there, hence the
      // second resize. Failing here leaves the disk untouched.
      if (compress2(packed.data(), &size, p.rgb.data(), static_cast<uLong>(p.rgb.size()), 6) != Z_OK) return 0;
      packed.resize(size);
    }
    begin_object(image_obj);
    out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(has_image ? p.width : 1) + " /Height " +
           std::to_string(has_image ? p.height : 1) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length ";
    // The page's resources name an image object regardless, so a page without one gets a single
    // white pixel that its content never draws.
    if (!has_image) {
      const uint8_t white[3] = {255, 255, 255};
      uLongf size = compressBound(3);
      packed.resize(size);
      compress2(packed.data(), &size, white, 3, 6);
      packed.resize(size);
    }
    out += std::to_string(packed.size()) + " >>\nstream\n";
    out.append(reinterpret_cast<const char*>(packed.data()), packed.size());
    out += "\nendstream\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
  // Each entry is exactly 20 bytes, as the format demands, so a reader can jump to one by its
  // number.
  for (size_t n = 1; n < offsets.size(); ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";

  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return 0;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands first so that the file is closed even after a failed write; it also flushes
  // buffered data, so its own result counts too.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return 0;
  }
  return 1;
}
