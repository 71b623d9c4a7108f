// Position-based parsing of one text line of the INI file and the tables.
//
// Every helper takes the line (a zero-terminated byte string that usually
// ends in "\n") and a position into it by reference. A helper that finds what
// it looks for moves the position; one that does not leaves it.
//
// A number starts at the first character of "1234567890-.\n" at or after the
// position and is converted like atof in the "C" locale. Because "\n" is in
// the set, a line without a further number reads 0 and the position stops on
// the line end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// True when the text at line+pos equals keyword over the keyword's length,
// ignoring ASCII case. A longer word beginning with the keyword matches too,
// so callers test longer keywords first.
bool keyword_matches(const char* line, int pos, const char* keyword);

// Same as keyword_matches; moves pos past the keyword and one separator
// character when it matches.
bool take_keyword(const char* line, int& pos, const char* keyword);

bool is_number_char(char c);

void skip_blank_equals(int& pos, const char* line);
void skip_blank_equals_wide(int& pos, const char* line);

void read_float_at(int& pos, const char* line, float& out);
void read_double_at(int& pos, const char* line, double& out);
void read_float_after_comma(int& pos, const char* line, float& out);
void read_double_after_comma(int& pos, const char* line, double& out);
void read_float_after_semicolon(int& pos, const char* line, float& out);

// Reads a double-quoted text into out (empty optional when there is none).
void read_quoted_string(int& pos, const char* line, std::optional<std::string>& out);

// CP932 lead byte (0x81-0x9F, 0xE0-0xFC).
inline bool is_cp932_lead_byte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool is_cp932_trail_byte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Length of the valid UTF-8 sequence starting at p (2 to 4), or 0 when the
// bytes there are not one.
int utf8_sequence_length(const unsigned char* p);

// Bytes taken by the character starting at p: a valid UTF-8 sequence, a
// CP932 lead byte with a valid trail byte, or a single byte.
int text_char_length(const unsigned char* p);
