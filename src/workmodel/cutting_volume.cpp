#include "workmodel/cutting_volume.h"

#include "workmodel/work_grid.h"

// Removed material counts positive: the backup (before) minus the current
// heights (after).

double g_cutting_volume = 0.0;

void compute_cutting_volume() {
  const WorkGrid& g = g_work_grid;
  g_cutting_volume = 0.0;
  if (!g.z || !g.z_a || !g.z_b || g.nx < 1 || g.ny < 1) return;
  const float* z = g.z;
  const float* ref = (g.z == g.z_a) ? g.z_b : g.z_a;
  double volume = 0.0;
  for (int32_t iy = 0; iy < g.ny; ++iy) {
    double row_weight = g.cell_area;
    if (iy == 0 || iy == g.ny - 1) row_weight *= 0.5;
    const size_t base = static_cast<size_t>(iy) * g.nx;
    // Inner cells share one weight; the two end cells take half of it.
    double inner = 0.0;
    for (int32_t ix = 1; ix < g.nx - 1; ++ix)
      inner += static_cast<double>(ref[base + ix]) - static_cast<double>(z[base + ix]);
    double ends = static_cast<double>(ref[base]) - static_cast<double>(z[base]);
    if (g.nx > 1) ends += static_cast<double>(ref[base + g.nx - 1]) - static_cast<double>(z[base + g.nx - 1]);
    volume += row_weight * inner + row_weight * 0.5 * ends;
  }
  g_cutting_volume = volume;
}
