// The status column and top row of the main window.
#include <cmath>
#include <algorithm>
#include <cstdarg>
#include <map>
#include <string>
#include <string_view>

#include "common/control_point.h"
#include "platform/program_state.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/preread.h"
#include "platform/c_locale.h"
#include "plugins/plugins.h"
#include "tables/controller_table.h"
#include "view/colors.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

// Selects the branch of draw_block_status. The starting values here are repeated in
// reset_status_panels, so a changed default has to be changed in both places.
int32_t g_block_status_mode = BLOCK_STATUS_NO_PROGRAM;
int32_t g_tool_position_program_coords = 1;
int32_t g_picked_point_work_coords = 1;
// The y part is a placeholder until the first full redraw sets it from the window height. The
// reset below leaves this array as it is.
int32_t g_axis_triad_base[2] = {180, 0};
StatusHooks g_status_hooks;

// Clears the hooks along with the display modes, so they have to be installed again afterwards.
// Until then the panels show zero counts and empty texts. The cell layout is not touched.
void reset_status_panels() {
  g_block_status_mode = BLOCK_STATUS_NO_PROGRAM;
  g_tool_position_program_coords = 1;
  g_picked_point_work_coords = 1;
  g_status_hooks = StatusHooks{};
}

namespace {

constexpr int32_t MOUSE_NC_SEARCH_MODE = 5;

Rect to_rect(const StatusRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Formatted text of any length (block texts and paths may be long).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Tries a stack buffer first and goes to the heap only for long results. The returned length
// excludes the terminator, so 255 characters still fit in the small buffer and 256 do not. A
// formatting error gives an empty string.
std::string format(const char* fmt, ...) {
  char small[256];
  va_list a;
  va_start(a, fmt);
  const int n = c_vsnprintf(small, sizeof small, fmt, a);
  va_end(a);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  // The first pass used up the argument list, so it has to be started again before the second one.
  va_start(a, fmt);
  c_vsnprintf(big.data(), big.size(), fmt, a);
  va_end(a);
  big.resize(static_cast<size_t>(n));
  return big;
}

// The widest the parts of a status text between its tabs take together.
int32_t status_text_width(const DeviceContext& dc, std::string_view text) {
  int32_t w = 0;
  // A missing tab is taken as the end of the text, which then moves the start past the end and
  // stops the loop. "\tPitch:1.000\t" gives an empty part, the word and another empty part, and
  // only the word is measured.
  for (size_t from = 0, tab; from <= text.size(); from = tab + 1) {
    tab = std::min(text.find('\t', from), text.size());
    if (tab > from) w += get_text_extent(dc, text.substr(from, tab - from)).cx;
  }
  return w;
}

// A smaller size of the window's font for a text that does not fit its cell
// of the left column ("Pitch:1.000" in 70 pixels); null when it fits. The
// cells keep their places and sizes; the top row's long paths and blocks
// are cut as they are.
FontHandle fitting_font(const DeviceContext& dc, const StatusRect& r, const std::string& text) {
  constexpr int32_t kInsets = 8;  // the 3-pixel text insets and the borders
  // A value cell from 65 to 135 is 70 wide and leaves 62 pixels for text.
  const int32_t room = r.right - r.left - kInsets;
  // The right edge tells the two areas apart: cells of the left column end at 140 or before, while
  // those of the top row end further right and keep the normal font.
  if (r.right > 140 || room <= 0 || status_text_width(dc, text) <= room) return nullptr;
  const FontHandle& f = dc.font ? dc.font : default_font();
  // Fonts are kept by size for the life of the program, so repeated redraws of a tight cell do not
  // create new ones.
  static std::map<int32_t, FontHandle> sizes;
  // Measuring works on a copy, so the caller's context keeps its font.
  DeviceContext probe = dc;
  FontHandle best;
  // Starts one pixel below the current character height and goes down to 8. If even 8 is too wide,
  // that size is still returned and the text is cut.
  for (int32_t em = font_height(f) - font_internal_leading(f) - 1; em >= 8; --em) {
    FontHandle& smaller = sizes[em];
    if (!smaller) smaller = create_font(em);
    if (!smaller) return nullptr;
    best = smaller;
    probe.font = smaller;
    if (status_text_width(probe, text) <= room) break;
  }
  return best;
}

void cell(const StatusRect& r, const std::string& text, int32_t style) { draw_status_cell(g_paint.dc, r, text, style); }

std::string number(double v) { return format(unit_number_format(), v); }

// Gives a reference that can be used without a test: a missing hook or a null result falls back to
// a record of zeros.
const StatusMeasure& measure() {
  static const StatusMeasure none;
  const StatusMeasure* m = g_status_hooks.measure ? g_status_hooks.measure() : nullptr;
  return m ? *m : none;
}

// The pre-read line the user sees: the buffered line at the shown position.
bool preread_entry(int32_t* line, const char** text) {
  // On false neither output is written, so callers must set their own defaults first. The text
  // pointer leads into the buffer and is good only while that entry stays unchanged.
  const PrereadLineBuffer& b = g_preread_lines;
  if (b.count <= 0 || b.position < 0 || b.position >= b.count) return false;
  *line = b.number[b.position];
  *text = b.text[b.position].c_str();
  return true;
}

int32_t point_count() { return g_status_hooks.point_count ? g_status_hooks.point_count() : 0; }

// Does nothing when the hook is unset or returns null.
void set_picked_nc_line(int32_t v) {
  if (int32_t* p = g_status_hooks.picked_nc_line ? g_status_hooks.picked_nc_line() : nullptr) *p = v;
}

// Text of a block as shown: without its line end.
std::string block_text(const char* s) {
  // Null becomes an empty text. Every trailing CR and LF goes, so "G01 X5\r\n" is shown as "G01
  // X5".
  std::string t(s ? s : "");
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace

// The smaller font is selected for this one text and the former one put back, so the next cell is
// measured from the normal size again.
void draw_status_cell(DeviceContext& dc, const StatusRect& r, const std::string& text, int32_t style) {
  const FontHandle fitted = fitting_font(dc, r, text);
  if (!fitted) {
    draw_status_text(dc, to_rect(r), text, style);
    return;
  }
  const FontHandle old = select_font(dc, fitted);
  draw_status_text(dc, to_rect(r), text, style);
  select_font(dc, old);
}

// Unit 1000 gives three decimals and 100 gives two; any other value falls to four. The leading
// tabs are part of the format, so the result is meant for a status cell and not for plain text
// output.
const char* unit_number_format() {
  switch (g_controller.unit) {
    case 1000: return "\t\t%9.3f";
    case 100: return "\t\t%8.2f";
    default: return "\t\t%10.4f";
  }
}

// Paints from the back to the front: sizes first, then the column's background, then the cells on
// it. It also writes to the shared layout, and the single redraws below depend on those edges.
void draw_status_panels() {
  if (g_batch_mode == 1) return;
  DeviceContext& dc = g_paint.dc;
  // The font stays selected after the return, so later redraws of single cells into the same
  // context start from it.
  if (g_color_hooks.main_font) select_font(dc, g_color_hooks.main_font());
  StatusLayout& L = g_status_layout;
  // Without a surface the edges keep their present values.
  const int32_t client_bottom = dc.surface ? dc.surface->height : L.left_panel.bottom;
  const int32_t client_right = dc.surface ? dc.surface->width : L.top_second.right;
  L.left_panel.bottom = client_bottom;
  L.top_second.right = client_right;
  // The triad stands 40 pixels right of the 140-pixel column and 40 above the bottom: a window 600
  // high gives (180, 560).
  g_axis_triad_base[0] = 140 + 40;
  g_axis_triad_base[1] = client_bottom - 40;
  // Covers the whole column, so it must come before the cells that lie on it.
  cell(L.left_panel, "", SBT_POPOUT);

  // Controller name in its own colours.
  {
    const int32_t* t = g_controller.name_text_color;
    const int32_t* b = g_controller.name_back_color;
    const ColorRef old_text = set_text_color(dc, make_rgb(t[0], t[1], t[2]));
    const ColorRef old_back = set_bk_color(dc, make_rgb(b[0], b[1], b[2]));
    // Opaque mode fills the controller's back colour behind the letters. The mode and both colours
    // are put back below, because the following cells share this context.
    const int32_t old_mode = set_bk_mode(dc, OPAQUE_MODE);
    // A length of zero or less means the whole name, and a longer one is cut to the name's size,
    // so the substring stays inside the text.
    size_t len = g_controller.name_length > 0 ? static_cast<size_t>(g_controller.name_length) : g_controller.name.size();
    len = std::min(len, g_controller.name.size());
    draw_text(dc, std::string_view(g_controller.name).substr(0, len), to_rect(L.controller_name), DT_CENTER);
    set_text_color(dc, old_text);
    set_bk_color(dc, old_back);
    set_bk_mode(dc, old_mode);
  }
  cell(L.control_point_button, lang_text("\tControl Point", "\t制御点座標値"), SBT_POPOUT);
  for (int r = 0; r < 3; ++r) {
    cell(L.jog_plus[r], "\t+", SBT_POPOUT);
    cell(L.jog_minus[r], "\t-", SBT_POPOUT);
  }
  draw_pen_status_row();
  // Forced, because the panel has just been painted over: axes that did not move need drawing too.
  draw_tool_position_cells(1);
  cell(L.d_code_button, lang_text("\tD-Code", "\t径補正値"), SBT_POPOUT);
  cell(L.h_code_button, lang_text("\tH-Code", "\t長補正値"), SBT_POPOUT);
  cell(L.workpiece_button, lang_text("\tWorkpiece", "\tﾜｰｸ座標"), SBT_POPOUT);
  // The data-exchange plug-in offers GET and PUT unless its GETNAME said no.
  if (g_sync_plugin.get && g_sync_plugin.result) cell(L.get_button, "\tGET", SBT_POPOUT);
  if (g_sync_plugin.put && g_sync_plugin.result) cell(L.put_button, "\tPUT", SBT_POPOUT);
  draw_stop_mode_status();
  draw_paint_status_row();

  cell(L.measure_label[0], lang_text("\tMeasured Data", "\t計測位置のデータ"), SBT_NOBORDERS);
  cell(L.measure_label[1], lang_text("\tCount", "\t点数"), SBT_SUNKEN);
  static const char* const en[7] = {"\tDelta-X", "\tDelta-Y", "\tDelta-Z", "\tDis", "\tR(X)", "\tR(Y)", "\tR(3PT)"};
  static const char* const ja[7] = {"\tX増分", "\tY増分", "\tZ増分", "\t距離", "\tR値(X)", "\tR値(Y)", "\tR値(3PT)"};
  // Rows 5 to 11. The axis letters of rows 2 to 4 come from draw_paint_status_row, since they
  // change with the coordinate setting.
  for (int i = 0; i < 7; ++i) cell(L.measure_label[5 + i], lang_text(en[i], ja[i]), SBT_SUNKEN);
  draw_paint_status_row();
  draw_picked_point_cells();
  draw_measure_cells();

  cell(L.work_label[0], lang_text("\tWork\t", "\t被切削材\t"), SBT_POPOUT);
  cell(L.work_value[0], format(lang_text("\tPitch:%5.3f\t", "\t精度:%5.3f\t"), g_work_grid.pitch), SBT_POPOUT);
  static const char* const wen[6] = {"\tMax-X", "\tMax-Y", "\tMax-Z", "\tMin-X", "\tMin-Y", "\tMin-Z"};
  static const char* const wja[6] = {"\t最大Ｘ値", "\t最大Ｙ値", "\t最大Ｚ値", "\t最小Ｘ値", "\t最小Ｙ値", "\t最小Ｚ値"};
  // The order, maxima before minima, must match the value array in draw_work_extent_cells.
  for (int i = 0; i < 6; ++i) cell(L.work_label[1 + i], lang_text(wen[i], wja[i]), SBT_SUNKEN);
  draw_work_extent_cells();
  draw_block_status();
}

// More than a drawing routine: some modes also move the border between the two cells, clear the
// picked NC line or set the editor line. Calling it again in another mode can therefore change
// state that other code reads.
void draw_block_status() {
  if (g_batch_mode == 1) return;
  StatusLayout& L = g_status_layout;
  DeviceContext& dc = g_paint.dc;
  // Both edges move together so that the cells stay joined. The border is kept in the layout, and
  // modes that do not call this use the one left by an earlier mode.
  auto split_at = [&](int32_t x) {
    L.top_first.right = x;
    L.top_second.left = x;
  };
  const bool english = g_language_english != 0;
  switch (g_block_status_mode) {
    case BLOCK_STATUS_NO_PROGRAM:
      cell(L.top_first, english ? "\tNcdata\t" : "\tNCﾃﾞｰﾀ\t", SBT_SUNKEN);
      cell(L.top_second, english ? "- Not Selected -" : "- 未選択 -", SBT_SUNKEN);
      break;
    case BLOCK_STATUS_PROGRAM:
      split_at(220);
      cell(L.top_first, english ? "\tNcdata\t" : "\tNCﾃﾞｰﾀ\t", SBT_SUNKEN);
      cell(L.top_second, g_nc_path, SBT_SUNKEN);
      // Showing a program also puts the editor line back to 1.
      g_editor_line = 1;
      set_picked_nc_line(0);
      break;
    case BLOCK_STATUS_RUN: {
      int32_t pre_line = 0;
      const char* pre_text = nullptr;
      // The pre-read line counts only when pre-reading is on and the buffer has an entry at its
      // position. Otherwise the editor line and the current block are shown.
      const bool pre = g_controller.pre_read > 0 && preread_entry(&pre_line, &pre_text);
      if (g_subprogram_level == 0) {
        split_at(220);
        cell(L.top_first, format("\t\t%ld:", static_cast<long>(pre ? pre_line : g_editor_line)), SBT_SUNKEN);
      } else {
        // The running subprogram was opened by the call one level up.
        const char* name = g_subprogram_stack[g_subprogram_level - 1].name;
        const int32_t w = get_text_extent(dc, name).cx;
        // The cell starts at 140, so a border at w + 150 leaves 10 pixels beside the name. The two
        // cases meet at w = 70, where both give 220; a name 100 wide moves the border to 250.
        split_at(w < 70 ? 220 : w + 150);
        cell(L.top_first, format("\t\t%s", name), SBT_SUNKEN);
      }
      std::string text;
      // With a reader kind of 0 or more the text is made from the current motion instead of the
      // block. A rapid move is shown without a feed.
      if (g_nc_reader_kind >= 0) {
        const NcMotion& m = g_motion;
        const char* kind = m.type == 1 ? "LINE" : m.type == 2 ? "ARC(CW)" : m.type == 3 ? "ARC(CCW)" : "OTHER";
        if (m.type == 0)
          text = format("RAPID:%9.3f,%9.3f,%9.3f", m.end[0], m.end[1], m.end[2]);
        else
          text = format("%s:%9.3f,%9.3f,%9.3f , FEED=%9.3f", kind, m.end[0], m.end[1], m.end[2], m.feed);
      } else if (g_subprogram_level != 0) {
        // The first cell holds the subprogram's name here, so the line number moves in front of
        // the block text.
        text = format("%8ld:", static_cast<long>(g_editor_line)) + block_text(g_block_text);
      } else {
        text = pre && pre_text ? block_text(pre_text) : block_text(g_block_text);
      }
      cell(L.top_second, text, SBT_SUNKEN);
      set_picked_nc_line(0);
      break;
    }
    // Unlike the dash mode below, this one leaves the picked NC line as it is, and so does the
    // empty mode.
    case BLOCK_STATUS_NOT_CUT:
      cell(L.top_first, "", SBT_SUNKEN);
      cell(L.top_second, english ? "Not Cut" : "そこは選択中のNCデータで切削されていません", SBT_SUNKEN);
      break;
    case BLOCK_STATUS_DASH:
      cell(L.top_first, "", SBT_SUNKEN);
      cell(L.top_second, "-", SBT_SUNKEN);
      set_picked_nc_line(0);
      break;
    case BLOCK_STATUS_EMPTY:
      cell(L.top_first, "", SBT_SUNKEN);
      cell(L.top_second, "", SBT_SUNKEN);
      break;
    case BLOCK_STATUS_SEARCH: {
      cell(L.top_first, "", SBT_SUNKEN);
      cell(L.top_second, "", SBT_SUNKEN);
      // The cells above were drawn empty. Their texts follow as plain transparent text, because
      // they need a colour of their own.
      const int32_t old_mode = set_bk_mode(dc, TRANSPARENT_MODE);
      const int32_t* p = g_status_hooks.picked_nc_line ? g_status_hooks.picked_nc_line() : nullptr;
      // The sign carries the colour: 12 is shown as "12: " in red, -12 as "12: " in yellow. The
      // value is only read here, so a redraw shows the same line again.
      const int32_t line = p ? *p : 0;
      const ColorRef old_text =
          set_text_color(dc, line > 0 ? make_rgb(255, 0, 0) : make_rgb(255, 255, 0));
      draw_text(dc, format("%ld: ", static_cast<long>(line > 0 ? line : -line)), to_rect(L.top_first),
                DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
      std::string text;
      if (g_nc_reader_kind >= 0) {
        const NcSearchMotion* m = g_status_hooks.searched_motion ? g_status_hooks.searched_motion() : nullptr;
        if (m) {
          static const char* const kinds[5] = {"RAPID   ", "LINE    ", "ARC(CW) ", "ARC(CCW)", "OTHER   "};
          // Types outside 0 to 3, negative ones included, take the last name, which keeps the
          // index inside the table.
          const int k = m->type >= 0 && m->type <= 3 ? m->type : 4;
          text = format("%s %9.3f,%9.3f,%9.3f", kinds[k], m->point[0], m->point[1], m->point[2]);
        }
      } else if (g_status_hooks.shown_block_text) {
        text = block_text(g_status_hooks.shown_block_text());
      }
      draw_text(dc, text, to_rect(L.top_second), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      set_text_color(dc, old_text);
      set_bk_mode(dc, old_mode);
      break;
    }
    default:
      break;
  }
}

// Shows the stop option as a pressed cell among raised ones, then the GO and ESC cells according
// to whether the run is paused.
void draw_stop_mode_status() {
  if (g_batch_mode == 1) return;
  const StatusLayout& L = g_status_layout;
  const int32_t mode = g_controller.stop_option;
  auto style = [&](int32_t m) { return mode == m ? SBT_SUNKEN : SBT_POPOUT; };
  cell(L.stop_m01, "\tM01", style(STOP_M01));
  cell(L.stop_single, lang_text("\tSingle", "\tｼﾝｸﾞﾙ"), style(STOP_SINGLE));
  cell(L.stop_define, lang_text("\tDefine", "\t指定"), style(STOP_DEFINE));
  cell(L.stop_none, lang_text("\tNone", "\tﾉﾝｽﾄｯﾌﾟ"), style(STOP_NONE));
  if (g_run_paused) {
    // During an external wait GO and ESC are not redrawn and keep what they showed before.
    if (g_status_hooks.external_wait && g_status_hooks.external_wait()) return;
    // In the off-phase, or without a blink hook, the cells stay raised and lose only their words.
    const bool on = g_status_hooks.pause_blink && g_status_hooks.pause_blink();
    cell(L.stop_go, on ? "\tGO" : "\t", SBT_POPOUT);
    cell(L.stop_esc, on ? "\tESC" : "\t", SBT_POPOUT);
  } else {
    cell(L.stop_go, "\t ", SBT_RTLREADING);
    cell(L.stop_esc, "\t ", SBT_RTLREADING);
  }
}

// Labels the tool position rows. When the coordinate flag changes, this row and the position
// values must both be redrawn, or letter and number disagree.
void draw_pen_status_row() {
  if (g_batch_mode == 1) return;
  for (int i = 0; i < 3; ++i) {
    std::string t = g_controller.axis_letters.axis_labels[i];
    if (g_tool_position_program_coords == 0) t += "m";
    cell(g_status_layout.jog_letter[i], t, SBT_SUNKEN);
  }
}

void draw_paint_status_row() {
  if (g_batch_mode == 1) return;
  for (int i = 0; i < 3; ++i) {
    std::string t = g_controller.axis_letters.axis_labels[i];
    // "w" needs both the flag and an active work system. With the flag at 1 and g_work_system at
    // 0, the label "X" becomes "Xm".
    t += g_picked_point_work_coords == 1 && g_work_system != 0 ? "w" : "m";
    cell(g_status_layout.measure_label[2 + i], t, SBT_SUNKEN);
  }
}

// Unforced, an axis whose last move starts and ends at the same value is skipped and its entry in
// values is not written, so callers must go by the returned bits. A move in X and Z gives 1 + 4 =
// 5.
int32_t tool_position_values(int32_t forced, double values[3]) {
  const double cp[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
  int32_t axes = 0;
  for (int i = 0; i < 3; ++i) {
    if (!forced && g_tool_move.from[i] == g_tool_move.to[i]) continue;
    // Machine coordinates add the work origin: a control point at 10 with the origin at 100 shows
    // 110.
    values[i] = g_tool_position_program_coords ? cp[i] : g_work_origin[i] + cp[i];
    axes |= 1 << i;
  }
  return axes;
}

void draw_tool_position_values(int32_t axes, const double values[3]) {
  if (g_batch_mode == 1) return;
  for (int i = 0; i < 3; ++i)
    if (axes & (1 << i)) cell(g_status_layout.jog_value[i], number(values[i]), SBT_SUNKEN);
}

void draw_tool_position_cells(int32_t forced) {
  if (g_batch_mode == 1) return;
  // Left unset on purpose: the bits in axes tell which entries were filled.
  double values[3];
  const int32_t axes = tool_position_values(forced, values);
  draw_tool_position_values(axes, values);
}

void draw_work_extent_cells() {
  if (g_batch_mode == 1) return;
  const WorkGrid& g = g_work_grid;
  // Maxima, then minima, in the order of the labels. The grid's origin serves as the minimum in X
  // and Y.
  const double v[6] = {g.max_x, g.max_y, g.top_z, g.origin_x, g.origin_y, g.bottom_z};
  for (int i = 0; i < 6; ++i)
    cell(g_status_layout.work_value[1 + i], g.state != WORK_NONE ? number(v[i]) : std::string("\tundefined"),
         SBT_SUNKEN);
}

void draw_picked_point_cells() {
  if (g_batch_mode == 1) return;
  const StatusLayout& L = g_status_layout;
  const int32_t n = point_count();
  cell(L.measure_value[1], format("\t\t%5ld", static_cast<long>(n)), SBT_SUNKEN);
  const int32_t mode = g_status_hooks.mouse_mode ? g_status_hooks.mouse_mode() : 0;
  // An NC search shows its point even though no points were picked, so a count of zero gives
  // dashes only outside that mode.
  if (n == 0 && mode != MOUSE_NC_SEARCH_MODE) {
    for (int i = 0; i < 3; ++i) cell(L.measure_value[2 + i], "\t-", SBT_SUNKEN);
    return;
  }
  const StatusMeasure& m = measure();
  for (int i = 0; i < 3; ++i) {
    // The stored point is in program coordinates, so the machine display adds the work origin.
    const double v = g_picked_point_work_coords == 1 ? m.point[i] : m.point[i] + g_work_origin[i];
    cell(L.measure_value[2 + i], number(v), SBT_SUNKEN);
  }
}

// Goes by the point count alone. During an NC search without points these rows show dashes while
// the point rows above show numbers.
void draw_measure_cells() {
  if (g_batch_mode == 1) return;
  const StatusLayout& L = g_status_layout;
  if (point_count() == 0) {
    for (int i = 5; i <= 11; ++i) cell(L.measure_value[i], "\t-", SBT_SUNKEN);
    return;
  }
  const StatusMeasure& m = measure();
  for (int i = 0; i < 3; ++i) cell(L.measure_value[5 + i], number(m.delta[i]), SBT_SUNKEN);
  cell(L.measure_value[8], number(m.distance), SBT_SUNKEN);
  // A radius of 10000 or more in either direction is shown as a plane instead of a number.
  cell(L.measure_value[9], std::fabs(m.r_x) >= 10000 ? std::string("\t*PLANE*") : number(m.r_x), SBT_SUNKEN);
  cell(L.measure_value[10], std::fabs(m.r_y) >= 10000 ? std::string("\t*PLANE*") : number(m.r_y), SBT_SUNKEN);
  std::string r3;
  // From 10000 up the three points count as a line, and exactly 0 is shown as no value.
  if (m.r_3pt >= 10000)
    r3 = "\t*LINE*";
  else if (m.r_3pt == 0)
    r3 = "\t-";
  else
    r3 = number(m.r_3pt);
  cell(L.measure_value[11], r3, SBT_SUNKEN);
}

// Borrows rows 7 and 8, which otherwise hold Delta-Z and the distance, so the next
// draw_measure_cells overwrites the result. Kind 0 shows the numbers, 1 a dash and any other kind
// "none".
void draw_difference_probe_cells(int32_t kind, float difference, float distance) {
  if (g_batch_mode == 1) return;
  const StatusLayout& L = g_status_layout;
  if (kind == 0) {
    const float v[2] = {difference, distance};
    for (int i = 0; i < 2; ++i) {
      // Values under half of the fifth decimal become a plain zero, so -0.000003 is not printed as
      // -0.00000.
      const double x = std::fabs(v[i]) < 0.000005 ? 0.0 : v[i];
      cell(L.measure_value[7 + i], format("\t\t%10.5f", x), SBT_SUNKEN);
    }
  } else {
    const char* t = kind == 1 ? "\t-" : "\tnone";
    cell(L.measure_value[7], t, SBT_SUNKEN);
    cell(L.measure_value[8], t, SBT_SUNKEN);
  }
}
