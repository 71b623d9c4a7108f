#include "platform/profile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/c_locale.h"
#include "platform/files.h"

namespace {

// One line of the file as stored: its text without the line end, and the
// line end itself ("\r\n", "\n" or "" for a last line without one).
struct ProfileLine {
  std::string_view text;
  std::string_view end;
};

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key, trimmed
  std::string_view value;  // trimmed value of a key line
  size_t value_start = 0;  // offset in the line where the value's blanks end
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<ProfileLine> split_lines(std::string_view data) {
  std::vector<ProfileLine> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({data.substr(pos), {}});
      break;
    }
    size_t text_end = (nl > pos && data[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back({data.substr(pos, text_end - pos), data.substr(text_end, nl + 1 - text_end)});
    pos = nl + 1;
  }
  return lines;
}

ParsedLine parse_line(std::string_view text) {
  ParsedLine p;
  size_t i = 0;
  // A UTF-8 byte-order mark (an editor may put one at the start) is no part
  // of the first section's name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i >= text.size() || text[i] == ';') return p;
  if (text[i] == '[') {
    size_t close = text.find(']', i + 1);
    p.kind = LineKind::kSection;
    p.name = trim(text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    return p;
  }
  size_t eq = text.find('=', i);
  if (eq == std::string_view::npos) return p;
  p.kind = LineKind::kKey;
  p.name = trim(text.substr(i, eq - i));
  size_t v = eq + 1;
  while (v < text.size() && is_blank(text[v])) ++v;
  p.value_start = v;
  p.value = trim(text.substr(v));
  return p;
}

// Says once per state of the file why it is not read: every key of a
// reading looks the file up again.
void report_refused_profile(const char* path, int line_number) {
  static std::mutex mutex;
  static std::string last;
  const std::string seen = std::string(path) + '\n' + std::to_string(get_file_time_ns(path)) + '\n' +
                           std::to_string(get_file_size(path));
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (seen == last) return;
    last = seen;
  }
  report_refused_input(path, line_number);
}

bool read_whole_file(const char* path, std::string& out) {
  out.clear();
  // Only a regular file is a settings file (platform_fopen): a device would never end.
  FILE* f = platform_fopen_bounded(path, "rb", TEXT_FILE_MAX_BYTES);
  if (!f) {
    if (platform_last_error() == ERROR_FILE_TOO_LARGE) report_refused_profile(path, 0);
    return false;
  }
  char buffer[65536];
  size_t n;
  // The size was looked at when the file opened; a file that grows since
  // is read no further than the limit.
  while (out.size() <= static_cast<size_t>(TEXT_FILE_MAX_BYTES) && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok && out.size() > static_cast<size_t>(TEXT_FILE_MAX_BYTES)) {
    report_refused_profile(path, 0);
    ok = false;
  }
  int line_number = 1;
  for (size_t start = 0; ok && start < out.size(); ++line_number) {
    size_t nl = out.find('\n', start);
    const size_t end = nl == std::string::npos ? out.size() : nl + 1;
    if (end - start > TEXT_LINE_MAX_BYTES) {
      report_refused_profile(path, line_number);
      ok = false;
    }
    start = end;
  }
  if (!ok) out.clear();
  return ok;
}

// Index of the first line of the first section named section (the header
// line), or -1.
long find_section(const std::vector<ProfileLine>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    ParsedLine p = parse_line(lines[i].text);
    if (p.kind == LineKind::kSection && equal_no_case(p.name, section)) return static_cast<long>(i);
  }
  return -1;
}

// Looks key up in the section starting at header; returns the line index
// or -1, and the index of the last key line of the section (the header
// when it has none).
long find_key(const std::vector<ProfileLine>& lines, long header, std::string_view key, long& last_key_line) {
  last_key_line = header;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines.size(); ++i) {
    ParsedLine p = parse_line(lines[i].text);
    if (p.kind == LineKind::kSection) break;
    if (p.kind != LineKind::kKey) continue;
    if (equal_no_case(p.name, key)) return static_cast<long>(i);
    last_key_line = static_cast<long>(i);
  }
  return -1;
}

// The stored value of key, or false when the file, section or key is missing.
bool lookup(const char* section, const char* key, const char* path, std::string& value) {
  std::string data;
  if (!section || !key || !path || !read_whole_file(path, data)) return false;
  std::vector<ProfileLine> lines = split_lines(data);
  long header = find_section(lines, section);
  if (header < 0) return false;
  long last = 0;
  long at = find_key(lines, header, key, last);
  if (at < 0) return false;
  std::string_view v = parse_line(lines[static_cast<size_t>(at)].text).value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  value.assign(v);
  return true;
}

}  // namespace

int get_private_profile_string(const char* section, const char* key, const char* default_value,
                               std::string& out, const char* path) {
  if (!lookup(section, key, path, out)) out = default_value ? default_value : "";
  if (out.size() > static_cast<size_t>(PROFILE_VALUE_LIMIT)) out.resize(PROFILE_VALUE_LIMIT);
  return static_cast<int>(out.size());
}

int32_t get_private_profile_int(const char* section, const char* key, int32_t default_value,
                                const char* path) {
  std::string value;
  if (!lookup(section, key, path, value) || value.empty()) return default_value;
  const char* p = value.c_str();
  while (is_blank(*p)) ++p;
  // Only a sign and decimal digits count; "0x10" reads 0 like any text
  // after the first digit.
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p++ - '0');
    if (n > static_cast<long long>(INT32_MAX) + 1) n = static_cast<long long>(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  return static_cast<int32_t>(n);
}

bool write_private_profile_string(const char* section, const char* key, const char* value,
                                  const char* path) {
  if (!section || !key || !path || !*key) return false;
  // A line end inside the value would add lines of its own to the file.
  std::string clean = value ? value : "";
  clean = clean.substr(0, clean.find_first_of("\r\n"));

  std::string data;
  if (!read_whole_file(path, data) && file_exists(path)) return false;
  std::vector<ProfileLine> lines = split_lines(data);
  const std::string_view newline =
      (!lines.empty() && lines.front().end == "\n") ? std::string_view("\n") : std::string_view("\r\n");

  std::string result;
  result.reserve(data.size() + clean.size() + std::strlen(key) + std::strlen(section) + 8);
  auto append_line = [&](size_t i) {
    result.append(lines[i].text);
    result.append(lines[i].end);
  };
  auto append_pair = [&] {
    result.append(key);
    result.push_back('=');
    result.append(clean);
    result.append(newline);
  };

  long header = find_section(lines, section);
  if (header < 0) {
    result = data;
    if (!result.empty() && result.back() != '\n') result.append(newline);
    result.push_back('[');
    result.append(section);
    result.push_back(']');
    result.append(newline);
    append_pair();
  } else {
    long last = 0;
    long at = find_key(lines, header, key, last);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (static_cast<long>(i) == at) {
        // Keep the key as the file spells it and the blanks around "=".
        ParsedLine p = parse_line(lines[i].text);
        result.append(lines[i].text.substr(0, p.value_start));
        result.append(clean);
        result.append(lines[i].end.empty() ? std::string_view() : lines[i].end);
        continue;
      }
      append_line(i);
      if (at < 0 && static_cast<long>(i) == last) {
        if (lines[i].end.empty()) result.append(newline);
        append_pair();
      }
    }
  }
  if (result == data) return true;
  return write_file_atomically(path, result.data(), result.size());
}
