// The current tool: the spindle tool's records and the envelope the cutters,
// the height queries and the tool display evaluate its body with.
//
// Heights are measured upward from the tool tip, radii from the tool axis,
// in millimetres. An "_r2" field holds the square of its radius.
#pragma once

#include <cstdint>
#include <complex>

#include "tables/machine_table.h"
#include "tables/tool_table.h"

constexpr int32_t TOOL_PROFILE_ENTRIES = ARBOR_MAX_STEPS + 2;  // stick-out, 10 steps, kind-2 top
constexpr int32_t TOOL_HOLDER_ENTRIES = MTL_MAX_ATTACHMENT_STEPS + 2;

// The value the interpreter reset puts into shifts[0]: "no shift given".
constexpr float TOOL_SHIFT_UNSET = -0.0123f;

struct CurrentTool {
  // Copies of the selected tool's records.
  ToolRecord tool;
  ToolLengthRecord length;
  ArborRecord arbor;
  ToolOptimizeRecord optimize;
  AttachmentRecord attachment;
  int32_t number = -1;         // the tool these copies came from
  int32_t pen = 0;
  uint8_t cut_color_code = 0;
  float z_shift = 0.0f;
  int32_t temporary = 0;       // tool 0 defined by the NC program or a plug-in
  int32_t square_holder = 0;   // the mounted square head is checked

  // Envelope.
  double corner_r = 0.0, corner_r2 = 0.0;
  double flat_radius = 0.0, flat_r2 = 0.0;
  double bottom_radius = 0.0, bottom_r2 = 0.0;
  double bottom_slope = 0.0, bottom_offset = 0.0;
  double corner_centre_offset = 0.0, corner_centre_height = 0.0;
  double corner_end_radius = 0.0, corner_end_r2 = 0.0;
  double side_slope = 0.0, side_offset = 0.0;
  double cutting_radius = 0.0, side_r2 = 0.0;
  double bottom_zone_z = 0.0, corner_zone_z = 0.0, side_zone_z = 0.0;
  double oval_a = 0.0, oval_b = 0.0, oval_b2 = 0.0, oval_rise = 0.0;
  double non_cutting_r2 = 0.0, edge_width_r2 = 0.0;

  // Neck and shank.
  double outer_radius = 0.0, neck_r2 = 0.0, neck_slope = 0.0;
  double taper_slope = 0.0, taper_end_radius = 0.0, taper_end_r2 = 0.0, taper_top_height = 0.0;

  // Search widenings of the contact check.
  double tool_search_offset = 0.0, holder_search_offset = 0.0, check_radius = 0.0;
  double neck_start_wide_radius = 0.0, neck_start_wide_r2 = 0.0, neck_start_margin = 0.0;
  double taper_end_wide_radius = 0.0, taper_end_wide_r2 = 0.0, taper_end_margin = 0.0;
  double shank_wide_radius = 0.0, shank_wide_r2 = 0.0;

  // Arbor profile: k = 0 .. arbor.steps (+1 for kind 2).
  double profile_height[TOOL_PROFILE_ENTRIES] = {};
  double profile_radius[TOOL_PROFILE_ENTRIES] = {};
  double profile_r2[TOOL_PROFILE_ENTRIES] = {};
  double arbor_top_height = 0.0;
  double envelope_r2 = 0.0;

  // Square holder: j = 0 .. attachment.steps.
  double holder_top_radius = 0.0;
  double holder_half_width[TOOL_HOLDER_ENTRIES] = {};
  double holder_bottom[TOOL_HOLDER_ENTRIES] = {};
  double holder_max_half_width = 0.0;
  double attachment_half_width[TOOL_HOLDER_ENTRIES] = {};

  // Optimiser inputs.
  float opt_first_feed = 50.0f, opt_last_feed = 10000.0f;
};

extern CurrentTool g_current_tool;

// Makes tool n current. p is the work pitch when the arbor clearance is to be
// applied, else 0. Returns 1 when the tool exists and was selected, 0 when n
// is not a defined tool (then nothing but the copied ToolRecord changes).
int32_t select_current_tool(int32_t n, int32_t update_display, double p);

// The search widenings from the current tool, the work pitch and [Define]
// TOOL CLEARANCE and LENGTH TYPE; also called at the start of every run.
void compute_search_radii();

// d widened by the arbor clearance (a number) or by the pitch p.
double widen_diameter_by_pitch(double d, double p);

// The radius at which the corner arc r meets the elliptic bottom of
// semi-axes a (vertical) and b (horizontal) of a tool of diameter D.
double solve_oval_profile_radius(double b, double a, double r, double D);

// Polynomial roots (complex). Each returns the number of roots written.
using Complex = std::complex<double>;
int32_t solve_linear(double a, double b, Complex* roots);
int32_t solve_quadratic(double a, double b, double c, Complex* roots);
int32_t solve_cubic(double a, double b, double c, double d, Complex* roots);
int32_t solve_quartic(double a, double b, double c, double d, double e, Complex* roots);
Complex get_complex_sqrt(Complex z);
Complex get_negative_complex_sqrt(Complex z);

void reset_current_tool();
