/*
 * Reads the machine table line by line and hands out the attachment that is mounted. The lines
 * fill a fresh MachineTable, which replaces g_machine only after the whole reading has succeeded,
 * so a failed reading leaves the earlier machine's values in force. Bad lines do not stop the
 * reading: they are gathered with their line numbers and reported at the end. mounted_attachment
 * then resolves the INI entry against the ATTACHMENT lines, and the tool selection copies the
 * record it points to.
 */
#include "tables/machine_table.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "common/text_parse.h"
#include "platform/files.h"
#include "tables/current_tool.h"
#include "tables/table_hooks.h"
#include "tables/table_io.h"
#include "tables/table_numbers.h"

namespace {

// Reads the number of a keyword line into out.
void read_value(const char* line, const char* keyword, float& out) {
  int pos = after_keyword(line, keyword);
  read_float_at(pos, line, out);
}

// "RAPID(X)" style keywords: the axis letter sits before the closing ")".
bool axis_keyword(const char* line, const char* stem, float (&values)[3]) {
  static const char kAxes[3] = {'X', 'Y', 'Z'};
  for (int axis = 0; axis < 3; ++axis) {
    std::string keyword = std::string(stem) + "(" + kAxes[axis] + ")";
    if (keyword_matches(line, 0, keyword.c_str())) {
      read_value(line, keyword.c_str(), values[axis]);
      return true;
    }
  }
  return false;
}

struct ProblemText {
  const char* english;
  const char* japanese;
};
// A rate or an acceleration below zero would time every move backwards.
constexpr ProblemText kNegativeRapid = {"negative rapid rate", "早送り速度が負です"};
constexpr ProblemText kNegativeAcceleration = {"negative acceleration", "加速度が負です"};
// An acceleration that is not 0 (no acceleration model) times a move by the
// speed over it: below a thousandth of a G every move would take hours.
constexpr float kLeastAcceleration = 0.001f;
constexpr ProblemText kTinyAcceleration = {"acceleration below 0.001 G (0 for none)",
                                           "加速度が 0.001 G 未満です（なしは 0）"};

// An axis value that must not be negative (nor, with least above 0, lie
// between 0 and least): such a value is reported and the value stays what
// it was.
bool non_negative_axis_keyword(const char* line, const char* stem, float (&values)[3], int line_number,
                               TableProblems& problems, const ProblemText& refusal, float least = 0.0f) {
  // Read into a copy first, so that a refused number never reaches the table.
  float read[3] = {values[0], values[1], values[2]};
  if (!axis_keyword(line, stem, read)) return false;
  bool negative = false, tiny = false;
  for (float v : read) {
    // Written as "not 0 or more" so that NaN is refused as well. With the default least of 0 the
    // second test can't be true; with 0.001 a value of 0.0005 is refused while 0 passes.
    negative = negative || !(v >= 0.0f);
    tiny = tiny || (v > 0.0f && v < least);
  }
  if (negative) problems.add(line_number, lang_text(refusal.english, refusal.japanese));
  else if (tiny) problems.add(line_number, lang_text(kTinyAcceleration.english, kTinyAcceleration.japanese));
  else memcpy(values, read, sizeof read);
  // A refused value still counts as a recognised line, otherwise the caller would go on to try its
  // other keywords on it.
  return true;
}

// ATTACHMENT n [SQUARE w1,h1,...].
void read_attachment(MachineTable& m, const char* line, int line_number, TableProblems& problems) {
  const int length = static_cast<int>(strlen(line));
  // The number begins behind the ten letters of the keyword and one blank. A line without one
  // means attachment 0.
  const int n = length > 11 ? parse_int(line + 11) : 0;
  // Stored before the range check, so a refused line still takes its place in the list and INI
  // keeps counting the lines as written. mounted_attachment checks the range again for that
  // reason.
  m.attachment_numbers[m.attachment_count++] = n;
  if (n < 0 || n >= MTL_ATTACHMENT_RECORDS) {
    problems.add(line_number, lang_text("attachment number out of range", "アタッチメント番号が範囲外です"));
    return;
  }
  // The word SQUARE stands behind the number and its blanks, so that
  // attachment 10 can be a square head too.
  int pos = 11;
  while (line[pos] == ' ') ++pos;
  while (line[pos] >= '0' && line[pos] <= '9') ++pos;
  skip_blank_equals(pos, line);
  if (!keyword_matches(line, pos, "SQUARE")) return;
  AttachmentRecord& a = m.attachments[n];
  // A second SQUARE line for the same number replaces the first one completely, with no steps left
  // over.
  a = AttachmentRecord{};
  a.square = 1;
  pos += 6;
  for (int i = 0; i < MTL_MAX_ATTACHMENT_STEPS; ++i) {
    float width = 0.0f, height = 0.0f;
    if (i == 0) read_float_at(pos, line, width);
    else read_float_after_comma(pos, line, width);
    // A width of 0, given or missing, ends the list. A width with no comma behind it has no height
    // and is dropped: 80,40,100 gives one step.
    if (width == 0.0f) break;
    if (!strchr(line + pos, ',')) break;
    read_float_after_comma(pos, line, height);
    a.width[i] = width;
    a.height[i] = height;
    a.steps = i + 1;
  }
}

}  // namespace

// Returns 1 when the table was taken over and -1 otherwise. A failed reading may still change
// file_time and status in g_machine, but none of the machine's values.
int32_t read_machine_table() {
  const std::string path = g_machine.path;
  const int64_t time = get_file_time_ns(path.c_str());
  if (time != 0) g_machine.file_time = time;
  bool refused = false;
  FILE* file = open_table_file(path, "r", refused);
  if (refused) return -1;
  if (!file) {
    g_machine.status = -1;
    return -1;
  }
  // Every reading starts from the initial values, so that what a table does
  // not set never comes from the machine read before it.
  auto m = std::make_unique<MachineTable>();
  m->path = path;
  m->file_time = g_machine.file_time;
  m->status = 1;
  TableProblems problems;
  std::string text;
  int line_number = 0;
  bool name_given = false;
  int got;
  while ((got = read_table_line(file, text)) > 0) {
    ++line_number;
    const char* line = table_line_text(text);
    // A name is free text, so it is exempt from the number check; any other line that fails it is
    // reported and skipped whole.
    const char* unusable = keyword_matches(line, 0, "NAME") ? nullptr : unusable_number_problem(line);
    if (unusable) {
      problems.add(line_number, unusable);
      continue;
    }
    auto kw = [line](const char* k) { return keyword_matches(line, 0, k); };
    if (kw("NAME")) {
      int pos = after_keyword(line, "NAME");
      skip_blank_equals(pos, line);
      std::string name(line + pos);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (name.size() > 259) name.resize(259);
      m->name = name;
      m->name_length = static_cast<int32_t>(name.size());
      name_given = true;
    } else if (kw("ATC TYPE")) {
      int pos = after_keyword(line, "ATC TYPE");
      skip_blank_equals(pos, line);
      if (keyword_matches(line, pos, "DIRECT")) {
        m->atc_type = ATC_DIRECT;
        if (static_cast<int>(strlen(line)) > pos + 7 && (line[pos + 7] == 'T' || line[pos + 7] == 't')) {
          m->t_code_mode = 4;
          const char* comma = strchr(line + pos + 7, ',');
          m->t_code_offset_digits = comma ? parse_int(comma + 1) : 0;
        }
      } else if (keyword_matches(line, pos, "WAIT2")) {
        m->atc_type = ATC_WAIT2;
      } else if (keyword_matches(line, pos, "WAIT")) {
        m->atc_type = ATC_WAIT;
      }
    } else if (kw("TOOL CHANGE TIME")) {
      read_value(line, "TOOL CHANGE TIME", m->tool_change_time);
    } else if (non_negative_axis_keyword(line, "RAPID ACCELERATION", m->rapid_acceleration, line_number,
                                         problems, kNegativeAcceleration, kLeastAcceleration)) {
    } else if (non_negative_axis_keyword(line, "RAPID", m->rapid, line_number, problems, kNegativeRapid)) {
    } else if (axis_keyword(line, "MAXIMUM FEEDRATE", m->maximum_feedrate)) {
    } else if (kw("MAXIMUM FEEDRATE")) {
      // Without an axis letter the one value applies to all three axes; a later line with a letter
      // can still change a single axis.
      float v = 0.0f;
      read_value(line, "MAXIMUM FEEDRATE", v);
      for (float& f : m->maximum_feedrate) f = v;
    } else if (non_negative_axis_keyword(line, "ACCELERATION", m->acceleration, line_number, problems,
                                         kNegativeAcceleration, kLeastAcceleration) ||
               non_negative_axis_keyword(line, "MAXIMUM ACCELERATION", m->acceleration, line_number, problems,
                                         kNegativeAcceleration, kLeastAcceleration)) {
    } else if (kw("INI")) {
      int pos = after_keyword(line, "INI");
      skip_blank_equals(pos, line);
      m->ini = static_cast<int>(strlen(line)) > pos + 10 ? parse_int(line + pos + 10) : 0;
    } else if (kw("ATTACHMENT")) {
      // An eleventh attachment ends the table: what follows it is not read.
      if (m->attachment_count >= MTL_MAX_ATTACHMENTS) {
        problems.add(line_number, lang_text("more than 10 attachments: the rest of the table is not read",
                                            "アタッチメントが10を超えています: 以降は読みません"));
        break;
      }
      read_attachment(*m, line, line_number, problems);
    }
  }
  // Asked before fclose, after which the stream may no longer be used.
  const bool failed = ferror(file) != 0;
  fclose(file);
  // The counter covers the lines that were read, so the refused one is the next.
  if (got < 0) {
    report_refused_input(path.c_str(), line_number + 1);
    return -1;
  }
  if (failed) {
    g_machine.status = -1;
    return -1;
  }
  // Checked after the last line, since INI may stand before the ATTACHMENT lines it counts. A
  // wrong value falls back to 0, which mounts attachment 0.
  if (m->ini < 0 || m->ini > m->attachment_count) {
    problems.add(0, lang_text("INI names no ATTACHMENT line", "INIのアタッチメントがありません"));
    m->ini = 0;
  }
  g_machine = std::move(*m);
  // The current tool still holds a copy of the earlier machine's attachment. Its square head is
  // switched off until the next selection copies the new one.
  g_current_tool.attachment.square = 0;
  // The name is taken from g_machine because m has been moved from by now.
  if (name_given && g_table_hooks.sync_get_name) g_table_hooks.sync_get_name(g_machine.name.c_str());
  report_table_problems(path, problems);
  return 1;
}

// INI is a position among the ATTACHMENT lines, counted from 1, and not an attachment number: with
// lines for 5 and 7, INI 2 gives record 7. Without INI it is record 0. The pointer leads into
// g_machine, so a later reading or reset changes what it shows; a caller that needs the values
// longer has to copy them.
const AttachmentRecord* mounted_attachment() {
  if (g_machine.attachment_count <= 0) return nullptr;
  int number = 0;
  if (g_machine.ini > 0) {
    if (g_machine.ini > g_machine.attachment_count) return nullptr;
    number = g_machine.attachment_numbers[g_machine.ini - 1];
  }
  if (number < 0 || number >= MTL_ATTACHMENT_RECORDS) return nullptr;
  return &g_machine.attachments[number];
}

void reset_machine_table() { g_machine = MachineTable{}; }
