/*
 * Does the line-level work the table readers share: opening a file, cutting lines to a length the
 * parsers look at, finding where numbers end, and gathering refused lines. A reader opens the
 * file, loops over read_table_line and table_line_text, collects refusals in a TableProblems and
 * hands them over once at the end. That hand-over also replaces the stored copy that
 * last_table_problems returns. A missing file travels another way, through the status fields of
 * the global table records, which report_missing_table reads and resets.
 */
#include "tables/table_io.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "common/text_parse.h"
#include "platform/files.h"
#include "platform/c_locale.h"
#include "platform/message_box.h"
#include "settings/batch_log.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

namespace {
std::vector<std::string> g_last_problems;
}

FILE* open_table_file(const std::string& path, const char* mode, bool& refused) {
  refused = false;
  FILE* file = open_text_file(path.c_str(), mode);
  // The size refusal is known only from the platform error the failed open left behind, so this
  // test has to follow the open directly.
  if (!file && platform_last_error() == ERROR_FILE_TOO_LARGE) {
    refused = true;
    report_refused_input(path.c_str(), 0);
  }
  return file;
}

int read_table_line(FILE* file, std::string& line) {
  return static_cast<int>(read_bounded_line(file, line, TEXT_LINE_MAX_BYTES));
}

const char* table_line_text(std::string& line) {
  // Shortens the caller's string itself; the returned pointer holds only as long as line is not
  // changed again.
  if (line.size() > static_cast<size_t>(TABLE_LINE_MAX)) line.resize(TABLE_LINE_MAX);
  return line.c_str();
}

bool word_at(const char* line, int pos, const char* word) {
  return strncasecmp(line + pos, word, strlen(word)) == 0;
}

int after_keyword(const char* line, const char* keyword) {
  int pos = static_cast<int>(strlen(keyword));
  // For "FLAT 10" the result is 5, behind the blank; a bare "FLAT" stays at 4, on the terminator.
  // The line must begin with the keyword.
  if (line[pos] != '\0') ++pos;
  return pos;
}

int number_end(const char* line, int pos) {
  int i = pos;
  if (line[i] == '-' || line[i] == '+') ++i;
  while (isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.') ++i;
  // An exponent counts only with a digit behind it: "10E5" is taken whole, while "10E" ends at 2.
  if ((line[i] == 'e' || line[i] == 'E') &&
      (isdigit(static_cast<unsigned char>(line[i + 1])) ||
       ((line[i + 1] == '-' || line[i + 1] == '+') && isdigit(static_cast<unsigned char>(line[i + 2]))))) {
    i += 2;
    while (isdigit(static_cast<unsigned char>(line[i]))) ++i;
  }
  return i;
}

int32_t truncate_to_int(double x) {
  // Converting NaN or an out-of-range double to int is undefined, so all three cases are settled
  // before the cast.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int32_t>(x);
}

int32_t parse_int(const char* text) {
  long v = c_strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(v);
}

bool has_unusable_number(const char* line) {
  bool quoted = false;
  char previous = ' ';
  for (const char* p = line; *p; previous = *p, ++p) {
    if (*p == '"') quoted = !quoted;
    if (quoted || *p == '\n' || !is_number_char(*p)) continue;
    if (is_number_char(previous) && previous != '\n') continue;  // inside a number already looked at
    // Tested as a double: 1e39 is finite here but would overflow the float a field stores.
    const double v = c_atof(p);
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return true;
  }
  return false;
}

void TableProblems::add(int line_number, const std::string& what) {
  lines.push_back(lang_text("line ", "行 ") + std::to_string(line_number) + ": " + what);
}

void report_table_problems(const std::string& path, const TableProblems& problems) {
  // Stored before the early return, so a reading without refusals empties the list of the one
  // before.
  g_last_problems = problems.lines;
  if (problems.lines.empty()) return;
  std::string text = lang_text("These lines of the table were not used:\n",
                               "テーブルの次の行は使われませんでした:\n");
  // With 14 refused lines the box shows ten and ends in "... (4 more)"; the batch log gets all of
  // them.
  const size_t shown = problems.lines.size() < 10 ? problems.lines.size() : 10;
  for (size_t i = 0; i < shown; ++i) text += problems.lines[i] + "\n";
  if (shown < problems.lines.size())
    text += "... (" + std::to_string(problems.lines.size() - shown) + lang_text(" more)", " 行以上)");
  if (g_batch_mode || reports_unattended()) {
    // One line of the batch log and of standard error: the lines in turn.
    std::string line = lang_text("These lines of the table were not used: ", "テーブルの次の行は使われませんでした: ");
    for (size_t i = 0; i < problems.lines.size(); ++i) line += (i ? "; " : "") + problems.lines[i];
    report_batch_problem(path, line);
    return;
  }
  message_box(g_main_window, text.c_str(), path.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

const std::vector<std::string>& last_table_problems() { return g_last_problems; }

const char* missing_table_text(int32_t kind) {
  switch (kind) {
    case TABLE_TTL: return lang_text("The TTL-file is not found.", "工具設定ファイルが見つかりません。");
    case TABLE_CTL: return lang_text("The CTL-file is not found.", "コントローラー定義ファイルが見つかりません。");
    case TABLE_MTL: return lang_text("The MTL-file is not found.", "機械定義ファイルが見つかりません。");
    default: return lang_text("The ATL-file is not found.", "アーバー定義ファイルが見つかりません。");
  }
}

namespace {

struct TableRef {
  const std::string* path;
  int32_t* status;
};

// Hands out pointers into the global records so that the status can be written too. Any kind but
// the first three means the arbor table, whose path and status live in the tool table.
TableRef table_ref(int32_t kind) {
  switch (kind) {
    case TABLE_TTL: return {&g_tool_table.path, &g_tool_table.status};
    case TABLE_CTL: return {&g_controller.path, &g_controller.status};
    case TABLE_MTL: return {&g_machine.path, &g_machine.status};
    default: return {&g_tool_table.atl_path, &g_tool_table.atl_status};
  }
}

}  // namespace

TableState table_state(int32_t kind) {
  const TableRef t = table_ref(kind);
  return {t.path, *t.status};
}

bool report_missing_table(int32_t kind, bool to_log) {
  const TableRef t = table_ref(kind);
  int32_t* status = t.status;
  // The status drops to 0 before anything is told, so further calls return false until a reader
  // sets -1 again.
  if (*status != -1) return false;
  *status = 0;
  const std::string& path = *t.path;
  if (g_batch_mode || to_log || reports_unattended()) {
    report_batch_problem(path, missing_table_text(kind));
    return true;
  }
  message_box(g_main_window, missing_table_text(kind), "VOXMILNC", MB_OK | MB_TOPMOST);
  return true;
}
