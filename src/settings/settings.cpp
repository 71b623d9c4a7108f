/*
 * Defines the shared instances of the folder paths, settings record, command-line values and
 * hooks, with their start values.
 */
#include "settings/settings.h"

#include "settings/settings_hooks.h"

std::string g_current_dir;
std::string g_ini_file_name = "voxmil.ini";
std::string g_ini_path;
std::string g_program_dir;
std::string g_help_index_path;

Settings g_settings;
SettingsCommandLine g_settings_command_line;
SettingsHooks g_settings_hooks;
