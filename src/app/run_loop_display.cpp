// What a run shows while it runs: the status cells, the partial redraw of the
// cut, the tool image, the paths and the full render, all drawn straight into
// the main window's surface between begin and end of the run's drawing.
// Nothing is drawn in batch mode.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/companion_windows.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/run_loop.h"
#include "app/run_loop_internal.h"
#include "app/window_helpers.h"
#include "common/message_pump.h"
#include "engine/tool_length_report.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "records/nc_frame.h"
#include "records/run_state.h"
#include "records/view_state.h"
#include "tables/current_tool.h"
#include "nc/nc_input.h"
#include "ncout/program_launch.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/tool_view.h"
#include "view/tool_window.h"
#include "workmodel/screen_points.h"
#include "workmodel/work_grid.h"

int32_t g_run_redraw_count = 0;
std::vector<const SoundImage*> g_run_sound_trace;

namespace run_detail {

namespace {

// The window's drawing context for one drawer. A paint in between (messages
// are pumped during a run) ends the window drawing it found, so the run takes
// it up again before it draws; drawing begun here outside a running loop
// (a pause, a stop, the run's end) is ended again when the drawer is done.
class WindowDc {
 public:
  WindowDc() {
    if (g_batch_mode || !g_main_window) return;
    if (!g_paint.active) {
      begin_window_drawing(g_main_window);
      began_ = true;
    }
    ok_ = g_paint.active;
  }
  ~WindowDc() {
    if (began_ && (g_run_mode == RUN_IDLE || g_run_paused)) end_window_drawing(g_main_window);
  }
  explicit operator bool() const { return ok_; }

 private:
  bool began_ = false, ok_ = false;
};

// The cut's redraws held back for the next frame. The desktop shows the
// window only when it composes a frame, so the steps between two frames
// need not go to the window one by one: the cells they changed are rendered
// into the off-screen image once, and the window gets one restore of all
// the steps' areas and the tool once, at the last step's point. Every render
// shows the same state (the work after the last held step), so rendering
// the steps' boxes joined differs from rendering them one by one only where
// the cells of a box are walked in another order. Where the joined restore
// could erase window-only drawing (paths, axes, difference lines, anything
// drawn on the window and not kept in the off-screen image) that the single
// steps' restores would have left, the held steps are rendered and go to
// the window one by one after all.
struct HeldStep {
  ScreenBox changed;
  double point[3];
  ScreenBox copied;  // what the step's repaint adds to the tool's restore
};

struct ToolSlab {
  double radius, bottom, top;
};

struct HeldRedraws {
  std::vector<HeldStep> steps;
  // Tiles of the view where the window differs from the off-screen image
  // outside the drawn tool's restore area; valid until something other than
  // the cut's redraw draws on the window.
  std::vector<uint8_t> differs;
  Rect tiled{};
  int32_t columns = 0, rows = 0;
  bool differs_valid = false;
  // Where the held steps' tools are drawn when they are drawn one by one.
  ScreenBox tools;
  bool tools_known = true;
  // The tool's boxes in its own axes.
  std::vector<ToolSlab> slabs;
  bool local_valid = false;
  // Held tools along one straight line whose extents are not in tools yet:
  // the tools between two points of a line lie in the hull of the tools at
  // both, and the image of that hull in the box of the two images while the
  // hull is in front of the eye (as its corners, those of the two, show). So
  // only the ends' extents are taken; `first` is in tools already.
  bool line_open = false;
  double line_first[3] = {0.0, 0.0, 0.0}, line_last[3] = {0.0, 0.0, 0.0};
  // The position cells the steps drew last (bit i for axis i), drawn with
  // the held steps.
  int32_t position_axes = 0;
  double position[3] = {0.0, 0.0, 0.0};
  // The kept cut path's strokes when the last step was held: the ones drawn
  // after it lie over that step's tool.
  size_t strokes_at_last_step = 0;
};
HeldRedraws g_held;
constexpr int32_t kTile = 16;

Rect tool_restore_rect(const ScreenBox& b) {
  const Rect& view = g_view_target.view_rect;
  if (screen_box_empty(b)) return Rect{0, 0, 0, 0};
  const int32_t left = std::max(view.left, b.min_x), top = std::max(view.top, b.min_y);
  const int32_t right = std::min(view.right, b.max_x);
  const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(view.bottom, static_cast<int64_t>(b.max_y) + 2));
  if (!(left < right && top < bottom)) return Rect{0, 0, 0, 0};
  return Rect{left, top, right + 1, bottom + 1};
}

bool inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Where the window shows something other than the off-screen image, tile by
// tile, leaving out the area the next restore of the tool copies anyway.
void find_window_differences(const Surface& window, const Surface& image) {
  HeldRedraws& h = g_held;
  const Rect& view = g_view_target.view_rect;
  h.tiled = Rect{std::max(0, view.left), std::max(0, view.top),
                 std::min({view.right + 1, window.width, image.width}),
                 std::min({view.bottom + 1, window.height, image.height})};
  h.columns = std::max(0, (h.tiled.right - h.tiled.left + kTile - 1) / kTile);
  h.rows = std::max(0, (h.tiled.bottom - h.tiled.top + kTile - 1) / kTile);
  h.differs.assign(static_cast<size_t>(h.columns) * h.rows, 0);
  const Rect tool = tool_restore_rect(g_tool_screen_box);
  const int32_t w = h.tiled.right - h.tiled.left;
  for (int32_t y = h.tiled.top; w > 0 && y < h.tiled.bottom; ++y) {
    const uint32_t* a = window.row(y);
    const uint32_t* b = image.row(y);
    if (std::memcmp(a + h.tiled.left, b + h.tiled.left, static_cast<size_t>(w) * 4) == 0) continue;
    for (int32_t x = h.tiled.left; x < h.tiled.right; ++x)
      if (a[x] != b[x] && !inside(tool, x, y))
        h.differs[static_cast<size_t>((y - h.tiled.top) / kTile) * h.columns + (x - h.tiled.left) / kTile] = 1;
  }
  h.differs_valid = true;
}

bool differences_within(const Rect& r) {
  const HeldRedraws& h = g_held;
  const int32_t c0 = std::max(0, (r.left - h.tiled.left) / kTile);
  const int32_t c1 = std::min(h.columns - 1, (r.right - h.tiled.left) / kTile);
  const int32_t r0 = std::max(0, (r.top - h.tiled.top) / kTile);
  const int32_t r1 = std::min(h.rows - 1, (r.bottom - h.tiled.top) / kTile);
  for (int32_t ty = r0; ty <= r1; ++ty)
    for (int32_t tx = c0; tx <= c1; ++tx)
      if (h.differs[static_cast<size_t>(ty) * h.columns + tx]) return true;
  return false;
}

// The extent of the tool's image at a point: the tool's box in space,
// projected; adds it to *out. False when that does not bound the image (the
// plan view's tool box is a square that need not hold its drawing, an
// attachment, the eye inside the box, a point beyond the 16-bit screen).
bool add_tool_extent(const double point[3], ScreenBox* out) {
  const ToolMesh& m = g_tool_mesh;
  if (g_view.tilt == 0.0 || m.holder_box_count > 0 || m.ring_count < 1 || m.ring_x.empty()) return false;
  HeldRedraws& h = g_held;
  if (!h.local_valid) {
    // The tool in its own axes as a stack of boxes, one between each two
    // rings (a wide holder above a small cutter must not widen the cutter's
    // box), taken once per frame.
    h.slabs.clear();
    for (int32_t k = 0; k + 1 < std::max<int32_t>(m.ring_count, 2); ++k) {
      const int32_t k1 = std::min(k + 1, m.ring_count - 1);
      const double r = std::max(std::fabs(m.ring_radius[k]), std::fabs(m.ring_radius[k1]));
      h.slabs.push_back({r, std::min(m.ring_height[k], m.ring_height[k1]), std::max(m.ring_height[k], m.ring_height[k1])});
    }
    h.local_valid = true;
  }
  const double tip[3] = {point[0] + g_work_origin[0] - g_work_grid.origin_x,
                         point[1] + g_work_origin[1] - g_work_grid.origin_y,
                         point[2] + g_work_origin[2] - g_current_tool.z_shift};
  // Each corner a little out: the mesh's points are summed before they are projected.
  const double slack = 1e-6 * (1.0 + std::fabs(tip[0]) + std::fabs(tip[1]) + std::fabs(tip[2]));
  for (const ToolSlab& sl : h.slabs) {
    const double r = sl.radius + slack;
    const double lo[3] = {tip[0] - r, tip[1] - r, tip[2] + sl.bottom - slack};
    const double hi[3] = {tip[0] + r, tip[1] + r, tip[2] + sl.top + slack};
    int32_t b[4];
    if (!project_box_bound(lo, hi, b)) return false;
    // Each projected point is truncated (the bound is a pixel wider already);
    // the restore takes two rows below.
    out->add(b[0] - 1, b[1] - 1);
    out->add(b[2] + 1, b[3] + 3);
  }
  return true;
}

// The held tools' extents: the tool at `point` joins them (see line_open).
void add_held_tool(const double point[3]) {
  HeldRedraws& h = g_held;
  if (!h.tools_known) return;
  if (h.line_open) {
    double along[3], to[3];
    for (int a = 0; a < 3; ++a) {
      along[a] = h.line_last[a] - h.line_first[a];
      to[a] = point[a] - h.line_first[a];
    }
    const double cross[3] = {along[1] * to[2] - along[2] * to[1], along[2] * to[0] - along[0] * to[2],
                             along[0] * to[1] - along[1] * to[0]};
    const double along2 = along[0] * along[0] + along[1] * along[1] + along[2] * along[2];
    const double to2 = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
    const double cross2 = cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2];
    const double dot = along[0] * to[0] + along[1] * to[1] + along[2] * to[2];
    // On the line beyond its last point, to a millionth of the lengths.
    if (along2 == 0.0 || (cross2 <= 1e-12 * along2 * to2 && dot >= along2)) {
      std::copy(point, point + 3, h.line_last);
      return;
    }
    h.line_open = false;
    h.tools_known = add_tool_extent(h.line_last, &h.tools);
    if (!h.tools_known) return;
  }
  h.tools_known = add_tool_extent(point, &h.tools);
  std::copy(point, point + 3, h.line_first);
  std::copy(point, point + 3, h.line_last);
  h.line_open = true;
}

// The line's last tool joins the held tools' extents.
void close_held_tool_line() {
  HeldRedraws& h = g_held;
  if (!h.line_open) return;
  h.line_open = false;
  if (h.tools_known) h.tools_known = add_tool_extent(h.line_last, &h.tools);
}

// The window area a joined restore of copies may reach, with the held
// tools' extents (each drawn there when the steps go one by one).
Rect restore_reach(const ScreenBox& copies, const ScreenBox& tools) {
  const ScreenBox& t = copies;
  const ScreenBox& e = tools;
  return Rect{std::min(t.min_x, e.min_x) - 1, std::min(t.min_y, e.min_y) - 1, std::max(t.max_x, e.max_x) + 1,
              std::max(t.max_y + 2, e.max_y) + 1};
}

int64_t box_area(const ScreenBox& b, int64_t margin) {
  return (static_cast<int64_t>(b.max_x) - b.min_x + 1 + 2 * margin) *
         (static_cast<int64_t>(b.max_y) - b.min_y + 1 + 2 * margin);
}

// What the held steps' renders copy at least: their changed boxes and the
// margin every render adds around them.
ScreenBox least_copies(const std::vector<HeldStep>& steps, const ScreenBox& tool_before) {
  const int64_t m = std::max(1, dirty_redraw_margin());
  auto moved = [](int32_t v, int64_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(v + by, INT32_MIN / 2, INT32_MAX / 2));
  };
  ScreenBox out = tool_before;
  for (const HeldStep& s : steps) {
    if (screen_box_empty(s.changed)) continue;
    out.add(moved(s.changed.min_x, -m), moved(s.changed.min_y, -m));
    out.add(moved(s.changed.max_x, m), moved(s.changed.max_y, m));
  }
  return out;
}

// The boxes the held steps' cells are rendered in, once each: consecutive
// steps share a box while it stays within a few times their own boxes'
// area, so that steps far apart (a long move within one frame) do not
// render the whole stretch between them.
constexpr int64_t kJoinedAreaLimit = 4;
std::vector<ScreenBox> joined_render_boxes(const std::vector<HeldStep>& steps) {
  const int64_t m = std::max(1, dirty_redraw_margin());
  std::vector<ScreenBox> boxes;
  int64_t own = 0;  // the summed area of the last box's steps
  for (const HeldStep& s : steps) {
    if (screen_box_empty(s.changed)) continue;
    const int64_t a = box_area(s.changed, m);
    if (!boxes.empty()) {
      ScreenBox u = boxes.back();
      u.add(s.changed);
      if (box_area(u, m) <= kJoinedAreaLimit * (own + a)) {
        boxes.back() = u;
        own += a;
        continue;
      }
    }
    boxes.push_back(s.changed);
    own = a;
  }
  return boxes;
}

void draw_step(const HeldStep& s) {
  g_dirty_rect = s.changed;
  redraw_dirty_region(g_view_target.offscreen, g_tool_display ? 1 : 0);
  if (g_tool_display) move_tool_image(g_paint.dc, g_view_target.offscreen, s.point);
}

bool holding_redraws() {
  // Only the desktop shows the window in composed frames (the run pumps
  // them, and the held steps are drawn first); headless the surface itself
  // is what a reader sees, after every step.
  if (backend_kind() != BACKEND_DESKTOP) return false;
  return g_tool_display && !g_fast_run && (g_run_mode == RUN_CUT || g_run_mode == RUN_SKIP);
}

}  // namespace

void flush_held_redraws() {
  project_pending_points();
  HeldRedraws& h = g_held;
  if (h.position_axes != 0) {
    if (WindowDc dc{}) draw_tool_position_values(h.position_axes, h.position);
    h.position_axes = 0;
  }
  if (h.steps.empty()) return;
  WindowDc dc;
  if (!dc) {
    h.steps.clear();
    return;
  }
  // The path drawn after the last held step goes over its tool, as it does
  // when that step is drawn before the path.
  struct PathOverTool {
    size_t first;
    ~PathOverTool() {
      if (first < g_kept_path.size() && g_paint.active)
        draw_kept_strokes(g_paint.dc, g_view_target.view_rect, first);
    }
  } path_over_tool{g_tool_display ? h.strokes_at_last_step : SIZE_MAX};
  const ScreenBox engine_box = g_dirty_rect;
  // The walls' end edges that the held steps moved change down to their
  // bottom corners: the last step repaints them, whichever way the steps
  // go to the window (the first repaint takes the walls as they stand).
  Rect wall_ends{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  if (h.steps.size() > 1 && reach_of_moved_wall_ends(&wall_ends)) {
    h.steps.back().changed.add(wall_ends.left, wall_ends.top);
    h.steps.back().changed.add(wall_ends.right, wall_ends.bottom);
  }
  if (h.steps.size() == 1) {
    draw_step(h.steps.front());
  } else {
    if (!h.differs_valid && g_paint.dc.surface && g_view_target.offscreen.surface)
      find_window_differences(*g_paint.dc.surface, *g_view_target.offscreen.surface);
    // Every single step's restore lies in the joined restore and the held
    // tools' extents; where nothing but the off-screen image shows there, the
    // joined restore and one tool give the same pixels. The restore reaches
    // at least the changed boxes and their margin: a look there first spares
    // rendering twice where it is refused anyway.
    const ScreenBox tool_before = g_tool_screen_box;
    close_held_tool_line();
    const bool may_join = h.differs_valid && h.tools_known;
    bool joined = false;
    ScreenBox all_copies = tool_before;
    if (may_join && !differences_within(restore_reach(least_copies(h.steps, tool_before), h.tools))) {
      for (const ScreenBox& b : joined_render_boxes(h.steps)) {
        g_dirty_rect = b;
        g_tool_screen_box = ScreenBox();
        redraw_dirty_region(g_view_target.offscreen, 1);
        all_copies.add(g_tool_screen_box);
      }
      joined = !differences_within(restore_reach(all_copies, h.tools));
    }
    if (!joined) {
      // Each step's area that its tool move copies to the window is its own
      // render's.
      all_copies = tool_before;
      for (HeldStep& s : h.steps) {
        g_dirty_rect = s.changed;
        g_tool_screen_box = ScreenBox();
        redraw_dirty_region(g_view_target.offscreen, 1);
        s.copied = g_tool_screen_box;
        all_copies.add(s.copied);
      }
      joined = may_join && !differences_within(restore_reach(all_copies, h.tools));
    }
    if (joined) {
      g_tool_screen_box = all_copies;
      move_tool_image(g_paint.dc, g_view_target.offscreen, h.steps.back().point);
    } else {
      // The steps' restores and tools go to the window as they would have,
      // one by one.
      g_tool_screen_box = tool_before;
      for (const HeldStep& s : h.steps) {
        g_tool_screen_box.add(s.copied);
        move_tool_image(g_paint.dc, g_view_target.offscreen, s.point);
      }
    }
  }
  g_dirty_rect = engine_box;
  h.steps.clear();
  h.tools = ScreenBox();
  h.tools_known = true;
  h.line_open = false;
  h.local_valid = false;  // a tool change may follow
}

void flush_held_redraws_for_pump() {
  if (backend_kind() != BACKEND_DESKTOP || !pump_will_show_windows()) return;
  flush_held_redraws();
  // The pump may dispatch a message whose window procedure paints.
  g_held.differs_valid = false;
}

// Other drawing on the window: the held steps go first, and what the window
// shows beside the off-screen image is looked at again.
void before_window_drawing() {
  flush_held_redraws();
  g_held.differs_valid = false;
}

bool redraws_held() { return !g_batch_mode && g_main_window && holding_redraws(); }

void begin_run_drawing(WindowHandle window) {
  if (g_batch_mode || !window) return;
  g_held = HeldRedraws{};
  begin_window_drawing(window);
}

void end_run_drawing() {
  if (g_batch_mode || !g_main_window) return;
  flush_held_redraws();
  if (g_paint.active) draw_axis_triad(g_paint.dc);
  end_window_drawing(g_main_window);
}

// The status cells lie beside the view, apart from everything the cut's
// redraw touches: they are drawn step by step without the held redraws, but
// for the tool's position, which changes at every step: the values the steps
// would draw last are drawn with the held steps.
void show_block_status() {
  if (WindowDc dc{}) draw_block_status();
}

void show_stop_mode_status() {
  if (WindowDc dc{}) draw_stop_mode_status();
}

void show_position_cells(int32_t force) {
  if (redraws_held()) {
    HeldRedraws& h = g_held;
    double values[3];
    const int32_t axes = tool_position_values(force, values);
    for (int i = 0; i < 3; ++i)
      if (axes & (1 << i)) h.position[i] = values[i];
    h.position_axes |= axes;
    return;
  }
  if (WindowDc dc{}) draw_tool_position_cells(force);
}

void show_work_extents() {
  if (WindowDc dc{}) draw_work_extent_cells();
}

void show_title() {
  if (!g_batch_mode && g_main_window) update_main_title(g_main_window);
}

void redraw_cut(const double* point) {
  if (g_batch_mode || !g_main_window) return;
  ++g_run_redraw_count;
  HeldRedraws& h = g_held;
  // The held steps' tools are drawn at the next step when drawn one by one;
  // the last one's is the joined drawing's own.
  if (!h.steps.empty()) add_held_tool(h.steps.back().point);
  h.steps.push_back(HeldStep{g_dirty_rect, {point[0], point[1], point[2]}, ScreenBox()});
  h.strokes_at_last_step = g_kept_path.size();
  // An alarm step may stop the run or ask the user: it is shown at once.
  if (!holding_redraws() || g_step_kind == STEP_ALARM) flush_held_redraws();
}

void move_tool_to(const double* point) {
  if (!g_tool_display) return;
  before_window_drawing();
  WindowDc dc;
  if (!dc) return;
  move_tool_image(g_paint.dc, g_view_target.offscreen, point);
}

void draw_tool_full(const double* point) {
  if (!g_tool_display || g_work_grid.state == WORK_NONE) return;
  before_window_drawing();
  WindowDc dc;
  if (!dc) return;
  // The tool the run left on screen (where it stopped) goes first, so the
  // view shows one tool, at the point it is drawn at now.
  move_tool_image(g_paint.dc, g_view_target.offscreen, point);
}

void draw_path(int32_t mode) {
  // The cut path goes to the window and the off-screen image alike (below):
  // the held steps' restores may follow it, the window still differs from
  // the image only where it did, and the steps' flush puts it over their
  // last tool.
  if (mode != RUN_CUT && mode != RUN_SKIP) before_window_drawing();
  WindowDc dc;
  if (!dc) return;
  const std::array<Pen, 3>* pens = &g_gdi.pen_cut_path;
  if (mode == RUN_TOOL_TIP_PATH) {
    pens = &g_gdi.pen_top_path;
    // A reader plug-in with path colours draws with its own pens.
    const int32_t c = g_nc_reader_kind;
    if (c >= 0 && c <= 9 && static_cast<size_t>(c) < g_gdi.plugin_path_pens.size()) pens = &g_gdi.plugin_path_pens[c];
  } else if (mode == RUN_COMMAND_PATH) {
    pens = &g_gdi.pen_control_path;
  }
  if (mode != RUN_CUT && mode != RUN_SKIP && mode != RUN_RESULT) {
    draw_block_path((*pens)[0], (*pens)[1], (*pens)[2]);
    return;
  }
  // The cut's restores copy the off-screen image over the window: the path
  // goes into the image too, so that they keep showing it. A result run's
  // path is kept the same way: the full render at its end draws it again
  // over the result.
  std::vector<DrawRecord>* const record = g_paint.dc.record;
  std::vector<DrawRecord> drawn;
  g_paint.dc.record = &drawn;
  draw_block_path((*pens)[0], (*pens)[1], (*pens)[2]);
  g_paint.dc.record = record;
  if (record) record->insert(record->end(), drawn.begin(), drawn.end());
  keep_path_strokes(g_view_target.offscreen, drawn);
  select_pen(g_paint.dc, g_gdi.pen_null);
}

void render_full(WindowHandle window) {
  if (g_batch_mode || !window) return;
  before_window_drawing();
  project_grid();
  // The view is the one the path was drawn in: the render keeps the path.
  g_keep_path_through_render = 1;
  redraw_full_view(window);
  g_keep_path_through_render = 0;
}

// TAB during a run: the companion windows are painted again too, each given
// a moment to show before the run goes on.
void repaint_companions_for_tab() {
  if (g_batch_mode) return;
  before_window_drawing();
  for (auto [shown, w] : {std::pair{g_settings.save.view_p != 0, g_command_menu_window},
                          std::pair{g_settings.save.view_t != 0, g_tool_dialog}}) {
    if (!shown || !is_window(w)) continue;
    invalidate_rect(w, nullptr, false);
    update_window(w);
    platform_sleep(100);
  }
}

void refresh_tool_display() {
  if (g_batch_mode) return;
  before_window_drawing();
  if (g_settings.save.view_t) paint_tool_window(1);
}

void show_menus_for_run(WindowHandle window, bool running) {
  if (g_batch_mode || !window) return;
  if (running) disable_menus_during_run(window, g_main_menu);
  else enable_menus_after_run(window, g_main_menu);
}

void show_cursor() {
  if (!g_batch_mode) update_cursor();
}

void open_length_report() {
  const OutputDataSettings& o = g_settings.output_data;
  open_with_desktop(length_report_path(o.naming_mode_length, o.target_length_dir, g_nc_path));
}

void open_list(const char* path) { open_with_desktop(path); }

// Sounds: each start of a looping sound is recorded for the tests.
void play_loop(const SoundImage& sound) {
  g_run_sound_trace.push_back(&sound);
  play_sound_loop(sound);
}
void play_once(const SoundImage& sound) {
  g_run_sound_trace.push_back(&sound);
  play_sound_sync(sound);
}
void play_async(const SoundImage& sound) {
  g_run_sound_trace.push_back(&sound);
  play_sound_async(sound);
}
void stop_sounds() { stop_sound(); }

}  // namespace run_detail
