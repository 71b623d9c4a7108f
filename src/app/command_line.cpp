#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/control_point.h"
#include "app/work_commands.h"
#include "settings/batch_log.h"
#include "platform/shell_link.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "nc/nc_input.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_edits.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

CommandLineRequest g_command_line;
int32_t g_batch_run_mode = -1;
int32_t g_quit_after_batch_run = 0;
int32_t g_startup_pending = 0;
std::string g_work_load_path;
std::string g_work_save_path;

namespace {

bool ends_with_ci(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// A suffix list of one of the three plug-in slots (loader or saver).
bool matches_plugin_slots(const std::string& name, const PluginModule* modules, const char (*suffixes)[VX_SUFFIX_SIZE],
                          int* slot = nullptr) {
  for (int i = 0; i < 3 && i < PLUGIN_SLOTS; ++i) {
    if (!modules[i] || !suffixes[i][0]) continue;
    if (matches_plugin_extension(modules[i], name.c_str(), suffixes[i])) {
      if (slot) *slot = i;
      return true;
    }
  }
  return false;
}

bool is_work_file_name(const std::string& name) {
  return ends_with_ci(name, ".DMF") || ends_with_ci(name, ".DMFZ") || ends_with_ci(name, ".STL") ||
         matches_plugin_slots(name, g_load_plugins.modules, g_load_plugins.suffixes);
}

// A value that becomes an int32 field as it is.
bool fits_int32(double v) { return std::fabs(v) < 2147483648.0; }

// The walk over the argument text. `p` is the index of the character in
// hand; the end of the text is text.size().
struct Walk {
  const std::string& text;
  size_t p = 0;
  bool ended = false;  // the text ended where an option may end
  // Why the text could not be read, and where: a line that cannot be read
  // whole is not carried out in part.
  CommandLineFault fault = CL_FAULT_NONE;
  size_t fault_at = 0;
  int fault_values = 0;

  bool at_end() const { return ended || fault || p >= text.size(); }
  char at(size_t i) const { return i < text.size() ? text[i] : '\0'; }
  char cur() const { return at(p); }
  char upper(size_t i) const { return static_cast<char>(std::toupper(static_cast<unsigned char>(at(i)))); }
  bool blank_or_end(size_t i) const { return i >= text.size() || text[i] == ' ' || text[i] == '\t'; }

  void fail(CommandLineFault why, int values = 0) {
    if (fault) return;
    fault = why;
    fault_at = p;
    fault_values = values;
  }

  void skip_blanks() {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  }
  // Behind the next blank; the end of the text ends the walk.
  void past_next_blank() {
    while (p < text.size() && text[p] != ' ' && text[p] != '\t') ++p;
    if (p >= text.size()) ended = true;
  }

  enum class Number { kRead, kNothing, kNotANumber };
  // A number from the first digit, minus sign or point on, within the
  // current word and before any of `stops`. kNothing: the word (or the part
  // before the stop) is empty; kNotANumber: it holds no number, or one that
  // is not finite ("nan", "1e999").
  Number read_number(double& value, const char* stops = "") {
    const size_t from = p;
    while (p < text.size()) {
      char c = text[p];
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '+') break;
      if (c == ' ' || c == '\t' || std::strchr(stops, c)) return p == from ? Number::kNothing : Number::kNotANumber;
      ++p;
    }
    if (p >= text.size()) return p == from ? Number::kNothing : Number::kNotANumber;
    char* end = nullptr;
    const char* start = text.c_str() + p;
    const double v = c_strtod(start, &end);
    // Only a plain decimal number counts: no "inf", no hexadecimal form.
    bool digit = false, plain = end > start;
    for (const char* c = start; c < end; ++c) {
      if (std::isdigit(static_cast<unsigned char>(*c))) digit = true;
      else if (!std::strchr("+-.eE", *c)) plain = false;
    }
    if (!plain || !digit || !std::isfinite(v)) return Number::kNotANumber;
    p += static_cast<size_t>(end - start);
    value = v;
    return Number::kRead;
  }
  // A number the option needs; a missing one or one that is not a finite
  // number stops the walk. With whole_word the number must end the word.
  bool number(double& value, const char* stops = "", bool whole_word = false) {
    switch (read_number(value, stops)) {
      case Number::kRead:
        if (!whole_word || blank_or_end(p)) return true;
        fail(CL_FAULT_NUMBER);
        return false;
      case Number::kNothing:
        fail(CL_FAULT_VALUE);
        return false;
      default:
        fail(CL_FAULT_NUMBER);
        return false;
    }
  }
  // A number that becomes an integer value.
  bool integer(int32_t& value, const char* stops = "", bool whole_word = false) {
    double v = 0;
    if (!number(v, stops, whole_word)) return false;
    if (!fits_int32(v)) {
      fail(CL_FAULT_NUMBER);
      return false;
    }
    value = static_cast<int32_t>(v);
    return true;
  }
  // "(a,b,...)" with n numbers at p; leaves p behind the ")".
  bool numbers_in_parens(double* out, int n) {
    if (p >= text.size()) {
      fail(CL_FAULT_VALUE);
      return false;
    }
    if (cur() != '(') {
      fail(CL_FAULT_BRACKETS, n);
      return false;
    }
    ++p;
    for (int i = 0; i < n; ++i) {
      switch (read_number(out[i], ",)")) {
        case Number::kRead:
          break;
        case Number::kNothing:
          // An empty value between the separators is no number; the end of
          // the word is the end of an unclosed bracket.
          if (cur() == ',' || cur() == ')') fail(CL_FAULT_NUMBER);
          else fail(CL_FAULT_BRACKETS, n);
          return false;
        default:
          fail(CL_FAULT_NUMBER);
          return false;
      }
      const size_t behind = p;
      skip_blanks();
      char want = i + 1 < n ? ',' : ')';
      if (cur() != want) {
        // "1.2.3", "5mm": the value is no number; a separator too many or
        // too few, or the word's end: the bracket does not hold n values.
        const bool word_ended = blank_or_end(behind);
        p = behind;
        if (word_ended || cur() == ',' || cur() == ')') fail(CL_FAULT_BRACKETS, n);
        else fail(CL_FAULT_NUMBER);
        return false;
      }
      ++p;
    }
    return true;
  }
  // A name in double quotes or up to the next blank (or `extra_stop`).
  // Leaves p behind it (and behind the closing quote). An option's name
  // that is missing, or a quote never closed, stops the walk.
  std::string name(char extra_stop = '\0', bool* quoted = nullptr) {
    skip_blanks();
    std::string out;
    if (cur() == '"') {
      if (quoted) *quoted = true;
      ++p;
      while (p < text.size() && text[p] != '"') out += text[p++];
      if (p >= text.size()) {
        fail(CL_FAULT_QUOTE);
        return out;
      }
      ++p;
    } else {
      if (quoted) *quoted = false;
      while (p < text.size() && text[p] != ' ' && text[p] != '\t' && (!extra_stop || text[p] != extra_stop))
        out += text[p++];
    }
    if (out.empty()) fail(CL_FAULT_VALUE);
    return out;
  }
  // The work-file name of -D, -K and -XA at p (after blanks) into
  // destination; false when it is missing or its quote is never closed.
  bool work_name(std::string& destination) {
    skip_blanks();
    if (p >= text.size() || (cur() == '"' && at(p + 1) == '"' && blank_or_end(p + 2))) {
      fail(CL_FAULT_VALUE);
      return false;
    }
    if (cur() == '"' && text.find('"', p + 1) == std::string::npos) {
      fail(CL_FAULT_QUOTE);
      return false;
    }
    const char* cursor = text.c_str() + p;
    parse_work_file_argument(&cursor, destination);
    p = static_cast<size_t>(cursor - text.c_str()) + 1;
    return true;
  }
};

std::string with_suffix(std::string name, const char* suffix) {
  if (!ends_with_ci(name, suffix)) name += suffix;
  return name;
}

// The name an option takes, with its ending; false (nothing to store) when
// it is missing.
bool option_name(Walk& w, const char* suffix, std::string& out, char extra_stop = '\0') {
  std::string name = w.name(extra_stop);
  if (w.fault) return false;
  out = with_suffix(name, suffix);
  return true;
}

bool probe_open(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = platform_fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void set_tool_table(const std::string& path) {
  g_tool_table.path = path;
  g_settings_command_line.tool_table = path;
}
void set_controller(const std::string& path) {
  g_controller.path = path;
  g_settings_command_line.controller_table = path;
}
void set_machine(const std::string& path) {
  g_machine.path = path;
  g_settings_command_line.machine_table = path;
}
void set_color_table(const std::string& path) {
  g_command_line.color_table_path = path;
  g_command_line.color_table_given = 1;
  g_settings_command_line.color_table_path = path;
  g_settings_command_line.color_table_given = 1;
}

// Classifies a bare argument by its ending. Returns false for an NC
// program (the caller probes it); a shortcut is replaced by its target.
bool classify_file_argument(std::string& arg) {
  CommandLineRequest& cl = g_command_line;
  if (ends_with_ci(arg, ".INI")) {
    if (!cl.ini_given) {
      g_ini_file_name = arg;
      cl.ini_given = 1;
    }
  } else if (ends_with_ci(arg, ".CTC")) {
    if (!cl.color_table_given) set_color_table(arg);
  } else if (ends_with_ci(arg, ".TTL")) {
    if (!cl.tool_table_given) {
      set_tool_table(arg);
      cl.tool_table_given = 1;
    }
  } else if (ends_with_ci(arg, ".CTL")) {
    if (!cl.controller_given) {
      set_controller(arg);
      cl.controller_given = 1;
    }
  } else if (ends_with_ci(arg, ".MTL")) {
    if (!cl.machine_given) {
      set_machine(arg);
      cl.machine_given = 1;
    }
  } else if (is_work_file_name(arg)) {
    if (!cl.work_given) {
      g_work_load_path = arg;
      cl.work_given = 1;
    }
  } else if (ends_with_ci(arg, ".lnk")) {
    // A link is resolved once; an unresolved one is ignored rather than
    // classified again.
    if (resolve_shortcut(arg) && !ends_with_ci(arg, ".lnk")) return classify_file_argument(arg);
  } else {
    return false;
  }
  return true;
}

void bare_argument(Walk& w) {
  CommandLineRequest& cl = g_command_line;
  std::string arg;
  bool quoted = w.cur() == '"';
  if (quoted) {
    ++w.p;
    while (w.p < w.text.size() && w.text[w.p] != '"') arg += w.text[w.p++];
    if (w.p >= w.text.size()) {
      w.fail(CL_FAULT_QUOTE);
      return;
    }
    ++w.p;  // the closing quote
  } else {
    while (w.p < w.text.size() && w.text[w.p] != ' ' && w.text[w.p] != '\t') arg += w.text[w.p++];
  }
  for (;;) {
    const bool shortcut = ends_with_ci(arg, ".lnk");
    if (classify_file_argument(arg)) return;
    // An NC program: an unquoted name with blanks in it is found by
    // growing the argument word by word until it opens.
    g_nc_path = arg;
    cl.nc_given = 1;
    if (probe_open(arg)) return;
    // A shortcut's target is a whole name: the words behind the shortcut are
    // not part of it (the select command says the program is not there).
    if (shortcut) return;
    if (w.p >= w.text.size()) {
      // The name stays as typed, so that the select command's report of the
      // missing program names it.
      w.ended = true;
      return;
    }
    g_nc_path.clear();
    arg += w.text[w.p++];  // the blank
    while (w.p < w.text.size() && w.text[w.p] != ' ' && w.text[w.p] != '\t') arg += w.text[w.p++];
  }
}

// Run suffixes right behind the digit of -X3 .. -X6.
void run_suffixes(Walk& w, int mode) {
  CommandLineRequest& cl = g_command_line;
  auto is = [&](const char* s) {
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i) {
      char c = w.at(w.p + i);
      if (s[i] == ' ' ? (c != ' ' && c != '\t') : std::tolower(static_cast<unsigned char>(c)) != s[i])
        return false;
    }
    return true;
  };
  auto take = [&](const char* s) { w.p += std::strlen(s); };
  int& no_open = (mode == 5 || mode == 6) ? cl.no_open_lists : cl.no_open_reports;
  if (mode != 6 && (is("fn") || is("nf"))) {
    cl.fast_run = 1;
    no_open = 1;
    take("fn");
    return;
  }
  if (mode == 4) {
    static const char* forms[] = {"ns1", "s1n", "ns2", "s2n", "ns3", "s3n"};
    for (int i = 0; i < 6; ++i)
      if (is(forms[i])) {
        cl.simulator = i / 2 + 1;
        cl.no_open_reports = 1;
        take(forms[i]);
        return;
      }
    if (is("ns") || is("sn")) {
      cl.simulator = 1;
      cl.no_open_reports = 1;
      take("ns");
      return;
    }
  }
  if (mode != 4 && is("f")) {
    cl.fast_run = 1;
    take("f");
    return;
  }
  if (mode != 3) {
    static const char* forms[] = {"s1", "s2", "s3"};
    for (int i = 0; i < 3; ++i)
      if (is(forms[i])) {
        cl.simulator = i + 1;
        take(forms[i]);
        return;
      }
    if (is("s ")) {
      cl.simulator = 1;
      take("s");
      return;
    }
  }
  if (mode == 4 && is("f")) {
    cl.fast_run = 1;
    take("f");
    return;
  }
  if (is("n")) {
    no_open = 1;
    take("n");
  }
}

void difference_option(Walk& w) {
  DifferenceSettings& d = g_settings.define.difference;
  g_batch_mode = 1;
  g_command_line.difference_paint = 1;
  g_settings_command_line.difference_paint = 1;
  if (w.cur() == '+') {
    d.area = 1;
    ++w.p;
  } else if (w.cur() == '-') {
    d.area = -1;
    ++w.p;
  }
  double margin = 0;
  if (!w.number(margin)) return;
  d.margin = margin;
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(w.cur())));
  d.direction = 0;
  if (c == 'h' || c == 'n') {
    d.direction = c == 'n' ? 1 : 0;
    ++w.p;
  }
  d.offset = 0;
  if (w.p >= w.text.size()) {
    d.color_mode = 0;
    w.ended = true;
    return;
  }
  if (w.upper(w.p) == 'P') {
    d.color_mode = 0;
    ++w.p;
  } else if (std::isdigit(static_cast<unsigned char>(w.cur()))) {
    int pen = w.cur() - '0';
    ++w.p;
    if (std::isdigit(static_cast<unsigned char>(w.cur()))) pen = pen * 10 + (w.text[w.p++] - '0');
    d.color_mode = 1;
    d.pen = pen;
  }
  if (std::tolower(static_cast<unsigned char>(w.cur())) == 'k') {
    d.recolor = 0;
    ++w.p;
  }
  if (w.cur() == ',') {
    ++w.p;
    double o = 0;
    if (!w.number(o, "", true)) return;
    d.offset = o;
    w.past_next_blank();
  } else if (w.p < w.text.size()) {
    ++w.p;
  }
}

void save_option(Walk& w) {
  CommandLineRequest& cl = g_command_line;
  cl.save_kind = 1;
  bool quoted = false;
  std::string name = w.name('\0', &quoted);
  if (w.fault) return;
  int slot = -1;
  bool known = ends_with_ci(name, ".DMF") || ends_with_ci(name, ".DMFZ") || ends_with_ci(name, ".STL") ||
               ends_with_ci(name, ".WRL") || ends_with_ci(name, ",b2") || ends_with_ci(name, ",b") ||
               ends_with_ci(name, ",z") ||
               matches_plugin_slots(name, g_save_plugins.modules, g_save_plugins.suffixes, &slot);
  if (!known) name += ".DMF";
  // In the quoted form the comma suffix stands behind the closing quote.
  std::string behind;
  if (quoted) {
    while (w.p < w.text.size() && w.text[w.p] != ' ' && w.text[w.p] != '\t') behind += w.text[w.p++];
  }
  if (ends_with_ci(name, ".STL")) {
    cl.save_kind = 2;
    if (strcasecmp(behind.c_str(), ",b2") == 0) cl.save_kind = 4;
    else if (strcasecmp(behind.c_str(), ",b") == 0) cl.save_kind = 3;
  } else if (ends_with_ci(name, ".STL,b2")) {
    cl.save_kind = 4;
    name.resize(name.size() - 3);
  } else if (ends_with_ci(name, ".STL,b")) {
    cl.save_kind = 3;
    name.resize(name.size() - 2);
  } else if (ends_with_ci(name, ".WRL")) {
    cl.save_kind = 5;
    if (strcasecmp(behind.c_str(), ",z") == 0) cl.save_kind = 6;
  } else if (ends_with_ci(name, ".WRL,z")) {
    cl.save_kind = 6;
    name.resize(name.size() - 2);
  } else if (slot >= 0) {
    cl.save_kind = 7 + slot;
  }
  g_work_save_path = name;
}

void work_option(Walk& w) {
  CommandLineRequest& cl = g_command_line;
  cl.work_given = 1;
  char c = w.upper(w.p);
  if (c == 'P' && (w.upper(w.p + 1) == 'X' || w.upper(w.p + 1) == 'Y')) {
    g_turn_over_on_load = 1;
    g_turn_over_mode = w.upper(w.p + 1) == 'X' ? 1 : 2;
    w.p += 2;
    if (w.p < w.text.size() && w.cur() != ' ' && w.cur() != '\t') {
      if (w.cur() == '1') g_turn_keep_paint = 1;
      if (w.at(w.p + 1) == '1') g_turn_keep_pen = 1;
      if (w.at(w.p + 2) == '1') g_turn_keep_cut_side = 1;
      w.p = std::min(w.text.size(), w.p + 3);
    }
  } else if (c == 'X' || c == 'Y' || c == 'Z') {
    g_rotary.enabled = 1;
    g_rotary.axis = c - 'X';
    ++w.p;
    if (w.cur() == '(') {
      double v[3];
      if (!w.numbers_in_parens(v, 3)) return;
      int a = g_rotary.axis == 0 ? 1 : 0;
      int b = g_rotary.axis == 2 ? 1 : 2;
      g_rotary.centre[a] = v[0];
      g_rotary.centre[b] = v[1];
      g_rotary.angle = v[2];
      g_rotary.sin_a = std::sin(v[2] * 0.0174532925199433);
      g_rotary.cos_a = std::cos(v[2] * 0.0174532925199433);
      snap_quarter_turn();
    }
  } else {
    w.skip_blanks();
    if (w.cur() == '(') {
      double v[6];
      if (!w.numbers_in_parens(v, 6)) return;
      // The maximum corner comes first; a box turned the other way round
      // would make a work whose top lies below its bottom.
      if (v[0] < v[3] || v[1] < v[4] || v[2] < v[5]) {
        w.fail(CL_FAULT_BOX);
        return;
      }
      cl.work_box_given = 1;
      g_settings_command_line.work_box_given = 1;
      g_work_box.max_x = v[0];
      g_work_box.max_y = v[1];
      g_work_box.max_z = v[2];
      g_work_box.min_x = v[3];
      g_work_box.min_y = v[4];
      g_work_box.min_z = v[5];
      g_work_load_path.clear();
      return;
    }
  }
  w.work_name(g_work_load_path);
}

void x_option(Walk& w) {
  CommandLineRequest& cl = g_command_line;
  w.skip_blanks();
  if (w.p >= w.text.size()) {
    w.fail(CL_FAULT_VALUE);
    return;
  }
  char c = w.upper(w.p);
  if (c >= '0' && c <= '7') {
    int mode = c - '0';
    ++w.p;
    g_batch_run_mode = mode;
    if (mode >= 5) g_quit_after_batch_run = 1;
    if (mode == 6 || mode == 7) g_batch_mode = 1;
    if (mode >= 3 && mode <= 6) run_suffixes(w, mode);
    // A run with a simulator that is not there would run nothing at all.
    if (cl.simulator > 0 && !g_sim_plugins.modules[cl.simulator - 1]) w.fail(CL_FAULT_PLUGIN);
    return;
  }
  switch (c) {
    case 'A': {
      g_batch_mode = 1;
      ++w.p;
      if (w.upper(w.p) == 'H') {
        cl.merge_rule = 1;
        ++w.p;
      } else if (w.upper(w.p) == 'L') {
        cl.merge_rule = -1;
        ++w.p;
      }
      w.work_name(g_merge_model_path);
      return;
    }
    case 'D':
      ++w.p;
      difference_option(w);
      return;
    case 'M': {
      g_batch_mode = 1;
      ++w.p;
      char k = w.upper(w.p);
      if (k != 'O' && k != 'S') return;
      ++w.p;
      double v[3];
      w.skip_blanks();
      if (!w.numbers_in_parens(v, 3)) return;
      cl.move_mode = k == 'S' ? 1 : 2;
      g_move_mode = cl.move_mode;
      double* dst = k == 'S' ? g_move_delta : g_move_target;
      for (int i = 0; i < 3; ++i) dst[i] = v[i];
      ++w.p;  // the walk goes on two characters behind the ")"
      return;
    }
    case 'O': {
      g_batch_mode = 1;
      ++w.p;
      char k = w.upper(w.p);
      int base = k == 'N' ? 1 : k == 'Z' ? 11 : k == 'H' ? 21 : 0;
      if (base) {
        ++w.p;
        int code = base;
        if (w.cur() == '2') code = base + 1, ++w.p;
        else if (w.cur() == '3' && base != 11) code = base + 2, ++w.p;
        cl.offset_code = code;
      }
      double r = 0;
      w.skip_blanks();
      if (!w.number(r, "", true)) return;
      g_settings.define.offset_value = static_cast<float>(r);
      g_settings_command_line.offset_given = 1;
      w.past_next_blank();
      return;
    }
    case 'P': {
      g_batch_mode = 1;
      ++w.p;
      char k = w.upper(w.p);
      if (k == 'P') cl.paint_action = 1;
      else if (k == 'C') cl.paint_action = 2;
      else if (((k >= '1' && k <= '7') || k == 'A') && w.upper(w.p + 1) == 'C')
        cl.pen_to_clear = k == 'A' ? 8 : k - '0';
      w.past_next_blank();
      return;
    }
    case 'R': {
      g_batch_mode = 1;
      ++w.p;
      char k = w.cur();
      if (w.blank_or_end(w.p)) {
        w.fail(CL_FAULT_VALUE);
        return;
      }
      if (k >= '1' && k <= '5') cl.rotate_case = k - '0';
      if (w.p < w.text.size()) ++w.p;
      return;
    }
    case 'V': {
      if (strncasecmp(w.text.c_str() + w.p, "VXMOD", 5) == 0) {
        w.p += 5;
        int n = 1;
        if (w.cur() >= '1' && w.cur() <= '3') n = w.text[w.p++] - '0';
        int slot_plus_one = g_mod_plugins.count > 0 ? g_mod_plugins.slot_of_candidate[n - 1] : 0;
        if (slot_plus_one > 0) {
          cl.modifier_plugin = slot_plus_one;
          g_batch_mode = 1;
        } else {
          // The edit the user asked for cannot be made: nothing is.
          w.fail(CL_FAULT_PLUGIN);
        }
        return;
      }
      ++w.p;  // ignored; the rest of the word is a bare argument
      return;
    }
    default:
      if (w.p < w.text.size()) ++w.p;
      return;
  }
}

void option(Walk& w) {
  CommandLineRequest& cl = g_command_line;
  char letter = w.upper(w.p);
  if (w.cur() == '(') {
    double v[4];
    if (!w.numbers_in_parens(v, 4)) return;
    if (!std::all_of(v, v + 4, fits_int32)) {
      w.fail(CL_FAULT_NUMBER);
      return;
    }
    cl.window_rect_given = 1;
    g_settings_command_line.window_rect_given = 1;
    g_settings.save.x = static_cast<int32_t>(v[0]);
    g_settings.save.y = static_cast<int32_t>(v[1]);
    g_settings.save.wide = static_cast<int32_t>(v[2]);
    g_settings.save.height = static_cast<int32_t>(v[3]);
    return;
  }
  ++w.p;
  switch (letter) {
    case 'C': {
      std::string name;
      if (!option_name(w, ".CTL", name)) return;
      cl.controller_given = 1;
      set_controller(name);
      return;
    }
    case 'D':
      work_option(w);
      return;
    case 'F': {
      w.skip_blanks();
      if (!w.integer(cl.font_height, "", true)) return;
      w.past_next_blank();
      return;
    }
    case 'G': {
      w.integer(cl.ideal_processor);
      return;
    }
    case 'I':
      if (w.upper(w.p) == 'C' && (w.at(w.p + 1) == ' ' || w.at(w.p + 1) == '\t')) {
        ++w.p;
        std::string name;
        if (option_name(w, ".CTC", name)) set_color_table(name);
        return;
      }
      if (!option_name(w, ".INI", g_ini_file_name)) return;
      cl.ini_given = 1;
      g_settings_command_line.ini_given = 1;
      return;
    case 'K': {
      if (w.work_name(g_basic_model_path)) g_settings_command_line.basic_model = g_basic_model_path;
      return;
    }
    case 'M': {
      std::string name;
      if (!option_name(w, ".MTL", name)) return;
      cl.machine_given = 1;
      set_machine(name);
      return;
    }
    case 'O':
      save_option(w);
      return;
    case 'P': {
      double v[2];
      w.skip_blanks();
      if (!w.numbers_in_parens(v, 2)) return;
      // 0 leaves that pitch to the settings file, as before the bounds.
      const auto usable = [](double pitch) { return pitch == 0.0 || pitch_in_range(pitch); };
      if (!usable(v[0]) || !usable(v[1])) {
        w.fail(CL_FAULT_PITCH);
        return;
      }
      g_work_grid.pitch = v[0];
      g_settings.define.pitch_work = v[0];
      g_settings.define.pitch_move = v[1];
      return;
    }
    case 'S': {
      double v[3];
      w.skip_blanks();
      if (!w.numbers_in_parens(v, 3)) return;
      cl.control_point_given = 1;
      g_settings_command_line.control_point_given = 1;
      g_control_point = Vector{v[0], v[1], v[2]};
      return;
    }
    case 'T': {
      std::string name;
      if (!option_name(w, ".TTL", name, ',')) return;
      cl.tool_table_given = 1;
      set_tool_table(name);
      if (w.cur() == ',') {
        ++w.p;
        if (!w.integer(cl.tool_number, "", true)) return;
        w.past_next_blank();
      }
      return;
    }
    case 'V': {
      cl.verify_report = 1;
      char k = w.upper(w.p);
      if (k == '5') cl.verify_report = 5;
      else if (k == '6') cl.verify_report = 6;
      else if (k == 'A') cl.verify_after_run = 1;
      if (w.p < w.text.size() && k != ' ' && k != '\t') ++w.p;
      return;
    }
    case 'W':
      // The view as a PNG image once the job's run and save are done.
      option_name(w, ".png", cl.image_path);
      return;
    case 'X':
      x_option(w);
      return;
    default:
      return;  // the rest of the word is read as a bare argument
  }
}

// The word at p, up to the next blank.
std::string word_at(const std::string& text, size_t p) {
  size_t e = p;
  while (e < text.size() && text[e] != ' ' && text[e] != '\t') ++e;
  return text.substr(p, e - p);
}

// On this system every absolute path begins with "/", the other option
// character. A word beginning with it is an option only when it has an
// option's form (an option letter behind the "/") and is not a path: no
// file or folder of that name exists, and no folder it names below the root.
bool slash_word_is_path(const std::string& word) {
  static const char kOptionLetters[] = "(CDFGIKMOPSTVXW";
  if (word.size() < 2) return false;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[1])));
  if (!std::strchr(kOptionLetters, letter)) return true;
  if (file_exists(word.c_str())) return true;
  size_t slash = find_last_path_char(word, '/');
  return slash != std::string::npos && slash > 0 && is_directory(word.substr(0, slash).c_str());
}

void consolidate() {
  CommandLineRequest& cl = g_command_line;
  if (!cl.nc_given) g_batch_run_mode = -1;
  int32_t* edits[] = {&cl.offset_code,  &cl.merge_rule,   &cl.move_mode,       &cl.rotate_case,
                      &cl.paint_action, &cl.pen_to_clear, &cl.modifier_plugin, &cl.difference_paint};
  bool edit_left = false;
  for (int32_t* e : edits) {
    if (!*e) continue;
    if (!cl.work_given || !cl.save_kind) *e = 0;
    else edit_left = true;
    cl.nc_given = 0;
    g_batch_run_mode = -1;
  }
  if (!edit_left && g_batch_run_mode < 2) {
    if (g_batch_run_mode == -1 && cl.save_kind > 0 && (cl.work_given != 0) != (cl.nc_given != 0)) g_batch_mode = 1;
    else cl.save_kind = 0;
  }
  if (g_batch_run_mode > 0) {
    if (cl.verify_report == 5 || cl.verify_report == 6) cl.verify_report = 1;
  } else if (cl.verify_report == 6) {
    g_batch_mode = 1;
  }
  bool any_edit = false;
  for (int32_t* e : edits) any_edit = any_edit || *e;
  g_startup_pending = (cl.work_given || cl.nc_given || any_edit) ? 1 : 0;
}

}  // namespace

void parse_work_file_argument(const char** cursor, std::string& destination) {
  const char* c = *cursor;
  std::string name;
  if (*c == '"') {
    ++c;
    while (*c && *c != '"') name += *c++;
    if (!*c) --c;  // no closing quote: stay on the last character
  } else {
    while (*c && *c != ' ' && *c != '\t') name += *c++;
    if (c > *cursor) --c;
  }
  *cursor = c;
  if (!is_work_file_name(name)) name += ".DMF";
  destination = name;
}

namespace {
bool s_reading_command_line = false;
}  // namespace

int resolve_shortcut(std::string& path) {
  std::string target, why;
  if (!resolve_shell_link(path, &target, &why)) {
    // The command line is read before the language and the batch log are
    // known: the job tells it when it begins.
    if (s_reading_command_line) {
      g_command_line.unused_shortcuts.push_back(path);
    } else {
      std::fprintf(stderr, "voxmil: %s - %s\n", to_log_text(path).c_str(), unused_shortcut_text(path).c_str());
      std::fflush(stderr);
    }
    return 0;
  }
  path = target;
  return 1;
}

std::string unused_shortcut_text(const std::string& path) {
  // The reason is read again, in the language now chosen.
  std::string target, why;
  resolve_shell_link(path, &target, &why);
  return lang_text("The shortcut is not used: ", "ショートカットは使用しません: ") + why +
         lang_text(".", "。");
}

std::string command_line_fault_text() {
  const CommandLineRequest& cl = g_command_line;
  std::string why;
  switch (cl.fault) {
    case CL_FAULT_BRACKETS: {
      char n[16];
      std::snprintf(n, sizeof n, "%d", cl.fault_values);
      why = g_language_english ? std::string("the option takes ") + n + " values in brackets, closed by \")\""
                               : std::string("括弧内に") + n + "個の値と閉じ括弧\")\"が必要です";
      break;
    }
    case CL_FAULT_NUMBER:
      why = lang_text("a value is not a finite number in range", "値が範囲内の有限の数ではありません");
      break;
    case CL_FAULT_VALUE:
      why = lang_text("the option is missing its value", "オプションの値がありません");
      break;
    case CL_FAULT_QUOTE:
      why = lang_text("a double quote is not closed", "二重引用符が閉じていません");
      break;
    case CL_FAULT_PLUGIN:
      why = lang_text("the plug-in it names is not loaded", "指定のプラグインが読み込まれていません");
      break;
    case CL_FAULT_PITCH: {
      char range[64];
      std::snprintf(range, sizeof range, "%g - %g mm", PITCH_MIN, PITCH_MAX);
      why = g_language_english ? std::string("a pitch is outside ") + range
                               : std::string("ピッチが範囲 ") + range + " の外です";
      break;
    }
    case CL_FAULT_BOX:
      why = lang_text("the box's maximum corner (given first) lies below its minimum corner",
                      "直方体の最大の角（先に書く）が最小の角より小さいです");
      break;
    default:
      return {};
  }
  return lang_text("The command line cannot be read: ", "コマンドラインを読めません: ") + why;
}

std::string join_command_arguments(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
    if (quote && a.find('"') == std::string::npos) out += '"' + a + '"';
    else out += a;
  }
  return out;
}

void parse_command_line(const char* text) {
  g_ini_file_name = "voxmil.ini";
  std::string s = text ? text : "";
  Walk w{s};
  size_t word_start = 0;
  s_reading_command_line = true;
  while (!w.at_end()) {
    char c = w.cur();
    if (c == ' ' || c == '\t') {
      ++w.p;
      continue;
    }
    word_start = w.p;
    // The program's own options ("--backend=qt") are never file names.
    if (c == '-' && w.at(w.p + 1) == '-') {
      w.past_next_blank();
      continue;
    }
    if (c == '-' || (c == '/' && !slash_word_is_path(word_at(s, w.p)))) {
      ++w.p;
      if (w.p >= s.size()) break;
      option(w);
      continue;
    }
    bare_argument(w);
  }
  s_reading_command_line = false;
  if (w.fault) {
    // The words from the option on, to the end of the word where reading
    // stopped: what the user typed wrong.
    size_t end = std::max(w.fault_at, word_start);
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
    CommandLineRequest& cl = g_command_line;
    cl.fault = w.fault;
    cl.fault_values = w.fault_values;
    cl.fault_word = s.substr(word_start, end - word_start);
    // Nothing of what was read is carried out: the job only says why, and
    // runs unattended so that it ends by itself.
    for (int32_t* field : {&cl.offset_code, &cl.merge_rule, &cl.move_mode, &cl.rotate_case, &cl.paint_action,
                           &cl.pen_to_clear, &cl.modifier_plugin, &cl.difference_paint, &cl.save_kind,
                           &cl.verify_report, &cl.work_given, &cl.nc_given})
      *field = 0;
    g_batch_run_mode = -1;
    g_batch_mode = 1;
    g_startup_pending = 1;
  } else {
    consolidate();
  }
  g_settings_command_line.work_box_given = g_command_line.work_box_given;
  g_settings_command_line.control_point_given = g_command_line.control_point_given;
  g_settings_command_line.difference_paint = g_command_line.difference_paint;
  g_settings_command_line.window_rect_given = g_command_line.window_rect_given;
  g_settings_command_line.ini_given = g_command_line.ini_given;
}

void reset_command_line() {
  g_command_line = CommandLineRequest{};
  g_batch_mode = 0;
  g_batch_run_mode = -1;
  g_quit_after_batch_run = 0;
  g_startup_pending = 0;
  g_work_load_path.clear();
  g_work_save_path.clear();
  g_image_path.clear();
}
