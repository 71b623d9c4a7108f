// The mouse in the main window: the right-click popup of the mouse tools,
// the view and light drags with their flick, the box zoom, the wheel, the
// picks and hand-tool strokes in the view, and the clicks on the status
// cells. The timers that carry a jog, a flick or a wheel zoom on live in
// timers.cpp; their state is declared here because both sides keep it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

// What the mouse holds right now. Each press sets one flag and captures the
// mouse; the release clears the pick and hand-tool flags together.
struct MouseDrag {
  int32_t view = 0;           // a view drag (rotate, zoom, pan) is under way
  int32_t light = 0;          // a light drag
  int32_t wheel_pending = 0;  // a wheel zoom waits for its settle render
  int32_t measure = 0;        // the measuring pick button is held
  int32_t watch = 0;          // 0 none, 1 watch-level pick held, 2 watch-cell pick held
  int32_t welding = 0, grinder = 0, paper = 0, brush = 0, hera = 0;
  int32_t right_button = 0;        // the right button is held
  int32_t swallow_next_click = 0;  // the next left click only closes the popup's aftermath
};
extern MouseDrag g_mouse_drag;

// The box zoom of key Z: requested by the key, started by the first corner.
extern int32_t g_zoom_box_active;  // set by key Z
struct BoxZoom {
  int32_t started = 0;
  Point start{}, end{};  // client pixels
};
extern BoxZoom g_box_zoom;

// Ctrl is held (set by the Ctrl key-down, cleared by its key-up).
extern int32_t g_ctrl_held;

// The pressed jog button of the control-point panel.
struct JogState {
  int32_t code = 0;       // 0 none, 1 X-, 2 X+, 3 Y-, 4 Y+, 5 Z-, 6 Z+; -1 the cursor left the button
  uint64_t timer_id = 0;  // TIMER_JOG while it runs
  double step = 1.0;      // increments per tick, 1 at the press, grown by the timer
};
extern JogState g_jog;

extern uint64_t g_wheel_timer_id;   // TIMER_WHEEL_SETTLE while it runs, else 0
extern uint32_t g_last_wheel_tick;  // tick of the last wheel notch
extern uint32_t g_button_up_tick;   // tick of the release of a view or light drag
extern uint64_t g_repeat_timer_id;  // the running flick rotation (view or light), 0 none

// The modeless control-basis-point box opened by a right click on the
// work-origin mark.
extern WindowHandle g_info_box;
extern int32_t g_info_box_open;

// The block text an NC search found (shown by the block status).
extern std::string g_shown_block_text;

// Resize settle: the tick of the last size change and whether the settle
// timer is running (the window's WM_SIZE sets both through note_resize).
extern uint32_t g_resize_tick;
extern int32_t g_resize_settling;
void note_resize(WindowHandle window);

// The cursor of a mouse mode (popup choice or view mode); set_mode_cursor
// shows the current mode's cursor.
int32_t mode_cursor(int32_t mode);
void set_mode_cursor();

// Copies the view area back from the off-screen image and draws the tool
// and the axis triad on it again: the overlays without a render.
void refresh_view_overlays(WindowHandle window);

// A status cell drawn pressed (sunken) or raised again; nothing without a
// window surface or in batch mode.
struct StatusRect;
void draw_status_button(WindowHandle window, const StatusRect& cell, const std::string& text, bool pressed);


// Continuous rotation ticks (timers.cpp), one per TIMER_ROTATE_VIEW /
// TIMER_ROTATE_LIGHT message; exposed for the bench and the tests.
void rotate_view_tick(WindowHandle window);
void rotate_light_tick(WindowHandle window);

// The NC search with a reader plug-in: the module is advanced to `line`
// (its own line numbers) through the skip entry; while a run is paused the
// run's position is rebuilt afterwards up to the run's line.
void advance_reader_plugin_to_line(int32_t line);

// Back to the start state (tests).
void reset_mouse_modes();
