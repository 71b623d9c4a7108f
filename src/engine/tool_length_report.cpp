// The tool-length report. The Japanese texts are CP932 bytes: the Japanese
// report is a CP932 text file, the path and tool names in it converted. Its
// file name is UTF-8, as every file name the program makes.
#include "engine/tool_length_report.h"

#include <cstring>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "nc/nc_input.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"

FILE* g_length_report_file = nullptr;

namespace {

// The report as opened for this run: a rewritten report goes through a
// temporary that replaces the old one at the close; an appended one grows
// the old file in place.
std::string s_report_path;
bool s_report_appends = false;

std::string default_tool_name(const ToolRecord& tool) { return tool.name ? *tool.name : std::string("Tool"); }

// Text from outside the report (the program's path, a tool's name) in the
// report's encoding: the Japanese report is CP932 throughout, so a UTF-8
// path is converted and a character CP932 lacks shows as "?".
std::string report_text(const std::string& text) {
  return g_language_english ? text : text_as_cp932(text);
}

// Japanese texts (CP932).
const char kJaArborUndefined[] = ":ARBOR\x96\xa2\x92\xe8\x8b`\x81i\x8eZ\x8fo\x95s\x94\\\x81j ";    // ARBOR未定義（算出不能）
const char kJaLuNg[] = ":\x8e\xf1\x89\xba=%7.3f or Lt= NG";                                          // 首下
const char kJaLuLt[] = ":\x8e\xf1\x89\xba=%7.3f or Lt=%7.3f\x88\xc8\x8f\xe3";                         // 首下 .. 以上
const char kJaLength[] = ":\x93\xcb\x8fo=%8.3f\x88\xc8\x8f\xe3";                                    // 突出 .. 以上
const char kJaHeight[] = ":\x90n\x92\xb7=%8.3f\x88\xc8\x8f\xe3";                                    // 刃長 .. 以上
const char kJaTipW[] = ":\x83`\x83" "b\x83v\x95\x9d=%8.3f\x88\xc8\x8f\xe3";                          // チップ幅 .. 以上
const char kJaCentreH[] = ":\x92\x86\x90S\x8d\x82\x82\xb3=%8.3f\x88\xc8\x8f\xe3";                    // 中心高さ .. 以上
const char kJaNotVertical[] = ":NOT VERTICAL\x81i\x8eZ\x8fo\x95s\x94\\\x81j";                        // （算出不能）
const char kJaStopOperation[] = " *\x8cx\x8d\x90*\x92\x86\x92" "f(\x91\x80\x8d\xec)";                // 警告 中断(操作)
const char kJaStopOverLoad[] = " *\x8cx\x8d\x90*\x92\x86\x92" "f(\x89\xdf\x95\x89\x89\xd7)";         // 過負荷
const char kJaStopInterference[] = " *\x8cx\x8d\x90*\x92\x86\x92" "f(\x8a\xb1\x8f\xc2\x82\xc8\x82\xc7)";  // 干渉など
const char kJaStopNcError[] = " *\x8cx\x8d\x90*\x92\x86\x92" "f(NC\x83G\x83\x89\x81[)";               // NCエラー
const char kJaLengthFile[] = "突出し長.txt";
const char kJaHeightFile[] = "有効刃長.txt";
const char kJaChipFile[] = "チップ幅.txt";

void append_format(std::string& out, const char* format, double a, double b = 0.0) {
  char buf[128];
  c_snprintf(buf, sizeof buf, format, a, b);
  out += buf;
}

bool length_type_two_or_more(int32_t type) { return type >= 2; }

// The Lu / Lt item of a LENGTH2 or LENGTH3 tool.
void append_under_neck(std::string& out, const ToolLengthNeeds& n, bool english) {
  if (n.lt < 0.0)
    append_format(out, english ? ":Lu=%7.3f or Lt= NG" : kJaLuNg, n.under_neck + 1.0);
  else
    append_format(out, english ? ":Lu=%7.3f or Lt=%7.3f" : kJaLuLt, n.under_neck + 1.0, n.lt + 1.0);
}

// [Define] LENGTH TYPE: the stick-out a LENGTH2 or LENGTH3 tool needs at
// least. The A forms count as their plain types.
double raised_stick_out(const ToolLengthNeeds& n, const CurrentTool& tool, int32_t setting) {
  const int32_t type = tool.length.type % 10;
  double stick_out = n.stick_out;
  if (setting == 1) {
    double v = 0.0;
    bool raise = false;
    if (type == LENGTH_2) {
      v = tool.length.taper_length;
      raise = true;
    } else if (type == LENGTH_3) {
      v = tool.taper_top_height;
      raise = true;
    }
    if (raise && v + n.under_neck > stick_out) stick_out = v + n.under_neck;
  } else if (setting == 4 && (type == LENGTH_2 || type == LENGTH_3)) {
    if (n.under_neck > stick_out) stick_out = n.under_neck;
  }
  return stick_out;
}

}  // namespace

std::string (*g_length_report_tool_name)(const ToolRecord& tool) = default_tool_name;

int32_t length_report_wanted() {
  return g_check_modes.arbor == 1 || g_check_modes.height == 1 || g_check_modes.chip_w == 1;
}

std::string format_tool_length_line(int32_t stopped_by_operator, int32_t alarm_code) {
  const bool english = g_language_english != 0;
  const CurrentTool& tool = g_current_tool;
  ToolLengthNeeds& n = g_tool_length_needs;
  std::string line;
  const std::string name =
      report_text(g_length_report_tool_name ? g_length_report_tool_name(tool.tool) : default_tool_name(tool.tool));
  if (tool.temporary) {
    line = "TMP:" + name;
  } else {
    char buf[32];
    c_snprintf(buf, sizeof buf, "T%02d:", g_spindle_tool);
    line = buf + name;
  }
  if (g_check_modes.arbor == 1) {
    const bool mounted = tool.arbor.defined || tool.square_holder;
    if (!mounted) {
      line += english ? ":ARBOR not defined " : kJaArborUndefined;
    } else {
      n.stick_out = raised_stick_out(n, tool, g_settings.define.length_type);
      append_format(line, english ? ":Length=%8.3f" : kJaLength, n.stick_out + 1.0);
    }
    if (length_type_two_or_more(tool.length.type)) append_under_neck(line, n, english);
  }
  if (g_check_modes.height == 1) append_format(line, english ? ":Height=%8.3f" : kJaHeight, n.flute_length + 1.0);
  if (g_check_modes.chip_w == 1) {
    if (tool.tool.shape == TOOL_VERTICAL)
      append_format(line, english ? ":TipW=%8.3f" : kJaTipW, n.tip_width);
    else if (tool.tool.shape == TOOL_RADIUS)
      append_format(line, english ? ":CenterH=%8.3f" : kJaCentreH, n.centre_height);
    else
      line += english ? ":NOT VERTICAL " : kJaNotVertical;
  }
  if (stopped_by_operator)
    line += english ? " *Warning*STOP(Operation)" : kJaStopOperation;
  else if (alarm_code == 7)
    line += english ? " *Warning*STOP(Over Load)" : kJaStopOverLoad;
  else if (alarm_code >= 1 && alarm_code <= 100)
    line += english ? " *Warning*STOP(Interference etc)" : kJaStopInterference;
  else if (alarm_code > 100)
    line += english ? " *Warning*STOP(NC Error)" : kJaStopNcError;
  line += "\n";
  return line;
}

void write_tool_length_line(int32_t stopped_by_operator, int32_t alarm_code) {
  if (!length_report_wanted() || g_run_mode >= 4 || g_tool_length_needs.tool_ran != 1) return;
  const std::string line = format_tool_length_line(stopped_by_operator, alarm_code);
  if (g_length_report_file) {
    std::fputs(line.c_str(), g_length_report_file);
    std::fflush(g_length_report_file);
  }
  ToolLengthNeeds& n = g_tool_length_needs;
  n.tool_ran = 0;
  n.stick_out = n.under_neck = n.lt = n.lt_slope = 0.0;
  n.tip_width = n.centre_height = n.flute_length = 0.0;
}

std::string length_report_path(int32_t naming, const std::string& folder, const std::string& nc_path) {
  if (naming == 2) {
    // The extension is what follows the last "." of the file's own name.
    size_t i = nc_path.size();
    while (i > 0) {
      char c = nc_path[i - 1];
      if (c == '.') return nc_path.substr(0, i - 1) + "_length.txt";
      if (c == '\\' || c == '/') break;
      --i;
    }
    return nc_path + "_length.txt";
  }
  const bool english = g_language_english != 0;
  const char* name = "length.txt";
  if (naming == 0) {
    if (g_check_modes.arbor == 1)
      name = english ? "length.txt" : kJaLengthFile;
    else if (g_check_modes.height == 1)
      name = english ? "height.txt" : kJaHeightFile;
    else if (g_check_modes.chip_w == 1)
      name = english ? "chip-w.txt" : kJaChipFile;
  }
  return join_path(folder, name);
}

int32_t open_tool_length_report() {
  close_tool_length_report();
  // A run starts with no tool that ran: what an earlier run left (one that
  // wrote no report, a fast run) is no tool of this program.
  g_tool_length_needs = ToolLengthNeeds{};
  if (!length_report_wanted()) return 0;
  const OutputDataSettings& o = g_settings.output_data;
  const std::string path = length_report_path(o.naming_mode_length, o.target_length_dir, g_nc_path);
  // A program that happens to carry the report's name is never overwritten.
  if (path == g_nc_path) return 0;
  s_report_path = path;
  s_report_appends = o.create_mode_length == 1;
  // A report that cannot be written is said so: otherwise the user would take
  // the old file for this run's report.
  if (s_report_appends)
    g_length_report_file = open_output_file(1, path.c_str(), o.target_length_dir.c_str(), 1);
  else
    g_length_report_file = open_replacing_output(path.c_str(), o.target_length_dir.c_str(), "w", 1);
  if (!g_length_report_file) return 0;
  std::fprintf(g_length_report_file, "%s\n", report_text(g_nc_path).c_str());
  std::fflush(g_length_report_file);
  return 1;
}

void close_tool_length_report() {
  FILE* f = g_length_report_file;
  g_length_report_file = nullptr;
  if (!f) return;
  if (!s_report_appends) {
    close_replacing_output(f, s_report_path.c_str(), 1);
    return;
  }
  const bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) report_write_protect(s_report_path.c_str());
}

void reset_tool_length_report() {
  close_tool_length_report();
  g_length_report_tool_name = default_tool_name;
}
