// Start state of the work-model harnesses: a small work in memory, so a
// refused file can be checked to leave it as it was, and a machine memory of
// 256 MiB, so a file that announces a large lattice is refused for memory
// rather than exhausting the fuzzer.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz_util.h"
#include "settings/settings.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_box.h"
#include "platform/memory_info.h"
#include "workmodel/work_grid.h"

namespace fuzz {

// What the memory gate is told the machine has now.
inline int64_t small_machine_memory() { return int64_t{256} << 20; }
inline const bool kSmallMachine = (g_available_memory_query = small_machine_memory, true);

inline void reset_work() {
  g_settings = Settings{};
  reset_work_grid();
  reset_dmf_state();
  reset_work_box();
  reset_view_state();
  g_batch_mode = 0;
  g_settings.dmf_data.share_name = "VOXMILFUZZ" + std::to_string(getpid());
  clear_message_box_log();
}

// A 4 x 3 block with distinct heights, as the new-block command makes it.
inline void make_small_work() {
  WorkGrid& g = g_work_grid;
  g.nx = 4;
  g.ny = 3;
  g.pitch = 0.5;
  g.origin_x = 1;
  g.origin_y = 2;
  g.top_z = 10;
  g.bottom_z = 0;
  derive_work_lattice();
  g_work_box = {1, 2, 0, g.max_x, g.max_y, 10};
  if (!alloc_work_grids(1)) std::abort();
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  for (size_t i = 0; i < g.cell_count; ++i) g.z[i] = 1.0f + static_cast<float>(i);
  g.state = WORK_SHAPED;
  save_work_backup();
}

struct WorkSnapshot {
  int32_t nx = 0, ny = 0;
  double pitch = 0, origin_x = 0, origin_y = 0, bottom_z = 0;
  std::vector<float> z;
};

inline WorkSnapshot snapshot_work() {
  const WorkGrid& g = g_work_grid;
  WorkSnapshot s{g.nx, g.ny, g.pitch, g.origin_x, g.origin_y, g.bottom_z, {}};
  if (g.z) s.z.assign(g.z, g.z + g.cell_count);
  return s;
}

inline bool same_work(const WorkSnapshot& a, const WorkSnapshot& b) {
  return a.nx == b.nx && a.ny == b.ny && a.pitch == b.pitch && a.origin_x == b.origin_x &&
         a.origin_y == b.origin_y && a.bottom_z == b.bottom_z && a.z.size() == b.z.size() &&
         (a.z.empty() || std::memcmp(a.z.data(), b.z.data(), a.z.size() * sizeof(float)) == 0);
}

// Quarter turns for the rotary reload.
inline void quarter_turn_about_y(double p[3]) {
  double x = p[0], z = p[2];
  p[0] = z;
  p[2] = -x;
}
inline void quarter_turn_about_x(double p[3]) {
  double y = p[1], z = p[2];
  p[1] = -z;
  p[2] = y;
}
inline int axis_x() { return 0; }
inline int axis_y() { return 1; }

// Every work-file reader on the file at path.
inline void load_every_way(const std::string& path, int rotary_axis) {
  reset_work();
  make_small_work();
  WorkSnapshot before = snapshot_work();
  int why = -1;
  if (load_dmf_work(path.c_str(), &why) == 1) {
    // What was loaded saves and loads back to the same bytes.
    std::string first, second;
    expect(build_dmf_image(first) == 1, "loaded work builds an image");
    const std::string copy = path_of("copy.dmf");
    expect(save_dmf(copy.c_str()) == 1, "loaded work saves");
    reset_work_grid();
    expect(load_dmf_work(copy.c_str()) == 1, "saved work loads");
    expect(build_dmf_image(second) == 1 && second == first, "save and load keep the work");
  } else {
    expect(why != DMF_OK, "refusal has a reason");
    expect(same_work(before, snapshot_work()), "refused file leaves the work");
  }

  DmfHeader header;
  std::vector<float> heights;
  if (read_dmf_reference(path.c_str(), header, heights, &why) == 1)
    expect(heights.size() == static_cast<size_t>(header.nx) * static_cast<size_t>(header.ny), "reference size");
  check_dmf_geometry(path.c_str());

  reset_work();
  make_small_work();
  g_hook_apply_rotary_transform = rotary_axis ? quarter_turn_about_y : quarter_turn_about_x;
  g_hook_rotary_axis = rotary_axis ? axis_y : axis_x;
  before = snapshot_work();
  if (load_dmf_work_rotary(path.c_str(), &why) != 1)
    expect(same_work(before, snapshot_work()), "refused rotary file leaves the work");
  g_hook_apply_rotary_transform = nullptr;
  g_hook_rotary_axis = nullptr;
  reset_work_grid();
  reset_dmf_state();
  clear_message_box_log();
}

}  // namespace fuzz
