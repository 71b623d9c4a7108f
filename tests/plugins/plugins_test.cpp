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
      {"safe", 0755, 0700, false, false, PLUGIN_FILE_OK},
      {"read-only file", 0500, 0755, false, false, PLUGIN_FILE_OK},
      {"group-writable file", 0775, 0700, false, false, PLUGIN_FILE_UNSAFE_FILE},
      {"world-writable file", 0757, 0700, false, false, PLUGIN_FILE_UNSAFE_FILE},
      {"group-writable folder", 0755, 0770, false, false, PLUGIN_FILE_UNSAFE_FOLDER},
      {"world-writable folder", 0755, 0777, false, false, PLUGIN_FILE_UNSAFE_FOLDER},
      {"symbolic link", 0755, 0700, true, false, PLUGIN_FILE_UNSAFE_FILE},
      {"not a module", 0755, 0700, false, true, PLUGIN_FILE_NOT_LOADABLE},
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
    PluginFileCheck why = PLUGIN_FILE_MISSING;
    PluginModule h = open_plugin_module("vxread", &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(h != nullptr, c.expected == PLUGIN_FILE_OK);
    if (h) dlclose(h);
  }
  chmod(dir_.c_str(), 0700);
  PluginFileCheck why = PLUGIN_FILE_OK;
  EXPECT_EQ(open_plugin_module("vxsim", &why), nullptr);
  EXPECT_EQ(why, PLUGIN_FILE_MISSING);
  EXPECT_EQ(open_plugin_module("../vxread", &why), nullptr);
  g_plugin_dir = "relative/plugins";
  EXPECT_EQ(open_plugin_module("vxread", &why), nullptr);
  EXPECT_EQ(why, PLUGIN_FILE_UNSAFE_FOLDER);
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
