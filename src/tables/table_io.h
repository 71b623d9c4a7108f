// Line reading and problem reporting shared by the table readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int TABLE_LINE_MAX = 1023;  // characters of a line the readers look at

// Opens a table for reading (a regular file of at most TEXT_FILE_MAX_BYTES).
// A file too large is reported here (report_refused_input) and sets
// refused; any other failure is left to the reader, as a missing table.
FILE* open_table_file(const std::string& path, const char* mode, bool& refused);

// Reads one line including its "\n" into line. 1 a line, 0 the end of the
// file with nothing read, -1 a line longer than TEXT_LINE_MAX_BYTES (the
// reading stops there: the reader reports it with report_refused_input and
// keeps the table in force, as a table is never read in part).
int read_table_line(FILE* file, std::string& line);


// The first TABLE_LINE_MAX characters of line, zero-terminated, for the
// position-based parse helpers.
const char* table_line_text(std::string& line);

// True when the text at line+pos begins with word, ignoring ASCII case.
bool word_at(const char* line, int pos, const char* word);

// Position just after the keyword and one more character (never past the
// terminator).
int after_keyword(const char* line, const char* keyword);

// Refused lines of one reading: shown together once the file is read (to
// standard error in batch mode, as no box may appear there).
struct TableProblems {
  std::vector<std::string> lines;
  void add(int line_number, const std::string& what);
};
void report_table_problems(const std::string& path, const TableProblems& problems);

// The end of the number that starts at text (digits, sign, point, exponent).
int number_end(const char* line, int pos);

// x truncated toward zero, clamped to the int range (NaN gives 0).
int32_t truncate_to_int(double x);

// The integer at text like atoi, clamped to the int range.
int32_t parse_int(const char* text);

// True when the line holds a number that no table field can take: one
// beyond the range of a float, an infinity or not-a-number. Quoted texts
// are not looked at.
bool has_unusable_number(const char* line);

// The table kinds of report_missing_table.
enum TableKind : int32_t { TABLE_TTL = 0, TABLE_CTL = 1, TABLE_MTL = 2, TABLE_ATL = 3 };

// "The TTL-file is not found." (or CTL, MTL, ATL) in the current language.
const char* missing_table_text(int32_t kind);

// The table of that kind as its reader left it: its path and whether it
// could not be opened (-1 missing or unreadable, 1 read, 0 nothing read).
struct TableState {
  const std::string* path;
  int32_t status;
};
TableState table_state(int32_t kind);

// The missing-table message once when the table's status is -1: as a line of
// the batch log and of standard error in batch mode or with to_log (a job
// without a user), else in a box; the status then becomes 0. True when it
// was told.
bool report_missing_table(int32_t kind, bool to_log = false);

// The problems the last reading of each table refused (tests and the shell).
const std::vector<std::string>& last_table_problems();
