// Message boxes and the common dialogs shown through Qt. Each runs our own
// message loop while it is open, as the model's modal loops do, so timers
// and posted messages of the program keep being handled.
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStringList>
#include <algorithm>
#include <vector>
#ifdef VOXMIL_QT_PRINT
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#endif

#include "platform/dialog_common.h"
#include "platform/message_box.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_text_fit.h"
#include "platform/window.h"

namespace {

// A null owner, or a handle that is no longer a window, gives a null parent, and so does a
// top-level window without a widget; the dialog then opens without a parent. A control's handle is
// first raised to its top-level window.
QWidget* parent_widget(WindowHandle owner) {
  WindowHandle top = owner && is_window(owner) ? get_top_level(owner) : nullptr;
  return top ? qt_widget_of(top) : nullptr;
}

// Sets `done` when the dialog closes, and wakes the loop with a thread
// message: get_message only returns for a message, and nothing else may
// arrive after the click.
void finish_on(QDialog& dialog, bool& done) {
  // The lambda keeps a reference to the caller's flag, so this must be connected before open() and
  // the flag must stay alive while the loop runs.
  QObject::connect(&dialog, &QDialog::finished, [&done] {
    done = true;
    post_message(nullptr, WM_NULL, 0, 0);
  });
}

// Runs the message loop until `done`; a quit request ends it and stays
// queued for the loop outside.
void run_until(const bool& done, QDialog& dialog) {
  Msg m;
  while (!done) {
    int r = get_message(&m, nullptr, 0, 0);
    if (r == 0) {
      // The quit message has already been taken from the queue, so it is posted again with its
      // exit code. Rejecting the dialog afterwards closes it, and the caller then reads it as
      // cancelled.
      post_quit_message(static_cast<int>(static_cast<int64_t>(m.wparam)));
      dialog.reject();
      break;
    }
    // On an error the loop ends with `done` still false; the dialog has no accepted result and no
    // clicked button, so callers take their cancel path.
    if (r < 0) break;
    translate_message(&m);
    dispatch_message(&m);
  }
}

int present_message_box(const MessageBoxRecord& rec) {
  QMessageBox box(parent_widget(rec.owner));
  const QString caption = QString::fromStdString(rec.caption);
  box.setWindowTitle(caption);
  box.setText(QString::fromStdString(rec.text));
  // An alarm's message is its caption: the box is made wide enough for the
  // title bar to show it whole, and where the screen is too narrow for that
  // the message leads the body as well.
  const int title_need = qt_caption_need(&box, caption);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Nine tenths of the usable screen width: 1920 pixels give room for 1728. Without a screen 1000
  // is assumed.
  const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
  if (title_need > room) box.setText(caption + "\n\n" + QString::fromStdString(rec.text));
  // QMessageBox sizes itself from its grid layout, so the width is forced from inside: a spacer of
  // zero height in a new last row, spanning every column. It is capped at `room`, so a long
  // caption cannot push the box off the screen.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(std::min(title_need, room), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  switch (rec.style & MB_ICON_MASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  // Pairs each Qt button with the id the program expects. The table serves twice: to add the
  // buttons, and to turn the clicked one back into an id. A plain OK box falls to the default
  // case.
  std::vector<Choice> choices;
  switch (rec.style & MB_BUTTONS_MASK) {
    case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: choices = {{QMessageBox::Ok, IDOK}}; break;
  }
  int default_id = message_box_default_answer(rec.style);
  for (const Choice& c : choices) {
    QPushButton* b = box.addButton(c.button);
    if (c.id == default_id) box.setDefaultButton(b);
  }
  // Set before open(), because changing window flags hides a widget that is already shown.
  if (rec.style & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  // Escape answers Cancel where there is one, else the only button; a box
  // with Yes and No has to be answered.
  int escape_id = (rec.style & MB_BUTTONS_MASK) == MB_OK ? IDOK : IDCANCEL;
  bool done = false;
  finish_on(box, done);
  box.open();
  run_until(done, box);
  QAbstractButton* clicked = box.clickedButton();
  // No button was clicked when the box was closed from code, as run_until does on a quit request.
  // A Yes/No box has no cancel id to give, so it answers with its default button's id.
  if (!clicked) return (rec.style & MB_BUTTONS_MASK) == MB_YESNO ? default_id : escape_id;
  QMessageBox::StandardButton which = box.standardButton(clicked);
  for (const Choice& c : choices)
    if (c.button == which) return c.id;
  return default_id;
}

// Turns the model's semicolon list into Qt's form, where spaces separate patterns inside brackets:
// "Text" with "*.txt;*.log" becomes "Text (*.txt *.log)".
QString name_filter(const FileFilter& f) {
  QString patterns = QString::fromStdString(f.patterns);
  patterns.replace(';', ' ');
  return QString::fromStdString(f.description) + " (" + patterns + ")";
}

FileDialogAnswer present_file_dialog(const FileDialogRequest& request) {
  QFileDialog dialog(parent_widget(request.owner));
  if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt asks before overwriting unless told not to, so the option is set when the request lacks the
  // prompt flag.
  if (request.save && !(request.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << name_filter(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // The model counts filters from 1 and Qt's list from 0. With three filters, a request of 0 is
    // clamped to 1 and selects entry 0, while 5 is clamped to 3 and selects entry 2.
    int index = std::clamp(request.filter_index, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  // The directory comes before the file name, since a bare name is taken relative to the directory
  // the dialog is in.
  if (!request.initial_dir.empty()) dialog.setDirectory(QString::fromStdString(request.initial_dir));
  if (!request.file_name.empty()) dialog.selectFile(QString::fromStdString(request.file_name));
  if (!request.ok_label.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.ok_label));
  bool done = false;
  finish_on(dialog, done);
  dialog.open();
  run_until(done, dialog);
  FileDialogAnswer answer;
  if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.ok = true;
  answer.path = dialog.selectedFiles().front().toStdString();
  int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  // Back to counting from 1; 0 means the selected filter is not in the request's list, as when no
  // filters were given.
  answer.filter_index = chosen >= 0 ? chosen + 1 : 0;
  return answer;
}

// The model packs colours with red in the lowest byte, then green, then blue: 0x00FF8000 is red 0,
// green 128, blue 255. from_qcolor packs them the same way, so a colour survives the round trip;
// alpha is dropped.
QColor to_qcolor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t from_qcolor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) | (static_cast<uint32_t>(c.blue()) << 16);
}

bool present_colour_dialog(ColourRequest& request) {
  // Qt keeps the custom colours globally for the process, not per dialog. They are loaded from the
  // request before the dialog is made, with 16 as the upper limit on entries used.
  int n = std::min(QColorDialog::customCount(), 16);
  for (int i = 0; i < n; ++i) QColorDialog::setCustomColor(i, to_qcolor(request.custom[i]));
  QColorDialog dialog(to_qcolor(request.colour), parent_widget(request.owner));
  bool done = false;
  finish_on(dialog, done);
  dialog.open();
  run_until(done, dialog);
  // Copied back before the result is checked, so custom colours changed in the dialog are kept
  // even when the user cancels; the chosen colour itself changes only on acceptance.
  for (int i = 0; i < n; ++i) request.custom[i] = from_qcolor(QColorDialog::customColor(i));
  if (dialog.result() != QDialog::Accepted) return false;
  request.colour = from_qcolor(dialog.selectedColor());
  return true;
}

#ifdef VOXMIL_QT_PRINT
bool present_print_dialog(PrintSetup& setup) {
  // The dialog works on this printer through a pointer, so it is declared first and outlives the
  // dialog. An empty name leaves Qt's default printer, and a copy count below 1 becomes 1. `setup`
  // is written only after acceptance.
  QPrinter printer;
  if (!setup.printer.empty()) printer.setPrinterName(QString::fromStdString(setup.printer));
  printer.setCopyCount(std::max(setup.copies, 1));
  printer.setPageOrientation(setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPrintDialog dialog(&printer, parent_widget(setup.owner));
  bool done = false;
  finish_on(dialog, done);
  dialog.open();
  run_until(done, dialog);
  if (dialog.result() != QDialog::Accepted) return false;
  setup.printer = printer.printerName().toStdString();
  setup.copies = printer.copyCount();
  setup.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
  return true;
}
#endif

// Qt's own texts in the user's language, from the translations the system
// ships (Debian: qt6-translations-l10n); without them the texts stay English.
void use_language(const std::string& code) {
  // `installed` owns the translator in use, null while Qt shows its built-in English; `shown` is
  // the last code asked for. A call before the application exists changes neither, so the same
  // code can be applied later.
  static QTranslator* installed = nullptr;
  static std::string shown = "en";
  if (code == shown || !QCoreApplication::instance()) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  // Recorded before loading, so a language whose file is not found is not searched for again until
  // another code has been asked for. English needs no translator: going from "de" to "en" just
  // removes the old one.
  shown = code;
  if (code == "en") return;
  auto* t = new QTranslator;
  // The code completes the file name, so "de" loads qtbase_de from Qt's translations directory. A
  // translator that fails to load is deleted and never installed.
  if (t->load(QString::fromStdString("qtbase_" + code), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(t);
    installed = t;
  } else {
    delete t;
  }
}

}  // namespace

// Registers the functions above with the model, which calls them when the program asks for a box
// or dialog or changes language. They create widgets, so the QApplication must exist by the time a
// dialog is requested.
void qt_install_dialog_presenters() {
  set_language_presenter(use_language);
  set_message_box_presenter(present_message_box);
  set_file_dialog_responder(present_file_dialog);
  set_colour_responder(present_colour_dialog);
#ifdef VOXMIL_QT_PRINT
  set_print_responder(present_print_dialog);
#endif
}

// Registers null in place of the functions above, so that they are no longer called once the
// backend is going away.
void qt_remove_dialog_presenters() {
  set_language_presenter(nullptr);
  set_message_box_presenter(nullptr);
  set_file_dialog_responder(nullptr);
  set_colour_responder(nullptr);
  set_print_responder(nullptr);
}
