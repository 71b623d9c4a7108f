// What the command line asked for.
#pragma once

extern int g_batch_mode;  // 1 for a command-line batch job: no boxes, nothing drawn
