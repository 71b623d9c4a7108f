#include "nc/alarm_list.h"

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "nc/nc_config.h"
#include "platform/c_locale.h"

FILE* g_alarm_list_file = nullptr;
int32_t g_over_offset_flag = 0;
int32_t g_lists_no_open = 0;

namespace {

const char kAlarmListName[] = "alarm.txt";
// The list could not be created in this run: said once, not at every entry.
bool s_alarm_list_refused = false;

bool ensure_open() {
  if (g_alarm_list_file) return true;
  if (s_alarm_list_refused) return false;
  // The run's list replaces the last one only when it is complete.
  g_alarm_list_file = open_replacing_output(kAlarmListName, nullptr, "w", 1);
  if (!g_alarm_list_file) {
    s_alarm_list_refused = true;
    return false;
  }
  fputs("<<< ALARM INFORMATION >>>\n--------------", g_alarm_list_file);
  return true;
}

}  // namespace

// The launcher lies above the interpreter; the wiring fills this.
void (*g_open_list_with_shell)(const char* path) = nullptr;

void write_alarm_list_entry(double radius, int32_t line, const char* block) {
  if (!g_alarm_list_file && g_nc_config.check_radius_list < 1) return;
  if (!ensure_open()) return;
  c_fprintf(g_alarm_list_file, "\nINTERFERENCE IN RADIUS(%.3f) OFFSET\n", radius);
  c_fprintf(g_alarm_list_file, "%d:%s", line, block);
}

int32_t end_alarm_list_file() {
  s_alarm_list_refused = false;
  FILE* f = g_alarm_list_file;
  g_alarm_list_file = nullptr;
  return f ? close_replacing_output(f, kAlarmListName, 1) : 0;
}

void close_alarm_list() {
  g_over_offset_flag = 0;
  if (!end_alarm_list_file()) return;
  if (!g_batch_mode && g_nc_config.check_radius_list == 2 && g_open_list_with_shell) g_open_list_with_shell(kAlarmListName);
}
