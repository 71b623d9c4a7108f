// Renders a work into a PNG: render_work OUT.png [options]
//   --dmf FILE        a work file (otherwise a generated shaped work)
//   --grid NX NY P    size and pitch of the generated work (default 40 30 1.0)
//   --size W H        view area in pixels (default 320 240)
//   --angles A B      rotation and tilt in degrees (default 315 45)
//   --perspective     perspective projection
//   --full            full detail (every node) instead of the default lattice
//   --mesh            wire mesh
//   --threads N       render threads (0: by the processor count)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../view/shaped_work.h"
#include "platform/c_locale.h"
#include "records/display_options.h"
#include "view/png_export.h"
#include "workmodel/dmf_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_work OUT.png [--dmf FILE] [--grid NX NY PITCH] [--size W H]\n"
                         "       [--angles A B] [--perspective] [--full] [--mesh] [--threads N]\n");
    return 2;
  }
  const char* out = argv[1];
  std::string dmf;
  int nx = 40, ny = 30, width = 320, height = 240, perspective = 0, full = 0;
  double pitch = 1.0;
  float a = 315.0f, b = 45.0f;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto need = [&](int n) {
      if (i + n >= argc) {
        std::fprintf(stderr, "render_work: %s needs %d value(s)\n", arg.c_str(), n);
        std::exit(2);
      }
    };
    if (arg == "--dmf") {
      need(1);
      dmf = argv[++i];
    } else if (arg == "--grid") {
      need(3);
      nx = std::atoi(argv[++i]);
      ny = std::atoi(argv[++i]);
      pitch = c_atof(argv[++i]);
    } else if (arg == "--size") {
      need(2);
      width = std::atoi(argv[++i]);
      height = std::atoi(argv[++i]);
    } else if (arg == "--angles") {
      need(2);
      a = static_cast<float>(c_atof(argv[++i]));
      b = static_cast<float>(c_atof(argv[++i]));
    } else if (arg == "--perspective") {
      perspective = 1;
    } else if (arg == "--full") {
      full = 1;
    } else if (arg == "--mesh") {
      g_mesh_mode = 1;
    } else if (arg == "--threads") {
      need(1);
      g_render_threads = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "render_work: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (width < 1 || height < 1 || width > 16384 || height > 16384) {
    std::fprintf(stderr, "render_work: the image size must be 1..16384 pixels each way\n");
    return 2;
  }
  if (!dmf.empty()) {
    if (load_dmf_work(dmf.c_str()) != 1) {
      std::fprintf(stderr, "render_work: cannot load the work %s\n", dmf.c_str());
      return 1;
    }
  } else if (nx < 2 || ny < 2 || !(pitch > 0.0) || !view_fixture::make_shaped_work(nx, ny, pitch)) {
    std::fprintf(stderr, "render_work: cannot make a %d x %d work\n", nx, ny);
    return 1;
  }
  view_fixture::set_up_view(width, height, a, b, perspective, full);
  render_offscreen_image();
  if (save_window_area_png(out, g_view_target.offscreen, 0, 0, width, height) != 1) {
    std::fprintf(stderr, "render_work: %s\n", png_last_error().c_str());
    return 1;
  }
  return 0;
}
