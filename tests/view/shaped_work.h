// A small shaped work and a view set up on it, shared by the view tests, the
// render driver and the render bench.
#pragma once

#include <algorithm>
#include <cmath>

#include "view/colors.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

namespace view_fixture {

// A block with a dome, a raised step, a groove and a few marked cells:
// enough to show walls, highlights, pen and paint colours.
inline bool make_shaped_work(int32_t nx, int32_t ny, double pitch) {
  reset_work_grid();
  WorkGrid& g = g_work_grid;
  g.nx = nx;
  g.ny = ny;
  g.pitch = pitch;
  g.origin_x = 0.0;
  g.origin_y = 0.0;
  g.bottom_z = 0.0;
  g.top_z = 20.0;
  derive_work_lattice();
  if (!alloc_work_grids(1)) return false;
  g.allocated = 1;
  const double w = g.last_col * pitch, h = g.last_row * pitch;
  double top = 0.0;
  for (int32_t r = 0; r < ny; ++r)
    for (int32_t c = 0; c < nx; ++c) {
      const double x = c * pitch, y = r * pitch;
      double z = 10.0;
      const double dx = x - 0.35 * w, dy = y - 0.6 * h, rr = 0.25 * std::min(w, h);
      if (dx * dx + dy * dy < rr * rr) z += std::sqrt(rr * rr - dx * dx - dy * dy) * 0.6;
      if (x > 0.6 * w && x < 0.85 * w && y > 0.15 * h && y < 0.5 * h) z = 14.0;
      if (std::fabs(y - 0.3 * h) < 0.05 * h && x < 0.55 * w) z = 6.0;
      const size_t i = static_cast<size_t>(r) * nx + c;
      g.z[i] = static_cast<float>(z);
      uint8_t a = 0;
      if (x > 0.6 * w && x < 0.72 * w && y > 0.15 * h && y < 0.5 * h) a = g_pen_codes[2];
      if (x > 0.1 * w && x < 0.25 * w && y > 0.75 * h) a = 1;  // paint mark
      g.attr[i] = a;
      top = std::max(top, z);
    }
  g.top_z = top;
  g.lowest_z = g.bottom_z;
  g.state = WORK_SHAPED;
  init_new_work();
  return true;
}

// Prepares colours, the off-screen image and a view at the given angles
// fitted into a width x height view area.
inline void set_up_view(int32_t width, int32_t height, float angle_a, float angle_b, int32_t perspective,
                        int32_t full_detail) {
  reset_colors();
  create_gdi_resources(nullptr);
  init_view_target(width, height);
  set_view_rect({0, 0, width, height});
  g_view.origin[0] = width / 2 + 0.5;
  g_view.origin[1] = height / 2 + 0.5;
  g_view.angle_a = angle_a;
  g_view.angle_b = angle_b;
  g_view.perspective = perspective;
  g_view.light[0] = 0.0;
  g_view.light[1] = 0.0;
  g_view.light[2] = 1.0;
  update_view_rotation();
  set_view_centre_to_model_middle();
  fit_view_to_window();
  if (full_detail) update_display_stride(0);
  project_grid();
}

}  // namespace view_fixture
