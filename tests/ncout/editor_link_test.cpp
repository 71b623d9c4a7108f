// Editor link: argument vectors (no shell), the editors' text form, kinds by
// program name, the jump macro, and the window messages through the window model.
#include "ncout/editor_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "nc/nc_input.h"
#include "ncout/program_launch.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "view/mouse_view.h"

namespace {

std::vector<std::vector<std::string>> g_spawned;
int record_spawn(const std::vector<std::string>& argv) {
  g_spawned.push_back(argv);
  return 1;
}

struct Sent {
  uint32_t message;
  WParam wparam;
  LParam lparam;
};
std::vector<Sent> g_sent;
LResult editor_proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  if (m == WM_COMMAND || m == WM_KEYUP || m >= WM_USER) g_sent.push_back(Sent{m, wp, lp});
  return def_window_proc(w, m, wp, lp);
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    reset_editor_link();
    reset_window_system();
    g_editor_plugin = EditorPlugin{};
    g_spawned.clear();
    g_sent.clear();
    g_spawn_hook = record_spawn;
    g_editor_wait_ms = 0;
    g_picked_nc_line = 0;
    g_nc_line = 0;
    char tmpl[] = "/tmp/editor_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    dir_ += "/";
    register_class(WindowClass{"Editor", editor_proc, 0, 0});
  }
  void TearDown() override {
    g_spawn_hook = nullptr;
    reset_window_system();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  WindowHandle editor_window(const char* title) {
    return create_window("Editor", title, 0, 0, 0, 100, 100, nullptr, nullptr, nullptr);
  }
  std::string dir_;
};

TEST_F(EditorTest, ArgumentVectorKeepsThePathOneArgument) {
  const struct {
    const char* option;
    const char* path;
    int32_t line;
    std::vector<std::string> argv;
  } cases[] = {
      {"/j%2 %1", "C:\\NC\\A 1.NC", 1, {"ed", "/j1", "C:\\NC\\A 1.NC"}},
      {"%1", "/nc/a\"; rm -rf ~; $(x).nc", 3, {"ed", "/nc/a\"; rm -rf ~; $(x).nc"}},
      {"+%2  %1", "/nc/p q.nc", 42, {"ed", "+42", "/nc/p q.nc"}},
      {"\"--line %2\" %1%", "/p", 5, {"ed", "--line 5", "/p%"}},
      {"", "/p", 5, {"ed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_editor_argv("ed", c.option, c.path, c.line), c.argv) << c.option;
}

TEST_F(EditorTest, EditorTextFormQuotesPathsWithBlanks) {
  EXPECT_EQ(format_editor_arguments("/j%2 %1", "C:\\NC\\A 1.NC", 1), "/j1 \"C:\\NC\\A 1.NC\"");
  EXPECT_EQ(format_editor_arguments("%1 /j%2 %x", "C:\\A.NC", 7), "C:\\A.NC /j7 %x");
  g_editor.miw_quoting = 1;
  EXPECT_EQ(format_editor_arguments("%1 /l%2", "C:\\NC\\A 1.NC", 7), "\"C:\\NC\\A 1.NC /l7\"");
}

TEST_F(EditorTest, LaunchSelectsKindRewritesOptionAndSpawnsWithoutShell) {
  g_nc_path = dir_ + "A 1.NC";
  const struct {
    const char* program;
    int32_t kind;
    const char* option;
  } cases[] = {
      {"C:\\Tools\\Hidemaru.exe", EDITOR_MACRO, "/j%2 %1"},
      {"/opt/maruo", EDITOR_MACRO, "/j%2 %1"},
      {"TERAPAD.EXE", EDITOR_USER_MSG, "/j=%2 %1"},
      {"k2editor", EDITOR_REG_MSG, "/j%2 %1"},
      {"notepad.exe", EDITOR_PLAIN, "%1"},
  };
  for (const auto& c : cases) {
    reset_editor_link();
    g_settings.exec_editor.exec_program = c.program;
    g_settings.exec_editor.exec_option = "%1";
    g_settings.exec_editor.exec_macro_name = dir_ + "VOXMILJUMP.MAC";
    g_spawned.clear();
    launch_editor(nullptr);
    EXPECT_EQ(g_editor.kind, c.kind) << c.program;
    EXPECT_EQ(g_settings.exec_editor.exec_option, c.option) << c.program;
    ASSERT_EQ(g_spawned.size(), 1u);
    EXPECT_EQ(g_spawned[0][0], c.program);
    EXPECT_EQ(g_spawned[0].back(), g_nc_path);  // the path as one argument
    EXPECT_EQ(g_editor.found, 0);               // no such window
  }
  // A picked line wins over the reader's line; the no-cell value does not.
  g_settings.exec_editor.exec_program = "terapad";
  g_settings.exec_editor.exec_option = "/j=%2 %1";
  g_picked_nc_line = -42;
  g_spawned.clear();
  launch_editor(nullptr);
  EXPECT_EQ(g_spawned[0][1], "/j=42");
  g_picked_nc_line = -99999999;
  g_nc_line = 9;
  g_spawned.clear();
  launch_editor(nullptr);
  EXPECT_EQ(g_spawned[0][1], "/j=9");
}

TEST_F(EditorTest, ProgramNameEndings) {
  EXPECT_TRUE(program_name_ends_with("C:\\T\\Hidemaru.exe", "hidemaru"));
  EXPECT_TRUE(program_name_ends_with("K2EDITOR.EXE", "K2editor"));
  EXPECT_TRUE(program_name_ends_with("/usr/bin/maruo", "maruo"));
  EXPECT_FALSE(program_name_ends_with("hidemaru.exe", "maruo"));
  EXPECT_FALSE(program_name_ends_with("notepad.exe.bak", "notepad"));
}

TEST_F(EditorTest, MacroCommandIdsAndMacroFile) {
  const struct {
    int32_t n, id;
  } cases[] = {{20, 209}, {-1, 283}, {5, 150}, {16, 205}, {30, 219}, {31, 234}, {80, 283}};
  for (const auto& c : cases) {
    g_settings.exec_editor.exec_macro_no = c.n;
    EXPECT_EQ(macro_command_id(), c.id) << c.n;
  }
  g_settings.exec_editor.exec_macro_no = 81;
  EXPECT_EQ(macro_command_id(), 283);  // keeps the previous id

  g_settings.exec_editor.exec_program = dir_ + "hidemaru.exe";
  g_settings.exec_editor.exec_macro_name = "VOXMILJUMP.MAC";
  EXPECT_EQ(jump_macro_path(), dir_ + "VOXMILJUMP.MAC");
  write_jump_macro(1, 1);
  std::ifstream in(dir_ + "VOXMILJUMP.MAC", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "moveto 0,0;\r\n");
  write_jump_macro(1, 0);  // line 0 counts as 1
  write_jump_macro(1, 25);
  std::ifstream in2(dir_ + "VOXMILJUMP.MAC", std::ios::binary);
  std::stringstream s2;
  s2 << in2.rdbuf();
  EXPECT_EQ(s2.str(), "moveto 0,24;\r\n");
}

TEST_F(EditorTest, RegisteredMessageEditorFoundByChangedTitleAndDriven) {
  g_nc_path = "C:\\NC\\A.NC";
  g_settings.exec_editor.exec_program = "K2Editor.exe";
  WindowHandle other = editor_window("A.NC - somewhere else");
  WindowHandle w = editor_window("[変更]A.NC[C:\\NC\\] - K2Editor");
  (void)other;
  launch_editor(nullptr);
  EXPECT_EQ(g_editor.window, w);
  EXPECT_EQ(g_editor.found, 1);
  EXPECT_EQ(g_editor.follow, 1);
  EXPECT_EQ(g_editor.shown_path, g_nc_path);
  // A second launch for the same file starts nothing new.
  g_spawned.clear();
  launch_editor(nullptr);
  EXPECT_TRUE(g_spawned.empty());

  const uint32_t jump = register_window_message("K2EDITOR LINEJUMP");
  g_sent.clear();
  move_editor_cursor(EDITOR_REG_MSG, 1);
  move_editor_cursor(EDITOR_REG_MSG, 7);
  jump_editor_to_line(EDITOR_REG_MSG, 12, 0);
  close_editor(EDITOR_REG_MSG);
  ASSERT_EQ(g_sent.size(), 4u);
  EXPECT_EQ(g_sent[0].message, jump);
  EXPECT_EQ(g_sent[0].lparam, 1);
  EXPECT_EQ(g_sent[1].lparam, 7);
  EXPECT_EQ(g_sent[2].lparam, 12);
  EXPECT_EQ(g_sent[3].message, static_cast<uint32_t>(WM_COMMAND));
  EXPECT_EQ(g_sent[3].wparam, 17u);
  EXPECT_EQ(g_editor.window, nullptr);
}

TEST_F(EditorTest, MacroEditorNewestWindowAndMessages) {
  g_nc_path = dir_ + "P.NC";
  g_settings.exec_editor.exec_program = dir_ + "Hidemaru.exe";
  g_settings.exec_editor.exec_macro_no = 5;
  editor_window((g_nc_path + "  - 秀丸").c_str());
  WindowHandle newer = editor_window("P.NC  - 秀丸");
  editor_window("P.NC - not the editor");
  launch_editor(nullptr);
  EXPECT_EQ(g_editor.window, newer);
  g_sent.clear();
  move_editor_cursor(EDITOR_MACRO, 1);
  move_editor_cursor(EDITOR_MACRO, 2);
  jump_editor_to_line(EDITOR_MACRO, 30, 0);
  ASSERT_EQ(g_sent.size(), 4u);
  EXPECT_EQ(g_sent[0].wparam, 23u);
  EXPECT_EQ(g_sent[1].wparam, 15u);
  EXPECT_EQ(g_sent[2].message, static_cast<uint32_t>(WM_KEYUP));
  EXPECT_EQ(g_sent[2].wparam, 40u);
  EXPECT_EQ(g_sent[3].wparam, 150u);  // the macro id
}

TEST_F(EditorTest, PlainEditorSendsNothing) {
  WindowHandle w = editor_window("x");
  g_editor.window = w;
  move_editor_cursor(EDITOR_PLAIN, 3);
  jump_editor_to_line(EDITOR_PLAIN, 3, 0);
  close_editor(EDITOR_PLAIN);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(g_editor.window, w);
}

TEST_F(EditorTest, OpenFileWithProgramPassesOneArgument) {
  EXPECT_EQ(open_file_with_program(nullptr, "MIW.exe", "/t/a b.ttl"), 1);
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0], (std::vector<std::string>{"MIW.exe", "/t/a b.ttl"}));
  EXPECT_EQ(open_file_with_program(nullptr, "", "/t/a"), 0);
}

}  // namespace
