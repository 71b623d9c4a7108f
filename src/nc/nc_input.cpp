/*
 * Feeds the interpreter one NC block at a time in g_block_text, from a reader plugin, the main
 * file, a subprogram file or the program text held in memory. read_next_block picks the source,
 * applies replacements, the character check and block skip, and leaves a text ending in a newline.
 * The subprogram stack decides where the next line comes from: a push makes the following read
 * start in the subprogram, and an exhausted level falls back to its caller. load_program_index has
 * to run before memory subprograms can be pushed, since they are found through its table. The same
 * code answers the stop checks and keeps the line counters and the editor cursor in step.
 */
#include "nc/nc_input.h"

#include <algorithm>
#include <cstring>

#include "common/file_helpers.h"
#include "plugins/progress.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_modal.h"
#include "nc/preread.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/program_state.h"
#include "tables/controller_table.h"
#include "tables/table_hooks.h"

char g_block_text[NC_BLOCK_BUFFER] = {};
int32_t g_block_length = 0;
FILE* g_nc_file = nullptr;
std::string g_nc_folder;
std::string g_nc_path;
int32_t g_nc_line = 0;
int32_t g_editor_line = 0;
int32_t g_subprogram_level = 0;
int32_t g_block_no_motion = 0;
int32_t g_check_running = 0;
int32_t g_check_char_position = 0;
char g_check_char_found = 0;
// -1 means the built-in reader; 0 and up is the slot of a reader plugin.
int32_t g_nc_reader_kind = -1;
// Entry 0 stands for the main program, whose file is g_nc_file. Subprograms use entries 1 to
// NC_MAX_SUBPROGRAM_LEVEL, hence the extra element.
SubprogramLevel g_subprogram_stack[NC_MAX_SUBPROGRAM_LEVEL + 1];
ProgramIndex g_program_index;
NcInputHooks g_nc_input_hooks;
PluginPathInputs g_plugin_path;

namespace {

enum LineRead : int32_t { LINE_END_OF_FILE = 0, LINE_WHOLE = 1, LINE_OVER_BOUND = 2 };

// Reads one whole line into out (room for NC_BLOCK_CHARS characters and the
// terminator), its "\n" included when it has one. A line longer than that
// is read to its end and given as LINE_OVER_BOUND with its first
// NC_BLOCK_CHARS characters, so the lines after it keep their numbers.
LineRead read_nc_line(FILE* f, char* out, int32_t& length) {
  // At the end of the file out and length are left as they were, so the caller must test the
  // result before using them.
  int32_t n = 0;
  int c = 0;
  bool any = false;
  bool over = false;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    // The newline counts towards the bound: NC_BLOCK_CHARS characters followed by a newline are
    // already too long.
    if (n == NC_BLOCK_CHARS) {
      over = true;
      if (c == '\n') break;
      continue;
    }
    if (c == 0) c = ' ';  // a stray NUL would end the text early
    out[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // A last line without a newline still has characters and is given as a line; the end is reported
  // by the next call.
  if (!any) return LINE_END_OF_FILE;
  out[n] = 0;
  length = n;
  return over ? LINE_OVER_BOUND : LINE_WHOLE;
}

int32_t current_comp_state() { return g_nc_modal.comp_state; }

bool editor_follows() {
  return g_run_mode > 0 && g_nc_input_hooks.editor_found && g_nc_input_hooks.editor_found();
}

// Sets g_program_end to 1 while moves are still to be handed out, otherwise to 2. It also returns
// to absolute coordinates.
void end_of_main_program() {
  g_nc_modal.incremental = 0;
  // Queued sub-moves (canned cycles, rapids, returns) and pre-read lines
  // still to be handed out end the program one call later.
  int32_t pending = motion_work_pending();
  // A filled cycle list or pre-read buffer counts as pending even when motion_work_pending
  // returned 0.
  if (g_cycle_points.count > 0 || (g_nc_config.pre_read && g_preread_lines.count > 0)) pending = 1;
  g_program_end = pending ? 1 : 2;
}

// Makes the block end in exactly one newline: "G0X1\r\n" of length 6 becomes "G0X1\n" of length 5,
// and a last line without an end gets one. The buffer needs room for that extra character and the
// terminator.
void normalise_line_end() {
  int32_t n = g_block_length;
  if (n >= 2 && g_block_text[n - 2] == '\r') {
    g_block_text[n - 2] = '\n';
    g_block_text[n - 1] = 0;
    g_block_length = n - 1;
  } else if (n == 0 || g_block_text[n - 1] != '\n') {
    g_block_text[n] = '\n';
    g_block_text[n + 1] = 0;
    g_block_length = n + 1;
  }
}

// The block becomes an empty line, so the cut-off text cannot be interpreted as if it were the
// whole line.
void raise_line_too_long() {
  g_nc_alarm = NC_ALARM_LINE_TOO_LONG;
  g_block_text[0] = '\n';
  g_block_text[1] = 0;
  g_block_length = 1;
}

// Reads the next raw line of the current level. 1 a line, 0 the program (or
// the in-memory text) is exhausted, 2 an in-memory line that its text
// replacement made longer than the block buffer (alarm raised).
// A file level that ends returns to its caller and the caller's next line is
// read in its place.
int32_t read_source_line(bool& from_memory) {
  // Another round is taken when a level has ended: the level has been lowered by then, so the next
  // pass reads from the caller.
  for (;;) {
    from_memory = false;
    int32_t level = g_subprogram_level;
    if (level == 0) {
      if (!g_nc_file) {
        end_of_main_program();
        return 0;
      }
      const LineRead got = read_nc_line(g_nc_file, g_block_text, g_block_length);
      if (got == LINE_END_OF_FILE) {
        end_of_main_program();
        return 0;
      }
      g_nc_line++;
      // While compensation is active, g_motion.line is not advanced by reading, because the block
      // read is ahead of the motion handed out.
      if (current_comp_state() == 0) g_motion.line++;
      // With buffered pre-read lines the cursor belongs to preread_next_line, which shows the line
      // being run instead of the line being read.
      if (editor_follows() && g_nc_input_hooks.move_editor_cursor && !(g_nc_config.pre_read && g_preread_lines.count > 0))
        g_nc_input_hooks.move_editor_cursor(g_nc_line);
      // Subprogram lines are not added to the progress, which follows the main file.
      progress_add(static_cast<uint32_t>(g_block_length));
      if (got == LINE_OVER_BOUND) {
        raise_line_too_long();
        return 2;
      }
      return 1;
    }
    SubprogramLevel& sl = g_subprogram_stack[level];
    if (sl.from_memory) {
      const ProgramIndex& pi = g_program_index;
      size_t at = 0;
      // An index entry outside the table is treated as the end of the text and so leads to the
      // return below.
      if (sl.program_index_entry >= 0 && sl.program_index_entry < pi.count)
        at = static_cast<size_t>(pi.start_offset[sl.program_index_entry]) + static_cast<size_t>(sl.byte_offset);
      else
        at = pi.text.size();
      if (at >= pi.text.size()) {
        // The subprogram's M99 never acted (skipped, or not a return in this
        // dialect): the end of the text returns to the caller rather than
        // reading past the program.
        pop_subprogram();
        continue;
      }
      const char* src = pi.text.data() + at;
      size_t avail = pi.text.size() - at;
      // Line ends are stored as NUL in the indexed text, so the next NUL closes this line.
      const void* z = memchr(src, 0, avail);
      size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - src) : avail;
      sl.line_counter++;
      g_editor_line = sl.line_counter;
      if (current_comp_state() == 0) g_motion.line++;
      if (editor_follows()) {
        // Offset 0 means the first line of the subprogram, where the editor has to jump; later
        // lines just step. This must be tested before the offset is advanced.
        if (sl.byte_offset == 0 && g_nc_input_hooks.jump_editor_to_line)
          g_nc_input_hooks.jump_editor_to_line(g_editor_line);
        else if (g_nc_input_hooks.move_editor_cursor)
          g_nc_input_hooks.move_editor_cursor(g_editor_line);
      }
      // The extra 1 passes the NUL. Advancing before the length test keeps the position right even
      // when the line is refused.
      sl.byte_offset += static_cast<int32_t>(n + 1);
      from_memory = true;
      // Tested before the copy, which writes the newline and terminator after the n characters.
      if (n > static_cast<size_t>(NC_BLOCK_CHARS)) {
        raise_line_too_long();
        return 2;
      }
      memcpy(g_block_text, src, n);
      g_block_text[n] = '\n';
      g_block_text[n + 1] = 0;
      g_block_length = static_cast<int32_t>(n + 1);
      return 1;
    }
    if (!sl.file) {
      pop_subprogram();
      continue;
    }
    const LineRead got = read_nc_line(sl.file, g_block_text, g_block_length);
    if (got == LINE_END_OF_FILE) {
      // A file subprogram may simply run out without a return word; closing and clearing the
      // handle here keeps a later close from doing it twice.
      fclose(sl.file);
      sl.file = nullptr;
      g_subprogram_level--;
      g_editor_line = g_subprogram_level == 0 ? g_nc_line : g_subprogram_stack[g_subprogram_level].line_counter;
      continue;
    }
    sl.line_counter++;
    if (current_comp_state() == 0) g_motion.line++;
    if (got == LINE_OVER_BOUND) {
      raise_line_too_long();
      return 2;
    }
    return 1;
  }
}

// Folds just the ASCII letters, independent of the locale; other bytes, such as Japanese text,
// must be equal.
bool equal_no_case(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The integer after position p (atoi rules), saturated.
int32_t int_at(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  // One sign is accepted, and text without digits gives 0, so a bare "M" reads as M0.
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Growth stops once v reaches 3000000000, far inside 64 bits but already beyond int32_t.
    // "99999999999" stops at 9999999999 and is returned as INT32_MAX.
    if (v < 3000000000LL) v = v * 10 + (*p - '0');
    p++;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Scans a line for M words (comments skipped); the number of the last one,
// -1 when there is none.
int32_t last_m_word(const char* line) {
  // A later M word replaces an earlier one: "M8 (M0) M1" gives 1, since the comment is passed
  // over.
  int32_t last = -1;
  size_t n = strlen(line);
  for (size_t i = 0; i + 1 < n; i++) {
    char c = line[i];
    if (c == '(') {
      // Called once for each comment met, as a side effect of the stop check.
      if (g_nc_input_hooks.comment_hook) g_nc_input_hooks.comment_hook();
      while (i + 1 < n && line[i] != ')') i++;
      continue;
    }
    if (c == 'M') last = int_at(line + i + 1);
  }
  return last;
}

}  // namespace

// Returns 1 when a block is ready and 0 when there is none. A 0 may mean the end or an alarm,
// which g_program_end and g_nc_alarm tell apart.
int32_t read_next_block() {
  // The first call after a pause reads nothing, so the caller continues with the block it already
  // has.
  if (g_run_paused) {
    g_run_paused = 0;
    return 1;
  }
  if (g_nc_reader_kind >= 0) {
    int32_t line = 0;
    // Without a plugin hook the status is 0, which ends the program. A reader that reports no line
    // number (0) has its blocks counted one by one instead.
    int32_t status = g_nc_input_hooks.read_plugin_path ? g_nc_input_hooks.read_plugin_path(line) : 0;
    if (line != 0)
      g_nc_line = line;
    else
      g_nc_line++;
    if (g_nc_modal.comp_state == 0) g_motion.line = line != 0 ? line : g_motion.line + 1;
    if (status != 0) return 1;
    end_of_main_program();
    return 0;
  }
  if (g_nc_config.pre_read) {
    const PrereadLineBuffer& pl = g_preread_lines;
    if (g_nc_modal.comp_state == 3 && pl.stepping) {
      // Buffered lines are stepped through without reading. With three lines, positions 0 and 1
      // return here; at position 2 the buffer is reduced to that last line and reading goes on.
      if (pl.count > 1 && pl.position < pl.count - 1) return 1;
      if (pl.position == pl.count - 1) preread_next_line();
    }
    // The cancel move is pending: its block was read already. A cancel
    // request (state 4) still reads on to the block the cancel move goes to.
    if (g_nc_modal.comp_state == 5) return 1;
  }
  for (;;) {
    bool from_memory = false;
    int32_t r = read_source_line(from_memory);
    // Both the end of the program and a refused memory line arrive here; for the latter the alarm
    // is already set.
    if (r != 1) return 0;
    // Text from memory had its replacements made when it was indexed; a second pass could replace
    // the result of the first.
    if (!from_memory && !g_nc_config.replace.empty()) {
      if (!apply_replace_table(g_block_length, g_block_text, NC_BLOCK_CHARS + 2)) {
        raise_line_too_long();
        return 0;
      }
    }
    // Runs after the replacements, so it judges the text that will be interpreted, and before
    // block skip, so a skipped line is checked too.
    if (g_nc_config.code_check) {
      int32_t pos = 0;
      if (check_block_characters(g_block_text, pos)) {
        normalise_line_end();
        return 0;
      }
    }
    if (g_nc_config.block_skip_any && is_skipped_block()) continue;
    normalise_line_end();
    return 1;
  }
}

bool replaced_text(const char* line, int32_t length, std::string& out) {
  const std::vector<NcReplacePair>& pairs = g_nc_config.replace;
  if (pairs.empty()) return false;
  struct Match {
    int32_t pos;
    int32_t pair;
  };
  // Matches are found left to right, and at one position the first pair in table order wins. With
  // "A" to "B", "AAA" becomes "BAB": the match at 0 continues the search at 2.
  std::vector<Match> matches;
  int64_t grow = 0;
  for (int32_t p = 0; p < length || p == 0; p++) {
    for (size_t k = 0; k < pairs.size(); k++) {
      const std::string& from = pairs[k].from;
      int32_t L = static_cast<int32_t>(from.size());
      // An empty search text would match everywhere, so it is ignored, as is a match running past
      // the end.
      if (L == 0 || p + L > length) continue;
      if (equal_no_case(line + p, from.data(), static_cast<size_t>(L))) {
        matches.push_back({p, static_cast<int32_t>(k)});
        // May be negative when texts shrink; length + grow is the exact size of the result.
        grow += static_cast<int64_t>(pairs[k].to.size()) - L;
        p += L;  // the loop's p++ skips the character right after the match
        break;
      }
    }
    if (length == 0) break;
  }
  if (matches.empty()) return false;
  // Built in one pass: a long line with many matches costs its length, not
  // a move of its rest per match.
  out.clear();
  out.reserve(static_cast<size_t>(length + grow));
  int32_t from = 0;
  for (const Match& m : matches) {
    const NcReplacePair& pr = pairs[static_cast<size_t>(m.pair)];
    out.append(line + from, static_cast<size_t>(m.pos - from));
    out.append(pr.to);
    from = m.pos + static_cast<int32_t>(pr.from.size());
  }
  out.append(line + from, static_cast<size_t>(length - from));
  return true;
}

// Returns 1 also when nothing matched, and 0 when the result is longer than capacity, with line
// and length unchanged. The terminator comes on top, so line needs capacity + 1 bytes.
int32_t apply_replace_table(int32_t& length, char* line, int32_t capacity) {
  std::string out;
  if (!replaced_text(line, length, out)) return 1;
  if (static_cast<int64_t>(out.size()) > capacity) return 0;
  memcpy(line, out.data(), out.size());
  line[out.size()] = 0;
  length = static_cast<int32_t>(out.size());
  return 1;
}

int32_t check_block_characters(const char* line, int32_t& position) {
  int32_t n = static_cast<int32_t>(strlen(line));
  // Done twice to remove both characters of a "\r\n" end, which would otherwise have to be in the
  // allowed list.
  if (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  if (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  const std::string& allowed = g_nc_config.check_char;
  int32_t points = 0;
  bool in_comment = false;
  for (int32_t i = 0; i < n; i++) {
    char c = line[i];
    // Characters inside a comment are not checked, but both parentheses are, and a comment left
    // open hides the rest of the line.
    if (in_comment) {
      if (c != ')') continue;
      in_comment = false;
    }
    // A new word starts the count again: "X1.5Y2.5" passes, while "X1.2.5" raises the double point
    // alarm at position 5, counted from 1.
    if ((c >= 'A' && c <= 'Z') || c == '#') points = 0;
    // Digits are accepted whatever the list holds, and an empty list turns this test off, leaving
    // the decimal point test.
    if (!allowed.empty() && !(c >= '0' && c <= '9') && allowed.find(c) == std::string::npos) {
      g_check_char_position = i + 1;
      g_check_char_found = c;
      position = i + 1;
      g_nc_alarm = NC_ALARM_CHARACTER;
      return 1;
    }
    if (c == '(') in_comment = true;
    if (c == '.' && ++points >= 2) {
      g_check_char_position = i + 1;
      g_check_char_found = c;
      position = i + 1;
      g_nc_alarm = NC_ALARM_DOUBLE_POINT;
      return 1;
    }
  }
  return 0;
}

int32_t is_skipped_block() {
  if (g_block_text[0] != '/') return 0;
  char c = g_block_text[1];
  // "/3" asks switch 3; "/", "/0" and "/N10" all ask switch 0.
  int32_t sw = (c >= '1' && c <= '9') ? c - '0' : 0;
  return g_nc_config.block_skip[sw] ? 1 : 0;
}

int32_t is_stop_block(const char* line) {
  // A requested pause is used up by the first check, comes before the stop option, and stops
  // whatever the line holds.
  if (g_pause_requested) {
    g_pause_requested = 0;
    return 1;
  }
  switch (g_nc_config.stop_option) {
    case STOP_NORMAL:
      // The text search is a quick filter and the number decides: "M08" contains "M0" but its word
      // is 8, so it does not stop, while "M00" does.
      if (g_nc_reader_kind >= 0 || !strstr(line, "M0")) return 0;
      return last_m_word(line) == 0 ? 1 : 0;
    case STOP_M01: {
      if (!strchr(line, 'M')) return 0;
      int32_t m = last_m_word(line);
      return (m == 0 || m == 1) ? 1 : 0;
    }
    case STOP_SINGLE:
      return 1;
    case STOP_DEFINE:
      if (g_nc_reader_kind >= 0) return 0;
      // A plain search with case respected, comments included. Empty words are passed over because
      // strstr finds them in any line.
      for (const std::string& s : g_nc_config.stop_strings)
        if (!s.empty() && strstr(line, s.c_str())) return 1;
      return 0;
    default:
      return 0;
  }
}

// Moves to the next buffered line. Stepping past the end keeps the last line as the sole entry 0
// and ends the stepping, so the following reads can build on it.
void preread_next_line() {
  PrereadLineBuffer& pl = g_preread_lines;
  if (pl.count <= 0) return;
  if (pl.count == 1) {
    pl.stepping = 0;
    pl.position = 0;
  } else {
    pl.position++;
    if (pl.position >= pl.count) {
      // With four lines and position 3, the step gives 4, so entry 3 is copied to entry 0 before
      // count drops to 1.
      int32_t last = pl.count - 1;
      pl.number[0] = pl.number[last];
      pl.text[0] = pl.text[last];
      pl.count = 1;
      pl.stepping = 0;
      pl.position = 0;
    }
  }
  if (editor_follows() && pl.position > 0 && g_nc_input_hooks.move_editor_cursor)
    g_nc_input_hooks.move_editor_cursor(pl.number[pl.position]);
}

namespace {

// With PRE READ the line the stop checks look at is the buffered one shown:
// its index, -1 when they look at the block last read.
int32_t shown_preread_line() {
  // The range test lets callers index the buffer directly; position may be stale when the buffer
  // has changed.
  const PrereadLineBuffer& pl = g_preread_lines;
  return g_nc_config.pre_read && pl.count > 0 && pl.position >= 0 && pl.position < pl.count ? pl.position : -1;
}

}  // namespace

int32_t is_stop_block_current() {
  const int32_t i = shown_preread_line();
  return is_stop_block(i >= 0 ? g_preread_lines.text[i].c_str() : g_block_text);
}

// Uses the same choice as is_stop_block_current, so the line reported is the one whose text was
// tested.
int32_t stop_block_line() {
  const int32_t i = shown_preread_line();
  return i >= 0 ? g_preread_lines.number[i] : g_nc_line;
}

// When an O number occurs twice, the first in the program is called.
int32_t find_subprogram(int32_t o_number) {
  for (int32_t i = 0; i < g_program_index.count; i++)
    if (g_program_index.o_number[static_cast<size_t>(i)] == o_number) return i;
  return -1;
}

namespace {
// Longer names are cut to fit the fixed array.
void set_level_name(int32_t level, const char* name) {
  char* out = g_subprogram_stack[level].name;
  size_t n = strlen(name);
  if (n > static_cast<size_t>(NC_SUBPROGRAM_NAME_MAX)) n = NC_SUBPROGRAM_NAME_MAX;
  memcpy(out, name, n);
  out[n] = 0;
}
}  // namespace

// Returns 0 with the level unchanged when memory running is off, the nesting is full or the number
// is not indexed.
int32_t push_memory_subprogram(int32_t n) {
  if (!g_nc_config.run_type_memory || g_subprogram_level >= NC_MAX_SUBPROGRAM_LEVEL) return 0;
  int32_t e = find_subprogram(n);
  if (e < 0) return 0;
  char name[24];
  // Numbers below 1000 are padded to four digits: 5 gives "O0005", 12345 gives "O12345".
  snprintf(name, sizeof name, n >= 0 && n < 1000 ? "O%04d" : "O%d", n);
  int32_t l = g_subprogram_level;
  // The called name goes into the caller's entry, while the reading position goes into the entry
  // above it.
  set_level_name(l, name);
  SubprogramLevel& nl = g_subprogram_stack[l + 1];
  nl.line_counter = g_program_index.first_line[static_cast<size_t>(e)];
  nl.from_memory = 1;
  nl.program_index_entry = e;
  nl.byte_offset = 0;
  nl.file = nullptr;
  g_subprogram_level = l + 1;
  return 1;
}

int32_t push_file_subprogram(const char* name) {
  if (g_subprogram_level >= NC_MAX_SUBPROGRAM_LEVEL) return 0;
  int32_t l = g_subprogram_level;
  set_level_name(l, name);
  // Joined without a separator, so g_nc_folder has to end in one.
  std::string path = g_nc_folder + name;
  FILE* f = platform_fopen(path.c_str(), "rb");
  if (!f) return 0;
  SubprogramLevel& nl = g_subprogram_stack[l + 1];
  // The level owns this handle from here on; it is closed at the end of the file, by
  // pop_subprogram, or when the program is closed or reset.
  nl.file = f;
  nl.from_memory = 0;
  nl.program_index_entry = 0;
  nl.byte_offset = 0;
  nl.line_counter = 0;
  g_subprogram_level = l + 1;
  return 1;
}

// Returns 0 in the main program, where there is nothing to leave. The caller's own position was
// kept in its entry or file, so its next line follows the call.
int32_t pop_subprogram() {
  if (g_subprogram_level <= 0) return 0;
  SubprogramLevel& left = g_subprogram_stack[g_subprogram_level];
  g_subprogram_level--;
  int32_t l = g_subprogram_level;
  g_editor_line = l == 0 ? g_nc_line : g_subprogram_stack[l].line_counter;
  // A caller that is itself a subprogram file gets no jump, as its counter numbers lines of that
  // file.
  if ((l == 0 || g_subprogram_stack[l].from_memory) && editor_follows() && g_nc_input_hooks.jump_editor_to_line)
    g_nc_input_hooks.jump_editor_to_line(g_editor_line);
  if (!left.from_memory && left.file) {
    fclose(left.file);
    left.file = nullptr;
  }
  return 1;
}

namespace {
// A batch run writes to stderr instead, as a message box would wait for someone to answer it.
void report_refused_program_text() {
  const char* text = lang_text("The program is too large to be held in memory (RUN TYPE MEMORY): it runs from the file.",
                               "プログラムが大きすぎてメモリに保持できません (RUN TYPE MEMORY)。ファイルから実行します。");
  if (g_batch_mode) fprintf(stderr, "%s: %s\n", g_nc_path.c_str(), text);
  else message_box(g_main_window, text, g_nc_path.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
}
}  // namespace

void load_program_index() {
  if (g_nc_reader_kind >= 0) return;
  ProgramIndex& pi = g_program_index;
  int64_t t = get_file_time_ns(g_nc_path.c_str());
  int64_t size = get_file_size(g_nc_path.c_str());
  // The same time and size mean the index is still valid. A time of 0 does not count as a match,
  // so the text is then read again.
  if (t != 0 && t == pi.file_time && size == pi.file_size) return;
  // The index keeps 32-bit offsets into the text, so a larger program cannot
  // be held; it then runs from the file, without its memory subprograms.
  FILE* f = platform_fopen_bounded(g_nc_path.c_str(), "rb", NC_PROGRAM_TEXT_MAX);
  if (!f) {
    if (platform_last_error() == ERROR_FILE_TOO_LARGE) {
      report_refused_program_text();
      pi = ProgramIndex{};
    }
    return;
  }
  pi.file_time = t;
  pi.file_size = size;
  pi.text.clear();
  pi.text.reserve(size > 0 ? static_cast<size_t>(size) + 16 : 16);
  // The arrays have their full size from the start; entries below count are finished, and the one
  // at count may be in progress.
  pi.o_number.assign(NC_PROGRAM_INDEX_MAX, 0);
  pi.start_offset.assign(NC_PROGRAM_INDEX_MAX, 0);
  pi.first_line.assign(NC_PROGRAM_INDEX_MAX, 0);
  pi.count = 0;
  pi.main_bytes = 0;
  g_nc_folder = get_drive_dir_part(g_nc_path);
  // 0 is the main program, 1 the gap after a program end, and 2 a subprogram whose return has yet
  // to be found. An O word in state 0 is the main program's own number and is not indexed.
  int32_t state = 0;
  int32_t line_no = 0;
  int32_t o_offset = 0, o_line = 0;
  // Lines are read whole, as from the file, so every line is one block and
  // keeps its number from memory too.
  std::string line;
  std::vector<char> whole(static_cast<size_t>(NC_BLOCK_BUFFER));
  int32_t whole_length = 0;
  LineRead got = LINE_END_OF_FILE;
  while ((got = read_nc_line(f, whole.data(), whole_length)) != LINE_END_OF_FILE) {
    line.assign(whole.data(), static_cast<size_t>(whole_length));
    // A line over the bound is kept one character too long for a block, so
    // that reading it from memory is the line alarm it is from the file.
    if (got == LINE_OVER_BOUND) line += "-\n";
    line_no++;
    // Counted before replacement and removal of the carriage return, up to and including the line
    // that ends the main program.
    if (pi.count == 0 && state == 0) pi.main_bytes += static_cast<int32_t>(line.size());
    std::string replaced;
    if (replaced_text(line.data(), static_cast<int32_t>(line.size()), replaced)) line.swap(replaced);
    // Both characters would become NUL below, and the second would read as an extra empty line and
    // shift the numbering.
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.pop_back();
    // Checked before the line is added, so that the offset below fits in int32_t.
    if (pi.text.size() + line.size() >= static_cast<size_t>(NC_PROGRAM_TEXT_MAX)) {
      // Replacements made the text outgrow the index's offsets.
      fclose(f);
      report_refused_program_text();
      pi = ProgramIndex{};
      return;
    }
    int32_t offset = static_cast<int32_t>(pi.text.size());
    pi.text.insert(pi.text.end(), line.begin(), line.end());
    // first significant character
    size_t i = 0;
    // Finds the first letter, parenthesis or line end, passing over blanks, digits and signs. For
    // "N10 O0100" the first search stops at N and the second, from index 1, at the O in index 4.
    auto significant = [&](size_t from, bool n_ok) -> size_t {
      for (size_t k = from; k < line.size(); k++) {
        char ch = line[k];
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '(' || ch == '\n') return k;
        if (n_ok && ch == ';') return k;
      }
      return std::string::npos;
    };
    i = significant(0, true);
    // The line is already stored in the text; it just starts or ends no subprogram.
    if (i == std::string::npos) continue;
    if (line[i] == 'N' || line[i] == 'n') {
      i = significant(i + 1, false);
      if (i == std::string::npos) continue;
    }
    char ch = line[i];
    if (ch == 'O' && state != 0) {
      if (pi.count < NC_PROGRAM_INDEX_MAX) {
        // Written to the slot at count but not counted yet. Another O word before a return reuses
        // the slot, so the later one is indexed.
        pi.o_number[static_cast<size_t>(pi.count)] = int_at(line.c_str() + i + 1);
        o_offset = offset;
        o_line = line_no;
        state = 2;
      }
    } else if (ch == 'M' && i + 2 < line.size() + 1) {
      const char* d = line.c_str() + i + 1;
      // M30 or M02 closes a program. If it comes before the M99 of an open subprogram, that entry
      // is not counted.
      if ((d[0] == '3' && d[1] == '0') || (d[0] == '0' && d[1] == '2')) {
        state = 1;
      } else if (d[0] == '9' && d[1] == '9' && state == 2) {
        pi.start_offset[static_cast<size_t>(pi.count)] = o_offset;
        // One less than the O line, since reading a line raises the counter first.
        pi.first_line[static_cast<size_t>(pi.count)] = o_line - 1;
        pi.count++;
        state = 1;
      }
    } else if (g_nc_config.osp && state == 2 && line.compare(i, 3, "RTS") == 0) {
      // With the OSP setting, RTS completes an entry just as M99 does.
      pi.start_offset[static_cast<size_t>(pi.count)] = o_offset;
      pi.first_line[static_cast<size_t>(pi.count)] = o_line - 1;
      pi.count++;
      state = 1;
    }
  }
  fclose(f);
  // Done after the scan, which still needs the newlines. Each byte is replaced in place, so the
  // stored offsets stay right.
  for (char& b : pi.text)
    if (b == '\n' || b == '\r') b = 0;
  // Closes a last line that had no newline.
  pi.text.push_back(0);
}

// Closes the program before it first, which also empties the subprogram levels. On failure it
// returns 0 with the new path and folder already set.
int32_t open_nc_program(const char* path) {
  close_nc_program();
  g_nc_path = path;
  g_nc_folder = get_drive_dir_part(g_nc_path);
  g_nc_file = platform_fopen(path, "rb");
  return g_nc_file ? 1 : 0;
}

void close_nc_input() {
  const int32_t slot = g_nc_reader_kind;
  // The slot must lie within the array and the loaded count, and both the module and its close
  // function must be present before the call.
  if (slot >= 0 && slot < PLUGIN_SLOTS && slot < g_reader_plugins.count && g_reader_plugins.modules[slot] &&
      g_reader_plugins.close[slot])
    reinterpret_cast<vx_read_close_fn>(g_reader_plugins.close[slot])();
  close_nc_program();
}

// May be called repeatedly: handles are cleared after closing. The program index and folder stay,
// so the same program can be opened again without a new scan.
void close_nc_program() {
  for (int32_t l = 1; l <= NC_MAX_SUBPROGRAM_LEVEL; l++) {
    if (g_subprogram_stack[l].file) fclose(g_subprogram_stack[l].file);
    g_subprogram_stack[l] = SubprogramLevel{};
  }
  g_subprogram_level = 0;
  if (g_nc_file) fclose(g_nc_file);
  g_nc_file = nullptr;
}

// Goes further than close_nc_program by also dropping entry 0, the folder and the index, but
// leaves the main file open.
void reset_program_memory() {
  for (int32_t l = 0; l <= NC_MAX_SUBPROGRAM_LEVEL; l++) {
    if (l > 0 && g_subprogram_stack[l].file) fclose(g_subprogram_stack[l].file);
    g_subprogram_stack[l] = SubprogramLevel{};
  }
  g_subprogram_level = 0;
  g_nc_folder.clear();
  g_program_index = ProgramIndex{};
}

// The table readers call back into the interpreter through their hooks; they
// are filled when this module is part of the program.
namespace {

// The plane map is copied before select_plane_axes is called, so g_nc_config already holds the
// table's present values by then.
void table_select_plane_axes(int32_t plane_code) {
  g_plane_code = plane_code;
  g_nc_config.plane_map[0] = g_plane_map.g17;
  g_nc_config.plane_map[1] = g_plane_map.g18;
  g_nc_config.plane_map[2] = g_plane_map.g19;
  select_plane_axes();
}

// Clears the local and G92 shifts; the work offset rows belong to the tables and are not touched.
void table_reset_interpreter_tables() {
  for (auto& row : g_nc_modal.local_shift) row[0] = row[1] = row[2] = 0;
  for (int32_t a = 0; a < 3; a++) g_nc_modal.g92_shift[a] = 0;
}

// The initialiser of this constant runs at program start and does the registration; its value is
// of no further use.
const bool s_table_hooks_set = [] {
  g_table_hooks.reset_program_memory = reset_program_memory;
  g_table_hooks.select_plane_axes = table_select_plane_axes;
  g_table_hooks.reset_interpreter_tables = table_reset_interpreter_tables;
  // Set just when no other handler is present. Clearing the flag here limits its effect to the
  // table read it was meant for.
  if (!g_table_hooks.tool_table_read) g_table_hooks.tool_table_read = [] { g_keep_temporary_tool = 0; };
  return true;
}();

}  // namespace
