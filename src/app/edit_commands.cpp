#include "app/command_handlers.h"

bool handle_work_edit_command(WindowHandle, uint32_t, LParam, LResult*) { return false; }
void wire_work_edit_hooks() {}
