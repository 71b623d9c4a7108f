// Editor link: argument vectors (no shell), the editors' text form, kinds by
// program name, the jump macro, the choice among editor windows, and the
// search without a desktop. The editor driven on a desktop: tests/desktop.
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
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/mouse_view.h"

namespace {

// Kept outside the fixture so that record_spawn, a plain function, can reach it; SetUp empties it
// before each test.
std::vector<std::vector<std::string>> g_spawned;
// Stands in for starting a program: it keeps the argument vector and reports success with 1, so no
// editor runs.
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
  // Only commands, key releases and messages from WM_USER up are noted; the rest would be noise
  // from the window system. Noted or not, the message still goes on to the default procedure.
  if (m == WM_COMMAND || m == WM_KEYUP || m >= WM_USER) g_sent.push_back(Sent{m, wp, lp});
  return def_window_proc(w, m, wp, lp);
}

// Gives each test fresh settings, link state and window system, a temporary folder and the
// recording hook in place of real program starts.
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
    // No waiting for an editor window that cannot appear; the test of the pending search raises
    // this value itself.
    g_editor_wait_ms = 0;
    g_picked_nc_line = 0;
    g_nc_line = 0;
    // A writable array, because mkdtemp fills in the X characters in place.
    char tmpl[] = "/tmp/editor_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    dir_ += "/";
    // Has to follow reset_window_system(), which would otherwise clear the class that
    // editor_window() needs.
    register_class(WindowClass{"Editor", editor_proc, 0, 0});
  }
  void TearDown() override {
    g_spawn_hook = nullptr;
    reset_window_system();
    std::string cmd = "rm -rf '" + dir_ + "'";
    // The empty body only uses the result of system(); a folder left behind does not fail the
    // test.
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
      {"+%2\t%1", "/nc/p q.nc", 7, {"ed", "+7", "/nc/p q.nc"}},  // a tab parts words too
  };
  for (const auto& c : cases) EXPECT_EQ(build_editor_argv("ed", c.option, c.path, c.line), c.argv) << c.option;
}

TEST_F(EditorTest, EditorTextFormQuotesPathsWithBlanks) {
  EXPECT_EQ(format_editor_arguments("/j%2 %1", "C:\\NC\\A 1.NC", 1), "/j1 \"C:\\NC\\A 1.NC\"");
  EXPECT_EQ(format_editor_arguments("%1 /j%2 %x", "C:\\A.NC", 7), "C:\\A.NC /j7 %x");
  // With this flag one pair of quotes encloses the whole text, the line option included, instead
  // of the path alone.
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
    // The link is reset for each program so that the kind found for the one before cannot stand in
    // for this one.
    reset_editor_link();
    g_settings.exec_editor.exec_program = c.program;
    // Every case starts from the bare path option, so a line option seen afterwards was put there
    // by launch_editor() for the kind it recognised. The plain editor keeps "%1".
    g_settings.exec_editor.exec_option = "%1";
    g_settings.exec_editor.exec_macro_name = dir_ + "VOXMILJUMP.MAC";
    g_spawned.clear();
    launch_editor(nullptr);
    EXPECT_EQ(g_editor.kind, c.kind) << c.program;
    EXPECT_EQ(g_settings.exec_editor.exec_option, c.option) << c.program;
    // Stops the test here if nothing was started, since the lines below read the first vector.
    ASSERT_EQ(g_spawned.size(), 1u);
    EXPECT_EQ(g_spawned[0][0], c.program);
    EXPECT_EQ(g_spawned[0].back(), g_nc_path);  // the path as one argument
    EXPECT_EQ(g_editor.found, 0);               // no such window
  }
  // A picked line wins over the reader's line; the no-cell value does not.
  g_settings.exec_editor.exec_program = "terapad";
  g_settings.exec_editor.exec_option = "/j=%2 %1";
  // A picked line may be negative; the editor gets it without the sign, so -42 becomes 42.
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

// The case of the letters and one final .exe are ignored, and then the end of the name must match.
// "hidemaru" ends in "maru", not "maruo", and a .exe followed by .bak is not taken off.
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
  // The ids do not run on evenly: 16, 20 and 30 give the number plus 189, while 31 and 80 give it
  // plus 203. A number of -1 gives the same id as 80.
  for (const auto& c : cases) {
    g_settings.exec_editor.exec_macro_no = c.n;
    EXPECT_EQ(macro_command_id(), c.id) << c.n;
  }
  // Depends on the table above ending with 80: its id 283 is the one that must be kept for a
  // number out of range.
  g_settings.exec_editor.exec_macro_no = 81;
  EXPECT_EQ(macro_command_id(), 283);  // keeps the previous id

  g_settings.exec_editor.exec_program = dir_ + "hidemaru.exe";
  g_settings.exec_editor.exec_macro_name = "VOXMILJUMP.MAC";
  // A bare macro name is placed in the folder of the editor program.
  EXPECT_EQ(jump_macro_path(), dir_ + "VOXMILJUMP.MAC");
  const struct {
    int32_t line;
    const char* text;
  } macros[] = {{1, "moveto 0,0;\r\n"}, {25, "moveto 0,24;\r\n"}, {0, "moveto 0,0;\r\n"}};  // line 0 counts as 1
  for (const auto& m : macros) {
    write_jump_macro(1, m.line);
    // Read in binary so that the CR LF endings are compared as they were written.
    std::ifstream in(dir_ + "VOXMILJUMP.MAC", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), m.text) << m.line;
  }
}

TEST_F(EditorTest, WithoutDesktopTheSearchFindsNothingAtOnce) {
  g_nc_path = "C:\\NC\\A.NC";
  g_settings.exec_editor.exec_program = "K2Editor.exe";
  // A window of the program's own with the editor's title is not the editor.
  editor_window("A.NC - K2Editor");
  // A long wait is allowed on purpose: launch_editor() must still return at once and leave the
  // search pending.
  g_editor_wait_ms = 10000;
  launch_editor(nullptr);
  EXPECT_EQ(g_editor.window, 0u);
  EXPECT_EQ(g_editor.found, 0);
  EXPECT_EQ(g_editor.follow, 1);
  // The search goes on from a timer; the call itself has returned.
  EXPECT_EQ(editor_search_pending(), 1);
  // Closing the link also ends the search that is still pending, so no timer goes on looking for
  // the window.
  close_editor(EDITOR_REG_MSG);
  EXPECT_EQ(editor_search_pending(), 0);
  EXPECT_EQ(g_spawned.size(), 1u);
}

TEST_F(EditorTest, MacroEditorChoosesTheNewestProcessShowingTheFile) {
  g_nc_path = dir_ + "P.NC";
  g_settings.exec_editor.exec_program = dir_ + "Hidemaru.exe";
  // Called again after each change of path or program below, before a window is chosen, so that
  // the choice works with the current file.
  select_editor_kind();
  ASSERT_EQ(g_editor.kind, EDITOR_MACRO);
  // Two title forms count as the document: the full path or the bare file name, each followed by
  // two blanks and the editor's suffix.
  const std::string path_doc = g_nc_path + "  - 秀丸", name_doc = "P.NC  - 秀丸";
  const struct {
    const char* what;
    std::vector<OutsideWindowInfo> windows;
    OutsideWindow chosen;
  } cases[] = {
      {"newest process wins", {{1, path_doc, 0, 10, 500}, {2, name_doc, 0, 11, 900}, {3, name_doc, 0, 12, 700}}, 2},
      {"a process that names no start loses", {{4, name_doc, 0, 0, 0}, {5, name_doc, 0, 13, 10}}, 5},
      {"unknown starts: the first", {{6, name_doc, 0, 0, 0}, {7, name_doc, 0, 0, 0}}, 6},
      {"other titles are no editor", {{8, "P.NC - not the editor", 0, 1, 1}, {9, "Q.NC  - 秀丸", 0, 1, 1}}, 0},
      {"plain window still over the document", {{10, name_doc, 0, 5, 5}, {11, "秀丸エディタ", 10, 5, 5}}, 0},
      {"plain window of another editor", {{12, name_doc, 0, 5, 5}, {13, "秀丸", 99, 6, 6}}, 12},
  };
  // The choice starts afresh each time: a case that expects 0 must also clear the window found by
  // the case before it.
  for (const auto& c : cases) {
    choose_macro_editor_window(c.windows);
    EXPECT_EQ(g_editor.window, c.chosen) << c.what;
  }
  // A long path: the name right before the suffix is enough.
  g_nc_path = "/" + std::string(70, 'd') + "/P.NC";
  select_editor_kind();
  choose_macro_editor_window({{20, "…/P.NC  - 秀丸", 0, 1, 1}});
  EXPECT_EQ(g_editor.window, 20u);
  g_nc_path = dir_ + "P.NC";
  select_editor_kind();
  // The same shortened title is refused for a short path, where the title has to show the path in
  // full or the name alone.
  choose_macro_editor_window({{21, "…/P.NC  - 秀丸", 0, 1, 1}});
  EXPECT_EQ(g_editor.window, 0u);
}

TEST_F(EditorTest, PlainEditorKeepsItsWindowAndSendsNothing) {
  // 77 belongs to no window made here. It is only a mark that must survive, since the plain kind
  // neither moves a cursor nor gives up its window.
  g_editor.window = 77;
  move_editor_cursor(EDITOR_PLAIN, 3);
  jump_editor_to_line(EDITOR_PLAIN, 3, 0);
  close_editor(EDITOR_PLAIN);
  EXPECT_EQ(g_editor.window, 77u);
  EXPECT_EQ(g_editor.cursor_line, 0);
}

TEST_F(EditorTest, OpenFileWithProgramPassesOneArgument) {
  EXPECT_EQ(open_file_with_program(nullptr, "MIW.exe", "/t/a b.ttl"), 1);
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0], (std::vector<std::string>{"MIW.exe", "/t/a b.ttl"}));
  // Without a program name the call reports 0 instead of 1.
  EXPECT_EQ(open_file_with_program(nullptr, "", "/t/a"), 0);
}

}  // namespace
