// Plug-in modules: loading from the program's plug-in folder, the entry
// tables of the eight families, initialisation, FREE and unloading.
// Callers cast an entry to its type from plugins/voxmil_plugin.h and call it
// only when it is not null.
#pragma once

#include <cstdint>
#include <string>

#include "platform/menu.h"
#include "platform/modules.h"
#include "plugins/voxmil_plugin.h"

using PluginEntry = void (*)();
using PluginModule = void*;  // null: absent or refused

constexpr int PLUGIN_SLOTS = 3;

struct ReaderPlugins {
  int count = 0;
  PluginModule modules[PLUGIN_SLOTS] = {};
  PluginEntry suffix[PLUGIN_SLOTS] = {}, init[PLUGIN_SLOTS] = {}, kind[PLUGIN_SLOTS] = {},
              pathcolor[PLUGIN_SLOTS] = {}, totalblock[PLUGIN_SLOTS] = {}, open[PLUGIN_SLOTS] = {},
              tool[PLUGIN_SLOTS] = {}, toollen[PLUGIN_SLOTS] = {}, arbor[PLUGIN_SLOTS] = {},
              startpoint[PLUGIN_SLOTS] = {}, path[PLUGIN_SLOTS] = {}, close[PLUGIN_SLOTS] = {},
              free[PLUGIN_SLOTS] = {};
  char kind_names[PLUGIN_SLOTS][VX_KIND_NAME_SIZE] = {};
  char suffixes[PLUGIN_SLOTS][VX_SUFFIX_SIZE] = {};
  int path_colour_counts[PLUGIN_SLOTS] = {};
  vx_colour path_colours[PLUGIN_SLOTS][VX_PATH_COLOURS] = {};
};

struct SimPlugins {
  int count = 0;
  PluginModule modules[PLUGIN_SLOTS] = {};
  PluginEntry init[PLUGIN_SLOTS] = {}, menuitem[PLUGIN_SLOTS] = {}, parameter[PLUGIN_SLOTS] = {},
              pathtype[PLUGIN_SLOTS] = {}, getwork[PLUGIN_SLOTS] = {}, start[PLUGIN_SLOTS] = {},
              gettool[PLUGIN_SLOTS] = {}, gettoollen[PLUGIN_SLOTS] = {}, getarbor[PLUGIN_SLOTS] = {},
              cutwork[PLUGIN_SLOTS] = {}, end[PLUGIN_SLOTS] = {}, free[PLUGIN_SLOTS] = {};
  char menu_texts[PLUGIN_SLOTS][VX_MENU_TEXT_SIZE] = {};
  std::string menu_items[PLUGIN_SLOTS];  // the item text handed to the menu
};

struct LoadPlugins {
  int count = 0;
  PluginModule modules[PLUGIN_SLOTS] = {};
  PluginEntry suffix[PLUGIN_SLOTS] = {}, init[PLUGIN_SLOTS] = {}, kind[PLUGIN_SLOTS] = {},
              parameter[PLUGIN_SLOTS] = {}, startpoint[PLUGIN_SLOTS] = {}, getworksize[PLUGIN_SLOTS] = {},
              loadwork[PLUGIN_SLOTS] = {}, free[PLUGIN_SLOTS] = {};
  char kind_names[PLUGIN_SLOTS][VX_KIND_NAME_SIZE] = {};
  char suffixes[PLUGIN_SLOTS][VX_SUFFIX_SIZE] = {};
};

struct ModPlugins {
  int count = 0;
  PluginModule modules[PLUGIN_SLOTS] = {};
  PluginEntry init[PLUGIN_SLOTS] = {}, menuitem[PLUGIN_SLOTS] = {}, parameter[PLUGIN_SLOTS] = {},
              getbasicmodel[PLUGIN_SLOTS] = {}, modwork[PLUGIN_SLOTS] = {}, free[PLUGIN_SLOTS] = {};
  char menu_texts[PLUGIN_SLOTS][VX_MENU_TEXT_SIZE] = {};
  std::string menu_items[PLUGIN_SLOTS];
  int slot_of_candidate[4] = {};  // slot + 1 of the module from each name tried, 0 none
};

struct SavePlugins {
  int count = 0;
  PluginModule modules[PLUGIN_SLOTS] = {};
  PluginEntry suffix[PLUGIN_SLOTS] = {}, init[PLUGIN_SLOTS] = {}, kind[PLUGIN_SLOTS] = {},
              parameter[PLUGIN_SLOTS] = {}, getbasicmodel[PLUGIN_SLOTS] = {}, getsavelevel[PLUGIN_SLOTS] = {},
              savework[PLUGIN_SLOTS] = {}, free[PLUGIN_SLOTS] = {};
  char kind_names[PLUGIN_SLOTS][VX_KIND_NAME_SIZE] = {};
  char suffixes[PLUGIN_SLOTS][VX_SUFFIX_SIZE] = {};
};

struct NccomPlugin {
  PluginModule module = nullptr;
  PluginEntry init = nullptr, tool = nullptr, toolf = nullptr, toollen = nullptr, toollenf = nullptr,
              arbor = nullptr, arborf = nullptr, free = nullptr;
};

struct EditorPlugin {
  PluginModule module = nullptr;
  PluginEntry execprogram = nullptr, execoption = nullptr, findwindow = nullptr, top = nullptr, down = nullptr,
              down2 = nullptr, jump = nullptr, jump2 = nullptr, exit = nullptr;
};

struct SyncPlugin {
  PluginModule module = nullptr;
  PluginEntry init = nullptr, getname = nullptr, get = nullptr, put = nullptr, free = nullptr;
  int result = 1;  // written by GETNAME; 0 switches the GET and PUT cells off
};

extern ReaderPlugins g_reader_plugins;
extern SimPlugins g_sim_plugins;
extern LoadPlugins g_load_plugins;
extern ModPlugins g_mod_plugins;
extern SavePlugins g_save_plugins;
extern NccomPlugin g_nccom_plugin;
extern EditorPlugin g_editor_plugin;
extern SyncPlugin g_sync_plugin;

// The folder modules are loaded from: "plugins" in the program's folder
// (the executable's), unless set here. Only the loader's own tests set it, to
// try the families in a private folder; the program never does.
extern std::string g_plugin_dir;

// Menu ids of the inserted items.
enum : uint32_t { CMD_PLUGIN_MOD_FIRST = 32911, CMD_NCCOM_TOGGLE = 32931, CMD_PLUGIN_SIM_FIRST = 32941 };

void load_plugin_modules();
void init_plugin_modules(WindowHandle window, MenuHandle menu_bar, int english);
void free_plugin_modules();
void unload_plugin_modules();
// Unloads the editor module, clears its record and reads [ExecEditor]
// EXEC_OPTION again from the INI file (default "%1").
void reset_editor_plugin();


int matches_plugin_extension(PluginModule module, const char* name, const char* suffix_list);

// Why a module file was not loaded (the loader's tests).
using PluginFileCheck = ModuleFileCheck;
// Loads `name` + ".so" from the plug-in folder after the checks of
// platform/modules.h; null on refusal with the reason in `why`.
PluginModule open_plugin_module(const char* name, PluginFileCheck* why);

// Clears every record (modules are not unloaded: call unload first).
void reset_plugins();
