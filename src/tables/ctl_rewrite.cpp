// The MEMORY-line rewrites of the controller table. The old table is copied
// to ".bak" first; the new one is written through a temporary beside the
// table's file and renamed over it (a link to the table is followed and
// stays a link, the file keeps its mode), so a failed write (a full disk, a
// protected folder, a device) never puts a short file in place of a good
// one. Lines are copied as bytes: every line that is not rewritten keeps its
// exact layout, including its line end.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "common/text_parse.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "tables/controller_table.h"
#include "tables/table_io.h"

namespace {

struct RawLine {
  std::string bytes;  // the line as stored, with its line end
  std::string text;   // without the line end, cut to the parse length
  std::string eol;    // "\r\n", "\n" or "" (last line without one)
};

// The readers open the table in text mode, where a Ctrl-Z ends the file: the
// lines before it are the table, and the Ctrl-Z with everything after it is
// kept as tail, written back after any appended lines so they stay readable.
bool load_raw_lines(const std::string& path, std::vector<RawLine>& lines, std::string& tail) {
  tail.clear();
  FILE* file = open_text_file(path.c_str(), "rb");
  if (!file) return false;
  std::string line;
  bool in_tail = false;
  int got;
  while ((got = read_table_line(file, line)) > 0) {
    if (in_tail) {
      tail += line;
      continue;
    }
    const size_t eof_mark = line.find('\x1A');
    if (eof_mark != std::string::npos) {
      in_tail = true;
      tail = line.substr(eof_mark);
      line.resize(eof_mark);
      if (line.empty()) continue;
    }
    RawLine raw;
    raw.bytes = line;
    size_t body = line.size();
    if (body > 0 && line[body - 1] == '\n') {
      --body;
      if (body > 0 && line[body - 1] == '\r') --body;
    }
    raw.eol = line.substr(body);
    raw.text = line.substr(0, body < static_cast<size_t>(TABLE_LINE_MAX) ? body : TABLE_LINE_MAX);
    lines.push_back(std::move(raw));
  }
  bool ok = ferror(file) == 0 && got == 0;
  fclose(file);
  return ok;
}

// The line end for appended lines: the file's own, CR LF for a new file.
std::string file_eol(const std::vector<RawLine>& lines) {
  for (const RawLine& l : lines)
    if (!l.eol.empty()) return l.eol;
  return "\r\n";
}

void report_rewrite_failure(const std::string& path, const char* english, const char* japanese) {
  std::string text = std::string(lang_text(english, japanese)) + "\n" + path;
  if (g_batch_mode) {
    fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  message_box(g_main_window, text.c_str(), path.c_str(), MB_OK | MB_ICONERROR | MB_TOPMOST);
}

bool read_whole_file(const std::string& path, std::string& out) {
  FILE* file = open_text_file(path.c_str(), "rb");
  if (!file) return false;
  out.clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

// Writes content as the new table, keeping the old one as ".bak".
int32_t exchange_table(const std::string& content) {
  const std::string path = g_controller.path;
  const std::string bak_path = path + ".bak";
  std::string old;
  struct stat table_stat;
  const bool have_mode = stat(resolve_write_target(path.c_str()).c_str(), &table_stat) == 0;
  if (!read_whole_file(path, old) || !write_file_atomically(bak_path.c_str(), old.data(), old.size())) {
    report_rewrite_failure(path, "The controller table could not be backed up; it is left unchanged.",
                           "コントローラー定義ファイルをバックアップできませんでした。ファイルは変更されていません。");
    return 0;
  }
  // The copy is as private as the table it keeps.
  if (have_mode) chmod(resolve_write_target(bak_path.c_str()).c_str(), table_stat.st_mode & 07777);
  if (!write_file_atomically(path.c_str(), content.data(), content.size())) {
    report_rewrite_failure(path, "The controller table could not be written; it is left unchanged.",
                           "コントローラー定義ファイルを書き込めませんでした。ファイルは変更されていません。");
    return 0;
  }
  const int64_t time = get_file_time_ns(path.c_str());
  if (time != 0) g_controller.file_time = time;
  return 1;
}

// Only a regular file is read and rewritten: a device would never end. A
// missing table is left to the reading, which says so.
bool table_is_rewritable(const std::string& path) {
  if (!file_exists(path.c_str()) || is_regular_file(path.c_str())) return true;
  report_rewrite_failure(path, "The controller table could not be written; it is left unchanged.",
                         "コントローラー定義ファイルを書き込めませんでした。ファイルは変更されていません。");
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The position of the memory item of a line: behind "MEMORY" and its
// blanks, or 0 for a bare D, H or F line; -1 for any other line.
int memory_item_pos(const char* text) {
  if (keyword_matches(text, 0, "MEMORY")) {
    int pos = after_keyword(text, "MEMORY");
    skip_blank_equals(pos, text);
    return pos;
  }
  if ((keyword_matches(text, 0, "D") || keyword_matches(text, 0, "H") || keyword_matches(text, 0, "F")) &&
      is_digit(text[1]))
    return 0;
  return -1;
}

// The number directly after the item's letters (blanks allowed); -1 when none.
int item_number_at(const char* text, int pos) {
  while (text[pos] == ' ') ++pos;
  if (!is_digit(text[pos])) return -1;
  long n = strtol(text + pos, nullptr, 10);
  return n > 100000 ? 100000 : static_cast<int>(n);
}

std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_line(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  c_vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The MEMORY line of offset n for the memory type in force; empty when the
// entry is not written.
std::string offset_line(int32_t kind, int n) {
  const char letter = kind == 0 ? 'D' : 'H';
  const float g = kind == 0 ? g_tool_offsets.d_geometry[n] : g_tool_offsets.h_geometry[n];
  const float w = kind == 0 ? g_tool_offsets.d_wear[n] : g_tool_offsets.h_wear[n];
  const int32_t type = g_controller.tool_offset_memory;
  if ((type == 2 || type == 3) && (g != 0.0f || w != 0.0f))
    return format_line("MEMORY %c%02d= %f,%f", letter, n, static_cast<double>(g), static_cast<double>(w));
  if (type == 1 && g != 0.0f) return format_line("MEMORY %c%02d= %f", letter, n, static_cast<double>(g));
  return {};
}

bool row_is_zero(int row) {
  return g_work_offsets[row][0] == 0.0 && g_work_offsets[row][1] == 0.0 && g_work_offsets[row][2] == 0.0;
}

std::string work_line(const char* name, int number, int row) {
  return format_line("MEMORY %s%d= (%f,%f,%f)", name, number, g_work_offsets[row][0], g_work_offsets[row][1],
                     g_work_offsets[row][2]);
}

// Appends a replaced line (empty: dropped) with the line end of the line
// it replaces, or of the file when that line had none.
void put_line(std::string& out, const std::string& line, const std::string& eol) {
  if (!line.empty()) out += line + eol;
}

// The output so far must end in a line end before lines are appended.
void end_last_line(std::string& out, const std::string& eol) {
  if (!out.empty() && out.back() != '\n') out += eol;
}

}  // namespace

int32_t rewrite_ctl_tool_offsets(int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  std::vector<RawLine> lines;
  std::string tail;
  if (!table_is_rewritable(g_controller.path)) return 0;
  if (!load_raw_lines(g_controller.path, lines, tail)) {
    report_rewrite_failure(g_controller.path, "The controller table could not be read; it is left unchanged.",
                           "コントローラー定義ファイルを読み込めませんでした。ファイルは変更されていません。");
    return 0;
  }
  const std::string eol = file_eol(lines);
  std::vector<bool> written(CTL_OFFSET_NUMBERS, false);
  const char letter = kind == 0 ? 'D' : 'H';
  std::string out;
  for (const RawLine& l : lines) {
    const char* text = l.text.c_str();
    int pos = memory_item_pos(text);
    int n = -1;
    if (pos >= 0 && (text[pos] == letter || text[pos] == letter + ('a' - 'A')))
      n = item_number_at(text, pos + 1);
    if (n < 0 || n >= CTL_OFFSET_NUMBERS) {
      out += l.bytes;
      continue;
    }
    put_line(out, offset_line(kind, n), l.eol.empty() ? eol : l.eol);
    written[n] = true;
  }
  for (int n = 1; n < CTL_OFFSET_NUMBERS; ++n) {
    if (written[n]) continue;
    std::string line = offset_line(kind, n);
    if (line.empty()) continue;
    end_last_line(out, eol);
    put_line(out, line, eol);
  }
  return exchange_table(out + tail);
}

int32_t rewrite_ctl_work_offsets() {
  std::vector<RawLine> lines;
  std::string tail;
  if (!table_is_rewritable(g_controller.path)) return 0;
  if (!load_raw_lines(g_controller.path, lines, tail)) {
    report_rewrite_failure(g_controller.path, "The controller table could not be read; it is left unchanged.",
                           "コントローラー定義ファイルを読み込めませんでした。ファイルは変更されていません。");
    return 0;
  }
  const std::string eol = file_eol(lines);
  std::vector<bool> written(CTL_WORK_OFFSET_ROWS, false);
  std::string out;
  for (const RawLine& l : lines) {
    const char* text = l.text.c_str();
    int pos = keyword_matches(text, 0, "MEMORY") ? memory_item_pos(text) : -1;
    int row = -1;
    std::string line;
    if (pos >= 0 && keyword_matches(text, pos, "WK")) {
      row = item_number_at(text, pos + 2);
      if (row >= 1 && row < CTL_WORK_OFFSET_ROWS && !row_is_zero(row)) line = work_line("WK", row, row);
    } else if (pos >= 0 && keyword_matches(text, pos, "G5") && is_digit(text[pos + 2])) {
      int k = text[pos + 2] - '0';
      row = k - 3;
      if (row >= 1 && row <= 6 && !row_is_zero(row)) line = work_line("G5", k, row);
    }
    if (row < 1 || row >= CTL_WORK_OFFSET_ROWS) {
      out += l.bytes;
      continue;
    }
    put_line(out, line, l.eol.empty() ? eol : l.eol);
    written[row] = true;
  }
  for (int row = 1; row < CTL_WORK_OFFSET_ROWS; ++row) {
    if (written[row] || row_is_zero(row)) continue;
    end_last_line(out, eol);
    if (g_controller.dialect == 0 && row <= 6) put_line(out, work_line("G5", row + 3, row), eol);
    else put_line(out, work_line("WK", row, row), eol);
  }
  return exchange_table(out + tail);
}
