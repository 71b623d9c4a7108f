#include <cmath>

#include "file_probes.h"
#include "mesh_fixture.h"
#include "platform/files.h"
#include "view/colors.h"
#include "workmodel/mesh_export.h"

using namespace worktest;

namespace {

class MeshExportTest : public MeshTest {};

uint32_t facet_count(const std::string& s) {
  uint32_t c;
  std::memcpy(&c, s.data() + 80, 4);
  return c;
}

size_t occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Signed volume of the binary LE mesh (divergence theorem): equals the
// solid's volume only when the mesh is closed with outward normals.
double mesh_volume(const std::string& s) {
  double v = 0;
  for (uint32_t f = 0; f < facet_count(s); ++f) {
    float p[9];
    std::memcpy(p, s.data() + 84 + 50 * f + 12, sizeof p);
    v += (p[0] * (p[4] * p[8] - p[5] * p[7]) - p[1] * (p[3] * p[8] - p[5] * p[6]) +
          p[2] * (p[3] * p[7] - p[4] * p[6])) / 6.0;
  }
  return v;
}

// The work's volume over the bottom with each cell cut along the P1-P2
// diagonal, as the export triangulates it.
double grid_volume() {
  const WorkGrid& g = g_work_grid;
  double v = 0;
  for (int32_t r = 0; r + 1 < g.ny; ++r)
    for (int32_t c = 0; c + 1 < g.nx; ++c) {
      auto z = [&](int32_t rr, int32_t cc) { return g.z[rr * g.nx + cc] - g.bottom_z; };
      v += g.cell_area / 6 * (z(r, c) + 2 * z(r, c + 1) + 2 * z(r + 1, c) + z(r + 1, c + 1));
    }
  return v;
}

void shape_steps() {
  WorkGrid& g = g_work_grid;
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 0; c < g.nx; ++c)
      g.z[r * g.nx + c] = static_cast<float>(c < 3 ? 2 : (r * 7 + c * 3) % 5 + 1 + 0.25 * (r == 4));
  g.z[0] = 0.0f;  // a corner down at the bottom: zero-area wall pieces
  g.state = WORK_SHAPED;
  g.top_z = 6;
}

TEST_F(MeshExportTest, UniformBlockIsTwelveTriangles) {
  ASSERT_TRUE(make_block(11, 11, 1.0, 10.0));
  g_work_grid.state = WORK_UNIFORM;
  std::string bin, text, vrml;
  ASSERT_EQ(build_work_mesh(EXPORT_STL_BINARY_LE, "block.stl", bin), 1);
  EXPECT_EQ(facet_count(bin), 12u);
  EXPECT_EQ(bin.size(), 84u + 12 * 50);
  EXPECT_EQ(bin.substr(0, 80), "block.stl" + std::string(71, ' '));
  EXPECT_NEAR(mesh_volume(bin), 1000.0, 1e-3);
  ASSERT_EQ(build_work_mesh(EXPORT_STL_TEXT, "", text), 1);
  EXPECT_EQ(occurrences(text, "facet normal"), 12u);
  EXPECT_EQ(text.rfind("solid\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 9), "endsolid\n");
  ASSERT_EQ(build_work_mesh(EXPORT_VRML_FACES, "", vrml), 1);
  EXPECT_EQ(occurrences(vrml, "        "), 125u);      // 121 nodes + 4 bottom corners
  EXPECT_NE(vrml.find("  0 10 120 110 -1,\n"), std::string::npos);  // one top face
  EXPECT_NE(vrml.find("121 123 124 122 -1\n"), std::string::npos);  // the bottom
  EXPECT_EQ(occurrences(vrml, " -1"), 6u);  // top, four walls, bottom
}

TEST_F(MeshExportTest, BigEndianIsTheSwappedLittleEndian) {
  ASSERT_TRUE(make_block(6, 5, 1.0, 3.0));
  shape_steps();
  std::string le, be;
  ASSERT_EQ(build_work_mesh(EXPORT_STL_BINARY_LE, "t", le), 1);
  ASSERT_EQ(build_work_mesh(EXPORT_STL_BINARY_BE, "t", be), 1);
  ASSERT_EQ(le.size(), be.size());
  for (size_t w = 80; w + 4 <= le.size();) {
    size_t facet_off = (w - 84) % 50;
    if (w >= 84 && facet_off == 48) {
      w += 2;
      continue;
    }
    for (int i = 0; i < 4; ++i) ASSERT_EQ(le[w + i], be[w + 3 - i]) << w;
    w += 4;
  }
}

TEST_F(MeshExportTest, ShapedWorkIsClosedAndRoundTrips) {
  ASSERT_TRUE(make_block(9, 7, 0.5, 3.0, -1.0, 10.0, 20.0));
  shape_steps();
  WorkGrid& g = g_work_grid;
  g.z[0] = -1.0f;
  const std::vector<float> before = heights();
  std::string bin;
  ASSERT_EQ(build_work_mesh(EXPORT_STL_BINARY_LE, "t", bin), 1);
  // The divergence volume is the solid's only for a closed, outward mesh.
  EXPECT_NEAR(mesh_volume(bin), grid_volume(), 1e-3 * grid_volume());
  TempDir dir;
  g_settings.define.pitch_work = 0.5;
  for (int kind : {EXPORT_STL_TEXT, EXPORT_STL_BINARY_LE, EXPORT_STL_BINARY_BE}) {
    ASSERT_TRUE(make_block(9, 7, 0.5, 3.0, -1.0, 10.0, 20.0));
    shape_steps();
    g.z[0] = -1.0f;
    std::string path = dir.file("out" + std::to_string(kind) + ".stl");
    ASSERT_EQ(export_work_mesh(path.c_str(), kind), 1);
    EXPECT_EQ(g_last_export_kind, kind);
    ASSERT_EQ(import_stl_work(nullptr, path.c_str()), 1) << kind;
    ASSERT_EQ(g.nx, 9);
    ASSERT_EQ(g.ny, 7);
    EXPECT_NEAR(g.origin_x, 10.0, 1e-5);
    EXPECT_NEAR(g.origin_y, 20.0, 1e-5);
    EXPECT_NEAR(g.bottom_z, -1.0, 1e-6);
    for (size_t i = 0; i < g.cell_count; ++i) ASSERT_NEAR(g.z[i], before[i], 1e-4) << kind << " cell " << i;
  }
}

TEST_F(MeshExportTest, SteppedWallGivesOneTrapezoidPerStep) {
  // Front row rising by one at every node, everything else flat at 10.
  ASSERT_TRUE(make_block(5, 3, 1.0, 10.0));
  WorkGrid& g = g_work_grid;
  for (int32_t c = 0; c < 5; ++c) g.z[c] = static_cast<float>(1 + c);
  g.state = WORK_SHAPED;
  std::string text;
  ASSERT_EQ(build_work_mesh(EXPORT_STL_TEXT, "", text), 1);
  size_t front = 0;
  for (size_t at = text.find("facet normal 0.000000 -1.000000 0.000000"); at != std::string::npos;
       at = text.find("facet normal 0.000000 -1.000000 0.000000", at + 1))
    ++front;
  EXPECT_EQ(front, 8u);  // four trapezoids, two triangles each
}

TEST_F(MeshExportTest, ElevationGridListsTheBackRowFirst) {
  ASSERT_TRUE(make_block(3, 2, 0.5, 1.0));
  WorkGrid& g = g_work_grid;
  const float z[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(g.z, z, sizeof z);
  g.state = WORK_SHAPED;
  g_colors.work_color = make_rgb(255, 0, 51);
  std::string out;
  ASSERT_EQ(build_work_elevation_grid(out), 1);
  const std::string expect =
      "#VRML V2.0 utf8\r\nShape {\r\n appearance Appearance {\r\n  material Material {\r\n"
      "   diffuseColor 1.000000 0.000000 0.200000\r\n  }\r\n }\r\n geometry ElevationGrid {\r\n"
      "  xDimension 3\r\n  zDimension 2\r\n  xSpacing 0.500000\r\n  zSpacing 0.500000\r\n  height[\r\n"
      "  4.000000,\r\n  5.000000,\r\n  6.000000,\r\n  1.000000,\r\n  2.000000,\r\n  3.000000\r\n"
      "  ]\r\n }\r\n}\r\n";
  EXPECT_EQ(out, expect);
}

// The files are written as they are made, many slices for a work of this
// size: what lands on disk is what the export builds in memory, for every
// kind, and the mesh with its plateaus, grooves and slopes stays closed.
TEST_F(MeshExportTest, StreamedFilesAreTheBuiltBytes) {
  ASSERT_TRUE(make_block(301, 203, 0.5, 10.0));
  WorkGrid& g = g_work_grid;
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 0; c < g.nx; ++c) {
      float z = 10.0f;
      if (c % 37 == 5) z = 4.0f;                                   // grooves along Y
      else if (r > 60 && r < 120) z = 6.0f + 0.5f * (c % 11);      // constant along Y
      else if (c > 200) z = 7.0f + 0.25f * (r % 13);               // constant along X
      else if ((r / 17 + c / 23) % 3 == 0) z = 8.0f + std::sin(0.3f * r + 0.2f * c);
      g.z[static_cast<size_t>(r) * g.nx + c] = z;
    }
  g.state = WORK_SHAPED;
  g.top_z = 10.0;
  TempDir dir;
  for (int kind : {EXPORT_STL_TEXT, EXPORT_STL_BINARY_LE, EXPORT_STL_BINARY_BE, EXPORT_VRML_FACES,
                   EXPORT_VRML_ELEVATION}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.file("work.out");
    std::string built;
    if (kind == EXPORT_VRML_ELEVATION) {
      ASSERT_EQ(build_work_elevation_grid(built), 1);
      ASSERT_EQ(export_work_elevation_grid(path.c_str()), 1);
    } else {
      ASSERT_EQ(build_work_mesh(kind, "work.out", built), 1);
      ASSERT_EQ(export_work_mesh(path.c_str(), kind), 1);
    }
    EXPECT_GT(built.size(), size_t{1} << 18);
    EXPECT_TRUE(file_probes::read_file(path) == built);
    if (kind == EXPORT_STL_BINARY_LE) { EXPECT_NEAR(mesh_volume(built), grid_volume(), 1e-6 * grid_volume()); }
  }
  EXPECT_TRUE(message_box_log().empty());
}

TEST_F(MeshExportTest, FailedSaveIsReportedAndLeavesNoFile) {
  ASSERT_TRUE(make_block(4, 4, 1.0, 2.0));
  TempDir dir;
  std::string path = dir.file("missing-folder/out.stl");
  EXPECT_EQ(export_work_mesh(path.c_str(), EXPORT_STL_BINARY_LE), 0);
  EXPECT_FALSE(file_exists(path.c_str()));
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].caption, "Write Error");
  EXPECT_EQ(message_box_log()[0].text, "保存先のフォルダが存在しません");
  EXPECT_EQ(export_work_mesh(dir.file("x.stl").c_str(), 9), 0);  // no such kind
}

}  // namespace
