/*
 * Exercises STL import from the bytes on disk to the height grid. Most tests write a small mesh
 * into a temporary folder, run it through detection, the full import or the rasterizer alone, and
 * compare the outcome with values worked out from the geometry. The full import replaces the
 * global work and sizes its lattice from the mesh, while the rasterizer and the reference
 * calculation fill a caller's buffer on the lattice already in g_work_grid, so that must exist
 * first.
 */
#include <cmath>

#include "mesh_fixture.h"
#include "platform/gdi.h"
#include "view/colors.h"

using namespace worktest;

namespace {

class StlImportTest : public MeshTest {};

TEST_F(StlImportTest, DetectsTheKindFromTheBytes) {
  TempDir dir;
  std::vector<Tri> two = {Tri{0, 0, 0, 1, 0, 0, 0, 1, 0}, Tri{1, 0, 0, 1, 1, 0, 0, 1, 0}};
  struct Case {
    const char* name;
    std::string bytes;
    int kind;
  } cases[] = {
      {"le.stl", binary_stl(two), STL_BINARY_LE},
      {"be.stl", binary_stl(two, true), STL_BINARY_BE},
      {"text.stl", "solid x\n  facet normal 0 0 1\n", STL_TEXT},
      {"trailing.stl", binary_stl(two) + std::string(10, 'x'), STL_BINARY_LE},
      {"short.stl", binary_stl(two, false, 5), STL_NONE},  // count beyond the file
      {"empty.stl", "", STL_NONE},
      {"tiny.stl", "abc", STL_NONE},
  };
  // The names all end in .stl, so the kind can only come from the contents.
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    write_bytes(path, c.bytes);
    EXPECT_EQ(detect_stl_kind(path.c_str()), c.kind) << c.name;
  }
  // 80 bytes of header, 4 of count and 50 for each facet: 84 + 2 * 50 = 184. The short case above
  // claims five facets, which would need 334 bytes.
  EXPECT_EQ(binary_stl(two).size(), 184u);
  EXPECT_EQ(detect_stl_kind(dir.file("missing.stl").c_str()), STL_NONE);
}

TEST_F(StlImportTest, CubeGivesAFlatTopOnEveryNode) {
  TempDir dir;
  std::string path = dir.file("cube.stl");
  std::string bytes = binary_stl(box_mesh(0, 0, 0, 10, 10, 10));
  const float nan = std::nanf("");
  // Offset 84 is the X of the first facet's normal, right after the 80-byte header and the 4-byte
  // count.
  std::memcpy(&bytes[84], &nan, 4);  // a broken normal is derived from the vertices
  write_bytes(path, bytes);
  ASSERT_EQ(import_stl_work(nullptr, path.c_str()), 1);
  const WorkGrid& g = g_work_grid;
  EXPECT_EQ(g.nx, 11);
  EXPECT_EQ(g.ny, 11);
  EXPECT_EQ(g.origin_x, 0.0);
  EXPECT_EQ(g.origin_y, 0.0);
  EXPECT_EQ(g.bottom_z, 0.0);
  EXPECT_EQ(g.top_z, 10.0);
  EXPECT_EQ(g.state, WORK_SHAPED);
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_FLOAT_EQ(g.z[i], 10.0f) << i;
}

TEST_F(StlImportTest, PyramidHeightsAndAllThreeEncodingsAgree) {
  // Square base 0..10, apex (5, 5, 5): height 5 - max(|x - 5|, |y - 5|).
  std::vector<Tri> mesh = {
      Tri{0, 0, 0, 10, 0, 0, 5, 5, 5},   Tri{10, 0, 0, 10, 10, 0, 5, 5, 5},
      Tri{10, 10, 0, 0, 10, 0, 5, 5, 5}, Tri{0, 10, 0, 0, 0, 0, 5, 5, 5},
      Tri{0, 0, 0, 0, 10, 0, 10, 10, 0}, Tri{0, 0, 0, 10, 10, 0, 10, 0, 0},
  };
  TempDir dir;
  std::vector<std::vector<float>> grids;
  for (int variant = 0; variant < 3; ++variant) {
    std::string path = dir.file("pyramid" + std::to_string(variant) + ".stl");
    write_bytes(path, variant == 0 ? binary_stl(mesh) : variant == 1 ? binary_stl(mesh, true) : text_stl(mesh));
    ASSERT_EQ(import_stl_work(nullptr, path.c_str()), 1) << variant;
    grids.push_back(heights());
  }
  const WorkGrid& g = g_work_grid;
  ASSERT_EQ(g.nx, 11);
  for (int32_t r = 0; r < g.ny; ++r)
    for (int32_t c = 0; c < g.nx; ++c) {
      float expect = 5.0f - std::max(std::fabs(c - 5.0f), std::fabs(r - 5.0f));
      EXPECT_NEAR(grids[0][r * 11 + c], expect, 1e-5) << r << "," << c;
    }
  // Exact equality can be asked for because the small whole-number coordinates read the same from
  // either byte order and from text.
  EXPECT_EQ(grids[0], grids[1]);
  EXPECT_EQ(grids[0], grids[2]);
}

TEST_F(StlImportTest, RefusedFilesLeaveTheWorkAsItWas) {
  TempDir dir;
  auto box = box_mesh(0, 0, 0, 10, 10, 10);
  std::string nan_bytes = binary_stl(box);
  const float nan = std::nanf("");
  // The offset skips header and count, three facets of 50 bytes, the 12-byte normal of the fourth
  // and the X of its first vertex, so its Y becomes NaN. Unlike a broken normal, a broken vertex
  // cannot be derived from the rest.
  std::memcpy(&nan_bytes[84 + 50 * 3 + 12 + 4], &nan, 4);
  std::string text = text_stl(box);
  std::string inf_text = text;
  // 1e999 overflows even a double and so counts as not finite, while the 1e300 used below is a
  // finite double and gets a different reason.
  inf_text.replace(inf_text.find("vertex 0 0 10"), 13, "vertex 0 0 1e999");
  std::string cut_text = text.substr(0, text.find("endloop", text.size() / 2));
  std::string big_text = text;  // finite as a double, beyond any float height
  big_text.replace(big_text.find("vertex 0 0 10"), 13, "vertex 0 0 1e300");
  struct Case {
    const char* name;
    std::string bytes;
    int why;
    // Matters for the last case: 45 degrees carry a corner at (3e38, 3e38) to 3e38 * 1.414 =
    // 4.24e38 on one axis, beyond the float limit of about 3.4e38.
    bool turned = false;  // 45 degrees about Z
  } cases[] = {
      {"short.stl", binary_stl(box, false, 40), STL_NOT_STL},
      {"nan.stl", nan_bytes, STL_NOT_FINITE},
      {"inf.stl", inf_text, STL_NOT_FINITE},
      {"cut.stl", cut_text, STL_TRUNCATED},
      {"nofacets.stl", "solid a\n facet normal 0 0 1\nendsolid a\n", STL_NO_FACETS},
      {"huge.stl", binary_stl(box_mesh(0, 0, 0, 3e6f, 3e6f, 1)), STL_TOO_LARGE},
      {"big.stl", big_text, STL_BAD_VALUES},
      // Floats near the limit that the turn carries beyond it.
      {"turned.stl", binary_stl(box_mesh(-3e38f, -3e38f, 0, 3e38f, 3e38f, 1)), STL_BAD_VALUES, true},
  };
  for (const Case& c : cases) {
    // A fresh work with one odd height for each case shows up a refusal that resized, moved or
    // refilled it.
    ASSERT_TRUE(make_block(6, 4, 0.5, 7.0, 1.0, 2.0, 3.0));
    g_work_grid.z[5] = 3.0f;
    g_work_grid.state = WORK_SHAPED;
    clear_message_box_log();
    std::string path = dir.file(c.name);
    write_bytes(path, c.bytes);
    int why = -1;
    g_rotary.enabled = c.turned;
    g_rotary.axis = 2;
    set_rotary_angle(c.turned ? 45.0 : 90.0);
    EXPECT_EQ(import_stl_work(nullptr, path.c_str(), &why), 0) << c.name;
    reset_stl_import();
    EXPECT_EQ(why, c.why) << c.name;
    const WorkGrid& g = g_work_grid;
    EXPECT_EQ(g.nx, 6) << c.name;
    EXPECT_EQ(g.pitch, 0.5) << c.name;
    EXPECT_EQ(g.origin_x, 2.0) << c.name;
    EXPECT_EQ(g.z[5], 3.0f) << c.name;
    EXPECT_EQ(g_work_box.min_x, 2.0) << c.name;
    ASSERT_EQ(message_box_log().size(), 1u) << c.name;
    EXPECT_EQ(message_box_log()[0].caption, c.why == STL_TOO_LARGE ? "Work Size" : "Data error") << c.name;
    if (c.why == STL_BAD_VALUES || c.why == STL_NOT_FINITE) {
      EXPECT_NE(message_box_log()[0].text.find("STL"), std::string::npos) << c.name;  // either language
    }
  }
}

TEST_F(StlImportTest, BatchModeRefusalGoesToNoBox) {
  TempDir dir;
  std::string path = dir.file("junk.stl");
  write_bytes(path, "not a mesh at all");
  g_batch_mode = 1;
  EXPECT_EQ(import_stl_work(nullptr, path.c_str()), 0);
  EXPECT_TRUE(message_box_log().empty());
  g_batch_mode = 0;
}

TEST_F(StlImportTest, VerticalFacetsAndTheRotaryTurn) {
  TempDir dir;
  // A block 10 x 4 x 2 turned 90 degrees about X lies on its side: Y from
  // -2 to 0, Z from 0 to 4.
  std::string path = dir.file("side.stl");
  write_bytes(path, text_stl(box_mesh(0, 0, 0, 10, 4, 2)));
  g_rotary.enabled = 1;
  g_rotary.axis = 0;
  // The turn carries (y, z) to (-z, y), so the height of 2 becomes Y from -2 to 0, three rows, and
  // the depth of 4 becomes the height.
  set_rotary_angle(90);
  ASSERT_EQ(import_stl_work(nullptr, path.c_str()), 1);
  const WorkGrid& g = g_work_grid;
  EXPECT_EQ(g.nx, 11);
  EXPECT_EQ(g.ny, 3);
  EXPECT_DOUBLE_EQ(g.origin_y, -2.0);
  EXPECT_DOUBLE_EQ(g.top_z, 4.0);
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_NEAR(g.z[i], 4.0f, 1e-5) << i;
  g_rotary.enabled = 0;

  // Only vertical facets over a lattice: nothing is raised.
  std::vector<float> grid(g.cell_count);
  std::string wall = dir.file("wall.stl");
  // The wall stands at y = -1, exactly on the middle row of nodes, so it is not missed merely by
  // falling between rows.
  write_bytes(wall, binary_stl({Tri{0, -1, 0, 10, -1, 0, 10, -1, 5}}));
  // The buffer starts at 0, so finding -7 in each cell shows that the rasterizer itself fills in
  // the background value.
  ASSERT_EQ(rasterize_stl_into_grid(nullptr, STL_BINARY_LE, wall.c_str(), grid.data(), -7.0f), 1);
  for (float v : grid) ASSERT_EQ(v, -7.0f);
}

TEST_F(StlImportTest, BasicModelHasNoSurfaceOutsideTheFacets) {
  TempDir dir;
  ASSERT_TRUE(make_block(11, 11, 1.0, 10.0));
  std::string path = dir.file("part.stl");
  write_bytes(path, binary_stl(box_mesh(2, 2, 0, 5, 5, 6)));
  std::vector<float> grid(g_work_grid.cell_count);
  g_loading_merge_model = 0;
  ASSERT_EQ(calculate_stl_reference_z_values(nullptr, grid.data(), STL_BINARY_LE, path.c_str()), 1);
  EXPECT_FLOAT_EQ(grid[3 * 11 + 3], 6.0f);
  EXPECT_EQ(grid[8 * 11 + 8], NO_SURFACE_Z);
  // The second pass reuses the buffer, which still holds NO_SURFACE_Z outside the box, so the 0
  // found next shows that it was refilled.
  g_loading_merge_model = 1;
  ASSERT_EQ(calculate_stl_reference_z_values(nullptr, grid.data(), STL_BINARY_LE, path.c_str()), 1);
  EXPECT_EQ(grid[8 * 11 + 8], 0.0f);  // a merge model starts at the bottom
  g_loading_merge_model = 0;
}

TEST_F(StlImportTest, PointInTriangleClasses) {
  const double tri[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
  struct Case {
    double x, y;
    int expect;
  } cases[] = {{0.005, 0, 1}, {10, 0, 1}, {5, 0, 2}, {5, 5, 2}, {2, 2, 3}, {6, 6, 0}, {-1, 2, 0}};
  // The classes are 0 outside, 1 at a corner, 2 on an edge and 3 inside. Corners have a tolerance:
  // (0.005, 0) lies on an edge yet counts as the corner (0, 0). The point (5, 5) is on the slanted
  // edge x + y = 10.
  for (const Case& c : cases) {
    const double p[2] = {c.x, c.y};
    EXPECT_EQ(classify_point_in_triangle_xy(tri, p), c.expect) << c.x << "," << c.y;
  }
  const float a[3] = {1, 2, 3}, b[3] = {1, 2, 3}, c[3] = {0, 0, 0};
  EXPECT_EQ(is_degenerate_triangle_f(a, c, b), 1);
  EXPECT_EQ(is_degenerate_triangle_f(a, c, c), 1);
  const double d1[3] = {0, 0, 0}, d2[3] = {0, 0, 1e-12}, d3[3] = {1, 0, 0};
  // Vertices 1e-12 apart still count as distinct, so the comparison has no tolerance of that size.
  EXPECT_EQ(is_degenerate_triangle_d(d1, d2, d3), 0);
}

TEST_F(StlImportTest, SharedEdgeNodesTakeTheHigherFacet) {
  // Two facets meeting on the line x = 5 at different slopes: the edge
  // nodes are classified on both and keep the higher plane.
  ASSERT_TRUE(make_block(11, 11, 1.0, 0.0));
  TempDir dir;
  std::string path = dir.file("roof.stl");
  write_bytes(path, binary_stl({Tri{0, 0, 0, 5, 0, 5, 5, 10, 5}, Tri{0, 0, 0, 5, 10, 5, 0, 10, 0},
                                Tri{5, 0, 5, 10, 0, 0, 10, 10, 0}, Tri{5, 0, 5, 10, 10, 0, 5, 10, 5}}));
  std::vector<float> grid(g_work_grid.cell_count);
  ASSERT_EQ(rasterize_stl_into_grid(nullptr, STL_BINARY_LE, path.c_str(), grid.data(), 0.0f), 1);
  // The ridge at x = 5 has height 5 and the roof falls by 1 per column on both sides. A background
  // 0 on the ridge or a diagonal would mean that neither facet claimed the node.
  for (int32_t r = 0; r < 11; ++r)
    for (int32_t c = 0; c < 11; ++c) ASSERT_NEAR(grid[r * 11 + c], 5.0f - std::fabs(c - 5.0f), 1e-5) << r << c;
}

TEST_F(StlImportTest, WireframeDrawsEveryFacetClosed) {
  TempDir dir;
  std::string path = dir.file("cube.stl");
  write_bytes(path, text_stl(box_mesh(0, 0, 0, 10, 10, 10)));
  std::vector<DrawRecord> log;
  g_paint.dc = make_recording_dc(&log);
  draw_stl_wireframe(g_paint.dc, g_gdi.pen_red, STL_TEXT, path.c_str());
  // A box has two facets on each of six sides, hence 12 outlines; each has four points, the last
  // repeating the first to close it.
  ASSERT_EQ(log.size(), 12u);
  for (const DrawRecord& r : log) {
    ASSERT_EQ(r.points.size(), 4u);
    EXPECT_EQ(r.points[0], r.points[3]);
  }
  // The recording context was given a pointer to the local log, so it is dropped before the log
  // goes out of scope.
  g_paint.dc = DeviceContext{};
}

TEST_F(StlImportTest, CrackFillingTakesTheMeanOfTheNeighbours) {
  ASSERT_TRUE(make_block(5, 5, 1.0, 0.0));
  WorkGrid& g = g_work_grid;
  for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = 4.0f;
  g.z[2 * 5 + 2] = 0.0f;  // lone crack in the middle of a row
  g.z[0 * 5 + 1] = 0.0f;  // one between 4 and 8 along the front row
  g.z[0 * 5 + 2] = 8.0f;
  g.z[4 * 5 + 0] = 0.0f;  // on the edge: no neighbour on one side
  // The front crack becomes (4 + 8) / 2 = 6 and the middle one (4 + 4) / 2 = 4, while the one on
  // the left edge has no pair to average and stays 0.
  fill_grid_cracks();
  EXPECT_FLOAT_EQ(g.z[2 * 5 + 2], 4.0f);
  EXPECT_FLOAT_EQ(g.z[0 * 5 + 1], 6.0f);
  EXPECT_FLOAT_EQ(g.z[4 * 5 + 0], 0.0f);
}

}  // namespace
