#include "app/command_line.h"

CommandLineRequest g_command_line;
int g_batch_mode = 0;
int32_t g_batch_run_mode = -1;
int32_t g_quit_after_batch_run = 0;
int32_t g_startup_pending = 0;
std::string g_work_load_path;
std::string g_work_save_path;
