/*
 * Runs the open, save, colour and print dialogs by handing each request to an installed callback
 * and turning its answer into 1 or 0. Every run opens a modal scope on the owner, makes one modal
 * pass, asks the callback, then leaves the scope and appends a record to the log. With no callback
 * installed the result is 0. Callbacks and log share one static object; the language code and its
 * presenter live in another, so clearing the first leaves the language alone.
 */
#include "platform/dialog_common.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {

struct Common {
  FileDialogResponder file;
  ColourResponder colour;
  PrintResponder print;
  std::vector<CommonDialogRecord> log;
};

struct Language {
  std::string code = "en";
  LanguagePresenter presenter;
};

Language& language() {
  static Language l;
  return l;
}

Common& common() {
  static Common c;
  return c;
}

bool exists(const std::string& path, bool want_dir) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return want_dir ? S_ISDIR(st.st_mode) : true;
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result can always
// be passed to stat.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// The dot must come after the last separator and have something behind it: "run.1/data" and
// "data." both count as having no extension.
bool has_extension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size();
}

// A star tries the rest of the pattern at every remaining position, the terminating zero included,
// so "*" also matches an empty name. That branch always returns, and the loop's step serves only
// "?" and literal characters.
bool glob_match(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      for (const char* t = s;; ++t) {
        if (glob_match(p + 1, t)) return true;
        if (!*t) return false;
      }
    }
    if (!*s) return false;
    if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s)))
      return false;
  }
  return *s == 0;
}

int run_file_dialog(FileDialogRequest& request, bool save) {
  request.save = save;
  int result = 0;
  {
    ModalScope modal(request.owner);
    run_modal_pass(nullptr);
    FileDialogAnswer answer = common().file ? common().file(request) : FileDialogAnswer{};
    if (answer.ok && !answer.path.empty()) {
      std::string path = answer.path;
      // The answer is known to be non-empty here, which makes path[0] valid.
      if (!request.initial_dir.empty() && path[0] != '/' )
        path = request.initial_dir + (request.initial_dir.back() == '/' ? "" : "/") + path;
      // This comes before the existence tests, so they check the name the caller will receive:
      // "plot" with default "dmf" is tested as "plot.dmf".
      if (save && !request.default_ext.empty() && !has_extension(path)) path += "." + request.default_ext;
      bool refused = ((request.flags & OFN_FILEMUSTEXIST) && !exists(path, false)) ||
                     ((request.flags & OFN_PATHMUSTEXIST) && !exists(folder_of(path), true));
      if (!refused) {
        request.file_name = path;
        // An index of 0 or one past the filter list leaves the caller's choice as it was.
        if (answer.filter_index > 0 && static_cast<size_t>(answer.filter_index) <= request.filters.size())
          request.filter_index = answer.filter_index;
        result = 1;
      }
    }
  }
  common().log.push_back(
      CommonDialogRecord{save ? CommonDialogRecord::SAVE : CommonDialogRecord::OPEN, request.owner, request.title, result});
  return result;
}

}  // namespace

int get_open_file_name(FileDialogRequest& request) { return run_file_dialog(request, false); }
int get_save_file_name(FileDialogRequest& request) { return run_file_dialog(request, true); }

std::vector<FileFilter> parse_filter_list(const char* data, size_t size) {
  std::vector<FileFilter> out;
  if (!data) return out;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) continue;
    // For "A\0*.a\0\0" the parts end at 1 and 5, start becomes 6, and the zero at 6 stops the
    // scan.
    if (i == start) break;  // the empty string that ends the list
    parts.emplace_back(data + start, i - start);
    start = i + 1;
  }
  // A description without a pattern after it is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out.push_back(FileFilter{parts[i], parts[i + 1]});
  return out;
}

bool matches_file_patterns(const std::string& name, const std::string& patterns) {
  size_t start = 0;
  for (;;) {
    size_t end = patterns.find(';', start);
    std::string p = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    if (!p.empty() && glob_match(p.c_str(), name.c_str())) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

int choose_colour(ColourRequest& request) {
  int result = 0;
  {
    ModalScope modal(request.owner);
    run_modal_pass(nullptr);
    // The callback edits a copy, so a cancelled choice cannot change the caller's colour.
    ColourRequest edited = request;
    if (common().colour && common().colour(edited)) {
      request = edited;
      result = 1;
    } else {
      // The custom colours are kept even when the choice is cancelled.
      std::copy(std::begin(edited.custom), std::end(edited.custom), std::begin(request.custom));
    }
  }
  common().log.push_back(CommonDialogRecord{CommonDialogRecord::COLOUR, request.owner, "", result});
  return result;
}

int print_setup_dialog(PrintSetup& setup) {
  int result = 0;
  {
    ModalScope modal(setup.owner);
    run_modal_pass(nullptr);
    PrintSetup edited = setup;
    if (common().print && common().print(edited)) {
      if (edited.copies < 1) edited.copies = 1;
      setup = edited;
      result = 1;
    }
  }
  common().log.push_back(CommonDialogRecord{CommonDialogRecord::PRINT, setup.owner, "", result});
  return result;
}

void set_file_dialog_responder(FileDialogResponder responder) { common().file = std::move(responder); }
void set_colour_responder(ColourResponder responder) { common().colour = std::move(responder); }
void set_print_responder(PrintResponder responder) { common().print = std::move(responder); }
const std::vector<CommonDialogRecord>& common_dialog_log() { return common().log; }
void clear_common_dialogs() { common() = Common{}; }

void set_common_dialog_language(const std::string& code) {
  language().code = code;
  if (language().presenter) language().presenter(code);
}

const std::string& common_dialog_language() { return language().code; }

// The presenter is called at once with the current code, so it may be installed before or after
// the language is set.
void set_language_presenter(LanguagePresenter presenter) {
  language().presenter = std::move(presenter);
  if (language().presenter) language().presenter(language().code);
}
