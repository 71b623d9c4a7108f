// The work-size values, number formatting and the write-back at exit.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/program_state.h"
#include "common/text_parse.h"
#include "platform/c_locale.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "settings/settings_internal.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "workmodel/work_box.h"

// Converts settings to INI text and back, and writes part of them to the INI file. The two parsers
// collect their values locally and replace the shared state only when the text is complete, so a
// malformed entry leaves the old size in force. save_settings writes each switch with the colours
// it governs, then both work sizes; its writes all pass through write_value, which records a
// failure in s_write_failed for one message at the end. ask_detail_display stands apart and turns
// the guidance setting into a yes or no.
std::string format_ini_number(double value) {
  char buffer[512];
  const double whole = std::trunc(value);
  // The bound keeps the cast inside the range of long long, which ends near 9.22e18. Larger whole
  // numbers take the "%f" path and keep a trailing point.
  if (value == whole && std::fabs(value) < 9.2e18) {
    c_snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(whole));
    return buffer;
  }
  // Infinities and NaN both get past the whole-number test and are stored as "0", so no "inf" or
  // "nan" reaches the file.
  if (!std::isfinite(value)) return "0";
  // Six decimals are kept: 2.5 becomes "2.500000" and then "2.5", while 0.0000001 ends as "0.".
  // The buffer holds even the largest double, which has 309 digits before the point.
  c_snprintf(buffer, sizeof buffer, "%f", value);
  std::string s(buffer);
  // Trailing zeros go; the point stays, as stored files have it.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
  }
  return s;
}

void parse_initial_size(const char* text) {
  if (!text) return;
  const char* p = std::strchr(text, '(');
  if (!p) return;
  // Filled completely before g_work_box is touched, so a short list cannot leave a half-changed
  // box.
  double v[6];
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && !(p = std::strchr(p, ','))) return;  // fewer than six numbers: keep the box
    // Steps over the opening bracket on the first pass and over the comma just found on later
    // ones, so the next search starts behind it.
    v[i] = c_atof(++p);
  }
  g_work_box = {v[0], v[1], v[2], v[3], v[4], v[5]};
}

namespace {

// Reads an alignment word at the first of the three letters, then the size
// and two margins. Returns false when none of the letters is there.
bool read_axis(const char* text, int& pos, const char* letters, const char* minus_word, const char* plus_word,
               int32_t& align, double& size, double& margin1, double& margin2) {
  // The search starts at pos, not at the start of the text. Otherwise the C of an x-axis CENTER
  // would be taken for the alignment word of the y axis.
  const char* at = std::strpbrk(text + pos, letters);
  if (!at) return false;
  pos = static_cast<int>(at - text);
  // Only the two side words are compared; CENTER, or another word starting at a matching letter,
  // gives 0.
  align = std::strncmp(at, minus_word, std::strlen(minus_word)) == 0   ? -1
          : std::strncmp(at, plus_word, std::strlen(plus_word)) == 0 ? 1
                                                                      : 0;
  read_double_after_comma(pos, text, size);
  read_double_after_comma(pos, text, margin1);
  read_double_after_comma(pos, text, margin2);
  return true;
}

}  // namespace

void parse_initial_size2(const char* text) {
  if (!text) return;
  InitialSize2 s;
  int pos = 0;
  // The axes must be read in this order because pos carries on from one to the next. Each axis
  // owns two neighbouring margins: x has 0 and 1, y has 2 and 3, z has 4 and 5.
  if (!read_axis(text, pos, "LRC", "LEFT", "RIGHT", s.align[0], s.size[0], s.margin[0], s.margin[1]) ||
      !read_axis(text, pos, "FBC", "FRONT", "BACK", s.align[1], s.size[1], s.margin[2], s.margin[3]) ||
      !read_axis(text, pos, "BTC", "BOTTOM", "TOP", s.align[2], s.size[2], s.margin[4], s.margin[5]))
    return;  // not a work size: keep what there was
  g_settings.dmf_data.initial_size2 = s;
}

std::string format_initial_size() {
  const WorkBox& b = g_work_box;
  return "(" + format_ini_number(b.min_x) + "," + format_ini_number(b.min_y) + "," + format_ini_number(b.min_z) +
         "," + format_ini_number(b.max_x) + "," + format_ini_number(b.max_y) + "," + format_ini_number(b.max_z) +
         ")";
}

std::string format_initial_size2() {
  const InitialSize2& s = g_settings.dmf_data.initial_size2;
  static const char* const kWords[3][3] = {
      {"LEFT", "CENTER", "RIGHT"}, {"FRONT", "CENTER", "BACK"}, {"BOTTOM", "CENTER", "TOP"}};
  std::string out = "(";
  for (int a = 0; a < 3; ++a) {
    // Maps the sign to a column of kWords: negative to 0, zero to 1, positive to 2.
    const int align = s.align[a] < 0 ? 0 : s.align[a] > 0 ? 2 : 1;
    out += kWords[a][align];
    out += ",";
    out += format_ini_number(s.size[a]) + ",";
    out += format_ini_number(s.margin[2 * a]) + ",";
    out += format_ini_number(s.margin[2 * a + 1]);
    out += a < 2 ? "," : ")";
  }
  return out;
}

namespace {

// Set when a write of the current save_settings failed.
bool s_write_failed = false;

// A failure does not stop the remaining writes, and a later success does not clear the flag.
void write_value(const char* section, const char* key, const char* value) {
  if (!write_private_profile_string(section, key, value, g_ini_path.c_str())) s_write_failed = true;
}

void write_int(const char* section, const char* key, int32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  write_value(section, key, buffer);
}

// Both ends are included, so a call with 23 and 23 writes one colour.
void write_colors(int first, int last) {
  for (int i = first; i <= last; ++i) write_color_setting(settings_detail::kColorKeys[i], color_at(g_colors, i));
}

}  // namespace

void write_color_setting(const char* key, COLORREF color) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "(%d,%d,%d)", get_r_value(color), get_g_value(color), get_b_value(color));
  write_value("Define", key, buffer);
}

void save_settings(WindowHandle main_window) {
  if (g_batch_mode) return;  // a batch run leaves the INI as it was
  SaveSettings& s = g_settings.save;
  // Cleared for each save, because write_color_setting can also be called outside a save and set
  // it.
  s_write_failed = false;

  write_int("Save", "DISPLAY", s.display);
  WindowPlacementInfo wp{};
  // The hook is optional and may fail. In either case the placement keys are not written, so the
  // file keeps its earlier position.
  if (s.display == 1 && g_settings_hooks.get_window_placement &&
      g_settings_hooks.get_window_placement(main_window, wp)) {
    s.show = wp.show_cmd;
    s.x = wp.left;
    s.y = wp.top;
    s.height = wp.bottom - wp.top;
    // The size is stored instead of the far edges: left 100 and right 900 give a width of 800.
    s.wide = wp.right - wp.left;
    write_int("Save", "SHOW", s.show);
    write_int("Save", "X", s.x);
    write_int("Save", "Y", s.y);
    write_int("Save", "HEIGHT", s.height);
    write_int("Save", "WIDE", s.wide);
  }
  write_int("Save", "VIEW_P", s.view_p);
  write_int("Save", "VIEW_T", s.view_t);

  write_int("Save", "WORK COLOR", s.work_color);
  if (s.work_color == 1) write_colors(0, 12);  // work, pens, cut directions, penki, work 2
  write_int("Save", "TOOL COLOR", s.tool_color);
  if (s.tool_color == 1) {
    write_value("Define", "TOOL-TOP COLOR MODE", g_tool_top_color_mode ? "SPECIFIED" : "PEN COLOR");
    write_colors(13, 16);  // tool top, tool side, arbor, attachment
  }
  write_int("Save", "LINE COLOR", s.line_color);
  if (s.line_color != 0) write_colors(17, 22);  // paths, construction, plus, minus
  write_int("Save", "BACKGROUND", s.background);
  if (s.background == 1) write_colors(23, 23);

  // Both sizes are written whatever the switches above say.
  write_value("DMFdata", "INITIAL SIZE", format_initial_size().c_str());
  write_value("DMFdata", "INITIAL SIZE2", format_initial_size2().c_str());

  // Each failed write left the file as it was; say so once.
  if (s_write_failed)
    message_box(main_window, lang_text("The settings could not be written.", "設定を書き込めませんでした。"),
                g_ini_path.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

// Guidance 2 (DETAIL) answers 1 without asking, 1 (YES) asks the user, and other values answer 0
// silently.
int ask_detail_display(WindowHandle owner) {
  const int32_t guidance = g_settings.define.display_guidance;
  if (guidance == 2) return 1;
  if (guidance != 1) return 0;
  int answer = message_box(owner, lang_text("Detail Display?", "精度を上げても良いですか？"),
                           lang_text("Skip Displaying", "現在表示が間引かれています"),
                           MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
  return answer == IDYES ? 1 : 0;
}
