#include "app/command_handlers.h"

bool handle_key_message(WindowHandle, uint32_t, WParam, LParam, LResult*) { return false; }
void wire_keyboard_hooks() {}
