// The NURBS curve on the view: the interpreter's polyline, projected.
#include "view/nurbs_curve.h"

#include <vector>

#include "nc/nc_modal.h"
#include "nc/nurbs.h"
#include "nc/transform.h"
#include "platform/gdi.h"
#include "records/display_options.h"
#include "records/nc_frame.h"
#include "records/run_state.h"
#include "records/view_state.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "view/colors.h"
#include "workmodel/work_grid.h"

namespace {
// In this run mode draw_nurbs_curve leaves out the tool's Z shift; in the others it subtracts it.
constexpr int32_t kRunCommandPath = 5;
}  // namespace

// The interpreter splits the curve at the pitch_move setting, and an empty result returns before
// the pen is touched. Otherwise the caller's pen is selected back at the end.
void draw_nurbs_curve(const Pen& pen) {
  std::vector<NurbsPolylinePoint> points;
  nurbs_polyline(g_settings.define.pitch_move, points);
  if (points.empty()) return;
  DeviceContext& dc = g_paint.dc;
  const Pen old = select_pen(dc, pen);
  // The axis number indexes p and machine, so a value outside 0 to 2 falls back to 2.
  const int32_t tool_axis = g_grid_axes.axis[2] >= 0 && g_grid_axes.axis[2] <= 2 ? g_grid_axes.axis[2] : 2;
  bool first = true;
  for (const NurbsPolylinePoint& pt : points) {
    double p[3] = {pt.p[0], pt.p[1], pt.p[2]};
    // Rotation and mirroring come first, on the program coordinates. Tool length and Z shift are
    // added afterwards, so they stay along the tool axis and are not turned with the curve.
    apply_transforms_to_xyz(p);
    if (g_nc_modal.length_comp != 0) p[tool_axis] += g_nc_modal.tool_length;
    if (g_run_mode != kRunCommandPath) p[tool_axis] -= g_current_tool.z_shift;
    double machine[3];
    for (int a = 0; a < 3; ++a) machine[a] = g_work_origin[a] + p[a];
    const double gx = machine[g_grid_axes.axis[0] % 3] - g_work_grid.origin_x;
    const double gy = machine[g_grid_axes.axis[1] % 3] - g_work_grid.origin_y;
    const double gz = machine[tool_axis];
    int16_t sx = 0, sy = 0;
    project_point(gx, gy, gz, &sx, &sy);
    if (first) move_to(dc, sx, sy);
    else line_to(dc, sx, sy);
    first = false;
    if (pt.first_of_span && g_construction_point) {
      const Pen keep = select_pen(dc, g_gdi.pen_construction);
      move_to(dc, sx - 1, sy - 1);
      line_to(dc, sx + 1, sy - 1);
      line_to(dc, sx + 1, sy + 1);
      line_to(dc, sx - 1, sy + 1);
      line_to(dc, sx - 1, sy - 1);
      select_pen(dc, keep);
      // The square moved the current position, so it goes back to the curve point; the next
      // line_to would otherwise start at the square's corner.
      move_to(dc, sx, sy);
    }
  }
  select_pen(dc, old);
}
