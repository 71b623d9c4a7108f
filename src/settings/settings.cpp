#include "settings/settings.h"

std::string g_program_dir;
