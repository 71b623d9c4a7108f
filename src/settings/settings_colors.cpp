// Colour values of the INI and of ".CTC" colour files.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/file_helpers.h"
#include "common/text_parse.h"
#include "platform/profile.h"
#include "settings/settings.h"
#include "settings/settings_internal.h"

namespace settings_detail {

// The position in this list is the colour's index in the colour set. kColorDefaults and the
// numbers in kColorFileKeys use the same index, so a key that is moved or inserted here has to
// move in both of them too.
const char* const kColorKeys[COLOR_COUNT] = {
    "WORK COLOR",         "PEN1 COLOR",    "PEN2 COLOR",        "PEN3 COLOR",       "PEN4 COLOR",
    "PEN5 COLOR",         "PEN6 COLOR",    "PEN7 COLOR",        "UP-CUT COLOR",     "DOWN-CUT COLOR",
    "VERTICAL-CUT COLOR", "PENKI COLOR",   "WORK COLOR2",       "TOOL-TOP COLOR",   "TOOL-SIDE COLOR",
    "ARBOR COLOR",        "ATTACHMENT COLOR", "TOP-PATH COLOR", "CONTROL-PATH COLOR", "CUT-PATH COLOR",
    "CONSTRUCTION COLOR", "PLUS COLOR",    "MINUS COLOR",       "BACKGROUND",
};

const char* const kColorDefaults[COLOR_COUNT] = {
    "(127,127,255)", "(0,255,0)",     "(255,255,0)",   "(192,192,192)", "(191,191,0)",
    "(191,0,191)",   "(0,191,191)",   "(255,0,127)",   "(106,181,181)", "(0,127,255)",
    "(127,0,255)",   "(255,127,0)",   "(255,128,255)", "(255,0,128)",   "(128,128,192)",
    "(0,128,0)",     "(0,128,128)",   "(255,0,0)",     "(255,128,0)",   "(255,0,255)",
    "(255,255,0)",   "(255,255,0)",   "(255,0,0)",     "(255,255,255)",
};

// A prefix test: "YES" also accepts "YESTERDAY". A count one larger than the word's length takes
// in the terminating null and so demands the whole value.
bool value_is(const std::string& text, const char* word, size_t count) {
  if (count == 0) count = std::strlen(word);
  return strncasecmp(text.c_str(), word, count) == 0;
}

}  // namespace settings_detail

using namespace settings_detail;

namespace {

// Limits come before the cast, because converting a double outside the int range is undefined.
// 254.9 gives 254, 300 gives 255.
int clamp_color_byte(double v) {
  if (!(v > 0.0)) return 0;  // negatives and NaN
  if (v >= 255.0) return 255;
  return static_cast<int>(v);  // truncation toward zero
}

// Colour-file keywords in the order they are tested (a keyword that is the
// prefix of another comes after it), with their index in the colour set.
struct ColorFileKey {
  const char* keyword;
  int index;
};
// The first hit ends the search, so "WORK COLOR2" has to stay ahead of "WORK COLOR". The
// background is "BACKGROUND COLOR" here but plain "BACKGROUND" in the INI.
const ColorFileKey kColorFileKeys[COLOR_COUNT] = {
    {"WORK COLOR2", 12},        {"WORK COLOR", 0},          {"UP-CUT COLOR", 8},
    {"DOWN-CUT COLOR", 9},      {"VERTICAL-CUT COLOR", 10}, {"PENKI COLOR", 11},
    {"TOOL-TOP COLOR", 13},     {"TOOL-SIDE COLOR", 14},    {"ARBOR COLOR", 15},
    {"ATTACHMENT COLOR", 16},   {"TOP-PATH COLOR", 17},     {"CUT-PATH COLOR", 19},
    {"CONTROL-PATH COLOR", 18}, {"CONSTRUCTION COLOR", 20}, {"PLUS COLOR", 21},
    {"MINUS COLOR", 22},        {"BACKGROUND COLOR", 23},   {"PEN7 COLOR", 7},
    {"PEN6 COLOR", 6},          {"PEN5 COLOR", 5},          {"PEN4 COLOR", 4},
    {"PEN3 COLOR", 3},          {"PEN2 COLOR", 2},          {"PEN1 COLOR", 1},
};

}  // namespace

int parse_color_value(const char* text, COLORREF& destination) {
  if (!text) return 0;
  // BLACK and WHITE are whole values; blanks, "=" and the line end around
  // them do not count.
  std::string word(text);
  // The two trims differ: "=" is dropped only in front, line ends only behind. "= WHITE\n" gives b
  // = 2 and e = 6, hence "WHITE"; in "= \n" e lies before b and the word is empty.
  size_t b = word.find_first_not_of(" \t=");
  size_t e = word.find_last_not_of(" \t\r\n");
  word = (b == std::string::npos || e < b) ? std::string() : word.substr(b, e - b + 1);
  if (strcasecmp(word.c_str(), "BLACK") == 0) {
    destination = make_rgb(0, 0, 0);
    return 1;
  }
  if (strcasecmp(word.c_str(), "WHITE") == 0) {
    destination = make_rgb(255, 255, 255);
    return 1;
  }
  // Three numbers in parentheses; without the "(" the value is no colour
  // and the colour stays as it was.
  if (word.empty() || word[0] != '(') return 0;
  int pos = 0;
  double r = 0, g = 0, bl = 0;
  read_double_at(pos, text, r);
  read_double_after_comma(pos, text, g);
  read_double_after_comma(pos, text, bl);
  // Out-of-range parts are clamped one by one, not refused: "(10,300,-5)" becomes (10,255,0).
  destination = make_rgb(clamp_color_byte(r), clamp_color_byte(g), clamp_color_byte(bl));
  return 1;
}

// The default is stored first, so a key whose text is no colour ends up with the default and not
// with what destination held before.
void read_ini_color(const char* key, const char* default_text, COLORREF& destination) {
  parse_color_value(default_text, destination);
  std::string value;
  get_private_profile_string("Define", key, default_text, value, g_ini_path.c_str());
  parse_color_value(value.c_str(), destination);
}

void copy_colors_to_pending() { g_pending_colors = g_colors; }
void copy_pending_to_colors() { g_colors = g_pending_colors; }

// Fills only the pending set; the colours in force change when copy_pending_to_colors is called. A
// file that opens counts as success even if no line in it named a colour.
int read_color_file(const char* path) {
  FILE* f = path ? open_file(path, "r") : nullptr;
  if (!f) return 0;
  // Starting from the current colours lets a file name just a few of them; the others keep their
  // present value.
  copy_colors_to_pending();
  std::string line;
  int c = 0;
  auto handle_line = [&] {
    // Text beyond the limit is cut off before the keywords are compared, so an overlong line is
    // still used with its front part.
    if (line.size() > static_cast<size_t>(PROFILE_VALUE_LIMIT)) line.resize(PROFILE_VALUE_LIMIT);
    for (const ColorFileKey& k : kColorFileKeys) {
      int pos = 0;
      if (take_keyword(line.c_str(), pos, k.keyword)) {
        parse_color_value(line.c_str() + pos, color_at(g_pending_colors, k.index));
        break;
      }
    }
    line.clear();
  };
  while ((c = std::fgetc(f)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') handle_line();
  }
  // A last line without a line end is still waiting in the buffer here.
  if (!line.empty()) handle_line();
  std::fclose(f);
  return 1;
}
