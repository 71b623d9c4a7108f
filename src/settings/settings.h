// The INI settings record and the program's folders.
#pragma once

#include <string>

// The program's folder, ending in a separator.
extern std::string g_program_dir;
