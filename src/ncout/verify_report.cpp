#include "ncout/verify_report.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/program_state.h"
#include "workmodel/cutting_volume.h"
#include "common/file_helpers.h"
#include "records/check_modes.h"
#include "nc/check_run.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "ncout/program_launch.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

namespace {

void open_report_default(const char* path) { open_with_desktop(path); }

// Sums of lengths and times in 64 bits: a long program's total passes 2^31
// long before any one move reaches the range of positions. A value beyond
// even that (or no number) is shown at the end it lies towards, so that two
// of them still add up without overflow.
constexpr double kWholeLimit = 4.0e18;
long long whole(double v) {
  if (!(v == v)) return 0;
  if (v > kWholeLimit) v = kWholeLimit;
  if (v < -kWholeLimit) v = -kWholeLimit;
  return static_cast<long long>(v);
}
long long rounded(double v) { return whole(v + 0.5); }
long long cut(double v) { return whole(v); }

// Extents by grid axis (0 X, 1 Y, 2 Z of the grid) through the axis mapping.
int32_t machine_axis(int32_t grid) {
  const int32_t a = g_grid_axes.axis[grid];
  return a >= 0 && a < 3 ? a : grid;
}

void write_offset_row(FILE* f, int32_t row) {
  c_fprintf(f, "(%9.3f,%9.3f,%9.3f)", g_work_offsets[row][0], g_work_offsets[row][1], g_work_offsets[row][2]);
}

void write_slots(FILE* f, bool summary) {
  const ToolSlotStats& s = g_tool_slot_stats;
  for (int32_t i = 1; i <= s.count && i <= TOOL_SLOT_MAX; i++) {
    const ToolSlot& slot = s.slot[i];
    if (slot.tool < 100)
      c_fprintf(f, "%3d | T%02d  |", i, slot.tool);
    else
      c_fprintf(f, "%3d | T%3d |", i, slot.tool);
    if (summary) c_fprintf(f, " %8lld | %8lld |", rounded(slot.cut_length), rounded(slot.length));
    write_hms(f, rounded(slot.time));
    fputs("\n", f);
  }
}

// Extent placeholders: $MAXX2E ... $MAXZ, then $MAXS, then the same for MIN.
// Returns the characters consumed, 0 when none matched.
int32_t expand_extent(FILE* f, const char* p, bool is_max) {
  const CheckRunResult& r = g_check_result;
  const char* prefix = is_max ? "$MAX" : "$MIN";
  if (strncasecmp(p, prefix, 4) != 0) return 0;
  static const char kAxes[] = "XYZ";
  struct Form {
    const char* suffix;  // after the axis letter
    bool cutting;
    bool less_offset;
  };
  static const Form kForms[] = {{"2E", true, true}, {"2", true, false}, {"E", false, true}, {"", false, false}};
  for (const Form& form : kForms) {
    for (int32_t g = 0; g < 3; g++) {
      const size_t n = std::strlen(form.suffix);
      if (std::toupper(static_cast<unsigned char>(p[4])) != kAxes[g]) continue;
      if (strncasecmp(p + 5, form.suffix, n) != 0) continue;
      const int32_t a = machine_axis(g);
      double v = form.cutting ? (is_max ? r.max2[a] : r.min2[a]) : (is_max ? r.max[a] : r.min[a]);
      if (form.less_offset) v -= g_work_offsets[0][a];
      c_fprintf(f, "%9.3f", v);
      return static_cast<int32_t>(5 + n);
    }
  }
  return 0;
}

bool matches(const char* p, const char* name) { return strncasecmp(p, name, std::strlen(name)) == 0; }

// One placeholder at p (a "$"): writes its value, returns the characters consumed.
int32_t expand_placeholder(FILE* f, const char* p) {
  const CheckRunResult& r = g_check_result;
  const int32_t max_magazine = g_settings.define.max_magazine;
  if (matches(p, "$DCODE")) return write_code_list(f, 1, 999, g_code_used_d), 6;
  if (matches(p, "$HCODE")) return write_code_list(f, 1, 999, g_code_used_h), 6;
  if (matches(p, "$TCODE")) {
    const int32_t last = std::min<int32_t>(max_magazine, static_cast<int32_t>(g_tool_used.size()) - 1);
    write_code_list(f, 1, last, g_tool_used.empty() ? nullptr : g_tool_used.data());
    return 6;
  }
  if (g_controller.dialect == DIALECT_DEFAULT && matches(p, "$GCODEW")) {
    write_code_list(f, 54, 59, g_code_used_g);
    for (int32_t g = 54; g <= 59; g++) g_code_used_g[g] = 0;
    return 7;
  }
  if (matches(p, "$GCODE")) return write_code_list(f, 0, 199, g_code_used_g), 6;
  if (matches(p, "$MCODE")) return write_code_list(f, 0, 199, g_code_used_m), 6;
  if (matches(p, "$NC")) return fputs(g_nc_path.c_str(), f), 3;
  // A table that could not be read is named as such, not as one the check used.
  const struct {
    const char* name;
    const std::string& path;
    int32_t status;
  } tables[] = {{"$TTL", g_tool_table.path, g_tool_table.status},
                {"$CTL", g_controller.path, g_controller.status},
                {"$MTL", g_machine.path, g_machine.status}};
  for (const auto& t : tables) {
    if (!matches(p, t.name)) continue;
    fputs(t.path.c_str(), f);
    if (t.status != 1) fputs(lang_text(" (not read)", "（読み込めませんでした）"), f);
    return 4;
  }
  const struct {
    const char* name;
    double value;
  } lengths[] = {{"$LENR", r.lenr}, {"$LENF", r.lenf}, {"$LEN1", r.len1}, {"$LEN2", r.len2}};
  for (const auto& l : lengths)
    if (matches(p, l.name)) return c_fprintf(f, "%7lld", rounded(l.value)), 5;
  if (matches(p, "$LEN")) return c_fprintf(f, "%7lld", rounded(r.len2) + rounded(r.len1)), 4;
  if (matches(p, "$EP_INFO")) return write_slots(f, false), 8;
  if (matches(p, "$EP_SUMMERY")) return write_slots(f, true), 11;
  const struct {
    const char* seconds;  // "%7d"
    const char* hms;      // write_hms
    double value;
  } times[] = {{"$TIMER", "$TIMR", r.timer}, {"$TIMEF", "$TIMF", r.timef}, {"$TIME1", "$TIM1", r.time1},
               {"$TIME2", "$TIM2", r.time2}};
  for (const auto& t : times)
    if (matches(p, t.seconds)) return c_fprintf(f, "%7lld", rounded(t.value)), 6;
  if (matches(p, "$TIME")) return c_fprintf(f, "%7lld", rounded(r.time2) + rounded(r.time1)), 5;
  for (const auto& t : times)
    if (matches(p, t.hms)) return write_hms(f, rounded(t.value)), 5;
  if (matches(p, "$TIM")) return write_hms(f, rounded(r.time2) + rounded(r.time1)), 4;
  if (int32_t n = expand_extent(f, p, true)) return n;
  if (matches(p, "$MAXS")) {
    // The program gave no S word (or only S0): the start value is no speed.
    if (r.maxs == CHECK_MAX_RESET)
      fputs(lang_text("NO", "なし"), f);
    else
      c_fprintf(f, "%8lld", cut(r.maxs));
    return 5;
  }
  if (int32_t n = expand_extent(f, p, false)) return n;
  if (matches(p, "$MAXF2")) return c_fprintf(f, "%7lld", cut(r.maxf2)), 6;
  if (matches(p, "$MAXF")) return c_fprintf(f, "%7lld", cut(r.maxf)), 5;
  if (matches(p, "$MINF")) return c_fprintf(f, "%7lld", cut(r.minf)), 5;
  if (matches(p, "$RAPIDFEEDRATE")) {
    const double rf = g_check_modes.rapid_feedrate;
    if (rf == 999999999.0)
      fputs("NO", f);
    else
      c_fprintf(f, "%7lld", cut(rf));
    return 14;
  }
  static const char* const kRapid[] = {"$RAPIDFX", "$RAPIDFY", "$RAPIDFZ"};
  for (int32_t a = 0; a < 3; a++)
    if (matches(p, kRapid[a])) return c_fprintf(f, "%7lld", cut(g_machine.rapid[a])), 8;
  if (matches(p, "$SIZE")) {
    int64_t size = get_file_size(g_nc_path.c_str());
    if (size < 0) size = 0;
    if (size > 0xFFFFFFFFLL)
      c_fprintf(f, "%llu", static_cast<unsigned long long>(size));
    else
      c_fprintf(f, "%9u", static_cast<unsigned>(size));
    return 5;
  }
  if (matches(p, "$LINES")) return c_fprintf(f, "%8d", r.line_count), 6;
  if (matches(p, "$EXOFS")) return write_offset_row(f, 0), 8;
  if (matches(p, "$G5")) {
    const int n = c_atoi(p + 3);
    if (n >= 4 && n <= 9) write_offset_row(f, n - 3);
    return 5;
  }
  if (matches(p, "$WK")) {
    const int n = c_atoi(p + 3);
    if (n >= 0 && n < CTL_WORK_OFFSET_ROWS) write_offset_row(f, n);
    return 5;
  }
  if (matches(p, "$VOLUME")) {
    compute_cutting_volume();
    c_fprintf(f, "%.3f", g_cutting_volume);
    return 7;
  }
  return 2;
}

void write_fixed_report(FILE* f) {
  const CheckRunResult& r = g_check_result;
  c_fprintf(f, lang_text("<<< \"%s\" Cutting Information >>>\n", "<<< \"%s\" の加工情報出力 >>>\n"), g_nc_path.c_str());
  fputs(lang_text("※:\"verify_form.def\" is not found.\n",
                  "※:\"verify_form.def\"が見つかりません。一部適当に出力しておきます。\n"),
        f);
  c_fprintf(f, lang_text("Length of Rapid Path:%7lld\n", "早送り長さ:%7lld\n"), rounded(r.len1));
  c_fprintf(f, lang_text("Length of Feed Path:%7lld\n", "切削送り長さ:%7lld\n"), rounded(r.len2));
  c_fprintf(f, lang_text("Time:%7lld\n", "全加工時間:%7lld\n"), rounded(r.time2) + rounded(r.time1));
  const int32_t x = machine_axis(0), y = machine_axis(1), z = machine_axis(2);
  c_fprintf(f, lang_text("Maximum X:%9.3f ,Y:%9.3f ,Z:%9.3f\n", "最大 X:%9.3f ,Y:%9.3f ,Z:%9.3f\n"), r.max[x], r.max[y],
            r.max[z]);
  c_fprintf(f, lang_text("Minimum X:%9.3f ,Y:%9.3f ,Z:%9.3f\n", "最小 X:%9.3f ,Y:%9.3f ,Z:%9.3f\n"), r.min[x], r.min[y],
            r.min[z]);
}

// Null with refused set when the template found is too large to be one
// (it is reported then, and no report is written).
FILE* open_template(bool& refused) {
  refused = false;
  std::string path = "verify_form.def";
  FILE* f = open_text_file(path.c_str(), "r");
  if (!f && platform_last_error() != ERROR_FILE_TOO_LARGE && !g_program_dir.empty()) {
    path = join_path(g_program_dir, "verify_form.def");
    f = open_text_file(path.c_str(), "r");
  }
  if (!f && platform_last_error() == ERROR_FILE_TOO_LARGE) {
    refused = true;
    report_refused_input(path.c_str(), 0);
  }
  return f;
}

// With APPEND the old report goes first into the temporary, so the rename
// keeps it; both are text streams, so the line ends stay as they were.
bool copy_old_report(FILE* out, const std::string& path) {
  FILE* in = open_file(path.c_str(), "r");
  if (!in) return true;
  char buf[4096];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) ok = false;
  fclose(in);
  return ok;
}

}  // namespace

void (*g_open_report_with_shell)(const char* path) = open_report_default;

void write_code_list(FILE* file, int32_t first, int32_t last, const uint8_t* flags) {
  bool any = false;
  for (int32_t i = first; flags && i <= last; i++) {
    if (flags[i] != 1) continue;
    if (any) fputs(",", file);
    c_fprintf(file, "%02d", i);
    any = true;
  }
  if (!any) fputs("None", file);
}

void write_hms(FILE* file, long long seconds) {
  const long long h = seconds / 3600;
  const int m = static_cast<int>((seconds % 3600) / 60), s = static_cast<int>(seconds % 60);
  c_fprintf(file, h < 100 ? " %02lld:%02d:%02d" : " %lld:%02d:%02d", h, m, s);
}

void expand_verify_line(FILE* out, const char* line) {
  const size_t len = std::strlen(line);
  size_t pos = 0;
  while (pos < len) {
    const char* dollar = std::strchr(line + pos, '$');
    if (!dollar) {
      fputs(line + pos, out);
      return;
    }
    fwrite(line + pos, 1, static_cast<size_t>(dollar - (line + pos)), out);
    pos = static_cast<size_t>(dollar - line) + static_cast<size_t>(expand_placeholder(out, dollar));
    if (pos >= len) {
      fputs("\n", out);
      return;
    }
  }
}

std::string make_verify_file_name() {
  const OutputDataSettings& o = g_settings.output_data;
  if (o.naming_mode_verify != 2) return join_path(o.target_verify_dir, "verify." + o.verify_suffix);
  std::string name = g_nc_path;
  // The extension is what follows the last "." of the file's own name.
  size_t dot = find_last_path_char(name, '.');
  size_t sep = find_last_path_char(name, '/');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
  return name + "_verify." + o.verify_suffix;
}

void write_verify_report(WindowHandle owner, int32_t silent) {
  (void)owner;
  const OutputDataSettings& o = g_settings.output_data;
  const std::string path = make_verify_file_name();
  auto write_protect = [&] { report_write_protect(path.c_str()); };
  // The report is written through a temporary beside the final file, so a
  // failed write leaves the old report (and a link to it) as it was.
  FILE* out = open_atomic_output(path.c_str(), "w");
  if (!out && platform_last_error() == ERROR_PATH_NOT_FOUND && !o.target_verify_dir.empty()) {
    platform_mkdir(o.target_verify_dir.c_str());
    out = open_atomic_output(path.c_str(), "w");
  }
  if (!out) {
    write_protect();
    return;
  }
  bool ok = o.create_mode_verify != 1 || copy_old_report(out, path);

  bool refused = false;
  if (FILE* form = open_template(refused)) {
    char line[1024];
    while (fgets(line, sizeof line, form)) expand_verify_line(out, line);
    fclose(form);
  } else if (refused) {
    discard_atomic_output(out);
    return;
  } else {
    write_fixed_report(out);
  }
  if (!ok) {
    discard_atomic_output(out);
    // The old report could not be read: no cause of the write's own.
    platform_set_last_error(ERROR_GEN_FAILURE);
    write_protect();
    return;
  }
  if (!commit_atomic_output(out)) {
    write_protect();
    return;
  }
  if (!silent && g_open_report_with_shell) g_open_report_with_shell(path.c_str());
}
