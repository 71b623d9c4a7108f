/*
 * Holds a single NURBS curve in g_nurbs, reads it from the NC program and evaluates it. The reader
 * takes one program line at a time, first control points and then the remaining knots, and reports
 * bad counts through g_nc_alarm. Measuring and drawing go span by span and get their points from
 * nurbs_point, which blends the control points with the basis functions. The count check guards
 * that evaluation, so a half-read or unallocated curve yields zeros instead of reads outside the
 * buffers. Reading the next block overwrites the curve.
 */
#include "nc/nurbs.h"

#include <cmath>

NurbsBuffers g_nurbs;

// The vectors get their full maximum size at once, so the reader can store by index without
// growing them. Weights start at 1, which makes the curve a plain B-spline until R words say
// otherwise.
void alloc_nurbs_buffers() {
  NurbsBuffers& n = g_nurbs;
  n.x.assign(NURBS_MAX_POINTS, 0.0);
  n.y.assign(NURBS_MAX_POINTS, 0.0);
  n.z.assign(NURBS_MAX_POINTS, 0.0);
  n.weight.assign(NURBS_MAX_POINTS, 1.0);
  n.knots.assign(NURBS_MAX_KNOTS, 0.0);
  n.allocated = 1;
}

// Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
void free_nurbs_buffers() {
  NurbsBuffers& n = g_nurbs;
  std::vector<double>().swap(n.x);
  std::vector<double>().swap(n.y);
  std::vector<double>().swap(n.z);
  std::vector<double>().swap(n.weight);
  std::vector<double>().swap(n.knots);
  n.allocated = 0;
  n.point_count = 0;
  n.knot_count = 0;
  n.order = 4;
}

// Builds the basis by the Cox-de Boor recursion, raising the degree by one per outer pass.
// Example: k = 2, knots 0 0 1 1, i = 1, t = 0.25 starts with the row 0, 1 and ends with 0.75,
// 0.25.
void eval_nurbs_basis(int32_t k, const double* knots, int32_t i, double t, double* out) {
  // Row of the triangular table for the functions j = i - k + 1 .. i; entry k
  // stays 0 so the last function's right neighbour counts as 0.
  double row[NURBS_MAX_ORDER + 1] = {};
  row[k - 1] = 1.0;
  for (int32_t d = 1; d < k; ++d) {
    // The index must rise: row[idx + 1] is then still the value of the previous degree when
    // row[idx] is overwritten in place.
    for (int32_t idx = 0; idx < k; ++idx) {
      const int32_t j = i - k + 1 + idx;
      double left = 0, right = 0;
      // Repeated knots make the divisor 0; the term then counts as 0 instead of dividing 0 by 0.
      const double dl = knots[j + d] - knots[j];
      if (dl != 0) left = (t - knots[j]) / dl * row[idx];
      const double dr = knots[j + d + 1] - knots[j + 1];
      if (dr != 0) right = (knots[j + d + 1] - t) / dr * row[idx + 1];
      row[idx] = left + right;
    }
  }
  for (int32_t idx = 0; idx < k; ++idx) out[idx] = row[idx];
}

// With order 4 and 7 control points there are 11 knots, and the valid spans run from 3 to 6.
int32_t nurbs_first_span() { return g_nurbs.order - 1; }
int32_t nurbs_last_span() { return g_nurbs.knot_count - g_nurbs.order - 1; }

// The range test must precede the knot access, since it keeps i + 1 inside the knots. Spans
// between repeated knots have no length and are skipped by the callers.
int32_t nurbs_span_is_used(int32_t i) {
  const NurbsBuffers& n = g_nurbs;
  if (!n.allocated || check_nurbs_counts()) return 0;
  if (i < nurbs_first_span() || i > nurbs_last_span()) return 0;
  return n.knots[i] != n.knots[i + 1];
}

// An invalid span or curve leaves out at zero, so the caller gets defined numbers but no error.
void nurbs_point(int32_t i, double t, double out[3]) {
  const NurbsBuffers& n = g_nurbs;
  out[0] = out[1] = out[2] = 0;
  if (!n.allocated || check_nurbs_counts() || i < nurbs_first_span() || i > nurbs_last_span()) return;
  const int32_t k = n.order;
  double basis[NURBS_MAX_ORDER];
  eval_nurbs_basis(k, n.knots.data(), i, t, basis);
  double sum[3] = {0, 0, 0}, wsum = 0, plain[3] = {0, 0, 0};
  for (int32_t idx = 0; idx < k; ++idx) {
    const int32_t j = i - k + 1 + idx;
    // The weight pulls the point towards its control point. With basis values 0.5 and 0.5, weights
    // 1 and 3 and x values 0 and 10, sum is 15 and wsum 2, giving 7.5 where the plain sum gives 5.
    const double nw = basis[idx] * n.weight[j];
    sum[0] += nw * n.x[j];
    sum[1] += nw * n.y[j];
    sum[2] += nw * n.z[j];
    wsum += nw;
    plain[0] += basis[idx] * n.x[j];
    plain[1] += basis[idx] * n.y[j];
    plain[2] += basis[idx] * n.z[j];
  }
  if (wsum != 0 && std::isfinite(wsum)) {
    for (int a = 0; a < 3; ++a) out[a] = sum[a] / wsum;
  } else {
    // Zero weights leave the rational form undefined; the plain B-spline
    // keeps the tool on a finite path.
    for (int a = 0; a < 3; ++a) out[a] = plain[a];
  }
}

// Adds up ten chords at equal parameter steps, so the result is an approximation that falls a
// little short of a curved span's true length.
double measure_nurbs_span(int32_t i) {
  const NurbsBuffers& n = g_nurbs;
  if (!nurbs_span_is_used(i)) return 0;
  const double t0 = n.knots[i], t1 = n.knots[i + 1];
  double prev[3], cur[3], length = 0;
  nurbs_point(i, t0, prev);
  for (int s = 1; s <= 10; ++s) {
    // The last sample uses t1 itself, so rounding cannot move it off the span's end.
    const double t = s == 10 ? t1 : t0 + s * (t1 - t0) / 10;
    nurbs_point(i, t, cur);
    length += std::sqrt((cur[0] - prev[0]) * (cur[0] - prev[0]) + (cur[1] - prev[1]) * (cur[1] - prev[1]) +
                        (cur[2] - prev[2]) * (cur[2] - prev[2]));
    prev[0] = cur[0];
    prev[1] = cur[1];
    prev[2] = cur[2];
  }
  return length;
}

double measure_nurbs_length() {
  double length = 0;
  for (int32_t i = nurbs_first_span(); i <= nurbs_last_span(); ++i) length += measure_nurbs_span(i);
  return length;
}

// The order is tested first because the other tests build on it. Once all pass, the control points
// of a valid span, i - order + 1 to i, lie within point_count. The returned text is a literal.
const char* check_nurbs_counts() {
  const NurbsBuffers& n = g_nurbs;
  if (n.order < 2 || n.order > NURBS_MAX_ORDER) return "NURBS order out of range";
  if (n.point_count < n.order) return "NURBS has fewer control points than its order";
  if (n.point_count > NURBS_MAX_POINTS) return "NURBS has too many control points";
  if (n.knot_count != n.point_count + n.order || n.knot_count > NURBS_MAX_KNOTS) return "NURBS has too many knots";
  return nullptr;
}

void nurbs_polyline(double pitch, std::vector<NurbsPolylinePoint>& out) {
  out.clear();
  const NurbsBuffers& n = g_nurbs;
  for (int32_t i = nurbs_first_span(); i <= nurbs_last_span(); ++i) {
    if (!nurbs_span_is_used(i)) continue;
    const double len = measure_nurbs_span(i);
    // Length 25 with pitch 10 gives 2 + 1 = 3 chords. A pitch of 0 or less gives one chord per
    // span.
    double chords = pitch > 0 ? std::trunc(len / pitch) + 1 : 1;
    // Written as a negation so that a NaN length also ends up as one chord. This and the upper
    // bound come before the conversion to int32_t, which is undefined for NaN or values too large.
    if (!(chords >= 1)) chords = 1;
    if (chords > 100000) chords = 100000;
    const int32_t count = int32_t(chords);
    const double t0 = n.knots[i], t1 = n.knots[i + 1], dt = (t1 - t0) / count;
    // A span stores count + 1 points, so the joint between two spans appears twice; first_of_span
    // lets the caller tell them apart.
    for (int32_t s = 0; s <= count; ++s) {
      NurbsPolylinePoint pt;
      nurbs_point(i, s == count ? t1 : t0 + s * dt, pt.p);
      pt.first_of_span = s == 0;
      out.push_back(pt);
    }
  }
}

// ---- Reading ----------------------------------------------------------------

#include <cctype>
#include <cstring>

#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "nc/transform.h"
#include "tables/controller_table.h"

namespace {

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Characters of a word's value: up to the next letter, "(" or the line end.
int32_t value_length(const char* text, int32_t pos) {
  int32_t n = 0;
  while (text[pos + n] && text[pos + n] != '\n' && text[pos + n] != '(' && !is_letter(text[pos + n])) ++n;
  return n;
}

// The F word with the controller's F-memory rule.
void read_feed(int32_t& pos, const char* text) {
  // Counted before scan_real_word, which is given pos by reference and may advance it.
  const int32_t chars = value_length(text, pos);
  double value = 0;
  scan_real_word(pos, text, value);
  const int32_t mode = g_controller.feedrate;
  // The number of characters decides between index and feed. In mode 2, F5 is looked up while F50
  // is a feed; in mode 3 both are looked up.
  const bool lookup = mode == 1 || (mode == 2 && chars <= 1) || (mode == 3 && chars <= 2);
  double feed = value;
  if (lookup) {
    const double index = std::trunc(value);
    // Tested as a double before the conversion, so NaN and huge values are refused and f_memory is
    // not read outside its range.
    if (!(index >= 0 && index < CTL_OFFSET_NUMBERS)) {
      g_nc_alarm = NC_ALARM_BAD_NUMBER;
      return;
    }
    g_nc_modal.f_index = int32_t(index);
    feed = g_controller.f_memory[g_nc_modal.f_index];
  }
  g_motion.feed = feed;
  g_nc_modal.modal_feed = feed;
}

// The flags record whether a word was present, which the values alone cannot tell: X0 and a
// missing X both leave 0.
struct LineWords {
  bool axis[3] = {false, false, false};
  bool weight = false;
  bool knot = false;
  double value[3] = {0, 0, 0};
  double w = 1.0;
  double k = 0;
};

// Collects the words of one line. The order of the branches settles clashes of letters: the knot
// letter wins over the axes, and the axes over R. P and F count on the block's first line only;
// elsewhere they are skipped.
LineWords scan_nurbs_line(const char* text, int32_t pos, char knot_letter, bool first_line) {
  LineWords words;
  NcModalState& m = g_nc_modal;
  const AxisLetters& letters = g_controller.axis_letters;
  const int32_t length = int32_t(std::strlen(text));
  while (pos < length - 1 && !g_nc_alarm) {
    const char c = char(std::toupper(static_cast<unsigned char>(text[pos])));
    int32_t axis = -1;
    for (int a = 0; a < 3; ++a)
      if (c == std::toupper(static_cast<unsigned char>(letters.char_letter[a]))) axis = a;
    if (c == '(') {
      skip_comment(pos, text);
    } else if (c == knot_letter) {
      ++pos;
      scan_coordinate_word(pos, text, words.k);
      words.knot = true;
    } else if (axis >= 0) {
      ++pos;
      double v = 0;
      scan_coordinate_word(pos, text, v);
      if (letters.code_sign[axis] == 1) v = -v;
      if (m.incremental) v += m.programmed_position[axis];
      // Stored after the sign and the incremental addition but before scaling, so the next
      // increment adds to unscaled coordinates. From 10, an incremental X5 stores 15 whatever the
      // scale.
      m.programmed_position[axis] = v;
      if (m.scaling_on && m.last_g != 92) scale_axis_value(axis, v);
      if (m.g49_keep == 1 && m.last_g != 49) m.g49_keep = 2;
      m.axis_word_in_block = 1;
      words.axis[axis] = true;
      words.value[axis] = v;
    } else if (c == 'R') {
      ++pos;
      scan_coordinate_word(pos, text, words.w);
      words.weight = true;
    } else if (first_line && c == 'P') {
      ++pos;
      int32_t order = 0;
      scan_int_word(pos, text, order);
      g_nurbs.order = order;
    } else if (first_line && c == 'F') {
      ++pos;
      read_feed(pos, text);
    } else {
      ++pos;
    }
  }
  return words;
}

}  // namespace

// One counter i numbers the lines for both points and knots. Lines with an axis or R word are
// control points, and a knot on such a line gets the same index. The first line without them fixes
// the counts: 7 points of order 4 need 11 knots, so knots 0 to 6 came with the points and four
// more lines bring 7 to 10.
void read_nurbs_block_at(int32_t position, int32_t g132) {
  NurbsBuffers& n = g_nurbs;
  if (!n.allocated) alloc_nurbs_buffers();
  g_nc_modal.moved = 1;
  n.order = 4;
  n.point_count = 0;
  n.knot_count = 0;
  const char knot_letter = g132 ? 'Q' : 'K';
  int32_t i = 0;
  bool points = true;
  bool first = true;
  for (;;) {
    // Still runs on the first knot-only line, so after the block start and end both lie on the
    // last control point.
    if (points) for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
    const LineWords w = scan_nurbs_line(g_block_text, first ? position : 0, knot_letter, first);
    if (g_nc_alarm) return;
    if (first && (n.order < 2 || n.order > NURBS_MAX_ORDER)) {
      g_nc_alarm = NC_ALARM_BAD_NUMBER;
      return;
    }
    first = false;
    if (points && !w.axis[0] && !w.axis[1] && !w.axis[2] && !w.weight) {
      points = false;
      n.point_count = i;
      n.knot_count = i + n.order;
      // The knot bound is the tighter one for high orders: 1000 points fit up to order 10, while
      // order 11 needs 1011 knots.
      if (n.point_count < n.order || n.knot_count > NURBS_MAX_KNOTS) {
        g_nc_alarm = NC_ALARM_BAD_NUMBER;
        return;
      }
    }
    if (points) {
      if (i >= NURBS_MAX_POINTS) {
        g_nc_alarm = NC_ALARM_BAD_NUMBER;
        return;
      }
      // Coordinates not given stay where the curve is (the previous point).
      for (int a = 0; a < 3; ++a)
        if (w.axis[a]) g_motion.end[a] = w.value[a];
      n.x[i] = g_motion.end[0];
      n.y[i] = g_motion.end[1];
      n.z[i] = g_motion.end[2];
      n.weight[i] = w.weight ? w.w : 1.0;
    }
    if (w.knot) {
      if (i >= NURBS_MAX_KNOTS) {
        g_nc_alarm = NC_ALARM_BAD_NUMBER;
        return;
      }
      n.knots[i] = w.k;
    }
    ++i;
    // Returns before reading on, so the block after the last knot is left for the interpreter.
    if (!points && i >= n.knot_count) return;
    if (!read_next_block()) {
      // The program ended inside the block: the curve is incomplete.
      g_nc_alarm = NC_ALARM_BAD_NUMBER;
      return;
    }
  }
}

void read_nurbs_block(int32_t position) { read_nurbs_block_at(position, g_nc_modal.last_g == 132); }
