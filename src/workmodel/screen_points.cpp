/*
 * Collects, for each grid row, one span of columns whose heights have changed, and later projects
 * those spans into g_screen_grid in a single pass. Noting widens a row's span; projecting reads
 * the heights as they stand at that moment and then empties the notes. All of it works on
 * g_pending, whose row tables are sized to the work grid's row count.
 */
#include "workmodel/screen_points.h"

#include <algorithm>
#include <vector>

#include "records/view_state.h"
#include "records/work_grid.h"

int32_t g_points_left_for_later = 0;

namespace {

// Per row the columns left (lo > hi: none), and the rows that have any.
struct PendingPoints {
  std::vector<int32_t> lo, hi;
  std::vector<int32_t> rows;
  std::vector<double> xs;  // column coordinates, as the cutters compute them
  double xs_pitch = 0.0;
};
PendingPoints g_pending;

}  // namespace

void leave_points_for_later(int32_t row0, int32_t row1, int32_t col0, int32_t col1) {
  const WorkGrid& g = g_work_grid;
  PendingPoints& p = g_pending;
  row0 = std::max(row0, 0);
  col0 = std::max(col0, 0);
  row1 = std::min(row1, g.ny - 1);
  col1 = std::min(col1, g.nx - 1);
  if (row0 > row1 || col0 > col1) return;
  if (static_cast<int32_t>(p.lo.size()) != g.ny) {
    p.lo.assign(static_cast<size_t>(g.ny), INT32_MAX);
    p.hi.assign(static_cast<size_t>(g.ny), -1);
    p.rows.clear();
  }
  for (int32_t r = row0; r <= row1; ++r) {
    int32_t& lo = p.lo[static_cast<size_t>(r)];
    int32_t& hi = p.hi[static_cast<size_t>(r)];
    // An empty span means the row is not in rows yet, so each row is listed once.
    if (lo > hi) {
      p.rows.push_back(r);
      lo = col0;
      hi = col1;
    } else {
      // Separate spans join: 2..4 and 10..12 become 2..12, and the cells between are projected
      // again.
      lo = std::min(lo, col0);
      hi = std::max(hi, col1);
    }
  }
}

bool points_pending() { return !g_pending.rows.empty(); }

void forget_pending_points() {
  PendingPoints& p = g_pending;
  for (int32_t r : p.rows) {
    p.lo[static_cast<size_t>(r)] = INT32_MAX;
    p.hi[static_cast<size_t>(r)] = -1;
  }
  p.rows.clear();
}

void project_pending_points() {
  PendingPoints& p = g_pending;
  if (p.rows.empty()) return;
  const WorkGrid& g = g_work_grid;
  // Notes taken for another row count do not fit this grid and are dropped unprojected.
  if (g_screen_grid && g.z && static_cast<int32_t>(p.lo.size()) == g.ny) {
    if (p.xs_pitch != g.pitch || static_cast<int32_t>(p.xs.size()) < g.nx) {
      p.xs.resize(static_cast<size_t>(g.nx));
      for (int32_t i = 0; i < g.nx; ++i) p.xs[static_cast<size_t>(i)] = i * g.pitch;
      p.xs_pitch = g.pitch;
    }
    const int64_t cells = static_cast<int64_t>(g.cell_count);
    for (int32_t r : p.rows) {
      const int32_t lo = p.lo[static_cast<size_t>(r)], hi = p.hi[static_cast<size_t>(r)];
      const int64_t i0 = static_cast<int64_t>(r) * g.nx + lo;
      // The span's last cell must lie inside the grid.
      if (hi >= lo && i0 + (hi - lo) < cells)
        project_row(r * g.pitch, p.xs.data() + lo, g.z + i0, hi - lo + 1, g_screen_grid + i0,
                    g_screen_grid + cells + i0);
    }
  }
  forget_pending_points();
}
