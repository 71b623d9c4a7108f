// Mouse sequences through the main window: view and light drags, picks,
// hand-tool strokes, the popup, the box zoom and the wheel.
#include <cmath>
#include <functional>

#include "records/run_state.h"
#include "mouse_fixture.h"
#include "view/colors.h"
#include "app/sounds.h"
#include "platform/sound.h"

namespace mousetest {
namespace {

int32_t steps(int32_t d, double per, int32_t scale) { return static_cast<int32_t>(std::abs(d) * per / scale + 0.5); }

TEST_F(MouseTest, ViewDragsPerMode) {
  struct Case {
    const char* name;
    int32_t mode;
    bool ctrl, right;
    int32_t move_switch, dx, dy;
    std::function<void(const ViewState& before)> check;
  };
  const Case cases[] = {
      {"rotate", MOUSE_VIEW_ROTATE, false, false, 0, 30, 0,
       [&](const ViewState& b) {
         EXPECT_FLOAT_EQ(g_view.angle_a, b.angle_a + 2.5f * steps(30, 72, cx()));
         EXPECT_FLOAT_EQ(g_view.angle_b, b.angle_b);
         EXPECT_EQ(g_drag_axis, 1);
       }},
      {"tilt", MOUSE_VIEW_ROTATE, false, false, 0, 0, -40,
       [&](const ViewState& b) {
         EXPECT_FLOAT_EQ(g_view.angle_b, b.angle_b + 2.5f * steps(40, 36, cy()));
         EXPECT_EQ(g_drag_axis, 2);
       }},
      {"ctrl zoom", MOUSE_VIEW_ROTATE, true, false, 0, 40, 0,
       [&](const ViewState& b) {
         EXPECT_NEAR(g_view.zoom, b.zoom * std::pow(1.1, 20.0 * 40 / cx()), 1e-9 * b.zoom);
         EXPECT_FLOAT_EQ(g_view.angle_a, b.angle_a);
       }},
      {"right-button pan", MOUSE_VIEW_ROTATE, false, true, 1, 20, 10,
       [&](const ViewState& b) {
         EXPECT_FLOAT_EQ(g_view.angle_a, b.angle_a);
         EXPECT_NE(g_view.centre[0], b.centre[0]);
         EXPECT_NE(g_view.centre[1], b.centre[1]);
       }},
      {"light", MOUSE_LIGHT, false, false, 0, 30, 0,
       [&](const ViewState& b) {
         EXPECT_DOUBLE_EQ(g_view.light_azimuth, std::fmod(b.light_azimuth + 2.5 * steps(30, 72, cx()), 360.0));
         EXPECT_FLOAT_EQ(g_view.angle_a, b.angle_a);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_mouse_mode = k.mode;
    g_settings.mouse.move_switch = k.move_switch;
    g_ctrl_held = k.ctrl;
    set_key_down(VK_CONTROL, k.ctrl);
    const ViewState before = g_view;
    const int x = cx(), y = cy();
    press(x, y);
    EXPECT_EQ(get_capture(), w_);
    if (k.right) right_press(x, y);
    move(x + k.dx, y + k.dy);
    if (k.right) right_release(x + k.dx, y + k.dy);
    g_now += 500;  // no flick
    release(x + k.dx, y + k.dy);
    pump();
    k.check(before);
    EXPECT_EQ(get_capture(), nullptr);
    EXPECT_EQ(g_mouse_drag.view, 0);
    EXPECT_EQ(g_mouse_drag.light, 0);
    EXPECT_EQ(g_mouse_mode, k.mode == MOUSE_LIGHT ? MOUSE_LIGHT : MOUSE_VIEW_ROTATE);
    EXPECT_EQ(g_repeat_timer_id, 0u);
    set_key_down(VK_CONTROL, false);
    g_ctrl_held = 0;
  }
}

TEST_F(MouseTest, DragStepRendersTheViewItShows) {
  // Without the boundary box each accepted step renders at once, so the
  // window shows the turned view while the button is still down.
  Surface* s = get_window_surface(w_);
  ASSERT_NE(s, nullptr);
  const std::vector<uint32_t> first(s->pixels.begin(), s->pixels.end());
  press(cx(), cy());
  move(cx() + 60, cy());
  EXPECT_NE(std::vector<uint32_t>(s->pixels.begin(), s->pixels.end()), first);
  const std::vector<uint32_t> turned(s->pixels.begin(), s->pixels.end());
  // A 2-pixel step is held back: nothing is rendered.
  g_render_request = 0;
  move(cx() + 61, cy());
  EXPECT_EQ(g_render_request, 0);
  release(cx() + 61, cy());
  EXPECT_EQ(std::vector<uint32_t>(s->pixels.begin(), s->pixels.end()), turned);
}


TEST_F(MouseTest, MeasurePicksAndDistance) {
  g_mouse_mode = MOUSE_MEASURE;
  const Point a = node(10, 8), b = node(20, 8);
  click(a.x, a.y);
  EXPECT_EQ(g_picked_cell.column, 10);
  EXPECT_EQ(g_picked_cell.row, 8);
  click(a.x, a.y);  // the same cell adds no point
  click(b.x, b.y);
  EXPECT_EQ(g_picked_cell.column, 20);
  ASSERT_EQ(g_hand_stroke.count, 2);
  const float* p = g_hand_stroke.points[0].p;
  const float* q = g_hand_stroke.points[1].p;
  EXPECT_NEAR(g_measure.distance,
              std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2])),
              1e-6);
  EXPECT_NEAR(g_measure.distance, 10.0, 1e-6);  // the flat rim: 10 cells of 1 mm
  EXPECT_EQ(g_mouse_drag.measure, 0);
  EXPECT_EQ(get_capture(), nullptr);
}

TEST_F(MouseTest, StrokesChangeTheGrid) {
  struct Case {
    int32_t mode;
    int height_sign;  // of the change of the height sum
    int paint_sign;  // 2: not looked at (the hand tools recolour what they touch)
  };
  const Case cases[] = {
      {MOUSE_BRUSH, 0, 1}, {MOUSE_WELDING, 1, 2}, {MOUSE_GRINDER, -1, 2}, {MOUSE_PAPER, -1, 2}, {MOUSE_HERA, 0, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    if (k.mode == MOUSE_HERA)  // something to scrape
      for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.attr[i] |= 1;
    g_mouse_mode = k.mode;
    g_hand_stroke.count = 0;
    const double h0 = height_sum();
    const int p0 = paint_cells();
    const Point a = node(8, 6), b = node(16, 6);
    press(a.x, a.y);
    // The spatula scrapes moving up or sideways on the screen only.
    move(b.x, std::min(a.y, b.y));
    move(b.x + 1, std::min(a.y, b.y) - 12);
    release(b.x + 1, std::min(a.y, b.y) - 12);
    const double dh = height_sum() - h0;
    const int dp = paint_cells() - p0;
    EXPECT_EQ((dh > 1e-6) - (dh < -1e-6), k.height_sign) << dh;
    if (k.paint_sign != 2) { EXPECT_EQ((dp > 0) - (dp < 0), k.paint_sign) << dp; }
    EXPECT_GT(g_hand_stroke.count, 0);
    EXPECT_EQ(g_hand_stroke.points[g_hand_stroke.count - 1].joined, 0);  // the release ends the stroke
    EXPECT_EQ(g_grinder_floor, kGrinderFloorUnset);
    EXPECT_EQ(get_capture(), nullptr);
    pump();
  }
}

// Each hand tool pressed once over a flat work (the spatula pressed, then
// moved one cell sideways): the square or disc it works is as wide as its own
// WIDTH setting says, the height changes by its own HEIGHT or DEPTH, and the
// press and the release play the tool's own sounds.
TEST_F(MouseTest, EachHandToolWorksItsOwnSizeAndPlaysItsOwnSounds) {
  const std::string program_dir = g_program_dir;
  g_program_dir = VOXMIL_SAMPLES "/";
  sound_select_backend(SOUND_BACKEND_RECORD);
  g_settings.define.sound = 1;
  reset_sounds();
  switch_sounds(1);
  load_sounds();
  ASSERT_FALSE(g_sound_grinder1.bytes.empty());
  HandToolSettings& h = g_settings.define.hand_tools;
  // Pitch 1 mm: half a width of w mm is trunc(w / 2) cells.
  h.welding_height = 0.7f, h.welding_width = 6.0f;  // 3 cells each side
  h.grinder_depth = 0.4f, h.grinder_width = 4.0f;   // 2
  h.paper_depth = 0.2f, h.paper_width = 2.0f;       // 1
  h.brush_width = 8.0f;                             // 4
  h.hera_width = 10.0f;                             // 5
  struct Sound {
    SoundEventKind kind;
    SoundForm form;
    const SoundImage* image;
  };
  struct Case {
    const char* name;
    int32_t mode;
    int32_t half;     // cells worked each side of the cursor cell
    float dz;         // height change of a worked cell
    int paint;        // 1: paint bit set, -1: cleared, 0: not looked at
    std::vector<Sound> press, release;
  };
  const Case cases[] = {
      {"welding", MOUSE_WELDING, 3, 0.7f, 0,
       {{SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_welding}},
       {{SOUND_EVENT_STOP, SOUND_SYNC, nullptr}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_weldoku}}},
      {"grinder", MOUSE_GRINDER, 2, -0.4f, 0,
       {{SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_grinder1},
        {SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_grinder2},
        {SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_grinder1}},
       {{SOUND_EVENT_STOP, SOUND_SYNC, nullptr}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_grindoff}}},
      {"paper", MOUSE_PAPER, 1, -0.2f, 0,
       {{SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_paper}},
       {{SOUND_EVENT_STOP, SOUND_SYNC, nullptr}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_paperoku}}},
      {"brush", MOUSE_BRUSH, 4, 0.0f, 1,
       {{SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_hake}},
       {{SOUND_EVENT_STOP, SOUND_SYNC, nullptr}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_kanoku}}},
      {"spatula", MOUSE_HERA, 5, 0.0f, -1,
       {{SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_hera1}},
       {{SOUND_EVENT_STOP, SOUND_SYNC, nullptr}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_heraoku}}},
  };
  auto expect_sounds = [](const std::vector<Sound>& want, const char* when) {
    const std::vector<SoundEvent>& e = sound_recorded_events();
    ASSERT_EQ(e.size(), want.size()) << when;
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].kind, want[i].kind) << when << " " << i;
      if (e[i].kind != SOUND_EVENT_PLAY) continue;
      EXPECT_EQ(e[i].form, want[i].form) << when << " " << i;
      EXPECT_EQ(e[i].wave, want[i].image->bytes.data()) << when << " " << i;
    }
  };
  WorkGrid& g = g_work_grid;
  const int32_t c0 = 30, r0 = 20;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A flat work, unpainted (painted all over for the spatula).
    const float flat = static_cast<float>(g.top_z - 2.0);
    for (size_t i = 0; i < g.cell_count; ++i) {
      g.z[i] = flat;
      g.attr[i] = k.paint < 0 ? 1 : 0;
    }
    g.state = WORK_SHAPED;
    if (k.paint < 0) g_paint_state = 1;
    project_grid();
    const std::vector<float> z0(g.z, g.z + g.cell_count);
    const std::vector<uint8_t> a0(g.attr, g.attr + g.cell_count);
    g_mouse_mode = k.mode;
    g_hand_stroke.count = 0;
    const Point p = node(c0, r0);
    sound_clear_recorded_events();
    press(p.x, p.y);
    // Sanding paper works from the first move on.
    if (k.mode == MOUSE_PAPER) move(p.x, p.y);
    expect_sounds(k.press, "press");
    if (k.mode == MOUSE_HERA) {
      const Point q = node(c0 + 1, r0);
      move(q.x, std::min(p.y, q.y));
      sound_clear_recorded_events();
      release(q.x, std::min(p.y, q.y));
    } else {
      sound_clear_recorded_events();
      release(p.x, p.y);
    }
    expect_sounds(k.release, "release");
    // The worked cells along the column and the row through the cursor
    // cell (for the spatula the cell it moved to: its press only takes
    // the cell where the stroke begins).
    const int32_t cc = k.mode == MOUSE_HERA ? c0 + 1 : c0;
    auto worked = [&](int32_t c, int32_t r) {
      const size_t i = static_cast<size_t>(r) * g.nx + c;
      if (k.paint > 0) return (g.attr[i] & 1) && !(a0[i] & 1);
      if (k.paint < 0) return !(g.attr[i] & 1) && (a0[i] & 1);
      return std::fabs(g.z[i] - z0[i]) > 1e-6f;
    };
    int32_t lo = r0, hi = r0;
    while (lo > 0 && worked(cc, lo - 1)) --lo;
    while (hi + 1 < g.ny && worked(cc, hi + 1)) ++hi;
    EXPECT_TRUE(worked(cc, r0));
    EXPECT_EQ(r0 - lo, k.half);
    EXPECT_EQ(hi - r0, k.half);
    int32_t left = cc, right = cc;
    while (left > 0 && worked(left - 1, r0)) --left;
    while (right + 1 < g.nx && worked(right + 1, r0)) ++right;
    EXPECT_EQ(cc - left, k.half);
    EXPECT_EQ(right - cc, k.half);
    if (k.paint == 0) {
      for (int32_t r = lo; r <= hi; ++r) {
        const size_t i = static_cast<size_t>(r) * g.nx + cc;
        EXPECT_NEAR(g.z[i] - z0[i], k.dz, 1e-5) << r;
      }
    }
    pump();
  }
  reset_sounds();
  sound_select_backend(SOUND_BACKEND_AUTO);
  g_settings.define.sound = 0;
  g_program_dir = program_dir;
}

// The welding torch and the sanding paper dragged along a row, cell by cell:
// every cell they pass works as wide and as high as their own settings, so
// at the end of the drag the worked band reaches `half` cells past the last
// cell and to each side of it, and the cell at the band's end, reached only
// from the last cell, changed by the tool's own height or depth.
TEST_F(MouseTest, HandToolsDraggedAcrossCellsWorkTheirOwnSizeAtEveryCell) {
  HandToolSettings& h = g_settings.define.hand_tools;
  h.welding_height = 0.7f, h.welding_width = 6.0f;  // 3 cells each side
  h.grinder_depth = 0.4f, h.grinder_width = 4.0f;
  h.paper_depth = 0.2f, h.paper_width = 2.0f;  // 1
  struct Case {
    const char* name;
    int32_t mode;
    int32_t half;
    float dz;  // of a cell worked once
  } cases[] = {{"welding", MOUSE_WELDING, 3, 0.7f}, {"paper", MOUSE_PAPER, 1, -0.2f}};
  WorkGrid& g = g_work_grid;
  const int32_t c0 = 24, r0 = 20, c1 = 32;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const float flat = static_cast<float>(g.top_z - 2.0);
    for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = flat;
    g.state = WORK_SHAPED;
    project_grid();
    g_mouse_mode = k.mode;
    g_hand_stroke.count = 0;
    const Point p = node(c0, r0);
    press(p.x, p.y);
    for (int32_t c = c0; c <= c1; ++c) {
      const Point q = node(c, r0);
      move(q.x, q.y);
    }
    const Point e = node(c1, r0);
    release(e.x, e.y);
    auto dz = [&](int32_t c, int32_t r) { return g.z[static_cast<size_t>(r) * g.nx + c] - flat; };
    auto worked = [&](int32_t c, int32_t r) { return std::fabs(dz(c, r)) > 1e-6f; };
    for (int32_t c = c0; c <= c1; ++c) EXPECT_TRUE(worked(c, r0)) << c;
    int32_t right = c1, lo = r0, hi = r0;
    while (right + 1 < g.nx && worked(right + 1, r0)) ++right;
    while (lo > 0 && worked(c1, lo - 1)) --lo;
    while (hi + 1 < g.ny && worked(c1, hi + 1)) ++hi;
    EXPECT_EQ(right - c1, k.half);
    EXPECT_EQ(r0 - lo, k.half);
    EXPECT_EQ(hi - r0, k.half);
    EXPECT_NEAR(dz(c1 + k.half, r0), k.dz, 1e-5);
    pump();
  }
}

TEST_F(MouseTest, WatchPickAndRightClickToggle) {
  g_mouse_mode = MOUSE_WATCH_LEVEL;
  const Point a = node(12, 9);
  press(a.x, a.y);
  EXPECT_EQ(g_watched_cell.index, 9 * g_work_grid.nx + 12);
  EXPECT_EQ(g_watched_cell.level_only, 1);
  EXPECT_EQ(g_mouse_drag.watch, 1);
  right_press(a.x, a.y);
  EXPECT_EQ(g_mouse_drag.watch, 2);
  EXPECT_EQ(g_watched_cell.level_only, 0);
  right_release(a.x, a.y);
  right_press(a.x, a.y);
  EXPECT_EQ(g_mouse_drag.watch, 1);
  EXPECT_EQ(g_watched_cell.level_only, 1);
  right_release(a.x, a.y);
  release(a.x, a.y);
  EXPECT_EQ(g_mouse_drag.watch, 0);
  // A pick beside the work clears the watched cell.
  click(client_.right - 3, 18);
  EXPECT_EQ(g_watched_cell.index, static_cast<int64_t>(g_work_grid.cell_count) + 1);
  EXPECT_EQ(g_picked_nc_line, NO_PICKED_NC_LINE);
}

TEST_F(MouseTest, PopupChoosesTheModeAndSwallowsTheDismissingClick) {
  set_popup_menu_responder([](MenuHandle, int, int) -> uint32_t { return MOUSE_CMD_MEASURE; });
  g_hand_stroke.count = 3;
  right_press(cx(), cy());
  right_release(cx(), cy());
  pump();
  EXPECT_EQ(g_mouse_mode, MOUSE_MEASURE);
  EXPECT_EQ(g_mouse_drag.swallow_next_click, 0);
  EXPECT_EQ(g_hand_stroke.count, 0);
  EXPECT_EQ(get_cursor(), 248);
  // Dismissed without a choice: the next left click does nothing.
  set_popup_menu_responder([](MenuHandle, int, int) -> uint32_t { return 0; });
  right_press(cx(), cy());
  right_release(cx(), cy());
  pump();
  EXPECT_EQ(g_mouse_drag.swallow_next_click, 1);
  const Point a = node(10, 8);
  click(a.x, a.y);
  EXPECT_EQ(g_hand_stroke.count, 0);
  EXPECT_EQ(g_mouse_drag.swallow_next_click, 0);
  click(a.x, a.y);
  EXPECT_EQ(g_hand_stroke.count, 1);
  // Beside the view (the status column) no popup opens.
  int opened = 0;
  static int* s_opened = &opened;
  set_popup_menu_responder([](MenuHandle, int, int) -> uint32_t {
    ++*s_opened;
    return 0;
  });
  right_press(60, 300);
  right_release(60, 300);
  EXPECT_EQ(opened, 0);
}

TEST_F(MouseTest, RightClickTogglesRotateAndPanWithClickSwitch) {
  g_settings.mouse.move_switch = 0;
  press(cx(), cy());
  right_press(cx(), cy());
  EXPECT_EQ(g_mouse_mode, MOUSE_VIEW_PAN);
  right_release(cx(), cy());
  EXPECT_EQ(g_mouse_mode, MOUSE_VIEW_PAN);
  right_press(cx(), cy());
  EXPECT_EQ(g_mouse_mode, MOUSE_VIEW_ROTATE);
  right_release(cx(), cy());
  release(cx(), cy());
}

TEST_F(MouseTest, ZoomBox) {
  const Rect& v = g_view_target.view_rect;
  g_zoom_box_active = 1;
  const double z0 = g_view.zoom;
  click(300, 200);
  EXPECT_EQ(g_box_zoom.started, 1);
  // Four pixels in one direction: ignored, the box stays requested.
  move(400, 204);
  release(400, 204);
  EXPECT_EQ(g_zoom_box_active, 1);
  EXPECT_DOUBLE_EQ(g_view.zoom, z0);
  move(400, 250);
  release(400, 250);
  const int32_t W = v.width(), H = v.height();
  const double factor = W / 100 < H / 50 ? static_cast<double>(W) / 100 : static_cast<double>(H) / 50;
  EXPECT_NEAR(g_view.zoom, z0 * factor, 1e-9 * z0);
  EXPECT_EQ(g_zoom_box_active, 0);
  EXPECT_EQ(g_box_zoom.started, 0);
  EXPECT_EQ(g_cursor_pos.x, 350);
  EXPECT_EQ(g_cursor_pos.y, 225);
}

TEST_F(MouseTest, WheelNotchesAndSettle) {
  struct Case {
    int16_t delta;
    int reverse;
    double factor;
  } cases[] = {{120, 0, 1.1}, {240, 0, 1.21}, {60, 0, 1.1}, {0, 0, 1 / 1.1}, {-360, 0, 1 / 1.331}, {240, 1, 1 / 1.21}};
  for (const Case& k : cases) {
    g_settings.mouse.wheel_zoom_reverse = k.reverse;
    const double z = g_view.zoom;
    wheel(k.delta);
    EXPECT_NEAR(g_view.zoom, z * k.factor, 1e-9 * z) << k.delta;
  }
  EXPECT_EQ(g_mouse_drag.wheel_pending, 1);
  advance(150);
  EXPECT_EQ(g_mouse_drag.wheel_pending, 1);  // the wheel has not rested 200 ms yet
  advance(100);
  EXPECT_EQ(g_mouse_drag.wheel_pending, 0);
  EXPECT_EQ(g_wheel_timer_id, 0u);
  EXPECT_FALSE(has_timer(w_, 4));
  EXPECT_EQ(g_render_request, 0);
}

TEST_F(MouseTest, WheelBurstRendersOnceAndSurvives) {
  // With the boundary box each notch also draws the box over the old image,
  // whose corners end up far outside the window.
  g_boundary_box = 1;
  const double z = g_view.zoom;
  for (int i = 0; i < 300; ++i) {
    wheel(120);
    g_now += 5;
    pump();
    EXPECT_EQ(g_mouse_drag.wheel_pending, 1);
  }
  wheel(32767);  // 273 notches in one message
  advance(550);
  EXPECT_EQ(g_mouse_drag.wheel_pending, 0);
  EXPECT_EQ(g_render_request, 0);
  for (int i = 0; i < 573; ++i) wheel(-120);
  advance(550);
  EXPECT_NEAR(g_view.zoom, z, 1e-6 * z);
  EXPECT_EQ(g_wheel_timer_id, 0u);
}

}  // namespace
}  // namespace mousetest

namespace mousetest {
namespace {

std::vector<uint32_t> view_pixels(WindowHandle w) {
  Surface* s = get_window_surface(w);
  std::vector<uint32_t> out;
  const Rect& v = g_view_target.view_rect;
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) out.push_back(s->row(y)[x]);
  return out;
}

TEST_F(MouseTest, BrushStrokeShowsAndStaysInTheImage) {
  g_mouse_mode = MOUSE_BRUSH;
  g_settings.define.hand_tools.brush_width = 3.0f;
  refresh_view_overlays(w_);  // the tool and the axis triad on the view, as after a paint
  const std::vector<uint32_t> before = view_pixels(w_);
  const Point a = node(30, 20), b = node(40, 22);
  press(a.x, a.y);
  move(b.x, b.y);
  release(b.x, b.y);
  pump();
  const std::vector<uint32_t> stroked = view_pixels(w_);
  EXPECT_NE(stroked, before);
  // The overlays are refreshed from the off-screen image: the paint stays.
  refresh_view_overlays(w_);
  EXPECT_EQ(view_pixels(w_), stroked);
}

std::vector<uint32_t> cell_pixels(WindowHandle w, const StatusRect& r) {
  Surface* s = get_window_surface(w);
  std::vector<uint32_t> out;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.push_back(s->row(y)[x]);
  return out;
}

// Each stroke that adds a point shows it in the picked-point cells at once:
// what they show is what drawing them afresh shows, and no longer the empty list.
TEST_F(MouseTest, StrokesRefreshThePickedPointCells) {
  const int32_t modes[] = {MOUSE_WELDING, MOUSE_BRUSH, MOUSE_GRINDER, MOUSE_PAPER};
  const StatusLayout& L = g_status_layout;
  // The cells' text in the window's font and the picked points, as the
  // wiring of start-up gives them.
  const ColorHooks hooks = g_color_hooks;
  const auto view_hooks = g_view_hooks;
  g_color_hooks.main_font = [] { return default_font(); };
  install_picking_hooks();
  auto draw_cells = [this] {
    begin_window_drawing(w_);
    draw_picked_point_cells();
    end_window_drawing(w_);
  };
  for (int32_t mode : modes) {
    SCOPED_TRACE(mode);
    g_mouse_mode = mode;
    g_hand_stroke.count = 0;
    draw_cells();
    const std::vector<uint32_t> empty_count = cell_pixels(w_, L.measure_value[1]);
    const std::vector<uint32_t> empty_x = cell_pixels(w_, L.measure_value[2]);
    const Point a = node(12, 10), b = node(20, 12);
    press(a.x, a.y);
    move(b.x, b.y);
    ASSERT_GT(g_hand_stroke.count, 0);
    const std::vector<uint32_t> count = cell_pixels(w_, L.measure_value[1]);
    const std::vector<uint32_t> x = cell_pixels(w_, L.measure_value[2]);
    EXPECT_NE(count, empty_count);
    EXPECT_NE(x, empty_x);
    draw_cells();
    EXPECT_EQ(cell_pixels(w_, L.measure_value[1]), count);
    EXPECT_EQ(cell_pixels(w_, L.measure_value[2]), x);
    release(b.x, b.y);
    pump();
  }
  g_color_hooks = hooks;
  g_view_hooks = view_hooks;
  reset_status_panels();
}

TEST_F(MouseTest, DoubleClickIsASecondPress) {
  const Point p = centre_of(g_status_layout.jog_plus[0]);
  click(p.x, p.y);
  at(p.x, p.y);
  set_key_down(VK_LBUTTON, true);
  send(WM_LBUTTONDBLCLK, p.x, p.y, MK_LBUTTON);
  release(p.x, p.y);
  EXPECT_DOUBLE_EQ(g_control_point.x, 0.002);
  EXPECT_EQ(get_capture(), nullptr);
}

}  // namespace
}  // namespace mousetest

namespace mousetest {
namespace {

TEST_F(MouseTest, WiringFillsEveryHookOfPickingAndHandWork) {
  reset_mouse_view();
  reset_hand_work();
  wire_mouse_hooks();
  const MouseViewHooks& v = g_mouse_view_hooks;
  EXPECT_TRUE(v.mouse_mode && v.play_touch_sound && v.play_work_set_sound && v.measure_button_held);
  const HandWorkHooks& h = g_hand_work_hooks;
  EXPECT_TRUE(h.play_sound && h.enable_paint_all && h.set_grinder_cursor && h.spatula_dragging && h.pick_cell);
  g_mouse_mode = MOUSE_WATCH_CELL;
  EXPECT_EQ(v.mouse_mode(), MOUSE_WATCH_CELL);
  g_mouse_drag.measure = 1;
  EXPECT_TRUE(v.measure_button_held());
}

TEST_F(MouseTest, LightDragShowsTheVectorAndShadesAtTheRelease) {
  g_mouse_mode = MOUSE_LIGHT;
  const std::vector<uint32_t> image(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end());
  press(cx(), cy());
  move(cx(), cy() - 60);  // raise the light
  // Only the vector follows the drag; the image is shaded anew at the release.
  EXPECT_EQ(std::vector<uint32_t>(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end()), image);
  g_now += 500;
  release(cx(), cy() - 60);
  EXPECT_EQ(g_render_request, 0);
  EXPECT_NE(std::vector<uint32_t>(g_view_target.surface.pixels.begin(), g_view_target.surface.pixels.end()), image);
  EXPECT_EQ(g_mouse_mode, MOUSE_LIGHT);
  EXPECT_EQ(get_capture(), nullptr);
}

}  // namespace
}  // namespace mousetest

namespace mousetest {
namespace {

// The pixels of the view area in one shade brush's colour.
int32_t pixels_of_shade(int32_t index) {
  const uint32_t want = g_shade_brushes[index].pixel;
  const Rect v = g_view_target.view_rect;
  int32_t n = 0;
  for (int32_t y = v.top; y < v.bottom; ++y)
    for (int32_t x = v.left; x < v.right; ++x) n += (g_view_target.surface.row(y)[x] & 0xFFFFFF) == (want & 0xFFFFFF);
  return n;
}

// A weld that rises above the stock leaves the untouched top in its shade:
// only a level cell below the stock's top is drawn as a floor (the pocket
// here), not every level cell below the weld's new highest point. Nothing
// of the view is alarm red after the stroke.
TEST_F(MouseTest, AWeldAboveTheTopLeavesTheTopsShade) {
  WorkGrid& g = g_work_grid;
  const float top = static_cast<float>(g.top_z);
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 0; c < g.nx; ++c) {
      const size_t i = static_cast<size_t>(r) * g.nx + c;
      g.z[i] = c >= 5 && c < 15 && r >= 5 && r < 15 ? top - 3.0f : top;
      g.attr[i] = 0;
    }
  init_new_work();  // as the work was loaded
  project_grid();
  g_render_request = 1;
  redraw_view_area(w_);
  pump();
  const int32_t floor_shade = SHADE_WORK + g_base_shade / 2, top_shade = SHADE_WORK + g_base_shade;
  const int32_t floor_before = pixels_of_shade(floor_shade), top_before = pixels_of_shade(top_shade);
  ASSERT_GT(floor_before, 0) << "the pocket's floor shows";
  ASSERT_GT(top_before, floor_before) << "the top shows";

  g_settings.define.hand_tools.welding_height = 2.0f;
  g_settings.define.hand_tools.welding_width = 4.0f;
  g_mouse_mode = MOUSE_WELDING;
  const std::vector<float> z0(g.z, g.z + g.cell_count);
  const Point p = node(40, 25);
  press(p.x, p.y);
  release(p.x, p.y);
  pump();
  ASSERT_GT(g.top_z, top) << "the weld rose above the top";
  // The stroke's red lies on the welded cells' own images: within the box
  // of their screen points.
  ScreenBox welded;
  for (size_t i = 0; i < g.cell_count; ++i)
    if (g.z[i] != z0[i]) welded.add(g_screen_grid[i], g_screen_grid[g.cell_count + i]);
  ASSERT_FALSE(screen_box_empty(welded));
  const Rect v = g_view_target.view_rect;
  int32_t red_inside = 0, red_outside = 0;
  for (int32_t y = v.top; y < v.bottom; ++y)
    for (int32_t x = v.left; x < v.right; ++x) {
      const uint32_t px = g_view_target.surface.row(y)[x] & 0xFFFFFF;
      bool red = false;
      for (int32_t s = 0; s < 50 && !red; ++s) red = px == (g_shade_brushes[SHADE_ALARM + s].pixel & 0xFFFFFF);
      if (!red) continue;
      const bool in = x >= welded.min_x - 1 && x <= welded.max_x + 1 && y >= welded.min_y - 1 && y <= welded.max_y + 1;
      (in ? red_inside : red_outside) += 1;
    }
  EXPECT_EQ(red_outside, 0) << "alarm red beyond the welded cells (" << red_inside << " on them)";

  g_render_request = 1;
  redraw_view_area(w_);
  pump();
  EXPECT_LT(pixels_of_shade(floor_shade), floor_before + floor_before / 2) << "the top drawn as a floor";
  EXPECT_GT(pixels_of_shade(top_shade), top_before / 2) << "the top lost its shade";
}

}  // namespace
}  // namespace mousetest
