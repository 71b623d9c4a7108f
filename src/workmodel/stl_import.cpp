// STL import: one checked facet reader serves the extent scan, the
// rasteriser and the wireframe.
#include "workmodel/stl_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>
#include <vector>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "settings/settings.h"
#include "platform/gdi.h"
#include "records/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/grid_edits.h"
#include "workmodel/reference_models.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

RotaryTransform g_rotary;

// The angle, cosine and sine are set together here, because the transforms read only the cosine
// and sine.
void set_rotary_angle(double degrees) {
  g_rotary.angle = degrees;
  double rad = degrees * M_PI / 180.0;
  g_rotary.cos_a = std::cos(rad);
  g_rotary.sin_a = std::sin(rad);
  snap_quarter_turn();
}

// Multiples of 90 of either sign qualify: fmod(-270, 90) gives -0.0, which compares equal to 0.
// Rounding then leaves exactly -1, 0 or 1.
void snap_quarter_turn() {
  // Quarter turns exactly, so that turned lattices stay on the lattice: a
  // cosine of -3.8e-16 for 90 degrees moves a box edge past a lattice point.
  if (std::fmod(g_rotary.angle, 90.0) == 0.0) {
    g_rotary.cos_a = std::round(g_rotary.cos_a);
    g_rotary.sin_a = std::round(g_rotary.sin_a);
  }
}

// Turns about an axis through the origin, ignoring the centre, which is what a normal needs. Any
// axis other than 0 and 1 turns about z: at 90 degrees (1, 0, 0) becomes (0, 1, 0). The old
// coordinates are copied first because p is overwritten while they are still needed.
void rotate_point_about_axis(double p[3]) {
  const double c = g_rotary.cos_a, s = g_rotary.sin_a;
  double x = p[0], y = p[1], z = p[2];
  switch (g_rotary.axis) {
    case 0: p[1] = c * y - s * z; p[2] = s * y + c * z; break;
    case 1: p[0] = c * x + s * z; p[2] = c * z - s * x; break;
    default: p[0] = c * x - s * y; p[1] = c * y + s * x; break;
  }
}

// For positions: the centre is moved to the origin, the point turned, and the centre moved back.
// Directions go through rotate_point_about_axis alone, since the shift would spoil them.
void apply_rotary_transform(double p[3]) {
  for (int i = 0; i < 3; ++i) p[i] -= g_rotary.centre[i];
  rotate_point_about_axis(p);
  for (int i = 0; i < 3; ++i) p[i] += g_rotary.centre[i];
}

// Reverses each four-byte word in place, so the buffer must hold at least 4 * n bytes.
void byte_swap_words(void* words, size_t n) {
  uint8_t* b = static_cast<uint8_t*>(words);
  for (size_t i = 0; i < n; ++i, b += 4) {
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
  }
}

namespace {

uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Closes the file on every return path of the readers, including the early refusals.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// One facet as read: the file's normal and three vertices.
struct StlFacet {
  // All zero means no usable normal; rasterize_facet then derives one from the vertices.
  double n[3];
  double v[3][3];
};

// Vertex coordinates end up as float heights and in the work's extents: a
// coordinate that is not a number, or one that a float cannot hold (a text
// number such as 1e300, or a float turned beyond the range by the rotary
// transform), refuses the file.
int check_facet_values(const StlFacet& f) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // All vertices are tested for infinities and NaN before any range test, so such a file gets
  // STL_NOT_FINITE even when another vertex is also out of range.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(f.v[k][i])) return STL_NOT_FINITE;
  for (int k = 0; k < 3; ++k) {
    double p[3] = {f.v[k][0], f.v[k][1], f.v[k][2]};
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(p[i]) <= kFloatMax)) return STL_BAD_VALUES;
    // Without the rotary transform the values just tested are the ones used; with it, the turned
    // point has to pass the same limit.
    if (!g_rotary.enabled) continue;
    apply_rotary_transform(p);
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(p[i]) <= kFloatMax)) return STL_BAD_VALUES;
  }
  return STL_OK;
}

void pump_if_enabled() {
  if (g_pump_enabled) pump_messages();
}

// Text numbers: the first character of the set after the start, the next
// after the next blank or tab; missing numbers read as 0.
void read_three_numbers(const char* s, double out[3]) {
  // The newline is in the set so that the search stops at the line's end when no number is left.
  static const char kNumberStart[] = "1234567890-.\n";
  const char* p = s + std::strcspn(s, kNumberStart);
  for (int k = 0; k < 3; ++k) {
    if (!*p) {
      out[k] = 0.0;
      continue;
    }
    out[k] = c_atof(p);
    // Skipping to the next blank passes the whole token, so in "1.5e+01 2 3" the exponent's digits
    // are not taken for the second number.
    p += std::strcspn(p, " \t");
    if (*p) p += std::strcspn(p, kNumberStart);
  }
}

// Compares only the length of word and ignores case, so "FACET NORMAL 0 0 1" matches "facet".
bool keyword_is(const char* p, const char* word) { return strncasecmp(p, word, std::strlen(word)) == 0; }

// Reads every facet of the file and hands it to fn. progress: step the
// indicator by the bytes read. STL_OK, or why the file cannot be used; fn
// has then seen the facets before the fault.
template <typename Fn>
int read_stl_facets(int kind, const char* path, bool progress, Fn&& fn) {
  FILE* f = path ? open_file(path, "rb") : nullptr;
  if (!f) return STL_CANNOT_OPEN;
  FileCloser closer{f};
  if (kind == STL_BINARY_LE || kind == STL_BINARY_BE) {
    int64_t size = get_file_size(path);
    uint8_t head[84];
    if (size < 84 || std::fread(head, 1, 84, f) != 84) return STL_TRUNCATED;
    uint32_t count = get_u32(head + 80);
    if (kind == STL_BINARY_BE) count = swap32(count);
    // A record is 50 bytes: twelve 4-byte floats and 2 more bytes. A 184-byte file holds (184 -
    // 84) / 50 = 2 records, so a stated count of 3 is refused before any facet is read, while
    // surplus bytes at the end are tolerated.
    uint64_t present = static_cast<uint64_t>(size - 84) / 50;
    if (count > present) return STL_TRUNCATED;
    if (progress) progress_add(84);
    constexpr uint32_t kChunk = 4096;
    // The buffer holds 4096 records, about 200 KB, so memory use does not grow with the file.
    std::vector<uint8_t> buf(static_cast<size_t>(kChunk) * 50);
    StlFacet facet;
    for (uint32_t done = 0; done < count;) {
      uint32_t take = std::min(kChunk, count - done);
      if (std::fread(buf.data(), 50, take, f) != take) return STL_TRUNCATED;
      for (uint32_t k = 0; k < take; ++k) {
        uint8_t* rec = buf.data() + static_cast<size_t>(k) * 50;
        // Only the twelve floats are swapped; the record's last two bytes are not used.
        if (kind == STL_BINARY_BE) byte_swap_words(rec, 12);
        float w[12];
        std::memcpy(w, rec, sizeof w);
        // A normal that is not finite is derived from the vertices instead.
        bool normal_ok = std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]);
        for (int i = 0; i < 3; ++i) facet.n[i] = normal_ok ? w[i] : 0.0;
        // Floats 0 to 2 are the normal, and vertex j starts at 3 + 3 * j, so the last vertex ends
        // at float 11.
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) facet.v[j][i] = w[3 + 3 * j + i];
        if (int bad = check_facet_values(facet)) return bad;
        fn(facet);
        if (progress) progress_add(50);
        pump_if_enabled();
      }
      if (progress) progress_update();
      done += take;
    }
    return STL_OK;
  }
  if (kind != STL_TEXT) return STL_NOT_STL;
  char line[256];
  StlFacet facet{};
  int vertices = 0;
  bool in_loop = false;
  uint32_t since_update = 0;
  while (std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    if (progress) {
      progress_add(static_cast<uint32_t>(len));
      // The indicator is redrawn once per 1024 lines rather than for each one.
      if (++since_update >= 1024) {
        progress_update();
        since_update = 0;
      }
    }
    // Jumps over indentation to the first letter that can start a keyword. A line with none of
    // these letters is skipped, and one such as "solid part" matches no branch below and is
    // ignored too.
    const char* p = line + std::strcspn(line, "efsovEFSOV");
    if (!*p) continue;
    if (keyword_is(p, "endloop") || keyword_is(p, "end loop")) {
      // The facet is handed over when its loop closes, not at endfacet, and only if the loop was
      // opened and gave at least three vertices.
      if (in_loop && vertices >= 3) {
        if (int bad = check_facet_values(facet)) return bad;
        fn(facet);
      }
      in_loop = false;
    } else if (keyword_is(p, "endfacet") || keyword_is(p, "end facet")) {
    } else if (keyword_is(p, "endsolid") || keyword_is(p, "end solid")) {
      in_loop = false;
      break;
    } else if (keyword_is(p, "facet")) {
      double n[3];
      // Starts the search after "facet "; the minimum keeps the start inside a line that is
      // shorter, such as a bare "facet" ending the file.
      read_three_numbers(p + std::min<size_t>(6, std::strlen(p)), n);
      std::memcpy(facet.n, n, sizeof n);
      if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) facet.n[0] = facet.n[1] = facet.n[2] = 0;
    } else if (keyword_is(p, "outer")) {
      in_loop = true;
      vertices = 0;
    } else if (keyword_is(p, "vertex")) {
      // Vertices after the third are counted but not stored, which keeps the index inside facet.v.
      if (vertices < 3) read_three_numbers(p + 6, facet.v[vertices]);
      ++vertices;
    }
    pump_if_enabled();
  }
  // fgets returns null both at the end of the file and on a read error; only ferror tells them
  // apart.
  if (std::ferror(f)) return STL_TRUNCATED;
  // A file that ends inside a facet's vertex list was cut off.
  if (in_loop && vertices > 0) return STL_TRUNCATED;
  return STL_OK;
}

void begin_progress(WindowHandle window, const char* path, const char* ja, const char* en) {
  if (!g_settings.define.progress_bar) return;
  int64_t size = get_file_size(path);
  // The total is held to 32 bits, and an unknown or empty size becomes 1 so that the total is
  // never zero.
  uint32_t total = size > 0 ? static_cast<uint32_t>(std::min<int64_t>(size, 0xFFFFFFFF)) : 1;
  progress_begin(window, PROGRESS_COUNT, total, path, ja, en);
}

void end_progress() {
  // Callers may call this even when the progress setting kept begin_progress from starting an
  // indicator.
  if (g_progress.active) progress_end();
}

// The lattice the box needs at the chosen pitch.
struct StlLattice {
  double pitch = 0;
  double nx = 0, ny = 0;  // in double: a huge box must not wrap
};

StlLattice lattice_for_box(const double min[3], const double max[3], double pitch) {
  StlLattice l;
  l.pitch = pitch;
  // Counts lattice points, not intervals: a length of 10 at pitch 0.5 gives 20 + 1.001, truncated
  // to 21. The extra 0.001 keeps a quotient of 19.9999 from losing the last point.
  l.nx = std::trunc((max[0] - min[0]) / pitch + 1.001);
  l.ny = std::trunc((max[1] - min[1]) / pitch + 1.001);
  // Written as a negation so that a NaN also ends up as 2, the smallest lattice used.
  if (!(l.nx > 2)) l.nx = 2;
  if (!(l.ny > 2)) l.ny = 2;
  return l;
}

bool lattice_fits(const StlLattice& l) {
  if (!pitch_in_range(l.pitch)) return false;  // no work file holds it
  // Compared as doubles first, because converting a value too large for int64_t is undefined.
  if (l.nx > static_cast<double>(MAX_WORK_CELLS) || l.ny > static_cast<double>(MAX_WORK_CELLS)) return false;
  return work_size_fits_memory(static_cast<int64_t>(l.nx), static_cast<int64_t>(l.ny)) != 0;
}

void commit_lattice(const double min[3], const double max[3], const StlLattice& l) {
  WorkGrid& g = g_work_grid;
  g.pitch = l.pitch;
  g.cell_area = l.pitch * l.pitch;
  g.nx = static_cast<int32_t>(l.nx);
  g.ny = static_cast<int32_t>(l.ny);
  g.origin_x = min[0];
  g.origin_y = min[1];
  g.bottom_z = min[2];
  g.top_z = max[2];
  derive_work_lattice();
  // The far x and y come from the grid once derive_work_lattice has run, not from the mesh; the
  // heights stay those of the mesh.
  g_work_box = {min[0], min[1], min[2], g.max_x, g.max_y, max[2]};
}

// Extents, pitch and lattice; the pitch settings and the box come back as
// they were when the lattice does not fit. STL_OK or why not.
int size_work_for_stl(WindowHandle window, int kind, const char* path) {
  double min[3], max[3];
  int why = STL_OK;
  if (g_settings.define.progress_bar) begin_progress(window, path, "最大最小チェック", "Checking Min-Max");
  int ok = compute_stl_extents(kind, path, min, max, &why);
  end_progress();
  if (!ok) return why;
  // A mesh reaching beyond the range of a work's positions and heights makes
  // a lattice no work file keeps, and one that far outgrows what the mesh
  // is: a stray vertex must not size the work.
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(min[a]) <= DMF_HEIGHT_LIMIT) || !(std::fabs(max[a]) <= DMF_HEIGHT_LIMIT)) return STL_TOO_LARGE;
  const WorkBox old_box = g_work_box;
  const double old_pitch = g_work_grid.pitch;
  const double old_pitch_work = g_settings.define.pitch_work, old_pitch_move = g_settings.define.pitch_move;
  // choose_work_pitch takes no arguments, so the new box has to be in place before the call. The
  // old box and pitches were saved above for the refusal below.
  g_work_box = {min[0], min[1], min[2], max[0], max[1], max[2]};
  choose_work_pitch();
  StlLattice l = lattice_for_box(min, max, g_work_grid.pitch);
  if (!lattice_fits(l)) {
    g_work_box = old_box;
    g_work_grid.pitch = old_pitch;
    g_settings.define.pitch_work = old_pitch_work;
    g_settings.define.pitch_move = old_pitch_move;
    return STL_TOO_LARGE;
  }
  commit_lattice(min, max, l);
  reselect_spindle_tool(0);
  return STL_OK;
}

// The rasteriser's per-facet step on the current lattice.
void rasterize_facet(const StlFacet& f, float* grid) {
  const WorkGrid& g = g_work_grid;
  const double* A0 = f.v[0];
  const double* B0 = f.v[1];
  const double* C0 = f.v[2];
  if (is_degenerate_triangle_d(A0, B0, C0)) return;
  double n[3] = {f.n[0], f.n[1], f.n[2]};
  double a[3] = {A0[0], A0[1], A0[2]}, b[3] = {B0[0], B0[1], B0[2]}, c[3] = {C0[0], C0[1], C0[2]};
  // Works on a, b and c as they are at the time of the call: before the rotary transform it gives
  // a normal that still has to be turned, afterwards one that is already turned. With zero area it
  // leaves out unchanged.
  auto cross_normal = [&](double out[3]) {
    double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    double len = std::sqrt(x * x + y * y + z * z);
    if (len > 0) {
      out[0] = x / len;
      out[1] = y / len;
      out[2] = z / len;
    }
  };
  // A normal along z contradicts vertices at different heights, for example (0, 0, 1) with heights
  // 0, 0 and 5, so it is replaced by the computed one. An all-zero normal on a sloping facet is
  // replaced here as well.
  if (n[0] == 0 && n[1] == 0 && !(a[2] == b[2] && b[2] == c[2])) cross_normal(n);
  if (g_rotary.enabled) {
    apply_rotary_transform(a);
    apply_rotary_transform(b);
    apply_rotary_transform(c);
  }
  // Seen from above, a facet whose vertices share one x or one y is a line and covers no area.
  if ((a[0] == b[0] && b[0] == c[0]) || (a[1] == b[1] && b[1] == c[1])) return;
  // Still zero here means a flat facet without a normal. It is computed from the turned vertices
  // and must not be turned again, hence the else.
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) cross_normal(n);
  else if (g_rotary.enabled) rotate_point_about_axis(n);
  // A nearly vertical plane has no single height over a cell, and n[2] is the divisor below.
  if (std::fabs(n[2]) < 1e-8) return;
  double lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = std::min({9999999.0, a[i], b[i], c[i]});
    hi[i] = std::max({-9999999.0, a[i], b[i], c[i]});
  }
  // The facet's plane is n . p = d, which the cell loop solves for z.
  const double d = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
  auto first_index = [&](double v, double o, int32_t last) {
    // The 0.1 lets a vertex just short of a lattice line reach it: 2.96 pitches gives index 3,
    // while 2.5 gives 2. Clamping before the cast keeps far-off values within int32_t, and the
    // one-step margin on both sides leaves an empty range for a facet beyond the lattice.
    double t = std::trunc((v - o) / g.pitch + 0.1);
    return static_cast<int32_t>(std::clamp(t, -1.0, static_cast<double>(last) + 1));
  };
  int32_t i0 = std::max(0, first_index(lo[0], g.origin_x, g.last_col));
  int32_t i1 = std::min(g.last_col, first_index(hi[0], g.origin_x, g.last_col));
  int32_t j0 = std::max(0, first_index(lo[1], g.origin_y, g.last_row));
  int32_t j1 = std::min(g.last_row, first_index(hi[1], g.origin_y, g.last_row));
  if (i0 > i1 || j0 > j1) return;
  const double tri[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  // Large facets, from 8 million cells in their bounding rectangle, let messages through after
  // each row.
  const bool pump_rows = static_cast<int64_t>(i1 - i0 + 1) * (j1 - j0 + 1) > 7999999;
  const float bottom = static_cast<float>(g.bottom_z);
  for (int32_t j = j0; j <= j1; ++j) {
    double p[2];
    p[1] = g.origin_y + j * g.pitch;
    bool entered = false;
    float* row = grid + static_cast<size_t>(j) * g.nx;
    for (int32_t i = i0; i <= i1; ++i) {
      p[0] = g.origin_x + i * g.pitch;
      int k = classify_point_in_triangle_xy(tri, p);
      if (k == 0) {
        // A triangle is convex, so a row crosses it in one stretch and nothing follows once it has
        // been left.
        if (entered) break;
        continue;
      }
      // Hits on a corner or an edge (1 and 2) still set the height but do not count as entering,
      // so the row goes on after them.
      if (k == 3) entered = true;
      double z = (d - p[0] * n[0] - p[1] * n[1]) / n[2];
      // Small overshoot of the plane is clamped to the facet's own heights, and a larger one is
      // discarded as the bottom. For a facet from 0 to 10, a z of 12 becomes 10 and a z of 16
      // becomes the bottom.
      float zf = (z > hi[2] + 5 || z < lo[2] - 5) ? bottom : static_cast<float>(std::clamp(z, lo[2], hi[2]));
      // The highest surface over a cell wins, whatever the order of the facets in the file.
      if (zf > row[i]) row[i] = zf;
    }
    if (pump_rows) pump_if_enabled();
  }
}

bool name_ends_with_stl(const char* path) {
  size_t n = std::strlen(path);
  return n >= 4 && strcasecmp(path + n - 4, ".STL") == 0;
}

void report_stl_refusal(int why) {
  if (why == STL_TOO_LARGE) {
    report_work_memory_over();
    return;
  }
  if (why == STL_NOT_FINITE || why == STL_BAD_VALUES) {
    work_message_box(lang_text("Data Destroyed! A coordinate in the STL file is not a number or out of range.",
                               "データが壊れています。STLファイルの座標が数値でないか範囲外です。"),
                     "Data error");
    return;
  }
  work_message_box("Data Destroyed!", "Data error");
}

}  // namespace

// Decides from the content, not the file name. The binary kinds are tried first, by matching the
// stated facet count to the count the size allows, because a binary header may itself contain the
// word "facet".
int detect_stl_kind(const char* path) {
  FILE* f = path ? open_file(path, "rb") : nullptr;
  if (!f) return STL_NONE;
  FileCloser closer{f};
  uint8_t head[256] = {};
  size_t got = std::fread(head, 1, sizeof head, f);
  int64_t size = get_file_size(path);
  if (size <= 0) return STL_NONE;
  uint64_t n = size < 84 ? 0 : static_cast<uint64_t>(size - 84) / 50;
  uint32_t c = got >= 84 ? get_u32(head + 80) : 0;
  if (got >= 84 && n == c) return STL_BINARY_LE;
  if (got >= 84 && n == swap32(c)) return STL_BINARY_BE;
  // The last start position that leaves room for the five letters within the bytes read.
  size_t last = got >= 5 ? std::min<size_t>(249, got - 5) : 0;
  for (size_t i = 0; got >= 5 && i <= last; ++i)
    if (strncasecmp(reinterpret_cast<const char*>(head + i), "facet", 5) == 0) return STL_TEXT;
  // Last resort: a little-endian file with extra bytes at its end. With 384 bytes there is room
  // for 6 records, so a count of 4 is accepted.
  if (c != 0 && n != 0 && n >= c) return STL_BINARY_LE;
  return STL_NONE;
}

// Measures the mesh after the rotary transform, as the rasteriser will see it. min and max are
// written only on success, whereas why, if given, is set either way.
int compute_stl_extents(int kind, const char* path, double min[3], double max[3], int* why) {
  double lo[3] = {9999999, 9999999, 9999999}, hi[3] = {-9999999, -9999999, -9999999};
  uint64_t vertices = 0;
  int r = read_stl_facets(kind, path, g_progress.active, [&](const StlFacet& f) {
    for (int k = 0; k < 3; ++k) {
      double p[3] = {f.v[k][0], f.v[k][1], f.v[k][2]};
      if (g_rotary.enabled) apply_rotary_transform(p);
      for (int i = 0; i < 3; ++i) {
        if (p[i] > hi[i]) hi[i] = p[i];
        if (p[i] < lo[i]) lo[i] = p[i];
      }
      ++vertices;
    }
  });
  // A file that reads without fault but yields no facet has no extents and is refused.
  if (r == STL_OK && (vertices == 0 || lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2])) r = STL_NO_FACETS;
  if (why) *why = r;
  if (r != STL_OK) return 0;
  std::memcpy(min, lo, sizeof lo);
  std::memcpy(max, hi, sizeof hi);
  return 1;
}

// On success the work's box, pitch and lattice have been replaced; on failure they are as before.
int scan_stl_extents(WindowHandle window, int kind, const char* path) {
  return size_work_for_stl(window, kind, path) == STL_OK ? 1 : 0;
}

// Returns 0 outside, 1 at a corner, 2 on an edge and 3 inside. It adds the signed angles under
// which p sees the three sides: a full turn of about 6.28 inside, about 0 outside. The absolute
// value makes the winding direction irrelevant.
int classify_point_in_triangle_xy(const double tri[9], const double p[2]) {
  double u[3][2];
  for (int k = 0; k < 3; ++k) {
    double dx = tri[3 * k] - p[0], dy = tri[3 * k + 1] - p[1];
    double len = std::sqrt(dx * dx + dy * dy);
    // Within 0.01 of a corner counts as the corner, which also avoids dividing by zero.
    if (len < 0.01) return 1;
    u[k][0] = dx / len;
    u[k][1] = dy / len;
  }
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    const double* s = u[k];
    const double* t = u[(k + 1) % 3];
    double cosv = s[0] * t[0] + s[1] * t[1];
    // Two corners in opposite directions from p mean that p lies on the side between them.
    if (cosv <= -1.0 || cosv < -0.999999) return 2;
    // Rounding can push the cosine past 1, for which acos would return NaN.
    if (cosv >= 1.0) cosv = 1.0;
    double ang = std::acos(cosv);
    double cross = s[0] * t[1] - s[1] * t[0];
    sum += cross < 0 ? -ang : ang;
  }
  return std::fabs(sum) > 6 ? 3 : 0;
}

// Tests only for two exactly equal corners; three different points on one line are not reported.
int is_degenerate_triangle_f(const float a[3], const float b[3], const float c[3]) {
  auto same = [](const float* p, const float* q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; };
  return same(a, b) || same(b, c) || same(a, c) ? 1 : 0;
}

int is_degenerate_triangle_d(const double a[3], const double b[3], const double c[3]) {
  auto same = [](const double* p, const double* q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; };
  return same(a, b) || same(b, c) || same(a, c) ? 1 : 0;
}

// grid must hold g.cell_count floats of the current lattice. Every cell is first set to start, and
// facets can only raise it. On a 0 from the reader the grid may be partly filled, so the caller
// has to discard it.
int rasterize_stl_into_grid(WindowHandle, int kind, const char* path, float* grid, float start) {
  const WorkGrid& g = g_work_grid;
  if (!grid || g.cell_count == 0) return 0;
  std::fill(grid, grid + g.cell_count, start);
  int r = read_stl_facets(kind, path, g_progress.active, [&](const StlFacet& f) { rasterize_facet(f, grid); });
  return r == STL_OK ? 1 : 0;
}

// The work lattice and g.z must already exist. The state is set to WORK_SHAPED even when reading
// fails, so import_stl_work frees the grids on a 0.
int calculate_stl_z_values(WindowHandle window, int kind, const char* path) {
  WorkGrid& g = g_work_grid;
  begin_progress(window, path, "Z値算出", "Calculating Z-Value");
  int ok = rasterize_stl_into_grid(window, kind, path, g.z, static_cast<float>(g.bottom_z));
  end_progress();
  g.lowest_z = g.bottom_z;
  g.state = WORK_SHAPED;
  return ok;
}

int calculate_stl_reference_z_values(WindowHandle window, float* grid, int kind, const char* path) {
  const WorkGrid& g = g_work_grid;
  float start;
  // The start value is what a cell keeps where no facet covers it: the work's bottom for a merge
  // model, NO_SURFACE_Z for the basic model.
  if (g_loading_merge_model) {
    begin_progress(window, path, "マージZ値算出", "Calculating Merge Z-Value");
    start = static_cast<float>(g.bottom_z);
  } else {
    begin_progress(window, path, "基準Z値算出", "Calculating Basic Z-Value");
    start = NO_SURFACE_Z;
  }
  int ok = rasterize_stl_into_grid(window, kind, path, grid, start);
  end_progress();
  return ok;
}

void fill_grid_cracks() {
  WorkGrid& g = g_work_grid;
  if (!g.z) return;
  const float b = static_cast<float>(g.bottom_z);
  // Closes gaps one cell wide: with the bottom at 0, heights 4, 0, 6 become 4, 5, 6, while 4, 0,
  // 0, 6 stays. Both neighbours must stand more than 0.1 above the bottom.
  auto fill = [b](float* p0, float* p1, float* p2) {
    if (*p0 > b + 0.1f && std::fabs(*p1 - b) < 0.0001f && *p2 > b + 0.1f) *p1 = (*p0 + *p2) / 2;
  };
  for (int32_t r = 0; r < g.ny; ++r) {
    float* row = g.z + static_cast<size_t>(r) * g.nx;
    for (int32_t j = 0; j + 2 < g.nx; ++j) fill(row + j, row + j + 1, row + j + 2);
  }
  const size_t s = static_cast<size_t>(g.nx);
  // The columns run after the rows on the same heights, so cells filled by the first pass count as
  // neighbours here.
  for (int32_t c = 0; c < g.nx; ++c)
    for (int32_t j = 0; j + 2 < g.ny; ++j) {
      float* p = g.z + static_cast<size_t>(j) * s + c;
      fill(p, p + s, p + 2 * s);
    }
}

void (*g_hook_show_stl_check)(int kind, const char* path) = nullptr;

// Draws straight from the file, so the facets before a fault stay on the screen. The previous pen
// is selected again at the end.
void draw_stl_wireframe(DeviceContext& dc, const Pen& pen, int kind, const char* path) {
  const WorkGrid& g = g_work_grid;
  Pen old = select_pen(dc, pen);
  read_stl_facets(kind, path, false, [&](const StlFacet& f) {
    Point pts[4];
    for (int k = 0; k < 3; ++k) {
      double p[3] = {f.v[k][0], f.v[k][1], f.v[k][2]};
      if (g_rotary.enabled) apply_rotary_transform(p);
      int16_t sx = 0, sy = 0;
      // x and y are passed relative to the work's origin, z as it is.
      project_point(p[0] - g.origin_x, p[1] - g.origin_y, p[2], &sx, &sy);
      pts[k] = {sx, sy};
    }
    // Repeating the first point closes the triangle.
    pts[3] = pts[0];
    polyline(dc, pts, 4);
  });
  select_pen(dc, old);
}

int import_stl_work(WindowHandle window, const char* path, int* why) {
  // Every failure goes through here, so the code is stored, the user is told and 0 is returned
  // together.
  auto refuse = [&](int code) {
    if (why) *why = code;
    report_stl_refusal(code);
    return 0;
  };
  int kind = detect_stl_kind(path);
  if (kind == STL_NONE) return refuse(STL_NOT_STL);
  // The sizing pass reads the whole file: a file it refuses never reaches
  // the work.
  int r = size_work_for_stl(window, kind, path);
  if (r != STL_OK) return refuse(r);
  WorkGrid& g = g_work_grid;
  // The grids can be allocated only now, after sizing has set the number of cells.
  if (!alloc_work_grids(1)) return refuse(STL_TOO_LARGE);
  g.allocated = 1;
  if (!calculate_stl_z_values(window, kind, path)) {
    // The file changed under the import: no half-read work is kept.
    free_work_grids();
    return refuse(STL_TRUNCATED);
  }
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  bool turned = false;
  if (g_turn_over_on_load) turned = turn_work_over(g_turn_over_mode) != 0;
  // Taken after the turn but before the cracks are filled.
  save_work_backup();
  if (g_settings.dmf_data.stl_filter) fill_grid_cracks();
  // The check gets only the path and so reads the untransformed mesh; it is left out when the work
  // was turned or the rotary transform was on, and in batch mode.
  if (!g_batch_mode && g_settings.dmf_data.stl_check && name_ends_with_stl(path) && !g_rotary.enabled && !turned)
    if (g_hook_show_stl_check) g_hook_show_stl_check(kind, path);
  if (why) *why = STL_OK;
  return 1;
}

void reset_stl_import() {
  // Restores the default members, which drops the angle, axis and centre together.
  g_rotary = RotaryTransform{};
}
