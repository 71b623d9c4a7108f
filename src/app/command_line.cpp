#include "app/command_line.h"

int g_batch_mode = 0;
