/*
 * Turns one tool's table records into the numbers its body is evaluated with: slopes, zone
 * heights, squared radii, arbor steps and square head. select_current_tool copies the records into
 * g_current_tool and then works from the tip upward, each step reading fields that the steps
 * before it have set. The search widenings come after the geometry because they start from the
 * finished radii, and compute_search_radii repeats them without a new selection. The polynomial
 * solvers serve the oval shape, whose corner arc touches an elliptic bottom. The tables are read
 * here but not written; widened diameters and raised flute lengths go into the copies.
 */
#include "tables/current_tool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "records/check_modes.h"
#include "records/run_state.h"
#include "settings/settings.h"
#include "tables/table_hooks.h"
#include "records/display_options.h"
#include "records/work_grid.h"

namespace {

constexpr float kDegreeF = 0.017453292f;
constexpr double kDegree = 0.017453292519943295;
// 2 to the power -52. solve_cubic takes a discriminant within this distance of 0 as a double root,
// and solve_quartic accepts a root set at once when its residual is no larger.
const double kTiny = std::ldexp(1.0, -52);

// tan of an angle in degrees, exactly 1 at 45.
double tan_deg45(double degrees, double radians) { return degrees == 45.0 ? 1.0 : std::tan(radians); }

// Moves the radius out by p and adds q under the root, as the distance to a point offset sideways
// by the square root of q. With radius 5, p 1 and q 0.25 the result is the root of 36.25, about
// 6.02.
double wide(double radius, double p, double q) { return std::sqrt((radius + p) * (radius + p) + q); }

// Rounding can push a term that should be 0 slightly below it; this returns 0 there, where
// std::sqrt would give NaN.
double nonnegative_sqrt(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

}  // namespace

// Takes and returns a diameter, so a fixed clearance counts twice: d 10 with value 0.5 gives 11.
// Every mode but 2 uses the pitch: d 10 with p 1 gives 2 times the root of 36.25, about 12.04. The
// caller tests for mode 1 or higher first, since mode 0 is not treated as "off" here.
double widen_diameter_by_pitch(double d, double p) {
  const ClearanceSetting& c = g_settings.define.arbor_clearance;
  if (c.mode == 2) return d + 2.0 * c.value;
  return 2.0 * std::sqrt((d / 2.0 + p) * (d / 2.0 + p) + (p / 2.0) * (p / 2.0));
}

namespace {

// The search widenings; with shank_profile the arbor's first profile radius
// becomes the widened shank (the run start: every arbor; a selection: only
// the conical ARBOR2, the others keep the shank itself there).
void compute_search_widenings(bool shank_profile) {
  CurrentTool& c = g_current_tool;
  const double p = g_work_grid.pitch;
  const double q = g_work_grid.cell_area / 4.0;
  const double Rc = c.cutting_radius, Ro = c.outer_radius;
  const int32_t type = c.length.type;
  if (g_fast_run) {
    c.tool_search_offset = c.holder_search_offset = 0.0;
  } else if (g_optimize_run || g_check_modes.clearance_mode == 1) {
    c.tool_search_offset = wide(Rc, p, q) - Rc;
    if (type > 10) c.holder_search_offset = wide(Ro, p, q) - Ro;
  } else if (g_check_modes.clearance_mode == 2) {
    c.tool_search_offset = c.holder_search_offset = g_check_modes.clearance;
  } else {
    c.tool_search_offset = c.holder_search_offset = 0.0;
  }
  // Set before the return below, so a tool of length type 0 also gets its check radius.
  c.check_radius = c.tool_search_offset + Rc;
  if (type == 0) return;
  // With these two length types the wide radii equal the real ones, so both margins come out as 0.
  const bool unwidened = g_settings.define.length_type == 3 || g_settings.define.length_type == 4;
  c.neck_start_wide_radius = unwidened ? Rc : wide(Rc, p, q);
  c.neck_start_margin = c.neck_start_wide_radius - Rc;
  switch (type) {
    case LENGTH_1:
      c.shank_wide_radius = c.taper_end_wide_radius = c.neck_start_wide_radius;
      c.taper_end_margin = c.neck_start_margin;
      break;
    case LENGTH_2:
    case LENGTH_2A:
      c.taper_end_wide_radius = c.neck_start_wide_radius;
      c.shank_wide_radius = unwidened ? Ro : wide(Ro, p, q);
      c.taper_end_margin = c.neck_start_margin;
      break;
    case LENGTH_3:
    case LENGTH_3A:
      c.taper_end_wide_radius = unwidened ? c.taper_end_radius : wide(c.taper_end_radius, p, q);
      c.shank_wide_radius = unwidened ? Ro : wide(Ro, p, q);
      c.taper_end_margin = c.taper_end_wide_radius - c.taper_end_radius;
      break;
    default:
      break;
  }
  c.neck_start_wide_r2 = c.neck_start_wide_radius * c.neck_start_wide_radius;
  c.taper_end_wide_r2 = c.taper_end_wide_radius * c.taper_end_wide_radius;
  c.shank_wide_r2 = c.shank_wide_radius * c.shank_wide_radius;
  // Replaces entry 0 of the profile alone. The higher entries keep the radii that the selection
  // compared with the unwidened shank, so this has to run after the profile is built.
  if (c.arbor.defined && shank_profile) {
    c.profile_radius[0] = c.shank_wide_radius;
    c.profile_r2[0] = c.shank_wide_r2;
  }
}

}  // namespace

// Needs a tool already selected: it reads cutting_radius, taper_end_radius and outer_radius from
// g_current_tool and does not derive them.
void compute_search_radii() { compute_search_widenings(true); }

int32_t select_current_tool(int32_t n, int32_t update_display, double p) {
  if (!is_tool_number(n)) return 0;
  CurrentTool& c = g_current_tool;
  const ToolTable& table = g_tool_table;

  // 1-2. Copies.
  c.tool = table.tools[n];
  if (!c.tool.defined) return 0;
  c.length = table.lengths[n];
  c.arbor = table.arbors[n];
  c.optimize = table.optimize[n];
  c.number = n;
  const ToolRecord& t = c.tool;
  const double D = t.diameter, R = t.corner_radius, E = t.edge_width, F = t.f_height;
  const double A = t.bottom_angle, T = t.tip_diameter, B = t.side_angle, U = t.upper_diameter;
  const double W = t.chip_width, L = t.flute_length;
  const double h = D / 2.0;
  const bool oval = t.shape == TOOL_OVAL;

  // 3. Shift and pen.
  c.z_shift = (n == 0 && table.shifts[0] == TOOL_SHIFT_UNSET) ? 0.0f : table.shifts[n];
  // A negative pen on tool 0 means none is given, and the pen and colour of the tool selected
  // before stay. Otherwise the clamp keeps the index into g_pen_codes within 0 to 7.
  if (n > 0 || table.pens[0] >= 0) {
    c.pen = std::clamp(table.pens[n], 0, 7);
    c.cut_color_code = g_pen_codes[c.pen];
  }

  // 4. The mounted attachment.
  const bool attachments = g_machine.attachment_count > 0;
  if (attachments) {
    const AttachmentRecord* mounted = mounted_attachment();
    c.attachment = mounted ? *mounted : AttachmentRecord{};
    // Without a length record the square head is dropped, which also switches off square_holder
    // and step 21 for this tool.
    if (c.length.type == 0) c.attachment.square = 0;
  } else {
    c.attachment = AttachmentRecord{};
  }
  // Cleared first, so that no widths of an earlier attachment with more steps remain. The half
  // widths are taken before step 5 widens the copy, so this array holds the real sizes while
  // holder_half_width gets the widened ones.
  for (double& w : c.attachment_half_width) w = 0.0;
  const int32_t attachment_steps = std::clamp(c.attachment.steps, 0, MTL_MAX_ATTACHMENT_STEPS);
  if (c.attachment.square)
    for (int j = 0; j < attachment_steps; ++j) c.attachment_half_width[j] = c.attachment.width[j] / 2.0;
  c.square_holder = g_check_modes.arbor >= 1 && attachments && c.attachment.square ? 1 : 0;

  // 5. Clearance of the shank, the arbor and the square head.
  const int32_t arbor_steps = std::clamp(c.arbor.steps, 0, ARBOR_MAX_STEPS);
  // Widened in a local variable, so c.length keeps the shank diameter from the table.
  double s_diameter = c.length.shank_diameter;
  const ClearanceSetting& clearance = g_settings.define.arbor_clearance;
  if (p > 0.0 && clearance.mode >= 1) {
    if (c.length.type >= 2 && c.length.type <= 9) s_diameter = widen_diameter_by_pitch(s_diameter, p);
    // Kind 3 has one more diameter, behind its last step. With 3 steps it widens indices 0 to 3,
    // the other kinds 0 to 2; with no steps the other kinds widen nothing.
    const int last = c.arbor.kind == ARBOR_KIND_3 ? arbor_steps : arbor_steps - 1;
    for (int i = 0; i <= last; ++i)
      c.arbor.diameter[i] = static_cast<float>(widen_diameter_by_pitch(c.arbor.diameter[i], p));
    if (c.attachment.square) {
      // The widths are full widths, so the clearance is added for both sides: a value of 0.5 makes
      // each width 1.0 larger.
      const double grow = 2.0 * (clearance.mode == 2 ? clearance.value : p);
      for (int j = 0; j < attachment_steps; ++j) c.attachment.width[j] += static_cast<float>(grow);
    }
  }

  // 6. Corner and angles.
  c.corner_r = R;
  float a = 0.0f, s = 0.0f, m = 0.0f;
  if (t.shape != TOOL_GENERAL || A <= 0.0 || T <= 0.0) {
    c.flat_radius = 0.0;
    if (oval) {
      c.oval_a = F;
      c.oval_b = E;
      c.oval_b2 = E * E;
      // A horizontal semi-axis equal to the tool radius lets the ellipse run right up to the side.
      // The corner radius of 0 then makes step 10 take h without calling the solver.
      if (E == h) c.corner_r = 0.0;
    }
  } else {
    c.flat_radius = T / 2.0;
  }
  if (!oval) {
    // The sign is removed from the field only. R keeps it, because step 11 reads a negative corner
    // radius as the sign to take the centre height from F.
    c.corner_r = std::fabs(c.corner_r);
    a = t.bottom_angle * kDegreeF;
    s = t.side_angle * kDegreeF;
    // Half the angle inside the tool between bottom and side, which is 90 degrees plus both
    // angles. The corner arc therefore touches each line at r / tan(m) from the point where they
    // cross; with both angles 0, m is 45 degrees.
    m = (s + a) / 2.0f + 0.7853982f;
  }

  // 7. Ball test.
  const bool ball = A == 0.0 && B == 0.0 && std::fabs(h - c.corner_r) < 0.001;

  // 8. Bottom slope.
  c.bottom_offset = 0.0;
  // The bottom is the line z = radius * slope + offset, with the offset chosen so that z is 0 at
  // the edge of the flat tip. At 45 degrees and a flat radius of 2 the offset is -2.
  if (A == 45.0) {
    c.bottom_slope = 1.0;
    if (T > 0.0) c.bottom_offset = -c.flat_radius;
  } else {
    c.bottom_slope = std::tan(static_cast<double>(a));
    if (T > 0.0) c.bottom_offset = -c.bottom_slope * c.flat_radius;
  }
  if (oval) c.bottom_slope = -1.0;
  c.corner_r2 = c.corner_r * c.corner_r;

  // 9. Side slope.
  const double t_a = tan_deg45(A, a);
  const double t_s = tan_deg45(B, s);
  if (s > 0.0f) {
    c.side_slope = B == 45.0 ? 1.0 : 1.0 / std::tan(static_cast<double>(s));
    // The offset makes the side line cross the bottom line at radius h. With h 5, a flat bottom
    // and a side of 45 degrees the slope is 1 and the offset -5, so the side starts at height 0.
    c.side_offset = (t_a - c.side_slope) * h - c.bottom_slope * c.flat_radius;
  }

  // 10. Bottom radius.
  if (t.shape == TOOL_BALL || t.shape == TOOL_TAPER_BALL) {
    c.bottom_radius = 0.0;
  } else if (!oval) {
    // The radius where the bottom line touches the corner arc: D 10 and R 1 without angles give 4.
    // That case skips the division because the tangent of the single precision m is not exactly 1.
    c.bottom_radius = A == 0.0 && B == 0.0 ? h - std::cos(double(a)) * c.corner_r
                                           : h - std::cos(double(a)) * c.corner_r / std::tan(double(m));
  } else {
    c.bottom_radius = c.corner_r != 0.0 ? solve_oval_profile_radius(c.oval_b, c.oval_a, c.corner_r, D) : h;
  }

  if (!oval) {
    // 11. Corner and side of the other shapes.
    c.corner_centre_offset = c.bottom_radius - std::sin(double(a)) * c.corner_r;
    if (ball) c.corner_centre_offset = c.bottom_radius = 0.0;
    c.corner_centre_height =
        R < 0.0 ? F : (c.bottom_radius - c.flat_radius) * c.bottom_slope + std::cos(double(a)) * c.corner_r;
    if (s == 0.0f) {
      // With a straight side the slope is 0 and the offset is the centre height, so both zone
      // heights of step 13 come out there, where the arc ends.
      c.cutting_radius = c.corner_end_radius = h;
      c.side_slope = 0.0;
      c.side_offset = c.corner_centre_height;
    } else {
      c.corner_end_radius = std::sin(double(s)) * c.corner_r / std::tan(double(m)) + h;
      // The upper diameter wins when it is given. Otherwise the side is followed up to the flute
      // length: h 5, a flat bottom, 45 degrees and a flute length of 20 give 25.
      c.cutting_radius = U > 0.0 ? U / 2.0 : h + (L - t_a * h) * t_s;
    }
  } else {
    // 12. Oval corner.
    if (c.oval_b <= h) {
      c.corner_centre_offset = h;
      c.corner_centre_height = c.oval_rise = c.oval_a;
    } else {
      c.corner_centre_offset = h - c.corner_r;
      // How far the ellipse still lies below its centre at the radius where the arc begins. With
      // oval_a 5, oval_b 10 and a bottom radius of 6 this is 0.8 * 5 = 4, so oval_rise is 1; the
      // arc centre lies above that point by the root of r squared less d squared.
      const double e = nonnegative_sqrt(1.0 - c.bottom_radius * c.bottom_radius / c.oval_b2) * c.oval_a;
      const double d = c.bottom_radius - c.corner_centre_offset;
      c.corner_centre_height = c.oval_a - (e - nonnegative_sqrt(c.corner_r2 - d * d));
      c.oval_rise = c.oval_a - e;
    }
    c.cutting_radius = c.corner_end_radius = h;
    c.side_slope = 0.0;
    c.side_offset = c.corner_centre_height;
  }

  // 13. Zone heights.
  c.bottom_zone_z = c.bottom_radius * c.bottom_slope + c.bottom_offset;
  c.corner_zone_z = c.corner_end_radius * c.side_slope + c.side_offset;
  c.side_zone_z = c.cutting_radius * c.side_slope + c.side_offset;

  // 15. Squares.
  c.flat_r2 = c.flat_radius * c.flat_radius;
  c.outer_radius = c.cutting_radius;
  c.bottom_r2 = c.bottom_radius * c.bottom_radius;
  c.corner_end_r2 = c.corner_end_radius * c.corner_end_radius;
  const double c2 = c.cutting_radius * c.cutting_radius;

  // 16. Radius and vertical tools.
  c.edge_width_r2 = 0.0;
  c.non_cutting_r2 = 0.0;
  if (t.shape == TOOL_RADIUS) {
    c.edge_width_r2 = E * E;
  } else if (t.shape == TOOL_VERTICAL) {
    // Radius of the core inside the cutting chips: D 20 with a chip width of 3 leaves 7, stored as
    // 49.
    const float inner = static_cast<float>(h - W);
    c.non_cutting_r2 = inner * inner;
  }

  // 17-18. Neck and shank by the length type.
  c.profile_height[0] = c.arbor_top_height = c.length.protrusion;
  // Starting values for a shank no wider than the cutter. The length types without a branch below
  // keep them.
  c.neck_r2 = c2;
  c.neck_slope = c.taper_slope = 0.0;
  c.taper_end_radius = c.cutting_radius;
  c.taper_end_r2 = c2;
  c.taper_top_height = 0.0;
  const int32_t type = c.length.type;
  if (type == LENGTH_2 || type == LENGTH_2A) {
    c.outer_radius = s_diameter / 2.0;
    // A shank no wider than the cutter is taken as the cutter's own radius, which also keeps the
    // division below away from a zero or negative difference.
    if (c.outer_radius <= c.cutting_radius) {
      c.neck_slope = 0.0;
      c.outer_radius = c.cutting_radius;
    } else {
      // Slopes of neck and shank are height per radius: a taper 10 long from radius 5 to 10 gives
      // 2.
      c.neck_slope = c.length.taper_length / (c.outer_radius - c.cutting_radius);
    }
    c.neck_r2 = c.outer_radius * c.outer_radius;
    if (type == LENGTH_2A) {
      // Raises the flute length in the copy to cover neck and taper. L was read before this, so
      // the cutting radius of step 11 still follows from the table's flute length.
      const float reach = c.length.neck_length + c.length.taper_length;
      if (c.tool.flute_length <= reach) c.tool.flute_length = reach;
    }
  } else if (type == LENGTH_3 || type == LENGTH_3A) {
    c.outer_radius = s_diameter / 2.0;
    if (c.outer_radius <= c.cutting_radius) {
      c.taper_end_radius = c.outer_radius = c.cutting_radius;
      c.neck_slope = c.taper_slope = 0.0;
      c.taper_end_r2 = c2;
    } else {
      // A shoulder angle of 0 would make the shoulder infinitely steep; it
      // is taken as a flat shoulder.
      c.neck_slope = c.length.b_angle == 0.0f ? 0.0 : 1.0 / std::tan(c.length.b_angle * kDegree);
      if (c.length.a_angle == 0.0f) {
        // An angle of 0 is a straight wall, whose height per radius has no finite value. DBL_MAX
        // marks it, and the radius at its end stays the cutting radius.
        c.taper_slope = DBL_MAX;
        c.taper_end_radius = c.cutting_radius;
      } else {
        c.taper_slope = 1.0 / std::tan(c.length.a_angle * kDegree);
        c.taper_end_radius = static_cast<float>(c.length.taper_length / c.taper_slope + c.cutting_radius);
      }
      c.taper_end_r2 = c.taper_end_radius * c.taper_end_radius;
      c.neck_r2 = c.outer_radius * c.outer_radius;
    }
    // Measured from the start of the taper, so the neck length is added separately below. A taper
    // of length 10 ending at radius 15, then a 45 degree shoulder out to 20, gives 5 + 10 = 15.
    c.taper_top_height = (c.outer_radius - c.taper_end_radius) * c.neck_slope + c.length.taper_length;
    if (type == LENGTH_3A) {
      const float reach = static_cast<float>(c.length.neck_length + c.taper_top_height);
      if (c.tool.flute_length <= reach) c.tool.flute_length = reach;
    }
  }

  // 19. Holder defaults.
  c.holder_top_radius = c.outer_radius;
  c.envelope_r2 = c.neck_r2;
  c.side_r2 = c2;

  // 20. Arbor profile.
  if (c.arbor.defined) {
    c.profile_radius[0] = c.outer_radius;
    c.profile_r2[0] = c.outer_radius * c.outer_radius;
    for (int k = 1; k <= arbor_steps; ++k) {
      c.profile_height[k] = static_cast<float>(c.arbor.height[k - 1] + c.profile_height[k - 1]);
      c.arbor_top_height = c.profile_height[k];
      // Radii never shrink on the way up: above a shank of radius 10, diameters 40 and then 30
      // give 20 and 20. The last entry is therefore the widest and can serve as the holder's top
      // radius and envelope.
      c.profile_radius[k] = std::max(c.arbor.diameter[k - 1] / 2.0, c.profile_radius[k - 1]);
      c.profile_r2[k] = c.profile_radius[k] * c.profile_radius[k];
    }
    if (c.arbor.kind == ARBOR_KIND_3) {
      // The extra diameter of kind 3 becomes one more entry at the height of the last step, so the
      // profile widens there without rising.
      const int top = arbor_steps + 1;
      c.profile_radius[top] = std::max(c.arbor.diameter[arbor_steps] / 2.0, c.profile_radius[arbor_steps]);
      c.profile_r2[top] = c.profile_radius[top] * c.profile_radius[top];
      c.profile_height[top] = c.profile_height[arbor_steps];
      c.holder_top_radius = c.profile_radius[top];
      c.envelope_r2 = c.profile_r2[top];
    } else {
      c.holder_top_radius = c.profile_radius[arbor_steps];
      c.envelope_r2 = c.profile_r2[arbor_steps];
    }
  }

  // 21. Square holder.
  if (attachments && c.attachment.square) {
    // Entry 0 is the arbor top, and each step starts where the one below it ends. An arbor top at
    // 150 with heights 40 and 60 gives 150, 190 and 250. With no steps the largest half width is
    // the holder's top radius.
    c.holder_half_width[0] = c.holder_top_radius;
    c.holder_bottom[0] = c.arbor_top_height;
    for (int j = 0; j < attachment_steps; ++j) {
      c.holder_half_width[j + 1] = c.attachment.width[j] / 2.0;
      c.holder_bottom[j + 1] = c.attachment.height[j] + c.holder_bottom[j];
    }
    c.holder_max_half_width = c.holder_half_width[attachment_steps];
  }

  // The search widenings from this tool's own radii, after they are all
  // known; the run start computes them again the same way, so a selection
  // and a run see one holder profile. Only a conical arbor (ARBOR2) starts
  // its profile at the widened shank here.
  compute_search_widenings(c.arbor.kind == ARBOR_KIND_2);

  // 22. Optimiser inputs.
  if (!c.optimize.used[0]) {
    c.opt_first_feed = 50.0f;
    c.opt_last_feed = *std::max_element(g_machine.maximum_feedrate, g_machine.maximum_feedrate + 3);
  } else {
    c.opt_first_feed = c.optimize.feed[0][0];
    c.opt_last_feed = c.optimize.feed[0][std::clamp(c.optimize.count[0], 0, OPT_FEEDS - 1)];
  }

  // 23-24.
  if (g_tool_display && update_display == 1 && g_table_hooks.update_tool_display)
    g_table_hooks.update_tool_display(c.pen);
  // Selecting a table tool ends the temporary state, while selecting tool 0 leaves the flag as it
  // is.
  if (n > 0) c.temporary = 0;
  return 1;
}

// --- Polynomial solvers -------------------------------------------------

Complex get_complex_sqrt(Complex z) {
  const double x = z.real(), y = z.imag();
  const double m = std::sqrt(x * x + y * y);
  const double re = nonnegative_sqrt((m + x) / 2.0), im = nonnegative_sqrt((m - x) / 2.0);
  return y > 0.0 ? Complex(re, im) : Complex(re, -im);
}

Complex get_negative_complex_sqrt(Complex z) { return -get_complex_sqrt(z); }

// With a equal to 0 there is nothing to divide by; a root of 0 is written and counted all the
// same.
int32_t solve_linear(double a, double b, Complex* roots) {
  roots[0] = a == 0.0 ? Complex(0.0, 0.0) : Complex(-b / a, 0.0);
  return 1;
}

// Writes the larger real root first and a double root twice. For 1, -3, 2 the discriminant is 1
// and the roots are 2 and 1.
int32_t solve_quadratic(double a, double b, double c, Complex* roots) {
  if (a == 0.0) return solve_linear(b, c, roots);
  const double P = b / a;
  const double delta = P * P - 4.0 * c / a;
  if (delta >= 0.0) {
    const double r = std::sqrt(delta);
    roots[0] = Complex(r / 2.0 - P / 2.0, 0.0);
    roots[1] = Complex(-P / 2.0 - r / 2.0, 0.0);
  } else {
    const double i = std::sqrt(-delta) / 2.0;
    roots[0] = Complex(-P / 2.0, i);
    roots[1] = Complex(-P / 2.0, -i);
  }
  return 2;
}

int32_t solve_cubic(double a, double b, double c, double d, Complex* roots) {
  if (a == 0.0) return solve_quadratic(b, c, d, roots);
  const double B = b / a, C = c / a, E = d / a;
  // Without a constant term x is a factor, so one root is 0 and the quadratic gives the other two.
  if (E == 0.0) {
    roots[0] = Complex(0.0, 0.0);
    solve_quadratic(1.0, B, C, roots + 1);
    return 3;
  }
  // Shifting x by a third of B removes the square term and leaves t^3 + 3Qt + 2S = 0. The sign of
  // delta then tells one real root and a conjugate pair from three real roots. In every branch
  // roots[0] is real, which solve_quartic needs for its resolvent.
  const double Q = (3.0 * C - B * B) / 9.0;
  const double S = (27.0 * E + 2.0 * B * B * B - 9.0 * B * C) / 54.0;
  const double delta = S * S + Q * Q * Q;
  const double third = B / 3.0;
  if (std::fabs(delta) > kTiny && delta >= 0.0) {
    const double root = std::sqrt(delta);
    const double u = std::cbrt(root - S), v = std::cbrt(-S - root);
    roots[0] = Complex(u + v - third, 0.0);
    const double im = (u - v) * std::sqrt(3.0) / 2.0;
    roots[1] = Complex(-(u + v) / 2.0 - third, im);
    roots[2] = Complex(-(u + v) / 2.0 - third, -im);
  } else if (std::fabs(delta) > kTiny) {
    // Rounding can carry the quotient just outside [-1, 1].
    const double theta = std::acos(std::clamp(-S / std::sqrt(-Q * Q * Q), -1.0, 1.0)) / 3.0;
    const double rho = std::sqrt(-Q);
    roots[0] = Complex(2.0 * rho * std::cos(theta) - third, 0.0);
    roots[1] = Complex(-2.0 * rho * std::cos(theta + M_PI / 3.0) - third, 0.0);
    roots[2] = Complex(-2.0 * rho * std::cos(theta - M_PI / 3.0) - third, 0.0);
  } else {
    // The double root case. For x^3 - 3x + 2, Q is -1, S is 1 and w is -1, which gives -2, 1 and
    // 1.
    const double w = std::cbrt(-S);
    roots[0] = Complex(2.0 * w - third, 0.0);
    roots[1] = roots[2] = Complex(-w - third, 0.0);
  }
  return 3;
}

int32_t solve_quartic(double a, double b, double c, double d, double e, Complex* roots) {
  if (a == 0.0) return solve_cubic(b, c, d, e, roots);
  const double B = b / a, C = c / a, G = d / a, H = e / a;
  const double B2 = B * B;
  // Coefficients after x is replaced by y - B/4, which removes the cubic term; B/4 is subtracted
  // again from each root below. A real root y0 of the resolvent cubic lets the quartic split into
  // two quadratics.
  const double p = C - 3.0 * B2 / 8.0;
  const double q = (B2 / 8.0 - C / 2.0) * B + G;
  const double r = ((C / 16.0 - 3.0 * B2 / 256.0) * B - G / 4.0) * B + H;
  Complex resolvent[3];
  solve_cubic(1.0, -p / 2.0, -r, (4.0 * r * p - q * q) / 8.0, resolvent);
  const double y0 = resolvent[0].real();
  const Complex u(2.0 * y0 - p, 0.0), v(y0 * y0 - r, 0.0);
  const Complex t = get_complex_sqrt(v);
  // Measures a set by putting roots back into the polynomial: the first root with an imaginary
  // part of exactly 0 decides, and if there is none, the smallest residual of the four.
  auto residual_of = [&](const Complex* set) {
    auto poly = [&](Complex x) { return (((x + B) * x + C) * x + G) * x + H; };
    for (int i = 0; i < 4; ++i)
      if (set[i].imag() == 0.0) return std::abs(poly(set[i]));
    double best = DBL_MAX;
    for (int i = 0; i < 4; ++i) best = std::min(best, std::abs(poly(set[i])));
    return best;
  };
  Complex sets[2][4];
  double residual[2];
  // The signs of sigma and t must fit together, and taking the roots separately loses that link.
  // Both signs of sigma are tried; the first set that fits within kTiny is used, else the one with
  // the smaller residual.
  for (int k = 0; k < 2; ++k) {
    const Complex sigma = k == 0 ? get_complex_sqrt(u) : get_negative_complex_sqrt(u);
    const Complex w1 = get_complex_sqrt(u - 4.0 * (y0 + t));
    const Complex w2 = get_complex_sqrt(u - 4.0 * (y0 - t));
    sets[k][0] = (sigma + w1) / 2.0 - B / 4.0;
    sets[k][1] = (sigma - w1) / 2.0 - B / 4.0;
    sets[k][2] = (-sigma + w2) / 2.0 - B / 4.0;
    sets[k][3] = (-sigma - w2) / 2.0 - B / 4.0;
    residual[k] = residual_of(sets[k]);
    if (residual[k] <= kTiny) {
      std::copy(sets[k], sets[k] + 4, roots);
      return 4;
    }
  }
  const int pick = residual[1] < residual[0] ? 1 : 0;
  std::copy(sets[pick], sets[pick] + 4, roots);
  return 4;
}

// The arc centre lies at radius c, so a usable touching point lies strictly between c and D / 2.
// The first root in that range is returned, or 0 when there is none.
double solve_oval_profile_radius(double b, double a, double r, double D) {
  const double c = D / 2.0 - r;
  Complex roots[4];
  int count;
  // The quartic divides by b * b - a * a, so a circular bottom needs its own equation. With a and
  // b 10, r 2 and D 12, c is 4 and the roots are 5 and 3.33; only 5 lies between 4 and 6.
  if (b == a) {
    const double k = (r / b) * (r / b) * (a / b) * (a / b) - 1.0;
    count = solve_quadratic(k, 2.0 * c, -c * c, roots);
  } else {
    const double k = b * b - a * a;
    const double b4 = b * b * b * b;
    count = solve_quartic(1.0, -2.0 * c, a * a * r * r / k + c * c - b4 / k, 2.0 * b4 * c / k, -b4 * c * c / k,
                          roots);
  }
  for (int i = 0; i < count; ++i)
    if (roots[i].real() > c && roots[i].real() < D / 2.0) return roots[i].real();
  return 0.0;
}

void reset_current_tool() { g_current_tool = CurrentTool{}; }
