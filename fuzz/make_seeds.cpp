// Writes the seed work files of the fuzz corpora with the program's own
// writer: DMF images of a uniform block and a shaped work at each save
// level, with float and integer heights, and the same compressed.
//
// Also a small mesh (a pyramid) as text STL and binary STL in both byte
// orders.
//
//   make_seeds DIR   (writes DIR/dmf, DIR/dmfz, DIR/codec and DIR/stl)
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "work_common.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// A square pyramid on a 4 x 4 base, 3 high: four sides and two base facets.
std::vector<std::vector<float>> pyramid() {
  const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {4, 4, 0}, d[3] = {0, 4, 0}, t[3] = {2, 2, 3};
  const float* f[][3] = {{a, b, t}, {b, c, t}, {c, d, t}, {d, a, t}, {a, c, b}, {a, d, c}};
  std::vector<std::vector<float>> out;
  for (auto& v : f) out.push_back({v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2]});
  return out;
}

std::string text_stl() {
  std::string s = "solid pyramid\n";
  char line[128];
  for (const auto& t : pyramid()) {
    s += "  facet normal 0 0 1\n    outer loop\n";
    for (int v = 0; v < 3; ++v) {
      std::snprintf(line, sizeof line, "      vertex %g %g %g\n", t[3 * v], t[3 * v + 1], t[3 * v + 2]);
      s += line;
    }
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid pyramid\n";
}

std::string binary_stl(bool big_endian) {
  std::string s(80, ' ');
  auto put4 = [&](const void* p) {
    char b[4];
    std::memcpy(b, p, 4);
    if (big_endian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    s.append(b, 4);
  };
  const auto facets = pyramid();
  uint32_t count = static_cast<uint32_t>(facets.size());
  put4(&count);
  for (const auto& t : facets) {
    const float normal[3] = {0, 0, 1};
    for (float v : normal) put4(&v);
    for (float v : t) put4(&v);
    s.append(2, '\0');
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* sub : {"", "/dmf", "/dmfz", "/codec", "/stl"}) mkdir((dir + sub).c_str(), 0755);
  put(dir + "/stl/text.stl", text_stl());
  put(dir + "/stl/le.stl", binary_stl(false));
  put(dir + "/stl/be.stl", binary_stl(true));
  int n = 0;
  for (int shaped = 0; shaped < 2; ++shaped) {
    for (int level = 1; level <= 3; ++level) {
      for (int as_int = 0; as_int < 2; ++as_int) {
        fuzz::reset_work();
        fuzz::make_small_work();
        if (!shaped) {
          for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.z[i] = 10.0f;
          g_work_grid.state = WORK_UNIFORM;
        } else {
          for (size_t i = 0; i < g_work_grid.cell_count; ++i) g_work_grid.attr[i] = static_cast<uint8_t>(i);
        }
        g_settings.dmf_data.save_level = level;
        g_settings.dmf_data.value_type_int = as_int;
        std::string image, packed;
        if (build_dmf_image(image) != 1) return 1;
        const std::string name = "w" + std::to_string(n++);
        put(dir + "/dmf/" + name + ".dmf", image);
        put(dir + "/dmfz/" + name + ".dmf", image);
        if (codec_compress_buffer(image.data(), image.size(), packed) != CODEC_OK) return 1;
        put(dir + "/dmfz/" + name + ".dmfz", packed);
        put(dir + "/codec/" + name + ".dmfz", packed);
        put(dir + "/codec/" + name + ".dmf", image);
      }
    }
  }
  return 0;
}
