// Axis-aligned boxes of circular moves. Pure functions.
//
// Angles are radians in the plane of the arc, from the first plane axis
// towards the second. Motion type 2 is a clockwise arc (G02); any other
// value counter-clockwise (G03).
#pragma once

#include <cstdint>

// The box of an arc in the plane of axes i and j (k the third axis). Points
// and corners are indexed by axis number (0 X, 1 Y, 2 Z); sweep is positive,
// up to 2*pi. The corners are written.
void extend_box_for_arc(int32_t i, int32_t j, int32_t k, int32_t motion_type, const double start[3],
                        const double end[3], const double centre[3], double radius, double sweep,
                        double minimum[3], double maximum[3]);

// The XY box of the band a tool disc of radius tool_radius sweeps along an
// arc in the XY plane. The box is not written when the start lies within
// 0.001 of the centre: the caller then keeps the box it holds (the end disc).
void extend_box_for_tool_arc(int32_t motion_type, const double start[2], const double end[2],
                             const double centre[2], double arc_radius, double sweep,
                             double tool_radius, double minimum[2], double maximum[2]);

// The quarter of the plane (1..4) in which point lies seen from centre, 0
// within 0.001 of it.
int32_t get_direction_quadrant(const double point[2], const double centre[2]);
