#include "app/edit_commands.h"

LResult start_simulator_plugin_run(WindowHandle, int32_t) { return 0; }
