/*
 * Turns the text of a tool table, and of the arbor tables it names, into the arrays of
 * g_tool_table, indexed by tool number. read_tool_table builds a new table in a ToolReading,
 * passing lines through read_tool_line to read_item, and moves it over the global one only when
 * the reading has succeeded. Meanwhile g_reading lets read_arbor_table reach that object's folder,
 * status fields and problem list. With the new table in place, base-point shifts are added, the
 * current tool is selected and the hooks are called. The size checks and the limit trace further
 * down use the same records.
 */
#include "tables/tool_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "common/text_parse.h"
#include "records/interference.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "tables/table_hooks.h"
#include "tables/table_io.h"
#include "tables/table_numbers.h"
#include "records/work_grid.h"

namespace {

constexpr int32_t kMaxMagazineLimit = 100000;  // far beyond any magazine; bounds the arrays
constexpr double kDegree = 0.0174532925199433;

// One slot more than the highest number, so that tools 0 to max_magazine index the arrays
// directly. The arrays must keep one common size, because tool_array_last measures only tools.
void size_arrays(ToolTable& t, int32_t max_magazine) {
  const size_t n = static_cast<size_t>(max_magazine) + 1;
  t.used.assign(n, 0);
  t.tools.assign(n, ToolRecord{});
  t.lengths.assign(n, ToolLengthRecord{});
  t.arbors.assign(n, ArborRecord{});
  t.optimize.assign(n, ToolOptimizeRecord{});
  t.limits.assign(n, ToolLimitRecord{});
  t.shifts.assign(n, 0.0f);
  t.pens.assign(n, 0);
}

bool is_letter_stop(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' || c == '\n';
}

// LIMIT values whose "%" is applied when the tool's items are complete, so
// that the circle area is the tool's own whatever the order of its items.
struct PendingPercent {
  // Indexed like the limit record's values; a set flag means that value is still a percentage.
  bool scale[4] = {false, false, false, false};
};

// State of one reading. current is 0 until the first MAGAZINE line, so items standing before it go
// to the records of tool 0.
struct ToolReading {
  ToolTable table;
  std::string folder;  // of the tool table, for relative arbor-table names
  int32_t max_magazine = 0;
  int32_t current = 0;  // tool the item lines apply to
  bool magazine_started = false;
  std::vector<PendingPercent> percent;
  TableProblems problems;
  int line_number = 0;
};

// A name that takes the rest of the line, without its line end and
// trailing blanks.
std::string rest_of_line(const char* text) {
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

void clear_arbor(ArborRecord& a) {
  a.defined = 0;
  a.steps = 0;
  for (int i = 0; i < 10; ++i) a.diameter[i] = a.height[i] = 0.0f;
}

// The value the list reads next: the first with read_float_at, the others
// after a comma. False when the line has no further value.
bool next_value(const char* line, int& pos, bool first, float& out) {
  if (first) {
    read_float_at(pos, line, out);
    return line[pos] != '\0' && line[pos] != '\n';
  }
  // Without a further comma the value is 0 and the result false, which is how the loops in
  // parse_arbor_steps come to an end.
  if (!strchr(line + pos, ',')) {
    out = 0.0f;
    return false;
  }
  read_float_after_comma(pos, line, out);
  return line[pos] != '\0' && line[pos] != '\n' && line[pos] != ',';
}

// Works on r.current, so start_tool calls it before switching to the next tool. The flags are
// cleared afterwards, which keeps a second call from scaling the same limits again.
void finish_tool(ToolReading& r) {
  const int n = r.current;
  PendingPercent& p = r.percent[n];
  ToolLimitRecord& limit = r.table.limits[n];
  for (int i = 0; i < 4; ++i)
    if (p.scale[i]) scale_by_circle_area(limit.value[i], r.table.tools[n].diameter);
  p = PendingPercent{};
}

void read_limit(ToolReading& r, const char* line, int pos) {
  ToolLimitRecord& limit = r.table.limits[r.current];
  PendingPercent& p = r.percent[r.current];
  // A later LIMIT item of the same tool replaces an earlier one, so marks left by that one must
  // not scale the new values.
  p = PendingPercent{};
  read_float_at(pos, line, limit.value[0]);
  if (!strchr(line + pos, ',')) {
    const bool percent = strchr(line + pos, '%') != nullptr;
    // A single value stands for all four limits, and its "%" goes with it.
    for (int i = 0; i < 4; ++i) {
      limit.value[i] = limit.value[0];
      p.scale[i] = percent;
    }
    return;
  }
  p.scale[0] = has_percent_before_comma(line + pos);
  for (int i = 1; i < 4; ++i) {
    read_float_after_comma(pos, line, limit.value[i]);
    // The first three values look for "%" only up to the next comma. No comma follows the last
    // one, so a "%" anywhere in the rest of the line counts for it.
    p.scale[i] = i < 3 ? has_percent_before_comma(line + pos) : strchr(line + pos, '%') != nullptr;
  }
}

// Reads a base feed, then pairs of threshold and feed. "500, 2, 300" stores feeds 500 and 300,
// threshold 2 and count 1, the number of complete pairs. A zero in either half of a pair ends the
// list before that pair is stored.
void read_opt_feeds(ToolOptimizeRecord& o, int set, const char* line, int pos) {
  o.used[set] = 1;
  o.count[set] = 0;
  for (int i = 0; i < OPT_FEEDS; ++i) o.feed[set][i] = 0.0f;
  for (int i = 0; i < OPT_FEEDS - 1; ++i) o.threshold[set][i] = 0.0f;
  read_float_at(pos, line, o.feed[set][0]);
  for (int i = 1; i < OPT_FEEDS; ++i) {
    float t = 0.0f, f = 0.0f;
    read_float_after_comma(pos, line, t);
    if (t == 0.0f) break;
    read_float_after_comma(pos, line, f);
    if (f == 0.0f) break;
    o.threshold[set][i - 1] = t;
    o.feed[set][i] = f;
    o.count[set] = i;
  }
}

// Each shape item starts from default values, so that nothing of an earlier shape on the same tool
// survives. Only the defined mark is carried over, because the MAGAZINE line set it and not the
// item.
void clear_dimensions(ToolRecord& t) {
  const int32_t defined = t.defined;
  t = ToolRecord{};
  t.defined = defined;
}

// For these shapes LENGTH2A and LENGTH3A are stored as the plain LENGTH_2 and LENGTH_3 types.
bool grouped_shape(int32_t shape) { return shape == 5 || shape == 7 || shape == 8 || shape == 9; }

// The taper ball's diameter from its ball radius and side angle (degrees).
float taper_ball_diameter(float r, float b) {
  // The result is the width of the cone tangent to the ball, measured at the level of the ball's
  // lowest point. At 0 degrees it is 2r; a radius of 5 at 10 degrees gives about 8.39.
  const double s = b * kDegree;
  return static_cast<float>(2.0 * r * (sin(s) * tan(s) - tan(s) + cos(s)));
}

// Finds the shape that the CUTTER dimensions amount to. The ball test must precede the bull test,
// which a ball would pass as well: diameter 10 with corner radius 5 is a ball, with 2 a bull, with
// 0 a flat. Comparisons are exact, except that a taper ball's diameter may differ from the
// computed one by less than 0.00001.
void classify_cutter(ToolRecord& t) {
  const float D = t.diameter, R = t.corner_radius, A = t.bottom_angle, B = t.side_angle;
  if (2.0f * R == D && A == 0.0f && B == 0.0f) t.shape = TOOL_BALL;
  else if (D > 0.0f && R == 0.0f && A == 0.0f && B == 0.0f) t.shape = TOOL_FLAT;
  else if (D > 0.0f && R > 0.0f && A == 0.0f && B == 0.0f) t.shape = TOOL_BULL;
  else if (R > 0.0f && R == t.f_height && t.edge_width == 0.0f && A == 0.0f && B > 0.0f &&
           std::fabs(D - taper_ball_diameter(R, B)) < 0.00001f)
    t.shape = TOOL_TAPER_BALL;
  else t.shape = TOOL_GENERAL;
}

// An arbor whose steps no check can use is left undefined, with its line.
void refuse_unusable_arbor(ToolReading& r, ArborRecord& a) {
  if (const char* why = arbor_sizes_fault(a)) {
    r.problems.add(r.line_number, lang_text("the arbor is not used: ", "アーバーを使用しません: ") + std::string(why));
    clear_arbor(a);
  }
}

// One item at pos; returns the position to continue from, or -1 when the
// rest of the line belongs to the item.
int read_item(ToolReading& r, const char* line, int pos) {
  // Where one keyword begins another, the longer is tried first (OVALR, ARBOR3, LIMITS), so that
  // the shorter cannot claim it. A new keyword has to be placed in the chain with this in mind.
  const int n = r.current;
  ToolRecord& t = r.table.tools[n];
  ToolLengthRecord& len = r.table.lengths[n];
  auto kw = [line, pos](const char* k) { return keyword_matches(line, pos, k); };
  auto start = [line, pos](const char* k) {
    int p = pos + static_cast<int>(strlen(k));
    if (line[p] != '\0') ++p;
    return p;
  };
  int p = pos;
  float v[6] = {};
  // count may be at most 6, the size of v.
  auto numbers = [&](int count) {
    read_float_at(p, line, v[0]);
    for (int i = 1; i < count; ++i) read_float_after_comma(p, line, v[i]);
  };
  auto name = [&]() { read_quoted_string(p, line, t.name); };

  if (kw("CUTTER")) {
    p = start("CUTTER");
    clear_dimensions(t);
    read_float_at(p, line, t.diameter);
    read_float_after_comma(p, line, t.corner_radius);
    read_float_after_comma(p, line, t.edge_width);
    read_float_after_comma(p, line, t.f_height);
    read_float_after_comma(p, line, t.bottom_angle);
    // The semicolon value is looked for only behind an angle above zero: a tip diameter after the
    // bottom angle, an upper diameter after the side angle. With a zero angle the next value is
    // taken from behind the next comma.
    if (t.bottom_angle > 0.0f) read_float_after_semicolon(p, line, t.tip_diameter);
    read_float_after_comma(p, line, t.side_angle);
    if (t.side_angle > 0.0f) read_float_after_semicolon(p, line, t.upper_diameter);
    read_float_after_comma(p, line, t.flute_length);
    name();
    // The limits depend on the diameter, both angles and the flute length, so the clamp waits
    // until all of them have been read.
    if (t.upper_diameter > 0.0f)
      limit_upper_diameter(t.diameter, t.corner_radius, t.bottom_angle, t.side_angle, t.flute_length,
                           t.upper_diameter);
    classify_cutter(t);
  } else if (kw("BALL")) {
    p = start("BALL");
    clear_dimensions(t);
    numbers(2);
    t.shape = TOOL_BALL;
    t.diameter = v[0];
    t.flute_length = v[1];
    // A ball of diameter 10 gets 5 for both corner_radius and f_height.
    t.corner_radius = t.f_height = v[0] / 2.0f;
    name();
  } else if (kw("FLAT")) {
    p = start("FLAT");
    clear_dimensions(t);
    numbers(2);
    t.diameter = v[0];
    t.flute_length = v[1];
    name();
    // The name decides the shape here, so name() has to run first. Only a name beginning with
    // KEGAKI in capitals counts.
    t.shape = t.name && t.name->compare(0, 6, "KEGAKI") == 0 ? TOOL_KEGAKI : TOOL_FLAT;
  } else if (kw("BULL")) {
    p = start("BULL");
    clear_dimensions(t);
    numbers(3);
    t.diameter = v[0];
    t.corner_radius = v[1];
    t.flute_length = v[2];
    if (v[1] > 0.0f) {
      t.shape = TOOL_BULL;
      // What remains of the tool's radius inside the corner: "BULL 20, 3" gives 20 / 2 - 3 = 7.
      t.edge_width = v[0] / 2.0f - v[1];
      t.f_height = v[1];
    } else if (v[1] == 0.0f) {
      t.shape = TOOL_FLAT;
    } else {
      // "BULL 20, -3" becomes a general shape that keeps corner radius -3 and gets f_height 3.
      // tool_sizes_fault allows for the sign by comparing the absolute value with the tool's
      // radius.
      t.shape = TOOL_GENERAL;
      t.f_height = -v[1];
    }
    name();
  } else if (kw("KEGAKI")) {
    p = start("KEGAKI");
    clear_dimensions(t);
    numbers(2);
    t.shape = TOOL_KEGAKI;
    t.diameter = v[0];
    t.flute_length = v[1];
    name();
  } else if (kw("TAPERBALL")) {
    p = start("TAPERBALL");
    clear_dimensions(t);
    read_float_at(p, line, t.corner_radius);
    read_float_after_comma(p, line, t.side_angle);
    if (t.side_angle > 0.0f) read_float_after_semicolon(p, line, t.upper_diameter);
    read_float_after_comma(p, line, t.flute_length);
    name();
    // The item names no diameter, so it is derived here, before the clamp below that needs it.
    t.diameter = taper_ball_diameter(t.corner_radius, t.side_angle);
    if (t.upper_diameter > 0.0f)
      limit_upper_diameter(t.diameter, t.corner_radius, t.bottom_angle, t.side_angle, t.flute_length,
                           t.upper_diameter);
    t.shape = TOOL_TAPER_BALL;
  } else if (kw("VERTICAL")) {
    p = start("VERTICAL");
    clear_dimensions(t);
    numbers(3);
    t.shape = TOOL_VERTICAL;
    t.diameter = v[0];
    t.chip_width = v[1];
    t.flute_length = v[2];
    name();
  } else if (kw("OVALR")) {
    p = start("OVALR");
    clear_dimensions(t);
    numbers(5);
    t.shape = TOOL_OVAL;
    t.diameter = v[0];
    t.f_height = v[1];
    t.edge_width = v[2];
    t.corner_radius = v[3];
    t.flute_length = v[4];
    name();
  } else if (kw("OVAL")) {
    p = start("OVAL");
    clear_dimensions(t);
    numbers(4);
    t.shape = TOOL_OVAL;
    t.diameter = v[0];
    t.f_height = v[1];
    t.edge_width = v[2];
    t.flute_length = v[3];
    name();
  } else if (kw("T-THROW")) {
    p = start("T-THROW");
    clear_dimensions(t);
    numbers(5);
    t.diameter = v[0];
    t.corner_radius = v[2];
    // The flute length is the second value and the corner radius the third, the reverse of BULL. A
    // flute shorter than the corner is raised to it: "T-THROW 20, 1, 3" gets flute length 3.
    t.flute_length = v[1] < v[2] ? v[2] : v[1];
    t.edge_width = v[0] / 2.0f - v[2];
    t.f_height = v[2];
    // With diameter 10, a corner radius of 0 gives a flat, 5 a ball and any other value a bull.
    t.shape = v[2] == 0.0f ? TOOL_FLAT : (2.0f * v[2] == v[0] ? TOOL_BALL : TOOL_BULL);
    name();
  } else if (kw("RADIUS")) {
    p = start("RADIUS");
    clear_dimensions(t);
    numbers(3);
    t.shape = TOOL_RADIUS;
    t.diameter = v[0];
    t.corner_radius = v[1];
    t.f_height = v[2];
    t.edge_width = get_radius_mill_offset(v[0], v[1], v[2]);
    t.flute_length = v[1];
    name();
  } else if (kw("LENGTH2A") || kw("LENGTH2") || kw("LENGTH3A") || kw("LENGTH3") || kw("LENGTH")) {
    const bool three = kw("LENGTH3");
    const bool a_form = kw("LENGTH2A") || kw("LENGTH3A");
    const bool two = kw("LENGTH2");
    // The exact spelling is needed because start() skips as many characters as the keyword it is
    // given has.
    const char* k = a_form ? (three ? "LENGTH3A" : "LENGTH2A") : three ? "LENGTH3" : two ? "LENGTH2" : "LENGTH";
    p = start(k);
    const int32_t keep = len.type;
    len = ToolLengthRecord{};
    if (three) {
      numbers(6);
      len.protrusion = v[0], len.neck_length = v[1], len.taper_length = v[2];
      len.a_angle = v[3], len.b_angle = v[4], len.shank_diameter = v[5];
      len.type = a_form && !grouped_shape(t.shape) ? LENGTH_3A : LENGTH_3;
    } else if (two) {
      numbers(4);
      len.protrusion = v[0], len.neck_length = v[1], len.taper_length = v[2], len.shank_diameter = v[3];
      len.type = a_form && !grouped_shape(t.shape) ? LENGTH_2A : LENGTH_2;
    } else {
      numbers(1);
      len.protrusion = v[0];
      len.type = LENGTH_1;
    }
    // A KEGAKI tool keeps the length type it had, which start_tool set to 0, although its other
    // length values are replaced.
    if (t.shape == TOOL_KEGAKI) len.type = keep;
  } else if (kw("ARBOR3") || kw("ARBOR2") || kw("ARBOR")) {
    const int32_t kind = kw("ARBOR3") ? ARBOR_KIND_3 : kw("ARBOR2") ? ARBOR_KIND_2 : ARBOR_KIND_1;
    p = start(kind == ARBOR_KIND_3 ? "ARBOR3" : kind == ARBOR_KIND_2 ? "ARBOR2" : "ARBOR");
    ArborRecord& a = r.table.arbors[n];
    p = parse_arbor_steps(line, p, kind, a);
    // parse_arbor_steps leaves the defined mark to its callers. A tool already known as KEGAKI
    // gets no arbor; if its shape is read later, the last pass of read_tool_table removes the
    // arbor.
    a.defined = t.shape == TOOL_KEGAKI ? 0 : 1;
  } else if (kw("ATL")) {
    p = start("ATL");
    skip_blank_equals_wide(p, line);
    const std::string arbor_name = rest_of_line(line + p);
    read_arbor_table(arbor_name.c_str(), r.table.arbors[n]);
    // The file name ran to the line end, so nothing is left to search for items. The arbor's sizes
    // have already been checked in read_arbor_table.
    return -1;
  } else if (kw("SHIFT")) {
    p = start("SHIFT");
    read_float_at(p, line, r.table.shifts[n]);
  } else if (kw("PEN")) {
    p = start("PEN");
    float pen = 0.0f;
    read_float_at(p, line, pen);
    // Cut to 0..7 and truncated: 3.9 gives 3, 12 gives 7, and 0.5 or a negative number gives 0.
    r.table.pens[n] = pen >= 7.0f ? 7 : pen < 1.0f ? 0 : truncate_to_int(pen);
  } else if (kw("LIMITS") || kw("LIMIT")) {
    const bool s = kw("LIMITS");
    const int k = s ? 6 : 5;
    // The letter directly behind the keyword picks the variant. In "LIMITSP 50" k is 6, the P
    // stands at offset 6 and the values are read from offset 7.
    const bool with_p = line[pos + k] == 'P' || line[pos + k] == 'p';
    r.table.limits[n] = ToolLimitRecord{};
    r.table.limits[n].type = s ? (with_p ? LIMIT_SP : LIMIT_S) : (with_p ? LIMIT_P : LIMIT_PLAIN);
    p = pos + k + (with_p ? 1 : 0);
    read_limit(r, line, p);
    p = pos + k + (with_p ? 1 : 0);
  } else if (kw("OPT-F")) {
    p = start("OPT-F");
    // Blanks are passed with q, so p stays where it was when no set letter follows: V picks set 1,
    // U set 2, D set 3, and anything else set 0.
    int q = p;
    while (line[q] == ' ') ++q;
    int set = 0;
    switch (line[q]) {
      case 'D': case 'd': set = 3, p = q + 1; break;
      case 'U': case 'u': set = 2, p = q + 1; break;
      case 'V': case 'v': set = 1, p = q + 1; break;
      default: break;
    }
    read_opt_feeds(r.table.optimize[n], set, line, p);
  } else if (kw("NAME=")) {
    // What follows is free text, in which words such as BALL must not be taken for items.
    return -1;
  } else {
    // No item starts here, so the search moves on by one character.
    return pos + 1;
  }
  // Only these items fill the ToolRecord, so only they call for the size check; LENGTH, SHIFT or
  // PEN leave the record as it was checked.
  const bool shape_item = kw("CUTTER") || kw("BALL") || kw("FLAT") || kw("BULL") || kw("KEGAKI") ||
                          kw("TAPERBALL") || kw("VERTICAL") || kw("OVAL") || kw("T-THROW") || kw("RADIUS");
  if (shape_item) {
    if (const char* why = tool_sizes_fault(t)) {
      // No cutter can take the tool: it is left out, as a tool the table
      // does not hold.
      r.problems.add(r.line_number, lang_text("the tool cannot cut and is not defined: ",
                                              "切削できない工具のため定義しません: ") + std::string(why));
      clear_dimensions(t);
      // clear_dimensions keeps the defined mark, so it has to be dropped separately.
      t.defined = 0;
    }
  } else if (kw("ARBOR3") || kw("ARBOR2") || kw("ARBOR")) {
    refuse_unusable_arbor(r, r.table.arbors[n]);
  }
  // Behind the item's values: the next letter, "(" or the line end.
  while (line[p] && !is_letter_stop(line[p])) ++p;
  // Makes sure the position advances, since read_items would otherwise repeat the same item
  // without end.
  if (p == pos) ++p;
  return p;
}

void read_items(ToolReading& r, const char* line, int pos) {
  while (pos >= 0 && line[pos] != '\0' && line[pos] != '\n') {
    pos = read_item(r, line, pos);
  }
}

// Closes the previous tool and resets what belongs to tool n. Dimensions and limits are not reset,
// so a second MAGAZINE line with the same number keeps those of the first until new items replace
// them.
void start_tool(ToolReading& r, int32_t n) {
  finish_tool(r);
  r.current = n;
  ToolTable& t = r.table;
  // Ends up as the highest tool number read, not as the number of tools.
  if (n > t.pot_count) t.pot_count = n;
  t.tools[n].defined = 1;
  t.lengths[n].type = 0;
  // The table-wide arbor is copied into the tool, whose own ARBOR or ATL item can then replace it.
  if (t.default_arbor.defined) t.arbors[n] = t.default_arbor;
  else t.arbors[n].defined = 0;
  t.shifts[n] = 0.0f;
  t.pens[n] = 0;
  for (int i = 0; i < OPT_SETS; ++i) t.optimize[n].used[i] = 0;
}

// Reads one tool-table line. Returns false when the line ends the reading.
bool read_tool_line(ToolReading& r, const char* line) {
  if (line[0] == 'I') {
    int pos = 0;
    float n = 0.0f;
    read_float_at(pos, line, n);
    // The range is tested on the float, because casting one that does not fit an int is undefined;
    // -1 marks a number to refuse. The cast truncates, so -0.5 still counts as tool 0.
    const int32_t tool = n > -1.0f && n < static_cast<float>(kMaxMagazineLimit) ? static_cast<int32_t>(n) : -1;
    if (tool < 0 || tool > r.max_magazine) {
      r.problems.add(r.line_number, lang_text("spindle tool number out of range", "工具番号が範囲外です"));
      return true;
    }
    g_spindle_tool = g_next_tool = tool;
    return true;
  }
  if (line[0] == '#') return true;
  // Up to the first MAGAZINE line, ATL and ARBOR lines describe the default arbor of the whole
  // table. After it the same words reach read_items and change the current tool only.
  if (!r.magazine_started) {
    if (keyword_matches(line, 0, "ATL")) {
      int pos = 3;
      skip_blank_equals_wide(pos, line);
      const std::string name = rest_of_line(line + pos);
      read_arbor_table(name.c_str(), r.table.default_arbor);
      return true;
    }
    const char* kinds[3] = {"ARBOR3", "ARBOR2", "ARBOR"};
    const int32_t kind_of[3] = {ARBOR_KIND_3, ARBOR_KIND_2, ARBOR_KIND_1};
    for (int i = 0; i < 3; ++i)
      if (keyword_matches(line, 0, kinds[i])) {
        parse_arbor_steps(line, after_keyword(line, kinds[i]), kind_of[i], r.table.default_arbor);
        r.table.default_arbor.defined = 1;
        refuse_unusable_arbor(r, r.table.default_arbor);
        return true;
      }
  }
  if (keyword_matches(line, 0, "MAGAZINE")) {
    const int n = parse_int(line + 8);
    if (n < 1 || n > r.max_magazine) {
      // MAGAZINE 0 is the usual way to end a table early; other numbers
      // are told, since the tools after them are not read.
      if (n != 0)
        r.problems.add(r.line_number, lang_text("tool number out of range: the rest of the table is not read",
                                              "工具番号が範囲外です。以降は読み込まれません"));
      return false;
    }
    r.magazine_started = true;
    start_tool(r, n);
    // Offset 10 lies behind "MAGAZINE", a separator and the first digit; read_item passes over the
    // digits that remain. A shorter line starts at its terminator, which keeps the position inside
    // the string.
    int pos = static_cast<int>(strlen(line)) > 10 ? 10 : static_cast<int>(strlen(line));
    skip_blank_equals(pos, line);
    read_items(r, line, pos);
    return true;
  }
  read_items(r, line, 0);
  return true;
}

// The tool table reading currently under way (read_arbor_table needs its
// folder and status fields).
ToolReading* g_reading = nullptr;

}  // namespace

// Gives -1 while no arrays are allocated, so that is_tool_number then refuses every number.
int32_t tool_array_last() { return static_cast<int32_t>(g_tool_table.tools.size()) - 1; }

bool is_tool_number(int32_t n) { return n >= 0 && n <= tool_array_last(); }

// Brings the number into 1..100000 before sizing. Existing tool records are replaced by empty
// ones, while the table's path, status and default arbor stay.
void alloc_tool_arrays(int32_t max_magazine) {
  if (max_magazine < 1) max_magazine = 1;
  if (max_magazine > kMaxMagazineLimit) max_magazine = kMaxMagazineLimit;
  size_arrays(g_tool_table, max_magazine);
}

// The next read_tool_table finds the arrays empty and allocates them again from the settings.
void free_tool_arrays() {
  ToolTable& t = g_tool_table;
  t.used.clear(), t.tools.clear(), t.lengths.clear(), t.arbors.clear();
  t.optimize.clear(), t.limits.clear(), t.shifts.clear(), t.pens.clear();
}

// Two layouts share the record. Kind 3 gives a first diameter, then height, taper flag and next
// diameter for each step, so n steps have n + 1 diameters: "60, 40, 0, 80" is one step of height
// 40 from 60 to 80. The other kinds give a diameter and a height per step. Returns the position
// reached, from which read_item goes on to the next item.
int parse_arbor_steps(const char* line, int pos, int32_t kind, ArborRecord& a) {
  a.kind = kind;
  a.steps = 0;
  for (int i = 0; i < 11; ++i) a.diameter[i] = 0.0f;
  for (int i = 0; i < 10; ++i) a.height[i] = 0.0f, a.taper_flag[i] = 0;
  int p = pos;
  if (kind == ARBOR_KIND_3) {
    float d0 = 0.0f;
    bool more = next_value(line, p, true, d0);
    a.diameter[0] = d0;
    for (int i = 0; more && i < ARBOR_MAX_STEPS; ++i) {
      float h = 0.0f, t = 0.0f, d = 0.0f;
      next_value(line, p, false, h);
      next_value(line, p, false, t);
      more = next_value(line, p, false, d);
      // Height and diameter must both be zero to end the list; a step with only one of them zero
      // is kept.
      if (h == 0.0f && d == 0.0f) break;
      a.height[i] = h;
      a.taper_flag[i] = truncate_to_int(t);
      a.diameter[i + 1] = d;
      a.steps = i + 1;
    }
    return p;
  }
  bool more = true;
  float previous_height = 0.0f;
  for (int i = 0; more && i < ARBOR_MAX_STEPS; ++i) {
    float d = 0.0f, h = 0.0f;
    if (!next_value(line, p, i == 0, d)) {
      // A single diameter with nothing behind it still makes a first step, of height 0. From the
      // second step on, a missing value ends the list.
      if (i > 0 || d == 0.0f) break;
    }
    if (kind == ARBOR_KIND_1 && d == 0.0f) break;
    // Kind 2 accepts a zero diameter unless the height before it was zero too. previous_height
    // starts at 0, so the first diameter has to be non-zero.
    if (kind == ARBOR_KIND_2 && d == 0.0f && previous_height == 0.0f) break;
    more = next_value(line, p, false, h);
    a.diameter[i] = d;
    a.height[i] = h;
    a.steps = i + 1;
    previous_height = h;
  }
  return p;
}

// Takes the first ARBOR line that can be read from the named file, either within a tool-table
// reading or directly on g_tool_table. The record is emptied first, so a failure leaves no arbor
// behind. The result is 1 once such a line was parsed, even when its sizes were then refused and
// the record cleared again.
int32_t read_arbor_table(const char* name, ArborRecord& record) {
  clear_arbor(record);
  ToolReading* r = g_reading;
  // The default arbor is recognised by its address. Only for it are the path, time and status of
  // the arbor table kept, so a tool's own ATL item does not disturb them.
  const bool is_default = r ? &record == &r->table.default_arbor : &record == &g_tool_table.default_arbor;
  ToolTable& owner = r ? r->table : g_tool_table;
  std::string path = name;
  // A name with a slash or backslash is used as it stands; a bare one is looked for in the tool
  // table's folder.
  if (!strchr(name, '\\') && !strchr(name, '/'))
    path = (r ? r->folder : get_drive_dir_part(g_tool_table.path)) + name;
  if (is_default) {
    // The watcher looks at this file, so it keeps the name as resolved.
    owner.atl_path = path;
    const int64_t time = get_file_time_ns(path.c_str());
    if (time != 0) owner.atl_file_time = time;
  }
  bool refused = false;
  FILE* file = open_table_file(path, "r", refused);
  if (!file) {
    if (is_default) owner.atl_status = -1;
    return 0;
  }
  if (is_default) owner.atl_status = 1;
  std::string text;
  int32_t found = 0;
  int got = 0, line_number = 0;
  // Ends at the first arbor found, so got can be negative afterwards only when none was found
  // before the overlong line.
  while (!found && (got = read_table_line(file, text)) > 0) {
    ++line_number;
    const char* line = table_line_text(text);
    if (line[0] == '#') continue;
    if (has_unusable_number(line)) {
      // Told under the line of the tool table that named the file, since the problem list belongs
      // to that table. Outside a reading there is no list, and the line is just skipped.
      if (r) r->problems.add(r->line_number, lang_text("number out of range in the arbor table", "アーバー定義ファイルの数値が範囲外です"));
      continue;
    }
    if (has_word_for_no_number(line)) {
      if (r) r->problems.add(r->line_number, lang_text("not a number in the arbor table", "アーバー定義ファイルの数値が数値ではありません"));
      continue;
    }
    const char* kinds[3] = {"ARBOR3", "ARBOR2", "ARBOR"};
    const int32_t kind_of[3] = {ARBOR_KIND_3, ARBOR_KIND_2, ARBOR_KIND_1};
    for (int i = 0; i < 3; ++i)
      if (keyword_matches(line, 0, kinds[i])) {
        parse_arbor_steps(line, after_keyword(line, kinds[i]), kind_of[i], record);
        record.defined = 1;
        found = 1;
        if (r) refuse_unusable_arbor(*r, record);
        else if (arbor_sizes_fault(record)) clear_arbor(record);
        break;
      }
  }
  fclose(file);
  if (got < 0) {
    // The arbor stays undefined, as for a table that holds none.
    report_refused_input(path.c_str(), line_number + 1);
    if (is_default) owner.atl_status = -1;
  }
  return found;
}

int32_t read_tool_table() {
  if (g_tool_table.tools.empty()) alloc_tool_arrays(g_settings.define.max_magazine);
  const std::string path = g_tool_table.path;
  const int64_t time = get_file_time_ns(path.c_str());
  if (time != 0) g_tool_table.file_time = time;
  bool refused = false;
  FILE* file = open_table_file(path, "r", refused);
  // open_table_file has already told of the refusal, so the status stays as it was. Setting -1
  // here would add a missing-file message for a file that exists.
  if (refused) return -1;
  if (!file) {
    g_tool_table.status = -1;
    return -1;
  }
  auto r = std::make_unique<ToolReading>();
  // The highest number accepted follows from the arrays as they stand; the settings count only
  // when the arrays had to be allocated above.
  r->max_magazine = tool_array_last();
  r->folder = get_drive_dir_part(path);
  size_arrays(r->table, r->max_magazine);
  r->percent.assign(static_cast<size_t>(r->max_magazine) + 1, PendingPercent{});
  // The new table replaces the global one as a whole, so these fields have to be carried into it.
  r->table.path = path;
  r->table.file_time = g_tool_table.file_time;
  r->table.status = 1;
  // Tool 1 applies to a table without an "I" line; the old pair is kept so that a failed reading
  // can put it back.
  const int32_t old_spindle = g_spindle_tool, old_next = g_next_tool;
  g_spindle_tool = g_next_tool = 1;
  g_reading = r.get();
  std::string text;
  int got;
  while ((got = read_table_line(file, text)) > 0) {
    ++r->line_number;
    const char* line = table_line_text(text);
    // A line beginning with ATL is exempt because it holds a file name, in which long digit
    // strings or words like "inf" are allowed.
    const char* unusable = line[0] != '#' && !keyword_matches(line, 0, "ATL") ? unusable_number_problem(line) : nullptr;
    if (unusable) {
      r->problems.add(r->line_number, unusable);
      // The tool of a refused MAGAZINE line still starts, so that the
      // lines after it do not fall to the tool before.
      if (!keyword_matches(line, 0, "MAGAZINE")) continue;
      // Keeps the line only up to the first letter behind the keyword: "MAGAZINE 5 FLAT nan"
      // becomes "MAGAZINE 5 ", which starts tool 5 without a shape. If what is left still has an
      // unusable number, the whole line is dropped.
      std::string head = "MAGAZINE";
      for (int i = 8; line[i] && !((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z')); ++i)
        head.push_back(line[i]);
      if (unusable_number_problem(head.c_str())) continue;
      // line must point into a string that outlives this block, so the shortened text is moved out
      // of head.
      text = head;
      line = text.c_str();
    }
    if (!read_tool_line(*r, line)) break;
  }
  g_reading = nullptr;
  // No further MAGAZINE line closes the last tool, so its percentage limits are scaled here.
  finish_tool(*r);
  // Has to be asked before fclose, after which the stream may no longer be used.
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (got < 0) report_refused_input(path.c_str(), r->line_number + 1);
  // The tool arrays in force have not been touched, but the spindle and next tool have and are put
  // back. Only a read error sets the status to -1; an overlong line was reported just above.
  if (failed || got < 0) {
    g_spindle_tool = old_spindle, g_next_tool = old_next;
    if (failed) g_tool_table.status = -1;
    return -1;
  }

  ToolTable& t = r->table;
  // Waits for the whole file because a tool's items may come in any order. A KEGAKI tool loses its
  // length type, and a tool without a length type loses its arbor, including one copied from the
  // default.
  for (size_t n = 0; n < t.tools.size(); ++n) {
    if (t.tools[n].shape == TOOL_KEGAKI) t.lengths[n].type = 0;
    if (t.lengths[n].type == 0) t.arbors[n].defined = 0;
  }
  g_tool_table = std::move(t);
  g_interference_record.tool = -1;
  if (!g_batch_mode && g_table_hooks.rebuild_tool_meshes) g_table_hooks.rebuild_tool_meshes();

  const int32_t base = g_settings.define.tool_base_point;
  // Adds the chosen reference height to each defined tool's own SHIFT: in case 1 a ball of
  // diameter 10 with SHIFT 2 ends at 2 + 5 = 7. Cases 2 and 4 take the height from g_current_tool
  // and so must select each tool in turn.
  if (base != 0) {
    for (int32_t n = 0; n <= tool_array_last(); ++n) {
      ToolRecord& tool = g_tool_table.tools[n];
      if (!tool.defined) continue;
      float& shift = g_tool_table.shifts[n];
      switch (base) {
        case 1:
          if (tool.shape == TOOL_BALL || tool.shape == TOOL_TAPER_BALL) shift += tool.corner_radius;
          break;
        case 2:
          if (select_current_tool(n, 0, 0.0)) shift += static_cast<float>(g_current_tool.corner_centre_height);
          break;
        case 3:
          shift += g_tool_table.lengths[n].protrusion;
          break;
        case 4:
          if (select_current_tool(n, 0, 0.0)) shift += static_cast<float>(g_current_tool.arbor_top_height);
          break;
        default:
          break;
      }
    }
  }
  if (g_table_hooks.command_line_tool) {
    const int32_t n = g_table_hooks.command_line_tool();
    // Applied after the file was read, so it wins over the table's "I" line. A number outside the
    // arrays is ignored.
    if (n > 0 && is_tool_number(n)) g_spindle_tool = g_next_tool = n;
  }
  // The shift loop may have left another tool selected, so the spindle tool is selected here,
  // after it.
  select_current_tool(g_spindle_tool, 1, 0.0);
  select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
  if (g_table_hooks.clear_tool_display_option) g_table_hooks.clear_tool_display_option();
  if (g_table_hooks.tool_table_read) g_table_hooks.tool_table_read();
  // Comes last, so the new table and current tool are already in force when a message box opens.
  report_table_problems(path, r->problems);
  return 1;
}

namespace {

// Looks at the magnitude only; the callers judge the sign for themselves.
bool size_in_range(float v) { return std::isfinite(v) && std::fabs(v) <= TOOL_SIZE_LIMIT; }
// 90 degrees is excluded because the tangents used in the size formulas have no finite value
// there. NaN fails both comparisons.
bool angle_in_range(float a) { return a >= 0.0f && a < 90.0f; }

}  // namespace

// Gives null for a tool that can be used, else the text for the problem list. The checks of
// magnitude and angle come first, so that the arithmetic after them works on finite values.
const char* tool_sizes_fault(const ToolRecord& t) {
  const float sizes[] = {t.diameter,    t.corner_radius, t.edge_width,     t.f_height,   t.tip_diameter,
                         t.upper_diameter, t.chip_width, t.flute_length};
  for (float v : sizes)
    if (!size_in_range(v)) return lang_text("a size is too large", "寸法が大きすぎます");
  const char* negative = lang_text("a size is zero or negative", "寸法がゼロまたは負です");
  const char* corner = lang_text("the corner radius is larger than the tool's radius", "コーナー半径が工具の半径より大きいです");
  const char* angle = lang_text("an angle is not from 0 to below 90 degrees", "角度が0度以上90度未満ではありません");
  if (!angle_in_range(t.bottom_angle) || !angle_in_range(t.side_angle)) return angle;
  if (t.flute_length < 0.0f || t.tip_diameter < 0.0f || t.upper_diameter < 0.0f) return negative;
  // A KEGAKI tool may have diameter 0, so it leaves before the tests that need a cutting radius.
  if (t.shape == TOOL_KEGAKI) return t.diameter < 0.0f ? negative : nullptr;
  if (!(t.diameter > 0.0f)) return negative;
  const double h = t.diameter / 2.0;
  switch (t.shape) {
    case TOOL_BALL:
    case TOOL_FLAT:
      break;
    case TOOL_BULL:
      if (!(t.corner_radius > 0.0f)) return negative;
      if (t.corner_radius > h) return corner;
      break;
    case TOOL_TAPER_BALL:
      if (!(t.corner_radius > 0.0f) || !(t.side_angle > 0.0f)) return negative;
      break;
    case TOOL_VERTICAL:
      if (!(t.chip_width > 0.0f)) return negative;
      if (t.chip_width > h) return lang_text("the chip width is larger than the tool's radius", "刃幅が工具の半径より大きいです");
      break;
    case TOOL_OVAL:
      if (!(t.f_height > 0.0f) || !(t.edge_width > 0.0f) || t.corner_radius < 0.0f) return negative;
      if (t.corner_radius > h) return corner;
      break;
    case TOOL_RADIUS:
      if (!(t.corner_radius > 0.0f) || t.f_height < 0.0f) return negative;
      // edge_width holds the result of get_radius_mill_offset here; below zero, the radius does
      // not fit within half the diameter.
      if (t.edge_width < 0.0f) return corner;
      break;
    default:
      if (std::fabs(t.corner_radius) > h) return corner;
      if (t.edge_width < 0.0f || t.f_height < 0.0f) return negative;
      if (t.edge_width > h || t.tip_diameter > t.diameter) return lang_text("a size is larger than the tool's diameter", "寸法が工具径より大きいです");
      break;
  }
  // A side taper whose flute ends inside the axis (a steep bottom under a
  // short flute) leaves no cutting radius.
  if (t.side_angle > 0.0f && !(t.upper_diameter > 0.0f) && t.shape != TOOL_OVAL) {
    const double ta = t.bottom_angle == 45.0f ? 1.0 : std::tan(t.bottom_angle * kDegree);
    const double ts = t.side_angle == 45.0f ? 1.0 : std::tan(t.side_angle * kDegree);
    // Computes the radius at the upper end of the flute. For radius 5, bottom angle 80, side angle
    // 30 and flute 2 it is 5 + (2 - 28.36) * 0.577 = -10.2, so the tool is refused.
    if (!(h + (t.flute_length - ta * h) * ts > 0.0))
      return lang_text("the flute is too short for the side angle", "側面角に対して刃長が短すぎます");
  }
  return nullptr;
}

const char* arbor_sizes_fault(const ArborRecord& a) {
  // The count is clamped before it is used as an index, so a wrong steps value cannot lead outside
  // the arrays.
  const int32_t steps = std::clamp<int32_t>(a.steps, 0, ARBOR_MAX_STEPS);
  // Kind 3 has one diameter more than steps, the one at the end of the last step.
  const int32_t diameters = a.kind == ARBOR_KIND_3 ? steps + 1 : steps;
  for (int32_t i = 0; i < diameters; ++i)
    if (!size_in_range(a.diameter[i]) || a.diameter[i] < 0.0f)
      return lang_text("an arbor diameter is negative or too large", "アーバーの直径が負または大きすぎます");
  for (int32_t i = 0; i < steps; ++i)
    if (!size_in_range(a.height[i]) || a.height[i] < 0.0f)
      return lang_text("an arbor height is negative or too large", "アーバーの高さが負または大きすぎます");
  return nullptr;
}

void limit_upper_diameter(float diameter, float corner_radius, float bottom_angle, float side_angle,
                          float flute_length, float& upper_diameter) {
  // Holds upper_diameter between the width where the side leaves the corner and the width the
  // taper reaches at the end of the flute. For diameter 10, no corner radius, side angle 45 and
  // flute 20 the limits are 10 and 50, so 8 becomes 10 and 60 becomes 50.
  const double h = diameter / 2.0;
  const double b = bottom_angle * kDegree, s = side_angle * kDegree;
  const double lower = 2.0 * (h + corner_radius * sin(s) / tan((s + b) / 2.0 + 45.0 * kDegree));
  const double tb = bottom_angle == 45.0f ? 1.0 : tan(b);
  const double ts = side_angle == 45.0f ? 1.0 : tan(s);
  const double upper = 2.0 * (h + (flute_length - h * tb) * ts);
  double u = upper_diameter;
  if (u < lower) u = lower;
  // Applied second, so the flute-end limit wins if the two limits cross.
  if (u > upper) u = upper;
  upper_diameter = static_cast<float>(u);
}

float get_radius_mill_offset(float diameter, float radius, float height) {
  // Half the diameter, less the radius and less the arc's horizontal reach at the given height.
  // For diameter 30, radius 5 and height 2 the reach is sqrt(25 - 9) = 4 and the result 15 - 5 - 4
  // = 6. From a height equal to the radius upward, the reach is the radius itself.
  const double f = radius > height ? std::sqrt(std::max(0.0, double(radius) * radius - double(radius - height) * (radius - height)))
                                   : radius;
  return static_cast<float>(diameter / 2.0 - radius - f);
}

void scale_by_circle_area(float& value, float diameter) {
  // The factor is pi / 4 divided by 100, which turns a percentage into an area: 50 % at diameter
  // 10 gives 39.27.
  value = static_cast<float>(value * (double(diameter) * diameter * 0.007853981633974483));
}

bool has_percent_before_comma(const char* text) {
  // Also false when no comma follows, which is why read_limit tests its last value differently.
  const char* percent = strchr(text, '%');
  const char* comma = strchr(text, ',');
  return percent && comma && percent < comma;
}

void open_limit_trace(int32_t tool) {
  if (!is_tool_number(tool)) return;
  const int32_t type = g_tool_table.limits[tool].type;
  const char* name = type == LIMIT_P ? "limitp.txt" : type == LIMIT_SP ? "limitsp.txt" : nullptr;
  // Only the two P types write a trace. A refusal lasts until close_limit_trace resets the record,
  // as this return comes before the close below.
  if (!name || g_limit_trace.refused) return;
  close_limit_trace();
  // Replaced whole when the trace closes, so a failed run keeps the last one.
  // A trace that cannot be made is said once; the run is not asked again.
  g_limit_trace.file = open_replacing_output(name, nullptr, "w", 1);
  g_limit_trace.line_count = 0;
  // close_limit_trace finds the file name again from mode, so the two must agree on 1 and 2.
  g_limit_trace.mode = type == LIMIT_P ? 1 : 2;
  g_limit_trace.refused = g_limit_trace.file ? 0 : 1;
}

void close_limit_trace() {
  if (g_limit_trace.file)
    close_replacing_output(g_limit_trace.file, g_limit_trace.mode == 1 ? "limitp.txt" : "limitsp.txt", 1);
  g_limit_trace = LimitTrace{};
}

// The arrays go too: tool_array_last gives -1 until they are allocated again.
void reset_tool_table() {
  close_limit_trace();
  g_tool_table = ToolTable{};
  g_spindle_tool = g_next_tool = 1;
}
