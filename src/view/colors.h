// Pens, brushes and cursors made from the colours (records/colors.h), and the
// shared window DC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "platform/handles.h"
#include "records/colors.h"

// Shade-brush blocks of 50 shades each.
enum : int32_t {
  SHADE_WORK = 0,
  SHADE_WORK2 = 50,
  SHADE_PEN1 = 100,  // pens 1..7 at 100 + 50 (k - 1); cut directions 1..3 at 100, 150, 200
  SHADE_PENKI = 450,
  SHADE_ALARM = 500,
  SHADE_BRUSH_COUNT = 550,
};

// Cursor resource numbers the mouse modes choose from; 0 the arrow, 1 the
// hourglass.
enum : int32_t { CURSOR_ARROW = 0, CURSOR_WAIT = 1, CURSOR_ROTATE = 238, CURSOR_REPEAT = 258 };

struct GdiResources {
  // Cursors by resource number: arrow, wait, 238..255, 257, 258, 265, 266.
  std::vector<int32_t> cursors;
  int32_t cursor_arrow = CURSOR_ARROW, cursor_wait = CURSOR_WAIT;
  int32_t cursor_238 = 238, cursor_258 = 258;

  Pen pen_null{PS_NULL, 1, 0};
  Pen pen_red, pen_red_dot, pen_red_dot_wide, pen_green, pen_grey;
  Pen pen_work, pen_tool_top, pen_tool_side, pen_arbor, pen_attachment;
  Pen pen_construction, pen_plus, pen_minus;
  COLORREF tool_top_pen_color = 0;
  // Solid, dotted and dash-dot pens of each path colour.
  std::array<Pen, 3> pen_top_path, pen_control_path, pen_cut_path;
  // The same three pens for every path colour of the loaded reader plug-ins.
  std::vector<std::array<Pen, 3>> plugin_path_pens;

  Brush brush_background;
};

extern GdiResources g_gdi;
// Brush of every shade index (block base + shade 0..49). The render reads
// .pixel directly.
extern Brush g_shade_brushes[SHADE_BRUSH_COUNT];

// The window DC all status and overlay drawers use, filled by the paint
// handler or by begin_window_drawing.
struct PaintContext {
  DeviceContext dc;
  Rect paint{};       // the rectangle being painted
  bool active = false;
};
extern PaintContext g_paint;

// What the colour code needs from elsewhere; unset means no repeating timer.
struct ColorHooks {
  bool (*repeat_timer_running)() = nullptr;
  int32_t (*mouse_mode)() = nullptr;            // MOUSE_VIEW_ROTATE is 11
  FontHandle (*main_font)() = nullptr;
};
extern ColorHooks g_color_hooks;

void create_gdi_resources(InstanceHandle instance);
void delete_gdi_resources();
void build_shade_brushes(int32_t base, COLORREF color);
// The shade's colour by the brush rule (shade 0..49).
COLORREF shade_color(COLORREF color, int32_t shade);
// The shade a brush is made with: shade_color, except that a highlight shade
// too close to the background gives way to the last one that stands out.
COLORREF visible_shade_color(COLORREF color, int32_t shade, COLORREF background);
// Makes g_pending_colors live, rebuilding only what changed.
void apply_color_set();
// Rebuilds blocks 100, 150, 200 for the colour mode in force.
void rebuild_color_mode_brushes();
// Recreates the tool-top pen by TOOL-TOP COLOR MODE.
void create_tool_top_pen();
// Path pens of the reader plug-ins' path colours.
void create_plugin_path_pens(const std::vector<COLORREF>& colors);
void set_cursor_id(int32_t cursor);
int32_t update_cursor();
void begin_window_drawing(WindowHandle window);
void end_window_drawing(WindowHandle window);
// The cursor the window model shows, chosen by set_cursor_id / update_cursor.
extern int32_t g_current_cursor;

// The colour dialog's state (dialog 218), kept apart from the controls so its
// logic runs without a display.
struct ColorDialogState {
  int32_t tool_top_mode = 1;  // pending TOOL-TOP COLOR MODE
};
extern ColorDialogState g_color_dialog;
// Control ids of the colour dialog: button and swatch per colour index.
struct ColorControlIds {
  int32_t button, swatch;
};
extern const ColorControlIds g_color_control_ids[COLOR_COUNT];
constexpr int32_t IDC_TOOL_TOP_PEN_COLOR = 1351;
void color_dialog_init();
// The colour index a button or swatch id stands for, -1 for none.
int32_t color_index_of_control(int32_t id);
void color_dialog_toggle_tool_top_mode();
void color_dialog_ok();

// Dialog 218, "Setting of Color".
constexpr int32_t IDD_COLOR_SETTINGS = 218;
// Registers the dialog's template (done by create_gdi_resources).
void register_color_dialog_template();
int64_t color_settings_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// The colour chooser and its 16 custom colours come from the shell; without
// a chooser a click changes nothing.
struct ColorChooserHooks {
  // Returns true with *color set when the user confirmed a colour.
  bool (*choose_color)(WindowHandle owner, COLORREF* color, COLORREF custom[16]) = nullptr;
  COLORREF* (*custom_colors)() = nullptr;  // 16 entries
};
extern ColorChooserHooks g_color_chooser_hooks;
