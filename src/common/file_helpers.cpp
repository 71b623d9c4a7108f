/*
 * Wraps the platform's file calls for readers and writers, and splits and joins paths. The two
 * output openers try once, create the folder and retry if the path was missing, then can hand a
 * remaining failure to report_write_protect. A stream from open_replacing_output has to end in
 * close_replacing_output, where the new content is committed.
 */
#include "common/file_helpers.h"

#include <cstdarg>
#include <cstring>

#include "platform/program_state.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "common/text_parse.h"

FILE* open_file(const char* path, const char* mode) { return platform_fopen(path, mode); }

FILE* open_text_file(const char* path, const char* mode) {
  return platform_fopen_bounded(path, mode, TEXT_FILE_MAX_BYTES);
}


FILE* open_output_file(int append, const char* path, const char* folder, int report) {
  // Mode "w" empties an existing file at the open, before anything is written;
  // open_replacing_output avoids that.
  const char* mode = append ? "a" : "w";
  FILE* f = open_file(path, mode);
  // Only a missing path is worth a retry. The result of platform_mkdir is ignored because the
  // second open decides.
  if (!f && platform_last_error() == ERROR_PATH_NOT_FOUND && folder && *folder) {
    platform_mkdir(folder);
    f = open_file(path, mode);
  }
  if (!f && report) report_write_protect(path);
  return f;
}

const char* write_failure_text(int error) {
  struct Row {
    int error;
    const char* english;
    const char* japanese;
  };
  static const Row kRows[] = {
      {ERROR_ACCESS_DENIED, "Write protect", "書き込み保護されています"},
      {ERROR_PATH_NOT_FOUND, "The folder of the name does not exist", "保存先のフォルダが存在しません"},
      {ERROR_DISK_FULL, "Disk full", "ディスクの空き容量が足りません"},
      {ERROR_CANT_RESOLVE_FILENAME, "The name is a loop of symbolic links", "シンボリックリンクが循環しています"},
      {ERROR_BAD_FILE_TYPE, "Not a file: the name is a folder, a device or a pipe",
       "ファイルではありません（フォルダ、デバイスまたはパイプです）"},
      {ERROR_FILENAME_EXCED_RANGE, "The name is longer than the file system allows",
       "名前がファイルシステムの許す長さを超えています"},
      {ERROR_UNSAFE_LINK,
       "The name is another user's symbolic link in a shared folder: it is not followed",
       "共有フォルダにある別のユーザーのシンボリックリンクです。たどりません"},
  };
  for (const Row& r : kRows)
    if (r.error == error) return lang_text(r.english, r.japanese);
  return nullptr;
}

// Reads the last error itself, so call it straight after the failure, before another platform call
// can change the code.
void report_write_protect(const char* path) {
  const char* why = write_failure_text(platform_last_error());
  message_box(g_main_window, why ? why : lang_text("Write protect", "書き込み保護されています"), path, MB_TOPMOST);
}

FILE* open_replacing_output(const char* path, const char* folder, const char* mode, int report) {
  FILE* f = open_atomic_output(path, mode);
  if (!f && platform_last_error() == ERROR_PATH_NOT_FOUND && folder && *folder) {
    platform_mkdir(folder);
    f = open_atomic_output(path, mode);
  }
  if (!f && report) report_write_protect(path);
  return f;
}

int close_replacing_output(FILE* file, const char* path, int report) {
  // A null stream means the open failed and had its own chance to report, so no second message
  // appears.
  if (!file) return 0;
  if (commit_atomic_output(file)) return 1;
  if (report) report_write_protect(path);
  return 0;
}

std::string join_path(const std::string& dir, const std::string& name) {
  // Adding the separator to an empty dir would turn a relative name into one at the root.
  if (dir.empty()) return name;
  if (path_ends_with_separator(dir)) return dir + name;
  return dir + "/" + name;
}

bool can_open_for_reading(const std::string& path) {
  FILE* f = open_file(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The result points into text and is valid only as long as text is.
const char* find_last_char_dbcs(const char* text, char ch) {
  if (!text) return nullptr;
  size_t i = find_last_path_char(text, ch);
  return i == std::string_view::npos ? nullptr : text + i;
}

std::string get_drive_dir_part(const std::string& path) {
  const char* last = find_last_char_dbcs(path.c_str(), '/');
  if (!last) {
    // A drive alone ("C:name").
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return "";
  }
  // The + 1 keeps the separator: "a/b/c.txt" gives "a/b/".
  return path.substr(0, static_cast<size_t>(last - path.c_str()) + 1);
}

std::string get_file_name_part(const std::string& path, int with_extension) {
  const char* last = find_last_char_dbcs(path.c_str(), '/');
  std::string name = last ? std::string(last + 1) : path;
  if (!last && name.size() >= 2 && name[1] == ':') name = name.substr(2);
  if (!with_extension) {
    // The dot is sought after the folder is cut off, so "job.v2/part" stays "part". Only the last
    // extension goes: "a.b.nc" gives "a.b".
    const char* dot = find_last_char_dbcs(name.c_str(), '.');
    if (dot) name.resize(static_cast<size_t>(dot - name.c_str()));
  }
  return name;
}

int get_long_path_name(const char* path, std::string& out, size_t size) {
  if (!path || !file_exists(path)) return 0;
  std::string result = to_native_path(path);
  // One byte is kept for a terminator: with size 260, 259 bytes fit and 260 are refused. On
  // failure out is left unchanged.
  if (result.size() >= size) return 0;
  out = result;
  return 1;
}

int format_text(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = c_vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}
