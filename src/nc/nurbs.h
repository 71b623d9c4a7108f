// NURBS blocks (G06.2 with K knots, G132 with Q knots): the buffers of one
// curve, the B-spline basis, the curve's points and lengths.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t NURBS_MAX_POINTS = 1000;
constexpr int32_t NURBS_MAX_KNOTS = 1010;
constexpr int32_t NURBS_MAX_ORDER = 16;  // the basis table holds 17 entries per row

struct NurbsBuffers {
  // Program coordinates after incremental addition and scaling, before
  // rotation and mirror.
  std::vector<double> x, y, z, weight;  // NURBS_MAX_POINTS each once allocated
  std::vector<double> knots;            // NURBS_MAX_KNOTS once allocated
  int32_t allocated = 0;
  int32_t order = 4;
  int32_t point_count = 0;
  int32_t knot_count = 0;  // always point_count + order
};

extern NurbsBuffers g_nurbs;

void alloc_nurbs_buffers();
void free_nurbs_buffers();

// The k basis functions of degree k - 1 that are non-zero on span i, for the
// control points i - k + 1 to i. k must be 1..NURBS_MAX_ORDER and
// k - 1 <= i, i + k < the number of knots.
void eval_nurbs_basis(int32_t k, const double* knots, int32_t i, double t, double* out);

// First and last valid span index of g_nurbs (last < first when none).
int32_t nurbs_first_span();
int32_t nurbs_last_span();
// 1 when span i of g_nurbs is valid and its knots differ.
int32_t nurbs_span_is_used(int32_t i);
// The rational point at parameter t on span i of g_nurbs.
void nurbs_point(int32_t i, double t, double out[3]);

double measure_nurbs_span(int32_t i);
double measure_nurbs_length();

// Checks the counts of g_nurbs against the buffers and the basis: 0 when the
// curve can be evaluated, else an error text for the alarm.
const char* check_nurbs_counts();

// The polyline that draws the curve: per used span truncate(length / pitch) + 1
// chords, the last point exactly at the span's end. Program coordinates; the
// caller transforms and projects. first_of_span marks each span's first point.
struct NurbsPolylinePoint {
  double p[3];
  int32_t first_of_span;
};
void nurbs_polyline(double pitch, std::vector<NurbsPolylinePoint>& out);

// Reads a NURBS block: the rest of g_block_text from position (just after
// the G06.2 or G132 word; knots in K or, with g132 set, in Q) and the lines
// that follow, into g_nurbs. Counts beyond the buffers or the basis, and a
// program that ends before the last knot, end in an NC alarm.
void read_nurbs_block_at(int32_t position, int32_t g132);
// The same for the block interpreter: the knot letter follows the block's G
// code (132 reads Q).
void read_nurbs_block(int32_t position);
