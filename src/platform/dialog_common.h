// The common dialogs: open and save file, colour chooser, print set-up.
// Headless, each is answered by the responder a test installs, or by its
// default answer (Cancel), and logged; the desktop backend installs a
// presenter that shows the real dialog. Each runs as a modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

// File dialog flags.
enum : uint32_t {
  OFN_READONLY = 0x1,
  OFN_OVERWRITEPROMPT = 0x2,
  OFN_HIDEREADONLY = 0x4,
  OFN_NOCHANGEDIR = 0x8,
  OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
  OFN_EXPLORER = 0x80000,
};

struct FileFilter {
  std::string description;
  std::string patterns;  // "*.nc;*.txt"
};

struct FileDialogRequest {
  WindowHandle owner = nullptr;
  bool save = false;
  std::string title;              // empty: the system's
  std::vector<FileFilter> filters;
  int filter_index = 1;           // 1-based, in and out
  std::string initial_dir;
  std::string file_name;          // initial name in, chosen path out
  std::string default_ext;        // appended on save when the name has none ("dmf")
  std::string ok_label;           // relabelled OK button, empty: the default
  uint32_t flags = 0;
};

// What the user did: ok, the path typed or chosen, the filter selected.
struct FileDialogAnswer {
  bool ok = false;
  std::string path;
  int filter_index = 0;  // 0: unchanged
};

// 1 when a file was chosen (request.file_name then holds its path and
// request.filter_index the filter), 0 when cancelled. A path that
// OFN_FILEMUSTEXIST or OFN_PATHMUSTEXIST refuses counts as cancelled, as
// the real dialog would not close on it. On save the default extension is
// added to a name without one.
int get_open_file_name(FileDialogRequest& request);
int get_save_file_name(FileDialogRequest& request);

// A filter list in the "description\0pattern\0...\0\0" form of the callers.
std::vector<FileFilter> parse_filter_list(const char* data, size_t size);
// Whether `name` matches one of `patterns` ("*.nc;*.TXT"; "*" and "?"),
// without regard to case.
bool matches_file_patterns(const std::string& name, const std::string& patterns);

struct ColourRequest {
  WindowHandle owner = nullptr;
  uint32_t colour = 0;            // in and out, 0x00BBGGRR
  uint32_t custom[16] = {};       // the user's custom colours, in and out
  bool full_open = false;
};
// 1 when a colour was chosen, 0 when cancelled.
int choose_colour(ColourRequest& request);

struct PrintSetup {
  WindowHandle owner = nullptr;
  std::string printer;            // empty: the default printer
  int copies = 1;
  bool landscape = true;
};
// 1 when confirmed, 0 when cancelled.
int print_setup_dialog(PrintSetup& setup);

// Headless responders (null: Cancel) and the desktop presenters.
using FileDialogResponder = std::function<FileDialogAnswer(const FileDialogRequest&)>;
using ColourResponder = std::function<bool(ColourRequest&)>;
using PrintResponder = std::function<bool(PrintSetup&)>;
void set_file_dialog_responder(FileDialogResponder responder);
void set_colour_responder(ColourResponder responder);
void set_print_responder(PrintResponder responder);

// The language of the texts the desktop's own dialogs bring (their buttons
// and labels: open, print, colour, message boxes), "ja" or "en"; the
// desktop presenter shows them in it from then on.
using LanguagePresenter = std::function<void(const std::string&)>;
void set_common_dialog_language(const std::string& code);
const std::string& common_dialog_language();
void set_language_presenter(LanguagePresenter presenter);

struct CommonDialogRecord {
  enum Kind { OPEN, SAVE, COLOUR, PRINT } kind;
  WindowHandle owner;
  std::string title;
  int result;
};
const std::vector<CommonDialogRecord>& common_dialog_log();
void clear_common_dialogs();  // responders and log
