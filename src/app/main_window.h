// The one top-level window of the program: its procedure, the state that
// start-up and WM_CREATE make, and the command dispatch.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"
#include "platform/program_state.h"  // g_main_window
#include "platform/window.h"

extern InstanceHandle g_instance;
extern MenuHandle g_main_menu;
extern std::string g_window_class_name;  // string resource 109, "VOXMIL"
extern int32_t g_window_ready;           // 0 until WM_CREATE finished, 1 ready, 2 inside the table watcher
extern int32_t g_exit_code;              // -1 after a run-and-quit job ended with the escape key
extern int32_t g_main_font_height;
extern int32_t g_mouse_mode;             // MouseMode; MOUSE_VIEW_ROTATE at start
extern int32_t g_file_given;             // the command's file name is already stored
extern std::string g_nc_output_path;     // the marking-path NC file, "voxmil" at WM_CREATE
extern uint32_t g_custom_colors[16];     // the colour chooser's custom colours
extern MenuHandle g_mouse_popup_menu;    // right-click mouse tools (not in batch mode)
extern int32_t g_wheel_support;          // 0 none, 1 old driver, 2 the system's wheel
extern uint32_t g_wheel_message;
extern int32_t g_wheel_scroll_lines;
extern int32_t g_dwm_capable, g_dwm_composition;
// The frame of the main window and the view area's size, kept by WM_SIZE.
extern int32_t g_frame_width;      // half of (outer width - client width)
extern int32_t g_frame_adjust[2];  // companion-window offsets with desktop composition
extern Rect g_client_rect;
extern int32_t g_view_last_width, g_view_last_height;  // the size when minimized, else 0
extern int32_t g_resize_settling;  // 1 from a size change until the settle render
extern uint32_t g_resize_tick;     // tick of the last size change

LResult main_window_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// WM_COMMANDs that no handler took and that went to the default procedure,
// and the last such identifier: a menu item that silently does nothing
// shows up here.
extern uint32_t g_unhandled_command_count;
extern uint32_t g_last_unhandled_command;

// Command handlers that other modules provide. Each takes the window, the
// command identifier and the batch argument and returns what WM_COMMAND
// returns; unset, the command does nothing and returns 0.
using CommandHandler = LResult (*)(WindowHandle window, uint32_t id, LParam batch_argument);
// The run commands (cut, skip, result, paths, fast, optimize, simulator
// plug-ins) and their resumption; unset, they go to the run loops (tests
// record them here).
extern CommandHandler g_run_command_hook;
LResult dispatch_run_command(WindowHandle window, uint32_t id, LParam batch_argument);
// Run commands on the stack now: a run that holds the thread pumps messages,
// so other handlers can find themselves inside one.
int run_commands_on_stack();
// WM_CLOSE and CMD_EXIT: destroys the window, or, while a run command is
// under way, asks the run to stop and closes once it has returned.
void close_main_window(WindowHandle window);

// Shared redraw steps of the command handlers.
void redraw_full_view(WindowHandle window);
void redraw_view_area(WindowHandle window);
// A new or reloaded work: the view centred on it and fitted to the window,
// the lattice chosen, projected and the whole client area painted again
// (status panels included). Without a work only the panels and background.
void show_work_in_view(WindowHandle window);
// The "work set" sound of a command that made or changed the work.
void play_work_set_sound();
// Window-only overlays again over the view: the off-screen image, the tool
// and the axis triad.
void refresh_view_overlays(WindowHandle window);

// Back to the start values (tests).
void reset_main_window_state();
