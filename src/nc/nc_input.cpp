#include "nc/nc_input.h"

char g_block_text[NC_BLOCK_BUFFER] = {};
int32_t g_block_length = 0;
FILE* g_nc_file = nullptr;
std::string g_nc_folder;
std::string g_nc_path;
int32_t g_nc_line = 0;
int32_t g_editor_line = 0;
int32_t g_subprogram_level = 0;
int32_t g_block_no_motion = 0;
int32_t g_check_running = 0;
int32_t g_check_char_position = 0;
char g_check_char_found = 0;
int32_t g_nc_reader_kind = -1;
int32_t g_run_paused = 0;
int32_t g_run_mode = 0;
int32_t g_pause_requested = 0;
SubprogramLevel g_subprogram_stack[NC_MAX_SUBPROGRAM_LEVEL + 1];
ProgramIndex g_program_index;
