#include "app/command_handlers.h"

bool handle_timer_message(WindowHandle, WParam, LParam, LResult*) { return false; }
