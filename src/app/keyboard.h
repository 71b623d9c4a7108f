// The main window's keyboard: every key's action on the view, the tables, the
// runs and the work, and the state the keys share with the mouse code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"
#include "platform/handles.h"

extern int32_t g_zoom_box_active;     // 1 while the zoom box of key Z is drawn: every key is ignored
extern int32_t g_ctrl_held;           // Ctrl went down (the key-up clears it)
extern int32_t g_difference_display;  // 0 none, 1 both sides, 2 plus side, 3 minus side


// The character a virtual key stands for: the letter keys (their codes are
// the upper-case letters, whatever the shift state), the keypad digits as
// digits, the keypad and main "+" and "-" as those, '@'; 0 for any other key.
int32_t key_character(int vk);

// The key-down of the main window (the command menu sends its buttons here
// too). Returns 0.
int32_t handle_main_key_down(WindowHandle window, int vk, int64_t lparam);

// The view image as the copy key and tmp.png see it: the view area of the
// off-screen image with the tool and the axis triad drawn on a copy.
Surface compose_view_image();

// The help file: "HELP/index.htm" of the current folder when it exists, else
// of the program's folder.
std::string help_index_path();

// The process's own program file (for key X).
std::string own_program_path();

// The run keys: G and the escape key act only while a run is paused and not
// waiting for an outside party.
void key_resume_paused_run(WindowHandle window);
void key_stop_paused_run(WindowHandle window);
// Where the last run was stopped (key I swaps it with the control point).
double* last_run_stop_position();

void reset_keyboard_state();
