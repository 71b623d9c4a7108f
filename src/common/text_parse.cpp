/*
 * Scans one line from left to right and extracts keywords, numbers and quoted text, with the
 * position reached by one helper serving as the start for the next. The float and double readers
 * are thin wrappers over two templates, which share find_number for the search and c_atof for the
 * conversion. The character-length helpers at the end use no position and measure one character of
 * text that may mix UTF-8 and CP932.
 */
#include "common/text_parse.h"

#include <cstring>
#include <strings.h>

#include "platform/c_locale.h"

bool keyword_matches(const char* line, int pos, const char* keyword) {
  return strncasecmp(line + pos, keyword, strlen(keyword)) == 0;
}

bool take_keyword(const char* line, int& pos, const char* keyword) {
  if (!keyword_matches(line, pos, keyword)) return false;
  pos += static_cast<int>(strlen(keyword));
  // The separator may be any character, but the terminator is not passed: keyword "FEED" leaves
  // pos at 5 in "FEED=100" and at 4 in "FEED".
  if (line[pos] != '\0') ++pos;
  return true;
}

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '\n'; }

void skip_blank_equals(int& pos, const char* line) {
  while (line[pos] == ' ' || line[pos] == '=') ++pos;
}

void skip_blank_equals_wide(int& pos, const char* line) {
  for (;;) {
    unsigned char c = static_cast<unsigned char>(line[pos]);
    if (c == '\t' || c == ' ' || c == '=') {
      ++pos;
    } else if (c == 0x81 && static_cast<unsigned char>(line[pos + 1]) == 0x40) {
      // 0x81 0x40 is the CP932 full-width space; skipping only its first byte would leave a stray
      // '@' in the way.
      pos += 2;
    } else {
      return;
    }
  }
}

namespace {

// Index of the first number character at or after pos, or -1.
int find_number(const char* line, int pos) {
  for (int i = pos; line[i] != '\0'; ++i)
    if (is_number_char(line[i])) return i;
  return -1;
}

template <typename T>
void read_at(int& pos, const char* line, T& out) {
  int i = find_number(line, pos);
  if (i < 0) {
    out = 0;
    return;
  }
  pos = i;
  out = static_cast<T>(c_atof(line + i));
}

template <typename T>
void read_after_comma(int& pos, const char* line, T& out) {
  const char* comma = strchr(line + pos, ',');
  if (!comma) {
    out = 0;
    return;
  }
  // The position moves to the comma first, so it stays there with out 0 when no number character
  // follows.
  pos = static_cast<int>(comma - line);
  read_at(pos, line, out);
}

}  // namespace

void read_float_at(int& pos, const char* line, float& out) { read_at(pos, line, out); }
void read_double_at(int& pos, const char* line, double& out) { read_at(pos, line, out); }
void read_float_after_comma(int& pos, const char* line, float& out) { read_after_comma(pos, line, out); }
void read_double_after_comma(int& pos, const char* line, double& out) { read_after_comma(pos, line, out); }

void read_float_after_semicolon(int& pos, const char* line, float& out) {
  // From position 0, "2.0;3.0" gives 3 and position 4, while "1.0,2.0;3.0" gives 0 and leaves the
  // position alone.
  out = 0;
  const char* semi = strchr(line + pos, ';');
  if (!semi) return;
  int number = find_number(line, static_cast<int>(semi - line) + 1);
  if (number < 0) return;
  // A comma between the position and the number means the value belongs to
  // the next item.
  for (int i = pos; i < number; ++i)
    if (line[i] == ',') return;
  pos = number;
  out = static_cast<float>(c_atof(line + number));
}

void read_quoted_string(int& pos, const char* line, std::optional<std::string>& out) {
  out.reset();
  int i = pos;
  while (line[i] != '\0' && line[i] != '"') ++i;
  int from = pos;
  if (line[i] == '"') {
    const char* close = strchr(line + i + 1, '"');
    if (close) {
      out = std::string(line + i + 1, close);
      // The position stops on the closing quote, not behind it; a second call from here would take
      // that quote as an opening one.
      pos = static_cast<int>(close - line);
      return;
    }
    from = i + 1;
  }
  // Without a complete quoted text the position still moves on, to the end of the current word,
  // counted from behind a lone quote if there is one.
  int j = from;
  while (line[j] != '\0' && line[j] != ' ' && line[j] != '\t') ++j;
  pos = j;
}

int utf8_sequence_length(const unsigned char* p) {
  unsigned char c = p[0];
  int n;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return 0;
  // A terminator is no continuation byte, so a sequence cut off by the end of the string fails
  // here before anything behind it is read.
  for (int k = 1; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  // Overlong and surrogate forms are not valid.
  if (c == 0xE0 && p[1] < 0xA0) return 0;
  if (c == 0xED && p[1] > 0x9F) return 0;
  if (c == 0xF0 && p[1] < 0x90) return 0;
  if (c == 0xF4 && p[1] > 0x8F) return 0;
  return n;
}

int text_char_length(const unsigned char* p) {
  if (p[0] < 0x80) return 1;
  // UTF-8 goes first because some bytes fit both encodings: E3 81 82 is one UTF-8 character, yet
  // E3 81 would also pass as a CP932 pair.
  if (int n = utf8_sequence_length(p)) return n;
  if (is_cp932_lead_byte(p[0]) && p[1] != 0 && is_cp932_trail_byte(p[1])) return 2;
  return 1;
}
