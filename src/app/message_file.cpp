#include "app/message_file.h"

#include <cstdio>

#include "platform/files.h"
#include "settings/settings.h"

int g_language_english = 0;

int load_message_file(MenuHandle) {
  const std::string names[] = {g_current_dir + "voxmil.mes", g_program_dir + "voxmil.mes"};
  for (const std::string& name : names) {
    FILE* f = platform_fopen(name.c_str(), "rb");
    if (!f) continue;
    std::fclose(f);
    g_language_english = 1;
    return 1;
  }
  g_language_english = 0;
  return 0;
}
