#include "app/command_handlers.h"

bool handle_mouse_command(WindowHandle, uint32_t, LParam, LResult*) { return false; }
bool handle_mouse_message(WindowHandle, uint32_t, WParam, LParam, LResult*) { return false; }
void wire_mouse_hooks() {}
