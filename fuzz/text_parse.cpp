// The position-based parse helpers on a fuzzed line: every helper at every
// position of the line, and the character walk over mixed CP932 and UTF-8.
#include <cstring>
#include <optional>
#include <string>

#include "common/text_parse.h"
#include "fuzz_util.h"
#include "tables/table_io.h"

// Cuts the input to one line, calls the parse helpers at every offset of it, then walks it
// character by character. Parsed values are ignored; what is checked is that positions and lengths
// stay within the line. The helpers that take pos may move it, so it goes back to start before
// each of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // Bytes after the first zero are dropped: the four bytes A, B, 0, C leave a line of length 2.
  line.resize(std::strlen(line.c_str()));  // the helpers see a zero-terminated line
  const char* text = table_line_text(line);
  const int length = static_cast<int>(std::strlen(text));
  // The terminator's own position is included, so an empty line still gets one pass, at 0.
  for (int start = 0; start <= length; ++start) {
    int pos = start;
    float f = 0;
    double d = 0;
    std::optional<std::string> quoted;
    keyword_matches(text, start, "MAGAZINE");
    take_keyword(text, pos, "ARBOR");
    fuzz::expect(pos <= length, "take_keyword stays in the line");
    pos = start;
    skip_blank_equals(pos, text);
    fuzz::expect(pos <= length, "skip_blank_equals stays in the line");
    pos = start;
    skip_blank_equals_wide(pos, text);
    fuzz::expect(pos <= length, "skip_blank_equals_wide stays in the line");
    pos = start;
    read_float_at(pos, text, f);
    pos = start;
    read_double_at(pos, text, d);
    fuzz::expect(pos <= length, "read_double_at stays in the line");
    pos = start;
    read_float_after_comma(pos, text, f);
    pos = start;
    read_double_after_comma(pos, text, d);
    fuzz::expect(pos <= length, "read_double_after_comma stays in the line");
    pos = start;
    read_float_after_semicolon(pos, text, f);
    fuzz::expect(pos <= length, "read_float_after_semicolon stays in the line");
    pos = start;
    read_quoted_string(pos, text, quoted);
    fuzz::expect(pos <= length, "read_quoted_string stays in the line");
    word_at(text, start, "ATL=");
    fuzz::expect(number_end(text, start) <= length, "number_end stays in the line");
  }
  fuzz::expect(after_keyword(text, "") <= length, "after_keyword stays in the line");
  for (int i = 0; i < length;) {
    int n = text_char_length(reinterpret_cast<const unsigned char*>(text + i));
    // Checked before i moves: a length of 0 would loop forever, and a 2 at the last byte would
    // give length + 1.
    fuzz::expect(n >= 1 && i + n <= length, "a character stays in the line");
    utf8_sequence_length(reinterpret_cast<const unsigned char*>(text + i));
    i += n;
  }
  return 0;
}
