// Printing: the printer set-up (printer, copies, orientation, resolution, or
// a PDF file to print into), the print dialog and print documents of raster
// pages. Headless, documents are always PDF files of our own writer and the
// dialog is answered by a test's responder (none: cancelled); the desktop
// backend installs a service that prints through the system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/handles.h"

struct PrinterSetup {
  std::string printer;      // empty: the system's default printer
  int copies = 1;
  bool landscape = true;
  std::string output_file;  // not empty: the document goes into this PDF file
  int dpi_x = 300;          // the device's resolution, pixels per inch
  int dpi_y = 300;
};

// One document being printed. Pages hold raster images only.
class PrintDocument {
 public:
  virtual ~PrintDocument() = default;
  // 1 when the device can take raster images.
  virtual int raster_capable() const = 0;
  virtual int start_page() = 0;
  // A top-down image of 0x00RRGGBB pixels (width x height, row stride in
  // pixels) stretched to dest_width x dest_height device pixels at the
  // page's top-left corner.
  virtual int draw_image(const uint32_t* pixels, int width, int height, int stride, int dest_width,
                         int dest_height) = 0;
  // The printable area of a page in device pixels (0 by 0 when unknown).
  virtual void printable_size(int& width, int& height) const = 0;
  virtual int end_page() = 0;
  // 1 when the document was handed over (the file written) in full.
  virtual int end_document() = 0;
};

struct PrintService {
  // The default printer's set-up (landscape not yet set); 0 without one.
  int (*default_printer)(PrinterSetup& setup) = nullptr;
  // The print dialog over setup: 1 confirmed with setup changed.
  int (*print_dialog)(WindowHandle owner, PrinterSetup& setup) = nullptr;
  std::unique_ptr<PrintDocument> (*start_document)(const PrinterSetup& setup, const char* name) = nullptr;
};
// Null goes back to the headless service.
void set_print_service(const PrintService* service);

int get_default_printer(PrinterSetup& setup);
int run_print_dialog(WindowHandle owner, PrinterSetup& setup);
// Null when the device or file cannot be opened.
std::unique_ptr<PrintDocument> start_print_document(const PrinterSetup& setup, const char* name);

// Headless dialog answers: the responder edits the set-up and returns true
// for OK; without one the dialog is cancelled. Every dialog is logged.
using PrintDialogResponder = std::function<bool(PrinterSetup&)>;
void set_print_dialog_responder(PrintDialogResponder responder);
int print_dialog_count();
// The headless device: its resolution and whether it takes raster images.
void set_headless_printer(int dpi_x, int dpi_y, bool raster);
void reset_print_service();  // tests

// The PDF writer of the headless documents (a public piece for the
// desktop's own checks): pages of one RGB image each, zlib-compressed.
struct PdfImagePage {
  int width = 0, height = 0;        // image pixels
  double place_width = 0, place_height = 0;  // points on the page
  double page_width = 0, page_height = 0;    // points
  std::vector<uint8_t> rgb;         // width*height*3, top row first
};
// Writes through a temporary file renamed over path: 1 done, 0 failed
// (an older file at path is left as it was).
int write_pdf_file(const std::string& path, const std::vector<PdfImagePage>& pages);
