// Every hook through which a lower layer calls up must be filled once the
// program has started; an entry left empty silently does nothing, so the
// start-up is run for real and each entry is looked at.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "samples_folder.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "plugins/progress.h"
#include "nc/nc_input.h"
#include "ncout/editor_link.h"
#include "workmodel/reference_models.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "workmodel/work_grid.h"

namespace {

const std::filesystem::path kSourceDir = std::filesystem::path(VOXMIL_TEST_DATA) / ".." / ".." / "src";

std::set<std::string> registered_names() {
  std::set<std::string> names;
  for (const HookEntry& e : hook_entries()) names.insert(e.name);
  return names;
}

class HookWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = samples_folder::enter("voxmil_hooks", &old_cwd_);
    ASSERT_FALSE(dir_.empty());
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_settings();
    reset_work_grid();
    g_plugin_dir = "/nonexistent-voxmil-plugins";
  }
  void TearDown() override {
    reset_window_system();
    reset_main_window_state();
    reset_command_line();
    reset_work_grid();
    samples_folder::leave(dir_, old_cwd_);
  }
  std::string dir_;
  std::string old_cwd_;
};

TEST_F(HookWiringTest, AHeadlessStartLeavesNoHookEmptyButTheNamedOnes) {
  // A batch job: the whole start-up and shutdown, headless.
  ASSERT_EQ(win_main(nullptr, "-X6 -D(20,20,5,0,0,0) nc/default_mill.nc", 1), 0);
  std::set<std::string> allowed;
  for (const AllowedEmptyHook& a : allowed_empty_hooks()) {
    EXPECT_TRUE(a.reason && *a.reason) << a.name << " is allowed empty without a reason";
    allowed.insert(a.name);
  }
  const std::set<std::string> names = registered_names();
  for (const std::string& a : allowed) EXPECT_TRUE(names.count(a)) << a << " is allowed empty but is no hook";
  for (const HookEntry& e : hook_entries()) {
    if (allowed.count(e.name)) continue;
    EXPECT_TRUE(e.filled) << e.name << " is empty after start-up";
  }
}

// What the filled hooks carry: the INI's basic model reaches the reference
// models, every line the NC input reads counts towards the progress, and an
// editor plug-in sets the editor link's kind.
TEST_F(HookWiringTest, WiredServicesReachTheirModules) {
  ASSERT_EQ(std::system("sed -i 's/^BASIC MODEL=.*/BASIC MODEL=base.dmf/' voxmil.ini"), 0);
  g_basic_model_path.clear();
  ASSERT_EQ(win_main(nullptr, "-X6 -D(20,20,5,0,0,0) nc/default_mill.nc", 1), 0);
  EXPECT_NE(g_basic_model_path.find("base.dmf"), std::string::npos) << g_basic_model_path;

  ASSERT_EQ(open_nc_program("nc/default_mill.nc"), 1);
  g_progress.counter = 0;
  uint32_t bytes = 0;
  for (int i = 0; i < 3 && read_next_block(); ++i) bytes += static_cast<uint32_t>(g_block_length);
  close_nc_program();
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(g_progress.counter, bytes);
  g_basic_model_path.clear();

  // An editor plug-in that takes EXEC_PROGRAM makes the editor link kind 99.
  g_editor = EditorLink{};
  g_editor_plugin.execprogram = reinterpret_cast<PluginEntry>(+[](const char*) {});
  read_ini_settings();
  EXPECT_EQ(g_editor.kind, EDITOR_PLUGIN);
  g_editor_plugin = EditorPlugin{};
  g_editor = EditorLink{};
}

// A hook declared in a header but missing from the register would never be
// looked at: every hook record and hook pointer of the sources is listed.
TEST_F(HookWiringTest, TheRegisterListsEveryHookTheHeadersDeclare) {
  ASSERT_TRUE(std::filesystem::is_directory(kSourceDir)) << kSourceDir;
  const std::set<std::string> names = registered_names();
  std::set<std::string> records;  // "g_table_hooks" of "g_table_hooks.sync_get_name"
  for (const std::string& n : names) records.insert(n.substr(0, n.find('.')));
  // extern SomethingHooks g_x;   extern R (*g_x)(...);   extern Handler g_x_hook;
  const std::regex record(R"(extern\s+\w+Hooks\s+(g_\w+)\s*;)");
  const std::regex pointer(R"(extern\s+[\w:<>\s\*&]*\(\s*\*\s*(g_\w+)\s*\)\s*\()");
  const std::regex named(R"(extern\s+\w+\s+(g_\w*hook\w*)\s*;)");
  int headers = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSourceDir)) {
    if (entry.path().extension() != ".h") continue;
    const std::string rel = std::filesystem::relative(entry.path(), kSourceDir).generic_string();
    // The platform's own test seams (responders, clocks) are not shell hooks,
    // and the plug-in interface is the modules' C ABI.
    if (rel.rfind("platform/", 0) == 0 || rel == "plugins/voxmil_plugin.h") continue;
    ++headers;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (const std::regex* re : {&record, &pointer, &named})
      for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it) {
        const std::string name = (*it)[1];
        EXPECT_TRUE(records.count(name)) << rel << " declares the hook " << name << ", missing from the register";
      }
  }
  EXPECT_GT(headers, 50);
}

}  // namespace
