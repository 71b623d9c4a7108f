// Tool wire model on the view.
#include "view/tool_view.h"

#include <algorithm>
#include <cmath>

#include "platform/program_state.h"
#include "common/control_point.h"
#include "nc/motion.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/table_hooks.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

// Filled in stages: build_tool_mesh makes the rings, project_tool_mesh their screen points for one
// position, and draw_tool_on_view draws those points. A rebuild can change the ring count and with
// it the place of the y values in the screen array, so the mesh must be projected again before it
// is drawn.
ToolMesh g_tool_mesh;

namespace {

constexpr double kRingStep = 0.17453292519943295;  // 10 degrees

// Collects the profile from the tip upwards. The order of the calls is the shape: neighbouring
// rings are later joined by lines.
struct RingList {
  ToolMesh& m;
  int32_t k = 0;
  void add(double r, double h) {
    // Rings beyond the limit are dropped without a sign, which keeps the writes inside the fixed
    // arrays but cuts off the top of the profile.
    if (k >= TOOL_MESH_MAX_RINGS) return;
    m.ring_radius[k] = r;
    m.ring_height[k] = h;
    ++k;
  }
  double last_height() const { return k > 0 ? m.ring_height[k - 1] : 0.0; }
  double last_radius() const { return k > 0 ? m.ring_radius[k - 1] : 0.0; }
};

// How many rings a span gets, about one for each grid cell. With limits 4 and 6 and a pitch of
// 0.5, a span of 1 gives 2 and is raised to 4, while a span of 10 gives 20 and is held at 6.
// Without a pitch the upper limit is used.
int32_t clamped_count(double span, double pitch, int32_t lo, int32_t hi) {
  const double q = pitch > 0.0 ? span / pitch : hi;
  // Tested before the cast and written so that a NaN also ends here; casting a NaN or an oversized
  // value to an integer is undefined.
  if (!(q < hi)) return hi;
  return std::clamp(static_cast<int32_t>(q), lo, hi);
}

// Holds values outside the integer range at its ends. A NaN fails the first test and gives the
// lowest integer.
int32_t trunc_to_int(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Asked by the projection and by the screen box, so both agree on whether there are attachment
// boxes.
bool attachments_drawn() {
  const CurrentTool& c = g_current_tool;
  return g_machine.attachment_count > 0 && c.attachment.square && c.attachment.steps > 0;
}

// The screen array holds the x values of all rings first, then the y values in the same order.
Point mesh_point(const ToolMesh& m, int32_t i) { return {m.screen[i], m.screen[m.screen_y_offset + i]}; }

}  // namespace

void alloc_tool_mesh() {
  ToolMesh& m = g_tool_mesh;
  // Room for the largest ring count, so a change of tool does not need a new allocation. The
  // screen array is twice as long because it holds x and y.
  const size_t n = static_cast<size_t>(TOOL_MESH_MAX_RINGS) * TOOL_MESH_RING_POINTS;
  m.ring_x.assign(n, 0.0);
  m.ring_y.assign(n, 0.0);
  m.screen.assign(2 * n, 0);
}

void free_tool_mesh() {
  ToolMesh& m = g_tool_mesh;
  m.ring_x.clear();
  m.ring_x.shrink_to_fit();
  m.ring_y.clear();
  m.ring_y.shrink_to_fit();
  m.screen.clear();
  m.screen.shrink_to_fit();
  // With no rings draw_tool_on_view returns at once and does not read the emptied arrays.
  m.ring_count = 0;
}

void reset_tool_view() {
  free_tool_mesh();
  g_tool_mesh = ToolMesh{};
}

void build_tool_mesh(ArborRecord arbor) {
  if (g_batch_mode == 1) return;
  // The empty arrays would otherwise make build_tool_profile stop after the radii and heights.
  if (g_tool_mesh.ring_x.empty()) alloc_tool_mesh();
  build_tool_profile(g_tool_mesh, arbor);
}

// Turns the current tool, its length record and the arbor into rings of radius and height above
// the tip. It relies on the derived values in g_current_tool, such as bottom_radius and
// corner_centre_height, so those must be up to date before the call.
void build_tool_profile(ToolMesh& m, const ArborRecord& arbor) {
  const CurrentTool& c = g_current_tool;
  const ToolRecord& t = c.tool;
  const ToolLengthRecord& len = c.length;
  const double pitch = g_work_grid.pitch;
  const double D = t.diameter, cr = t.corner_radius, fh = t.f_height, ew = t.edge_width;
  RingList rl{m};
  rl.add(0.0, 0.0);
  // 1-4: the bottom and the corner.
  if (t.shape == TOOL_VERTICAL) rl.add(c.bottom_radius - t.chip_width, 0.0);
  if (t.shape == TOOL_RADIUS) {
    rl.add(ew, fh);
    // Lifts the centre point to the same height as the ring at the edge width, which makes the
    // middle flat. If the corner radius is smaller than that height, one more ring at the same
    // radius goes down to it; the pen choice in draw_tool_on_view counts on this extra ring.
    m.ring_height[0] = fh;
    if (cr < fh) rl.add(ew, cr);
    for (int s = 0; s <= 10; ++s) {
      // Eleven steps across the full width of the corner: a diameter of 20 and a corner radius of
      // 3 run from 4 to 10 in steps of 0.6. Height is 0 at the middle step and rises to the corner
      // centre at both ends.
      const double r = D / 2.0 - 2.0 * cr + s * 0.2 * cr;
      // Radii inside the edge width are left out, since the rings above already cover that part.
      if (!(r > ew)) continue;
      double h;
      // The ends are set directly, so rounding in the root cannot move them.
      if (s == 0 || s == 10) {
        h = c.corner_centre_height;
      } else {
        const double tt = cr - s * 0.2 * cr;
        h = (1.0 - std::sqrt(std::max(0.0, 1.0 - tt * tt / cr / cr))) * c.corner_centre_height;
      }
      rl.add(r, h);
    }
  }
  if (t.shape == TOOL_OVAL) {
    const int32_t n = clamped_count(c.bottom_radius, pitch, 4, 6);
    for (int i = 1; i <= n; ++i) {
      const double r = i == n ? c.bottom_radius : i * c.bottom_radius / n;
      // The quarter ellipse rises from 0 at the axis to oval_a at oval_b. The test also keeps a
      // zero oval_b2 out of the division.
      const double h = r >= c.oval_b || c.oval_b2 <= 0.0
                           ? c.oval_a
                           : (1.0 - std::sqrt(std::max(0.0, 1.0 - r * r / c.oval_b2))) * c.oval_a;
      rl.add(r, h);
    }
    if (ew > D / 2.0) {
      const double span = D / 2.0 - c.bottom_radius;
      const int32_t mm = clamped_count(span, pitch, 2, 4);
      for (int i = 1; i <= mm; ++i) {
        // The last ring takes the stored end of the corner instead of a computed point, so the
        // side joins it exactly.
        if (i == mm) {
          rl.add(c.corner_end_radius, c.corner_centre_height);
          break;
        }
        const double r = c.bottom_radius + i * span / mm, d = r - c.corner_centre_offset;
        rl.add(r, c.corner_centre_height - std::sqrt(std::max(0.0, c.corner_r * c.corner_r - d * d)));
      }
    }
  } else {
    if (c.bottom_radius > 0.0) {
      // Without a flat the bottom is a plain cone from the tip. With a flat radius of 2, a bottom
      // radius of 5 and a slope of 0.5, the cone starts at 2 and reaches 3 * 0.5 = 1.5.
      if (c.flat_radius <= 0.0) {
        rl.add(c.bottom_radius, c.bottom_slope * c.bottom_radius);
      } else {
        rl.add(c.flat_radius, 0.0);
        rl.add(c.bottom_radius, (c.bottom_radius - c.flat_radius) * c.bottom_slope);
      }
    }
    if (t.shape != TOOL_RADIUS && c.bottom_radius < c.corner_end_radius) {
      const double span = c.corner_end_radius - c.bottom_radius;
      const int32_t n = clamped_count(span, pitch, 5, 10);
      // A negative corner radius starts at step 0, which gives the arc its own ring at the bottom
      // radius. Otherwise the ring already there serves as the start.
      for (int i = cr < 0.0 ? 0 : 1; i <= n; ++i) {
        const double r = i == n ? c.corner_end_radius : c.bottom_radius + i * span / n;
        double h;
        // The arc is centred on the axis. With corner_r 5, corner_r2 25 and the centre at height
        // 5, a radius of 3 gives 5 - 4 = 1. From corner_r outwards the height stays at the centre,
        // so the root gets no negative value.
        if (c.corner_centre_offset == 0.0) {
          h = r < c.corner_r ? c.corner_centre_height - std::sqrt(std::max(0.0, c.corner_r2 - r * r))
                             : c.corner_centre_height;
        } else if (cr > 0.0) {
          const double d = r - c.corner_centre_offset;
          h = d < c.corner_r ? c.corner_centre_height - std::sqrt(std::max(0.0, c.corner_r2 - d * d))
                             : c.corner_centre_height;
        } else {
          // The arc is turned over: it starts corner_r below the centre height and climbs steeply
          // at first, reaching that height where tt becomes 0.
          const double tt = c.corner_r - r + c.corner_centre_offset;
          h = tt >= c.corner_r ? c.corner_centre_height - c.corner_r
                               : (c.corner_centre_height - c.corner_r) + std::sqrt(std::max(0.0, c.corner_r2 - tt * tt));
        }
        rl.add(r, h);
      }
    }
  }
  // 5: the side up to the flute length.
  const int32_t type = len.type;
  const bool necked = type == LENGTH_2 || type == LENGTH_3 || type == LENGTH_2A || type == LENGTH_3A;
  if (t.shape != TOOL_RADIUS) {
    if (c.corner_end_radius < c.cutting_radius)
      rl.add(c.cutting_radius, c.side_slope * c.cutting_radius + c.side_offset);
    // Skipped when the corner already reaches the flute length. On a necked tool the side ends at
    // the neck if that comes first.
    if (rl.last_height() < t.flute_length)
      rl.add(c.cutting_radius, necked ? std::min<double>(t.flute_length, len.neck_length) : t.flute_length);
  }
  // 6-7: neck and shank.
  m.shank_ring = m.holder_ring = rl.k;
  if (c.cutting_radius < c.outer_radius || type > 1) {
    rl.add(c.cutting_radius, len.neck_length);
    const double shank_r = len.shank_diameter / 2.0, reach = len.neck_length + len.taper_length;
    if (type == LENGTH_3 || type == LENGTH_3A) {
      rl.add(c.taper_end_radius, reach);
      // The cone from the neck to the shank. With reach 40, a taper end radius of 4, a shank
      // radius of 6 and a slope of 1, it ends at 42.
      rl.add(shank_r, reach + (shank_r - c.taper_end_radius) * c.neck_slope);
      if (type == LENGTH_3A) {
        m.shank_ring = rl.k;
        // When the flutes go on above the cone, the shank gets a ring at the flute length and the
        // mark moves past it, so this stretch is drawn with the same pen as the cutting part.
        if (reach + (c.outer_radius - c.taper_end_radius) * c.neck_slope < t.flute_length) {
          rl.add(shank_r, t.flute_length);
          m.shank_ring = rl.k;
        }
      }
    } else if (type == LENGTH_2 || type == LENGTH_2A) {
      rl.add(shank_r, reach);
      if (type == LENGTH_2A) {
        m.shank_ring = rl.k;
        if (reach < t.flute_length) {
          rl.add(shank_r, t.flute_length);
          m.shank_ring = rl.k;
        }
      }
    }
    // Rings added from here on belong to the holder and are drawn with the arbor pen.
    m.holder_ring = rl.k;
  }
  // 8: the top of the tool.
  const double top_r = rl.last_radius();
  // Without an arbor the tool is simply lengthened at its last radius: to six times that radius
  // when there is no length record, so 5 gives 30, or else to the protrusion if that is higher.
  if (!arbor.defined) {
    if (type == LENGTH_NONE)
      rl.add(top_r, 6.0 * top_r);
    else if (len.protrusion > rl.last_height())
      rl.add(top_r, len.protrusion);
  } else {
    const double* H = c.profile_height;
    rl.add(top_r, H[0]);
    // Keeps the indexes of the step arrays within the arbor's limit, whatever the record says.
    const int32_t steps = std::clamp(arbor.steps, 0, ARBOR_MAX_STEPS);
    if (arbor.kind == ARBOR_KIND_3) {
      rl.add(arbor.diameter[0] / 2.0, H[0]);
      for (int s = 0; s < steps; ++s) {
        // Without the taper flag the old diameter is carried up to the next height first, which
        // gives a cylinder with a ledge. With the flag the two diameters are joined by a cone.
        if (!arbor.taper_flag[s]) rl.add(arbor.diameter[s] / 2.0, H[s + 1]);
        rl.add(arbor.diameter[s + 1] / 2.0, H[s + 1]);
      }
    } else {
      for (int s = 0; s < steps; ++s) {
        if (!(arbor.diameter[s] > 0.0f)) continue;
        // Kind 1 gets a ring at both ends of a step and so a cylinder. Other kinds get only the
        // upper ring, and the line from the ring below makes a cone.
        if (arbor.kind == ARBOR_KIND_1) rl.add(arbor.diameter[s] / 2.0, H[s]);
        rl.add(arbor.diameter[s] / 2.0, H[s + 1]);
      }
    }
  }
  // 9.
  m.ring_count = rl.k;
  m.points_per_ring = TOOL_MESH_RING_POINTS;
  // The y values start right after the x values in use: 20 rings of 36 points put them at 720.
  m.screen_y_offset = TOOL_MESH_RING_POINTS * m.ring_count;
  if (m.ring_x.empty()) return;  // the profile only
  for (int32_t k = 0; k < m.ring_count; ++k)
    for (int32_t j = 0; j < TOOL_MESH_RING_POINTS; ++j) {
      const size_t i = static_cast<size_t>(k) * TOOL_MESH_RING_POINTS + j;
      // Points are relative to the tool's axis. The position is added in the projection, so a move
      // needs no rebuild.
      m.ring_x[i] = std::cos(j * kRingStep) * m.ring_radius[k];
      m.ring_y[i] = std::sin(j * kRingStep) * m.ring_radius[k];
    }
}

// Turns the mesh into screen points for a tool tip at p, given in program coordinates. It must run
// after each build and each change of the view or position, before the tool is drawn.
void project_tool_mesh(const double p[3]) {
  if (g_batch_mode == 1) return;
  ToolMesh& m = g_tool_mesh;
  if (m.ring_x.empty()) alloc_tool_mesh();
  const CurrentTool& c = g_current_tool;
  // From program to grid coordinates: a position of 10 with the work origin at 100 and the grid's
  // origin at 90 gives 20. The height is taken from z_shift instead.
  const double gx = p[0] + g_work_origin[0] - g_work_grid.origin_x;
  const double gy = p[1] + g_work_origin[1] - g_work_grid.origin_y;
  const double gz = p[2] + g_work_origin[2] - c.z_shift;
  int32_t tx, ty;
  project_point_long(gx, gy, gz, &tx, &ty);
  m.tip[0] = tx;
  m.tip[1] = ty;
  const int32_t n = m.ring_count * TOOL_MESH_RING_POINTS;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = i / TOOL_MESH_RING_POINTS;
    if (m.ring_radius[k] == 0.0 && i % TOOL_MESH_RING_POINTS != 0) {
      // A ring of radius 0 (the tip) is one point 36 times.
      m.screen[i] = m.screen[i - 1];
      m.screen[m.screen_y_offset + i] = m.screen[m.screen_y_offset + i - 1];
      continue;
    }
    int16_t sx, sy;
    project_point(gx + m.ring_x[i], gy + m.ring_y[i], gz + m.ring_height[k], &sx, &sy);
    m.screen[i] = sx;
    m.screen[m.screen_y_offset + i] = sy;
  }
  // Cleared before the early return, so boxes of an earlier tool are not drawn again.
  m.holder_box_count = 0;
  if (!attachments_drawn() || m.ring_count < 1) return;
  // The boxes are stacked upwards from the last ring, the top of the tool.
  double z = gz + m.ring_height[m.ring_count - 1];
  const int32_t steps = std::min(c.attachment.steps, TOOL_MESH_MAX_BOXES);
  for (int32_t s = 0; s < steps; ++s) {
    const double w = c.attachment.width[s] / 2.0, h = c.attachment.height[s];
    // Corners run round the square. Points 0 to 3 are the lower face and 4 to 7 the upper one in
    // the same order; the drawing code joins k to k + 4.
    const double sx[4] = {-w, w, w, -w}, sy[4] = {-w, -w, w, w};
    for (int k = 0; k < 8; ++k)
      project_point_long(gx + sx[k % 4], gy + sy[k % 4], k < 4 ? z : z + h, &m.holder_box[s][k][0],
                         &m.holder_box[s][k][1]);
    z += h;
  }
  m.holder_box_count = steps;
}

// Takes the area from the last projection and stores it for move_tool_image, which uses it to wipe
// the tool at its old place.
void compute_tool_screen_box() {
  const ToolMesh& m = g_tool_mesh;
  const CurrentTool& c = g_current_tool;
  ScreenBox b;
  if (g_view.tilt == 0.0) {
    const int32_t cx = m.tip[0], cy = m.tip[1];
    // Seen straight from above, the box is a square around the tip: a zoom of 2 and a top ring of
    // radius 10 reach 20 pixels to each side. An attachment can widen it by its last step.
    int32_t d = m.ring_count > 0 ? trunc_to_int(g_view.zoom * m.ring_radius[m.ring_count - 1]) : 0;
    if (attachments_drawn()) {
      const int32_t s = std::min(c.attachment.steps, TOOL_MESH_MAX_BOXES) - 1;
      d = std::max(d, trunc_to_int(g_view.zoom * c.attachment.width[s] / 2.0 + 1.0));
    }
    b.add(cx - d, cy - d);
    b.add(cx + d, cy + d);
  } else {
    // Starts turned inside out, so the first point added sets all four sides.
    b = ScreenBox{9999, 9999, -9999, -9999};
    const int32_t n = m.ring_count * TOOL_MESH_RING_POINTS;
    for (int32_t i = 0; i < n; ++i) b.add(m.screen[i], m.screen[m.screen_y_offset + i]);
    if (c.length.type > 0)
      for (int32_t s = 0; s < m.holder_box_count; ++s)
        for (int k = 0; k < 8; ++k) b.add(m.holder_box[s][k][0], m.holder_box[s][k][1]);
  }
  g_tool_screen_box = b;
}

// Draws the points left by the last project_tool_mesh call. The caller's clip is put back at the
// end.
void draw_tool_on_view(DeviceContext& dc) {
  if (g_batch_mode == 1) return;
  const CurrentTool& c = g_current_tool;
  ToolMesh& m = g_tool_mesh;
  // Returning here leaves the stored screen box as it was.
  if (!c.tool.defined || m.ring_count < 1 || m.screen.empty()) return;
  const bool had_clip = dc.has_clip;
  const Rect old_clip = dc.clip;
  select_clip_rect(dc, &g_view_target.view_rect);
  const Pen old = dc.pen;
  const int32_t P = TOOL_MESH_RING_POINTS;
  auto meridians = [&](int32_t k) {
    Point ends[2 * TOOL_MESH_RING_POINTS];
    for (int32_t j = 0; j < P; ++j) {
      // Two entries for one line: the same point on ring k and on the ring above.
      ends[2 * j] = mesh_point(m, k * P + j);
      ends[2 * j + 1] = mesh_point(m, (k + 1) * P + j);
    }
    line_segments(dc, ends, P);
  };
  const bool radius_cutter = c.tool.shape == TOOL_RADIUS;
  // Stops one ring before the last because the lines reach up to k + 1. For the vertical shape it
  // starts at 1, which leaves out the lines from the centre.
  for (int32_t k = radius_cutter ? 0 : (c.tool.shape == TOOL_VERTICAL ? 1 : 0); k <= m.ring_count - 2; ++k) {
    const Pen* pen;
    if (radius_cutter) {
      // The flat middle, and the extra step down when there is one, are drawn apart from the rest.
      // The marks are then compared with 2 subtracted, one ring earlier than for other shapes.
      if (k == 0 || (k == 1 && c.tool.f_height > c.tool.corner_radius))
        pen = &g_gdi.pen_tool_side;
      else if (k <= m.shank_ring - 2)
        pen = &g_gdi.pen_tool_top;
      else if (k >= m.holder_ring - 2)
        pen = &g_gdi.pen_arbor;
      else
        pen = &g_gdi.pen_tool_side;
    } else {
      pen = k >= m.holder_ring - 1 ? &g_gdi.pen_arbor : (k >= m.shank_ring - 1 ? &g_gdi.pen_tool_side : &g_gdi.pen_tool_top);
    }
    select_pen(dc, *pen);
    meridians(k);
  }
  const int32_t top = std::clamp(m.shank_ring - 1, 0, m.ring_count - 1);
  const bool arbor = c.arbor.defined != 0;
  const int32_t first_holder = std::max(m.holder_ring - 1, 0);
  // In a tilted view a ring is drawn as a closed polygon of its projected points. From straight
  // above it is a circle around the tip.
  if (g_view.tilt != 0.0) {
    auto outline = [&](int32_t k) {
      Point pts[TOOL_MESH_RING_POINTS + 1];
      for (int32_t j = 0; j < P; ++j) pts[j] = mesh_point(m, k * P + j);
      // The first point is repeated to close the ring.
      pts[P] = pts[0];
      polyline(dc, pts, P + 1);
    };
    select_pen(dc, g_gdi.pen_tool_side);
    outline(top);
    if (arbor) {
      select_pen(dc, g_gdi.pen_arbor);
      for (int32_t k = first_holder; k < m.ring_count; ++k) outline(k);
    }
  } else {
    auto circle = [&](int32_t k) {
      const int32_t r = trunc_to_int(g_view.zoom * m.ring_radius[k]);
      ellipse_outline(dc, m.tip[0] - r, m.tip[1] - r, m.tip[0] + r, m.tip[1] + r);
    };
    select_pen(dc, g_gdi.pen_tool_side);
    circle(top);
    if (arbor) {
      select_pen(dc, g_gdi.pen_arbor);
      for (int32_t k = first_holder; k < m.ring_count; ++k) circle(k);
    }
  }
  if (c.length.type > 0 && m.holder_box_count > 0) {
    select_pen(dc, g_gdi.pen_attachment);
    for (int32_t s = 0; s < m.holder_box_count; ++s) {
      Point q[8];
      for (int k = 0; k < 8; ++k) q[k] = {m.holder_box[s][k][0], m.holder_box[s][k][1]};
      const Point bottom[5] = {q[0], q[1], q[2], q[3], q[0]}, upper[5] = {q[4], q[5], q[6], q[7], q[4]};
      polyline(dc, bottom, 5);
      for (int k = 0; k < 4; ++k) {
        move_to(dc, q[k].x, q[k].y);
        line_to(dc, q[k + 4].x, q[k + 4].y);
      }
      polyline(dc, upper, 5);
    }
  }
  select_clip_rect(dc, had_clip ? &old_clip : nullptr);
  select_pen(dc, g_gdi.pen_null);
  (void)old;
  // Comes last so that the box matches what is now on the screen.
  compute_tool_screen_box();
}

// Moves the tool without redrawing the view. The screen box still describes the last drawing while
// the new position is projected, so the old tool is wiped with it first; drawing then renews the
// box. The offscreen picture must hold the view without the tool.
void move_tool_image(DeviceContext& window_dc, const DeviceContext& offscreen_dc, const double position[3]) {
  if (g_batch_mode == 1) return;
  if (!g_current_tool.tool.defined) return;
  project_tool_mesh(position);
  const Rect& view = g_view_target.view_rect;
  const ScreenBox& b = g_tool_screen_box;
  if (!screen_box_empty(b)) {
    const int32_t left = std::max(view.left, b.min_x), top = std::max(view.top, b.min_y);
    const int32_t right = std::min(view.right, b.max_x);
    // Two rows are added at the bottom, in 64 bits so that a very large value cannot overflow. The
    // result is then held to the view.
    const int32_t bottom = std::min<int64_t>(view.bottom, static_cast<int64_t>(b.max_y) + 2);
    if (left < right && top < bottom)
      bit_blt(window_dc, left, top, right - left + 1, bottom - top + 1, offscreen_dc, left, top);
  }
  draw_tool_on_view(window_dc);
}

static void draw_tool_at_control_point() {
  // Outside an active paint there is no context to draw into.
  if (!g_paint.active) return;
  const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
  project_tool_mesh(p);
  draw_tool_on_view(g_paint.dc);
}

void install_tool_view_hooks() {
  g_render_hooks.draw_tool_on_view = draw_tool_at_control_point;
  g_table_hooks.update_tool_display = [](int32_t pen) {
    if (g_batch_mode == 1) return;
    // Pens outside 1..7 show in PEN1's colour, as the tool-top pen does.
    const int32_t k = pen >= 1 && pen <= 7 ? pen - 1 : 0;
    // The pen is made anew only when its colour really differs, and only while
    // g_tool_top_color_mode is 0.
    if (g_tool_top_color_mode == 0 && g_gdi.tool_top_pen_color != g_colors.pen_color[k]) create_tool_top_pen();
    // The rebuilt mesh still has to be projected before it is drawn; this hook does not do that.
    build_tool_mesh(g_current_tool.arbor);
  };
  g_table_hooks.rebuild_tool_meshes = [] {
    if (g_batch_mode == 1) return;
    // Makes the arrays ready even when no tool is defined yet.
    if (g_tool_mesh.ring_x.empty()) alloc_tool_mesh();
    if (g_current_tool.tool.defined) build_tool_mesh(g_current_tool.arbor);
  };
}

