/*
 * Reads the controller table, a text file of keyword lines, and puts the result in force as the
 * global controller record, tool and work offsets and replace pairs. read_controller_table passes
 * each usable line to read_controller_line, which picks the matching keyword and stores its value
 * in a ControllerReading, not in the globals. Only after the last line has been read without an
 * error are the globals replaced, and then the axis map, the plane and the work origin are derived
 * from them in that order. A file that cannot be opened puts defaults in force instead, while a
 * refused or broken-off reading leaves the old values standing.
 */
#include "tables/controller_table.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "common/geometry.h"
#include "common/text_parse.h"
#include "records/nc_frame.h"
#include "records/alarm_list.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "tables/table_hooks.h"
#include "tables/table_io.h"
#include "tables/table_numbers.h"

namespace {

// Everything one reading produces; swapped into the globals only when the
// file was read through.
struct ControllerReading {
  ControllerTable table;
  ToolOffsetMemory offsets;
  // Row 0 is the EXOFS offset, which WK0 also writes; rows 1 to 6 are G54 to G59, and WKn writes
  // row n.
  double work_offsets[CTL_WORK_OFFSET_ROWS][3] = {};
  ReplacePairs replace_pairs;
  int32_t plane_code = 0;  // INITIAL PLANE given, else 0: the plane in force stays
  // The work offset row in force after the reading: 1 is G54. PRODUCT=OSP changes it to 0.
  int32_t work_system = 1;
  TableProblems problems;
  // Raised before a line is handled, so problems carry line numbers counted from 1.
  int line_number = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cast matters because toupper is undefined for negative char values, which bytes of Japanese
// text can be. Any other character, the terminating null included, gives -1.
int axis_of(char c) {
  switch (toupper(static_cast<unsigned char>(c))) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    default: return -1;
  }
}

// The first matching word of a list, compared on each word's own length.
struct WordValue {
  const char* word;
  int32_t value;
};
// A word that is the beginning of another has to come after it in the list, or the longer one is
// never reached. Without a match out keeps its value, so callers can leave a default standing.
template <size_t N>
bool match_word(const char* line, int pos, const WordValue (&words)[N], int32_t& out) {
  for (const WordValue& w : words)
    if (word_at(line, pos, w.word)) {
      out = w.value;
      return true;
    }
  return false;
}

// Value position of a plain keyword line.
int value_pos(const char* line, const char* keyword) {
  int pos = after_keyword(line, keyword);
  skip_blank_equals(pos, line);
  return pos;
}

int first_number_pos(const char* line, int pos) {
  for (int i = pos; line[i] != '\0'; ++i)
    if (is_number_char(line[i])) return i;
  return -1;
}

// The number of a MEMORY item right after its letters, and the position
// where its value starts: behind the item number's digits, so that leading
// zeros ("D005") do not shift the value.
bool item_number(const char* line, int pos, int32_t& n, int& value_start) {
  int p = pos;
  while (line[p] == ' ') ++p;
  // A sign or any other character here means this is no numbered item.
  if (!is_digit(line[p])) return false;
  n = parse_int(line + p);
  while (is_digit(line[p])) ++p;
  // For "D005 12.5" with pos at 1, n is 5 and the value starts at position 4.
  value_start = p;
  return true;
}

// Reads "geometry" or "geometry,wear": "H12 100.5,0.02" stores 100.5 and 0.02.
void read_offset_pair(const char* line, int pos, float& geometry, float& wear) {
  read_float_at(pos, line, geometry);
  int end = number_end(line, pos);
  // Cleared first, so a line that gives only the geometry also wipes a wear value an earlier line
  // set for the same number.
  wear = 0.0f;
  if (line[end] == ' ' || line[end] == '\t' || line[end] == ',') {
    int p = end + 1;
    read_float_at(p, line, wear);
  }
}

// Takes the position by value, so the caller's own position does not move. The numbers go to out
// in the order X, Y, Z.
void read_three_doubles(const char* line, int pos, double* out) {
  read_double_at(pos, line, out[0]);
  read_double_after_comma(pos, line, out[1]);
  read_double_after_comma(pos, line, out[2]);
}

// MEMORY D/H/F/EXOFS/WK/G5k/REF-PT items; pos at the item. Returns false
// when the item was not recognised.
bool read_memory_item(ControllerReading& r, const char* line, int pos) {
  ControllerTable& t = r.table;
  char letter = static_cast<char>(toupper(static_cast<unsigned char>(line[pos])));
  if (word_at(line, pos, "EXOFS")) {
    read_three_doubles(line, pos + 5, r.work_offsets[0]);
    return true;
  }
  if (word_at(line, pos, "REF-PT")) {
    int p = pos + 6;
    int index = 0;
    // The digit must follow the word directly: "REF-PT3" fills point 2 of the array, and "REF-PT"
    // alone fills point 0.
    if (line[p] >= '1' && line[p] <= '4') index = line[p++] - '1';
    float* point = t.reference_points.point[index];
    read_float_at(p, line, point[0]);
    read_float_after_comma(p, line, point[1]);
    read_float_after_comma(p, line, point[2]);
    // Coordinates are carried over from the previous table but this flag is not, so it marks a
    // point given in the present file.
    t.reference_points.flag[index] = 1;
    return true;
  }
  int32_t n = 0;
  int value = 0;
  if (word_at(line, pos, "WK")) {
    if (!item_number(line, pos + 2, n, value)) return false;
    if (n < 0 || n >= CTL_WORK_OFFSET_ROWS) {
      r.problems.add(r.line_number, lang_text("work offset row out of range", "ワーク座標の番号が範囲外です"));
      // True although nothing was stored: the item was recognised and its problem noted, and false
      // would make the MEMORY branch add a second message for the same line.
      return true;
    }
    read_three_doubles(line, value, r.work_offsets[n]);
    return true;
  }
  if (word_at(line, pos, "G5")) {
    if (!is_digit(line[pos + 2])) return false;
    // Only the second digit is looked at: G54 gives k = 4 and row 1, G59 gives k = 9 and row 6.
    int k = line[pos + 2] - '0';
    if (k < 4 || k > 9) {
      r.problems.add(r.line_number, lang_text("G5 code out of range", "G5コードが範囲外です"));
      return true;
    }
    read_three_doubles(line, pos + 3, r.work_offsets[k - 3]);
    return true;
  }
  if (letter == 'D' || letter == 'H' || letter == 'F') {
    if (!item_number(line, pos + 1, n, value)) return false;
    if (n < 0 || n >= CTL_OFFSET_NUMBERS) {
      r.problems.add(r.line_number, lang_text("offset number out of range", "オフセット番号が範囲外です"));
      return true;
    }
    if (letter == 'D') {
      read_offset_pair(line, value, r.offsets.d_geometry[n], r.offsets.d_wear[n]);
    } else if (letter == 'H') {
      read_offset_pair(line, value, r.offsets.h_geometry[n], r.offsets.h_wear[n]);
    } else {
      int p = value;
      // F values belong to the table itself and survive into the next reading, unlike the D and H
      // offsets, which start afresh each time. They have no wear part.
      read_float_at(p, line, t.f_memory[n]);
    }
    return true;
  }
  return false;
}

// Reads actions joined by "+". "STOP+OPEN" sets stop to 1, list to 2 and any to 1. LIST and OPEN
// share one field, so the later of the two wins.
void read_check_radius_offset(RadiusOffsetCheck& check, const char* line) {
  // The length of "CHECK RADIUS OFFSET".
  int pos = 19;
  if (static_cast<int>(strlen(line)) < pos) return;
  skip_blank_equals(pos, line);
  while (line[pos] != '\0' && line[pos] != '\n') {
    int length = 0;
    if (word_at(line, pos, "STOP")) check.stop = 1, length = 4;
    else if (word_at(line, pos, "LIST")) check.list = 1, length = 4;
    else if (word_at(line, pos, "OPEN")) check.list = 2, length = 4;
    else if (word_at(line, pos, "PENKI")) check.penki = 1, length = 5;
    if (length == 0) {
      // Unknown text is passed over one character at a time until an action word begins.
      ++pos;
      continue;
    }
    const char* plus = strchr(line + pos + length, '+');
    if (!plus) break;
    pos = static_cast<int>(plus - line) + 1;
  }
  if (check.stop || check.list || check.penki) check.any = 1;
}

// Takes the words behind the "=", separated by blanks, tabs or commas; a line without "=" changes
// nothing. A word can therefore hold none of these separators.
void read_stop_characters(StopCharacters& stop, const char* line) {
  const char* equals = strchr(line + 14, '=');
  if (!equals) return;
  const char* p = equals + 1;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0' || *p == '\n' || *p == '\r') break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '\n' && *p != '\r') ++p;
    // Words beyond the limit are still stepped over but not kept, and a word that is too long is
    // shortened, not dropped.
    if (stop.count < CTL_MAX_STOP_WORDS) {
      size_t length = static_cast<size_t>(p - start);
      if (length > static_cast<size_t>(CTL_MAX_STOP_WORD_LENGTH)) length = CTL_MAX_STOP_WORD_LENGTH;
      stop.words[stop.count++] = std::string(start, length);
    }
  }
}

// The characters that can start a wait file's name. The line end counts as well, so that the
// search in read_wait_m_codes finds it and stops there.
bool is_wait_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' || c == '\n';
}

// Walks the line by whichever comes first, a number or a name. "100,WAITA,200" makes an entry for
// 100 with the file "WAITA" and one for 200 with the preset "waitfile". A name that begins with a
// digit would be read as a code.
void read_wait_m_codes(WaitMCodes& wait, const char* line) {
  int pos = static_cast<int>(strlen("WAIT M-CODE"));
  bool last_taken = false;  // the last number made an entry (its name may follow)
  for (;;) {
    int number = -1, letter = -1;
    for (int i = pos; line[i] != '\0'; ++i)
      if (is_number_char(line[i])) {
        number = i;
        break;
      }
    for (int i = pos; line[i] != '\0'; ++i)
      if (is_wait_letter(line[i])) {
        letter = i;
        break;
      }
    if (number < 0 && letter < 0) break;
    if (number >= 0 && (letter < 0 || number < letter)) {
      if (line[number] == '\n') break;
      // When the entries are full the number is passed over, and the false flag keeps its name
      // from overwriting that of the last stored entry.
      last_taken = wait.count < CTL_MAX_WAIT_CODES;
      if (last_taken) {
        WaitMCodeEntry& e = wait.entries[wait.count++];
        e.m_code = parse_int(line + number);
        e.file_name = "waitfile";
      }
      int end = number_end(line, number);
      // Moves at least one character on even when number_end finds no number, so the loop cannot
      // stand still.
      pos = end > number ? end : number + 1;
      continue;
    }
    if (line[letter] == '\n') break;
    const char* comma = strchr(line + letter, ',');
    int stop = comma ? static_cast<int>(comma - line) : static_cast<int>(strlen(line));
    if (last_taken && wait.count > 0) {
      // A name runs to the next comma or the end of the line. Blanks inside it are kept, but
      // trailing ones and the line end are stripped, since they would become part of the file
      // name.
      std::string name(line + letter, static_cast<size_t>(stop - letter));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\n' || name.back() == '\r' ||
                               name.back() == '\t'))
        name.pop_back();
      if (name.size() > static_cast<size_t>(CTL_MAX_WAIT_NAME)) name.resize(CTL_MAX_WAIT_NAME);
      wait.entries[wait.count - 1].file_name = name;
    }
    // Only the first name after a code counts: in "100,A,B" the B is ignored.
    last_taken = false;
    if (!comma) break;
    pos = stop;
  }
}

// Reads two quoted texts: REPLACE "M6"="M06" gives from M6 and to M06. Pairs beyond the limit are
// ignored.
void read_replace(ReplacePairs& pairs, const char* line) {
  if (pairs.count >= CTL_MAX_REPLACE_PAIRS) return;
  if (static_cast<int>(strlen(line)) < 7) return;
  const char* p = line + 7;
  const char* open = strpbrk(p, "\"'");
  if (!open) return;
  // The first quote found sets the kind for both texts, so texts in single quotes may contain
  // double quotes and the other way round.
  char quote = *open;
  const char* close = strchr(open + 1, quote);
  // The text to look for must not be empty; the replacement may be.
  if (!close || close == open + 1) return;
  const char* open2 = strchr(close + 1, quote);
  if (!open2) return;
  const char* close2 = strchr(open2 + 1, quote);
  if (!close2) return;
  // The count goes up only now that all four quotes are found, so an incomplete line leaves no
  // half-filled pair.
  ReplacePair& pair = pairs.pairs[pairs.count++];
  pair.from.assign(open + 1, close);
  pair.to.assign(open2 + 1, close2);
}

// UNIT(SCALE) / UNIT(DEG): 1/100000 or 1/1000 in any of its spellings.
bool read_scale_fraction(const char* line, int pos, int32_t& out) {
  int p = first_number_pos(line, pos);
  if (p < 0) return false;
  // "1/100000" stands before "1/1000" because the shorter spelling is its beginning.
  static const WordValue kWords[] = {{"1/100000", 100000}, {"0.00001", 100000}, {".00001", 100000},
                                     {"1/1000", 1000},     {"0.001", 1000},     {".001", 1000}};
  return match_word(line, p, kWords, out);
}

void read_unit(ControllerTable& t, const char* line, int pos) {
  int p = first_number_pos(line, pos);
  if (p < 0) return;
  // The finer units come first for the same prefix reason: "1/100" would otherwise also take
  // "1/1000" and "1/10000".
  static const WordValue kWords[] = {{"1/10000", 10000}, {"0.0001", 10000}, {".0001", 10000},
                                     {"1/1000", 1000},   {"0.001", 1000},   {".001", 1000},
                                     {"1/100", 100},     {"0.01", 100},     {".01", 100}};
  int32_t unit = 0;
  if (!match_word(line, p, kWords, unit)) return;
  t.unit = unit;
  t.half_increment = unit == 10000 ? 0.00005 : 0.0005;
}

// The letters are stored under the axis named by the value, the sign under the axis named by the
// keyword. "Y-CODE=-X" sets axis_letter[0] to 'Y', arc_letter[0] to 'J' and code_sign[1] to 1.
void read_axis_code(ControllerTable& t, int axis, const char* line) {
  static const char kLetters[3] = {'X', 'Y', 'Z'};
  static const char kArcs[3] = {'I', 'J', 'K'};
  AxisLetters& a = t.axis_letters;
  // Cleared before the value is looked at, so a value that names no axis still removes an earlier
  // sign, while the letters stay.
  a.code_sign[axis] = 0;
  // "X-CODE" serves for the Y and Z lines too, since only the keyword's length matters for finding
  // the value.
  int pos = value_pos(line, "X-CODE");
  int sign = 0;
  if (line[pos] == '-') {
    sign = 1;
    ++pos;
  }
  int target = axis_of(line[pos]);
  if (target < 0) return;
  a.axis_letter[target] = kLetters[axis];
  a.arc_letter[target] = kArcs[axis];
  a.code_sign[axis] = sign;
}

// One long chain in which the first matching keyword takes the line, so a keyword that begins
// another needs a guard or a later place. Lines that match nothing are ignored without a problem
// being noted. When a keyword is repeated, the later line usually overwrites the earlier one.
void read_controller_line(ControllerReading& r, const char* line) {
  ControllerTable& t = r.table;
  int32_t v = 0;
  auto kw = [line](const char* k) { return keyword_matches(line, 0, k); };
  auto vp = [line](const char* k) { return value_pos(line, k); };

  // Part 1: identity, numbers, dialect.
  if (kw("NAME(MAX20)")) {
    // One past the keyword's 11 characters, but never beyond the terminating null of a shorter
    // line.
    int pos = static_cast<int>(strlen(line)) < 12 ? static_cast<int>(strlen(line)) : 12;
    skip_blank_equals(pos, line);
    std::string name(line + pos);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.size() > 255) name.resize(255);
    t.name = name;
    t.name_length = static_cast<int32_t>(name.size());
  } else if (kw("NAME COLOR")) {
    int pos = static_cast<int>(strlen(line)) < 11 ? static_cast<int>(strlen(line)) : 11;
    // Three numbers for the text colour, then three for the background: "255,255,0,0,0,128" is
    // yellow on dark blue.
    float c[6] = {};
    read_float_at(pos, line, c[0]);
    for (int i = 1; i < 6; ++i) read_float_after_comma(pos, line, c[i]);
    for (int i = 0; i < 3; ++i) {
      t.name_text_color[i] = truncate_to_int(c[i]);
      t.name_back_color[i] = truncate_to_int(c[i + 3]);
    }
  } else if (kw("UNIT(SCALE)")) {
    read_scale_fraction(line, 11, t.unit_scale);
  } else if (kw("UNIT(DEG)")) {
    read_scale_fraction(line, 9, t.unit_deg);
  } else if (kw("UNIT") && line[4] != '(') {
    // The test for "(" keeps an unknown "UNIT(...)" line from being taken as the length unit.
    read_unit(t, line, 4);
  } else if (kw("DECIMAL POINT")) {
    // "NORMAL" must precede "NO". Unlike most word lists here, an unknown word does not keep the
    // default but gives 2.
    static const WordValue kWords[] = {{"NORMAL", 3}, {"NO", 0}, {"YES", 1}};
    int pos = vp("DECIMAL POINT");
    t.decimal_point = match_word(line, pos, kWords, v) ? v : 2;
  } else if (kw("PRODUCT")) {
    int pos = vp("PRODUCT");
    if (word_at(line, pos, "OSP")) {
      // Selects row 0 as the starting work offset; the other products leave it at row 1.
      t.dialect = 1, t.product.osp = 1, t.product.fanuc = 0, r.work_system = 0;
    } else if (word_at(line, pos, "MAZAK")) {
      t.product.mazak = 1, t.product.fanuc = 0;
    } else if (word_at(line, pos, "SIEMENS")) {
      t.product.siemens = 1, t.product.fanuc = 0;
    } else if (word_at(line, pos, "HEIDENHAIN")) {
      t.product.heidenhain = 1, t.dialect = 11, t.product.fanuc = 0;
    }
  } else if (kw("PRE READ")) {
    int pos = after_keyword(line, "PRE READ");
    if (!is_digit(line[pos])) skip_blank_equals(pos, line);
    if (is_digit(line[pos])) t.pre_read = parse_int(line + pos);
    else if (word_at(line, pos, "NEW")) t.pre_read = 10;
  }
  // Part 2: modal defaults and checks.
  else if (kw("ONLY G40")) {
    static const WordValue kWords[] = {{"OFFSET", 1}, {"RESET", 2}};
    if (match_word(line, vp("ONLY G40"), kWords, v)) t.only_g40 = v;
  } else if (kw("INITIAL PLANE")) {
    static const WordValue kWords[] = {{"XY", 17}, {"G17", 17}, {"ZX", 18}, {"G18", 18}, {"YZ", 19}, {"G19", 19}};
    // Stored twice: initial_plane stays in the table, while plane_code becomes the plane in force
    // once the reading succeeds.
    if (match_word(line, vp("INITIAL PLANE"), kWords, v)) t.initial_plane = r.plane_code = v;
  } else if (kw("RETURN LEVEL")) {
    static const WordValue kWords[] = {{"R", 0}, {"G99", 0}, {"INITIAL", 1}, {"G98", 1}};
    if (match_word(line, vp("RETURN LEVEL"), kWords, v)) t.return_level = v;
  } else if (kw("CHECK F0")) {
    if (word_at(line, vp("CHECK F0"), "YES")) t.check_f0 = 1;
  } else if (kw("R-TOLERANCE")) {
    int pos = after_keyword(line, "R-TOLERANCE");
    read_float_at(pos, line, t.r_tolerance);
  } else if (kw("CODE CHECK")) {
    if (word_at(line, vp("CODE CHECK"), "YES")) t.code_check = 1;
  } else if (kw("CHECK CHAR")) {
    const char* open = strchr(line + 10, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (close) {
      // The text between the first two double quotes, which may be empty. Without a closing quote
      // the setting stays as it was.
      t.check_char.assign(open + 1, close);
      t.check_char_length = static_cast<int32_t>(t.check_char.size());
    }
  } else if (kw("CHECK RADIUS OFFSET")) {
    read_check_radius_offset(t.check_radius_offset, line);
  } else if (kw("CHECK REVERSE ARC")) {
    if (word_at(line, vp("CHECK REVERSE ARC"), "YES")) t.check_reverse_arc = 1;
  } else if (kw("SMOOTH ANGLE")) {
    int pos = after_keyword(line, "SMOOTH ANGLE");
    read_float_at(pos, line, t.smooth_angle);
  } else if (kw("FEEDRATE")) {
    static const WordValue kWords[] = {{"DIRECT", 0}, {"INDIRECT", 1}, {"AUTO1", 2}, {"AUTO2", 3}};
    if (match_word(line, vp("FEEDRATE"), kWords, v)) t.feedrate = v;
  } else if (kw("TOOL OFFSET MEMORY")) {
    char c = line[vp("TOOL OFFSET MEMORY")];
    // A, B and C become 1, 2 and 3, in capitals only. G10MODE writes the same field, so the later
    // of the two lines decides.
    if (c >= 'A' && c <= 'C') t.tool_offset_memory = c - 'A' + 1;
  } else if (kw("G10MODE")) {
    static const WordValue kWords[] = {{"FANUC-A", 1}, {"FANUC-B", 2}, {"FANUC-C", 3}};
    if (match_word(line, vp("G10MODE"), kWords, v)) t.tool_offset_memory = v;
  } else if (kw("G92MODE")) {
    static const WordValue kWords[] = {{"NORMAL", 0}, {"MOVE", 1}};
    if (match_word(line, vp("G92MODE"), kWords, v)) t.g92mode = v;
  } else if (kw("G49MODE")) {
    static const WordValue kWords[] = {{"NORMAL", 0}, {"KEEP", 1}};
    if (match_word(line, vp("G49MODE"), kWords, v)) t.g49mode = v;
  } else if (kw("G00MODE")) {
    // "ASYNC" is a short form of ASYNC1 and has to follow both numbered words, which begin with
    // it.
    static const WordValue kWords[] = {
        {"LINE", 0}, {"ASYNC1", 1}, {"ASYNC2", 2}, {"ASYNC", 1}, {"UNKNOWN", 9}};
    if (match_word(line, vp("G00MODE"), kWords, v)) t.g00mode = v;
  } else if (kw("G00PATH")) {
    if (word_at(line, vp("G00PATH"), "LINE")) t.g00path = 1;
  }
  // Part 3: block handling.
  else if (kw("OPTIONAL BLOCK SKIP")) {
    int pos = after_keyword(line, "OPTIONAL BLOCK SKIP");
    float n = 0.0f;
    read_float_at(pos, line, n);
    for (;;) {
      // The range is tested before the cast, which keeps the index within 0 to 9; a fraction such
      // as -0.5 truncates to 0. "2,5" turns on switches 2 and 5.
      if (n > -1.0f && n < 10.0f) t.optional_block_skip.switches[static_cast<int>(n)] = 1;
      if (!strchr(line + pos, ',')) break;
      read_float_after_comma(pos, line, n);
      if (line[pos] == ',') ++pos;  // no number after this comma
    }
    for (uint8_t s : t.optional_block_skip.switches)
      if (s) t.optional_block_skip.any = 1;
  } else if (kw("STOP CHARACTER")) {
    read_stop_characters(t.stop_character, line);
  } else if (kw("CONCAVE-ARC FEED")) {
    if (word_at(line, vp("CONCAVE-ARC FEED"), "KEEP")) t.concave_arc_feed = 0;
  } else if (kw("STOP OPTION")) {
    static const WordValue kWords[] = {{"NONE", 0}, {"NORMAL", 1}, {"M01", 2}, {"SINGLE", 3}, {"DEFINE", 4}};
    if (match_word(line, vp("STOP OPTION"), kWords, v)) t.stop_option = v;
  } else if (kw("WAIT M-CODE")) {
    read_wait_m_codes(t.wait_m_code, line);
  } else if (kw("REPLACE")) {
    read_replace(r.replace_pairs, line);
  } else if (kw("EOR")) {
    const char* equals = strchr(line + 3, '=');
    if (equals) {
      const char* p = equals + 1;
      while (*p == ' ' || *p == '\t') ++p;
      // A single byte, the first one behind the "=" that is no blank. An empty value leaves the
      // field alone.
      if (*p && *p != '\n' && *p != '\r') t.eor = static_cast<uint8_t>(*p);
    }
  } else if (kw("D-CODE VALUE")) {
    if (word_at(line, vp("D-CODE VALUE"), "AUTO")) t.d_code_value_auto = 1;
  } else if (kw("H-CODE VALUE")) {
    if (word_at(line, vp("H-CODE VALUE"), "AUTO")) t.h_code_value_auto = 1;
  } else if (kw("RUN TYPE")) {
    if (word_at(line, vp("RUN TYPE"), "MEMORY")) t.run_type_memory = 1;
  }
  // Part 4: cycles and transforms.
  else if (kw("CYCLE(D)")) {
    int pos = after_keyword(line, "CYCLE(D)");
    read_float_at(pos, line, t.g83_d);
    // Sets both cycles, so G73_D and G83_D lines have to come after this one in the file to have
    // an effect.
    t.g73_d = t.g83_d;
  } else if (kw("G73_D")) {
    int pos = after_keyword(line, "G73_D");
    read_float_at(pos, line, t.g73_d);
  } else if (kw("G83_D")) {
    int pos = after_keyword(line, "G83_D");
    read_float_at(pos, line, t.g83_d);
  } else if ((kw("G7") || kw("G8")) && strlen(line) >= 3 && keyword_matches(line, 3, " CLEARANCE")) {
    // "G83 CLEARANCE=2.5" gives n = 83. The value is read from position 13, behind the three
    // characters of the code and the ten of " CLEARANCE".
    int n = parse_int(line + 1);
    if (n >= 0 && n < CTL_CYCLE_CODES) {
      int pos = 13;
      read_double_at(pos, line, t.cycle_clearance[n]);
    } else {
      r.problems.add(r.line_number, lang_text("cycle number out of range", "サイクル番号が範囲外です"));
    }
  } else if (kw("CYCLE(L0)")) {
    if (word_at(line, vp("CYCLE(L0)"), "IGNORE")) t.cycle_l0_ignore = 1;
  } else if (kw("CYCLE(K0)")) {
    if (word_at(line, vp("CYCLE(K0)"), "IGNORE")) t.cycle_k0_ignore = 1;
  } else if (kw("SCALE EFFECT(")) {
    int axis = axis_of(line[13]);
    if (axis >= 0 && word_at(line, vp("SCALE EFFECT(X)"), "OFF")) t.scale_effect[axis] = 0;
  } else if (kw("SCALE(")) {
    int axis = axis_of(line[6]);
    if (axis >= 0) {
      // The "X" in the keyword is only a placeholder of the right length; the axis was taken from
      // the line.
      int pos = after_keyword(line, "SCALE(X)");
      read_double_at(pos, line, t.scale[axis]);
    }
  } else if (kw("ROTATION ANGLE")) {
    int pos = after_keyword(line, "ROTATION ANGLE");
    read_double_at(pos, line, t.rotation_angle);
  }
  // Part 5: axes.
  else if (kw("CHAR(X)") || kw("CHAR(Y)") || kw("CHAR(Z)")) {
    int axis = axis_of(line[5]);
    char c = line[vp("CHAR(X)")];
    if (c != '\0' && c != '\n' && c != '\r') {
      t.axis_letters.char_letter[axis] = c;
      // This also undoes an axis letter that an X-CODE, Y-CODE or Z-CODE line set for this axis
      // earlier, so CHAR lines belong before those lines.
      t.axis_letters.axis_letter[axis] = c;
    }
  } else if (kw("X-CODE")) {
    read_axis_code(t, 0, line);
  } else if (kw("Y-CODE")) {
    read_axis_code(t, 1, line);
  } else if (kw("Z-CODE")) {
    read_axis_code(t, 2, line);
  }
  // Part 6: memories.
  else if (kw("MEMORY")) {
    int pos = after_keyword(line, "MEMORY");
    skip_blank_equals(pos, line);
    if (!read_memory_item(r, line, pos))
      r.problems.add(r.line_number, lang_text("unknown MEMORY item", "不明なMEMORY項目です"));
  } else if ((kw("D") || kw("H") || kw("F")) && is_digit(line[1])) {
    // The same items written without the word MEMORY. The result can be ignored because a letter
    // followed by a digit is always recognised.
    read_memory_item(r, line, 0);
  }
}

// Wait files named by the table are deleted at every reading; only plain
// names in the current folder are touched, so a table cannot delete files
// elsewhere.
bool is_plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The colon is refused along with the separators, since on Windows a name such as "D:x" leads to
  // another drive.
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// Covers the preset "waitfile" as well as names from the table. A name listed twice is simply no
// longer found the second time.
void delete_wait_files(const WaitMCodes& wait) {
  for (int i = 0; i < wait.count; ++i) {
    const std::string& name = wait.entries[i].file_name;
    if (!is_plain_file_name(name)) continue;
    if (can_open_for_reading(name)) platform_remove(name.c_str());
  }
}

}  // namespace

void free_replace_pairs() { g_replace_pairs = ReplacePairs{}; }

// Works out which plane G17, G18 and G19 stand for once the axis letters are exchanged or
// reversed. It reads g_controller, so the new table must already be in force. With unchanged
// letters and no signs the result is 17, 18 and 19; with X and Y exchanged it is -17, -19 and -18.
void map_controller_axes() {
  const AxisLetters& a = g_controller.axis_letters;
  const char* C = a.char_letter;
  const char* L = a.axis_letter;
  int sigma[3];
  // Turns the flag 0 or 1 into the factor +1 or -1.
  for (int i = 0; i < 3; ++i) sigma[i] = 1 - 2 * a.code_sign[i];
  // first, second: the machine axes whose letters form the plane's pair.
  auto code_of = [&](int first, int second, const GridAxes& grid) {
    char p = L[first], q = L[second];
    int32_t code;
    // g_grid_axes is set only for the pair that lies in the XY plane. If the letters are a
    // rearrangement of the three own letters, exactly one of the calls below gets there.
    if (p == C[0] && q == C[1]) code = 17, g_grid_axes = grid;
    else if (p == C[1] && q == C[0]) code = -17, g_grid_axes = grid;
    else if (p == C[2] && q == C[0]) code = 18;
    else if (p == C[0] && q == C[2]) code = -18;
    else if (p == C[1] && q == C[2]) code = 19;
    else code = -19;
    // One reversed axis flips the sign, two cancel out. With only X reversed the codes are -17,
    // -18 and 19.
    return code * sigma[first] * sigma[second];
  };
  g_plane_map.g17 = code_of(0, 1, GridAxes{{0, 1, 2}});
  g_plane_map.g18 = code_of(2, 0, GridAxes{{2, 0, 1}});
  g_plane_map.g19 = code_of(1, 2, GridAxes{{1, 2, 0}});
}

namespace {

// A fresh table with what a reading never resets: the name, the two
// tolerances, the cycle constants, the reference-point coordinates and the F
// memory stay as the previous reading (or the user) left them.
void start_from_defaults(ControllerTable& fresh, const ControllerTable& old) {
  fresh.name = old.name;
  fresh.name_length = old.name_length;
  fresh.r_tolerance = old.r_tolerance;
  fresh.smooth_angle = old.smooth_angle;
  fresh.g73_d = old.g73_d;
  fresh.g83_d = old.g83_d;
  memcpy(fresh.cycle_clearance, old.cycle_clearance, sizeof fresh.cycle_clearance);
  memcpy(fresh.reference_points.point, old.reference_points.point, sizeof fresh.reference_points.point);
  memcpy(fresh.f_memory, old.f_memory, sizeof fresh.f_memory);
}

// The reset before reading, put in force for a table that cannot be read:
// the defaults (with the kept fields), empty memories and no program.
void reset_to_defaults(const std::string& path) {
  auto fresh = std::make_unique<ControllerTable>();
  // Has to run before g_controller is replaced below, because the kept fields come from there.
  start_from_defaults(*fresh, g_controller);
  fresh->path = path;
  fresh->file_time = g_controller.file_time;
  fresh->status = -1;
  g_controller = std::move(*fresh);
  g_tool_offsets = ToolOffsetMemory{};
  memset(g_work_offsets, 0, sizeof g_work_offsets);
  g_replace_pairs = ReplacePairs{};
  if (g_table_hooks.reset_program_memory) g_table_hooks.reset_program_memory();
  if (g_table_hooks.reset_interpreter_tables) g_table_hooks.reset_interpreter_tables();
  g_work_system = 1;
  g_over_offset_flag = 0;
}

}  // namespace

// Returns 1 when the new table is in force and -1 otherwise. Problems in single lines do not make
// it fail; they are collected and reported at the end.
int32_t read_controller_table() {
  // A copy, because g_controller is replaced while the path is still needed.
  const std::string path = g_controller.path;
  const int64_t time = get_file_time_ns(path.c_str());
  // Zero means no time was obtained, and the old one then stays. It is stored before the file is
  // opened, so a failed reading records it too.
  if (time != 0) g_controller.file_time = time;
  bool refused = false;
  FILE* file = open_table_file(path, "r", refused);
  // A refused file changes neither the table values nor the status, unlike one that cannot be
  // opened.
  if (refused) return -1;
  if (!file) {
    reset_to_defaults(path);
    return -1;
  }
  auto r = std::make_unique<ControllerReading>();
  start_from_defaults(r->table, g_controller);
  std::string line;
  int got;
  while ((got = read_table_line(file, line)) > 0) {
    ++r->line_number;
    const char* text = table_line_text(line);
    // Names, file names and NC texts are not looked at for words that spell
    // no number; the name for no number at all.
    const bool free_text = keyword_matches(text, 0, "WAIT M-CODE") || keyword_matches(text, 0, "REPLACE") ||
                           keyword_matches(text, 0, "CHECK CHAR");
    // A line with an unusable number is skipped as a whole, so its setting keeps the value it had,
    // and the reading goes on with the next line.
    const char* unusable = keyword_matches(text, 0, "NAME(MAX20)") ? nullptr : unusable_number_problem(text, !free_text);
    if (unusable) {
      r->problems.add(r->line_number, unusable);
      continue;
    }
    read_controller_line(*r, text);
  }
  // Must be asked before fclose, after which the stream may no longer be used.
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (got < 0) {
    // The refused line was not counted yet, hence the plus one.
    report_refused_input(path.c_str(), r->line_number + 1);
    return -1;
  }
  if (failed) {
    // Cut off by a read error: a half-read table does not replace the one in force.
    g_controller.status = -1;
    return -1;
  }

  // The reading is complete: it replaces the tables in force as a whole.
  if (g_table_hooks.reset_program_memory) g_table_hooks.reset_program_memory();
  if (g_table_hooks.reset_interpreter_tables) g_table_hooks.reset_interpreter_tables();
  ControllerTable& t = r->table;
  t.path = path;
  t.file_time = g_controller.file_time;
  t.status = 1;
  for (int i = 0; i < 3; ++i) {
    // Each label is a tab, the axis's own letter and a null. It uses char_letter, so exchanging
    // axes by X-CODE and its kin does not show in it. Done after the last line, when the letters
    // are final.
    t.axis_letters.axis_labels[i][0] = '\t';
    t.axis_letters.axis_labels[i][1] = t.axis_letters.char_letter[i];
    t.axis_letters.axis_labels[i][2] = '\0';
  }
  g_controller = std::move(t);
  g_tool_offsets = r->offsets;
  memcpy(g_work_offsets, r->work_offsets, sizeof g_work_offsets);
  g_replace_pairs = std::move(r->replace_pairs);
  if (r->plane_code) g_plane_code = r->plane_code;
  g_work_system = r->work_system;
  g_over_offset_flag = 0;
  // Comes after the reset above, so that the memory just set up is not dropped again.
  if (g_controller.run_type_memory && g_table_hooks.alloc_program_memory) g_table_hooks.alloc_program_memory();

  delete_wait_files(g_controller.wait_m_code);
  map_controller_axes();
  if (g_table_hooks.select_plane_axes) g_table_hooks.select_plane_axes(g_plane_code);
  // Falls back to row 0 if the work system is no valid row.
  const int row = g_work_system >= 0 && g_work_system < CTL_WORK_OFFSET_ROWS ? g_work_system : 0;
  // For dialect 0 the common offset is added to the selected row: EXOFS Z 10 with G54 Z 100 gives
  // 110. The other dialects use the selected row alone.
  for (int i = 0; i < 3; ++i)
    g_work_origin[i] = g_controller.dialect == 0 ? g_work_offsets[0][i] + g_work_offsets[row][i]
                                                 : g_work_offsets[row][i];
  report_table_problems(path, r->problems);
  return 1;
}

// With a unit of 1000, 12.3456 becomes 12346.
int64_t to_controller_units(double x) { return round_to_integer(x * g_controller.unit); }

// Unlike reset_to_defaults this keeps nothing from the old table, not even the name, the path or
// the F memory. It also clears the axis map, but calls no hooks and leaves the current plane and
// work system alone.
void reset_controller_table() {
  g_controller = ControllerTable{};
  g_tool_offsets = ToolOffsetMemory{};
  memset(g_work_offsets, 0, sizeof g_work_offsets);
  g_replace_pairs = ReplacePairs{};
  g_grid_axes = GridAxes{};
  g_plane_map = PlaneMap{};
}
