// Alarm messages, the stop-or-pause decision and the interference logs.
#include "engine/alarms.h"

#include <cstdio>
#include <string>

#include "settings/batch_log.h"
#include "common/file_helpers.h"
#include "platform/program_state.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "engine/engine_links.h"
#include "nc/alarm_list.h"
#include "nc/motion.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"

using namespace engine;

// Shared by the functions below. state goes from 0 to 1 at the first pausing hit and to 2 once the
// summary step has run; detailed selects the file name the open log is closed under.
InterferenceLog g_interference_log;
InterferenceLogHooks g_interference_log_hooks;

namespace {

// Indexed by the IFLAG values, so a new flag needs its name at the same place here.
const char* const kFlagNames[IFLAG_COUNT] = {"RAPID(G00)", "ARBOR",        "OVER LENGTH", "OVER CHIP",
                                             "TAPER",      "TOO FAST",     "SPINDLE STOP", "ATTATCHMENT"};

// The format must take exactly one int. Callers append block texts and file names to the result
// instead of passing them in, so a percent sign in them is never read as a format.
std::string format_int(const char* format, int32_t value) {
  char buffer[256];
  c_snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
  return buffer;
}

// The checks in their pause value that have a hit in this step, as flags.
// Returns the number of flags found.
int pause_hits(uint8_t* flags) {
  const CheckModes& m = g_check_modes;
  const StepResult& s = g_step_result;
  int n = 0;
  auto set = [&](int flag) {
    flags[flag] = 1;
    ++n;
  };
  // Taper, attachment and arbor share one mode, and only the first one hit is flagged, in that
  // order. A step with both a taper and an arbor hit therefore counts once, as taper.
  if (m.arbor == 4) {
    if (s.taper_hit)
      set(IFLAG_TAPER);
    else if (s.attachment_hit)
      set(IFLAG_ATTACHMENT);
    else if (s.arbor_hit)
      set(IFLAG_ARBOR);
  }
  if (m.height == 3 && s.over_length_hit) set(IFLAG_OVER_LENGTH);
  if (m.chip_w == 3 && s.over_chip_hit) set(IFLAG_OVER_CHIP);
  if (m.spindle == 2 && link_spindle_stopped() && s.cut) set(IFLAG_SPINDLE_STOP);
  // Unlike the checks above, this one reads no hit from the step result: in this mode a rapid
  // motion or feed is enough. The answer is meaningful only for a step already known to have
  // interfered.
  if (m.rapid == 2) {
    if (link_motion_is_rapid())
      set(IFLAG_RAPID);
    else if (link_feed_is_rapid())
      set(IFLAG_TOO_FAST);
  }
  return n;
}

// The line reference of the current block: in the main program its line, in a
// subprogram the file name and that file's line.
std::string line_reference(int32_t* line_out) {
  const char* block = link_block_text();
  if (!block) block = "";
  if (link_subprogram_level() == 0) {
    int32_t line = link_nc_line();
    if (line_out) *line_out = line;
    return format_int("%d:", line) + block;
  }
  int32_t line = link_subprogram_line();
  if (line_out) *line_out = line;
  const char* name = link_subprogram_name();
  return std::string(name ? name : "") + format_int(":%d:", line) + block;
}

}  // namespace

const char* interference_flag_name(int32_t flag) {
  return flag >= 0 && flag < IFLAG_COUNT ? kFlagNames[flag] : "";
}

void output_alarm_message(WindowHandle hwnd, int32_t to_log, const char* text, const char* message_en,
                          const char* message_jp) {
  output_alarm_message_at(hwnd, to_log, text, link_nc_line(), message_en, message_jp);
}

void output_alarm_message_at(WindowHandle hwnd, int32_t to_log, const char* text, int32_t line,
                             const char* message_en, const char* message_jp) {
  const char* message = lang_text(message_en, message_jp);
  if (!to_log) {
    message_box(hwnd, text ? text : "", message, MB_TOPMOST);
    return;
  }
  std::string entry = format_int("(%d) - ", line);
  entry += message;
  link_write_batch_log(entry.c_str());
  // An unattended job's alarms are on standard error as well as in the log.
  std::fprintf(stderr, "voxmil: %s%s\n", to_log_text(text ? text : "").c_str(), to_log_text(entry).c_str());
}

// Both languages are filled in for each code, and the choice between them is left to the output
// function. Codes 1 to 9 except 7 are the ones step_alarm_code returns.
void report_alarm(WindowHandle hwnd, int32_t to_log, const char* text, int32_t code) {
  std::string en, jp;
  switch (code) {
    case 1:
      // The weaker wording needs both conditions: a plunge move is reported as definite damage
      // even while the G00 mode is unknown.
      if (link_g00_mode_unknown() && !link_plunge_move()) {
        en = "G00 interference or it's possible";
        jp = "G00干渉、もしくはその可能性があります";
      } else {
        en = "The tool was dameged. (G00 interference)";
        jp = "工具が破損しました(G00干渉)";
      }
      break;
    case 2: en = "Arbor interfered."; jp = "工具保持具が干渉しました"; break;
    case 3: en = "Cut in an invalid part of tool length."; jp = "有効刃長を越えて切削しました"; break;
    case 4: en = "Cut in an invalid part of bottom."; jp = "内径の無効部分で切削しました"; break;
    case 5: en = "Tool side (*tapa*) interfered."; jp = "工具側テーパ部が干渉しました"; break;
    case 6: en = "RAPID Interference(Too fast Feedrate)."; jp = "早送り干渉(送り速度が速すぎます)"; break;
    case 7:
      switch (link_overload_cut_side()) {
        case 1: en = "Too heavy Cutting. Tool was dameged.(Vertical-Cut)"; jp = "工具が過負荷で破損しました(垂直加工部)"; break;
        case 2: en = "Too heavy Cutting. Tool was dameged.(Up-Cut)"; jp = "工具が過負荷で破損しました(アップカット部)"; break;
        case 3: en = "Too heavy Cutting. Tool was dameged.(Down-Cut)"; jp = "工具が過負荷で破損しました(ダウンカット部)"; break;
        default: en = "Too heavy Cutting. Tool was dameged.(General-Cut)"; jp = "工具が過負荷で破損しました(全面加工部)"; break;
      }
      break;
    case 8: en = "Attachment interfered"; jp = "アタッチメントが干渉しました"; break;
    case 9: en = "Spindle Stop"; jp = "主軸回転停止中に干渉しました"; break;
    case 101:
      en = "G02/G03 IJK Error - Invalid IJK Value.";
      jp = "G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる";
      break;
    case 102: en = "Zero Feedrate!"; jp = "送り速度が0です!"; break;
    case 103: {
      const std::string start(1, link_start_char());
      if (to_log) {
        en = "Start Code(" + start + ") is Not Found !";
        jp = "開始コード(" + start + ")が見つかりません!";
      } else {
        en = "Start Code(" + start + ") is not Fonud !";
        jp = "開始コード(" + start + ")が見つかりません!";
      }
      break;
    }
    case 104: {
      const std::string pos = format_int("%d", link_check_char_position());
      const std::string ch(1, static_cast<char>(link_check_char_found()));
      en = pos + "\"" + ch + "\" - Invalid Character!";
      jp = pos + "文字目\"" + ch + "\" - 不正文字検出!";
      break;
    }
    case 105:
      en = format_int("%dth - Double decimal points!", link_check_char_position());
      jp = format_int("%d文字目 - 小数点重複!", link_check_char_position());
      break;
    case 106:
      // A log entry already begins with the line number, so only the box text needs to carry it.
      if (to_log) {
        en = "Over Offset - Reverse Arc!";
        jp = "過剰オフセット - 円弧が反転!";
      } else {
        en = format_int("Over Offset - Reverse Arc!(%dLine)", link_nc_line());
        jp = format_int("過剰オフセット - 円弧が反転!(%d行目)", link_nc_line());
      }
      break;
    case 107:
      en = format_int("Over Offset - Alarm(%dLine)", link_nc_line());
      jp = format_int("過剰オフセット - アラーム(%d行目)", link_nc_line());
      break;
    default: {
      // The interpreter's own range and nesting alarms (111 and up) carry
      // their texts with the interpreter.
      const char* nc_en = code > 110 ? nc_alarm_text(code - 100, 1) : "";
      // Codes without a text end here silently, among them 108 to 110, which are not looked up at
      // all. Code 111 is looked up as 11.
      if (!*nc_en) return;
      en = nc_en;
      jp = nc_alarm_text(code - 100, 0);
      break;
    }
  }
  output_alarm_message(hwnd, to_log, text, en.c_str(), jp.c_str());
}

// Each mode value tested here is one below the value pause_hits tests for the same check (arbor 3
// against 4, height 2 against 3), so a single check either stops or pauses, never both.
int32_t must_stop_for_interference() {
  const CheckModes& m = g_check_modes;
  const StepResult& s = g_step_result;
  if (m.rapid == 1 && (link_motion_is_rapid() || link_feed_is_rapid())) return 1;
  if (m.arbor == 3 && (s.taper_hit || s.attachment_hit || s.arbor_hit)) return 1;
  if (m.height == 2 && s.over_length_hit) return 1;
  if (m.chip_w == 2 && s.over_chip_hit) return 1;
  if (m.spindle == 1 && link_spindle_stopped() && s.cut) return 1;
  return 0;
}

int32_t decide_interference_stop() {
  // With this setting off the run stops at once, and no flags are gathered for the logs.
  if (!g_stop_on_check) return 1;
  uint8_t found[IFLAG_COUNT] = {};
  int n = pause_hits(found);
  // Flags are only added here, so hits from several steps pile up until write_interference_summary
  // or one of the closing functions clears them.
  for (int i = 0; i < IFLAG_COUNT; ++i)
    if (found[i]) g_interference_log.flags[i] = 1;
  // Only state 0 advances; a state of 2 is kept, so hits after a written summary do not set it
  // back to 1.
  if (n > 0 && g_interference_log.state == 0) g_interference_log.state = 1;
  // A stopping check outweighs a pausing one: with arbor mode 4 and height mode 2, a step with
  // both hits returns 1, although its arbor flag stays recorded. A step without any pausing hit
  // also returns 1.
  if (n > 0 && !must_stop_for_interference()) return 0;
  return 1;
}

namespace {

const char kSummaryLogName[] = "interference.txt";
const char kDetailedLogName[] = "interference2.txt";
// The log could not be created in this run: said once, not at every block.
bool s_interference_log_refused = false;

// The run's log replaces the last one only when the run has ended.
FILE* open_interference_file(const char* name) {
  if (s_interference_log_refused) return nullptr;
  FILE* f = open_replacing_output(name, nullptr, "w", 1);
  if (!f) s_interference_log_refused = true;
  return f;
}

}  // namespace

void open_interference2_log() {
  uint8_t found[IFLAG_COUNT] = {};
  if (pause_hits(found) == 0) return;
  // The detailed log is switched on by its own file: only when interference2.txt already exists is
  // it written anew, otherwise the summary log is used.
  if (!file_exists(kDetailedLogName)) {
    g_interference_log.detailed = 0;
    return;
  }
  // Set before the file is opened, so if opening fails the summary log does not step in and
  // neither log is written.
  g_interference_log.detailed = 1;
  g_interference_log.last_line = 0;
  g_interference_log.file = open_interference_file(kDetailedLogName);
  if (g_interference_log.file) fputs("<<< INTERFERENCE2 INFORMATION >>>\n--------------", g_interference_log.file);
}

void write_interference2_line() {
  FILE* out = g_interference_log.file;
  if (!out) return;
  int32_t line = 0;
  std::string ref = line_reference(&line);
  // The reference is written once per run of hits on the same line number. Later steps of that
  // line only append their tags, as in "LENGTH:" followed by "LENGTH+CHIP:".
  if (line != g_interference_log.last_line) {
    fputc('\n', out);
    fputs(ref.c_str(), out);
  }
  g_interference_log.last_line = line;
  const CheckModes& m = g_check_modes;
  const StepResult& s = g_step_result;
  std::string tags;
  auto add = [&](const char* tag) {
    if (!tags.empty()) tags += "+";
    tags += tag;
  };
  if (m.rapid == 2) {
    if (link_motion_is_rapid())
      add("RAPID(G00)");
    else if (link_feed_is_rapid())
      add("TOO FAST");
  }
  if (m.height == 3 && s.over_length_hit) add("LENGTH");
  if (m.chip_w == 3 && s.over_chip_hit) add("CHIP");
  if (m.arbor == 4) {
    if (s.taper_hit)
      add("TAPER");
    else if (s.arbor_hit)
      add("ARBOR");
  }
  if (m.spindle == 2 && link_spindle_stopped() && s.cut) add("SPINDLE");
  fputs(tags.c_str(), out);
  fputc(':', out);
}

void write_interference_summary() {
  InterferenceLog& log = g_interference_log;
  // In detailed mode the hits are already in the other log, so nothing is written here, but the
  // clearing, display refresh and sound below still take place.
  if (!log.detailed) {
    // The file is created at the first summary, so a run that never gets here leaves the previous
    // log untouched.
    if (!log.file) {
      log.file = open_interference_file(kSummaryLogName);
      if (log.file) fputs("<<< INTERFERENCE INFORMATION >>>\n--------------", log.file);
    }
    if (log.file) {
      std::string names;
      for (int i = 0; i < IFLAG_COUNT; ++i) {
        if (!log.flags[i]) continue;
        if (!names.empty()) names += " + ";
        names += kFlagNames[i];
      }
      // Each entry takes two lines: the flag names, such as "ARBOR + OVER CHIP", then the
      // reference of the current block.
      fputc('\n', log.file);
      fputs(names.c_str(), log.file);
      fputc('\n', log.file);
      fputs(line_reference(nullptr).c_str(), log.file);
    }
  }
  // Cleared after writing, so that the next entry lists only hits found since this one.
  for (auto& f : log.flags) f = 0;
  link_step_kind_air();
  link_refresh_tool_display();
  link_alert_sound();
  log.state = 2;
}

void close_interference_log() {
  InterferenceLog& log = g_interference_log;
  for (auto& f : log.flags) f = 0;
  // This must come before detailed is reset, because it uses detailed to find the name the file
  // was opened under.
  end_interference_file();
  log.detailed = 0;
}

int32_t end_interference_file() {
  InterferenceLog& log = g_interference_log;
  // A refusal lasts only until the log is ended; the next one may try to create its file again.
  s_interference_log_refused = false;
  FILE* f = log.file;
  // The shared pointer is dropped before closing, so no later write can reach the closed file even
  // when putting it in place fails.
  log.file = nullptr;
  return f ? close_replacing_output(f, log.detailed == 1 ? kDetailedLogName : kSummaryLogName, 1) : 0;
}

int32_t step_alarm_code() {
  // The first match decides: a step with both a taper and an over-length hit ends with 5.
  const StepResult& s = g_step_result;
  if (s.taper_hit) return 5;
  if (s.attachment_hit) return 8;
  if (s.arbor_hit) return 2;
  if (s.over_length_hit) return 3;
  if (s.over_chip_hit) return 4;
  if (g_check_modes.spindle == 1 && link_spindle_stopped() && s.cut) return 9;
  // With none of the findings above, the step is put down to its speed: 1 for a rapid motion, 6
  // for anything else.
  return link_motion_is_rapid() ? 1 : 6;
}

void close_interference_list() {
  InterferenceLog& log = g_interference_log;
  for (auto& f : log.flags) f = 0;
  // Without an open log, or when it could not be put in place, there is nothing new to show and
  // the desktop is not asked to open a file.
  if (!end_interference_file()) return;
  // detailed still has the value the file was closed under, since this function, unlike
  // close_interference_log, does not reset it; the name opened is therefore the one just written.
  if (!g_batch_mode && !g_lists_no_open && g_open_list_with_shell)
    g_open_list_with_shell(log.detailed == 1 ? "interference2.txt" : "interference.txt");
}
