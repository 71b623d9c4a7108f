// The data-exchange plug-in's GETNAME reaches it through the wiring: reading
// a machine table with a NAME asks the plug-in, whose answer decides whether
// the GET and PUT cells are offered.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/wiring.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "tables/machine_table.h"

namespace fs = std::filesystem;

namespace {

TEST(PluginWiringTest, MachineNameGoesToTheDataExchangeGetName) {
  reset_window_system();
  reset_plugins();
  char tmpl[] = "/tmp/voxmil-wired-plugins-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  g_plugin_dir = dir;
  const std::string module = dir + "/vxsync.so";
  fs::copy_file(std::string(PLUGIN_FIXTURE_DIR) + "/sync_put.so", module);
  chmod(module.c_str(), 0755);
  load_plugin_modules();
  ASSERT_NE(g_sync_plugin.module, nullptr);
  ASSERT_NE(g_sync_plugin.getname, nullptr);
  wire_program();

  // The fixture's GETNAME answers 0: no GET and PUT for this machine.
  const std::string table = dir + "/named.mtl";
  FILE* f = std::fopen(table.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("NAME=VMC 600\n", f);
  std::fclose(f);
  g_sync_plugin.result = 1;
  g_machine.path = table;
  EXPECT_EQ(read_machine_table(), 1);
  EXPECT_EQ(g_sync_plugin.result, 0);

  reset_machine_table();
  unload_plugin_modules();
  reset_plugins();
  g_plugin_dir.clear();
  fs::remove_all(dir);
  reset_window_system();
}

}  // namespace
