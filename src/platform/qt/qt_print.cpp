// Printing on the desktop: one QPrinter for the program's life holds the
// user's set-up (printer, copies, orientation, or a PDF file when printing
// to a file was chosen); QPrintDialog edits it and documents paint their
// raster pages on it.
#include <QImage>
#include <QPainter>
#include <QWidget>

#ifdef VOXMIL_QT_PRINT
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#endif

#include <algorithm>
#include <memory>

#include "platform/print.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"

#ifdef VOXMIL_QT_PRINT
namespace {

QPrinter& printer() {
  static QPrinter* p = new QPrinter(QPrinter::HighResolution);
  return *p;
}

void read_setup(PrinterSetup& setup) {
  QPrinter& p = printer();
  setup.printer = p.printerName().toStdString();
  setup.copies = std::max(1, p.copyCount());
  setup.landscape = p.pageLayout().orientation() == QPageLayout::Landscape;
  setup.output_file = p.outputFileName().toStdString();
  setup.dpi_x = setup.dpi_y = p.resolution();
}

void apply_setup(const PrinterSetup& setup) {
  QPrinter& p = printer();
  if (!setup.printer.empty()) p.setPrinterName(QString::fromStdString(setup.printer));
  p.setOutputFileName(QString::fromStdString(setup.output_file));
  p.setCopyCount(std::max(1, setup.copies));
  p.setPageOrientation(setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int qt_default_printer(PrinterSetup& setup) {
  // Without a printer of the print service the dialog still offers a file.
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (!info.isNull()) printer().setPrinterName(info.printerName());
  read_setup(setup);
  return 1;
}

QWidget* parent_widget(WindowHandle owner) {
  WindowHandle top = owner && is_window(owner) ? get_top_level(owner) : nullptr;
  return top ? qt_widget_of(top) : nullptr;
}

// The dialog runs inside our own modal loop, as the other common dialogs
// do: Qt events only feed the queue, the loop dispatches them.
int qt_print_dialog(WindowHandle owner, PrinterSetup& setup) {
  apply_setup(setup);
  ModalScope modal(owner);
  QPrintDialog dialog(&printer(), parent_widget(owner));
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  bool done = false;
  QObject::connect(&dialog, &QDialog::finished, [&done] {
    done = true;
    post_message(nullptr, WM_NULL, 0, 0);
  });
  dialog.open();
  Msg m;
  while (!done) {
    const int r = get_message(&m, nullptr, 0, 0);
    if (r == 0) {
      post_quit_message(static_cast<int>(static_cast<int64_t>(m.wparam)));
      dialog.reject();
      break;
    }
    if (r < 0) break;
    translate_message(&m);
    dispatch_message(&m);
  }
  if (dialog.result() != QDialog::Accepted) return 0;
  read_setup(setup);
  return 1;
}

class QtPrintDocument : public PrintDocument {
 public:
  explicit QtPrintDocument(const char* name) {
    QPrinter& p = printer();
    p.setDocName(QString::fromUtf8(name));
    // The command prints one page per copy itself.
    copies_ = p.copyCount();
    p.setCopyCount(1);
  }
  ~QtPrintDocument() override {
    if (painter_.isActive()) painter_.end();
    printer().setCopyCount(copies_);
  }
  int raster_capable() const override { return 1; }
  int start_page() override {
    if (!painter_.isActive()) return painter_.begin(&printer()) ? 1 : 0;
    return printer().newPage() ? 1 : 0;
  }
  int draw_image(const uint32_t* pixels, int width, int height, int stride, int dest_width,
                 int dest_height) override {
    if (!painter_.isActive()) return 0;
    QImage image(reinterpret_cast<const uchar*>(pixels), width, height, stride * 4, QImage::Format_RGB32);
    painter_.drawImage(QRect(0, 0, dest_width, dest_height), image);
    return 1;
  }
  void printable_size(int& width, int& height) const override {
    // The painter's origin is the printable area's corner.
    const QRectF r = printer().pageRect(QPrinter::DevicePixel);
    width = static_cast<int>(r.width());
    height = static_cast<int>(r.height());
  }
  int end_page() override { return painter_.isActive() ? 1 : 0; }
  int end_document() override {
    if (!painter_.isActive()) return 0;
    return painter_.end() ? 1 : 0;
  }

 private:
  QPainter painter_;
  int copies_ = 1;
};

std::unique_ptr<PrintDocument> qt_start_document(const PrinterSetup& setup, const char* name) {
  apply_setup(setup);
  return std::make_unique<QtPrintDocument>(name);
}

const PrintService kQtPrintService = {qt_default_printer, qt_print_dialog, qt_start_document};

}  // namespace

void qt_install_print_service() { set_print_service(&kQtPrintService); }
void qt_remove_print_service() { set_print_service(nullptr); }
#else
void qt_install_print_service() {}
void qt_remove_print_service() {}
#endif
