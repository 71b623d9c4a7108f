// The paint handler on a window of the window model.
#include <gtest/gtest.h>

#include "platform/gdi_window.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "shaped_work.h"
#include "view/status_panels.h"

namespace {

// Counted at namespace scope because the sound hook below is a lambda without captures, which can
// only reach variables of static storage.
int g_sounds = 0;

LResult test_proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  if (m == WM_PAINT) {
    paint_main_view(w);
    return 0;
  }
  return def_window_proc(w, m, wp, lp);
}

TEST(Paint, RendersCopiesAndDrawsThePanels) {
  WindowClass wc;
  wc.name = "ViewPaintTest";
  wc.proc = test_proc;
  ASSERT_EQ(register_class(wc), 1);
  WindowHandle w = create_window("ViewPaintTest", "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  const Rect client = get_client_rect(w);
  // These two bounds keep the fixed probe at row 100, column 200 inside the client area.
  ASSERT_GT(client.width(), 200);
  ASSERT_GT(client.height(), 100);
  set_default_status_layout();
  ASSERT_TRUE(view_fixture::make_shaped_work(30, 20, 1.0));
  view_fixture::set_up_view(client.width(), client.height(), 315, 45, 0, 0);
  // The fixture fitted the view to the whole client area. Once the rectangle is narrowed, origin,
  // fit and node projection have to be redone in this order. The halving is an integer division:
  // for a right edge of 392 the centre is (140 + 392) / 2 + 0.5 = 266.5.
  set_view_rect({140, 15, client.right, client.bottom});
  g_view.origin[0] = (140 + client.right) / 2 + 0.5;
  g_view.origin[1] = (15 + client.bottom) / 2 + 0.5;
  fit_view_to_window();
  project_grid();
  g_render_request = 1;
  g_settings.define.sound = 1;
  g_render_hooks.play_tool_change_sound = [] { ++g_sounds; };
  // The window overlays would differ from the off-screen image.
  g_render_hooks.draw_axis_triad = nullptr;
  g_render_hooks.draw_tool_on_view = nullptr;
  invalidate_rect(w, nullptr, true);
  // Paints before it returns, so the checks can follow directly.
  update_window(w);
  EXPECT_EQ(g_render_request, 0);
  EXPECT_EQ(g_first_paint_done, 1);
  Surface* s = get_window_surface(w);
  ASSERT_NE(s, nullptr);
  // The view area is the off-screen image; the status column is drawn.
  for (int y = 15; y < client.bottom; y += 7)
    for (int x = 140; x < client.right; x += 7) ASSERT_EQ(s->row(y)[x], g_view_target.surface.row(y)[x]) << x << "," << y;
  EXPECT_EQ(s->row(client.bottom - 3)[70], color_to_pixel(kButtonFaceColor));
  // A second paint copies without re-rendering and plays no sound.
  g_view_target.surface.row(100)[200] = 0x123456;
  // The off-screen pixel was just altered by hand, so finding that value in the window shows a
  // copy and not a new render.
  invalidate_rect(w, nullptr, true);
  update_window(w);
  EXPECT_EQ(s->row(100)[200], 0x123456u);
  EXPECT_EQ(g_sounds, 1);
  g_settings.define.sound = 0;
  release_window_surface(w);
  destroy_window(w);
  reset_render_state();
  reset_work_grid();
}

}  // namespace
