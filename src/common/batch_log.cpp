#include "common/batch_log.h"

#include "common/file_helpers.h"
#include "platform/clock.h"
#include "settings/settings.h"

FILE* g_batch_log = nullptr;
std::string g_batch_log_path;

void open_batch_log() {
  // A log held open by a run is reused rather than leaked.
  if (g_batch_log) return;
  const std::string& dir = g_settings.output_data.target_log_dir;
  g_batch_log_path = join_path(dir, "voxmil.log");
  g_batch_log = open_output_file(1, g_batch_log_path.c_str(), dir.c_str(), 0);
}

void write_batch_log_entry(const char* subject) {
  if (!g_batch_log) return;
  struct tm t = platform_local_time();
  // The separator is the full-width colon, in UTF-8 like every text we write.
  std::fprintf(g_batch_log, "%04d/%02d/%02d %02d:%02d:%02d\xEF\xBC\x9A%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
               t.tm_hour, t.tm_min, t.tm_sec, subject ? subject : "");
}

void close_batch_log() {
  if (!g_batch_log) return;
  std::fclose(g_batch_log);
  g_batch_log = nullptr;
}
