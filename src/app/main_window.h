// The one top-level window of the program and the module instance.
#pragma once

#include "platform/handles.h"

extern WindowHandle g_main_window;  // owner of every box and dialog; null before creation
extern InstanceHandle g_instance;
