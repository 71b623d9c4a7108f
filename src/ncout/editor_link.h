// The link to an outside text editor that shows the NC program: opening the
// program in it, moving its cursor with the run, jumping to lines, closing
// it; and opening other files in a configured program.
//
// Programs are started with an argument vector (never through a shell), so
// the NC file name is always one argument, whatever characters it holds.
// The editor is another program: its window is found by title among the
// desktop's windows and driven by key strokes (the go-to-line keys, the
// cursor keys) and the window system's close request. The search runs from a
// timer, so the window stays usable while the editor starts. An editor
// plug-in ("vxeditor") can take over every operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/outside_windows.h"

enum EditorKind : int32_t {
  EDITOR_PLAIN = 0,     // no line jump
  EDITOR_MACRO = 1,     // jump macro file + WM_COMMAND
  EDITOR_USER_MSG = 2,  // WM_USER+100 with the line
  EDITOR_REG_MSG = 3,   // the registered message "K2EDITOR LINEJUMP"
  EDITOR_PLUGIN = 99,
};

struct EditorLink {
  int32_t kind = EDITOR_PLAIN;
  OutsideWindow window = 0;  // the editor's window on the desktop
  int32_t found = 0;
  int32_t follow = 0;
  std::string shown_path;
  std::string path_title, name_title, folder_title, changed_title;
  std::string title_suffix;         // kind 1: end of the document-window titles
  int32_t suffix_length = 0;        // bytes
  int32_t suffix_compare_length = 0;
  std::string plain_title;          // kind 1: the window without a document
  int32_t macro_command = 0;
  int32_t miw_quoting = 0;
  uint64_t best_creation_time = 0;  // process start of the best window of one search
  OutsideWindow plain_window = 0;
  int32_t launched = 0;     // 1 once launch_editor has run
  int32_t cursor_line = 0;  // the line the editor's cursor was last sent to
};
extern EditorLink g_editor;

// How long the search after a launch looks for the editor's window (ms),
// and how often.
extern uint32_t g_editor_wait_ms;
constexpr uint32_t EDITOR_SEARCH_PERIOD_MS = 100;
constexpr uint64_t TIMER_EDITOR_SEARCH = 31;

void launch_editor(WindowHandle window);
void jump_editor_to_line(int32_t kind, int32_t line, int32_t extra);
void move_editor_cursor(int32_t kind, int32_t line);
void close_editor(int32_t kind);
int32_t editor_can_jump(int32_t kind);
int32_t macro_command_id();
void write_jump_macro(int32_t on, int32_t line);
// Starts program with file as its one argument. Returns 1 when started.
int32_t open_file_with_program(WindowHandle window, const std::string& program, const std::string& file);
// The window-search test of kind 1 and 2; always lets the search go on.
bool find_editor_window_proc(const OutsideWindowInfo& window);
// Kind 1's look through the desktop's windows: sets `window` of g_editor to
// the newest editor window showing the file, unless its plain window still
// belongs to it.
void choose_macro_editor_window(const std::vector<OutsideWindowInfo>& windows);
// 1 while a launch still looks for its editor's window.
int32_t editor_search_pending();

// Pieces of the launch, for the tests.
// 1 when name ends with word (any case), also directly before a final ".exe".
int32_t program_name_ends_with(const std::string& name, const char* word);
// The editor's text form of the arguments (quoting as the editors expect).
std::string format_editor_arguments(const std::string& option, const std::string& path, int32_t line);
// The argument vector: the program, then the option's words with %1 and %2
// replaced; the path is always one element.
std::vector<std::string> build_editor_argv(const std::string& program, const std::string& option,
                                           const std::string& path, int32_t line);
// The path of the jump macro file.
std::string jump_macro_path();
// Kind, titles and option default for the configured program and g_nc_path.
void select_editor_kind();

// Points the NC reader's editor hooks at this module.
void wire_editor_link_hooks();
void reset_editor_link();
