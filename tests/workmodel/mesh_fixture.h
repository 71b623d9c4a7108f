// Triangle meshes written as STL files for the import and export tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "work_fixture.h"

namespace worktest {

using Tri = std::array<float, 9>;

// A closed axis-aligned box as 12 triangles (normals left 0: the importer
// derives them).
inline std::vector<Tri> box_mesh(float x0, float y0, float z0, float x1, float y1, float z1) {
  auto quad = [](std::vector<Tri>& m, const float a[3], const float b[3], const float c[3], const float d[3]) {
    m.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
    m.push_back({a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
  };
  float p[8][3];
  for (int i = 0; i < 8; ++i) {
    p[i][0] = i & 1 ? x1 : x0;
    p[i][1] = i & 2 ? y1 : y0;
    p[i][2] = i & 4 ? z1 : z0;
  }
  std::vector<Tri> m;
  quad(m, p[4], p[5], p[7], p[6]);  // top
  quad(m, p[0], p[2], p[3], p[1]);  // bottom
  quad(m, p[0], p[1], p[5], p[4]);  // front
  quad(m, p[2], p[6], p[7], p[3]);  // back
  quad(m, p[0], p[4], p[6], p[2]);  // left
  quad(m, p[1], p[3], p[7], p[5]);  // right
  return m;
}

inline void put32(std::string& s, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Binary STL; count overrides the facet count written in the header.
inline std::string binary_stl(const std::vector<Tri>& mesh, bool big = false, int64_t count = -1) {
  std::string s(80, ' ');
  put32(s, static_cast<uint32_t>(count < 0 ? mesh.size() : count), big);
  for (const Tri& t : mesh) {
    for (int i = 0; i < 3; ++i) put32(s, 0, big);
    for (float f : t) {
      uint32_t w;
      std::memcpy(&w, &f, 4);
      put32(s, w, big);
    }
    s.append(2, '\0');
  }
  return s;
}

inline std::string text_stl(const std::vector<Tri>& mesh) {
  std::string s = "solid test\n";
  char line[200];
  for (const Tri& t : mesh) {
    s += "  facet normal 0 0 0\n    outer loop\n";
    for (int k = 0; k < 3; ++k) {
      std::snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n", t[3 * k], t[3 * k + 1], t[3 * k + 2]);
      s += line;
    }
    s += "    endloop\n  endfacet\n";
  }
  s += "endsolid test\n";
  return s;
}

inline void write_bytes(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

class MeshTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    reset_stl_import();
    reset_grid_edits();
    reset_grid_offset();
    reset_reference_models();
    g_settings.define.pitch_work_auto = 0;
    g_settings.define.pitch_work = 1.0;
    g_settings.define.progress_bar = 0;
    // The view's projection keeps its own node layout from other tests; the
    // work model is tested without it.
    saved_renew_ = g_hook_renew_projection;
    saved_stride_ = g_hook_update_display_stride;
    saved_centre_ = g_hook_set_view_centre_to_model_middle;
    g_hook_renew_projection = nullptr;
    g_hook_update_display_stride = nullptr;
    g_hook_set_view_centre_to_model_middle = nullptr;
  }
  void TearDown() override {
    g_hook_renew_projection = saved_renew_;
    g_hook_update_display_stride = saved_stride_;
    g_hook_set_view_centre_to_model_middle = saved_centre_;
    reset_stl_import();
    reset_grid_offset();
    WorkTest::TearDown();
  }
  void (*saved_renew_)() = nullptr;
  void (*saved_stride_)(int) = nullptr;
  void (*saved_centre_)() = nullptr;
  std::vector<float> heights() const {
    const WorkGrid& g = g_work_grid;
    return std::vector<float>(g.z, g.z + g.cell_count);
  }
};

}  // namespace worktest
