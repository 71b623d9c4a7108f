/*
 * Gives the shared globals their values until start-up code sets them.
 */
#include "platform/program_state.h"

int g_batch_mode = 0;
int g_language_english = 0;
WindowHandle g_main_window = nullptr;
int32_t g_os_code = 0;
int32_t g_os_build = 0;
std::string g_os_name;
int32_t g_os_bits = 0;
int32_t g_cpu_count = 1;
