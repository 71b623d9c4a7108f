// Replays a recorded rotate drag over a 1000 x 1000-cell work in a 1600 x 900
// view: one mouse move every 10 ms through the main window's mouse handling,
// in real time, the way the desktop backend queues them. Prints the frames
// delivered per second, the worst frame time (handling of the move that
// rendered, render and copy to the window included) and the worst latency
// (from the move's arrival to the frame that shows it), and checks that the
// picture at the drag's end is the one a full render gives.
//
// Run with --box to replay it with [Define] BOUNDARY BOX on (the box preview
// follows the drag; the full render comes at the release), and with
// --full-detail to draw every cell (display-precision optimization off);
// --threads N sets the render threads (default: by the processor count).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "../tests/view/shaped_work.h"
#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/mouse_modes.h"
#include "app/window_helpers.h"
#include "platform/gdi_window.h"
#include "platform/window.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "records/display_options.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "view/view_state.h"

namespace {

constexpr int kViewWidth = 1600, kViewHeight = 900;
constexpr int kViewLeft = 140, kViewTop = 15;
constexpr int kStepMs = 10;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Frame {
  double took_ms;     // handling of the move that rendered
  double latency_ms;  // from the move's arrival to the end of its frame
};
std::vector<Frame> g_frames;
int g_paints_rendering = 0;
Clock::time_point g_arrival;  // of the move being handled

LResult proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  LResult r = 0;
  switch (m) {
    case WM_PAINT:
      if (g_render_request) ++g_paints_rendering;
      paint_main_view(w);
      return 0;
    case WM_TIMER:
      if (handle_timer_message(w, wp, lp, &r)) return r;
      break;
    default:
      if (handle_mouse_message(w, m, wp, lp, &r)) return r;
  }
  return def_window_proc(w, m, wp, lp);
}

// The recorded drag: 2.5 s of a hand turning the model to the right, slowing,
// tilting a little on the way back and turning left again.
std::vector<Point> recorded_drag(Point start) {
  std::vector<Point> path;
  double x = start.x, y = start.y;
  for (int i = 0; i < 250; ++i) {
    const double t = i / 250.0;
    x += 9.0 * std::sin(2 * M_PI * t) + 1.5;
    y += 2.5 * std::sin(4 * M_PI * t + 0.7);
    path.push_back({static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))});
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  bool box = false, full_detail = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--box") == 0) box = true;
    if (std::strcmp(argv[i], "--full-detail") == 0) full_detail = true;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) g_render_threads = std::atoi(argv[++i]);
  }
  reset_settings();
  reset_display_options();
  g_batch_mode = 0;
  g_boundary_box = box ? 1 : 0;
  // OPTIMIZE DRAWING thins the lattice to a few pixels per cell; off, every
  // one of the million cells is drawn.
  g_optimize_drawing = full_detail ? 0 : 1;
  WindowClass wc;
  wc.name = "DragBench";
  wc.proc = proc;
  register_class(wc);
  WindowHandle w = create_window("DragBench", "drag", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                 nullptr, nullptr);
  // The client area: the status column and the top row around a 1600 x 900 view.
  const Rect wr = get_window_rect(w), cr = get_client_rect(w);
  move_window(w, 0, 0, kViewLeft + kViewWidth + wr.width() - cr.width(), kViewTop + kViewHeight + wr.height() - cr.height(),
              true);
  const Rect client = get_client_rect(w);
  g_main_window = w;
  set_default_status_layout();
  if (!view_fixture::make_shaped_work(1000, 1000, 0.1)) {
    std::fprintf(stderr, "no memory for the work\n");
    return 1;
  }
  view_fixture::set_up_view(client.width(), client.height(), 315.0f, 45.0f, 0, 0);
  set_view_rect({kViewLeft, kViewTop, client.right, client.bottom});
  g_view.origin[0] = (kViewLeft + client.right) / 2 + 0.5;
  g_view.origin[1] = (kViewTop + client.bottom) / 2 + 0.5;
  fit_view_to_window();
  update_display_stride(1);
  update_drawn_range_steps();
  project_grid();
  g_render_hooks.draw_axis_triad = nullptr;
  g_render_hooks.draw_tool_on_view = nullptr;
  wire_mouse_hooks();
  redraw_full_view(w);

  const Point start{kViewLeft + kViewWidth / 3, kViewTop + kViewHeight / 2};
  const std::vector<Point> path = recorded_drag(start);
  set_cursor_pos(client_to_screen(w, start));
  set_key_down(VK_LBUTTON, true);
  send_message(w, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(start.x, start.y));

  // Moves arrive every 10 ms whatever the handler does; the handler takes
  // what is queued when it comes back, as the desktop's queue hands it over.
  const Clock::time_point t0 = Clock::now();
  size_t next = 0;
  std::vector<Clock::time_point> arrivals(path.size());
  int handled = 0;
  while (next < path.size() || queued_message_count() > 0) {
    const double now = ms_since(t0);
    while (next < path.size() && now >= static_cast<double>(next * kStepMs)) {
      set_cursor_pos(client_to_screen(w, path[next]));
      arrivals[next] = t0 + std::chrono::milliseconds(next * kStepMs);
      post_message(w, WM_MOUSEMOVE, MK_LBUTTON, make_lparam(path[next].x, path[next].y));
      ++next;
    }
    Msg m;
    if (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
      const size_t arrived = next - queued_message_count() - 1;  // the move now handled
      const float a = g_view.angle_a, b = g_view.angle_b;
      const Clock::time_point begin = Clock::now();
      dispatch_message(&m);
      if (m.message == WM_MOUSEMOVE) ++handled;
      // A frame: a move whose step turned the view and so changed the picture
      // (a render, or with the boundary box its preview on the old image).
      if (g_view.angle_a != a || g_view.angle_b != b)
        g_frames.push_back({ms_since(begin), std::chrono::duration<double, std::milli>(
                                                 Clock::now() - arrivals[std::min(arrived, path.size() - 1)])
                                                 .count()});
      continue;
    }
    if (next < path.size()) {
      const double wait = next * kStepMs - ms_since(t0);
      if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
    }
  }
  const double drag_ms = ms_since(t0);
  const Point end = path.back();
  set_key_down(VK_LBUTTON, false);
  const Clock::time_point up = Clock::now();
  const int before_up = g_paints_rendering;
  send_message(w, WM_LBUTTONUP, 0, make_lparam(end.x, end.y));
  const double release_ms = ms_since(up);
  stop_repeat_timer(w, g_repeat_timer_id);

  // The picture at the end against a full render of the same view.
  Surface* shown = get_window_surface(w);
  std::vector<uint32_t> window_view;
  const Rect& v = g_view_target.view_rect;
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) window_view.push_back(shown->row(y)[x]);
  g_render_request = 1;
  const Clock::time_point full = Clock::now();
  render_offscreen_image();
  const double full_ms = ms_since(full);
  // What one step of the rule costs: the projection of the lattice, then
  // the render of the image.
  const Clock::time_point proj = Clock::now();
  project_grid();
  const double project_ms = ms_since(proj);
  size_t differ = 0, k = 0;
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) differ += window_view[k++] != g_view_target.surface.row(y)[x];

  double worst = 0, worst_latency = 0, sum = 0;
  for (const Frame& f : g_frames) {
    worst = std::max(worst, f.took_ms);
    worst_latency = std::max(worst_latency, f.latency_ms);
    sum += f.took_ms;
  }
  const double fps = g_frames.size() * 1000.0 / drag_ms;
  std::printf("drag replay: %zu moves in %.0f ms (one every %d ms), %d handled, view %dx%d, work %dx%d cells, "
              "boundary box %s, display stride %d\n",
              path.size(), drag_ms, kStepMs, handled, v.width(), v.height(), g_work_grid.nx, g_work_grid.ny,
              box ? "on" : "off", g_display_lattice.stride);
  std::printf("frames during the drag: %zu, %.1f frames per second (aim 60)\n", g_frames.size(), fps);
  std::printf("frame time: mean %.1f ms, worst %.1f ms (aim: none over 25 ms); worst latency %.1f ms\n",
              g_frames.empty() ? 0.0 : sum / g_frames.size(), worst, worst_latency);
  std::printf("release: %.1f ms, %d render(s); one step's projection: %.1f ms, one full render: %.1f ms\n",
              release_ms, g_paints_rendering - before_up, project_ms, full_ms);
  std::printf("picture at the drag's end %s a full render (%zu of %zu pixels differ)\n",
              differ == 0 ? "is identical to" : "DIFFERS from", differ, window_view.size());
  // The same work turned step by step with no clock to keep: what one step
  // costs when nothing waits, less at the mercy of a busy machine.
  std::vector<double> steps;
  for (int i = 0; i < 72; ++i) {
    g_view.angle_a = static_cast<float>(std::fmod(g_view.angle_a + 2.5, 360.0));
    const Clock::time_point t = Clock::now();
    update_view_rotation();
    project_grid();
    render_offscreen_image();
    steps.push_back(ms_since(t));
  }
  std::sort(steps.begin(), steps.end());
  std::printf("back-to-back steps (projection and render): median %.1f ms, worst %.1f ms over %zu steps\n",
              steps[steps.size() / 2], steps.back(), steps.size());
  return differ == 0 ? 0 : 2;
}
