// Mesh export of the work: the top merged into coplanar runs, walls cut
// where their top edge changes, one bottom face. The file is written as it
// is made, through a temporary, so a failed save leaves no part file and a
// work of any size is exported in the memory of a few rows.
#include "workmodel/mesh_export.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/file_helpers.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "records/colors.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"

// Turns the height lattice in g_work_grid into STL or VRML output. The exporters go through
// write_export, which opens a temporary, lets a builder append to the buffer behind Output and
// then commits or discards the result; the in-memory builders run the same code without a file.
// While a file is attached the buffer is emptied now and then by spill, so a position in it is not
// a position in the output. merge_top_faces feeds top regions to both the STL and the face-set
// builder, which add walls and bottom themselves, while the elevation grid writes plain heights.
int32_t g_last_export_kind = 0;

namespace {

// Stores v in bytes at to at + 3, which must already exist in out. The shifts fix the order as
// little-endian on any host and swap reverses it: 0x01020304 goes out as 04 03 02 01, or as 01 02
// 03 04 with swap.
void put_u32(std::string& out, size_t at, uint32_t v, bool swap) {
  if (swap) v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  std::memcpy(&out[at], b, 4);
}

// Copies the bit pattern of each float with memcpy, without a numeric conversion, so that put_u32
// can order its bytes like those of an integer.
void put_floats(std::string& out, const float* v, int n, bool swap) {
  for (int i = 0; i < n; ++i) {
    uint32_t w;
    std::memcpy(&w, &v[i], 4);
    size_t at = out.size();
    out.resize(at + 4);
    put_u32(out, at, w, swap);
  }
}

// Where the bytes go: appended to buf, which is written out to file (when
// there is one) each time it holds a good slice, so it never grows with the
// work. With crlf every "\n" becomes "\r\n" on the way (text mode).
struct Output {
  std::string& buf;
  FILE* file = nullptr;
  bool crlf = false;
  bool ok = true;

  static constexpr size_t kSlice = size_t{1} << 16;

  // Called by the builders between pieces of output. Below 65536 bytes it does nothing, and
  // without a file it never does, so in memory the buffer keeps the whole result.
  void spill() {
    if (file && buf.size() >= kSlice) drain();
  }
  void drain() {
    if (!file) return;
    if (crlf) to_crlf();
    // After one failed write ok stays false and later slices are just dropped. The builder still
    // runs to its end in bounded memory, and write_export reads ok afterwards.
    if (ok && !buf.empty() && std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) ok = false;
    buf.clear();
  }
  // Everything written (or kept, without a file).
  void finish() {
    if (file) drain();
    else if (crlf) to_crlf();
  }
  // Must see each byte once, as a second pass would put another CR before each LF. drain empties
  // the buffer right after converting, and finish converts by itself only when there is no file.
  void to_crlf() {
    std::string t;
    t.reserve(buf.size() + buf.size() / 8);
    for (char ch : buf) {
      if (ch == '\n') t += '\r';
      t += ch;
    }
    buf.swap(t);
  }
};

// Each position is worked out from its index, not by adding pitch step by step, so rounding does
// not build up along a row. Nodes are numbered row by row: with nx = 5, node(2, 3) is 2 * 5 + 3 =
// 13.
struct Lattice {
  const WorkGrid& g = g_work_grid;
  float x(int32_t col) const { return static_cast<float>(col * g.pitch + g.origin_x); }
  float y(int32_t row) const { return static_cast<float>(row * g.pitch + g.origin_y); }
  float z(int32_t row, int32_t col) const { return g.z[static_cast<size_t>(row) * g.nx + col]; }
  int32_t node(int32_t row, int32_t col) const { return row * g.nx + col; }
};

// One merged top region: rows i..r, columns j..k (node indices).
struct Region {
  int32_t i, j, r, k;
};

// Walks the top cells and hands every merged region to fn.
// A region covers rows i to r - 1 of its columns and starts in the row being
// walked, so a cell is used exactly when a region over its column ends
// below it: one row number per column stands for the cells' used flags.
template <typename Fn>
void merge_top_faces(Fn&& fn) {
  const WorkGrid& g = g_work_grid;
  const Lattice L;
  const int32_t nx = g.nx, ny = g.ny;
  std::vector<int32_t> used_to(static_cast<size_t>(nx), 0);
  auto is_used = [&](int32_t i, int32_t j) { return used_to[static_cast<size_t>(j)] > i; };
  for (int32_t i = 0; i + 1 < ny; ++i)
    for (int32_t j = 0; j + 1 < nx; ++j) {
      if (is_used(i, j)) continue;
      const float z00 = L.z(i, j), z01 = L.z(i, j + 1), z10 = L.z(i + 1, j), z11 = L.z(i + 1, j + 1);
      int32_t k = j + 1, r = i + 1;
      if (z00 == z01 && z00 == z10 && z00 == z11) {
        while (k != nx - 1 && !is_used(i, k) && L.z(i, k + 1) == z00 && L.z(i + 1, k + 1) == z00) ++k;
        // Adds a row only when all its nodes from j to k are level. The used flags need no test
        // here: a column that is free in row i is free in the later rows too. For 3 by 3 equal
        // nodes the result is i = 0, j = 0, r = 2, k = 2, and used_to becomes 2, 2, 0.
        while (r != ny - 1) {
          bool same = true;
          for (int32_t c = j; c <= k && same; ++c) same = L.z(r + 1, c) == z00;
          if (!same) break;
          ++r;
        }
      } else if (z00 == z01 && z10 == z11) {
        while (k != nx - 1 && !is_used(i, k) && L.z(i, k + 1) == z00 && L.z(i + 1, k + 1) == z10) ++k;
      } else if (z00 == z10 && z01 == z11 && i + 1 < ny - 1) {
        while (r != ny - 1 && L.z(r + 1, j) == z00 && L.z(r + 1, j + 1) == z01) ++r;
      }
      // k is the right-hand node, not a cell, so the covered cells end at column k - 1.
      for (int32_t c = j; c < k; ++c) used_to[static_cast<size_t>(c)] = r;
      fn(Region{i, j, r, k});
    }
}

// Cross product of the edges from a to b and from a to c, scaled to length 1: (0,0,0), (2,0,0),
// (0,2,0) give (0,0,4) and so (0,0,1). Corners that run counter-clockwise seen from outside give
// an outward normal. Written as !(len > 0), the test refuses a NaN length as well as zero.
bool unit_normal(const float* a, const float* b, const float* c, float n[3]) {
  float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  float x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  float len = std::sqrt(x * x + y * y + z * z);
  if (!(len > 0)) return false;
  n[0] = x / len;
  n[1] = y / len;
  n[2] = z / len;
  return true;
}

void write_triangle(int kind, std::string& out, const float* a, const float* b, const float* c,
                    uint32_t& count) {
  float n[3];
  // Where a wall's top meets the bottom, two corners coincide and the triangle has no area. It is
  // left out and not counted, so count stays equal to the facets written.
  if (!unit_normal(a, b, c, n)) return;
  if (kind == EXPORT_STL_TEXT) {
    char line[160];
    c_snprintf(line, sizeof line, "  facet normal %f %f %f\n", n[0], n[1], n[2]);
    out += line;
    out += "    outer loop\n";
    for (const float* p : {a, b, c}) {
      c_snprintf(line, sizeof line, "      vertex %f %f %f\n", p[0], p[1], p[2]);
      out += line;
    }
    out += "    endloop\n";
    out += "  endfacet\n";
  } else {
    bool swap = kind == EXPORT_STL_BINARY_BE;
    put_floats(out, n, 3, swap);
    put_floats(out, a, 3, swap);
    put_floats(out, b, 3, swap);
    put_floats(out, c, 3, swap);
    // Closes the binary record: 12 floats of 4 bytes and these two zero bytes make 50 bytes per
    // facet.
    out.append(2, '\0');
  }
  ++count;
}

void quad_of(float q[12], float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2,
             float x3, float y3, float z3) {
  const float v[12] = {x0, y0, z0, x1, y1, z1, x2, y2, z2, x3, y3, z3};
  std::memcpy(q, v, sizeof v);
}

// The walls of the STL: trapezoids along each edge where its top changes.
void write_stl_walls(int kind, Output& o, uint32_t& count) {
  std::string& out = o.buf;
  const WorkGrid& g = g_work_grid;
  const Lattice L;
  const float b = static_cast<float>(g.bottom_z);
  const float xmax = static_cast<float>(g.max_x), ymax = static_cast<float>(g.max_y);
  const float xmin = static_cast<float>(g.origin_x), ymin = static_cast<float>(g.origin_y);
  // h(n) is the top of node n along the edge, pos(n) its coordinate.
  auto walk = [&](int32_t last, auto&& h, auto&& emit) {
    int32_t s = 0;
    // Cuts an edge into level runs and single sloping steps. Tops 5 5 5 3 3 give the pairs (0, 2),
    // (2, 3) and (3, 4). The test for the last node has to stand before h(t + 1), which would
    // otherwise read beyond the edge.
    for (int32_t t = 1; t <= last; ++t)
      if (h(t) != h(s) || t == last || h(t) != h(t + 1)) {
        emit(s, t);
        s = t;
      }
  };
  float q[12];
  walk(g.last_col, [&](int32_t c) { return L.z(0, c); }, [&](int32_t s, int32_t t) {
    // Top and bottom at s, then top and bottom at t, makes the normal point to -Y. The walls at
    // high Y and at low X take t before s, so that they face outward too.
    quad_of(q, L.x(s), ymin, L.z(0, s), L.x(s), ymin, b, L.x(t), ymin, L.z(0, t), L.x(t), ymin, b);
    write_stl_quad(kind, out, q, count);
    o.spill();
  });
  walk(g.last_row, [&](int32_t r) { return L.z(r, g.last_col); }, [&](int32_t s, int32_t t) {
    quad_of(q, xmax, L.y(s), L.z(s, g.last_col), xmax, L.y(s), b, xmax, L.y(t), L.z(t, g.last_col), xmax,
            L.y(t), b);
    write_stl_quad(kind, out, q, count);
    o.spill();
  });
  walk(g.last_col, [&](int32_t c) { return L.z(g.last_row, c); }, [&](int32_t s, int32_t t) {
    quad_of(q, L.x(t), ymax, L.z(g.last_row, t), L.x(t), ymax, b, L.x(s), ymax, L.z(g.last_row, s), L.x(s), ymax,
            b);
    write_stl_quad(kind, out, q, count);
    o.spill();
  });
  walk(g.last_row, [&](int32_t r) { return L.z(r, 0); }, [&](int32_t s, int32_t t) {
    quad_of(q, xmin, L.y(t), L.z(t, 0), xmin, L.y(t), b, xmin, L.y(s), L.z(s, 0), xmin, L.y(s), b);
    write_stl_quad(kind, out, q, count);
    o.spill();
  });
  // The second corner steps in Y and the third in X, the reverse of the top quads, so the bottom
  // faces down.
  quad_of(q, xmin, ymin, b, xmin, ymax, b, xmax, ymin, b, xmax, ymax, b);
  write_stl_quad(kind, out, q, count);
}

void build_stl(int kind, const char* title, Output& o) {
  std::string& out = o.buf;
  const Lattice L;
  uint32_t count = 0;
  if (kind == EXPORT_STL_TEXT) {
    out += "solid\n";
  } else {
    std::string head = title ? title : "";
    // Pads a short title with spaces and cuts a long one, because the facet count has to sit at
    // byte 80.
    head.resize(80, ' ');
    out += head;
    out.append(4, '\0');
  }
  merge_top_faces([&](const Region& a) {
    float q[12];
    quad_of(q, L.x(a.j), L.y(a.i), L.z(a.i, a.j), L.x(a.k), L.y(a.i), L.z(a.i, a.k), L.x(a.j), L.y(a.r),
            L.z(a.r, a.j), L.x(a.k), L.y(a.r), L.z(a.r, a.k));
    write_stl_quad(kind, out, q, count);
    o.spill();
  });
  write_stl_walls(kind, o, count);
  if (kind == EXPORT_STL_TEXT) out += "endsolid\n";
  o.finish();
  if (kind == EXPORT_STL_TEXT) return;
  // Without a file nothing has been drained, so byte 80 of the buffer is still the place of the
  // count.
  if (!o.file) {
    put_u32(out, 80, count, kind == EXPORT_STL_BINARY_BE);
    return;
  }
  // The count was written as 0 with the header; it goes in at the end.
  std::string word(4, '\0');
  put_u32(word, 0, count, kind == EXPORT_STL_BINARY_BE);
  // Byte 80 of the file is the right place only because the STL path leaves crlf off and finish
  // has already written out the rest. Nothing may be appended after this seek.
  if (std::fseek(o.file, 80, SEEK_SET) != 0 || std::fwrite(word.data(), 1, 4, o.file) != 4) o.ok = false;
}

// Also serves formats with fewer than three conversions, since printf-style formatting ignores
// surplus arguments. append_ints relies on the same rule.
void append_line(std::string& out, const char* format, double a, double b, double c) {
  char line[160];
  c_snprintf(line, sizeof line, format, a, b, c);
  out += line;
}

// Leaves the Shape node open: each builder adds its geometry and then writes the closing brace.
// Colour parts go from 0..255 to 0..1, so 51 becomes 0.2.
void vrml_header(std::string& out) {
  const COLORREF c = g_colors.work_color;
  out += "#VRML V2.0 utf8\n";
  out += "Shape {\n";
  out += " appearance Appearance {\n";
  out += "  material Material {\n";
  append_line(out, "   diffuseColor %f %f %f\n", get_r_value(c) / 255.0, get_g_value(c) / 255.0,
              get_b_value(c) / 255.0);
  out += "  }\n";
  out += " }\n";
}

void append_ints(std::string& out, const char* format, int a, int b = 0, int c = 0, int d = 0) {
  char line[96];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  out += line;
}

void build_vrml_faces(Output& o) {
  std::string& out = o.buf;
  const WorkGrid& g = g_work_grid;
  const Lattice L;
  vrml_header(out);
  out += "  geometry IndexedFaceSet {\n";
  out += "    coord Coordinate {\n";
  out += "      point [\n";
  // The points must go out in the order of Lattice::node, because coordIndex refers to them by
  // position.
  for (int32_t r = 0; r < g.ny; ++r) {
    for (int32_t c = 0; c < g.nx; ++c) append_line(out, "        %f %f %f,\n", L.x(c), L.y(r), L.z(r, c));
    o.spill();
  }
  const double b = g.bottom_z;
  append_line(out, "        %f %f %f,\n", g.origin_x, g.origin_y, b);
  append_line(out, "        %f %f %f,\n", g.max_x, g.origin_y, b);
  append_line(out, "        %f %f %f,\n", g.origin_x, g.max_y, b);
  append_line(out, "        %f %f %f\n", g.max_x, g.max_y, b);
  out += "      ]\n";
  out += "    }\n";
  out += "    coordIndex [\n";
  merge_top_faces([&](const Region& a) {
    const int A = L.node(a.i, a.j), B = L.node(a.i, a.k), C = L.node(a.r, a.j), D = L.node(a.r, a.k);
    const float za = L.z(a.i, a.j), zb = L.z(a.i, a.k), zc = L.z(a.r, a.j), zd = L.z(a.r, a.k);
    // If opposite sides are level in pairs the four corners lie in one plane and one polygon is
    // enough. Other cells are split along the diagonal from B to C, as write_stl_quad does it.
    if ((za == zb && zc == zd) || (za == zc && zb == zd)) {
      append_ints(out, "  %d %d %d %d -1,\n", A, B, D, C);
    } else {
      append_ints(out, "  %d %d %d -1,\n", A, B, C);
      append_ints(out, "  %d %d %d -1,\n", D, C, B);
    }
    o.spill();
  });
  // N is the index of the first bottom corner, right after the lattice nodes. N + 1 is at high X,
  // N + 2 at high Y and N + 3 at both.
  const int N = static_cast<int>(g.cell_count);
  // Each side wall is a single polygon, along the top edge and back over two bottom corners. The
  // direction of each loop is chosen so that the wall runs counter-clockwise seen from outside.
  for (int32_t c = g.last_col; c >= 0; --c) append_ints(out, "%d,\n", L.node(0, c));
  append_ints(out, "%d %d -1,\n", N, N + 1);
  o.spill();
  for (int32_t r = g.last_row; r >= 0; --r) append_ints(out, "%d,\n", L.node(r, g.last_col));
  append_ints(out, "%d %d -1,\n", N + 1, N + 3);
  o.spill();
  for (int32_t c = 0; c <= g.last_col; ++c) append_ints(out, "%d,\n", L.node(g.last_row, c));
  append_ints(out, "%d %d -1,\n", N + 3, N + 2);
  o.spill();
  for (int32_t r = 0; r <= g.last_row; ++r) append_ints(out, "%d,\n", L.node(r, 0));
  append_ints(out, "%d %d -1,\n", N + 2, N);
  append_ints(out, "%d %d %d %d -1\n", N, N + 2, N + 3, N + 1);
  out += "    ]\n";
  out += "  }\n";
  out += "}\n";
  o.finish();
}

// One quad needs two nodes each way. The builders read g.z and the neighbouring nodes without
// testing again.
bool has_work() {
  const WorkGrid& g = g_work_grid;
  return g.z && g.nx >= 2 && g.ny >= 2 && g.state != WORK_NONE;
}

// The mesh kinds, into o.
int build_mesh(int kind, const char* title, Output& o) {
  if (!has_work()) return 0;
  if (kind == EXPORT_STL_TEXT || kind == EXPORT_STL_BINARY_LE || kind == EXPORT_STL_BINARY_BE) {
    build_stl(kind, title, o);
    return 1;
  }
  if (kind == EXPORT_VRML_FACES) {
    build_vrml_faces(o);
    return 1;
  }
  return 0;
}

int build_elevation_grid(Output& o) {
  const WorkGrid& g = g_work_grid;
  if (!has_work()) return 0;
  std::string& text = o.buf;
  // Written in text mode: every line ends in CR LF.
  o.crlf = true;
  vrml_header(text);
  text += " geometry ElevationGrid {\n";
  append_ints(text, "  xDimension %d\n  zDimension %d\n", g.nx, g.ny);
  append_line(text, "  xSpacing %f\n  zSpacing %f\n", g.pitch, g.pitch, 0);
  text += "  height[\n";
  // An ElevationGrid lies in the X-Z plane with its height along Y, so the work's +Y becomes -Z
  // and the row with the highest Y goes first.
  for (int32_t r = g.last_row; r >= 0; --r) {
    for (int32_t c = 0; c < g.nx; ++c) {
      bool last = r == 0 && c == g.last_col;
      append_line(text, last ? "  %f\n" : "  %f,\n", g.z[static_cast<size_t>(r) * g.nx + c], 0, 0);
    }
    o.spill();
  }
  text += "  ]\n";
  text += " }\n";
  text += "}\n";
  o.finish();
  return 1;
}

// Streams what build makes into path through the atomic writer.
template <typename Build>
int write_export(const char* path, Build&& build) {
  if (!has_work()) return 0;
  FILE* f = path ? open_atomic_output(path, "wb") : nullptr;
  if (!f) {
    report_dmf_save_result(0);
    return 0;
  }
  std::string buffer;
  Output o{buffer, f};
  const int built = build(o);
  // A builder that returns 0 is dropped without a report, while a failed write is reported. f goes
  // either to discard or to commit and is not used after that.
  if (!built || !o.ok) {
    discard_atomic_output(f);
    if (built) report_dmf_save_result(0);
    return 0;
  }
  if (!commit_atomic_output(f)) {
    report_dmf_save_result(0);
    return 0;
  }
  return 1;
}

}  // namespace

// The corners zigzag instead of running round the quad. P1 to P2 is the shared diagonal, and
// starting the second triangle at P3 makes both turn the same way.
void write_stl_quad(int kind, std::string& out, const float q[12], uint32_t& count) {
  write_triangle(kind, out, q, q + 3, q + 6, count);
  write_triangle(kind, out, q + 9, q + 6, q + 3, count);
}

int build_work_mesh(int kind, const char* title, std::string& out) {
  // The string must start empty, since build_stl puts the facet count at byte 80 of it.
  out.clear();
  Output o{out};
  return build_mesh(kind, title, o);
}

int build_work_elevation_grid(std::string& out) {
  out.clear();
  Output o{out};
  return build_elevation_grid(o);
}

int export_work_mesh(const char* path, int kind) {
  if (kind < EXPORT_STL_TEXT || kind > EXPORT_VRML_FACES) return 0;
  if (!has_work()) return 0;
  // Set before the write, so the kind is kept even when the export then fails. An unknown kind or
  // a missing work leaves the old value.
  g_last_export_kind = kind;
  std::string title = path ? get_file_name_part(path, 1) : "";
  return write_export(path, [&](Output& o) { return build_mesh(kind, title.c_str(), o); });
}

int export_work_elevation_grid(const char* path) {
  if (!has_work()) return 0;
  g_last_export_kind = EXPORT_VRML_ELEVATION;
  return write_export(path, [](Output& o) { return build_elevation_grid(o); });
}
