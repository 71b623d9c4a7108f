// Coordinate rotation (G68, two levels), mirror (G51.1) and scaling (G51).
// Scaling is applied while the words are read; rotation and mirror turn the
// finished motion into the tool move g_tool_move, with the tool length on the
// tool axis while length compensation is on.
//
// The interpreter reuses the program-coordinate arc centre and directions of
// g_motion (arcs without I/J/K, the HEIDENHAIN modal centre), so the values the
// transform changes in place are put back by restore_program_arc before the
// generator builds the next motion.
#pragma once

#include <cstdint>

// value = centre + (value - centre) * factor on an axis with SCALE EFFECT.
void scale_axis_value(int32_t axis, double& value);
// out = point in triple order, the first two scaled (scaling on, not a G92
// block, SCALE EFFECT on), the third copied.
void scale_point_in_plane(const int32_t axes[3], const double point[3], double out[3]);
// 1 when exactly one of the two axes of the active plane is mirrored.
int32_t mirror_reverses_arc();
// Turns point in the plane of axes[0], axes[1] about c (given in triple order).
void rotate_point_in_plane(double point[3], const int32_t axes[3], double cos_a, double sin_a, const double c[3]);
void rotate_vector_in_plane(double v[3], const int32_t axes[3], double cos_a, double sin_a);

// g_tool_move from g_motion; called for every motion by the run loops and the check run.
void apply_transforms_to_motion();
// Rotation and mirror of the NURBS control points (no tool length).
void apply_transforms_to_points();
// Rotation and mirror of one point (drawing NURBS curves).
void apply_transforms_to_xyz(double point[3]);

// Puts back the program-coordinate arc values of g_motion that the last
// apply_transforms_to_motion turned (centre, directions, I/J/K, plane normal).
void restore_program_arc();
// Forgets the saved values (reset_interpreter).
void reset_transforms();
