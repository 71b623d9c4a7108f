// The state the whole program shares and every layer may read: whether a
// batch job runs without a user, the user's language, the main window and
// the system the program runs on. The shell sets it at start-up; nothing
// here depends on anything above the platform layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

extern int g_batch_mode;        // 1 for a command-line batch job: no boxes, nothing drawn
extern int g_language_english;  // 1 when the message file was found: English texts
extern WindowHandle g_main_window;  // owner of every box and dialog; null before creation

extern int32_t g_os_code;   // 0 unknown; +100 for a 32-bit program under WOW64
extern int32_t g_os_build;  // build number of version 10 systems, else 0
extern std::string g_os_name;
extern int32_t g_os_bits;
extern int32_t g_cpu_count;

// Picks the text of the user's language.
inline const char* lang_text(const char* english, const char* japanese) {
  return g_language_english ? english : japanese;
}
