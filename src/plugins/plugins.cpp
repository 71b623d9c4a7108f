/*
 * Loads optional plug-in modules from one folder, resolves their exports by name into global
 * tables, and tears them down again. Five families share the slotted loader, while three plug-ins
 * have a single module each. The calls depend on their order: load_plugin_modules resolves entries
 * and reads suffixes, init_plugin_modules runs INIT and adds menu items, free_plugin_modules calls
 * FREE while the code is still loaded, and unload_plugin_modules closes the modules and resets the
 * tables. A slot refused at INIT keeps its index with a null module, so later loops test the
 * module as well as the count.
 */
#include "plugins/plugins.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/program_state.h"
#include "platform/profile.h"
#include "settings/settings.h"

// The slotted tables hold parallel arrays: index s means the same module in each array of one
// table.
ReaderPlugins g_reader_plugins;
SimPlugins g_sim_plugins;
LoadPlugins g_load_plugins;
ModPlugins g_mod_plugins;
SavePlugins g_save_plugins;
NccomPlugin g_nccom_plugin;
EditorPlugin g_editor_plugin;
SyncPlugin g_sync_plugin;
// When not empty, this replaces the default plug-in folder for each module opened, so it has to be
// set before load_plugin_modules runs.
std::string g_plugin_dir;

namespace {

// An entry name and where its address goes.
struct EntrySlot {
  // The name without the family prefix or a leading underscore; fill_entries adds both.
  const char* name;
  // Points into a global table, so filling or clearing a list changes the table itself.
  PluginEntry* target;
};

// A slotted family: its prefix, the names tried, the key entry, the
// required entries and, per slot, where every entry goes.
struct SlotFamily {
  const char* prefix;
  const char* names[4];
  // The export that decides whether the module belongs to the family and which name form it uses.
  const char* key;
  std::vector<const char*> required;
  int* count;
  PluginModule* modules;
  std::vector<EntrySlot> (*entries)(int slot);
  // Indexed by position in `names`, not by slot. It stores slot + 1, so a recorded candidate is
  // never 0.
  int* slot_of_candidate;  // work modifier only
};

// Builds the list afresh for one slot. The slot must be a valid index into the table's arrays,
// since the addresses are taken without a check. The same list serves loading, clearing and
// refusing.
std::vector<EntrySlot> reader_entries(int s) {
  ReaderPlugins& r = g_reader_plugins;
  return {{"SUFFIX", &r.suffix[s]},       {"INIT", &r.init[s]},   {"KIND", &r.kind[s]},
          {"PATHCOLOR", &r.pathcolor[s]}, {"TOTALBLOCK", &r.totalblock[s]}, {"OPEN", &r.open[s]},
          {"TOOL", &r.tool[s]},           {"TOOLLEN", &r.toollen[s]}, {"ARBOR", &r.arbor[s]},
          {"STARTPOINT", &r.startpoint[s]}, {"PATH", &r.path[s]}, {"CLOSE", &r.close[s]},
          {"FREE", &r.free[s]}};
}

std::vector<EntrySlot> sim_entries(int s) {
  SimPlugins& r = g_sim_plugins;
  return {{"INIT", &r.init[s]},         {"MENUITEM", &r.menuitem[s]},     {"PARAMETER", &r.parameter[s]},
          {"PATHTYPE", &r.pathtype[s]}, {"GETWORK", &r.getwork[s]},       {"START", &r.start[s]},
          {"GETTOOL", &r.gettool[s]},   {"GETTOOLLEN", &r.gettoollen[s]}, {"GETARBOR", &r.getarbor[s]},
          {"CUTWORK", &r.cutwork[s]},   {"END", &r.end[s]},               {"FREE", &r.free[s]}};
}

std::vector<EntrySlot> load_entries(int s) {
  LoadPlugins& r = g_load_plugins;
  return {{"SUFFIX", &r.suffix[s]},         {"INIT", &r.init[s]},
          {"KIND", &r.kind[s]},             {"PARAMETER", &r.parameter[s]},
          {"STARTPOINT", &r.startpoint[s]}, {"GETWORKSIZE", &r.getworksize[s]},
          {"LOADWORK", &r.loadwork[s]},     {"FREE", &r.free[s]}};
}

std::vector<EntrySlot> mod_entries(int s) {
  ModPlugins& r = g_mod_plugins;
  return {{"INIT", &r.init[s]},         {"MENUITEM", &r.menuitem[s]},
          {"PARAMETER", &r.parameter[s]}, {"GETBASICMODEL", &r.getbasicmodel[s]},
          {"MODWORK", &r.modwork[s]},   {"FREE", &r.free[s]}};
}

std::vector<EntrySlot> save_entries(int s) {
  SavePlugins& r = g_save_plugins;
  return {{"SUFFIX", &r.suffix[s]},             {"INIT", &r.init[s]},
          {"KIND", &r.kind[s]},                 {"PARAMETER", &r.parameter[s]},
          {"GETBASICMODEL", &r.getbasicmodel[s]}, {"GETSAVELEVEL", &r.getsavelevel[s]},
          {"SAVEWORK", &r.savework[s]},         {"FREE", &r.free[s]}};
}

// The numbered file names share one prefix: vxread2 still has to export VXREADSUFFIX, not a
// numbered variant. The order of the names is the order in which slots are handed out.
std::vector<SlotFamily> slot_families() {
  return {
      {"VXREAD", {"vxread", "vxread1", "vxread2", "vxread3"}, "SUFFIX", {"KIND", "PATH"},
       &g_reader_plugins.count, g_reader_plugins.modules, reader_entries, nullptr},
      {"VXSIM", {"vxsim", "vxsim1", "vxsim2", "vxsim3"}, "MENUITEM", {"GETWORK", "CUTWORK"},
       &g_sim_plugins.count, g_sim_plugins.modules, sim_entries, nullptr},
      {"VXLOAD", {"vxload", "vxload1", "vxload2", "vxload3"}, "SUFFIX", {"KIND", "GETWORKSIZE", "LOADWORK"},
       &g_load_plugins.count, g_load_plugins.modules, load_entries, nullptr},
      {"VXMOD", {"vxmod", "vxmod1", "vxmod2", "vxmod3"}, "MENUITEM", {"MODWORK"},
       &g_mod_plugins.count, g_mod_plugins.modules, mod_entries, g_mod_plugins.slot_of_candidate},
      {"VXSAVE", {"vxsave", "vxsave1", "vxsave2", "vxsave3"}, "SUFFIX", {"KIND", "SAVEWORK"},
       &g_save_plugins.count, g_save_plugins.modules, save_entries, nullptr},
  };
}

// The result is a generic function pointer; callers cast it back to the entry's real signature
// before calling.
PluginEntry lookup(PluginModule module, const std::string& name) {
  return reinterpret_cast<PluginEntry>(module_entry(module, name.c_str()));
}

// The export form of a module: "" when the key entry is exported plainly,
// "_" when only with the underscore, null when neither.
const char* export_form(PluginModule module, const char* prefix, std::initializer_list<const char*> keys) {
  // All keys are tried plainly before any underscore form, so with TOOL and TOOLF a plain
  // VXNCCOMTOOLF wins over _VXNCCOMTOOL. The form found here is then used for every entry of the
  // module.
  for (const char* key : keys)
    if (lookup(module, std::string(prefix) + key)) return "";
  for (const char* key : keys)
    if (lookup(module, std::string("_") + prefix + key)) return "_";
  // Null is the only failure value. The empty string is a valid form, so callers compare with
  // nullptr and not with emptiness.
  return nullptr;
}

// An entry the module does not export is stored as null, which is why optional entries are tested
// before each call.
void fill_entries(PluginModule module, const char* form, const char* prefix, const std::vector<EntrySlot>& entries) {
  for (const EntrySlot& e : entries) *e.target = lookup(module, std::string(form) + prefix + e.name);
}

void clear_entries(const std::vector<EntrySlot>& entries) {
  for (const EntrySlot& e : entries) *e.target = nullptr;
}

// An unknown name gives null just like an unresolved entry, so a misspelt name in a `required`
// list would reject every module of that family.
PluginEntry entry_named(const std::vector<EntrySlot>& entries, const char* name) {
  for (const EntrySlot& e : entries)
    if (std::strcmp(e.name, name) == 0) return *e.target;
  return nullptr;
}

// Takes the handle by reference so that the caller's variable, often a table slot, is cleared with
// the close. Later checks for a loaded module rely on that null.
void unload_module(PluginModule& module) {
  close_module(module);
  module = nullptr;
}

// Known before the settings are read: the program's folder comes from the
// system, not from the INI.
std::string plugin_folder() {
  if (!g_plugin_dir.empty()) return g_plugin_dir;
  std::string program = program_folder();
  // The parts are joined without a separator, so program_folder() has to end in a slash.
  return program.empty() ? std::string() : program + "plugins";
}

void call_init(PluginEntry init, int& ok) {
  // Preset for each module, so a refusal does not carry over to the next one. A module without
  // INIT, or one that leaves the flag alone, counts as accepted; only 0 refuses.
  ok = 1;
  if (init) reinterpret_cast<vx_init_fn>(init)(&ok);
}

// Keeps a text a module wrote inside its buffer.
void terminate(char* buffer, size_t size) { buffer[size - 1] = 0; }

// Candidate index and slot advance separately, which keeps the used slots contiguous. If vxread is
// absent but vxread1 and vxread2 load, they take slots 0 and 1. Once PLUGIN_SLOTS slots are
// filled, the remaining names are not opened.
void load_slot_family(const SlotFamily& f) {
  int slot = 0;
  for (int i = 0; i < 4 && slot < PLUGIN_SLOTS; ++i) {
    PluginModule h = open_plugin_module(f.names[i], nullptr);
    if (!h) continue;
    const char* form = export_form(h, f.prefix, {f.key});
    std::vector<EntrySlot> entries = f.entries(slot);
    bool usable = form != nullptr;
    if (usable) {
      // The table is filled before the check because entry_named reads the resolved addresses back
      // through the same targets.
      fill_entries(h, form, f.prefix, entries);
      for (const char* req : f.required)
        if (!entry_named(entries, req)) usable = false;
    }
    if (!usable) {
      // The slot number is not advanced, so the next candidate reuses it; clearing removes
      // addresses that would point into the module closed next.
      clear_entries(entries);
      unload_module(h);
      continue;
    }
    f.modules[slot] = h;
    // If only vxmod2 loads, candidate 2 records 1, meaning slot 0.
    if (f.slot_of_candidate) f.slot_of_candidate[i] = slot + 1;
    // The count is written only after a success, so a family without usable modules keeps the
    // count it had before.
    ++slot;
    *f.count = slot;
  }
}

std::vector<EntrySlot> nccom_entries() {
  NccomPlugin& p = g_nccom_plugin;
  return {{"INIT", &p.init},   {"TOOL", &p.tool},   {"TOOLF", &p.toolf}, {"TOOLLEN", &p.toollen},
          {"TOOLLENF", &p.toollenf}, {"ARBOR", &p.arbor}, {"ARBORF", &p.arborf}, {"FREE", &p.free}};
}

// The editor module has no INIT or FREE entry, so init_plugin_modules and free_plugin_modules
// leave it alone.
std::vector<EntrySlot> editor_entries() {
  EditorPlugin& p = g_editor_plugin;
  return {{"EXECPROGRAM", &p.execprogram}, {"EXECOPTION", &p.execoption}, {"FINDWINDOW", &p.findwindow},
          {"TOP", &p.top}, {"DOWN", &p.down}, {"DOWN2", &p.down2}, {"JUMP", &p.jump}, {"JUMP2", &p.jump2},
          {"EXIT", &p.exit}};
}

std::vector<EntrySlot> sync_entries() {
  SyncPlugin& p = g_sync_plugin;
  return {{"INIT", &p.init}, {"GETNAME", &p.getname}, {"GET", &p.get}, {"PUT", &p.put}, {"FREE", &p.free}};
}

// One key out of `keys` is enough and there is no list of required entries: a vxsync that exports
// only GET is accepted with `put` left null. Callers therefore test each entry, not just the
// module.
void load_single(const char* name, const char* prefix, std::initializer_list<const char*> keys,
                 PluginModule& module, const std::vector<EntrySlot>& entries) {
  PluginModule h = open_plugin_module(name, nullptr);
  const char* form = h ? export_form(h, prefix, keys) : nullptr;
  // A module that did not open and one that exports none of the keys end the same way, with a null
  // handle and null entries.
  if (!form) {
    unload_module(h);
    module = nullptr;
    clear_entries(entries);
    return;
  }
  module = h;
  fill_entries(h, form, prefix, entries);
}

// Refused at INIT: unloaded, and nothing of it can be called any more.
void refuse_slot(PluginModule& module, const std::vector<EntrySlot>& entries) {
  unload_module(module);
  clear_entries(entries);
}

void insert_plugin_item(MenuHandle menu_bar, int menu_position, uint32_t item_position, uint32_t flags,
                        uint32_t id, const std::string& text) {
  // Without a sub-menu at that position the item is silently left out; the module itself stays
  // loaded.
  MenuHandle sub = get_sub_menu(menu_bar, menu_position);
  if (sub) insert_menu(sub, item_position, MF_BYPOSITION | MF_STRING | flags, id, text.c_str());
}

}  // namespace

PluginModule open_plugin_module(const char* name, PluginFileCheck* why) {
  PluginFileCheck local = MODULE_FILE_MISSING;
  // Binds to the caller's variable or to a local one, so the checks below can read the reason even
  // when the caller passed null.
  PluginFileCheck& reason = why ? *why : local;
  reason = MODULE_FILE_MISSING;
  // Only bare names are accepted, since a slash could lead out of the plug-in folder. The
  // extension is added below, so "vxsim" becomes vxsim.so.
  if (!name || !*name || std::strchr(name, '/')) return nullptr;
  const std::string folder = plugin_folder();
  const std::string file = std::string(name) + ".so";
  std::string detail;
  PluginModule module = open_module_checked(folder, file, &reason, &detail);
  // A module that is there but could be changed by others is refused; say
  // so, or the user has no way to learn why it is not offered.
  const std::string path = folder + "/" + file;
  // The folder complaint is printed only when the wanted file exists; otherwise each optional
  // plug-in that is simply not installed would produce a message.
  if (reason == MODULE_FILE_UNSAFE_FOLDER && file_exists(path.c_str()))
    std::fprintf(stderr,
                 "voxmil: plug-in %s not loaded: the folder %s is writable by others or not owned by you or root\n",
                 path.c_str(), detail.c_str());
  if (reason == MODULE_FILE_UNSAFE_FILE)
    std::fprintf(stderr,
                 "voxmil: plug-in %s not loaded: it is writable by others, not owned by you or root, "
                 "or not a plain file\n",
                 path.c_str());
  return module;
}

// Opens the modules first, then asks them for suffixes and path colours. Those calls come before
// INIT, so SUFFIX and PATHCOLOR must work in a module that has not been initialised.
void load_plugin_modules() {
  for (const SlotFamily& f : slot_families()) load_slot_family(f);
  load_single("vxnccom", "VXNCCOM", {"TOOL", "TOOLF"}, g_nccom_plugin.module, nccom_entries());
  load_single("vxeditor", "VXEDITOR", {"FINDWINDOW"}, g_editor_plugin.module, editor_entries());
  load_single("vxsync", "VXSYNC", {"GET", "PUT"}, g_sync_plugin.module, sync_entries());

  ReaderPlugins& r = g_reader_plugins;
  for (int s = 0; s < r.count; ++s) {
    if (!r.modules[s]) continue;
    if (r.suffix[s]) reinterpret_cast<vx_suffix_fn>(r.suffix[s])(r.suffixes[s]);
    // SUFFIX receives no buffer size. Zeroing the last byte makes later string reads stop inside
    // the array.
    terminate(r.suffixes[s], VX_SUFFIX_SIZE);
    if (r.pathcolor[s]) {
      reinterpret_cast<vx_read_path_colour_fn>(r.pathcolor[s])(&r.path_colour_counts[s], r.path_colours[s]);
      // The module reports its own count, so it is forced into 0 to VX_PATH_COLOURS before other
      // code uses it as a loop limit; -1 becomes 0.
      if (r.path_colour_counts[s] < 0) r.path_colour_counts[s] = 0;
      if (r.path_colour_counts[s] > VX_PATH_COLOURS) r.path_colour_counts[s] = VX_PATH_COLOURS;
    }
  }
  for (int s = 0; s < g_load_plugins.count; ++s) {
    if (g_load_plugins.modules[s] && g_load_plugins.suffix[s])
      reinterpret_cast<vx_suffix_fn>(g_load_plugins.suffix[s])(g_load_plugins.suffixes[s]);
    terminate(g_load_plugins.suffixes[s], VX_SUFFIX_SIZE);
  }
  for (int s = 0; s < g_save_plugins.count; ++s) {
    if (g_save_plugins.modules[s] && g_save_plugins.suffix[s])
      reinterpret_cast<vx_suffix_fn>(g_save_plugins.suffix[s])(g_save_plugins.suffixes[s]);
    terminate(g_save_plugins.suffixes[s], VX_SUFFIX_SIZE);
  }
}

// Needs the tables filled by load_plugin_modules and a menu bar that already exists. In each
// slotted family INIT runs first, and only an accepted module is asked for its name or menu text.
void init_plugin_modules(WindowHandle window, MenuHandle menu_bar, int english) {
  set_focus(window);
  // KIND and MENUITEM take the language by pointer; handing them a copy keeps `english` unchanged
  // for the menu texts below.
  int flag = english;
  int ok = 1;

  ReaderPlugins& rd = g_reader_plugins;
  for (int s = 0; s < rd.count; ++s) {
    if (!rd.modules[s]) continue;
    call_init(rd.init[s], ok);
    if (!ok) {
      // The entry list is rebuilt for this slot so that the refusal clears exactly the addresses
      // loaded into it.
      refuse_slot(rd.modules[s], reader_entries(s));
      continue;
    }
    if (rd.kind[s]) reinterpret_cast<vx_kind_fn>(rd.kind[s])(&flag, rd.kind_names[s]);
    terminate(rd.kind_names[s], VX_KIND_NAME_SIZE);
  }

  SimPlugins& sm = g_sim_plugins;
  for (int s = 0; s < sm.count; ++s) {
    if (!sm.modules[s]) continue;
    call_init(sm.init[s], ok);
    if (!ok) {
      refuse_slot(sm.modules[s], sim_entries(s));
      continue;
    }
    if (sm.menuitem[s]) reinterpret_cast<vx_menu_item_fn>(sm.menuitem[s])(&flag, sm.menu_texts[s]);
    terminate(sm.menu_texts[s], VX_MENU_TEXT_SIZE);
    std::string text = sm.menu_texts[s];
    // Only the first two simulation slots get a shortcut hint, so a text "Cut" in slot 1 is shown
    // as "Cut or F9" in English.
    if (s == 0) text += english ? " or F8" : " or F8キー";
    if (s == 1) text += english ? " or F9" : " or F9キー";
    sm.menu_items[s] = text;
    // Position and command id both follow the slot: slot 1 goes to position 7 with
    // CMD_PLUGIN_SIM_FIRST + 1. Subtracting the base from the id gives the slot even if an earlier
    // one was refused.
    insert_plugin_item(menu_bar, 2, static_cast<uint32_t>(6 + s), MF_GRAYED,
                       CMD_PLUGIN_SIM_FIRST + static_cast<uint32_t>(s), text);
  }

  LoadPlugins& ld = g_load_plugins;
  for (int s = 0; s < ld.count; ++s) {
    if (!ld.modules[s]) continue;
    call_init(ld.init[s], ok);
    if (!ok) {
      refuse_slot(ld.modules[s], load_entries(s));
      continue;
    }
    if (ld.kind[s]) reinterpret_cast<vx_kind_fn>(ld.kind[s])(&flag, ld.kind_names[s]);
    terminate(ld.kind_names[s], VX_KIND_NAME_SIZE);
  }

  ModPlugins& md = g_mod_plugins;
  for (int s = 0; s < md.count; ++s) {
    if (!md.modules[s]) continue;
    call_init(md.init[s], ok);
    if (!ok) {
      refuse_slot(md.modules[s], mod_entries(s));
      continue;
    }
    if (md.menuitem[s]) reinterpret_cast<vx_menu_item_fn>(md.menuitem[s])(&flag, md.menu_texts[s]);
    terminate(md.menu_texts[s], VX_MENU_TEXT_SIZE);
    md.menu_items[s] = md.menu_texts[s];
    // Same scheme as the simulation items, but in sub-menu 1 from position 13 and without a key
    // hint.
    insert_plugin_item(menu_bar, 1, static_cast<uint32_t>(13 + s), MF_GRAYED,
                       CMD_PLUGIN_MOD_FIRST + static_cast<uint32_t>(s), md.menu_items[s]);
  }

  SavePlugins& sv = g_save_plugins;
  for (int s = 0; s < sv.count; ++s) {
    if (!sv.modules[s]) continue;
    call_init(sv.init[s], ok);
    if (!ok) {
      refuse_slot(sv.modules[s], save_entries(s));
      continue;
    }
    if (sv.kind[s]) reinterpret_cast<vx_kind_fn>(sv.kind[s])(&flag, sv.kind_names[s]);
    terminate(sv.kind_names[s], VX_KIND_NAME_SIZE);
  }

  if (g_nccom_plugin.module) {
    call_init(g_nccom_plugin.init, ok);
    if (!ok) {
      refuse_slot(g_nccom_plugin.module, nccom_entries());
    } else {
      // Inserted at position 0, ahead of what the sub-menu already holds, and enabled at once,
      // unlike the grayed simulation and modifier items.
      insert_plugin_item(menu_bar, 3, 0, MF_ENABLED, CMD_NCCOM_TOGGLE,
                         g_language_english ? "Disable vxnccom.dll(&N)" : "vxnccom.dllの無効化(&N)");
    }
  }
  if (g_sync_plugin.module) {
    call_init(g_sync_plugin.init, ok);
    if (!ok) refuse_slot(g_sync_plugin.module, sync_entries());
  }
}

// Must run before unload_plugin_modules, which closes the code that FREE lives in. The handles and
// entries are left in place here.
void free_plugin_modules() {
  auto call_free = [](PluginModule module, PluginEntry entry) {
    // The module test skips slots refused at INIT; the entry test allows for modules that export
    // no FREE.
    if (module && entry) reinterpret_cast<vx_free_fn>(entry)();
  };
  for (int s = 0; s < g_reader_plugins.count; ++s) call_free(g_reader_plugins.modules[s], g_reader_plugins.free[s]);
  for (int s = 0; s < g_sim_plugins.count; ++s) call_free(g_sim_plugins.modules[s], g_sim_plugins.free[s]);
  for (int s = 0; s < g_load_plugins.count; ++s) call_free(g_load_plugins.modules[s], g_load_plugins.free[s]);
  for (int s = 0; s < g_mod_plugins.count; ++s) call_free(g_mod_plugins.modules[s], g_mod_plugins.free[s]);
  for (int s = 0; s < g_save_plugins.count; ++s) call_free(g_save_plugins.modules[s], g_save_plugins.free[s]);
  call_free(g_nccom_plugin.module, g_nccom_plugin.free);
  call_free(g_sync_plugin.module, g_sync_plugin.free);
}

void unload_plugin_modules() {
  // Runs over the whole handle array instead of the count. The handles must be closed before the
  // reset at the end, because reset_plugins drops them without closing.
  for (int s = 0; s < PLUGIN_SLOTS; ++s) unload_module(g_reader_plugins.modules[s]);
  for (int s = 0; s < PLUGIN_SLOTS; ++s) unload_module(g_sim_plugins.modules[s]);
  for (int s = 0; s < PLUGIN_SLOTS; ++s) unload_module(g_load_plugins.modules[s]);
  for (int s = 0; s < PLUGIN_SLOTS; ++s) unload_module(g_mod_plugins.modules[s]);
  for (int s = 0; s < PLUGIN_SLOTS; ++s) unload_module(g_save_plugins.modules[s]);
  unload_module(g_nccom_plugin.module);
  unload_module(g_editor_plugin.module);
  unload_module(g_sync_plugin.module);
  // Nothing may call into an unloaded module.
  reset_plugins();
}

// Drops the editor module with all its entries, then takes the editor's command option from the
// INI again, with "%1" as the default when none is stored.
void reset_editor_plugin() {
  unload_module(g_editor_plugin.module);
  g_editor_plugin = EditorPlugin{};
  std::string option;
  get_private_profile_string("ExecEditor", "EXEC_OPTION", "%1", option, g_ini_path.c_str());
  // Keeps at most 255 bytes; a 300-byte option loses its last 45.
  if (option.size() > 255) option.resize(255);
  g_settings.exec_editor.exec_option = option;
}

// Returns 1 at the first ending in the semicolon-separated list that the name ends with, ignoring
// case. A null module or name gives 0, so a refused slot matches nothing.
int matches_plugin_extension(PluginModule module, const char* name, const char* suffix_list) {
  if (!module || !name) return 0;
  std::string list = suffix_list ? suffix_list : "";
  size_t name_len = std::strlen(name);
  size_t start = 0;
  for (;;) {
    // For "nc;tap" the first pass takes "nc" and moves `start` to 3; the second finds no further
    // semicolon and takes "tap" as the last ending.
    size_t end = list.find(';', start);
    std::string ending = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The length test comes first so that the pointer cannot fall before the name. "PART.TAP" has
    // 8 characters, so "tap" is compared from offset 5. An empty ending compares nothing and
    // matches any name.
    if (ending.size() <= name_len && strncasecmp(name + name_len - ending.size(), ending.c_str(), ending.size()) == 0)
      return 1;
    if (end == std::string::npos) return 0;
    start = end + 1;
  }
}

// Assigns fresh tables in place and closes nothing, so any open module has to be unloaded
// beforehand or its handle is lost.
void reset_plugins() {
  g_reader_plugins = ReaderPlugins{};
  g_sim_plugins = SimPlugins{};
  g_load_plugins = LoadPlugins{};
  g_mod_plugins = ModPlugins{};
  g_save_plugins = SavePlugins{};
  g_nccom_plugin = NccomPlugin{};
  g_editor_plugin = EditorPlugin{};
  g_sync_plugin = SyncPlugin{};
}
