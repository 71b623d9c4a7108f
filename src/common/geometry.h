// Three-component vectors and rounding. Pure; safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

struct Vector {
  double x, y, z;
};

// The sum is complete before out is assigned, so out may be a or b; the same holds for the
// difference and cross product.
inline void add_vectors(const Vector& a, const Vector& b, Vector& out) {
  out = {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline void subtract_vectors(const Vector& a, const Vector& b, Vector& out) {
  out = {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Order matters: X cross Y gives +Z, and swapping the arguments flips the sign.
inline void cross_vectors(const Vector& a, const Vector& b, Vector& out) {
  out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dot_vectors(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double get_vector_length(const Vector& a) { return std::sqrt(dot_vectors(a, a)); }
inline double get_point_distance(const Vector& a, const Vector& b) {
  Vector d;
  subtract_vectors(a, b, d);
  return get_vector_length(d);
}

// Half away from zero, saturating at the 64-bit range (NaN gives 0).
inline int64_t round_to_integer(double x) {
  // Only NaN differs from itself. The limits are tested before llround, whose result is
  // unspecified outside the 64-bit range; 9.2e18 lies just below 2^63.
  if (!(x == x)) return 0;
  if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::llround(x));
}
