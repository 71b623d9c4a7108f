// Writes the seed work files of the fuzz corpora with the program's own
// writer: DMF images of a uniform block and a shaped work at each save
// level, with float and integer heights, and the same compressed.
//
//   make_seeds DIR   (writes DIR/dmf, DIR/dmfz and DIR/codec)
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/compression.h"
#include "work_common.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* sub : {"", "/dmf", "/dmfz", "/codec"}) mkdir((dir + sub).c_str(), 0755);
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
