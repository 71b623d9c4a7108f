#include "app/command_handlers.h"

bool handle_nc_table_command(WindowHandle, uint32_t, LParam, LResult*) { return false; }
bool handle_drop_files(WindowHandle, WParam, LResult*) { return false; }
void wire_nc_command_hooks() {}
