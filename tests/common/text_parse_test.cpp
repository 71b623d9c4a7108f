/*
 * Checks the text-parsing helpers on short literal lines, comparing both the value read and the
 * index where the position ends up. The skip and number readers share one table, which a single
 * parameterised body runs through a switch on the operation. Quoted strings, keywords and
 * character lengths have tests of their own, since their results don't fit that table.
 */
#include "common/text_parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

enum class Op { SkipBlank, SkipWide, Float, FloatComma, FloatSemicolon };

struct ParseCase {
  const char* name;
  const char* line;
  int start;
  Op op;
  double value;  // ignored for the skips
  // Expected index after the call. A successful number read leaves it on the number's first
  // character, not past it: "X+12.5" from 1 ends at 2.
  int end;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, MovesOrLeavesThePosition) {
  const ParseCase& c = GetParam();
  int pos = c.start;
  // No case expects -1, so a reader that leaves the output untouched when the number is missing
  // fails against the expected 0.
  float f = -1;
  switch (c.op) {
    case Op::SkipBlank: skip_blank_equals(pos, c.line); break;
    case Op::SkipWide: skip_blank_equals_wide(pos, c.line); break;
    case Op::Float: read_float_at(pos, c.line, f); break;
    case Op::FloatComma: read_float_after_comma(pos, c.line, f); break;
    case Op::FloatSemicolon: read_float_after_semicolon(pos, c.line, f); break;
  }
  EXPECT_EQ(pos, c.end);
  if (c.op != Op::SkipBlank && c.op != Op::SkipWide) { EXPECT_FLOAT_EQ(f, static_cast<float>(c.value)); }
}

// Blank skipping takes spaces and "=" but halts at a tab; the wide form also takes tabs and the
// two-byte space 81 40, so "K", 81 40, "=9" goes from 1 to 4. A missing separator gives 0 and
// leaves the position alone, as does a comma ahead of the semicolon.
const ParseCase kCases[] = {
    {"skip_stops_at_number", "MAXIMUM FEEDRATE(X) =5000\n", 19, Op::SkipBlank, 0, 21},
    {"skip_stops_at_tab", "KEY = \t5\n", 3, Op::SkipBlank, 0, 6},
    {"skip_wide_takes_tab", "KEY = \t5\n", 3, Op::SkipWide, 0, 7},
    {"skip_wide_takes_fullwidth_space", "K\x81\x40=9\n", 1, Op::SkipWide, 0, 4},
    {"skip_wide_stops_at_other_dbcs", "K\x81\x41\n", 1, Op::SkipWide, 0, 1},
    {"float_after_keyword_without_skip", "MAXIMUM FEEDRATE(X) =5000\n", 19, Op::Float, 5000, 21},
    {"float_missing_reads_zero_on_line_end", "PEN\n", 3, Op::Float, 0, 3},
    {"float_plus_is_skipped", "X+12.5\n", 1, Op::Float, 12.5, 2},
    {"float_negative", "A=-3.25,4\n", 1, Op::Float, -3.25, 2},
    {"float_exponent", "V 1.5e2\n", 1, Op::Float, 150, 2},
    {"float_at_end_of_text_without_newline", "ABC", 0, Op::Float, 0, 0},
    {"comma_then_number", "A=1,2.5\n", 2, Op::FloatComma, 2.5, 4},
    {"comma_missing", "A=1 2\n", 2, Op::FloatComma, 0, 2},
    {"comma_with_blank_before_number", "1, 7\n", 0, Op::FloatComma, 7, 3},
    {"semicolon_value", "D10;5\n", 0, Op::FloatSemicolon, 5, 4},
    {"semicolon_comma_first", "D10,;5\n", 0, Op::FloatSemicolon, 0, 0},
    {"semicolon_missing", "D10,5\n", 0, Op::FloatSemicolon, 0, 0},
    {"semicolon_comma_inside_number_text_counts_not", "D10;5,6\n", 0, Op::FloatSemicolon, 5, 4},
};

// Case names become test name suffixes, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Helpers, ParseTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuotedString, ClosedQuoteGivesTextAndStopsOnClosingQuote) {
  const char* line = "T1 \"END MILL\" D10\n";
  int pos = 2;
  std::optional<std::string> s = "old";
  read_quoted_string(pos, line, s);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "END MILL");
  EXPECT_EQ(line[pos], '"');
  EXPECT_EQ(pos, 12);
}

TEST(QuotedString, EmptyQuotesGiveEmptyText) {
  int pos = 0;
  std::optional<std::string> s;
  read_quoted_string(pos, "\"\"\n", s);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "");
  EXPECT_EQ(pos, 1);
}

// The preset "old" proves that a missing quote clears the result. The tab at index 4 counts as a
// blank.
TEST(QuotedString, NoQuoteGivesNullAndStopsOnNextBlank) {
  int pos = 0;
  std::optional<std::string> s = "old";
  read_quoted_string(pos, "NAME\tREST\n", s);
  EXPECT_FALSE(s.has_value());
  EXPECT_EQ(pos, 4);
}

// The search for a blank starts behind the quote at 2, so it passes over the blank at 1 and ends
// at 7.
TEST(QuotedString, UnclosedQuoteStopsOnBlankAfterTheQuote) {
  int pos = 0;
  std::optional<std::string> s;
  read_quoted_string(pos, "A \"OPEN TEXT\n", s);
  EXPECT_FALSE(s.has_value());
  EXPECT_EQ(pos, 7);
  pos = 0;
  read_quoted_string(pos, "\"OPEN", s);
  EXPECT_FALSE(s.has_value());
  EXPECT_EQ(pos, 5);  // the end of the text
}

TEST(Keyword, CaseInsensitiveOverKeywordLengthLongerFirst) {
  const char* line = "maximum feedrate(x)=5000\n";
  EXPECT_TRUE(keyword_matches(line, 0, "MAXIMUM FEEDRATE(X)"));
  EXPECT_TRUE(keyword_matches(line, 0, "MAXIMUM FEEDRATE"));  // the prefix matches too
  EXPECT_FALSE(keyword_matches(line, 0, "MAXIMUM FEEDRATE(Y)"));
  int pos = 0;
  ASSERT_TRUE(take_keyword(line, pos, "MAXIMUM FEEDRATE(X)"));
  // 19 keyword characters plus the "=" that is skipped with them.
  EXPECT_EQ(pos, 20);
  float f;
  read_float_at(pos, line, f);
  EXPECT_FLOAT_EQ(f, 5000);
}

TEST(TextChars, Utf8AndCp932Lengths) {
  EXPECT_EQ(text_char_length(reinterpret_cast<const unsigned char*>("\xE8\xA1\xA8")), 3);  // UTF-8
  EXPECT_EQ(text_char_length(reinterpret_cast<const unsigned char*>("\x95\x5C")), 2);      // CP932
  EXPECT_EQ(text_char_length(reinterpret_cast<const unsigned char*>("\x95")), 1);          // lead at end
  EXPECT_EQ(text_char_length(reinterpret_cast<const unsigned char*>("\x82/")), 1);         // bad trail
}

}  // namespace
