// Where a table file named by the settings or the command line is looked for.
#include <string>

#include "common/file_helpers.h"
#include "platform/files.h"
#include "settings/settings.h"

std::string resolve_table_path(const std::string& dir, const std::string& name) {
  if (path_has_separator(name)) return get_full_path(name.c_str());
  std::string out = join_path(dir, name);
  if (can_open_for_reading(out)) return out;
  out = get_full_path(name.c_str());
  if (can_open_for_reading(out)) return out;
  return join_path(g_program_dir, name);
}
