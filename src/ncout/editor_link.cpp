/*
 * Starts an outside text editor on the NC program and keeps its cursor with the run, through
 * plugin functions or through keys sent to the editor's window. launch_editor picks the kind from
 * the program's name, spawns the editor and looks for its window by title, at once and then on a
 * timer. The NC input reaches the cursor functions through the hooks set by
 * wire_editor_link_hooks. All steps share g_editor, whose cursor_line is only this code's own
 * count: nothing reads the position back from the editor.
 */
#include "ncout/editor_link.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "common/file_helpers.h"
#include "plugins/progress.h"
#include "nc/nc_input.h"
#include "ncout/program_launch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/outside_windows.h"
#include "platform/program_state.h"
#include "platform/window.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"
#include "settings/settings.h"
#include "view/mouse_view.h"

EditorLink g_editor;
// Read at every look, so a change also affects a search already under way.
uint32_t g_editor_wait_ms = 10000;

namespace {

ExecEditorSettings& exec() { return g_settings.exec_editor; }

bool ends_with_ci(const std::string& s, const std::string& w) {
  // The size test comes first, otherwise the pointer would start before the string's beginning.
  return s.size() >= w.size() && strcasecmp(s.c_str() + s.size() - w.size(), w.c_str()) == 0;
}

bool starts_with_ci(const std::string& s, const std::string& w) {
  return s.size() >= w.size() && strncasecmp(s.c_str(), w.c_str(), w.size()) == 0;
}

// A picked line wins, with its sign dropped: -42 gives 42. With none picked the current NC line is
// used, and the result is at least 1.
int32_t editor_line() {
  int32_t line = g_picked_nc_line;
  if (line == NO_PICKED_NC_LINE) line = 0;
  if (line < 0) line = -line;
  if (line == 0) line = g_nc_line;
  return line < 1 ? 1 : line;
}

void drop_editor_plugin() {
  if (g_editor_plugin.module) reset_editor_plugin();
}

// An option of just two characters, such as a bare %1, is replaced in the settings by the editor's
// own template, which also passes the line. Longer options and an empty one stay as they are.
void default_option(const char* form) {
  if (exec().exec_option.size() == 2) exec().exec_option = form;
}

// The blank added to both titles makes the name end there, so a.nc does not match a window showing
// a.nc2. compare says how many leading bytes of the suffix must agree.
void set_macro_titles(const std::string& name, const char* suffix, int32_t compare, const char* plain) {
  EditorLink& e = g_editor;
  e.path_title = g_nc_path + " ";
  e.name_title = name + " ";
  e.title_suffix = suffix;
  e.suffix_length = static_cast<int32_t>(e.title_suffix.size());
  e.suffix_compare_length = compare;
  e.plain_title = plain;
}

// Kinds 2 and 3 look their editor up by whole titles, the first that exists.
OutsideWindow window_titled(std::initializer_list<const std::string*> titles) {
  // The order of the list is the order of preference; 0 means that none of the titles is open.
  for (const std::string* t : titles)
    if (OutsideWindow w = find_outside_window(*t, TITLE_WHOLE)) return w;
  return 0;
}

void search_once() {
  EditorLink& e = g_editor;
  if (e.kind == EDITOR_MACRO)
    choose_macro_editor_window(list_outside_windows());
  else if (e.kind == EDITOR_USER_MSG)
    e.window = window_titled({&e.path_title, &e.name_title});
  else if (e.kind == EDITOR_REG_MSG)
    e.window = window_titled({&e.folder_title, &e.path_title, &e.name_title, &e.changed_title});
}

// The search after a launch: one look at once, then one per timer tick until
// the window shows up or the wait is over. The window keeps working meanwhile.
struct EditorSearch {
  bool ticking = false;
  WindowHandle owner = nullptr;  // null: a timer of the thread
  uint32_t started = 0;
};
EditorSearch g_search;

// The timer is killed with the owner it was set for, so this has to happen before the state is
// cleared. Calling it with no timer running is harmless.
void stop_search() {
  if (g_search.ticking) kill_timer(g_search.owner, TIMER_EDITOR_SEARCH);
  g_search = EditorSearch{};
}

// True when the search is over, found or not.
bool look_for_editor() {
  EditorLink& e = g_editor;
  search_once();
  if (e.window) {
    e.found = 1;
    // launch_editor compares this path later to tell whether the window found already shows the
    // current program.
    e.shown_path = g_nc_path;
    return true;
  }
  return get_tick_count() - g_search.started >= g_editor_wait_ms;
}

void search_tick(WindowHandle, uint32_t, uint64_t, uint32_t) {
  if (look_for_editor()) stop_search();
}

// The keys that stand for the editors' line commands: the go-to-line
// command with the line typed into it, the start of the text, one line down.
std::vector<std::string> go_to_line_keys(int32_t line) {
  std::vector<std::string> keys{"ctrl+g"};
  for (char c : std::to_string(line < 1 ? 1 : line)) keys.emplace_back(1, c);
  keys.emplace_back("Return");
  return keys;
}

// Picks the cheapest keys for the distance: start of text, one line down, or the go-to-line
// command. The middle case holds only while cursor_line matches the editor, so every branch
// updates it.
void put_cursor(int32_t line) {
  EditorLink& e = g_editor;
  if (line <= 1) {
    send_outside_keys(e.window, {"ctrl+Home"});
    e.cursor_line = 1;
  } else if (line == e.cursor_line + 1) {
    // The run reads on line by line: a cursor key, not a dialog per line.
    send_outside_keys(e.window, {"Down"});
    e.cursor_line = line;
  } else {
    send_outside_keys(e.window, go_to_line_keys(line));
    e.cursor_line = line;
  }
}

// Plugin entries are stored without their type. The cast must name the signature the plugin really
// has, as calling through a wrong one is undefined.
template <typename Fn>
Fn plugin_entry(PluginEntry p) {
  return reinterpret_cast<Fn>(p);
}

void hook_move(int32_t line) { move_editor_cursor(g_editor.kind, line); }
void hook_jump(int32_t line) { jump_editor_to_line(g_editor.kind, line, 0); }
// An editor that was found but cannot be sent to a line reports 0, so the NC input treats it as
// absent.
int32_t hook_found() { return g_editor.found && g_editor.follow ? 1 : 0; }

}  // namespace

// Ignores case and accepts the name with or without .exe, so both C:\Ed\MARUO.EXE and maruo match
// the word maruo.
int32_t program_name_ends_with(const std::string& name, const char* word) {
  const std::string w = word;
  if (ends_with_ci(name, w)) return 1;
  return ends_with_ci(name, w + ".exe") ? 1 : 0;
}

std::string format_editor_arguments(const std::string& option, const std::string& path, int32_t line) {
  const bool quote = path.find(' ') != std::string::npos;
  const bool miw = g_editor.miw_quoting != 0;
  std::string out;
  bool close_at_end = false;
  for (size_t i = 0; i < option.size(); i++) {
    if (option[i] == '%' && i + 1 < option.size() && option[i + 1] == '1') {
      if (quote) out += '"';
      out += path;
      if (quote && !miw) out += '"';
      if (quote && miw) close_at_end = true;
      i++;
    } else if (option[i] == '%' && i + 1 < option.size() && option[i + 1] == '2') {
      out += std::to_string(line);
      i++;
    } else {
      out += option[i];
    }
  }
  if (close_at_end) out += '"';
  return out;
}

std::vector<std::string> build_editor_argv(const std::string& program, const std::string& option,
                                           const std::string& path, int32_t line) {
  std::vector<std::string> argv{program};
  // Words of the option template split at blanks (double quotes group a
  // word); %1 and %2 are replaced inside a word, so the path never splits.
  std::string word;
  bool in_word = false, in_quotes = false;
  auto finish = [&]() {
    if (in_word) argv.push_back(word);
    word.clear();
    in_word = false;
  };
  for (size_t i = 0; i < option.size(); i++) {
    const char c = option[i];
    if (c == '"') {
      in_quotes = !in_quotes;
      // A quote alone already starts a word, so an empty pair of quotes yields an empty argument
      // instead of vanishing.
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      finish();
    } else if (c == '%' && i + 1 < option.size() && (option[i + 1] == '1' || option[i + 1] == '2')) {
      // The inserted text is not scanned again, so quotes or percent signs in the path have no
      // effect on the splitting.
      word += option[i + 1] == '1' ? path : std::to_string(line);
      in_word = true;
      i++;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no blank after it to end it.
  finish();
  return argv;
}

// Sets the kind, the titles to search for and the default option from the end of the program's
// name. A program that matches no branch keeps the kind, titles and plugin already in place.
void select_editor_kind() {
  EditorLink& e = g_editor;
  const std::string& program = exec().exec_program;
  const std::string name = get_file_name_part(g_nc_path, 1);
  const std::string folder = get_drive_dir_part(g_nc_path);
  if (program_name_ends_with(program, "maruo")) {
    e.macro_command = macro_command_id();
    // Puts a valid macro file in place before the editor starts, pointing at the first line.
    write_jump_macro(1, 1);
    set_macro_titles(name, " - Maruo", 8, "Maruo");
    drop_editor_plugin();
    default_option("/j%2 %1");
    e.kind = EDITOR_MACRO;
  } else if (program_name_ends_with(program, "hidemaru")) {
    e.macro_command = macro_command_id();
    write_jump_macro(1, 1);
    // With 3 only the blank, hyphen and blank are compared. The full byte length of the suffix
    // still decides where in the title the comparison begins.
    set_macro_titles(name, " - 秀丸", 3, "秀丸エディタ");
    drop_editor_plugin();
    default_option("/j%2 %1");
    e.kind = EDITOR_MACRO;
  } else if (program_name_ends_with(program, "terapad")) {
    e.path_title = name + " - TeraPad";
    e.name_title = name + " * - TeraPad";
    drop_editor_plugin();
    default_option("/j=%2 %1");
    e.kind = EDITOR_USER_MSG;
  } else if (program_name_ends_with(program, "K2editor")) {
    e.path_title = g_nc_path + " - K2Editor";
    e.name_title = name + " - K2Editor";
    e.folder_title = name + "[" + folder + "] - K2Editor";
    e.changed_title = "[変更]" + e.folder_title;
    drop_editor_plugin();
    default_option("/j%2 %1");
    e.kind = EDITOR_REG_MSG;
  } else if (program_name_ends_with(program, "MIW")) {
    e.miw_quoting = 1;
  } else if (program_name_ends_with(program, "notepad")) {
    drop_editor_plugin();
    e.kind = EDITOR_PLAIN;
  }
}

// Brings the known window forward if it shows the same program; otherwise starts the editor and
// finds its window. It returns without waiting, so found may still be 0 afterwards and is set
// later by search_tick.
void launch_editor(WindowHandle window) {
  EditorLink& e = g_editor;
  wire_editor_link_hooks();
  e.launched = 1;
  // 1. The same file already shown: bring its window to the front.
  if (e.window && outside_window_exists(e.window) && !g_nc_path.empty() &&
      strncasecmp(g_nc_path.c_str(), e.shown_path.c_str(), g_nc_path.size()) == 0 &&
      e.shown_path.size() == g_nc_path.size()) {
    activate_outside_window(e.window);
    return;
  }
  // A tick left over from an earlier launch would otherwise keep searching while the titles change
  // under it.
  stop_search();
  // 2-5. Kind, arguments, start.
  select_editor_kind();
  const int32_t line = editor_line();
  // Comes after select_editor_kind, which may have just filled in the option template used here.
  spawn_program_for_file(build_editor_argv(exec().exec_program, exec().exec_option, g_nc_path, line), g_nc_path);
  // 6, 7.
  e.found = 0;
  e.follow = editor_can_jump(e.kind);
  // A plugin that can find the window replaces the title search altogether and reports through
  // found.
  if (g_editor_plugin.findwindow) {
    plugin_entry<vx_editor_find_window_fn>(g_editor_plugin.findwindow)(g_nc_path.c_str(), &e.found);
    if (e.found) e.shown_path = g_nc_path;
    return;
  }
  // 8, 9. The editor opens the file at the line it was given.
  e.window = 0;
  e.cursor_line = line;
  if (e.kind <= 0 || e.kind == EDITOR_PLUGIN) return;
  g_search.started = get_tick_count();
  if (look_for_editor()) return;
  g_search.owner = window ? window : g_main_window;
  // If no timer could be set, ticking stays false: nothing is pending and stop_search has nothing
  // to kill.
  g_search.ticking = set_timer(g_search.owner, TIMER_EDITOR_SEARCH, EDITOR_SEARCH_PERIOD_MS, search_tick) != 0;
}

int32_t editor_search_pending() { return g_search.ticking ? 1 : 0; }

// Clears the earlier result, passes every window through find_editor_window_proc and then judges
// the outcome. The reset is needed because that function only replaces a choice with a
// later-started one.
void choose_macro_editor_window(const std::vector<OutsideWindowInfo>& windows) {
  EditorLink& e = g_editor;
  e.window = 0;
  e.best_creation_time = 0;
  e.plain_window = 0;
  OutsideWindow plain_owner = 0;
  for (const OutsideWindowInfo& w : windows) {
    const OutsideWindow before = e.plain_window;
    find_editor_window_proc(w);
    // A changed plain_window shows that this very window was the plain one, so its owner is kept
    // for the test after the loop.
    if (e.plain_window != before) plain_owner = w.owner;
  }
  // The editor still shows its plain window over the document: not ready yet.
  if (e.plain_window && e.window && plain_owner == e.window) e.window = 0;
}

// Judges one window and leaves the result in g_editor. The return value is true on every path, so
// it says nothing about a match.
bool find_editor_window_proc(const OutsideWindowInfo& w) {
  EditorLink& e = g_editor;
  std::string title = w.title;
  if (title.size() > 256) title.resize(256);
  if (title.empty()) return true;
  if (e.kind == EDITOR_MACRO) {
    // The title may also be a shorter beginning of plain_title, since only its own length is
    // compared; a longer title does not count.
    if (strncasecmp(title.c_str(), e.plain_title.c_str(), title.size()) == 0 && title.size() <= e.plain_title.size())
      e.plain_window = w.id;
    bool named = starts_with_ci(title, e.path_title) || starts_with_ci(title, e.name_title);
    if (!named) {
      const size_t sl = static_cast<size_t>(e.suffix_length);
      // With a path of 64 bytes or more, the name may also stand directly before the suffix, which
      // accepts titles whose front part differs. For a 5-byte name title and an 8-byte suffix, the
      // comparison starts 13 bytes before the end.
      named = g_nc_path.size() >= 64 && title.size() > sl + e.name_title.size() &&
              title.compare(title.size() - sl - e.name_title.size(), e.name_title.size(), e.name_title) == 0;
    }
    if (!named) return true;
    const size_t sl = static_cast<size_t>(e.suffix_length), cl = static_cast<size_t>(e.suffix_compare_length);
    if (title.size() < sl || title.compare(title.size() - sl, cl, e.title_suffix, 0, cl) != 0) return true;
  } else if (e.kind == EDITOR_USER_MSG) {
    if (!starts_with_ci(title, e.path_title) && !starts_with_ci(title, e.name_title)) return true;
  } else {
    return true;
  }
  // The most recently started process wins; a window that does not name its
  // process still counts, after every one that does.
  const uint64_t started = w.process_start + 1;
  // An unknown start of 0 has become 1, which beats the cleared value 0 but no known start. On a
  // tie the window listed first stays.
  if (started > e.best_creation_time) {
    e.window = w.id;
    e.best_creation_time = started;
  }
  return true;
}

// Tries the plugin's jump2, then its jump, and sends keys only when neither exists. jump2 is given
// extra alone, while jump gets the line and extra as a pair.
void jump_editor_to_line(int32_t kind, int32_t line, int32_t extra) {
  EditorLink& e = g_editor;
  if (g_editor_plugin.jump2) {
    int32_t value = extra;
    plugin_entry<vx_editor_jump_fn>(g_editor_plugin.jump2)(&value);
  } else if (g_editor_plugin.jump) {
    int32_t value[2] = {line, extra};
    plugin_entry<vx_editor_jump_fn>(g_editor_plugin.jump)(value);
  } else if (kind == EDITOR_MACRO || kind == EDITOR_USER_MSG || kind == EDITOR_REG_MSG) {
    // The macro file stays current for the editors that run it themselves.
    if (kind == EDITOR_MACRO) write_jump_macro(1, line);
    if (!e.window) return;
    send_outside_keys(e.window, go_to_line_keys(line));
    // Clamped as in go_to_line_keys, so the next one-line step in put_cursor starts from the line
    // really typed.
    e.cursor_line = line < 1 ? 1 : line;
  }
}

void move_editor_cursor(int32_t kind, int32_t line) {
  EditorLink& e = g_editor;
  if (g_editor_plugin.module) {
    if (line == 1 && g_editor_plugin.top) {
      plugin_entry<vx_editor_top_fn>(g_editor_plugin.top)(kind, line);
      return;
    }
    if (g_editor_plugin.down2) {
      // The entry reads both values through one pointer, so the progress has to come before the
      // line.
      uint32_t value[2] = {progress_get(), static_cast<uint32_t>(line)};
      plugin_entry<vx_editor_down2_fn>(g_editor_plugin.down2)(value);
      return;
    }
    if (g_editor_plugin.down) {
      int32_t value = line;
      plugin_entry<vx_editor_down_fn>(g_editor_plugin.down)(&value);
      return;
    }
  }
  if (!e.window) return;
  switch (kind) {
    case EDITOR_MACRO:
      // These editors move one line down whatever the line.
      put_cursor(line == 1 ? 1 : e.cursor_line + 1);
      break;
    case EDITOR_USER_MSG:
    case EDITOR_REG_MSG:
      put_cursor(line);
      break;
    default:
      break;
  }
}

// The search ends first, so no later tick can pick up a window again. With a plugin loaded,
// closing is left to its exit entry and no window is closed here.
void close_editor(int32_t kind) {
  EditorLink& e = g_editor;
  stop_search();
  if (g_editor_plugin.module) {
    if (g_editor_plugin.exit) plugin_entry<vx_editor_exit_fn>(g_editor_plugin.exit)(kind);
    return;
  }
  if (!e.window) return;
  if (kind != EDITOR_MACRO && kind != EDITOR_USER_MSG && kind != EDITOR_REG_MSG) return;
  close_outside_window(e.window);
  // With the handle gone, later cursor moves and jumps send no keys.
  e.window = 0;
}

// launch_editor stores the result in follow, which hook_found requires before the run drives the
// editor.
int32_t editor_can_jump(int32_t kind) {
  if (g_editor_plugin.jump) return 1;
  return kind == EDITOR_MACRO || kind == EDITOR_USER_MSG || kind == EDITOR_REG_MSG ? 1 : 0;
}

// Maps the macro number to a command id in steps and also stores it: 15 gives 160, 16 gives 205,
// 30 gives 219, 31 gives 234 and 80 gives 283, as does -1. Above 80 the stored id stays unchanged.
int32_t macro_command_id() {
  const int32_t n = exec().exec_macro_no;
  if (n == -1) return g_editor.macro_command = 283;
  if (n < 16) return g_editor.macro_command = n + 145;
  if (n <= 30) return g_editor.macro_command = n + 189;
  if (n <= 80) return g_editor.macro_command = n + 203;
  return g_editor.macro_command;
}

// A name containing a slash or backslash is used as it stands. Otherwise the program's file name
// is cut off and the macro name put in its place: C:\Ed\Maruo.exe loses its last 9 characters and
// leaves C:\Ed\.
std::string jump_macro_path() {
  const std::string& name = exec().exec_macro_name;
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return name;
  std::string p = exec().exec_program;
  size_t cut = 9;
  if (ends_with_ci(p, "hidemaru"))
    cut = 8;
  else if (ends_with_ci(p, "hidemaru.exe"))
    cut = 12;
  else if (ends_with_ci(p, "maruo"))
    cut = 5;
  // A program path no longer than the cut leaves nothing, so the macro name is then used alone.
  p.resize(p.size() > cut ? p.size() - cut : 0);
  return p + name;
}

void write_jump_macro(int32_t on, int32_t line) {
  if (on != 1) return;
  if (line == 0) line = 1;
  const std::string path = jump_macro_path();
  char text[48];
  // The editors read it as a text file of this system: CR LF.
  const int n = std::snprintf(text, sizeof text, "moveto 0,%d;\r\n", line - 1);
  // On a failed write the function ends silently, and the jump by keys still goes ahead.
  if (!write_file_atomically(path.c_str(), text, static_cast<size_t>(n))) return;
  // Read once, as the editors expect the file to have been closed and seen.
  if (FILE* r = open_file(path.c_str(), "r")) fclose(r);
}

int32_t open_file_with_program(WindowHandle window, const std::string& program, const std::string& file) {
  (void)window;
  if (program.empty()) return 0;
  // One argument whatever the file's name holds: the quoting some editors
  // need on a command line is not needed in an argument vector.
  return spawn_program_for_file({program, file}, file);
}

// Called at each launch; setting the same hooks again changes nothing.
void wire_editor_link_hooks() {
  g_nc_input_hooks.move_editor_cursor = hook_move;
  g_nc_input_hooks.jump_editor_to_line = hook_jump;
  g_nc_input_hooks.editor_found = hook_found;
}

// The timer must be stopped before the state goes, or a tick would search with empty titles. The
// hooks stay set, but with found back at 0 hook_found reports no editor.
void reset_editor_link() {
  stop_search();
  g_editor = EditorLink{};
}
