// Small helpers of the main window shared by many handlers, and the caption
// that shows the program's whole state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

// 1 when g_cursor_pos lies in [left, right) x [top, bottom).
int is_cursor_in_rect(const Rect& rect);
// The class cursor back to the arrow, the timer killed, the flick-rotation
// cursor flag cleared.
void stop_repeat_timer(WindowHandle window, uint64_t timer_id);
extern int32_t g_rotating_cursor;

// The two pixel corrections of the companion windows' placement while
// desktop composition is on.
void get_frame_adjustment(int32_t os_code, int32_t frame_width, int32_t* a, int32_t* b);

// The caption text for the current state; update_main_title sets it.
std::string format_main_title();
void update_main_title(WindowHandle window);
