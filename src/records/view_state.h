// The view record: direction of view, zoom, rotation centre, perspective and
// the light. Angles in degrees; geometry in grid coordinates. The projection
// reads nothing but this record, so every floor that draws into the view's
// coordinates may call it.
#pragma once

#include <cstdint>

struct ViewState {
  float angle_a = 315.0f;        // rotation about Z ("ANGLE-A")
  float angle_b = 45.0f;         // tilt from the plan view ("ANGLE-B")
  float start_angle_a = 315.0f;  // the values read from the settings, for the view-reset key
  float start_angle_b = 45.0f;
  double rotation = 0.0;         // copies of angle_a / angle_b that projection reads
  double tilt = 0.0;
  double cos_rotation = 1.0, sin_rotation = 0.0;
  double cos_tilt = 1.0, sin_neg_tilt = 0.0;
  double view_dir[3] = {0.0, 0.0, 1.0};  // unit vector from the scene to the eye
  int32_t octant = 0;                    // view sector 0..11 of rotation
  double zoom = 1.0;                     // pixels per millimetre
  double centre[3] = {100.0, 100.0, 100.0};
  double origin[2] = {50.0, 50.0};       // view pixel onto which centre projects
  int32_t perspective = 1;               // 1 perspective projection ("PERSPECTIVE")
  double eye_distance = 0.0;
  double light[3] = {0.0, 0.0, 1.0};     // unit vector towards the light ("LIGHT VECTOR")
  double light_azimuth = 0.0;            // degrees from +X towards +Y, 0 <= az < 360
  double light_tilt = 0.0;               // degrees from +Z, 0..90
  // Working values of the vertical light drag.
  double light_base_azimuth = 0.0;
  double light_elevation = 0.0;
  double light_radius = 0.0;
  double light_forward = 0.0;
};

extern ViewState g_view;


constexpr double kDegreesToRadians = 0.0174532925199433;
constexpr double kRadiansToDegrees = 57.29577951308232;

// Projects a point of the grid to the view. sx and sy receive the low 16 bits
// of the truncated results; the full 32-bit sy is returned. Pure reader of
// g_view: safe on the cutter threads while the UI thread waits.
int32_t project_point(double x, double y, double z, int16_t* sx, int16_t* sy);
// The same with 32-bit results (saturated), for boxes and outlines.
void project_point_long(double x, double y, double z, int32_t* sx, int32_t* sy);
// Projects a row of points at Y = y, point k at X = x[k] and height z[k],
// into sx[k], sy[k] as project_point does, bit for bit; for the lattice.
void project_row(double y, const double* x, const float* z, int32_t n, int16_t* sx, int16_t* sy);
// Whether the box lo..hi lies well in front of the eye where a central
// perspective applies (always under the other projections), so that its
// image lies within the hull of its corners' images.
bool box_in_front_of_eye(const double lo[3], const double hi[3]);
// The view pixels the points of the box lo..hi project to (as project_point
// gives them): box[0..3] = min x, min y, max x, max y, a pixel wider for
// rounding. False where the corners do not bound the image: part of the box
// near or behind the eye, or a corner beyond 30000 pixels (where the 16-bit
// points wrap).
bool project_box_bound(const double lo[3], const double hi[3], int32_t box[4]);
