/*
 * Screens a table line before its fields are parsed, first for numbers no float can hold, then for
 * unquoted words that spell a non-number, and answers with a message or null.
 */
#include "tables/table_numbers.h"

#include <strings.h>

#include "platform/program_state.h"
#include "tables/table_io.h"

namespace {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool has_word_for_no_number(const char* line) {
  bool quoted = false;
  for (const char* p = line; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    // A word is judged only from its first character and by its full length, so "info" does not
    // count as "inf".
    if (quoted || !is_word_char(*p) || (p != line && is_word_char(p[-1]))) continue;
    const char* end = p;
    while (is_word_char(*end)) ++end;
    const size_t n = static_cast<size_t>(end - p);
    if ((n == 3 && (strncasecmp(p, "nan", 3) == 0 || strncasecmp(p, "inf", 3) == 0)) ||
        (n == 8 && strncasecmp(p, "infinity", 8) == 0))
      return true;
    // Lands on the word's last character; the loop's own step then leaves it.
    p = end - 1;
  }
  return false;
}

const char* unusable_number_problem(const char* line, bool words) {
  if (has_unusable_number(line)) return lang_text("number out of range", "数値が範囲外です");
  // A comment line ("#") may hold any word.
  if (words && line[0] != '#' && has_word_for_no_number(line)) return lang_text("not a number", "数値ではありません");
  return nullptr;
}
