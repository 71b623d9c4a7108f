#include "app/command_handlers.h"

bool handle_view_command(WindowHandle, uint32_t, LParam, LResult*) { return false; }
void wire_view_command_hooks() {}
