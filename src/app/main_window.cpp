#include "app/main_window.h"

WindowHandle g_main_window = nullptr;
InstanceHandle g_instance = nullptr;
