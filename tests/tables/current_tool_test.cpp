/*
 * Turns short tool table texts into a selected tool and compares the derived geometry with values
 * worked out independently here. In the table tests the path is the same: set any modes, grid or
 * machine data, feed the text to read_ttl, call select_current_tool, then read the global
 * g_current_tool. A selection replaces the data of the one before it, so checks must directly
 * follow the selection they belong to. The last tests need no table: they call the polynomial and
 * oval profile solvers and put the results back into the equations.
 */
#include <cfloat>
#include <cmath>

#include "table_fixture.h"
#include "records/display_options.h"

namespace {

using CurrentToolTest = TableTest;

constexpr double kSingle = 2e-6;  // the angles are single precision
// A read-only view of the global, so it follows each new selection without being fetched again. A
// test that has to set a field writes to g_current_tool itself.
const CurrentTool& cur = g_current_tool;

// The point of the corner circle at radius r (upper half does not matter:
// the envelope height is the lower intersection).
double distance_to_corner_centre(double r, double z) {
  // Works in the plane of radius and height. A point lies on the corner circle when the result
  // equals the corner radius of the tool selected at that moment.
  return std::hypot(r - cur.corner_centre_offset, z - cur.corner_centre_height);
}

TEST_F(CurrentToolTest, EnvelopePerShape) {
  ASSERT_EQ(read_ttl("MAGAZINE 1 FLAT 10, 30\n"
                     "MAGAZINE 2 BALL 10, 30\n"
                     "MAGAZINE 3 BULL 10, 2, 30\n"
                     "MAGAZINE 4 CUTTER 10, 0.5, 0, 0, 45;2, 0, 20\n"
                     "MAGAZINE 5 TAPERBALL 1, 3, 20\n"
                     "MAGAZINE 6 VERTICAL 12, 2, 30\n"
                     "MAGAZINE 7 OVAL 10, 2, 5, 20\n"
                     "MAGAZINE 8 RADIUS 10, 2, 1.5\n"
                     "MAGAZINE 9 BULL 16, -2, 30\n"),
            1);
  // The rows are filled by position, so the field order must match the initialisers. Tool 5 has no
  // row because its values depend on the taper angle and are checked separately below.
  struct Expect {
    int tool;
    double bottom_radius, centre_offset, centre_height, cutting_radius, bottom_slope, corner_end;
  } cases[] = {
      {1, 5, 5, 0, 5, 0, 5},
      {2, 0, 0, 5, 5, 0, 5},
      {3, 3, 3, 2, 5, 0, 5},
      // cone bottom 45 deg, tip 2, corner 0.5: the corner touches the cone
      // at h - cos45 * R / tan 67.5 and its centre lies sin45 * R inside that.
      {4, 5 - std::cos(M_PI / 4) * 0.5 / std::tan(3 * M_PI / 8), 4.5,
       5 - std::cos(M_PI / 4) * 0.5 / std::tan(3 * M_PI / 8) - 1 + std::cos(M_PI / 4) * 0.5, 5, 1, 5},
      {6, 6, 6, 0, 6, 0, 6},
      {7, 5, 5, 2, 5, -1, 5},
      {8, 5 - 2, 3, 2, 5, 0, 5},
      {9, 8 - 2, 6, 2, 8, 0, 8},  // a negative corner radius takes its centre height from F
  };
  for (const Expect& e : cases) {
    // This must stop the test on failure: a refused selection leaves earlier geometry in place,
    // and the checks below would then compare another tool's values.
    ASSERT_EQ(select_current_tool(e.tool, 0, 0.0), 1);
    EXPECT_NEAR(cur.bottom_radius, e.bottom_radius, kSingle) << e.tool;
    EXPECT_NEAR(cur.corner_centre_offset, e.centre_offset, kSingle) << e.tool;
    EXPECT_NEAR(cur.corner_centre_height, e.centre_height, kSingle) << e.tool;
    EXPECT_NEAR(cur.cutting_radius, e.cutting_radius, kSingle) << e.tool;
    EXPECT_EQ(cur.bottom_slope, e.bottom_slope) << e.tool;
    EXPECT_NEAR(cur.corner_end_radius, e.corner_end, kSingle) << e.tool;
    // Squaring scales a radius error by about twice the radius: 1e-6 on a radius of 5 already
    // shows as 1e-5 here.
    EXPECT_NEAR(cur.side_r2, e.cutting_radius * e.cutting_radius, 1e-5) << e.tool;
  }
  // The loop ended on tool 9, so the fields peculiar to one shape need their tool selected again.
  // For tool 4 the cone is z = slope * r + offset = r - 1, which reaches zero at r = 1, half of
  // the tip diameter 2. At r = 4.85355 it gives z = 3.85355, which is 0.35355 from the corner
  // centre in both directions, hence the distance 0.5.
  select_current_tool(4, 0, 0.0);
  EXPECT_EQ(cur.bottom_offset, -1.0);
  EXPECT_EQ(cur.flat_radius, 1.0);
  // The cone meets the corner circle where the bottom zone ends.
  EXPECT_NEAR(distance_to_corner_centre(cur.bottom_radius, cur.bottom_zone_z), 0.5, 1e-6);

  // The taper ball's side line leaves the ball where the corner zone ends.
  select_current_tool(5, 0, 0.0);
  // The side leans 3 degrees from the axis, so its normal at the tangent point does too. On a ball
  // of radius 1 that puts the contact at radius cos 3 = 0.99863, slightly inside the ball's widest
  // point.
  const double s = 3 * M_PI / 180;
  EXPECT_NEAR(cur.corner_end_radius, std::cos(s), kSingle);
  EXPECT_NEAR(distance_to_corner_centre(cur.corner_end_radius, cur.corner_zone_z), 1.0, 1e-5);
  EXPECT_NEAR(cur.cutting_radius, cur.tool.diameter / 2 + 20 * std::tan(s), 1e-5);

  select_current_tool(6, 0, 0.0);
  // The radius 6 less the second parameter 2 leaves 4, and the field holds its square.
  EXPECT_NEAR(cur.non_cutting_r2, 16.0, 1e-6);
  select_current_tool(7, 0, 0.0);
  EXPECT_EQ(cur.oval_rise, 2.0);
  select_current_tool(8, 0, 0.0);
  // At height 1.5 the corner circle is 0.5 below its centre height of 2. Half its chord there is
  // sqrt(4 - 0.25) = 1.93649, so its inner side is at 3 - 1.93649 = 1.06351.
  const double edge = 5 - 2 - std::sqrt(4 - 0.25);
  EXPECT_NEAR(cur.edge_width_r2, edge * edge, 1e-5);
}

TEST_F(CurrentToolTest, OvalCornerMeetsTheEllipseTangentially) {
  read_ttl("MAGAZINE 1 OVALR 12, 3, 8, 1, 20\n");
  ASSERT_EQ(select_current_tool(1, 0, 0.0), 1);
  const double a = 3, b = 8, r = 1, c = 5;
  const double x = cur.bottom_radius;
  // The contact has to lie between the corner centre at 5 and the cutting radius 6. These bounds
  // also keep the square root below real, since x stays under b = 8.
  ASSERT_GT(x, c);
  ASSERT_LT(x, 6.0);
  const double zp = a - a * std::sqrt(1 - x * x / (b * b));
  EXPECT_NEAR(cur.corner_centre_offset, c, 1e-9);
  EXPECT_NEAR(distance_to_corner_centre(x, zp), r, 1e-9);
  // The direction to the corner centre is the ellipse's inward normal.
  const double nx = x / (b * b), nz = (zp - a) / (a * a);
  // A zero cross product makes the two directions parallel, and the negative dot product settles
  // which way: (nx, nz) is the gradient and points out of the ellipse, so the corner centre must
  // lie on the inner side.
  const double dx = c - x, dz = cur.corner_centre_height - zp;
  EXPECT_NEAR(nx * dz - nz * dx, 0.0, 1e-9);
  EXPECT_LT(nx * dx + nz * dz, 0.0);
}

TEST_F(CurrentToolTest, NeckAndArbor) {
  read_ttl("MAGAZINE 1 FLAT 10, 30\nLENGTH2A 50, 30, 10, 16\n"
           "MAGAZINE 2 FLAT 10, 30\nLENGTH3A 60, 20, 10, 0, 45, 16\n"
           "MAGAZINE 3 FLAT 10, 30\nLENGTH3A 60, 40, 10, 5, 45, 16\n"
           "MAGAZINE 4 FLAT 10, 30\nLENGTH 50\nARBOR 40, 10, 30, 20\n"
           "MAGAZINE 5 FLAT 10, 30\nLENGTH 50\nARBOR3 30, 10, 0, 40, 20, 1, 50\n"
           "MAGAZINE 6 FLAT 10, 30\nLENGTH3 60, 20, 10, 5, 0, 16\n");
  select_current_tool(1, 0, 0.0);
  EXPECT_EQ(cur.outer_radius, 8.0);
  // Slopes are height over radius: the taper rises 10 while the radius grows from 5 to 8.
  EXPECT_NEAR(cur.neck_slope, 10.0 / 3.0, 1e-9);
  EXPECT_EQ(cur.neck_r2, 64.0);
  EXPECT_EQ(cur.tool.flute_length, 40.0f);  // raised to neck + taper

  select_current_tool(2, 0, 0.0);
  // A taper angle of 0 is a vertical side, whose height over radius is unbounded, so DBL_MAX
  // stands for it and the radius stays at 5. The 45 degree shoulder then climbs 3 to reach radius
  // 8, giving 3 + 10 = 13.
  EXPECT_EQ(cur.taper_slope, DBL_MAX);
  EXPECT_EQ(cur.taper_end_radius, cur.cutting_radius);
  EXPECT_NEAR(cur.taper_top_height, 3 * 1.0 + 10, 1e-9);

  select_current_tool(3, 0, 0.0);
  // With 5 degrees the radius grows to 5.87489 over the height of 10, which leaves the shoulder
  // only 2.12511 to climb. The top is at 12.12511 and the flute length becomes 52.12511.
  const double ter = 10 * std::tan(5 * M_PI / 180) + 5;
  EXPECT_NEAR(cur.taper_end_radius, ter, 1e-5);
  EXPECT_NEAR(cur.taper_top_height, (8 - ter) * 1.0 + 10, 1e-5);
  EXPECT_NEAR(cur.tool.flute_length, 40 + cur.taper_top_height, 1e-4);

  // A shrinking step keeps the widest radius below it.
  select_current_tool(4, 0, 0.0);
  // The steps have radii 20 and 15, so the second is held at 20. Heights add up from the tool
  // length: 50 + 10 + 20 = 80.
  EXPECT_EQ(cur.profile_radius[1], 20.0);
  EXPECT_EQ(cur.profile_radius[2], 20.0);
  EXPECT_EQ(cur.profile_height[2], 80.0);
  EXPECT_EQ(cur.arbor_top_height, 80.0);
  EXPECT_EQ(cur.envelope_r2, 400.0);

  select_current_tool(5, 0, 0.0);
  EXPECT_EQ(cur.profile_radius[1], 15.0);
  EXPECT_EQ(cur.profile_radius[2], 20.0);
  EXPECT_EQ(cur.profile_radius[3], 25.0);
  EXPECT_EQ(cur.holder_top_radius, 25.0);
  EXPECT_EQ(cur.arbor_top_height, 80.0);

  // A shoulder angle of 0 gives a flat shoulder, not an infinite one.
  select_current_tool(6, 0, 0.0);
  EXPECT_TRUE(std::isfinite(cur.taper_top_height));
  EXPECT_EQ(cur.neck_slope, 0.0);
}

TEST_F(CurrentToolTest, SearchRadiiComeFromTheSelectedTool) {
  g_check_modes.clearance_mode = 1;  // TOOL CLEARANCE=YES
  g_work_grid.pitch = 0.5;
  g_work_grid.cell_area = 0.25;
  read_ttl("MAGAZINE 1 FLAT 40, 30\nLENGTH2A 50, 30, 10, 60\nARBOR 80, 10\n"
           "MAGAZINE 2 FLAT 10, 30\nLENGTH2A 50, 30, 10, 16\nARBOR 40, 10\n");
  // Tool 1 is larger in every radius, so a search value left over from it would show in the checks
  // on tool 2.
  select_current_tool(1, 0, 0.0);
  select_current_tool(2, 0, 0.0);
  // A quarter of the cell area is added under the root after the radius is widened by the pitch.
  // For the cutting radius 5 this is sqrt(30.25 + 0.0625) - 5 = 0.50568.
  const double q = 0.25 / 4;
  EXPECT_NEAR(cur.tool_search_offset, std::sqrt(5.5 * 5.5 + q) - 5, 1e-12);
  EXPECT_NEAR(cur.holder_search_offset, std::sqrt(8.5 * 8.5 + q) - 8, 1e-12);
  EXPECT_NEAR(cur.shank_wide_radius, std::sqrt(8.5 * 8.5 + q), 1e-12);
  // A stepped arbor's profile starts at the shank itself until a run starts.
  EXPECT_EQ(cur.profile_radius[0], 8.0);
  const double wide = cur.shank_wide_radius;
  // The run start must not widen the shank a second time. It copies the width already found into
  // the first profile entry and keeps the squared entry in step.
  compute_search_radii();
  EXPECT_EQ(cur.shank_wide_radius, wide);
  EXPECT_EQ(cur.profile_radius[0], wide);
  EXPECT_EQ(cur.profile_r2[0], wide * wide);
}

TEST_F(CurrentToolTest, OnlyAConicalArborStartsItsProfileAtTheWidenedShank) {
  g_check_modes.clearance_mode = 1;
  g_work_grid.pitch = 0.5;
  g_work_grid.cell_area = 0.25;
  read_ttl("MAGAZINE 1 FLAT 10, 30\nLENGTH2A 50, 30, 10, 16\nARBOR 40, 10\n"
           "MAGAZINE 2 FLAT 10, 30\nLENGTH2A 50, 30, 10, 16\nARBOR2 40, 10\n"
           "MAGAZINE 3 FLAT 10, 30\nLENGTH2A 50, 30, 10, 16\nARBOR3 30, 10, 0, 40\n");
  const double wide = std::sqrt(8.5 * 8.5 + 0.25 / 4);  // shank radius 8 widened by the pitch
  // The three arbor kinds share a shank radius of 8 and differ only at selection: ARBOR2 starts at
  // about 8.50368 at once, the others at 8. After the run start all three hold the widened radius.
  const struct {
    int tool;
    double selected;  // profile_radius[0] after the selection
    double run;       // after the run start
  } cases[] = {{1, 8.0, wide}, {2, wide, wide}, {3, 8.0, wide}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tool);
    ASSERT_EQ(select_current_tool(k.tool, 0, 0.0), 1);
    EXPECT_NEAR(cur.profile_radius[0], k.selected, 1e-12);
    EXPECT_NEAR(cur.profile_r2[0], k.selected * k.selected, 1e-9);
    // This overwrites the first profile entry, so the selected value has to be checked before the
    // call.
    compute_search_radii();
    EXPECT_NEAR(cur.profile_radius[0], k.run, 1e-12);
  }
}

TEST_F(CurrentToolTest, ClearanceWidensShankArborAndSquareHead) {
  g_settings.define.arbor_clearance.mode = 2;
  g_settings.define.arbor_clearance.value = 1.5;
  read_mtl("ATTACHMENT 1 SQUARE 100,20,150,30\nINI=ATTACHMENT1\n");
  read_ttl("MAGAZINE 1 FLAT 10, 30\nLENGTH2 50, 30, 10, 16\nARBOR 40, 10\n");
  // In mode 2 the fixed 1.5 is added to each radius or half width and the 0.5 passed here has no
  // effect on the results: 8 becomes 9.5, 20 becomes 21.5, 50 becomes 51.5 and 75 becomes 76.5.
  // Heights are not widened: the head starts at 50 + 10 = 60 and ends at 60 + 20 + 30 = 110.
  ASSERT_EQ(select_current_tool(1, 0, 0.5), 1);
  EXPECT_EQ(cur.outer_radius, 9.5);
  EXPECT_EQ(cur.profile_radius[1], 21.5);
  EXPECT_EQ(cur.square_holder, 1);
  EXPECT_EQ(cur.attachment_half_width[0], 50.0);  // the display keeps the real width
  EXPECT_EQ(cur.holder_half_width[1], 51.5);
  EXPECT_EQ(cur.holder_bottom[0], 60.0);
  EXPECT_EQ(cur.holder_bottom[2], 110.0);
  EXPECT_EQ(cur.holder_max_half_width, 76.5);
  // A diameter takes the clearance on both sides, 10 + 2 * 1.5 = 13. Mode 1 uses the pitch
  // instead, with 0.0625 being a quarter of the pitch squared.
  EXPECT_EQ(widen_diameter_by_pitch(10, 0.5), 13.0);
  g_settings.define.arbor_clearance.mode = 1;
  EXPECT_NEAR(widen_diameter_by_pitch(10, 0.5), 2 * std::sqrt(5.5 * 5.5 + 0.0625), 1e-12);
}

TEST_F(CurrentToolTest, UndefinedToolsShiftMarkerPenAndFeeds) {
  read_mtl("MAXIMUM FEEDRATE=4000\nMAXIMUM FEEDRATE(Y)=6000\n");
  read_ttl("MAGAZINE 1 BULL 10, 2, 30\nPEN 3\nMAGAZINE 2 FLAT 8, 20\nOPT-F 700, 0.5, 300\n");
  ASSERT_EQ(select_current_tool(1, 0, 0.0), 1);
  EXPECT_EQ(cur.pen, 3);
  // Tool 1 has no OPT-F line, so it gets fallback feeds; the last one is the higher of the two
  // maximum feed rates.
  EXPECT_EQ(cur.opt_first_feed, 50.0f);
  EXPECT_EQ(cur.opt_last_feed, 6000.0f);
  const double centre = cur.corner_centre_height;
  // An undefined tool clears the defined flag but keeps the old corner geometry, so a caller must
  // look at the result or the flag before using the rest.
  EXPECT_EQ(select_current_tool(7, 0, 0.0), 0);
  EXPECT_EQ(cur.tool.defined, 0);
  EXPECT_EQ(cur.corner_centre_height, centre);
  EXPECT_EQ(select_current_tool(-1, 0, 0.0), 0);
  EXPECT_EQ(select_current_tool(1000, 0, 0.0), 0);
  select_current_tool(2, 0, 0.0);
  EXPECT_EQ(cur.opt_first_feed, 700.0f);
  EXPECT_EQ(cur.opt_last_feed, 300.0f);

  g_tool_table.tools[0] = g_tool_table.tools[2];
  // The unset marker must come out as a shift of 0, not as the marker's own value.
  g_tool_table.shifts[0] = TOOL_SHIFT_UNSET;
  g_tool_table.pens[0] = -1;
  // Set before the selection to show that selecting a tool does not clear it.
  g_current_tool.temporary = 1;
  select_current_tool(0, 0, 0.0);
  EXPECT_EQ(cur.z_shift, 0.0f);
  EXPECT_EQ(cur.pen, 0);  // kept from tool 2: a negative pen of tool 0 changes nothing
  EXPECT_EQ(cur.temporary, 1);
}

TEST_F(CurrentToolTest, DisplayHookOnlyWhenAsked) {
  // Static, so the hook can count without a capture. The separate reset matters when the test runs
  // more than once in a process.
  static int calls;
  calls = 0;
  g_table_hooks.update_tool_display = [](int32_t) { ++calls; };
  const int32_t display = g_tool_display;
  g_tool_display = 1;
  read_ttl("MAGAZINE 1 FLAT 10, 30\n");
  // Reading the table already calls the hook once while the display is on. After that only a
  // selection with a nonzero second argument adds a call.
  EXPECT_EQ(calls, 1);
  select_current_tool(1, 0, 0.0);
  EXPECT_EQ(calls, 1);
  select_current_tool(1, 1, 0.0);
  EXPECT_EQ(calls, 2);
  g_tool_display = display;
}

// --- Solvers --------------------------------------------------------------

TEST(PolynomialSolvers, RootsMakeThePolynomialVanish) {
  struct Case {
    double c[5];  // a x^4 + b x^3 + c x^2 + d x + e
  } cases[] = {
      {{0, 0, 0, 2, -3}},           // linear
      {{0, 0, 1, 2, 5}},            // complex pair
      {{0, 1, -6, 11, -6}},         // three real roots
      {{0, 1, -3, 3, -1}},          // triple root
      {{0, 2, 0, 3, -1}},           // one real root
      {{0, 1, 2, 3, 0}},            // zero root
      {{1, -10, 35, -50, 24}},      // four real roots
      {{1, 0, 5, 0, 4}},            // two complex pairs
      {{1, 2, -3, 4, 1}},           // mixed
      {{2, -1, 0.5, 3, -7}},
  };
  for (const Case& k : cases) {
    Complex roots[4];
    int n;
    // The first nonzero coefficient gives the degree and so picks the solver; the leading zeros of
    // a row are not passed on.
    if (k.c[0] != 0) n = solve_quartic(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], roots);
    else if (k.c[1] != 0) n = solve_cubic(k.c[1], k.c[2], k.c[3], k.c[4], roots);
    else if (k.c[2] != 0) n = solve_quadratic(k.c[2], k.c[3], k.c[4], roots);
    else n = solve_linear(k.c[3], k.c[4], roots);
    for (int i = 0; i < n; ++i) {
      const Complex x = roots[i];
      // Horner's scheme works for every degree, as leading zeros drop out. For the root 2 of the
      // first cubic: ((2 - 6) * 2 + 11) * 2 - 6 = 0. Checking the residual needs no fixed order of
      // roots.
      const Complex p = (((k.c[0] * x + k.c[1]) * x + k.c[2]) * x + k.c[3]) * x + k.c[4];
      EXPECT_LT(std::abs(p), 1e-6) << "case " << (&k - cases) << " root " << i;
    }
  }
  // For a negative real number the root with the negative imaginary part is expected, the opposite
  // of std::sqrt for this argument. In the next check -0.0 equals 0.0, so the sign of that zero is
  // not tested.
  EXPECT_EQ(get_complex_sqrt(Complex(-4, 0)), Complex(0, -2));
  EXPECT_EQ(get_negative_complex_sqrt(Complex(9, 0)), Complex(-3, -0.0));
}

TEST(OvalProfile, SphericalBottom) {
  // With a = b the bottom is a sphere: the corner meets it at c * b / (b - r).
  const double b = 8, r = 1, D = 12, c = D / 2 - r;
  // The contact lies on the line from the sphere centre through the corner centre. That centre is
  // b - r = 7 away at radius 5, so stretching the line to 8 gives 5 * 8 / 7 = 5.71429.
  EXPECT_NEAR(solve_oval_profile_radius(b, b, r, D), c * b / (b - r), 1e-9);
}

}  // namespace
