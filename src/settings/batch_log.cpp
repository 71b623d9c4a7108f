#include "settings/batch_log.h"



#include <algorithm>
#include <vector>

#include "common/file_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "settings/settings.h"

FILE* g_batch_log = nullptr;
std::string g_batch_log_path;
int g_batch_failure = 0;

namespace {

int s_step_code = 0;
bool s_step_failed = false;
// An entry was written since the log was opened and its line is not ended:
// a run's line, to which the run's problems are appended.
bool s_line_begun = false;
std::string s_step_subject;
bool s_unsafe_log_told = false;
std::vector<std::pair<std::string, std::string>> s_step_seen;  // boxes the sink logged in this step

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A box in batch mode: logged; a box that only informs or reports (not a
// question) counts as the running step's failure.
void log_batch_box(const MessageBoxRecord& box) {
  s_step_seen.emplace_back(box.caption, box.text);
  std::string message = one_line(box.text);
  std::string subject = s_step_subject;
  if (subject.empty()) subject = box.caption;
  else if (!box.caption.empty() && box.caption != subject) message = one_line(box.caption) + ": " + message;
  report_batch_problem(subject, message);
  bool question = (box.style & MB_BUTTONS_MASK) != MB_OK;
  bool information = (box.style & MB_ICON_MASK) == MB_ICONINFORMATION;
  if (!question && !information) {
    s_step_failed = true;
    if (!g_batch_failure) g_batch_failure = s_step_code;
  }
}

}  // namespace

std::string to_log_text(std::string_view text) {
  std::string utf8 = text_as_utf8(text);
  if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return utf8;
  // A control character of a name (a line end above all) would begin a line
  // of its own that looks like an entry: it is written as an escape.
  std::string out;
  for (char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

void open_batch_log() {
  // A log held open by a run is reused rather than leaked.
  if (g_batch_log) return;
  const std::string& dir = g_settings.output_data.target_log_dir;
  g_batch_log_path = join_path(dir, "voxmil.log");
  g_batch_log = open_output_file(1, g_batch_log_path.c_str(), dir.c_str(), 0);
  s_line_begun = false;
  // The job's lines are on standard error all the same; a log name that is
  // another user's link is said there once.
  if (!g_batch_log && platform_last_error() == ERROR_UNSAFE_LINK && !s_unsafe_log_told) {
    s_unsafe_log_told = true;
    std::fprintf(stderr, "voxmil: %s - %s\n", to_log_text(g_batch_log_path).c_str(),
                 write_failure_text(ERROR_UNSAFE_LINK));
  }
}

void write_batch_log_entry(const char* subject) {
  if (!g_batch_log) return;
  struct tm t = platform_local_time();
  // The separator is the full-width colon, in UTF-8 like the whole log.
  std::string s = to_log_text(subject ? subject : "");
  std::fprintf(g_batch_log, "%04d/%02d/%02d %02d:%02d:%02d\xEF\xBC\x9A%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
               t.tm_hour, t.tm_min, t.tm_sec, s.c_str());
  s_line_begun = true;
}

void end_batch_log_line() {
  if (!g_batch_log) return;
  if (s_line_begun) std::fputs("\n", g_batch_log);
  s_line_begun = false;
  close_batch_log();
}

void close_batch_log() {
  if (!g_batch_log) return;
  std::fclose(g_batch_log);
  g_batch_log = nullptr;
  s_line_begun = false;
}

void report_batch_problem(const std::string& subject, const std::string& message) {
  std::string text = to_log_text(message);
  std::fprintf(stderr, "voxmil: %s - %s\n", to_log_text(subject).c_str(), text.c_str());
  std::fflush(stderr);
  if (g_batch_log && s_line_begun) {
    // A run holds the log for its one line: the message joins it.
    std::fprintf(g_batch_log, " - %s", text.c_str());
    return;
  }
  // A log opened around a command that has not begun a line yet (an edit
  // holds it open for the messages of a refused model) gets the whole line.
  const bool held = g_batch_log != nullptr;
  if (!held) open_batch_log();
  if (!g_batch_log) return;
  write_batch_log_entry(subject.c_str());
  std::fprintf(g_batch_log, " - %s\n", text.c_str());
  s_line_begun = false;
  if (!held) close_batch_log();
}

void begin_batch_step(int exit_code, const std::string& subject) {
  s_step_seen.clear();
  s_step_code = exit_code;
  s_step_subject = subject;
  s_step_failed = false;
}

void end_batch_step() {
  s_step_seen.clear();
  s_step_code = 0;
  s_step_subject.clear();
}

bool batch_step_failed() { return s_step_failed; }

void log_step_box(const MessageBoxRecord& box) {
  for (auto it = s_step_seen.begin(); it != s_step_seen.end(); ++it) {
    if (it->first == box.caption && it->second == box.text) {
      s_step_seen.erase(it);
      return;
    }
  }
  log_batch_box(box);
}

void wire_batchfiles_hooks() { set_batch_message_sink(log_batch_box); }

void reset_batch_log_state() {
  close_batch_log();
  g_batch_log_path.clear();
  g_batch_failure = 0;
  s_step_code = 0;
  s_step_failed = false;
  s_step_subject.clear();
  s_line_begun = false;
  s_unsafe_log_told = false;
}
