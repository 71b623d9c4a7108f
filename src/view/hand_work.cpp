// Hand-work strokes.
#include "view/hand_work.h"

#include <cmath>

#include "platform/program_state.h"
#include "records/run_state.h"
#include "engine/cutter.h"
#include "nc/motion.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "view/mouse_view.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "records/view_state.h"
#include "workmodel/work_grid.h"
#include "workmodel/screen_points.h"

// Applies mouse strokes to the work grid: brush and spatula set or clear the paint bit of cells,
// while welding, grinder and paper change cell heights. Both stroke functions find the cell under
// the cursor, split the way from the last cell into parts about one cell long, work a patch around
// each part and redraw just that patch through g_dirty_rect. g_hand_stroke carries the last cell
// and the point list from call to call, and g_grinder_floor carries the grinding height. Heights,
// attributes and screen points are changed in place in the shared grid, and the drawing runs
// inside one begin and end pair per call.
float g_grinder_floor = kGrinderFloorUnset;
HandWorkHooks g_hand_work_hooks;

namespace {

bool sound_on() { return g_settings.define.sound != 0; }

void play(const char* name, int32_t loop) {
  if (sound_on() && g_hand_work_hooks.play_sound) g_hand_work_hooks.play_sound(name, loop);
}

// Widened to 64 bits before multiplying, so a large grid cannot overflow the index.
int64_t cell_index(int32_t col, int32_t row) { return static_cast<int64_t>(row) * g_work_grid.nx + col; }

// The point of a cell in program coordinates, at height z (grid frame).
void cell_point(int32_t col, int32_t row, double z, float out[3]) {
  const WorkGrid& g = g_work_grid;
  out[0] = static_cast<float>(col * g.pitch + g.origin_x - g_work_origin[0]);
  out[1] = static_cast<float>(row * g.pitch + g.origin_y - g_work_origin[1]);
  out[2] = static_cast<float>(z - g_work_origin[2]);
}

// Adds a point to the list (restarting it when full); the point becomes the
// measured point. Returns 0 when the list restarted.
int32_t append_point(const float p[3]) {
  // The measured point is updated even when the list is full, but then the point itself is not
  // stored. The last cell is set to -1, so the next stroke starts afresh; callers store the last
  // cell only when 1 is returned.
  HandStroke& st = g_hand_stroke;
  for (int k = 0; k < 3; ++k) g_measure.point[k] = p[k];
  if (st.count >= HAND_STROKE_POINTS) {
    st.count = 0;
    st.last_column = st.last_row = -1;
    return 0;
  }
  StrokePoint& s = st.points[st.count];
  for (int k = 0; k < 3; ++k) s.p[k] = p[k];
  s.joined = 1;
  ++st.count;
  return 1;
}

// The cell under the cursor; when there is none the stroke is interrupted.
bool cursor_cell(WindowHandle window, int32_t& col, int32_t& row) {
  auto pick = g_hand_work_hooks.pick_cell ? g_hand_work_hooks.pick_cell : pick_cell_under_cursor;
  if (pick(window, &col, &row) && col >= 0 && col <= g_work_grid.last_col && row >= 0 &&
      row <= g_work_grid.last_row)
    return true;
  HandStroke& st = g_hand_stroke;
  // Breaking the join on the last point keeps continues_stroke from bridging the gap when the
  // cursor comes back onto the model elsewhere.
  if (st.count > 0) st.points[std::min(st.count, HAND_STROKE_POINTS) - 1].joined = 0;
  return false;
}

// The stroke goes on from its last cell when the last point continues it.
bool continues_stroke() {
  // The last cell is also checked against the present grid size, since it may stem from a larger
  // grid.
  const HandStroke& st = g_hand_stroke;
  return st.count > 0 && st.points[std::min(st.count, HAND_STROKE_POINTS) - 1].joined && st.last_column >= 0 &&
         st.last_row >= 0 && st.last_column <= g_work_grid.last_col && st.last_row <= g_work_grid.last_row;
}

// The parts of the path from (c0, r0) to (c1, r1): n of them, part n exactly
// at the end.
int32_t part_count(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
  const double dc = c1 - c0, dr = r1 - r0;
  const int32_t n = static_cast<int32_t>(std::sqrt(dc * dc + dr * dr) + 0.5);
  return n < 1 ? 1 : n;
}
void part_cell(int32_t c0, int32_t r0, int32_t c1, int32_t r1, int32_t i, int32_t n, int32_t& c, int32_t& r) {
  if (i == n) {
    c = c1;
    r = r1;
    return;
  }
  // The 0.1 keeps a quotient just below a whole number from being cut to the cell before. From (0,
  // 0) to (3, 4) in 5 parts this gives (0, 0), (1, 1), (1, 2), (2, 3) and (3, 4).
  c = static_cast<int32_t>(c0 + static_cast<double>(c1 - c0) * i / n + 0.1);
  r = static_cast<int32_t>(r0 + static_cast<double>(r1 - r0) * i / n + 0.1);
}

// The square of half cells around (c, r), clamped to the grid.
struct Square {
  int32_t c0, c1, r0, r1;
};
Square square_around(int32_t c, int32_t r, int32_t half) {
  const WorkGrid& g = g_work_grid;
  return Square{std::max(c - half, 0), std::min(c + half, g.last_col), std::max(r - half, 0),
                std::min(r + half, g.last_row)};
}

void grow_by_screen_point(int64_t idx) {
  if (!g_screen_grid) return;
  const int64_t n = static_cast<int64_t>(g_work_grid.cell_count);
  if (idx < 0 || idx >= n) return;
  // The screen grid holds all x values first and then all y values, so y lies cell_count entries
  // further on.
  g_dirty_rect.add(g_screen_grid[idx], g_screen_grid[idx + n]);
}

// A cell whose height changed: its screen point follows it.
void reproject(int32_t col, int32_t row, int64_t idx) {
  if (!g_screen_grid) return;
  project_pending_points();
  const WorkGrid& g = g_work_grid;
  const int32_t stride = g_display_lattice.stride > 0 ? g_display_lattice.stride : 1;
  // Display nodes are every stride-th row and column plus the last ones; with stride 4 and last
  // row 10 these are rows 0, 4, 8 and 10.
  const bool node = (row == 0 || row == g.last_row || row % stride == 0) && (col % stride == 0 || col == g.last_col);
  // The old place of a node goes into the dirty area before it is overwritten, the new one after.
  // Without the first, the old outline would stay on the screen.
  if (node) grow_by_screen_point(idx);
  const int64_t n = static_cast<int64_t>(g.cell_count);
  project_point(col * g.pitch, row * g.pitch, g.z[idx], &g_screen_grid[idx], &g_screen_grid[idx + n]);
  grow_by_screen_point(idx);
}

// The cells are repainted into the off-screen image, which then shows them
// on the window: a later copy of the image (a drag preview, the box zoom)
// keeps the stroke.
void redraw_part(WindowHandle window) {
  if (window && g_paint.active) redraw_dirty_region(g_view_target.offscreen, 0);
}
void begin_drawing(WindowHandle window) {
  if (window) begin_window_drawing(window);
}
void end_drawing(WindowHandle window) {
  if (window) end_window_drawing(window);
}

// A pen number outside 0 to 8 uses the code of entry 0.
uint8_t pen_code(int32_t pen) { return g_pen_codes[pen >= 0 && pen <= 8 ? pen : 0]; }

}  // namespace

// Paints (brush) or unpaints (spatula) a square of cells along the way of the cursor. Heights stay
// as they are; just the CELL_PAINT bit of the attribute changes.
void brush_stroke(WindowHandle window, double width) {
  WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE || width == 0.0 || !g.z || !g.attr) return;
  int32_t c1, r1;
  if (!cursor_cell(window, c1, r1)) return;
  HandStroke& st = g_hand_stroke;
  const bool spatula = g_mouse_mode == MOUSE_HERA;
  // Until the drag is under way, the spatula press merely plays its sound and notes the cell; no
  // paint is removed and no point is stored.
  if (spatula && !(g_hand_work_hooks.spatula_dragging && g_hand_work_hooks.spatula_dragging())) {
    play("hera1.wav", 0);
    st.last_column = c1;
    st.last_row = r1;
    return;
  }
  int32_t c0 = c1, r0 = r1;
  if (continues_stroke()) {
    c0 = st.last_column;
    r0 = st.last_row;
  }
  float point[3];
  cell_point(c1, r1, g.z[cell_index(c1, r1)], point);
  // Cut down to whole cells: width 5 at pitch 0.2 gives 12.5, so 12, and a square of 25 by 25
  // cells.
  const int32_t half = static_cast<int32_t>(width * 0.5 / g.pitch);
  const int32_t n = part_count(c0, r0, c1, r1);
  // The spatula scrapes only upward or sideways on the screen.
  const bool moved_down = g_cursor_pos.y > g_prev_cursor_pos.y;
  bool sound_started = false;
  begin_drawing(window);
  for (int32_t i = 1; i <= n; ++i) {
    // The direction holds for the whole call, so a downward move skips all parts, yet the end
    // point below is still stored and the next stroke continues from it.
    if (spatula && moved_down) continue;
    if (!sound_started) {
      play(spatula ? "hera2.wav" : "hake.wav", 1);
      sound_started = true;
    }
    int32_t ci, ri;
    part_cell(c0, r0, c1, r1, i, n, ci, ri);
    // Emptied for each part, so every redraw covers one square and not the whole stroke.
    g_dirty_rect = ScreenBox();
    const Square sq = square_around(ci, ri, half);
    for (int32_t r = sq.r0; r <= sq.r1; ++r)
      for (int32_t c = sq.c0; c <= sq.c1; ++c) {
        const int64_t idx = cell_index(c, r);
        if (spatula)
          g.attr[idx] = static_cast<uint8_t>(g.attr[idx] & ~CELL_PAINT);
        else
          g.attr[idx] |= CELL_PAINT;
        grow_by_screen_point(idx);
      }
    if (spatula) {
      if (g_paint_state == 1) g_paint_state = 2;
    } else {
      g_paint_state = 2;
      g.state = WORK_SHAPED;
    }
    redraw_part(window);
  }
  if (append_point(point)) {
    st.last_column = c1;
    st.last_row = r1;
  }
  // The cells are drawn through the stroke's drawing context: after its end
  // there is none to draw them with.
  if (window) draw_picked_point_cells();
  end_drawing(window);
}

// Changes heights in a patch around each part of the way. The grinder connects the last cell with
// the present one; welding and paper work one patch at the cursor cell per call.
void hand_tool_stroke(WindowHandle window, int32_t kind, double amount, double width) {
  WorkGrid& g = g_work_grid;
  if (g.state == WORK_NONE || amount == 0.0 || !g.z || !g.attr) return;
  int32_t c1, r1;
  if (!cursor_cell(window, c1, r1)) return;
  HandStroke& st = g_hand_stroke;
  // A cursor resting on the same cell must not add or remove material again with each call.
  if (st.count > 0 && c1 == st.last_column && r1 == st.last_row) return;
  const bool grinder = kind == HAND_GRINDER;
  int32_t c0 = c1, r0 = r1;
  if (grinder && continues_stroke()) {
    c0 = st.last_column;
    r0 = st.last_row;
  }
  g_step_kind = 0;
  clear_step_hit_cells();
  const HandToolSettings& s = g_settings.define.hand_tools;
  const uint8_t code = pen_code(kind == HAND_WELDING ? s.welding_pen : grinder ? s.grinder_pen : s.paper_pen);
  const int32_t half = static_cast<int32_t>(width * 0.5 / g.pitch);
  // Welding works a round disc of this squared radius inside the square; the other tools work the
  // full square.
  const double disc_r2 = (width * 0.5) * (width * 0.5);
  const float bottom = static_cast<float>(g.bottom_z);
  const int32_t n = part_count(c0, r0, c1, r1);
  float point[3] = {0, 0, 0};
  bool worked = false, sound_started = false;
  begin_drawing(window);
  for (int32_t i = 1; i <= n; ++i) {
    int32_t ci, ri;
    part_cell(c0, r0, c1, r1, i, n, ci, ri);
    const float centre_z = g.z[cell_index(ci, ri)];
    if (kind == HAND_WELDING) {
      g_step_kind = STEP_ALARM;
      play("welding.wav", 0);
    } else if (kind == HAND_PAPER) {
      play("paper.wav", 0);
    } else {
      const bool floor_set = g_grinder_floor < kGrinderFloorUnset;
      // Once the floor is fixed, a part counts only if its centre lies above the floor by no more
      // than the depth. With floor -1 and amount -1, a centre at -0.5 passes, while 0.5 is too
      // high and -1 is already ground.
      if (floor_set && !(g_grinder_floor < centre_z && centre_z + amount <= g_grinder_floor)) continue;
      if (!sound_started) {
        play("grinder2.wav", 1);
        if (g_hand_work_hooks.set_grinder_cursor) g_hand_work_hooks.set_grinder_cursor();
        sound_started = true;
      }
    }
    worked = true;
    const bool floor_set = grinder && g_grinder_floor < kGrinderFloorUnset;
    cell_point(ci, ri, floor_set ? g_grinder_floor : amount + centre_z, point);
    // Filled without raising the count: append_point after the loop writes the last part's point
    // into this same slot and counts it.
    if (st.count < HAND_STROKE_POINTS) {
      StrokePoint& p = st.points[st.count];
      for (int k = 0; k < 3; ++k) p.p[k] = point[k];
      p.joined = 1;
    }
    g.state = WORK_SHAPED;
    g_dirty_rect = ScreenBox();
    // Starts below any real height, so a part that changes no cell cannot raise top_z.
    float highest = -3.0e38f;
    const Square sq = square_around(ci, ri, half);
    for (int32_t r = sq.r0; r <= sq.r1; ++r)
      for (int32_t c = sq.c0; c <= sq.c1; ++c) {
        if (kind == HAND_WELDING) {
          const double dc = (c - ci) * g.pitch, dr = (r - ri) * g.pitch;
          if (dc * dc + dr * dr > disc_r2) continue;
        }
        const int64_t idx = cell_index(c, r);
        float& z = g.z[idx];
        if (grinder && g_grinder_floor < kGrinderFloorUnset) {
          // The same window as for the centre, applied to each cell: higher ground and cells at or
          // below the floor are left alone.
          if (!(z + amount <= g_grinder_floor && g_grinder_floor < z)) continue;
          z = g_grinder_floor;
        } else {
          z = static_cast<float>(z + amount);
          if (z < bottom) z = bottom;  // nothing is taken from below the work
          // The first cell of the stroke, the lowest row and column of its square, sets the floor.
          // With height 0 and amount -1 the floor becomes -1, and from the next cell on the branch
          // above takes over.
          if (grinder) g_grinder_floor = z;
        }
        if (z > highest) highest = z;
        if (kind == HAND_WELDING) note_step_hit_cell(idx);
        g.attr[idx] = code;
        // The cell no longer belongs to the NC line that cut it; picking it afterwards reads 0.
        if (g.nc_line) g.nc_line[idx] = 0;
        if (g_hand_work_hooks.enable_paint_all) g_hand_work_hooks.enable_paint_all();
        reproject(c, r, idx);
      }
    redraw_part(window);
    // The top is only ever raised here; removing material leaves top_z unchanged.
    if (amount > 0.0 && highest > g.top_z) {
      g.top_z = highest;
      if (window) draw_work_extent_cells();
    }
  }
  // A grinder stroke whose parts were all skipped stores no point and keeps the old last cell.
  if (worked) {
    if (append_point(point)) {
      st.last_column = c1;
      st.last_row = r1;
    }
    if (window) draw_picked_point_cells();
  }
  end_drawing(window);
  // The step kind and the noted cells mark the weld during redraw_part; they are cleared so later
  // drawing does not show them as hit.
  g_step_kind = 0;
  clear_step_hit_cells();
}

void reset_hand_work() {
  g_grinder_floor = kGrinderFloorUnset;
  g_hand_work_hooks = HandWorkHooks();
}
