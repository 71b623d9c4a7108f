/*
 * Defines two shared globals: a file handle, initially null, and a zeroed flag.
 */
#include "ncout/alarm_list.h"

FILE* g_alarm_list_file = nullptr;
int32_t g_over_offset_flag = 0;
