#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/message_file.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "plugins/plugins.h"

namespace fs = std::filesystem;

namespace {

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_window_system();
    reset_plugins();
    char tmpl[] = "/tmp/voxmil-plugins-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_plugin_dir = dir_;
    g_language_english = 1;
  }
  void TearDown() override {
    unload_plugin_modules();
    reset_plugins();
    g_plugin_dir.clear();
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
    reset_window_system();
  }
  // Places fixture `fixture` as module `name` with `mode`.
  std::string place(const char* fixture, const char* name, mode_t mode = 0755) {
    std::string to = dir_ + "/" + name + ".so";
    fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/" + fixture + ".so", to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), mode);
    return to;
  }
  static int module_counter(PluginModule module, const char* name) {
    auto fn = reinterpret_cast<int (*)()>(dlsym(module, name));
    return fn ? fn() : -1;
  }
  // A menu bar with four popups of 15 items each, as the shell's bar has.
  static MenuHandle menu_bar() {
    MenuHandle bar = create_menu();
    for (int m = 0; m < 4; ++m) {
      MenuHandle sub = create_popup_menu();
      for (int i = 0; i < 15; ++i) append_menu(sub, MF_STRING, 100 * (m + 1) + i, "item");
      append_menu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(sub), "menu");
    }
    return bar;
  }
  std::string dir_;
};

TEST_F(PluginTest, NoModulesLeavesEveryFamilyEmpty) {
  load_plugin_modules();
  MenuHandle bar = menu_bar();
  init_plugin_modules(nullptr, bar, 1);
  EXPECT_EQ(g_reader_plugins.count + g_sim_plugins.count + g_load_plugins.count + g_mod_plugins.count +
                g_save_plugins.count,
            0);
  EXPECT_EQ(g_nccom_plugin.module, nullptr);
  EXPECT_EQ(g_editor_plugin.module, nullptr);
  EXPECT_EQ(g_sync_plugin.module, nullptr);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(get_menu_item_count(get_sub_menu(bar, m)), 15);
  destroy_menu(bar);
}

TEST_F(PluginTest, ReaderEntriesSuffixesAndColours) {
  place("reader_plain", "vxread");
  place("reader_underscore", "vxread1");
  load_plugin_modules();
  ASSERT_EQ(g_reader_plugins.count, 2);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_NE(g_reader_plugins.modules[s], nullptr);
    EXPECT_NE(g_reader_plugins.path[s], nullptr);
    EXPECT_NE(g_reader_plugins.totalblock[s], nullptr);
    EXPECT_EQ(g_reader_plugins.open[s], nullptr);  // not exported: optional
    EXPECT_STREQ(g_reader_plugins.suffixes[s], ".abc;.DEF");
    EXPECT_EQ(g_reader_plugins.path_colour_counts[s], 10);  // the module said 12
    EXPECT_EQ(g_reader_plugins.path_colours[s][1], 0x00FF00u);
  }
  init_plugin_modules(nullptr, nullptr, 1);
  EXPECT_STREQ(g_reader_plugins.kind_names[0], "Reader file");
  free_plugin_modules();
  EXPECT_EQ(module_counter(g_reader_plugins.modules[0], "fixture_free_calls"), 1);
  EXPECT_EQ(module_counter(g_reader_plugins.modules[1], "fixture_free_calls"), 1);
}

// Modules that cannot fill a slot are passed over: the next name takes it.
TEST_F(PluginTest, ModulesWithoutTheirEntriesArePassedOver) {
  place("reader_mixed", "vxread");    // key plain, the rest only with "_": no KIND, no PATH
  place("reader_no_path", "vxread1");
  place("loader_plain", "vxread2");   // no reader key entry at all
  place("reader_plain", "vxread3");
  load_plugin_modules();
  ASSERT_EQ(g_reader_plugins.count, 1);
  EXPECT_NE(g_reader_plugins.modules[0], nullptr);
  EXPECT_NE(g_reader_plugins.path[0], nullptr);
  EXPECT_EQ(g_reader_plugins.modules[1], nullptr);
  EXPECT_EQ(g_reader_plugins.path[1], nullptr);
  // Passed-over modules are not left loaded.
  EXPECT_EQ(dlopen((dir_ + "/vxread.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(dlopen((dir_ + "/vxread1.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PluginTest, KeyEntryPlainOthersUnderscoreGivesNullOthers) {
  place("mod_mixed", "vxmod");
  load_plugin_modules();
  ASSERT_EQ(g_mod_plugins.count, 1);
  EXPECT_NE(g_mod_plugins.modwork[0], nullptr);
  EXPECT_EQ(g_mod_plugins.init[0], nullptr);
  EXPECT_EQ(g_mod_plugins.free[0], nullptr);
  init_plugin_modules(nullptr, nullptr, 1);  // a missing INIT counts as accepted
  EXPECT_NE(g_mod_plugins.modules[0], nullptr);
}

TEST_F(PluginTest, FourLoadersFillThreeSlotsAndTheFourthIsNotTried) {
  for (const char* name : {"vxload", "vxload1", "vxload2", "vxload3"}) place("loader_plain", name);
  load_plugin_modules();
  EXPECT_EQ(g_load_plugins.count, 3);
  EXPECT_STREQ(g_load_plugins.suffixes[2], ".ldm");
  EXPECT_NE(dlopen((dir_ + "/vxload2.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(dlopen((dir_ + "/vxload3.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  // The probe above took a reference of its own.
  dlclose(g_load_plugins.modules[2]);
}

TEST_F(PluginTest, ModifierSlotOfCandidate) {
  place("mod_plain", "vxmod2");
  load_plugin_modules();
  ASSERT_EQ(g_mod_plugins.count, 1);
  EXPECT_EQ(std::vector<int>(g_mod_plugins.slot_of_candidate, g_mod_plugins.slot_of_candidate + 4),
            (std::vector<int>{0, 0, 1, 0}));
}

TEST_F(PluginTest, RefusalAtInitKeepsTheSlotNumberAndInsertsNoItem) {
  place("mod_refuse", "vxmod");
  place("mod_plain", "vxmod1");
  load_plugin_modules();
  ASSERT_EQ(g_mod_plugins.count, 2);
  MenuHandle bar = menu_bar();
  init_plugin_modules(nullptr, bar, 1);
  EXPECT_EQ(g_mod_plugins.modules[0], nullptr);
  EXPECT_EQ(g_mod_plugins.modwork[0], nullptr);   // nothing of it can be called
  EXPECT_EQ(g_mod_plugins.menuitem[0], nullptr);
  EXPECT_NE(g_mod_plugins.modules[1], nullptr);
  EXPECT_EQ(get_menu_state(bar, CMD_PLUGIN_MOD_FIRST, MF_BYCOMMAND), 0xFFFFFFFFu);
  MenuHandle work = get_sub_menu(bar, 1);
  EXPECT_EQ(get_menu_item_id(work, 14), static_cast<int>(CMD_PLUGIN_MOD_FIRST + 1));
  EXPECT_EQ(get_menu_string(work, 14, MF_BYPOSITION), "Modify");
  EXPECT_TRUE(get_menu_state(work, 14, MF_BYPOSITION) & MF_GRAYED);
  free_plugin_modules();  // skips the refused slot
  EXPECT_EQ(module_counter(g_mod_plugins.modules[1], "fixture_free_calls"), 1);
  destroy_menu(bar);
}

TEST_F(PluginTest, SimulatorNccomEditorAndSyncMenusAndKeys) {
  place("sim_plain", "vxsim");
  place("sim_plain", "vxsim1");
  place("nccom_plain", "vxnccom");
  place("editor_underscore", "vxeditor");
  place("sync_put", "vxsync");
  load_plugin_modules();
  EXPECT_EQ(g_sim_plugins.count, 2);
  ASSERT_NE(g_nccom_plugin.module, nullptr);
  EXPECT_NE(g_nccom_plugin.toolf, nullptr);
  EXPECT_EQ(g_nccom_plugin.tool, nullptr);
  ASSERT_NE(g_editor_plugin.module, nullptr);  // only underscored names
  EXPECT_NE(g_editor_plugin.findwindow, nullptr);
  EXPECT_NE(g_editor_plugin.exit, nullptr);
  ASSERT_NE(g_sync_plugin.module, nullptr);
  EXPECT_NE(g_sync_plugin.put, nullptr);
  EXPECT_EQ(g_sync_plugin.get, nullptr);

  MenuHandle bar = menu_bar();
  init_plugin_modules(nullptr, bar, 1);
  MenuHandle machining = get_sub_menu(bar, 2);
  EXPECT_EQ(get_menu_item_id(machining, 6), static_cast<int>(CMD_PLUGIN_SIM_FIRST));
  EXPECT_EQ(get_menu_string(machining, 6, MF_BYPOSITION), "Simulate or F8");
  EXPECT_EQ(get_menu_string(machining, 7, MF_BYPOSITION), "Simulate or F9");
  MenuHandle fourth = get_sub_menu(bar, 3);
  EXPECT_EQ(get_menu_item_id(fourth, 0), static_cast<int>(CMD_NCCOM_TOGGLE));
  EXPECT_EQ(get_menu_string(fourth, 0, MF_BYPOSITION), "Disable vxnccom.dll(&N)");
  EXPECT_FALSE(get_menu_state(fourth, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_EQ(module_counter(g_sync_plugin.module, "fixture_init_calls"), 1);
  destroy_menu(bar);

  reset_editor_plugin();
  EXPECT_EQ(g_editor_plugin.module, nullptr);
  EXPECT_EQ(g_editor_plugin.findwindow, nullptr);
}

TEST_F(PluginTest, ReaderRefusedAtInitIsUnloaded) {
  place("reader_refuse", "vxread");
  load_plugin_modules();
  ASSERT_EQ(g_reader_plugins.count, 1);
  init_plugin_modules(nullptr, nullptr, 0);
  EXPECT_EQ(g_reader_plugins.modules[0], nullptr);
  EXPECT_EQ(g_reader_plugins.path[0], nullptr);
  EXPECT_EQ(dlopen((dir_ + "/vxread.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The file and folder checks: only what nobody else can change is loaded.
// The single modules refused at INIT: unloaded, nothing of them callable,
// and no menu item for them.
TEST_F(PluginTest, SingleModulesRefusedAtInitAreUnloaded) {
  const struct {
    const char* fixture;
    const char* name;
    PluginModule* module;
    PluginEntry* entry;
  } cases[] = {
      {"sync_refuse", "vxsync", &g_sync_plugin.module, &g_sync_plugin.put},
      {"nccom_refuse", "vxnccom", &g_nccom_plugin.module, &g_nccom_plugin.toolf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.fixture, c.name);
    load_plugin_modules();
    ASSERT_NE(*c.module, nullptr);
    MenuHandle bar = menu_bar();
    init_plugin_modules(nullptr, bar, 1);
    EXPECT_EQ(*c.module, nullptr);
    EXPECT_EQ(*c.entry, nullptr);
    EXPECT_EQ(get_menu_state(bar, CMD_NCCOM_TOGGLE, MF_BYCOMMAND), 0xFFFFFFFFu);
    EXPECT_EQ(dlopen((dir_ + "/" + c.name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    destroy_menu(bar);
    unload_plugin_modules();
    fs::remove(dir_ + "/" + c.name + ".so");
  }
}

TEST_F(PluginTest, UnsafeOrBrokenFilesAreRefused) {
  struct Case {
    const char* what;
    mode_t file_mode;
    mode_t dir_mode;
    bool symlink;
    bool garbage;
    PluginFileCheck expected;
  };
  const Case cases[] = {
      {"safe", 0755, 0700, false, false, MODULE_FILE_OK},
      {"read-only file", 0500, 0755, false, false, MODULE_FILE_OK},
      {"group-writable file", 0775, 0700, false, false, MODULE_FILE_UNSAFE_FILE},
      {"world-writable file", 0757, 0700, false, false, MODULE_FILE_UNSAFE_FILE},
      {"group-writable folder", 0755, 0770, false, false, MODULE_FILE_UNSAFE_FOLDER},
      {"world-writable folder", 0755, 0777, false, false, MODULE_FILE_UNSAFE_FOLDER},
      {"symbolic link", 0755, 0700, true, false, MODULE_FILE_UNSAFE_FILE},
      {"not a module", 0755, 0700, false, true, MODULE_FILE_NOT_LOADABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chmod(dir_.c_str(), 0700);
    fs::remove(dir_ + "/vxread.so");
    if (c.symlink) {
      std::string target = place("reader_plain", "real");
      fs::create_symlink(target, dir_ + "/vxread.so");
    } else if (c.garbage) {
      std::ofstream(dir_ + "/vxread.so") << "not an object file";
      chmod((dir_ + "/vxread.so").c_str(), c.file_mode);
    } else {
      place("reader_plain", "vxread", c.file_mode);
    }
    chmod(dir_.c_str(), c.dir_mode);
    PluginFileCheck why = MODULE_FILE_MISSING;
    PluginModule h = open_plugin_module("vxread", &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(h != nullptr, c.expected == MODULE_FILE_OK);
    close_module(h);
  }
  chmod(dir_.c_str(), 0700);
  PluginFileCheck why = MODULE_FILE_OK;
  EXPECT_EQ(open_plugin_module("vxsim", &why), nullptr);
  EXPECT_EQ(why, MODULE_FILE_MISSING);
  EXPECT_EQ(open_plugin_module("../vxread", &why), nullptr);
  g_plugin_dir = "relative/plugins";
  EXPECT_EQ(open_plugin_module("vxread", &why), nullptr);
  EXPECT_EQ(why, MODULE_FILE_UNSAFE_FOLDER);
}

// The folders above the module count too: whoever can rename one of them
// can put a folder of their own in its place.
TEST_F(PluginTest, FolderChainUpToTheRootIsChecked) {
  struct Case {
    const char* what;
    mode_t parent_mode;
    mode_t folder_mode;
    uid_t parent_owner;  // 0: ours (the test's user)
    bool through_link;   // the plug-in folder is a link to the real one
    PluginFileCheck expected;
  };
  const uid_t other = 4242;
  const Case cases[] = {
      {"private chain", 0755, 0755, 0, false, MODULE_FILE_OK},
      {"group-writable parent", 0775, 0755, 0, false, MODULE_FILE_UNSAFE_FOLDER},
      {"world-writable parent", 0757, 0755, 0, false, MODULE_FILE_UNSAFE_FOLDER},
      {"shared sticky parent", 01777, 0755, 0, false, MODULE_FILE_OK},
      {"shared sticky plug-in folder", 0755, 01777, 0, false, MODULE_FILE_UNSAFE_FOLDER},
      {"parent of another user", 0755, 0755, other, false, MODULE_FILE_UNSAFE_FOLDER},
      {"link to a private folder", 0755, 0755, 0, true, MODULE_FILE_OK},
      {"link into a group-writable parent", 0775, 0755, 0, true, MODULE_FILE_UNSAFE_FOLDER},
  };
  const std::string parent = dir_ + "/parent", folder = parent + "/plugins", link = dir_ + "/linked";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(link);
    fs::remove_all(parent);
    ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/reader_plain.so", folder + "/vxread.so");
    chmod((folder + "/vxread.so").c_str(), 0755);
    if (c.parent_owner != 0 && chown(parent.c_str(), c.parent_owner, static_cast<gid_t>(-1)) != 0)
      GTEST_SKIP() << "cannot give a folder to another user here";
    chmod(folder.c_str(), c.folder_mode);
    chmod(parent.c_str(), c.parent_mode);
    if (c.through_link) fs::create_symlink(folder, link);
    g_plugin_dir = c.through_link ? link : folder;
    PluginFileCheck why = MODULE_FILE_MISSING;
    PluginModule h = open_plugin_module("vxread", &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(h != nullptr, c.expected == MODULE_FILE_OK);
    close_module(h);
    chmod(parent.c_str(), 0755);
    if (c.parent_owner != 0) { EXPECT_EQ(chown(parent.c_str(), geteuid(), static_cast<gid_t>(-1)), 0); }
  }
}

// What is loaded is the file that was checked: a file put in its place after
// the check is not what the loader gets.
TEST_F(PluginTest, ModuleSwappedAfterTheCheckIsNotLoaded) {
  place("reader_plain", "vxread");
  place("loader_plain", "other");
  CheckedModuleFile file;
  ASSERT_EQ(open_checked_module_file(dir_, "vxread.so", file), MODULE_FILE_OK);
  ASSERT_EQ(rename((dir_ + "/other.so").c_str(), (dir_ + "/vxread.so").c_str()), 0);
  void* module = load_checked_module(file);
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(file.is_open());  // the loader took the file
  EXPECT_NE(module_entry(module, "VXREADSUFFIX"), nullptr);
  EXPECT_EQ(module_entry(module, "VXLOADSUFFIX"), nullptr);
  close_module(module);
}

// Files that are not plain modules are refused before anything waits on them.
TEST_F(PluginTest, PipesAndForeignFilesAreRefused) {
  ASSERT_EQ(mkfifo((dir_ + "/vxread.so").c_str(), 0755), 0);
  PluginFileCheck why = MODULE_FILE_OK;
  EXPECT_EQ(open_plugin_module("vxread", &why), nullptr);  // returns: no reader at the other end needed
  EXPECT_EQ(why, MODULE_FILE_UNSAFE_FILE);
  std::string foreign = place("reader_plain", "vxload");
  if (chown(foreign.c_str(), 4242, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "cannot give a file away here";
  EXPECT_EQ(open_plugin_module("vxload", &why), nullptr);
  EXPECT_EQ(why, MODULE_FILE_UNSAFE_FILE);
}

// The loader knows modules by the descriptor they were loaded through. A
// module unloaded, or one the system keeps after its last close, must not
// stand in for the next module that gets the same descriptor number.
TEST_F(PluginTest, EachLoadGivesTheModuleThatWasOpened) {
  for (const char* first : {"reader_plain", "reader_nodelete"}) {
    SCOPED_TRACE(first);
    place(first, "vxread");
    place("loader_plain", "vxload");
    PluginModule reader = open_plugin_module("vxread", nullptr);
    ASSERT_NE(reader, nullptr);
    close_module(reader);
    PluginModule loader = open_plugin_module("vxload", nullptr);
    ASSERT_NE(loader, nullptr);
    EXPECT_NE(module_entry(loader, "VXLOADSUFFIX"), nullptr);
    EXPECT_EQ(module_entry(loader, "VXREADSUFFIX"), nullptr);
    close_module(loader);
  }
}

TEST(PluginExtension, MatchesEndingsWithoutCase) {
  PluginModule some = reinterpret_cast<PluginModule>(1);
  struct Case {
    PluginModule module;
    const char* name;
    const char* list;
    int expected;
  };
  const Case cases[] = {
      {some, "part.ABC", ".abc;.def", 1}, {some, "part.Def", ".abc;.def", 1}, {some, "part.abd", ".abc;.def", 0},
      {some, "c", ".abc", 0},             {some, "x.nc", "", 1},              {some, "x.nc", ".abc;", 1},
      {nullptr, "part.abc", ".abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.list);
    EXPECT_EQ(matches_plugin_extension(c.module, c.name, c.list), c.expected);
  }
}

}  // namespace
