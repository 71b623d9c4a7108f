#include "nc/nc_modal.h"

NcModalState g_nc_modal;
int32_t g_rotation_state = 0;
int32_t g_spindle_dir = 0;
int32_t g_spindle_speed = 0;
int32_t g_pending_tool = 0;
int32_t g_block_m_code = -1;
int32_t g_check_run_mode = 0;
uint8_t g_code_used_g[200] = {};
uint8_t g_code_used_m[200] = {};
